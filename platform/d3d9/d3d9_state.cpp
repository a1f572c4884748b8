// Device state: D3D9's defaults (after creation and every reset), the render,
// sampler and texture-stage states, bindings of targets and textures, viewport and
// scissor, and their translation into GL state at draw time.
#include <cstring>

#include "d3d9_gl.h"

namespace d3d9gl {

namespace {

// Float-valued states travel as raw bits in a DWORD, so 1.0f is stored as 0x3F800000; a plain cast
// would store 1. bitsf is the inverse.
DWORD fbits(float f) {
  DWORD d;
  memcpy(&d, &f, 4);
  return d;
}
float bitsf(DWORD d) {
  float f;
  memcpy(&f, &d, 4);
  return f;
}

// States not assigned below stay at the zero from memset, which stands for FALSE or 0. Depth
// testing starts enabled only when the device has an automatic depth buffer.
void render_state_defaults(DWORD* rs, bool autoDepth) {
  memset(rs, 0, sizeof(DWORD) * D3D_RENDER_STATE_COUNT);
  rs[D3DRS_ZENABLE] = autoDepth ? D3DZB_TRUE : D3DZB_FALSE;
  rs[D3DRS_FILLMODE] = D3DFILL_SOLID;
  rs[D3DRS_SHADEMODE] = D3DSHADE_GOURAUD;
  rs[D3DRS_ZWRITEENABLE] = TRUE;
  rs[D3DRS_LASTPIXEL] = TRUE;
  rs[D3DRS_SRCBLEND] = D3DBLEND_ONE;
  rs[D3DRS_DESTBLEND] = D3DBLEND_ZERO;
  rs[D3DRS_CULLMODE] = D3DCULL_CCW;
  rs[D3DRS_ZFUNC] = D3DCMP_LESSEQUAL;
  rs[D3DRS_ALPHAFUNC] = D3DCMP_ALWAYS;
  rs[D3DRS_FOGEND] = fbits(1.0f);
  rs[D3DRS_FOGDENSITY] = fbits(1.0f);
  rs[D3DRS_STENCILFAIL] = rs[D3DRS_STENCILZFAIL] = rs[D3DRS_STENCILPASS] = D3DSTENCILOP_KEEP;
  rs[D3DRS_STENCILFUNC] = D3DCMP_ALWAYS;
  rs[D3DRS_STENCILMASK] = rs[D3DRS_STENCILWRITEMASK] = 0xFFFFFFFF;
  rs[D3DRS_TEXTUREFACTOR] = 0xFFFFFFFF;
  rs[D3DRS_CLIPPING] = TRUE;
  rs[D3DRS_LIGHTING] = TRUE;
  rs[D3DRS_COLORVERTEX] = TRUE;
  rs[D3DRS_LOCALVIEWER] = TRUE;
  rs[D3DRS_DIFFUSEMATERIALSOURCE] = D3DMCS_COLOR1;
  rs[D3DRS_SPECULARMATERIALSOURCE] = D3DMCS_COLOR2;
  rs[D3DRS_POINTSIZE] = fbits(1.0f);
  rs[D3DRS_POINTSIZE_MIN] = fbits(1.0f);
  rs[D3DRS_POINTSCALE_A] = fbits(1.0f);
  rs[D3DRS_MULTISAMPLEANTIALIAS] = TRUE;
  rs[D3DRS_MULTISAMPLEMASK] = 0xFFFFFFFF;
  rs[D3DRS_DEBUGMONITORTOKEN] = 0xFFFFFFFF;
  rs[D3DRS_POINTSIZE_MAX] = fbits(64.0f);
  rs[D3DRS_COLORWRITEENABLE] = rs[D3DRS_COLORWRITEENABLE1] = rs[D3DRS_COLORWRITEENABLE2] =
      rs[D3DRS_COLORWRITEENABLE3] = 0x0000000F;
  rs[D3DRS_BLENDOP] = rs[D3DRS_BLENDOPALPHA] = D3DBLENDOP_ADD;
  rs[D3DRS_POSITIONDEGREE] = 3;  // cubic
  rs[D3DRS_NORMALDEGREE] = 1;    // linear
  rs[D3DRS_MINTESSELLATIONLEVEL] = rs[D3DRS_MAXTESSELLATIONLEVEL] = fbits(1.0f);
  rs[D3DRS_ADAPTIVETESS_Z] = fbits(1.0f);
  rs[D3DRS_CCW_STENCILFAIL] = rs[D3DRS_CCW_STENCILZFAIL] = rs[D3DRS_CCW_STENCILPASS] = D3DSTENCILOP_KEEP;
  rs[D3DRS_CCW_STENCILFUNC] = D3DCMP_ALWAYS;
  rs[D3DRS_BLENDFACTOR] = 0xFFFFFFFF;
  rs[D3DRS_SRCBLENDALPHA] = D3DBLEND_ONE;
  rs[D3DRS_DESTBLENDALPHA] = D3DBLEND_ZERO;
}

void sampler_defaults(DWORD* s) {
  memset(s, 0, sizeof(DWORD) * D3D_SAMPLER_STATE_COUNT);
  s[D3DSAMP_ADDRESSU] = s[D3DSAMP_ADDRESSV] = s[D3DSAMP_ADDRESSW] = D3DTADDRESS_WRAP;
  s[D3DSAMP_MAGFILTER] = s[D3DSAMP_MINFILTER] = D3DTEXF_POINT;
  s[D3DSAMP_MIPFILTER] = D3DTEXF_NONE;
  s[D3DSAMP_MAXANISOTROPY] = 1;
}

// Only stage 0 starts active; the others have their colour and alpha operations disabled. Each
// stage reads the texture coordinate set of its own number.
void stage_defaults(DWORD* t, int stage) {
  memset(t, 0, sizeof(DWORD) * D3D_TEXTURE_STAGE_STATE_COUNT);
  t[D3DTSS_COLOROP] = stage == 0 ? D3DTOP_MODULATE : D3DTOP_DISABLE;
  t[D3DTSS_COLORARG1] = D3DTA_TEXTURE;
  t[D3DTSS_COLORARG2] = D3DTA_CURRENT;
  t[D3DTSS_ALPHAOP] = stage == 0 ? D3DTOP_SELECTARG1 : D3DTOP_DISABLE;
  t[D3DTSS_ALPHAARG1] = D3DTA_TEXTURE;
  t[D3DTSS_ALPHAARG2] = D3DTA_CURRENT;
  t[D3DTSS_TEXCOORDINDEX] = stage;
  t[D3DTSS_COLORARG0] = t[D3DTSS_ALPHAARG0] = t[D3DTSS_RESULTARG] = D3DTA_CURRENT;
}

// Maps the sampler numbers of D3D9 onto one dense range: pixel samplers keep their number, and the
// four vertex samplers follow from D3D_SAMPLER_STAGES on. Any other number gives -1, which callers
// must reject before using it as an index or a shift.
int sampler_unit(DWORD sampler) {
  if (sampler < (DWORD)D3D_SAMPLER_STAGES) return (int)sampler;
  if (sampler >= D3DVERTEXTEXTURESAMPLER0 && sampler <= D3DVERTEXTEXTURESAMPLER3)
    return D3D_SAMPLER_STAGES + (int)(sampler - D3DVERTEXTEXTURESAMPLER0);
  return -1;
}

// Values outside the enumeration, including 0, behave as ALWAYS.
GLenum gl_cmp(DWORD f) {
  switch (f) {
    case D3DCMP_NEVER: return GL_NEVER;
    case D3DCMP_LESS: return GL_LESS;
    case D3DCMP_EQUAL: return GL_EQUAL;
    case D3DCMP_LESSEQUAL: return GL_LEQUAL;
    case D3DCMP_GREATER: return GL_GREATER;
    case D3DCMP_NOTEQUAL: return GL_NOTEQUAL;
    case D3DCMP_GREATEREQUAL: return GL_GEQUAL;
    default: return GL_ALWAYS;
  }
}

// Unlisted factors become GL_ONE. The two BOTH... factors set source and destination together, so
// apply_state handles them before it calls this.
GLenum gl_blend(DWORD b) {
  switch (b) {
    case D3DBLEND_ZERO: return GL_ZERO;
    case D3DBLEND_SRCCOLOR: return GL_SRC_COLOR;
    case D3DBLEND_INVSRCCOLOR: return GL_ONE_MINUS_SRC_COLOR;
    case D3DBLEND_SRCALPHA: return GL_SRC_ALPHA;
    case D3DBLEND_INVSRCALPHA: return GL_ONE_MINUS_SRC_ALPHA;
    case D3DBLEND_DESTALPHA: return GL_DST_ALPHA;
    case D3DBLEND_INVDESTALPHA: return GL_ONE_MINUS_DST_ALPHA;
    case D3DBLEND_DESTCOLOR: return GL_DST_COLOR;
    case D3DBLEND_INVDESTCOLOR: return GL_ONE_MINUS_DST_COLOR;
    case D3DBLEND_SRCALPHASAT: return GL_SRC_ALPHA_SATURATE;
    case D3DBLEND_BLENDFACTOR: return GL_CONSTANT_COLOR;
    case D3DBLEND_INVBLENDFACTOR: return GL_ONE_MINUS_CONSTANT_COLOR;
    default: return GL_ONE;
  }
}

GLenum gl_blend_op(DWORD op) {
  switch (op) {
    case D3DBLENDOP_SUBTRACT: return GL_FUNC_SUBTRACT;
    case D3DBLENDOP_REVSUBTRACT: return GL_FUNC_REVERSE_SUBTRACT;
    case D3DBLENDOP_MIN: return GL_MIN;
    case D3DBLENDOP_MAX: return GL_MAX;
    default: return GL_FUNC_ADD;
  }
}

// The names cross over here: D3D9's INCR and DECR wrap, while GL's GL_INCR and GL_DECR clamp, so
// the SAT forms map to the plain GL names and the plain forms to the _WRAP ones.
GLenum gl_stencil_op(DWORD op) {
  switch (op) {
    case D3DSTENCILOP_ZERO: return GL_ZERO;
    case D3DSTENCILOP_REPLACE: return GL_REPLACE;
    case D3DSTENCILOP_INCRSAT: return GL_INCR;
    case D3DSTENCILOP_DECRSAT: return GL_DECR;
    case D3DSTENCILOP_INVERT: return GL_INVERT;
    case D3DSTENCILOP_INCR: return GL_INCR_WRAP;
    case D3DSTENCILOP_DECR: return GL_DECR_WRAP;
    default: return GL_KEEP;
  }
}

GLint gl_address(DWORD a) {
  switch (a) {
    case D3DTADDRESS_MIRROR: return GL_MIRRORED_REPEAT;
    case D3DTADDRESS_CLAMP: return GL_CLAMP_TO_EDGE;
    case D3DTADDRESS_BORDER: return GL_CLAMP_TO_BORDER;
    case D3DTADDRESS_MIRRORONCE: return GL_MIRROR_CLAMP_TO_EDGE;
    default: return GL_REPEAT;
  }
}

// Tells SetRenderState which part of apply_state must run again. A state that apply_state reads
// has to be listed here, or a change to it would not reach GL; 0 means no GL state is derived from
// it there.
uint32_t render_state_group(DWORD state) {
  switch (state) {
    case D3DRS_ALPHABLENDENABLE: case D3DRS_SRCBLEND: case D3DRS_DESTBLEND: case D3DRS_BLENDOP:
    case D3DRS_SEPARATEALPHABLENDENABLE: case D3DRS_SRCBLENDALPHA: case D3DRS_DESTBLENDALPHA:
    case D3DRS_BLENDOPALPHA: case D3DRS_BLENDFACTOR:
      return DIRTY_BLEND;
    case D3DRS_ZENABLE: case D3DRS_ZWRITEENABLE: case D3DRS_ZFUNC:
      return DIRTY_DEPTH;
    case D3DRS_STENCILENABLE: case D3DRS_STENCILFAIL: case D3DRS_STENCILZFAIL: case D3DRS_STENCILPASS:
    case D3DRS_STENCILFUNC: case D3DRS_STENCILREF: case D3DRS_STENCILMASK: case D3DRS_STENCILWRITEMASK:
    case D3DRS_TWOSIDEDSTENCILMODE: case D3DRS_CCW_STENCILFAIL: case D3DRS_CCW_STENCILZFAIL:
    case D3DRS_CCW_STENCILPASS: case D3DRS_CCW_STENCILFUNC:
      return DIRTY_STENCIL;
    case D3DRS_CULLMODE: case D3DRS_FILLMODE: case D3DRS_DEPTHBIAS: case D3DRS_SLOPESCALEDEPTHBIAS:
    case D3DRS_SCISSORTESTENABLE:
      return DIRTY_RASTER;
    case D3DRS_COLORWRITEENABLE: case D3DRS_COLORWRITEENABLE1: case D3DRS_COLORWRITEENABLE2:
    case D3DRS_COLORWRITEENABLE3:
      return DIRTY_COLOR_MASK;
    default:
      return 0;
  }
}

// Resets viewport and scissor to cover the whole surface, as D3D9 does when render target 0
// changes. The adjust serial moves as well, because the half-pixel offset depends on the viewport
// size.
void full_target_view(Surface* s) {
  State& st = dev->st;
  st.viewport = {0, 0, s->width, s->height, 0.0f, 1.0f};
  st.scissor = {0, 0, (LONG)s->width, (LONG)s->height};
  dev->dirty |= DIRTY_VIEWPORT | DIRTY_SCISSOR;
  dev->adjust_serial++;
}

void apply_sampler(int u) {
  const DWORD* s = dev->st.ss[u];
  GLuint smp = dev->samplers[u];
  // Anisotropic is numbered above linear, so the comparison makes it a linear filter here; the
  // degree of anisotropy is set separately below.
  bool linMin = s[D3DSAMP_MINFILTER] >= D3DTEXF_LINEAR, linMag = s[D3DSAMP_MAGFILTER] >= D3DTEXF_LINEAR;
  const Texture* t = static_cast<const Texture*>(static_cast<IDirect3DTexture9*>(dev->st.textures[u]));
  bool single = t && t->levels == 1;
  // Remembers which form of the filter the GL sampler holds, so apply_state can tell when a newly
  // bound texture calls for the other one.
  if (single) dev->sampler_single_level |= 1u << u;
  else dev->sampler_single_level &= ~(1u << u);
  GLint minf;
  // GL packs the minification and mip filters into one value. Linear minification with point mips
  // gives GL_LINEAR_MIPMAP_NEAREST; without mips it is plain GL_LINEAR, which reads the base level
  // only.
  switch (single ? DWORD(D3DTEXF_NONE) : s[D3DSAMP_MIPFILTER]) {
    case D3DTEXF_NONE: minf = linMin ? GL_LINEAR : GL_NEAREST; break;
    case D3DTEXF_POINT: minf = linMin ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST_MIPMAP_NEAREST; break;
    default: minf = linMin ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_LINEAR; break;
  }
  glSamplerParameteri(smp, GL_TEXTURE_MIN_FILTER, minf);
  glSamplerParameteri(smp, GL_TEXTURE_MAG_FILTER, linMag ? GL_LINEAR : GL_NEAREST);
  glSamplerParameteri(smp, GL_TEXTURE_WRAP_S, gl_address(s[D3DSAMP_ADDRESSU]));
  glSamplerParameteri(smp, GL_TEXTURE_WRAP_T, gl_address(s[D3DSAMP_ADDRESSV]));
  glSamplerParameteri(smp, GL_TEXTURE_WRAP_R, gl_address(s[D3DSAMP_ADDRESSW]));
  DWORD c = s[D3DSAMP_BORDERCOLOR];
  // The colour is packed as ARGB while GL wants RGBA floats, so 0x80FF0000 becomes (1, 0, 0,
  // 0.502).
  float border[4] = {((c >> 16) & 255) / 255.0f, ((c >> 8) & 255) / 255.0f, (c & 255) / 255.0f, (c >> 24) / 255.0f};
  glSamplerParameterfv(smp, GL_TEXTURE_BORDER_COLOR, border);
  glSamplerParameterf(smp, GL_TEXTURE_LOD_BIAS, bitsf(s[D3DSAMP_MIPMAPLODBIAS]));
  // MAXMIPLEVEL names the most detailed level that may be used, with 0 the largest, so it is a
  // lower limit on GL's level of detail.
  glSamplerParameterf(smp, GL_TEXTURE_MIN_LOD, (float)s[D3DSAMP_MAXMIPLEVEL]);
  if (dev->anisotropy) {
    bool aniso = s[D3DSAMP_MINFILTER] == D3DTEXF_ANISOTROPIC || s[D3DSAMP_MAGFILTER] == D3DTEXF_ANISOTROPIC;
    // A stored 0 is raised to 1, since GL rejects an anisotropy below 1. Samplers without an
    // anisotropic filter are set back to 1, which clears an earlier higher value.
    float a = aniso ? (float)(s[D3DSAMP_MAXANISOTROPY] ? s[D3DSAMP_MAXANISOTROPY] : 1) : 1.0f;
    glSamplerParameterf(smp, GL_TEXTURE_MAX_ANISOTROPY_EXT, a);
  }
}

}  // namespace

// Replaces the surface in a binding slot and moves the reference with it. Surfaces not marked
// counted also keep a tally in bindings, raised and lowered in step with the slots that hold them.
void bind_surface(Surface*& slot, Surface* s) {
  if (slot == s) return;
  if (s && !s->counted) s->bindings++;
  Surface* old = slot;
  if (s) s->AddRef();
  slot = s;
  // The old surface is released last, when the slot already holds the new one. Its bindings must
  // be lowered before Release, which may destroy it.
  if (old) {
    if (!old->counted) old->bindings--;
    old->Release();
  }
}

// Drops every reference the device state holds. Afterwards even render target 0 is empty, until
// set_default_state binds the back buffer again.
void release_bindings() {
  State& st = dev->st;
  for (auto& t : st.textures) set_ref(t, (IDirect3DBaseTexture9*)nullptr);
  for (auto& r : st.rt) bind_surface(r, nullptr);
  bind_surface(st.ds, nullptr);
  for (auto& s : st.streams) set_ref(s.vb, (VertexBuffer*)nullptr);
  set_ref(st.ib, (IndexBuffer*)nullptr);
  set_ref(st.decl, (VertexDecl*)nullptr);
  set_ref(st.vs, (VertexShader*)nullptr);
  set_ref(st.ps, (PixelShader*)nullptr);
  dev->texture_dirty = 0xffffffffu;
  dev->dirty |= DIRTY_FRAMEBUFFER;
}

// Puts the device into D3D9's initial state. The back buffer must exist already, since it is bound
// as target 0 and its size sets the viewport; any automatic depth buffer has to be in place too.
void set_default_state(bool autoDepth) {
  release_bindings();
  State& st = dev->st;
  render_state_defaults(st.rs, autoDepth);
  for (auto& s : st.ss) sampler_defaults(s);
  for (int i = 0; i < TEXTURE_STAGES; i++) stage_defaults(st.tss[i], i);
  for (auto& m : st.transforms) {
    memset(&m, 0, sizeof m);
    // The matrix was just zeroed, so setting the diagonal makes it the identity.
    m._11 = m._22 = m._33 = m._44 = 1.0f;
  }
  st.fvf = 0;
  for (auto& s : st.streams) s.offset = s.stride = 0, s.freq = 1;
  memset(st.vc, 0, sizeof st.vc);
  memset(st.pc, 0, sizeof st.pc);
  // The registers were cleared without going through the setters, so every one is stamped with a
  // new serial. Otherwise programs that had uploaded older values would keep them.
  dev->vc_serial++;
  dev->pc_serial++;
  for (auto& s : dev->vc_stamp) s = dev->vc_serial;
  for (auto& s : dev->pc_stamp) s = dev->pc_serial;
  dev->atest_serial++;
  bind_surface(st.rt[0], dev->back_buffer);
  bind_surface(st.ds, dev->auto_depth);
  full_target_view(dev->back_buffer);
  // GL's state is not assumed to match the defaults, so everything is sent again at the next draw.
  dev->dirty = DIRTY_ALL;
  dev->sampler_dirty = dev->texture_dirty = 0xffffffffu;
}

void apply_framebuffer() {
  State& st = dev->st;
  for (Surface* s : st.rt)
    if (s == dev->back_buffer) settle_front_buffer();
  GLenum bufs[D3D_MAX_RENDER_TARGETS];
  for (int i = 0; i < D3D_MAX_RENDER_TARGETS; i++) {
    Surface* s = st.rt[i];
    uint64_t serial = s ? s->gl_serial() : 0;
    GLint level = s ? (GLint)s->level : 0;
    // Compares serials rather than GL names, because GL may hand a deleted texture's name to a new
    // one. The level is compared too, so a move to another mip level is noticed even when the
    // serial is the same. An empty slot counts as serial 0.
    if (serial != dev->fb_color[i] || level != dev->fb_level[i]) {
      glNamedFramebufferTexture(dev->fbo, GL_COLOR_ATTACHMENT0 + i, s ? s->gl_texture() : 0, level);
      dev->fb_color[i] = serial;
      dev->fb_level[i] = level;
    }
    // The slot number is kept, so shader output i always goes to target i; an empty slot becomes
    // GL_NONE and its output is dropped.
    bufs[i] = s ? GL_COLOR_ATTACHMENT0 + i : GL_NONE;
    // Marks the texture that owns the surface as a rendering destination, even when the attachment
    // itself did not change.
    if (s && s->container) s->container->written = true;
  }
  glNamedFramebufferDrawBuffers(dev->fbo, D3D_MAX_RENDER_TARGETS, bufs);
  uint64_t ds = st.ds ? st.ds->serial : 0;
  if (ds != dev->fb_depth) {
    GLuint rb = st.ds ? st.ds->renderbuffer : 0;
    bool stencil = st.ds && st.ds->fi->stencil;
    // Detaches depth and stencil together first. If a depth-only surface follows one with stencil,
    // attaching just its depth would leave the old stencil buffer in place.
    glNamedFramebufferRenderbuffer(dev->fbo, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, 0);
    glNamedFramebufferRenderbuffer(dev->fbo, stencil ? GL_DEPTH_STENCIL_ATTACHMENT : GL_DEPTH_ATTACHMENT,
                                   GL_RENDERBUFFER, rb);
    dev->fb_depth = ds;
  }
}

// Sends GL only the groups flagged since the last call, then the changed samplers and textures.
// Setters just store values and set flags, so several changes between two draws cost one update.
void apply_state() {
  State& st = dev->st;
  const DWORD* rs = st.rs;
  uint32_t d = dev->dirty;
  if (d & DIRTY_FRAMEBUFFER) apply_framebuffer();
  if (d & DIRTY_BLEND) {
    if (rs[D3DRS_ALPHABLENDENABLE])
      glEnable(GL_BLEND);
    else
      glDisable(GL_BLEND);
    // The BOTH... factors, given as the source, decide both sides and the destination value is
    // ignored; other pairs are translated one by one.
    auto factors = [](DWORD src, DWORD dst, GLenum* s, GLenum* t) {
      if (src == D3DBLEND_BOTHSRCALPHA) {
        *s = GL_SRC_ALPHA, *t = GL_ONE_MINUS_SRC_ALPHA;
      } else if (src == D3DBLEND_BOTHINVSRCALPHA) {
        *s = GL_ONE_MINUS_SRC_ALPHA, *t = GL_SRC_ALPHA;
      } else {
        *s = gl_blend(src), *t = gl_blend(dst);
      }
    };
    GLenum s, t, sa, ta;
    factors(rs[D3DRS_SRCBLEND], rs[D3DRS_DESTBLEND], &s, &t);
    GLenum op = gl_blend_op(rs[D3DRS_BLENDOP]), opa = op;
    if (rs[D3DRS_SEPARATEALPHABLENDENABLE]) {
      factors(rs[D3DRS_SRCBLENDALPHA], rs[D3DRS_DESTBLENDALPHA], &sa, &ta);
      opa = gl_blend_op(rs[D3DRS_BLENDOPALPHA]);
    } else {
      // Without separate alpha blending, alpha uses the colour factors, and opa has already been
      // set to the colour operation.
      sa = s, ta = t;
    }
    glBlendFuncSeparate(s, t, sa, ta);
    glBlendEquationSeparate(op, opa);
    DWORD c = rs[D3DRS_BLENDFACTOR];
    glBlendColor(((c >> 16) & 255) / 255.0f, ((c >> 8) & 255) / 255.0f, (c & 255) / 255.0f, (c >> 24) / 255.0f);
  }
  if (d & DIRTY_DEPTH) {
    // Any value but FALSE enables the test, so a W buffer request is treated as a Z buffer. With
    // the test disabled GL writes no depth either, whatever the depth mask says.
    if (rs[D3DRS_ZENABLE] != D3DZB_FALSE) {
      glEnable(GL_DEPTH_TEST);
      glDepthFunc(gl_cmp(rs[D3DRS_ZFUNC]));
    } else {
      glDisable(GL_DEPTH_TEST);
    }
    glDepthMask(rs[D3DRS_ZWRITEENABLE] ? GL_TRUE : GL_FALSE);
  }
  if (d & DIRTY_STENCIL) {
    if (rs[D3DRS_STENCILENABLE])
      glEnable(GL_STENCIL_TEST);
    else
      glDisable(GL_STENCIL_TEST);
    GLint ref = (GLint)(rs[D3DRS_STENCILREF] & 0xFF);
    GLuint mask = rs[D3DRS_STENCILMASK];
    // When two-sided mode is off, the back face gets the same function and operations as the
    // front. The reference and both masks are shared by the two faces in either mode.
    bool two = rs[D3DRS_TWOSIDEDSTENCILMODE];
    // GL's front face is D3D9's clockwise one; the CCW states belong to the back.
    glStencilFuncSeparate(GL_FRONT, gl_cmp(rs[D3DRS_STENCILFUNC]), ref, mask);
    glStencilOpSeparate(GL_FRONT, gl_stencil_op(rs[D3DRS_STENCILFAIL]), gl_stencil_op(rs[D3DRS_STENCILZFAIL]),
                        gl_stencil_op(rs[D3DRS_STENCILPASS]));
    glStencilFuncSeparate(GL_BACK, gl_cmp(rs[two ? D3DRS_CCW_STENCILFUNC : D3DRS_STENCILFUNC]), ref, mask);
    glStencilOpSeparate(GL_BACK, gl_stencil_op(rs[two ? D3DRS_CCW_STENCILFAIL : D3DRS_STENCILFAIL]),
                        gl_stencil_op(rs[two ? D3DRS_CCW_STENCILZFAIL : D3DRS_STENCILZFAIL]),
                        gl_stencil_op(rs[two ? D3DRS_CCW_STENCILPASS : D3DRS_STENCILPASS]));
    glStencilMask(rs[D3DRS_STENCILWRITEMASK]);
  }
  if (d & DIRTY_RASTER) {
    switch (rs[D3DRS_CULLMODE]) {
      case D3DCULL_NONE: glDisable(GL_CULL_FACE); break;
      // Follows the same winding rule as the stencil faces: culling clockwise triangles means
      // culling GL's front. The default branch is D3D9's CCW, which culls the back.
      case D3DCULL_CW: glEnable(GL_CULL_FACE), glCullFace(GL_FRONT); break;
      default: glEnable(GL_CULL_FACE), glCullFace(GL_BACK); break;
    }
    DWORD fill = rs[D3DRS_FILLMODE];
    glPolygonMode(GL_FRONT_AND_BACK, fill == D3DFILL_POINT ? GL_POINT : fill == D3DFILL_WIREFRAME ? GL_LINE : GL_FILL);
    // Both values are floats stored as bits. GL scales its units by the smallest depth step,
    // roughly 2^-24 for a 24-bit buffer, so the factor of 2^24 restores D3D9's scale: a bias of
    // 0.0001 becomes about 1678 units.
    float bias = bitsf(rs[D3DRS_DEPTHBIAS]), slope = bitsf(rs[D3DRS_SLOPESCALEDEPTHBIAS]);
    if (bias != 0 || slope != 0) {
      glEnable(GL_POLYGON_OFFSET_FILL);
      glEnable(GL_POLYGON_OFFSET_LINE);
      glPolygonOffset(slope, bias * 16777216.0f);  // D3D's bias is in depth units
    } else {
      glDisable(GL_POLYGON_OFFSET_FILL);
      glDisable(GL_POLYGON_OFFSET_LINE);
    }
    if (rs[D3DRS_SCISSORTESTENABLE])
      glEnable(GL_SCISSOR_TEST);
    else
      glDisable(GL_SCISSOR_TEST);
  }
  if (d & DIRTY_COLOR_MASK) {
    const D3DRENDERSTATETYPE masks[4] = {D3DRS_COLORWRITEENABLE, D3DRS_COLORWRITEENABLE1, D3DRS_COLORWRITEENABLE2,
                                         D3DRS_COLORWRITEENABLE3};
    for (int i = 0; i < 4; i++) {
      DWORD m = rs[masks[i]];
      // The bits run red, green, blue, alpha from the lowest up, so 0x7 writes colour and leaves
      // the target's alpha alone.
      glColorMaski(i, m & 1, (m >> 1) & 1, (m >> 2) & 1, (m >> 3) & 1);
    }
  }
  if (d & DIRTY_VIEWPORT) {
    const D3DVIEWPORT9& v = st.viewport;
    // Y needs no conversion from D3D9's top-left origin, because the vertex epilogue and the clip
    // origin together already put the top of the image at row 0. The scissor below relies on the
    // same layout.
    glViewport(v.X, v.Y, v.Width, v.Height);
    glDepthRangef(v.MinZ, v.MaxZ);
  }
  if (d & DIRTY_SCISSOR) {
    const RECT& r = st.scissor;
    // A rectangle with its edges reversed becomes an empty one, since GL rejects negative sizes.
    // Left 50 and right 20 give width 0, and nothing is drawn.
    glScissor(r.left, r.top, r.right > r.left ? r.right - r.left : 0, r.bottom > r.top ? r.bottom - r.top : 0);
  }
  dev->dirty = 0;
  // A texture of one level samples the same without the mip filter, and the
  // rasteriser's plain bilinear path is much cheaper.
  for (uint32_t m = dev->texture_dirty & ((1u << SAMPLER_UNITS) - 1); m; m &= m - 1) {
    int u = __builtin_ctz(m);
    Texture* t = static_cast<Texture*>(static_cast<IDirect3DTexture9*>(st.textures[u]));
    bool single = t && t->levels == 1;
    // Flags the sampler only when the texture's kind differs from the one it was last set up for,
    // so swapping between two mipmapped textures leaves it alone. This has to precede the sampler
    // loop, which acts on the flag.
    if (single != bool(dev->sampler_single_level & (1u << u))) dev->sampler_dirty |= 1u << u;
  }
  // Visits the set bits from the lowest up, with m &= m - 1 clearing the one just handled: a mask
  // of binary 1010 yields units 1 and 3. The AND drops bits beyond the real units, as the dirty
  // masks may be set to all ones.
  for (uint32_t m = dev->sampler_dirty & ((1u << SAMPLER_UNITS) - 1); m; m &= m - 1) apply_sampler(__builtin_ctz(m));
  dev->sampler_dirty = 0;
  for (uint32_t m = dev->texture_dirty & ((1u << SAMPLER_UNITS) - 1); m; m &= m - 1) {
    int u = __builtin_ctz(m);
    Texture* t = static_cast<Texture*>(static_cast<IDirect3DTexture9*>(st.textures[u]));
    glBindTextureUnit(u, t ? t->tex : 0);
  }
  // Cleared only now because both the filter check and the binding loop read it.
  dev->texture_dirty = 0;
}

}  // namespace d3d9gl

