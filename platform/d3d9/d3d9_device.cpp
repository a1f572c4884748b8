// The device's life: the GL context on the window, the back buffer and its present
// onto the window, scenes, reset (refused while default-pool resources live), the
// lost state that only the test hook causes, and the texture-memory estimate.
#include <SDL.h>
#include <unistd.h>

#include <cstring>
#include <utility>
#ifdef __SANITIZE_ADDRESS__
#include <dlfcn.h>
#include <link.h>
#endif

#include "d3d9_gl.h"

namespace d3d9gl {

Device* dev = nullptr;

void object_created(D3DPOOL pool) {
  dev->live_objects++;
  if (pool == D3DPOOL_DEFAULT) dev->default_pool_live++;
}

void object_destroyed(D3DPOOL pool) {
  if (!dev) return;
  dev->live_objects--;
  if (pool == D3DPOOL_DEFAULT) dev->default_pool_live--;
  if (dev->closing && dev->live_objects == 0) destroy_device_now();
}

namespace {

#ifdef __SANITIZE_ADDRESS__
// The GL driver is unloaded when the display closes at exit; the blocks its globals hold
// would then be reported as leaks with no stack to name them. Under ASan it stays mapped.
void keep_gl_driver_mapped() {
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void*) {
        const char* n = info->dlpi_name;
        if (n && (std::strstr(n, "_dri.so") || std::strstr(n, "libgallium")))
          dlopen(n, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
        return 0;
      },
      nullptr);
}
#else
void keep_gl_driver_mapped() {}
#endif

// Draws a D3D pixel rectangle whose edges lie on pixel centres and picks the clip
// origin under which the driver fills it as D3D9 does (top-left rule, row 0 on top).
bool probe_mode(bool upperLeft, GLuint prog, GLuint fbo, GLuint tex, bool* frontIsCcw) {
  const int N = 8;
  glClipControl(upperLeft ? GL_UPPER_LEFT : GL_LOWER_LEFT, GL_ZERO_TO_ONE);
  glProgramUniform3f(prog, glGetUniformLocation(prog, "adj"), 1.0f / N, -1.0f / N, upperLeft ? 1.0f : -1.0f);
  glClearColor(0, 0, 0, 0);
  glClear(GL_COLOR_BUFFER_BIT);
  glDrawArrays(GL_TRIANGLES, 0, 3);
  glDrawArrays(GL_TRIANGLES, 3, 3);
  uint8_t px[N * N * 4];
  glGetTextureImage(tex, 0, GL_RGBA, GL_UNSIGNED_BYTE, sizeof px, px);
  bool ok = true, red = false;
  for (int y = 0; y < N; y++)
    for (int x = 0; x < N; x++) {
      const uint8_t* p = px + (y * N + x) * 4;
      bool inside = x >= 2 && x < 4 && y >= 1 && y < 3;
      bool set = p[0] || p[1];
      if (set != inside) ok = false;
      if (inside && p[0]) red = true;
    }
  *frontIsCcw = red;
  return ok;
}

void choose_clip_mode() {
  const char* vs =
      "#version 450 core\nlayout(location=0) in vec2 p; uniform vec3 adj;\n"
      "void main(){ gl_Position = vec4(p, 0, 1); gl_Position.xy += adj.xy; gl_Position.y *= adj.z; }\n";
  const char* fs =
      "#version 450 core\nlayout(location=0) out vec4 o;\n"
      "void main(){ o = gl_FrontFacing ? vec4(1,0,0,1) : vec4(0,1,0,1); }\n";
  GLuint s[2] = {glCreateShader(GL_VERTEX_SHADER), glCreateShader(GL_FRAGMENT_SHADER)};
  glShaderSource(s[0], 1, &vs, nullptr);
  glShaderSource(s[1], 1, &fs, nullptr);
  GLuint prog = glCreateProgram();
  for (GLuint x : s) {
    glCompileShader(x);
    glAttachShader(prog, x);
  }
  glLinkProgram(prog);
  for (GLuint x : s) glDeleteShader(x);
  // Pixels [2,4) x [1,3) of an 8x8 target, two clockwise triangles in D3D space.
  auto nx = [](float px) { return px / 4.0f - 1; };
  auto ny = [](float py) { return 1 - py / 4.0f; };
  float v[] = {nx(2), ny(1), nx(4), ny(1), nx(2), ny(3), nx(4), ny(1), nx(4), ny(3), nx(2), ny(3)};
  GLuint tex, fbo, vao, vb;
  glCreateTextures(GL_TEXTURE_2D, 1, &tex);
  glTextureStorage2D(tex, 1, GL_RGBA8, 8, 8);
  glCreateFramebuffers(1, &fbo);
  glNamedFramebufferTexture(fbo, GL_COLOR_ATTACHMENT0, tex, 0);
  glCreateBuffers(1, &vb);
  glNamedBufferData(vb, sizeof v, v, GL_STATIC_DRAW);
  glCreateVertexArrays(1, &vao);
  glVertexArrayVertexBuffer(vao, 0, vb, 0, 8);
  glEnableVertexArrayAttrib(vao, 0);
  glVertexArrayAttribFormat(vao, 0, 2, GL_FLOAT, GL_FALSE, 0);
  glVertexArrayAttribBinding(vao, 0, 0);
  glBindFramebuffer(GL_FRAMEBUFFER, fbo);
  glViewport(0, 0, 8, 8);
  glUseProgram(prog);
  glBindVertexArray(vao);
  bool ccw = false;
  if (probe_mode(true, prog, fbo, tex, &ccw)) {
    dev->upper_left = true;
  } else {
    dev->upper_left = false;
    if (!probe_mode(false, prog, fbo, tex, &ccw)) log("driver rasterises pixel edges unlike D3D9");
  }
  dev->front_face = ccw ? GL_CCW : GL_CW;
  glBindVertexArray(0);
  glUseProgram(0);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  glDeleteVertexArrays(1, &vao);
  glDeleteBuffers(1, &vb);
  glDeleteFramebuffers(1, &fbo);
  glDeleteTextures(1, &tex);
  glDeleteProgram(prog);
}

// Without a driver figure: half the RAM for a software renderer, else 2 GB, at most
// what the 32-bit result can show, so that allocations always show in it.
uint64_t memory_budget() {
  const char* renderer = (const char*)glGetString(GL_RENDERER);
  uint64_t budget = 2048ull << 20;
  if (renderer && (strstr(renderer, "llvmpipe") || strstr(renderer, "softpipe")))
    budget = (uint64_t)sysconf(_SC_PHYS_PAGES) * (uint64_t)sysconf(_SC_PAGE_SIZE) / 2;
  return budget < 0xFFF00000ull ? budget : 0xFFF00000ull;
}

// The back-buffer formats Direct3D 9 accepts for the display formats it knows. The
// picture is kept in 8 bits a channel whatever the desktop's depth.
bool back_buffer_format_ok(D3DFORMAT f) {
  switch (f) {
    case D3DFMT_A8R8G8B8:
    case D3DFMT_X8R8G8B8:
    case D3DFMT_R5G6B5:
    case D3DFMT_X1R5G5B5:
    case D3DFMT_A1R5G5B5: return true;
    default: return false;
  }
}

// Every refusal says why: it ends the program's start-up.
bool resolve_present_params(D3DPRESENT_PARAMETERS* pp) {
  if (pp->MultiSampleType != D3DMULTISAMPLE_NONE) {
    log("present parameters refused: multisampling (type %d) is not supported", (int)pp->MultiSampleType);
    return false;
  }
  if (pp->BackBufferCount > 1) {
    log("present parameters refused: %u back buffers (at most 1)", pp->BackBufferCount);
    return false;
  }
  if (pp->BackBufferFormat == D3DFMT_UNKNOWN) pp->BackBufferFormat = D3DFMT_X8R8G8B8;
  if (!back_buffer_format_ok(pp->BackBufferFormat)) {
    log("present parameters refused: back-buffer format %d is not a back-buffer format", (int)pp->BackBufferFormat);
    return false;
  }
  if (pp->BackBufferWidth == 0 || pp->BackBufferHeight == 0) {
    int w = 0, h = 0;
    SDL_GL_GetDrawableSize(dev->window, &w, &h);
    if (pp->BackBufferWidth == 0) pp->BackBufferWidth = w > 0 ? w : 1;
    if (pp->BackBufferHeight == 0) pp->BackBufferHeight = h > 0 ? h : 1;
  }
  if (pp->BackBufferCount == 0) pp->BackBufferCount = 1;
  if (pp->EnableAutoDepthStencil) {
    const FormatInfo* fi = format_info(pp->AutoDepthStencilFormat);
    if (!fi || !fi->depth) {
      log("present parameters refused: format %d is no depth format", (int)pp->AutoDepthStencilFormat);
      return false;
    }
  }
  return true;
}

Surface* make_depth_surface(UINT w, UINT h, D3DFORMAT format) {
  Surface* s = new Surface(Surface::DEPTH_STENCIL, format, w, h, D3DPOOL_DEFAULT, D3DUSAGE_DEPTHSTENCIL);
  glCreateRenderbuffers(1, &s->renderbuffer);
  glNamedRenderbufferStorage(s->renderbuffer, s->fi->internal, w, h);
  return s;
}

void destroy_swap_chain() {
  delete dev->back_buffer;
  dev->back_buffer = nullptr;
  delete dev->auto_depth;
  dev->auto_depth = nullptr;
  glDeleteTextures(1, &dev->back_tex);
  glDeleteTextures(1, &dev->front_tex);
  dev->back_tex = dev->front_tex = 0;
  dev->front_is_back = false;
}

void create_swap_chain() {
  const D3DPRESENT_PARAMETERS& pp = dev->pp;
  dev->bb_w = pp.BackBufferWidth;
  dev->bb_h = pp.BackBufferHeight;
  GLuint t[2];
  glCreateTextures(GL_TEXTURE_2D, 2, t);
  for (GLuint x : t) {
    glTextureStorage2D(x, 1, GL_RGBA8, dev->bb_w, dev->bb_h);
    glTextureParameteri(x, GL_TEXTURE_MAX_LEVEL, 0);
  }
  dev->back_tex = t[0];
  dev->front_tex = t[1];
  dev->back_buffer = new Surface(Surface::BACK_BUFFER, pp.BackBufferFormat, dev->bb_w, dev->bb_h, D3DPOOL_DEFAULT,
                                 D3DUSAGE_RENDERTARGET);
  if (pp.EnableAutoDepthStencil) dev->auto_depth = make_depth_surface(dev->bb_w, dev->bb_h, pp.AutoDepthStencilFormat);
  // The front copy starts black, as a window does before its first frame.
  const float black[4] = {0, 0, 0, 1};
  glClearTexImage(dev->front_tex, 0, GL_RGBA, GL_FLOAT, black);
  SDL_GL_SetSwapInterval(pp.PresentationInterval == D3DPRESENT_INTERVAL_IMMEDIATE ? 0 : 1);
}

// References the program itself holds on the device's own surfaces.
long internal_surface_leaks() {
  long n = 0;
  for (Surface* s : {dev->back_buffer, dev->auto_depth})
    if (s) n += (long)s->ref_count() - 1 - s->bindings;
  return n;
}

}  // namespace

