// Terrain renderer lifecycle: init and close leave no resources behind at either
// quality, the device resets afterwards, and refresh requests drive the map passes.
#include "land_fixture.h"
#include "world/hmMorph.h"
#include "world/hmWater.h"

using namespace lrtest;
using namespace HeightmapRenderer;

class LandLife : public LandRender, public ::testing::WithParamInterface<int> {};

TEST_P(LandLife, InitCloseReleasesEverythingAndResetSucceeds) {
  gfx_quality = GetParam();
  ResourceCount before = count_resources();
  init_land_render();
  EXPECT_TRUE(hm_full_refresh);
  EXPECT_NE(hmapTex, nullptr);
  EXPECT_NE(mapTex, nullptr);
  EXPECT_EQ(aperTex != nullptr, GetParam() == 1);
  EXPECT_EQ(foamTex != nullptr, GetParam() == 1);
  EXPECT_NE(detailTex, nullptr);
  EXPECT_FALSE(count_resources() == before);
  init_land_render();  // init closes first: a second init does not pile up
  ResourceCount once = count_resources();
  init_land_render();
  EXPECT_TRUE(count_resources() == once);
  close_land_render();
  ResourceCount after = count_resources();
  EXPECT_EQ(after.textures, before.textures);
  EXPECT_EQ(after.vbs, before.vbs);
  EXPECT_EQ(after.ibs, before.ibs);
  EXPECT_EQ(after.shaders, before.shaders);
  EXPECT_EQ(after.cached, before.cached);
  EXPECT_EQ(hmapTex, nullptr);
  EXPECT_EQ(mapTex, nullptr);
  EXPECT_EQ(landVb, nullptr);
  EXPECT_TRUE(resize_d3d(W, H, false, true));
}

TEST_P(LandLife, ResetWithRendererAliveThenRefreshDraws) {
  gfx_quality = GetParam();
  init_land_render();
  update_land_render(0.0f);
  EXPECT_TRUE(resize_d3d(W, H, false, true));
  request_hm_refresh();
  start_recording();
  update_land_render(0.0f);
  EXPECT_TRUE(update_map_texture());
  auto quads = stop_recording("DrawPrimitiveUP");
  EXPECT_GT(quads.size(), 3u);
  EXPECT_FALSE(hm_full_refresh);
}

INSTANTIATE_TEST_SUITE_P(Quality, LandLife, ::testing::Values(0, 1));

// Full-screen passes of one update: with a refresh the map passes run, without
// only the frame's interpolations (three at high quality).
TEST_F(LandRender, RefreshRunsOnceUntilRequested) {
  init_land_render();
  start_recording();
  update_land_render(0.01f);
  size_t refreshed = stop_recording("DrawPrimitiveUP").size();
  // The first results fill both halves of the normal, aperture and shadow pairs.
  EXPECT_EQ(d3d_recorded("StretchRect").size(), 3u);
  EXPECT_FALSE(hm_full_refresh);
  start_recording();
  update_land_render(0.02f);
  // The primed pairs hold one result twice: only the sun shadow interpolates.
  EXPECT_EQ(stop_recording("DrawPrimitiveUP").size(), 1u);
  // normals, aperture, sun shadow (one clear or two passes), three interpolations;
  // the map waits until it is shown
  EXPECT_GE(refreshed, 3u + 3u);

  // A step with new heights and fluid (as the fluid levels' step sets the flag):
  // every map pass again, and the pairs interpolate.
  HeightmapData::hmap[1000] += 1.0f;
  hm_full_refresh = true;
  start_recording();
  update_land_render(0.0f);
  EXPECT_EQ(stop_recording("DrawPrimitiveUP").size(), refreshed);
  EXPECT_TRUE(d3d_recorded("StretchRect").empty());

  // A step that changed nothing keeps the normals, aperture and map: only the sun
  // shadow is made, and each pair's interpolation is drawn once more, then no more.
  hm_full_refresh = true;
  start_recording();
  update_land_render(0.01f);
  size_t still = stop_recording("DrawPrimitiveUP").size();
  EXPECT_LE(still, 2u + 3u);
  EXPECT_GE(still, 1u + 3u);
  start_recording();
  update_land_render(0.02f);
  EXPECT_EQ(stop_recording("DrawPrimitiveUP").size(), 1u) << "only the sun shadow still interpolates";

  // A request primes the pairs; lost contents (a device reset) draw everything.
  request_hm_refresh();
  EXPECT_TRUE(hm_full_refresh);
  forget_hm_map_inputs();
  start_recording();
  update_land_render(0.02f);
  EXPECT_EQ(stop_recording("DrawPrimitiveUP").size(), refreshed);
}

TEST_F(LandRender, LowQualityDoesNoApertureShadowOrHorizonWork) {
  gfx_quality = 0;
  init_land_render();
  start_recording();
  update_land_render(0.0f);
  // normals, then the normal interpolation
  EXPECT_EQ(stop_recording("DrawPrimitiveUP").size(), 2u);
  start_recording();
  draw_horizon();
  EXPECT_TRUE(stop_recording("DrawIndexedPrimitive").empty());
  EXPECT_EQ(aperShader[0], nullptr);
  EXPECT_EQ(sunMap, nullptr);
}

