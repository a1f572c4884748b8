// Render targets as texture records; their device surfaces come with the renderer.
#include "render/renderTarget.h"

#include "render/texture.h"

static const int D3DUSAGE_RENDERTARGET_FLAG = 1;

Texture* create_render_target(int wd, int ht, int format) {
  return alloc_texture_record(wd, ht, 1, D3DUSAGE_RENDERTARGET_FLAG, format, 0);
}