void gl_init_state() {
  choose_clip_mode();
  glClipControl(dev->upper_left ? GL_UPPER_LEFT : GL_LOWER_LEFT, GL_ZERO_TO_ONE);
  glFrontFace(dev->front_face);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glCreateSamplers(SAMPLER_UNITS, dev->samplers);
  for (int i = 0; i < SAMPLER_UNITS; i++) glBindSampler(i, dev->samplers[i]);
  glCreateFramebuffers(1, &dev->fbo);
  glCreateFramebuffers(1, &dev->read_fbo);
  glCreateFramebuffers(1, &dev->draw_fbo);
  glBindFramebuffer(GL_FRAMEBUFFER, dev->fbo);
  ring_init(dev->up_vertices, 4 << 20);
  ring_init(dev->up_indices, 1 << 20);
  dev->anisotropy = epoxy_has_gl_extension("GL_EXT_texture_filter_anisotropic") || epoxy_gl_version() >= 46;
  dev->memory_budget = memory_budget();
  GLint preferred = 0;
  glGetInternalformativ(GL_TEXTURE_2D, GL_RGBA8, GL_TEXTURE_IMAGE_FORMAT, 1, &preferred);
  dev->rgba8_uploads = preferred == GL_RGBA;
}

HRESULT create_device(IDirect3D9* d3d, SDL_Window* window, DWORD flags, D3DPRESENT_PARAMETERS* pp,
                      IDirect3DDevice9** out) {
  if (dev) {
    log("a device exists already");
    return D3DERR_INVALIDCALL;
  }
  if (!(SDL_GetWindowFlags(window) & SDL_WINDOW_OPENGL)) {
    log("the window was not created for OpenGL");
    return D3DERR_INVALIDCALL;
  }
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 4);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 5);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
  SDL_GLContext ctx = SDL_GL_CreateContext(window);
  if (!ctx) {
    log("no OpenGL 4.5 core context: %s", SDL_GetError());
    return D3DERR_NOTAVAILABLE;
  }
  if (epoxy_gl_version() < 45) {
    log("OpenGL %d.%d is below 4.5", epoxy_gl_version() / 10, epoxy_gl_version() % 10);
    SDL_GL_DeleteContext(ctx);
    return D3DERR_NOTAVAILABLE;
  }
  keep_gl_driver_mapped();
  dev = new Device();
  dev->window = window;
  dev->context = ctx;
  D3DPRESENT_PARAMETERS p = *pp;
  if (!resolve_present_params(&p)) {
    SDL_GL_DeleteContext(ctx);
    delete dev;
    dev = nullptr;
    return D3DERR_INVALIDCALL;
  }
  gl_init_state();
  dev->pp = p;
  *pp = p;
  dev->d3d = d3d;
  d3d->AddRef();
  dev->iface = new IDirect3DDevice9();
  create_swap_chain();
  set_default_state(p.EnableAutoDepthStencil);
  log("device %ux%u on %s (%s clip origin)", dev->bb_w, dev->bb_h, (const char*)glGetString(GL_RENDERER),
      dev->upper_left ? "upper-left" : "lower-left flipped");
  *out = dev->iface;
  return D3D_OK;
}