using namespace d3d9gl;

HRESULT IDirect3DDevice9::SetRenderState(D3DRENDERSTATETYPE state, DWORD value) {
  // Recorded before the check for an unchanged value, so tests see redundant calls as well.
  record("SetRenderState", {state, value});
  if ((int)state >= D3D_RENDER_STATE_COUNT) return D3DERR_INVALIDCALL;
  DWORD& cur = dev->st.rs[state];
  if (cur == value) return D3D_OK;
  cur = value;
  dev->dirty |= render_state_group(state);
  // The alpha test lives in the pixel shader, not in GL state, so its three states bump a serial
  // that makes prepare_program send the uniform again.
  if (state == D3DRS_ALPHATESTENABLE || state == D3DRS_ALPHAFUNC || state == D3DRS_ALPHAREF) dev->atest_serial++;
  return D3D_OK;
}

HRESULT IDirect3DDevice9::GetRenderState(D3DRENDERSTATETYPE state, DWORD* value) {
  if ((int)state >= D3D_RENDER_STATE_COUNT || !value) return D3DERR_INVALIDCALL;
  *value = dev->st.rs[state];
  return D3D_OK;
}

HRESULT IDirect3DDevice9::SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value) {
  record("SetSamplerState", {sampler, type, value});
  int u = sampler_unit(sampler);
  if (u < 0 || (int)type >= D3D_SAMPLER_STATE_COUNT) return D3DERR_INVALIDCALL;
  DWORD& cur = dev->st.ss[u][type];
  if (cur != value) {
    cur = value;
    // The bit is the unit, not the sampler number passed in: vertex samplers have numbers too
    // large to serve as a shift.
    dev->sampler_dirty |= 1u << u;
  }
  return D3D_OK;
}

