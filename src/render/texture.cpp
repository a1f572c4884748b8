// The texture table: records keep their parameters so default-pool textures can be
// recreated after a reset and a reloaded file can replace the image in place; and
// the cache of DDS files shared by full path with reference counts.
#include "render/texture.h"

#include <cstdio>
#include <cstring>

#include "core/debug.h"
#include "core/paths.h"
#include "render/d3dDevice.h"
#include "render/dds.h"

// Keeps textures in a fixed table, so a Texture pointer stays the same while the Direct3D object
// behind it is dropped, recreated or replaced. Around a device reset,
// release_default_pool_textures comes first and recreate_default_pool_textures after it, working
// from the parameters kept in each record. File textures go through get_texture and free_texture,
// which count users per full path; reload_textures swaps in a changed file's image under the same
// pointer. A cached texture should be given up through free_texture, since release_texture leaves
// its cache entry behind.
Texture textures[MAX_TEXTURES];
DynArray<TextureCacheEntry> texture_cache;

static HRESULT make_texture(Texture& t) {
  UINT w = UINT(t.width), h = UINT(t.height);
  // The size is looked up at creation and not stored, so the next recreation picks up a changed
  // back buffer. Only 0 x 0 means this; a single zero is passed on as it is.
  if (t.width == 0 && t.height == 0) {
    w = UINT(d3d_wd);
    h = UINT(d3d_ht);
  }
  return d3d->CreateTexture(w, h, UINT(t.levels), DWORD(t.usage), t.format, D3DPOOL(t.pool), &t.tex, nullptr);
}

Texture* create_texture(int w, int h, int levels, int usage, D3DFORMAT format, int pool) {
  G_ASSERT(d3d);
  for (Texture& t : textures) {
    if (t.used) continue;
    // The record is filled first because make_texture reads its parameters from there. used is set
    // only on success, and a failure clears the record, so the slot stays free for the next call.
    t = Texture{nullptr, w, h, levels, usage, format, pool, false};
    HRESULT hr = w >= 0 && h >= 0 ? make_texture(t) : D3DERR_INVALIDCALL;
    if (FAILED(hr)) {
      t = Texture{};
      debug("error creating texture (code 0x%08X)", unsigned(hr));
      return nullptr;
    }
    t.used = true;
    return &t;
  }
  debug("reached MAX_TEXTURES");
  return nullptr;
}

Texture* create_dynamic_texture(int w, int h, int formatCode) {
  return create_texture(w, h, 1, D3DUSAGE_DYNAMIC, get_d3d_format(formatCode), D3DPOOL_DEFAULT);
}

Texture* create_managed_texture(int w, int h) {
  return create_texture(w, h, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED);
}

// Clearing the record also frees its slot, so a pointer kept after this may later refer to a
// different texture.
void release_texture(Texture* t) {
  if (!t) return;
  if (t->tex) t->tex->Release();
  *t = Texture{};
}

void* lock_texture(Texture* t, int* pitch, bool discard) {
  if (!t || !t->tex) return nullptr;
  DWORD flags = D3DLOCK_NOSYSLOCK;
  // Discarding is valid only for dynamic textures, so the request is dropped for others. After a
  // discard the old contents are gone and the caller must write the whole level.
  if (discard && (t->usage & D3DUSAGE_DYNAMIC)) flags |= D3DLOCK_DISCARD;
  D3DLOCKED_RECT lr;
  HRESULT hr = t->tex->LockRect(0, &lr, nullptr, flags);
  if (FAILED(hr)) {
    debug("error locking texture (code 0x%08X)", unsigned(hr));
    return nullptr;
  }
  // Rows lie this many bytes apart, which can be more than the width needs, so callers should step
  // by it.
  if (pitch) *pitch = lr.Pitch;
  return lr.pBits;
}

void unlock_texture(Texture* t) {
  if (t && t->tex) t->tex->UnlockRect(0);
}

IDirect3DTexture9* get_d3d_texture(Texture* t) { return t ? t->tex : nullptr; }

void set_texture(int stage, Texture* t) {
  G_ASSERT(d3d);
  d3d->SetTexture(DWORD(stage), t ? t->tex : nullptr);
}

void set_texture_filter(int stage, bool linear) {
  G_ASSERT(d3d);
  DWORD f = linear ? D3DTEXF_LINEAR : D3DTEXF_POINT;
  d3d->SetSamplerState(DWORD(stage), D3DSAMP_MAGFILTER, f);
  d3d->SetSamplerState(DWORD(stage), D3DSAMP_MINFILTER, f);
  d3d->SetSamplerState(DWORD(stage), D3DSAMP_MIPFILTER, f);
}

static DWORD address_mode(int code) {
  if (code == 0) return D3DTADDRESS_WRAP;
  if (code == 2) return D3DTADDRESS_BORDER;
  return D3DTADDRESS_CLAMP;
}