void destroy_device_now() {
  Device* d = dev;
  for (auto& [fvf, decl] : d->fvf_decls) delete decl;
  d->fvf_decls.clear();
  for (auto& [key, p] : d->programs) glDeleteProgram(p.prog);
  d->programs.clear();
  destroy_swap_chain();
  glDeleteSamplers(SAMPLER_UNITS, d->samplers);
  glDeleteFramebuffers(1, &d->fbo);
  glDeleteFramebuffers(1, &d->read_fbo);
  glDeleteFramebuffers(1, &d->draw_fbo);
  for (auto& [epoch, f] : d->epoch_fences) glDeleteSync(f);
  ring_destroy(d->up_vertices);
  ring_destroy(d->up_indices);
  SDL_GL_DeleteContext((SDL_GLContext)d->context);
  d->d3d->Release();
  delete d->iface;
  delete d;
  dev = nullptr;
}

}  // namespace d3d9gl

using namespace d3d9gl;

ULONG IUnknown::AddRef() { return ++refs_; }

ULONG IUnknown::Release() {
  ULONG r = --refs_;
  if (r == 0) lastRelease();
  return r;
}

HRESULT IDirect3DResource9::GetDevice(IDirect3DDevice9** device) {
  if (!device || !dev) return D3DERR_INVALIDCALL;
  dev->iface->AddRef();
  *device = dev->iface;
  return D3D_OK;
}