HRESULT IDirect3DDevice9::GetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD* value) {
  int u = sampler_unit(sampler);
  if (u < 0 || (int)type >= D3D_SAMPLER_STATE_COUNT || !value) return D3DERR_INVALIDCALL;
  *value = dev->st.ss[u][type];
  return D3D_OK;
}

HRESULT IDirect3DDevice9::SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value) {
  record("SetTextureStageState", {stage, type, value});
  if (stage >= (DWORD)TEXTURE_STAGES || (int)type >= D3D_TEXTURE_STAGE_STATE_COUNT) return D3DERR_INVALIDCALL;
  // Stored so that it can be read back; no dirty flag is set, as apply_state derives nothing from
  // the stage states.
  dev->st.tss[stage][type] = value;
  return D3D_OK;
}

HRESULT IDirect3DDevice9::GetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD* value) {
  if (stage >= (DWORD)TEXTURE_STAGES || (int)type >= D3D_TEXTURE_STAGE_STATE_COUNT || !value)
    return D3DERR_INVALIDCALL;
  *value = dev->st.tss[stage][type];
  return D3D_OK;
}

HRESULT IDirect3DDevice9::SetTexture(DWORD stage, IDirect3DBaseTexture9* texture) {
  record("SetTexture", {stage, h(texture)});
  int u = sampler_unit(stage);
  if (u < 0) return D3DERR_INVALIDCALL;
  if (dev->st.textures[u] != texture) {
    set_ref(dev->st.textures[u], texture);
    // Besides the new binding, this bit makes apply_state check whether the texture has a single
    // level.
    dev->texture_dirty |= 1u << u;
  }
  return D3D_OK;
}

