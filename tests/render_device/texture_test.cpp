// The texture table (back-buffer sized records, the full table, lock flags, sampler
// helpers) and the cache of named textures (sharing, counts, in-place reload).
#include <utime.h>

#include <vector>

#include "dds_fixture.h"
#include "device_fixture.h"
#include "render/renderTarget.h"

using rdtest::DeviceTest;
using rdtest::sampler_state;

namespace {

// Sets the access and modification time alike, so a test decides for itself whether a rewritten
// file looks changed, however quickly the writes follow each other. A failed assertion leaves only
// this helper, not the calling test.
void set_mtime(const std::string& path, time_t t) {
  utimbuf times{t, t};
  ASSERT_EQ(utime(path.c_str(), &times), 0) << path;
}

// A w x h A8R8G8B8 DDS whose every byte derives from seed.
std::string argb_dds(uint32_t w, uint32_t h, int seed) {
  rdtest::DdsLayout s;
  s.width = w;
  s.height = h;
  // The width is widened first, so the product is computed in 64 bits. A 4 x 4 image gives 4 * 4 *
  // 4 = 64 bytes of pixels.
  return rdtest::dds_file(s, int64_t(w) * h * 4, seed);
}

// Returns 0 when the lock fails, so tests that compare this byte use seeds other than 0; a failed
// lock then cannot pass for the expected image.
uint8_t first_byte(Texture* t) {
  D3DLOCKED_RECT lr;
  if (FAILED(t->tex->LockRect(0, &lr, nullptr, D3DLOCK_READONLY))) return 0;
  uint8_t b = *static_cast<const uint8_t*>(lr.pBits);
  t->tex->UnlockRect(0);
  return b;
}

TEST_F(DeviceTest, TableRecordsKeepTheirParameters) {
  // Width and height 0 ask for the size of the back buffer. The record keeps the 0 as given, while
  // the Direct3D texture gets the real W x H.
  Texture* screen = create_texture(0, 0, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT);
  ASSERT_EQ(screen, &textures[0]);
  EXPECT_EQ(rdtest::level0_size(screen), std::make_pair(UINT(W), UINT(H)));
  EXPECT_EQ(screen->width, 0);
  EXPECT_EQ(screen->levels, 1);
  EXPECT_EQ(screen->usage, D3DUSAGE_RENDERTARGET);
  EXPECT_TRUE(screen->used);

  Texture* dyn = create_dynamic_texture(16, 8, TEXFMT_R32F);
  ASSERT_NE(dyn, nullptr);
  EXPECT_EQ(dyn->format, D3DFMT_R32F);
  EXPECT_EQ(dyn->usage, D3DUSAGE_DYNAMIC);
  EXPECT_EQ(dyn->pool, int(D3DPOOL_DEFAULT));
  Texture* managed = create_managed_texture(4, 4);
  ASSERT_NE(managed, nullptr);
  EXPECT_EQ(managed->format, D3DFMT_A8R8G8B8);
  EXPECT_EQ(managed->pool, int(D3DPOOL_MANAGED));

  // A refused texture leaves its record free; the next one takes it.
  EXPECT_EQ(create_texture(8, 8, 1, 0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED), nullptr);
  EXPECT_NE(new_log().find("error creating texture (code 0x8876086C)\n"), std::string::npos);
  // Records 0 to 2 hold the three textures above, so the refused one would have landed in record
  // 3.
  EXPECT_FALSE(textures[3].used);
  release_texture(dyn);
  // Records 1 and 3 are both free by now, and the lower one must be taken.
  EXPECT_EQ(create_managed_texture(2, 2), &textures[1]);
  release_texture(nullptr);
}

TEST_F(DeviceTest, FullTextureTableLogs) {
  // Takes every record of the table, so the next request has nowhere to go.
  for (int i = 0; i < MAX_TEXTURES; i++) ASSERT_NE(create_managed_texture(1, 1), nullptr) << i;
  EXPECT_EQ(create_managed_texture(1, 1), nullptr);
  EXPECT_NE(new_log().find("reached MAX_TEXTURES\n"), std::string::npos);
  release_texture(&textures[17]);
  // Record 17 is the only free one, which shows that a full table becomes usable again after a
  // single release.
  EXPECT_EQ(create_managed_texture(1, 1), &textures[17]);
}

TEST_F(DeviceTest, TextureLocksDiscardOnlyDynamicTextures) {
  Texture* dyn = create_dynamic_texture(8, 8, 1);
  Texture* managed = create_managed_texture(8, 8);
  Texture* rt = create_render_target(8, 8, 1);
  ASSERT_TRUE(dyn && managed && rt);
  // Recording starts after the textures exist, so the LockRect list holds just the two locks made
  // below.
  start_recording();
  int pitch = 0;
  ASSERT_NE(lock_texture(dyn, &pitch, true), nullptr);
  // 8 texels of 4 bytes each make a row of 32 bytes.
  EXPECT_EQ(pitch, 32);
  unlock_texture(dyn);
  ASSERT_NE(lock_texture(managed, &pitch, true), nullptr);
  unlock_texture(managed);
  auto locks = d3d_recorded("LockRect");
  ASSERT_EQ(locks.size(), 2u);
  // Both locks asked to discard. Direct3D 9 allows that flag only on dynamic textures, so it must
  // be dropped for the managed one.
  EXPECT_EQ(locks[0]->args[2], D3DLOCK_NOSYSLOCK | D3DLOCK_DISCARD);
  EXPECT_EQ(locks[1]->args[2], D3DLOCK_NOSYSLOCK);

  EXPECT_EQ(lock_texture(rt, &pitch, false), nullptr);  // a default-pool target cannot be locked
  EXPECT_NE(new_log().find("error locking texture (code 0x8876086C)\n"), std::string::npos);
  EXPECT_EQ(lock_texture(nullptr, &pitch, false), nullptr);
  unlock_texture(nullptr);
  EXPECT_EQ(get_d3d_texture(nullptr), nullptr);
  EXPECT_EQ(get_d3d_texture(rt), rt->tex);
  EXPECT_GT(get_free_texmem(), 0u);
}

TEST_F(DeviceTest, SamplerHelpers) {
  // The rules behind the table: 0 wraps, 2 is border, and other values such as 1, 5 and 7 clamp. A
  // -1 for v repeats u, and a -1 for w repeats v, not u: {1, 0, -1} gives clamp, wrap, wrap.
  struct AddressCase {
    int u, v, w;
    DWORD eu, ev, ew;
  } cases[] = {
      {0, -1, -1, D3DTADDRESS_WRAP, D3DTADDRESS_WRAP, D3DTADDRESS_WRAP},
      {1, 0, -1, D3DTADDRESS_CLAMP, D3DTADDRESS_WRAP, D3DTADDRESS_WRAP},
      {2, -1, -1, D3DTADDRESS_BORDER, D3DTADDRESS_BORDER, D3DTADDRESS_BORDER},
      {0, 2, 7, D3DTADDRESS_WRAP, D3DTADDRESS_BORDER, D3DTADDRESS_CLAMP},
      {5, -1, 0, D3DTADDRESS_CLAMP, D3DTADDRESS_CLAMP, D3DTADDRESS_WRAP},
  };
  for (const AddressCase& c : cases) {
    set_texture_address(2, c.u, c.v, c.w);
    EXPECT_EQ(sampler_state(2, D3DSAMP_ADDRESSU), c.eu) << c.u << c.v << c.w;
    EXPECT_EQ(sampler_state(2, D3DSAMP_ADDRESSV), c.ev) << c.u << c.v << c.w;
    EXPECT_EQ(sampler_state(2, D3DSAMP_ADDRESSW), c.ew) << c.u << c.v << c.w;
  }
  set_texture_filter(4, false);
  EXPECT_EQ(sampler_state(4, D3DSAMP_MAGFILTER), DWORD(D3DTEXF_POINT));
  EXPECT_EQ(sampler_state(4, D3DSAMP_MINFILTER), DWORD(D3DTEXF_POINT));
  EXPECT_EQ(sampler_state(4, D3DSAMP_MIPFILTER), DWORD(D3DTEXF_POINT));
  set_texture_filter(4, true);
  EXPECT_EQ(sampler_state(4, D3DSAMP_MIPFILTER), DWORD(D3DTEXF_LINEAR));

  Texture* t = create_managed_texture(2, 2);
  set_texture(5, t);
  IDirect3DBaseTexture9* bound = nullptr;
  d3d->GetTexture(5, &bound);
  EXPECT_EQ(bound, t->tex);
  // GetTexture adds a reference, which has to be given back or the texture would outlive its
  // release.
  if (bound) bound->Release();
  set_texture(5, nullptr);
  // The variable still holds the old pointer here, so reading null proves that the stage was
  // really emptied.
  d3d->GetTexture(5, &bound);
  EXPECT_EQ(bound, nullptr);
}

// GoogleTest builds a new fixture object for each test, so the folder below is made anew and no
// test sees another's files.
class TextureCacheTest : public DeviceTest {
 protected:
  std::string dir = qmtest::make_temp_dir("tex");
  std::string path(const char* name) { return dir + "/" + name; }
};

TEST_F(TextureCacheTest, SharedByPathIgnoringCaseUntilTheLastFree) {
  qmtest::write_file(path("a.dds"), argb_dds(4, 4, 1));
  Texture* a = get_texture(path("a.dds").c_str(), true);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(get_texture(path("a.dds").c_str(), true), a);
  // No file was written under the upper-case name. The hit has to come from comparing paths in the
  // cache, and it counts as a third user.
  EXPECT_EQ(get_texture(path("A.DDS").c_str(), false), a);
  ASSERT_EQ(texture_cache.size(), 1);
  EXPECT_EQ(texture_cache[0].refcount, 3);
  // The entry keeps the spelling of the first request.
  EXPECT_EQ(std::string(texture_cache[0].path), path("a.dds"));

  qmtest::write_file(path("b.dds"), argb_dds(2, 2, 2));
  Texture* b = get_texture(path("b.dds").c_str(), true);
  ASSERT_NE(b, a);
  free_texture(a);
  free_texture(a);
  // Three requests need three frees: after two the count is 1 and the record must still be in use.
  EXPECT_TRUE(a->used);
  free_texture(a);
  EXPECT_FALSE(a->used);
  ASSERT_EQ(texture_cache.size(), 1);  // the last entry moved into the gap
  EXPECT_EQ(texture_cache[0].texture, b);
  // The pointer still leads into the fixed table of records, so it can be compared with the cache
  // entries although its texture is gone.
  free_texture(a);  // no longer known: nothing happens
  free_texture(nullptr);
  EXPECT_EQ(texture_cache[0].refcount, 1);

  EXPECT_EQ(get_texture(path("missing.dds").c_str(), false), nullptr);
  // Drops b although its one user never freed it; the counts do not hold this call back.
  free_all_textures();
  EXPECT_EQ(texture_cache.size(), 0);
  EXPECT_FALSE(b->used);
}

TEST_F(TextureCacheTest, RequiredTextureThatCannotLoadIsFatal) {
  // The child makes its own temporary folder, so only the file name is matched.
  EXPECT_EXIT(get_texture(path("gone.dds").c_str(), true), ::testing::ExitedWithCode(100),
              "Can't load texture from '/.*/gone\\.dds'");
}

TEST_F(TextureCacheTest, ChangedFileReplacesTheImageInPlace) {
  std::string file = path("detail.dds");
  qmtest::write_file(file, argb_dds(4, 4, 10));
  set_mtime(file, 1000000);
  Texture* t = get_texture(file.c_str(), true);
  Texture* user2 = get_texture(file.c_str(), true);
  ASSERT_EQ(t, user2);
  EXPECT_EQ(first_byte(t), 10);
  int records_before = 0;
  // Adds 1 for each record in use, to be compared with the same sum after the reload.
  for (const Texture& r : textures) records_before += r.used;

  reload_textures(false);  // unchanged: nothing
  EXPECT_EQ(new_log().find("reloading"), std::string::npos);

  // 8 x 2 and 4 x 4 texels both take 64 bytes, so the amount of pixel data stays the same while
  // the shape changes.
  qmtest::write_file(file, argb_dds(8, 2, 20));
  set_mtime(file, 999000);  // older counts as changed too
  reload_textures(false);
  EXPECT_NE(new_log().find("reloading " + file + "\n"), std::string::npos);
  // The holders keep their old pointer, so the new size and image must appear in the same record.
  EXPECT_EQ(t->width, 8);
  EXPECT_EQ(t->height, 2);
  EXPECT_EQ(rdtest::level0_size(t), std::make_pair(8u, 2u));
  EXPECT_EQ(first_byte(t), 20);
  int records_after = 0;
  for (const Texture& r : textures) records_after += r.used;
  EXPECT_EQ(records_after, records_before);  // the new record was given back

  // A broken file keeps the old image and is not tried again until its time changes.
  qmtest::write_file(file, "broken");
  set_mtime(file, 1001000);
  reload_textures(false);
  // The file's time has not moved since the call before, so this one must not try again.
  reload_textures(false);
  EXPECT_EQ(first_byte(t), 20);
  std::string log = new_log();
  // The first hit is the good reload further up and the second the one try at the broken file. A
  // third would mean that the repeated call tried again.
  size_t first = log.find("reloading " + file);
  size_t second = log.find("reloading " + file, first + 1);
  size_t third = log.find("reloading " + file, second + 1);
  EXPECT_NE(second, std::string::npos);
  EXPECT_EQ(third, std::string::npos);
  EXPECT_NE(log.find("Texture '" + file + "' is not a DDS\n"), std::string::npos);

  qmtest::write_file(file, argb_dds(4, 4, 30));
  // A new time is enough to lift the block left by the failed load.
  set_mtime(file, 1002000);
  reload_textures(false);
  EXPECT_EQ(first_byte(t), 30);
  EXPECT_EQ(t->width, 4);
}

TEST_F(TextureCacheTest, ResetKeepsCachedTexturesAndTheirRecords) {
  std::string file = path("keep.dds");
  qmtest::write_file(file, argb_dds(4, 4, 40));
  Texture* t = get_texture(file.c_str(), true);
  IDirect3DTexture9* tex = t->tex;
  ASSERT_TRUE(resize_d3d(256, 128, false, true));
  // Managed textures survive a Direct3D 9 device reset, so even the interface pointer must be the
  // same as before.
  EXPECT_EQ(t->tex, tex);
  EXPECT_EQ(first_byte(t), 40);
}

}  // namespace
