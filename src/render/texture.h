// The texture table (fixed records whose handles survive resets and reloads) and
// the reference-counted cache of textures loaded by file, reloaded in place.
#pragma once
#include <cstdint>

#include "cont/zu_dynArray.h"
#include "d3d9/d3d9.h"

#define MAX_TEXTURES 1000

struct Texture {
  IDirect3DTexture9* tex;  // null while released
  int width;               // 0 x 0: the back buffer's size, kept 0 for every recreation
  int height;
  int levels;
  int usage;  // 0, D3DUSAGE_DYNAMIC or D3DUSAGE_RENDERTARGET
  D3DFORMAT format;
  int pool;   // D3DPOOL_DEFAULT or D3DPOOL_MANAGED
  bool used;
};

struct TextureCacheEntry {
  Texture* texture;
  int refcount;
  char path[260];  // full path of the file
  int64_t fileTime;
};

extern Texture textures[MAX_TEXTURES];
extern DynArray<TextureCacheEntry> texture_cache;

Texture* create_texture(int w, int h, int levels, int usage, D3DFORMAT format, int pool);
Texture* create_dynamic_texture(int w, int h, int formatCode);
Texture* create_managed_texture(int w, int h);
void release_texture(Texture* t);
void* lock_texture(Texture* t, int* pitch, bool discard);
void unlock_texture(Texture* t);
IDirect3DTexture9* get_d3d_texture(Texture* t);
void set_texture(int stage, Texture* t);
void set_texture_filter(int stage, bool linear);
// Codes: 0 wrap, 2 border, other clamp; v < 0 takes u's code, w < 0 takes v's.
void set_texture_address(int stage, int u, int v = -1, int w = -1);
unsigned get_free_texmem();

// Device lifetime steps.
void release_all_textures();
void release_default_pool_textures();
void recreate_default_pool_textures();

// The cache of textures named by file (DDS), shared by full path ignoring case.
Texture* get_texture(const char* name, bool mustLoad);
void free_texture(Texture* t);
void free_all_textures();
void reload_textures(bool all);