HRESULT IDirect3DDevice9::GetTexture(DWORD stage, IDirect3DBaseTexture9** texture) {
  int u = sampler_unit(stage);
  if (u < 0 || !texture) return D3DERR_INVALIDCALL;
  *texture = dev->st.textures[u];
  // The caller receives its own reference and has to release it, as with the other getters that
  // return objects.
  if (*texture) (*texture)->AddRef();
  return D3D_OK;
}

HRESULT IDirect3DDevice9::SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* m) {
  record("SetTransform", {state}, m ? &m->_11 : nullptr, m ? 16 : 0);
  if (!m || (int)state >= TRANSFORMS) return D3DERR_INVALIDCALL;
  dev->st.transforms[state] = *m;
  return D3D_OK;
}

HRESULT IDirect3DDevice9::GetTransform(D3DTRANSFORMSTATETYPE state, D3DMATRIX* m) {
  if (!m || (int)state >= TRANSFORMS) return D3DERR_INVALIDCALL;
  *m = dev->st.transforms[state];
  return D3D_OK;
}

HRESULT IDirect3DDevice9::SetViewport(const D3DVIEWPORT9* vp) {
  if (!vp) return D3DERR_INVALIDCALL;
  float z[2] = {vp->MinZ, vp->MaxZ};
  record("SetViewport", {vp->X, vp->Y, vp->Width, vp->Height}, z, 2);
  Surface* rt = dev->st.rt[0];
  // The viewport must lie inside render target 0: X 100 with Width 600 fails on a target 640 wide.
  // The sums are 64-bit so they cannot wrap, and a rejected call keeps the old viewport.
  if (vp->Width == 0 || vp->Height == 0 || (uint64_t)vp->X + vp->Width > rt->width ||
      (uint64_t)vp->Y + vp->Height > rt->height)
    return D3DERR_INVALIDCALL;
  dev->st.viewport = *vp;
  dev->dirty |= DIRTY_VIEWPORT;
  // The half-pixel offset depends on the size, so every program must receive it again.
  dev->adjust_serial++;
  return D3D_OK;
}

