// Textures and surfaces: GL textures with immutable storage (row 0 is the top row, as
// D3D9 locks it), depth-stencil renderbuffers, system-memory surfaces, level locks,
// and the copies between them (StretchRect, GetRenderTargetData, GetFrontBufferData).
#include <SDL.h>
#include <emmintrin.h>

#include <algorithm>
#include <cstring>

#include "d3d9_gl.h"

namespace d3d9gl {

Surface::Surface(Kind k, D3DFORMAT fmt, UINT w, UINT h, D3DPOOL p, DWORD u)
    : kind(k), format(fmt), fi(format_info(fmt)), width(w), height(h), pool(p), usage(u), serial(dev->next_serial++) {}

Surface::~Surface() {
  if (renderbuffer) {
    glDeleteRenderbuffers(1, &renderbuffer);
    // CreateDepthStencilSurface adds the same width * height * 4 bytes, whatever the format. The
    // two sums must stay equal or texture_bytes drifts.
    dev->texture_bytes -= (size_t)width * height * 4;
  }
  if (counted) object_destroyed(pool);
}

// A level surface has no life of its own: its references are counted on the texture, so holding
// one level keeps the whole texture, and Release here may end in the texture's destructor deleting
// this surface. Nothing may touch the surface after that.
ULONG Surface::AddRef() { return container ? container->AddRef() : IUnknown::AddRef(); }
ULONG Surface::Release() { return container ? container->Release() : IUnknown::Release(); }
void Surface::lastRelease() { delete this; }

GLuint Surface::gl_texture() const {
  if (kind == TEXTURE_LEVEL) return container->tex;
  if (kind == BACK_BUFFER) return dev->back_tex;
  return 0;
}

uint64_t Surface::gl_serial() const { return kind == TEXTURE_LEVEL ? container->serial : serial; }

Texture::Texture(UINT w, UINT h, UINT n, DWORD u, D3DFORMAT f, D3DPOOL p, const FormatInfo* info)
    : width(w), height(h), levels(n), usage(u), format(f), pool(p), fi(info), lv(n), serial(dev->next_serial++) {}

Texture::~Texture() {
  // Deleted directly, because Release on a level surface would only go back to this texture's
  // count. Levels whose surface was never requested hold null, which delete ignores.
  for (Level& l : lv) delete l.surface;
  if (tex) glDeleteTextures(1, &tex);
  dev->texture_bytes -= bytes;
  object_destroyed(pool);
}

namespace {

bool colour_source(Surface* s) { return s->kind == Surface::TEXTURE_LEVEL || s->kind == Surface::BACK_BUFFER; }

bool rect_inside(const RECT& r, UINT w, UINT h) {
  // Edges are half-open, and empty or mirrored rectangles fail: in a 4 x 4 level, 0..4 passes and
  // 4..4 does not. With left >= 0 and left < right already tested, the casts to UINT keep their
  // values.
  return r.left >= 0 && r.top >= 0 && r.left < r.right && r.top < r.bottom && (UINT)r.right <= w &&
         (UINT)r.bottom <= h;
}

// Reads a colour surface's pixels (w x h at x, y) in its lock layout.
void read_pixels(Surface* s, int x, int y, int w, int h, void* out, size_t size) {
  const FormatInfo* fi = s->fi;
  glGetTextureSubImage(s->gl_texture(), s->level, x, y, 0, w, h, 1, fi->upload, fi->type, (GLsizei)size, out);
}

}  // namespace

}  // namespace d3d9gl

using namespace d3d9gl;

// ---- surfaces ----

HRESULT IDirect3DSurface9::GetDesc(D3DSURFACE_DESC* desc) {
  if (!desc) return D3DERR_INVALIDCALL;
  Surface* s = static_cast<Surface*>(this);
  *desc = {s->format, D3DRTYPE_SURFACE, s->usage, s->pool, D3DMULTISAMPLE_NONE, 0, s->width, s->height};
  return D3D_OK;
}