void set_texture_address(int stage, int u, int v, int w) {
  G_ASSERT(d3d);
  // v is settled before w, so u = 2 with both others negative gives border on all three axes.
  if (v < 0) v = u;
  if (w < 0) w = v;
  d3d->SetSamplerState(DWORD(stage), D3DSAMP_ADDRESSU, address_mode(u));
  d3d->SetSamplerState(DWORD(stage), D3DSAMP_ADDRESSV, address_mode(v));
  d3d->SetSamplerState(DWORD(stage), D3DSAMP_ADDRESSW, address_mode(w));
}

unsigned get_free_texmem() {
  G_ASSERT(d3d);
  return d3d->GetAvailableTextureMem();
}

void release_all_textures() {
  for (Texture& t : textures) release_texture(&t);
}

void release_default_pool_textures() {
  if (d3d) {
    // The device holds a reference to each bound texture, and a reset fails while default-pool
    // objects are alive, so all pixel and vertex samplers are unbound before the releases.
    for (DWORD s = 0; s < D3D_SAMPLER_STAGES; s++) d3d->SetTexture(s, nullptr);
    for (DWORD s = 0; s < D3D_VERTEX_SAMPLERS; s++) d3d->SetTexture(D3DVERTEXTEXTURESAMPLER0 + s, nullptr);
  }
  for (Texture& t : textures) {
    if (t.tex && t.pool == D3DPOOL_DEFAULT) {
      t.tex->Release();
      // used and the parameters stay, which reserves the slot and lets recreation find it. Until
      // then locking yields null and binding sets no texture.
      t.tex = nullptr;
    }
  }
}

void recreate_default_pool_textures() {
  G_ASSERT(d3d);
  for (Texture& t : textures) {
    // Records that still have an object are skipped, so a repeated call only retries those that
    // failed. The new textures have no defined contents; their owners must fill them again.
    if (!t.used || t.pool != D3DPOOL_DEFAULT || t.tex) continue;
    HRESULT hr = make_texture(t);
    if (FAILED(hr)) {
      t.tex = nullptr;
      debug("error recreating texture (code 0x%08X)", unsigned(hr));
    }
  }
}

// ---- cache of textures named by file ----

static bool same_path(const char* a, const char* b) {
  for (;; a++, b++) {
    // Folds only ASCII letters; all other bytes, including the two kinds of slash, must match
    // exactly.
    char x = *a >= 'A' && *a <= 'Z' ? char(*a + 32) : *a;
    char y = *b >= 'A' && *b <= 'Z' ? char(*b + 32) : *b;
    if (x != y) return false;
    if (!x) return true;
  }
}

Texture* get_texture(const char* name, bool mustLoad) {
  TempString<260> full = make_full_path(name);
  for (TextureCacheEntry& e : texture_cache) {
    if (e.path[0] && same_path(e.path, full)) {
      // Each successful call adds one user and needs its own free_texture. Callers get the table
      // pointer, not one into the cache array, whose entries can move as it grows.
      e.refcount++;
      return e.texture;
    }
  }
  Texture* t = load_dds_texture(full);
  if (!t) {
    if (mustLoad) fatal("Can't load texture from '%s'", full.c_str());
    return nullptr;
  }
  TextureCacheEntry& e = texture_cache.push_back();
  e.texture = t;
  e.refcount = 1;
  std::snprintf(e.path, sizeof(e.path), "%s", full.c_str());
  e.fileTime = get_file_time(full);
  return t;
}

void free_texture(Texture* t) {
  if (!t) return;
  for (int i = 0; i < texture_cache.size(); i++) {
    TextureCacheEntry& e = texture_cache[i];
    if (e.texture != t) continue;
    // The last user releases the texture and drops the entry; e must not be used after the
    // removal. A texture that isn't in the cache is left alone.
    if (--e.refcount <= 0) {
      e.path[0] = 0;
      release_texture(e.texture);
      texture_cache.removeFast(i, 1);
    }
    return;
  }
}

void free_all_textures() {
  // Reference counts are ignored here, so pointers still held by users refer to empty records
  // afterwards.
  for (TextureCacheEntry& e : texture_cache) release_texture(e.texture);
  texture_cache.free();
}

void reload_textures(bool) {
  for (TextureCacheEntry& e : texture_cache) {
    if (e.refcount <= 0 || !e.path[0]) continue;
    int64_t time = get_file_time(e.path);
    if (time == e.fileTime) continue;
    // Stored before loading, so a file that fails to load keeps its old image and is tried again
    // only when its time changes.
    e.fileTime = time;
    debug("reloading %s", e.path);
    Texture* fresh = load_dds_texture(e.path);
    if (!fresh) continue;
    Texture* old = e.texture;
    // The old object is released, then the new record is copied over it, so users' pointers see
    // the new image. Ownership moves with the copy, which is why fresh is cleared without a
    // release.
    if (old->tex) old->tex->Release();
    *old = *fresh;
    *fresh = Texture{};
  }
}