HRESULT IDirect3DDevice9::GetViewport(D3DVIEWPORT9* vp) {
  if (!vp) return D3DERR_INVALIDCALL;
  *vp = dev->st.viewport;
  return D3D_OK;
}

HRESULT IDirect3DDevice9::SetScissorRect(const RECT* r) {
  if (!r) return D3DERR_INVALIDCALL;
  record("SetScissorRect", {r->left, r->top, r->right, r->bottom});
  // Stored as given, without a check against the target; apply_state turns reversed edges into an
  // empty rectangle.
  dev->st.scissor = *r;
  dev->dirty |= DIRTY_SCISSOR;
  return D3D_OK;
}

HRESULT IDirect3DDevice9::GetScissorRect(RECT* r) {
  if (!r) return D3DERR_INVALIDCALL;
  *r = dev->st.scissor;
  return D3D_OK;
}

HRESULT IDirect3DDevice9::SetRenderTarget(DWORD index, IDirect3DSurface9* surface) {
  record("SetRenderTarget", {index, h(surface)});
  // Target 0 can be replaced but not removed, which lets the viewport code rely on it; the other
  // slots accept null to unbind.
  if (index >= (DWORD)D3D_MAX_RENDER_TARGETS || (index == 0 && !surface)) return D3DERR_INVALIDCALL;
  Surface* s = static_cast<Surface*>(surface);
  if (s && !(s->usage & D3DUSAGE_RENDERTARGET)) return D3DERR_INVALIDCALL;
  bind_surface(dev->st.rt[index], s);
  dev->dirty |= DIRTY_FRAMEBUFFER;
  // This discards the viewport and scissor set earlier, so callers must set their own after
  // changing target 0, not before.
  if (index == 0) full_target_view(s);
  return D3D_OK;
}