HRESULT IDirect3DSurface9::LockRect(D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) {
  Surface* s = static_cast<Surface*>(this);
  if (s->kind == Surface::TEXTURE_LEVEL) return s->container->LockRect(s->level, locked, rect, flags);
  if (s->kind != Surface::SYSTEM_MEMORY || !locked || s->locked) return D3DERR_INVALIDCALL;
  RECT r = rect ? *rect : RECT{0, 0, (LONG)s->width, (LONG)s->height};
  if (!rect_inside(r, s->width, s->height)) return D3DERR_INVALIDCALL;
  UINT pitch = row_pitch(s->fi, s->width);
  // Compressed formats are addressed in blocks of 4 x 4 pixels: left 8, top 4 gives bx 2, by 1, so
  // pBits lies one block row and two blocks into memory.
  UINT bx = s->fi->compressed ? r.left / 4 : r.left, by = s->fi->compressed ? r.top / 4 : r.top;
  locked->Pitch = pitch;
  locked->pBits = s->memory.data() + (size_t)by * pitch + (size_t)bx * s->fi->block_bytes;
  s->locked = true;
  return D3D_OK;
}

HRESULT IDirect3DSurface9::UnlockRect() {
  Surface* s = static_cast<Surface*>(this);
  if (s->kind == Surface::TEXTURE_LEVEL) return s->container->UnlockRect(s->level);
  if (!s->locked) return D3DERR_INVALIDCALL;
  s->locked = false;
  return D3D_OK;
}

// ---- textures ----

DWORD IDirect3DBaseTexture9::GetLevelCount() {
  Texture* t = static_cast<Texture*>(static_cast<IDirect3DTexture9*>(this));
  // Storage holds the full chain, but the caller is told of one level, as GL fills the others: a
  // 256 x 256 texture has 9 levels and reports 1.
  return (t->usage & D3DUSAGE_AUTOGENMIPMAP) ? 1 : t->levels;
}

HRESULT IDirect3DTexture9::GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) {
  Texture* t = static_cast<Texture*>(this);
  if (!desc || level >= t->levels) return D3DERR_INVALIDCALL;
  *desc = {t->format, D3DRTYPE_SURFACE, t->usage, t->pool, D3DMULTISAMPLE_NONE, 0, level_dim(t->width, level),
           level_dim(t->height, level)};
  return D3D_OK;
}

HRESULT IDirect3DTexture9::GetSurfaceLevel(UINT level, IDirect3DSurface9** surface) {
  Texture* t = static_cast<Texture*>(this);
  if (!surface || level >= t->levels) return D3DERR_INVALIDCALL;
  Texture::Level& l = t->lv[level];
  // Made on first request and kept until the texture dies, so a level has one surface and its
  // pointer can stand for the level, as the s == d test in StretchRect needs.
  if (!l.surface) {
    l.surface = new Surface(Surface::TEXTURE_LEVEL, t->format, level_dim(t->width, level), level_dim(t->height, level),
                            t->pool, t->usage);
    l.surface->container = t;
    l.surface->level = level;
  }
  // Runs after container is set, so the reference lands on the texture; before that it would raise
  // the surface's own count, which its Release would then not lower.
  l.surface->AddRef();
  *surface = l.surface;
  return D3D_OK;
}

HRESULT IDirect3DTexture9::LockRect(UINT level, D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) {
  Texture* t = static_cast<Texture*>(this);
  record("LockRect", {h(this), level, flags});
  if (!locked || level >= t->levels || t->lv[level].locked) return D3DERR_INVALIDCALL;
  if (t->pool == D3DPOOL_DEFAULT && !(t->usage & D3DUSAGE_DYNAMIC)) return D3DERR_INVALIDCALL;
  UINT lw = level_dim(t->width, level), lh = level_dim(t->height, level);
  RECT r = rect ? *rect : RECT{0, 0, (LONG)lw, (LONG)lh};
  if (!rect_inside(r, lw, lh)) return D3DERR_INVALIDCALL;
  // A compressed lock starts on a block corner and ends on one or at the level's edge. In a
  // 10-pixel-wide level right = 8 and right = 10 pass, right = 6 does not.
  if (t->fi->compressed && ((r.left | r.top) & 3 || ((r.right & 3) && (UINT)r.right != lw) ||
                            ((r.bottom & 3) && (UINT)r.bottom != lh)))
    return D3DERR_INVALIDCALL;
  Texture::Level& l = t->lv[level];
  UINT w = r.right - r.left, hgt = r.bottom - r.top;
  size_t size = level_bytes(t->fi, w, hgt);
  l.staging.resize(size);
  // The old texels are read back so that a partial write keeps the rest. With D3DLOCK_DISCARD,
  // nothing written yet or a lost device this is skipped, and the caller sees what staging holds:
  // zeros where resize grew it, or bytes from an earlier lock of a dynamic texture.
  if (!(flags & D3DLOCK_DISCARD) && t->written && !lost()) {
    if (t->fi->compressed)
      glGetCompressedTextureSubImage(t->tex, level, r.left, r.top, 0, w, hgt, 1, (GLsizei)size, l.staging.data());
    else
      glGetTextureSubImage(t->tex, level, r.left, r.top, 0, w, hgt, 1, t->fi->upload, t->fi->type, (GLsizei)size,
                           l.staging.data());
  }
  l.rect = r;
  l.flags = flags;
  l.locked = true;
  // The pitch is that of the locked rectangle, not of the whole level, because staging holds just
  // that rectangle; pBits is its top left corner.
  locked->Pitch = row_pitch(t->fi, w);
  locked->pBits = l.staging.data();
  return D3D_OK;
}