// The world map is painted when it is shown, once per refresh that changed its inputs.
TEST_F(LandRender, MapIsPaintedWhenShownAfterARefresh) {
  gfx_quality = 0;
  init_land_render();
  start_recording();
  EXPECT_FALSE(update_map_texture()) << "nothing refreshed yet";
  update_land_render(0.0f);
  size_t frame = stop_recording("DrawPrimitiveUP").size();
  start_recording();
  EXPECT_TRUE(update_map_texture());
  EXPECT_EQ(stop_recording("DrawPrimitiveUP").size(), 2u) << "surface and light of a dry world";
  start_recording();
  EXPECT_FALSE(update_map_texture()) << "up to date until the next refresh";
  hm_full_refresh = true;
  update_land_render(0.0f);
  EXPECT_FALSE(update_map_texture()) << "a refresh that changed nothing";
  HeightmapData::water[hm_index(9, 9)].depth = 1.0f;
  hm_full_refresh = true;
  update_land_render(0.0f);
  EXPECT_TRUE(update_map_texture());
  // the land stood still: only the map's surface, water and light passes
  EXPECT_EQ(stop_recording("DrawPrimitiveUP").size(), 3u);
  EXPECT_EQ(frame, 2u);
}

TEST_F(LandRender, HeightUploadCarriesLandAndFluid) {
  init_land_render();
  HeightmapData::hmap[hm_index(3, 5)] = 2.0f;
  HeightmapData::water[hm_index(3, 5)].depth = -0.5f;  // lava counts by its magnitude
  upload_hmap_tex();
  int pitch = 0;
  // Dynamic textures read back what was written.
  auto* p = static_cast<uint8_t*>(lock_texture(hmapTex, &pitch, false));
  ASSERT_NE(p, nullptr);
  const uint16_t* row = reinterpret_cast<const uint16_t*>(p + 5 * pitch);
  EXPECT_EQ(row[6], 0x4100);  // 2.5
  EXPECT_EQ(row[7], 0x4000);  // 2.0
  unlock_texture(hmapTex);
}

struct HalfCase {
  float v;
  uint16_t h;
};
TEST(HalfFloat, RoundsToNearestEvenAndClampsBeyondRange) {
  const HalfCase cases[] = {
      {0.0f, 0x0000},     {-0.0f, 0x8000},     {1.0f, 0x3c00},      {-2.0f, 0xc000},
      {0.5f, 0x3800},     {65504.0f, 0x7bff},  {70000.0f, 0x7bff},  {-1e9f, 0xfbff},
      {2049.0f, 0x6800},  {2051.0f, 0x6802},   {1.0f / 16777216, 0x0001}, {6.1035156e-05f, 0x0400},
  };
  for (const HalfCase& c : cases) EXPECT_EQ(float_to_half(c.v), c.h) << c.v;
}

TEST_F(LandRender, MissingDetailTextureIsFatalButFluidTexturesAreNot) {
  fs::remove(dir + "foam.dds");
  fs::remove(dir + "lava.dds");
  init_land_render();
  EXPECT_EQ(foamTex, nullptr);
  EXPECT_EQ(lavaTex, nullptr);
  EXPECT_NE(detailTex, nullptr);
  close_land_render();
  fs::remove(dir + "detail.dds");
  EXPECT_EXIT(init_land_render(), ::testing::ExitedWithCode(100), "can't create land textures");
}

TEST_F(LandRender, MapPassRectanglesAreChecked) {
  init_land_render();
  struct Case {
    void (*pass)(int, int, int, int);
    int x0, z0, nx, nz;
    const char* pattern;
  };
  const Case cases[] = {
      {calc_hm_normals, 0, 0, 0, 256, "hmRender\\([0-9]+\\): failed ASSERT\\(nx > 0 && nz > 0\\)"},
      {calc_hm_normals, 1, 0, 256, 256, "failed ASSERT\\(x0 >= 0 && z0 >= 0 && x0 \\+ nx <= HMAP_SIZE"},
      {calc_hm_aperture, 0, -1, 16, 16, "failed ASSERT\\(x0 >= 0 && z0 >= 0"},
  };
  for (const Case& c : cases)
    EXPECT_EXIT(c.pass(c.x0, c.z0, c.nx, c.nz), ::testing::ExitedWithCode(100), c.pattern);
}

// World steps that change nothing only move the pairs on: no copies of the previous
// maps, so the frame keeps blending; a new world (a request) copies once.
TEST_F(LandRender, StepsCopyThePreviousMapsOnlyAfterARequest) {
  init_land_render();
  update_land_render(0.0f);  // the first results fill both halves
  start_recording();
  for (int step = 0; step < 5; ++step) {
    update_water_levels(0.05f);
    HeightmapData::updateHmap(0.05f);
    HeightmapData::simWater(0.05f);
    EXPECT_TRUE(hm_full_refresh);
    update_land_render(0.0f);
    update_land_render(0.025f);
  }
  stop_recording("DrawPrimitiveUP");
  EXPECT_EQ(d3d_recorded("StretchRect").size(), 0u);
  // New land (as generation and loading make) copies the previous maps once.
  for (int i = 0; i < HMAP_CELLS; i += 7) HeightmapData::hmap[i] += 1.0f;
  reset_water_levels();
  start_recording();
  update_land_render(0.0f);
  stop_recording("DrawPrimitiveUP");
  EXPECT_EQ(d3d_recorded("StretchRect").size(), 3u);
}