D3DRESOURCETYPE IDirect3DResource9::GetType() {
  if (dynamic_cast<IDirect3DTexture9*>(this)) return D3DRTYPE_TEXTURE;
  if (dynamic_cast<IDirect3DVertexBuffer9*>(this)) return D3DRTYPE_VERTEXBUFFER;
  if (dynamic_cast<IDirect3DIndexBuffer9*>(this)) return D3DRTYPE_INDEXBUFFER;
  return D3DRTYPE_SURFACE;
}

void IDirect3DDevice9::lastRelease() {
  release_bindings();
  dev->closing = true;
  if (dev->live_objects == 0) destroy_device_now();
}

ULONG IDirect3DDevice9::Release() {
  ULONG r = IUnknown::Release();
  return dev ? r + (ULONG)dev->live_objects : 0;
}

HRESULT IDirect3DDevice9::TestCooperativeLevel() { return dev->lost; }

HRESULT IDirect3DDevice9::GetDirect3D(IDirect3D9** d3d) {
  if (!d3d) return D3DERR_INVALIDCALL;
  dev->d3d->AddRef();
  *d3d = dev->d3d;
  return D3D_OK;
}

UINT IDirect3DDevice9::GetAvailableTextureMem() {
  uint64_t avail;
  GLint kb[4] = {0, 0, 0, 0};
  if (epoxy_has_gl_extension("GL_NVX_gpu_memory_info")) {
    glGetIntegerv(0x9049, kb);  // current available video memory
    avail = (uint64_t)kb[0] << 10;
  } else if (epoxy_has_gl_extension("GL_ATI_meminfo")) {
    glGetIntegerv(0x87FC, kb);  // free texture memory
    avail = (uint64_t)kb[0] << 10;
  } else {
    uint64_t used = dev->texture_bytes + dev->buffer_bytes;
    avail = dev->memory_budget > used ? dev->memory_budget - used : 0;
  }
  avail &= ~((1ull << 20) - 1);
  return avail > 0xFFF00000ull ? 0xFFF00000u : (UINT)avail;
}