namespace d3d9gl {
namespace {
// B, G, R, A bytes to R, G, B, A, four pixels at a time.
void swap_red_blue(const uint8_t* src, uint8_t* dst, size_t pixels) {
  // On a little-endian load a pixel reads 0xAARRGGBB. The ga mask keeps A and G in place while R
  // and B trade ends: 0xff102030 gives 0xff002000 | 0x10 | 0x300000 = 0xff302010, stored as bytes
  // 10 20 30 ff.
  const __m128i ga = _mm_set1_epi32((int)0xff00ff00u), low = _mm_set1_epi32(0xff);
  size_t i = 0;
  for (; i + 4 <= pixels; i += 4) {
    __m128i p = _mm_loadu_si128((const __m128i*)(src + 4 * i));
    __m128i q = _mm_or_si128(_mm_and_si128(p, ga), _mm_and_si128(_mm_srli_epi32(p, 16), low));
    q = _mm_or_si128(q, _mm_slli_epi32(_mm_and_si128(p, low), 16));
    _mm_storeu_si128((__m128i*)(dst + 4 * i), q);
  }
  for (; i < pixels; i++) {
    dst[4 * i] = src[4 * i + 2];
    dst[4 * i + 1] = src[4 * i + 1];
    dst[4 * i + 2] = src[4 * i];
    dst[4 * i + 3] = src[4 * i + 3];
  }
}

// Rows of a lock's bytes (D3D9's layout) into a rectangle of a texture level.
void upload_texels(Texture* t, UINT level, const RECT& r, const uint8_t* data) {
  GLsizei w = r.right - r.left, hgt = r.bottom - r.top;
  // The format and type check guarantees four bytes a pixel, which swap_red_blue relies on. The
  // scratch buffer is shared through the device and can be reused at once, since GL has copied
  // client memory when the call returns.
  if (dev->rgba8_uploads && t->fi->upload == GL_BGRA && t->fi->type == GL_UNSIGNED_BYTE) {
    size_t pixels = (size_t)w * hgt;
    dev->upload_scratch.resize(pixels * 4);
    swap_red_blue(data, dev->upload_scratch.data(), pixels);
    glTextureSubImage2D(t->tex, level, r.left, r.top, w, hgt, GL_RGBA, GL_UNSIGNED_BYTE, dev->upload_scratch.data());
    return;
  }
  glTextureSubImage2D(t->tex, level, r.left, r.top, w, hgt, t->fi->upload, t->fi->type, data);
}
}  // namespace
}  // namespace d3d9gl

HRESULT IDirect3DTexture9::UnlockRect(UINT level) {
  Texture* t = static_cast<Texture*>(this);
  record("UnlockRect", {h(this), level});
  if (level >= t->levels || !t->lv[level].locked) return D3DERR_INVALIDCALL;
  Texture::Level& l = t->lv[level];
  // Cleared even when the upload below is skipped, so after a lost device the level can be locked
  // again; the edits of that lock are dropped.
  l.locked = false;
  if (!(l.flags & D3DLOCK_READONLY) && !lost()) {
    const RECT& r = l.rect;
    GLsizei w = r.right - r.left, hgt = r.bottom - r.top;
    if (t->fi->compressed)
      glCompressedTextureSubImage2D(t->tex, level, r.left, r.top, w, hgt, t->fi->internal, (GLsizei)l.staging.size(),
                                    l.staging.data());
    else
      upload_texels(t, level, r, l.staging.data());
    t->written = true;
    // Only a write to level 0 rebuilds the chain, because the smaller levels are derived from it.
    if (level == 0 && (t->usage & D3DUSAGE_AUTOGENMIPMAP)) glGenerateTextureMipmap(t->tex);
  }
  // Dynamic textures are locked every frame; others rarely, so give their memory back.
  if (!(t->usage & D3DUSAGE_DYNAMIC)) std::vector<uint8_t>().swap(l.staging);
  return D3D_OK;
}

