// Render targets as texture records (default pool, recreated at the back buffer's
// size after a reset when made 0 x 0), target binding and the point-filtered copies.
#include "render/renderTarget.h"

#include "core/debug.h"
#include "render/d3dDevice.h"
#include "render/texture.h"

// Makes render targets in the default pool, binds them or the back buffer for drawing, and copies
// images between them with StretchRect. Surfaces fetched for a call are released before it
// returns, so none of these functions keeps a reference of its own.
Texture* create_render_target(int wd, int ht, int formatCode) {
  return create_texture(wd, ht, 1, D3DUSAGE_RENDERTARGET, get_d3d_format(formatCode), D3DPOOL_DEFAULT);
}

Texture* create_screen_render_target() {
  return create_texture(0, 0, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT);
}

void set_render_target(Texture* t, int index, bool useDepth) {
  G_ASSERT(d3d);
  IDirect3DSurface9* surface = nullptr;
  if (t && t->tex && FAILED(t->tex->GetSurfaceLevel(0, &surface))) surface = nullptr;
  d3d->SetRenderTarget(DWORD(index), surface);
  // Unbinding stops here, so the depth surface stays as it was even for target 0.
  if (!surface) return;
  if (index == 0) d3d->SetDepthStencilSurface(useDepth ? scene_depth_surface : nullptr);
  surface->Release();
}

void set_back_buffer_target() {
  G_ASSERT(d3d);
  IDirect3DSurface9* bb = nullptr;
  if (SUCCEEDED(d3d->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &bb)) && bb) {
    d3d->SetRenderTarget(0, bb);
    bb->Release();
  }
  // Runs even if the back buffer could not be fetched, so depth is unbound either way.
  d3d->SetDepthStencilSurface(nullptr);
}

void copy_texture(Texture* from, Texture* to) {
  G_ASSERT(d3d);
  IDirect3DTexture9* fromTex = get_d3d_texture(from);
  IDirect3DTexture9* toTex = get_d3d_texture(to);
  G_ASSERT_FILE(fromTex, "d3d_render");
  G_ASSERT_FILE(toTex, "d3d_render");
  IDirect3DSurface9 *src = nullptr, *dst = nullptr;
  // Null rectangles mean the whole surface, so differing sizes are scaled with point sampling. If
  // either surface is missing, nothing is copied.
  if (SUCCEEDED(fromTex->GetSurfaceLevel(0, &src)) && SUCCEEDED(toTex->GetSurfaceLevel(0, &dst)))
    d3d->StretchRect(src, nullptr, dst, nullptr, D3DTEXF_POINT);
  if (src) src->Release();
  if (dst) dst->Release();
}

bool copy_back_buffer_to_texture(Texture* t) {
  if (!d3d || !t || !t->tex) return false;
  IDirect3DSurface9 *bb = nullptr, *dst = nullptr;
  // Stops at the first failing step; both pointers start null, so the releases below fit a partial
  // success.
  bool ok = SUCCEEDED(d3d->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &bb)) && bb &&
            SUCCEEDED(t->tex->GetSurfaceLevel(0, &dst)) &&
            SUCCEEDED(d3d->StretchRect(bb, nullptr, dst, nullptr, D3DTEXF_POINT));
  if (bb) bb->Release();
  if (dst) dst->Release();
  return ok;
}