HRESULT IDirect3DDevice9::GetRenderTarget(DWORD index, IDirect3DSurface9** surface) {
  if (index >= (DWORD)D3D_MAX_RENDER_TARGETS || !surface) return D3DERR_INVALIDCALL;
  *surface = dev->st.rt[index];
  if (!*surface) return D3DERR_NOTFOUND;
  (*surface)->AddRef();
  return D3D_OK;
}

HRESULT IDirect3DDevice9::SetDepthStencilSurface(IDirect3DSurface9* surface) {
  record("SetDepthStencilSurface", {h(surface)});
  Surface* s = static_cast<Surface*>(surface);
  // Null is accepted and removes the depth buffer; any other kind of surface is refused before the
  // binding changes.
  if (s && s->kind != Surface::DEPTH_STENCIL) return D3DERR_INVALIDCALL;
  bind_surface(dev->st.ds, s);
  dev->dirty |= DIRTY_FRAMEBUFFER;
  return D3D_OK;
}

HRESULT IDirect3DDevice9::GetDepthStencilSurface(IDirect3DSurface9** surface) {
  if (!surface) return D3DERR_INVALIDCALL;
  *surface = dev->st.ds;
  // An empty slot is reported as NOTFOUND, with the output already set to null.
  if (!*surface) return D3DERR_NOTFOUND;
  (*surface)->AddRef();
  return D3D_OK;
}