HRESULT IDirect3DDevice9::CreateTexture(UINT w, UINT h, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                        IDirect3DTexture9** texture, void*) {
  record("CreateTexture", {w, h, levels, usage, format, pool});
  if (!texture) return D3DERR_INVALIDCALL;
  *texture = nullptr;
  const FormatInfo* fi = format_info(format);
  if (!fi || fi->depth || w == 0 || h == 0 || w > 16384 || h > 16384) return D3DERR_INVALIDCALL;
  bool rt = usage & D3DUSAGE_RENDERTARGET;
  if (rt && (pool != D3DPOOL_DEFAULT || !fi->renderable)) return D3DERR_INVALIDCALL;
  if ((usage & D3DUSAGE_DYNAMIC) && pool == D3DPOOL_MANAGED) return D3DERR_INVALIDCALL;
  if ((usage & D3DUSAGE_AUTOGENMIPMAP) && fi->compressed) return D3DERR_INVALIDCALL;
  // Halves the larger side until it reaches zero: 256 x 64 gives 9 levels, 256 down to 1.
  UINT chain = 1;
  while ((std::max(w, h) >> chain) > 0) chain++;
  if (levels > chain) return D3DERR_INVALIDCALL;
  UINT n = levels == 0 || (usage & D3DUSAGE_AUTOGENMIPMAP) ? chain : levels;
  // Old errors are drained first, otherwise the check after glTextureStorage2D could blame this
  // allocation for an earlier call's failure.
  while (glGetError() != GL_NO_ERROR) {
  }
  Texture* t = new Texture(w, h, n, usage, format, pool, fi);
  object_created(pool);
  glCreateTextures(GL_TEXTURE_2D, 1, &t->tex);
  glTextureStorage2D(t->tex, n, fi->internal, w, h);
  if (glGetError() != GL_NO_ERROR) {
    // object_created has run and no bytes are added yet, so the destructor reached through this
    // balances the object count and leaves texture_bytes alone.
    t->Release();
    return D3DERR_OUTOFVIDEOMEMORY;
  }
  glTextureParameteri(t->tex, GL_TEXTURE_BASE_LEVEL, 0);
  glTextureParameteri(t->tex, GL_TEXTURE_MAX_LEVEL, n - 1);
  glTextureParameteriv(t->tex, GL_TEXTURE_SWIZZLE_RGBA, fi->swizzle);
  for (UINT i = 0; i < n; i++) t->bytes += level_bytes(fi, level_dim(w, i), level_dim(h, i));
  dev->texture_bytes += t->bytes;
  *texture = t;
  return D3D_OK;
}

HRESULT IDirect3DDevice9::CreateDepthStencilSurface(UINT w, UINT h, D3DFORMAT format, D3DMULTISAMPLE_TYPE ms, DWORD,
                                                    BOOL, IDirect3DSurface9** surface, void*) {
  record("CreateDepthStencilSurface", {w, h, format});
  if (!surface) return D3DERR_INVALIDCALL;
  *surface = nullptr;
  const FormatInfo* fi = format_info(format);
  if (!fi || !fi->depth || ms != D3DMULTISAMPLE_NONE || w == 0 || h == 0 || w > 16384 || h > 16384)
    return D3DERR_INVALIDCALL;
  Surface* s = new Surface(Surface::DEPTH_STENCIL, format, w, h, D3DPOOL_DEFAULT, D3DUSAGE_DEPTHSTENCIL);
  glCreateRenderbuffers(1, &s->renderbuffer);
  glNamedRenderbufferStorage(s->renderbuffer, fi->internal, w, h);
  dev->texture_bytes += (size_t)w * h * 4;
  s->counted = true;
  object_created(D3DPOOL_DEFAULT);
  *surface = s;
  return D3D_OK;
}

