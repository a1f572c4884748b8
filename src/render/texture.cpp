// Texture table records. Device textures, the cache and reloads come with the renderer.
#include "render/texture.h"

#include "core/debug.h"

Texture textures[MAX_TEXTURES];

Texture* alloc_texture_record(int w, int h, int levels, int usage, int format, int pool) {
  for (Texture& t : textures) {
    if (t.used) continue;
    t = Texture{nullptr, w, h, levels, usage, format, pool, true};
    return &t;
  }
  debug("reached MAX_TEXTURES");
  return nullptr;
}

void release_texture(Texture* t) {
  if (!t) return;
  *t = Texture{};
}

unsigned get_free_texmem() { return 0; }
void free_all_textures() {}
void reload_textures(bool all) {}
