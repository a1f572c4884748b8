// The texture table (fixed records whose handles survive resets and reloads) and
// the reference-counted cache of textures loaded by file.
#pragma once

#define MAX_TEXTURES 1000

struct Texture {
  void* tex = nullptr;  // the device texture; null while released
  int width = 0;        // 0 x 0: the back buffer's size
  int height = 0;
  int levels = 0;
  int usage = 0;
  int format = 0;
  int pool = 0;
  bool used = false;
};

extern Texture textures[MAX_TEXTURES];

// Takes the lowest free record with these parameters; null when the table is full.
Texture* alloc_texture_record(int w, int h, int levels, int usage, int format, int pool);
void release_texture(Texture* t);
unsigned get_free_texmem();
void free_all_textures();
void reload_textures(bool all);