HRESULT IDirect3DDevice9::CreateOffscreenPlainSurface(UINT w, UINT h, D3DFORMAT format, D3DPOOL pool,
                                                      IDirect3DSurface9** surface, void*) {
  record("CreateOffscreenPlainSurface", {w, h, format, pool});
  if (!surface) return D3DERR_INVALIDCALL;
  *surface = nullptr;
  const FormatInfo* fi = format_info(format);
  if (!fi || fi->depth || w == 0 || h == 0 || w > 16384 || h > 16384) return D3DERR_INVALIDCALL;
  if (pool != D3DPOOL_SYSTEMMEM && pool != D3DPOOL_SCRATCH) return D3DERR_INVALIDCALL;
  Surface* s = new Surface(Surface::SYSTEM_MEMORY, format, w, h, pool, 0);
  s->memory.assign(level_bytes(fi, w, h), 0);
  s->counted = true;
  object_created(pool);
  *surface = s;
  return D3D_OK;
}

// ---- copies ----

HRESULT IDirect3DDevice9::StretchRect(IDirect3DSurface9* src, const RECT* srcRect, IDirect3DSurface9* dst,
                                      const RECT* dstRect, D3DTEXTUREFILTERTYPE filter) {
  record("StretchRect", {h(src), h(dst), filter});
  Surface* s = static_cast<Surface*>(src);
  Surface* d = static_cast<Surface*>(dst);
  if (!s || !d || s == d) return D3DERR_INVALIDCALL;
  bool depth = s->kind == Surface::DEPTH_STENCIL;
  if (depth) {
    // Depth copies must be whole and like for like: GL cannot convert between depth formats in a
    // blit, and rectangles are refused even if they cover the surface.
    if (d->kind != Surface::DEPTH_STENCIL || srcRect || dstRect || s->width != d->width || s->height != d->height ||
        s->format != d->format)
      return D3DERR_INVALIDCALL;
  } else if (!colour_source(s) || !colour_source(d) || !(d->usage & D3DUSAGE_RENDERTARGET) || s->fi->compressed) {
    return D3DERR_INVALIDCALL;
  }
  RECT sr = srcRect ? *srcRect : RECT{0, 0, (LONG)s->width, (LONG)s->height};
  RECT dr = dstRect ? *dstRect : RECT{0, 0, (LONG)d->width, (LONG)d->height};
  if (!rect_inside(sr, s->width, s->height) || !rect_inside(dr, d->width, d->height)) return D3DERR_INVALIDCALL;
  if (lost()) return D3D_OK;
  // GetFrontBufferData can read the front image from back_tex, so this comes before the blit
  // overwrites those pixels.
  if (d == dev->back_buffer) settle_front_buffer();
  // A scissor test would clip the blit. DIRTY_RASTER records that the raster state in GL no longer
  // matches the device's.
  glDisable(GL_SCISSOR_TEST);
  dev->dirty |= DIRTY_RASTER;
  GLbitfield mask;
  if (depth) {
    GLenum att = s->fi->stencil ? GL_DEPTH_STENCIL_ATTACHMENT : GL_DEPTH_ATTACHMENT;
    glNamedFramebufferRenderbuffer(dev->read_fbo, att, GL_RENDERBUFFER, s->renderbuffer);
    glNamedFramebufferRenderbuffer(dev->draw_fbo, att, GL_RENDERBUFFER, d->renderbuffer);
    mask = GL_DEPTH_BUFFER_BIT | (s->fi->stencil ? GL_STENCIL_BUFFER_BIT : 0);
  } else {
    glNamedFramebufferTexture(dev->read_fbo, GL_COLOR_ATTACHMENT0, s->gl_texture(), s->level);
    glNamedFramebufferTexture(dev->draw_fbo, GL_COLOR_ATTACHMENT0, d->gl_texture(), d->level);
    mask = GL_COLOR_BUFFER_BIT;
  }
  bool scaled = sr.right - sr.left != dr.right - dr.left || sr.bottom - sr.top != dr.bottom - dr.top;
  // GL allows only GL_NEAREST for depth, and an unscaled copy needs no filter. Filters above
  // D3DTEXF_LINEAR, such as anisotropic, also become GL_LINEAR.
  GLenum f = (!depth && scaled && filter >= D3DTEXF_LINEAR) ? GL_LINEAR : GL_NEAREST;
  glBlitNamedFramebuffer(dev->read_fbo, dev->draw_fbo, sr.left, sr.top, sr.right, sr.bottom, dr.left, dr.top, dr.right,
                         dr.bottom, mask, f);
  if (depth) {
    // Both framebuffers are emptied again: a leftover attachment would join the next blit, and
    // would keep a deleted object's storage alive.
    glNamedFramebufferRenderbuffer(dev->read_fbo, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, 0);
    glNamedFramebufferRenderbuffer(dev->draw_fbo, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, 0);
    glNamedFramebufferRenderbuffer(dev->read_fbo, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, 0);
    glNamedFramebufferRenderbuffer(dev->draw_fbo, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, 0);
  } else {
    glNamedFramebufferTexture(dev->read_fbo, GL_COLOR_ATTACHMENT0, 0, 0);
    glNamedFramebufferTexture(dev->draw_fbo, GL_COLOR_ATTACHMENT0, 0, 0);
    // Makes a later LockRect read the copied texels back instead of skipping the read. The back
    // buffer has no container.
    if (d->container) d->container->written = true;
  }
  return D3D_OK;
}