HRESULT IDirect3DDevice9::Reset(D3DPRESENT_PARAMETERS* params) {
  record("Reset", {params ? params->BackBufferWidth : 0, params ? params->BackBufferHeight : 0,
                   params ? params->Windowed : 0});
  if (!params) return D3DERR_INVALIDCALL;
  if (dev->lost == D3DERR_DEVICELOST) return D3DERR_DEVICELOST;
  dev->in_scene = false;
  long leaks = dev->default_pool_live + internal_surface_leaks();
  if (leaks > 0) {
    log("Reset refused: %ld default-pool resource(s) still alive", leaks);
    dev->lost = D3DERR_DEVICENOTRESET;
    return D3DERR_INVALIDCALL;
  }
  D3DPRESENT_PARAMETERS p = *params;
  if (!resolve_present_params(&p)) {
    dev->lost = D3DERR_DEVICENOTRESET;
    return D3DERR_INVALIDCALL;
  }
  release_bindings();
  destroy_swap_chain();
  dev->pp = p;
  *params = p;
  create_swap_chain();
  set_default_state(p.EnableAutoDepthStencil);
  dev->lost = D3D_OK;
  return D3D_OK;
}

HRESULT IDirect3DDevice9::GetBackBuffer(UINT swapChain, UINT index, D3DBACKBUFFER_TYPE type,
                                        IDirect3DSurface9** surface) {
  if (!surface || swapChain != 0 || index != 0) return D3DERR_INVALIDCALL;
  dev->back_buffer->AddRef();
  *surface = dev->back_buffer;
  return D3D_OK;
}