HRESULT IDirect3DDevice9::GetRenderTargetData(IDirect3DSurface9* renderTarget, IDirect3DSurface9* destSurface) {
  record("GetRenderTargetData", {h(renderTarget), h(destSurface)});
  Surface* s = static_cast<Surface*>(renderTarget);
  Surface* d = static_cast<Surface*>(destSurface);
  // The formats may differ as long as size, bytes per block and GL transfer layout agree, because
  // read_pixels writes the source's layout into memory sized for the target.
  if (!s || !d || !colour_source(s) || !(s->usage & D3DUSAGE_RENDERTARGET) || d->kind != Surface::SYSTEM_MEMORY ||
      s->width != d->width || s->height != d->height || s->fi->block_bytes != d->fi->block_bytes ||
      s->fi->upload != d->fi->upload || s->fi->type != d->fi->type)
    return D3DERR_INVALIDCALL;
  if (lost()) return D3DERR_DEVICELOST;
  read_pixels(s, 0, 0, s->width, s->height, d->memory.data(), d->memory.size());
  return D3D_OK;
}

HRESULT IDirect3DDevice9::GetFrontBufferData(UINT swapChain, IDirect3DSurface9* destSurface) {
  record("GetFrontBufferData", {swapChain, h(destSurface)});
  Surface* d = static_cast<Surface*>(destSurface);
  D3DDISPLAYMODE mode;
  // The result is a picture of the whole screen, so the target must be at least as large as the
  // display mode. mode is filled by the call before it is compared.
  if (swapChain != 0 || !d || d->kind != Surface::SYSTEM_MEMORY || d->format != D3DFMT_A8R8G8B8 ||
      dev->d3d->GetAdapterDisplayMode(0, &mode) != D3D_OK || d->width < mode.Width || d->height < mode.Height)
    return D3DERR_INVALIDCALL;
  if (lost()) return D3DERR_DEVICELOST;
  std::vector<uint8_t> frame((size_t)dev->bb_w * dev->bb_h * 4);
  glGetTextureImage(dev->front_is_back ? dev->back_tex : dev->front_tex, 0, GL_BGRA, GL_UNSIGNED_BYTE, (GLsizei)frame.size(), frame.data());
  std::fill(d->memory.begin(), d->memory.end(), 0);
  int wx = 0, wy = 0;
  SDL_GetWindowPosition(dev->window, &wx, &wy);
  UINT pitch = d->width * 4;
  for (UINT y = 0; y < dev->bb_h; y++) {
    int dy = wy + (int)y;
    if (dy < 0 || dy >= (int)d->height) continue;
    // Clips the row to the target, as the window may hang off the screen: wx = -10 and bb_w = 100
    // give x0 = 0, x1 = 90, so 90 pixels are copied from frame column 10.
    int x0 = std::max(0, wx), x1 = std::min((int)d->width, wx + (int)dev->bb_w);
    if (x0 >= x1) continue;
    memcpy(d->memory.data() + (size_t)dy * pitch + (size_t)x0 * 4, frame.data() + ((size_t)y * dev->bb_w + (x0 - wx)) * 4,
           (size_t)(x1 - x0) * 4);
  }
  return D3D_OK;
}