HRESULT IDirect3DDevice9::BeginScene() {
  record("BeginScene", {});
  if (dev->in_scene) return D3DERR_INVALIDCALL;
  dev->in_scene = true;
  return D3D_OK;
}

HRESULT IDirect3DDevice9::EndScene() {
  record("EndScene", {});
  if (!dev->in_scene) return D3DERR_INVALIDCALL;
  dev->in_scene = false;
  return D3D_OK;
}

HRESULT IDirect3DDevice9::Present(const RECT* src, const RECT* dst, HWND window, const void* dirty) {
  record("Present", {});
  if (lost()) return D3DERR_DEVICELOST;
  if (dev->in_scene) return D3DERR_INVALIDCALL;
  glDisable(GL_SCISSOR_TEST);
  dev->dirty |= DIRTY_RASTER;  // the scissor test's enable lives with the raster states
  int w = 0, h = 0;
  SDL_GL_GetDrawableSize(dev->window, &w, &h);
  if (w != dev->presented_w || h != dev->presented_h) {
    // The driver may keep the window's framebuffer at its old size until the context
    // is made current again and a viewport set on it.
    SDL_GL_MakeCurrent(dev->window, (SDL_GLContext)dev->context);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glViewport(0, 0, w, h);
    glBindFramebuffer(GL_FRAMEBUFFER, dev->fbo);
    dev->dirty |= DIRTY_VIEWPORT | DIRTY_FRAMEBUFFER;
    dev->presented_w = w;
    dev->presented_h = h;
  }
  // The window's row 0 is its bottom; the back buffer's is its top.
  glNamedFramebufferTexture(dev->read_fbo, GL_COLOR_ATTACHMENT0, dev->back_tex, 0);
  bool same = (UINT)w == dev->bb_w && (UINT)h == dev->bb_h;
  glBlitNamedFramebuffer(dev->read_fbo, 0, 0, 0, dev->bb_w, dev->bb_h, 0, h, w, 0, GL_COLOR_BUFFER_BIT,
                         same ? GL_NEAREST : GL_LINEAR);
  // The front copy is what the window received: the back buffer as it stands now,
  // or, when the window scaled it, the same unscaled picture. A copying swap effect
  // keeps the back buffer, so the front gets a copy; the others leave the back
  // buffer undefined after a present, so the back and front textures trade places
  // before the next write instead (reads before then still see this frame).
  if (dev->pp.SwapEffect == D3DSWAPEFFECT_COPY) {
    glCopyImageSubData(dev->back_tex, GL_TEXTURE_2D, 0, 0, 0, 0, dev->front_tex, GL_TEXTURE_2D, 0, 0, 0, 0,
                       dev->bb_w, dev->bb_h, 1);
  } else {
    dev->front_is_back = true;
    dev->dirty |= DIRTY_FRAMEBUFFER;
  }
  end_epoch();
  SDL_GL_SwapWindow(dev->window);
  return D3D_OK;
}

void d3d9gl::settle_front_buffer() {
  if (!dev->front_is_back) return;
  dev->front_is_back = false;
  std::swap(dev->back_tex, dev->front_tex);
  // A new identity, so that cached attachments of the old texture are redone.
  dev->back_buffer->serial = dev->next_serial++;
  dev->dirty |= DIRTY_FRAMEBUFFER;
}

void d3d_test_lose_device() {
  if (dev) dev->lost = D3DERR_DEVICELOST;
}

void d3d_test_allow_reset() {
  if (dev && dev->lost == D3DERR_DEVICELOST) dev->lost = D3DERR_DEVICENOTRESET;
}
