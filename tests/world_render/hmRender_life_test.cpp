// Terrain renderer lifecycle: init and close leave no resources behind at either
// quality, the device resets afterwards, and refresh requests drive the map passes.
#include "land_fixture.h"
#include "surface_read.h"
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
  // The primed pairs hold one result twice, the sun shadow's too: their
  // interpolations were drawn once and stand.
  EXPECT_EQ(stop_recording("DrawPrimitiveUP").size(), 0u);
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

  // A step that changed nothing keeps the normals, aperture, sun shadow and map:
  // each pair's interpolation is drawn once more, then no more, and nothing is uploaded.
  hm_full_refresh = true;
  start_recording();
  update_land_render(0.01f);
  EXPECT_EQ(stop_recording("DrawPrimitiveUP").size(), 3u);
  EXPECT_TRUE(d3d_recorded("UnlockRect").empty());
  start_recording();
  update_land_render(0.02f);
  EXPECT_EQ(stop_recording("DrawPrimitiveUP").size(), 0u);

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

static uint32_t float_bits(float v) {
  uint32_t b;
  std::memcpy(&b, &v, 4);
  return b;
}
static float bits_float(uint32_t b) {
  float v;
  std::memcpy(&v, &b, 4);
  return v;
}

TEST(HalfFloat, EdgesOfEachRangeGiveTheirHalves) {
  struct BitsCase {
    uint32_t f;
    uint16_t h;
    const char* what;
  };
  const BitsCase cases[] = {
      {0x7f800000, 0x7bff, "infinity"},
      {0xff800000, 0xfbff, "-infinity"},
      {0x7fc00000, 0x7bff, "NaN"},
      {0xffc00001, 0xfbff, "negative NaN"},
      {0x7f7fffff, 0x7bff, "largest float"},
      {0x477fe001, 0x7bff, "just above 65504"},
      {0x477fefff, 0x7bff, "below the halfway point to 65536"},
      {0x477fe000, 0x7bff, "65504"},
      {0x477fdfff, 0x7bff, "just below 65504 rounds up to it"},
      {0x3f801000, 0x3c00, "tie to even down"},
      {0x3f803000, 0x3c02, "tie to even up"},
      {0x3f801001, 0x3c01, "above the tie"},
      {0x3fffffff, 0x4000, "rounding carries into the exponent"},
      {0x38800000, 0x0400, "smallest normal half"},
      {0x387fffff, 0x0400, "just below it rounds up to it"},
      {0xb8800000, 0x8400, "negative smallest normal"},
      {0x387fc000, 0x03ff, "largest subnormal half"},
      {0x33000000, 0x0000, "half of the smallest subnormal: tie to 0"},
      {0x33000001, 0x0001, "just above that tie"},
      {0x33c00000, 0x0002, "1.5 subnormal steps: tie to 2"},
      {0xb3c00000, 0x8002, "negative of that"},
      {0x00000001, 0x0000, "smallest float subnormal"},
      {0x807fffff, 0x8000, "negative largest float subnormal"},
  };
  for (const BitsCase& c : cases) EXPECT_EQ(float_to_half(bits_float(c.f)), c.h) << c.what;
}

// The upload converts four cells at a time: every sign, exponent and upper mantissa
// (the high 16 bits) with the rounding-critical low patterns and random ones, in
// both halves of each texel, against the scalar conversion.
TEST_F(LandRender, HeightUploadMatchesTheScalarHalfOverAWideSample) {
  init_land_render();
  std::vector<uint32_t> lows = {0x0000, 0x0001, 0x0fff, 0x1000, 0x1001, 0x1fff, 0x2000,
                                0x3000, 0x7fff, 0x8000, 0xe000, 0xefff, 0xf000, 0xffff};
  uint32_t r = 0x9e3779b9u;
  auto next = [&r] { return r = r * 1664525u + 1013904223u; };
  for (int i = 0; i < 6; ++i) lows.push_back(next() >> 16);
  int mismatches = 0;
  for (uint32_t low : lows) {
    for (int i = 0; i < HMAP_CELLS; ++i) {
      HeightmapData::hmap[i] = bits_float(uint32_t(i) << 16 | low);
      HeightmapData::water[i].depth = bits_float(next());
    }
    upload_hmap_tex();
    int pitch = 0;
    auto* p = static_cast<uint8_t*>(lock_texture(hmapTex, &pitch, false));
    ASSERT_NE(p, nullptr);
    for (int z = 0; z < HMAP_SIZE; ++z) {
      const uint16_t* row = reinterpret_cast<const uint16_t*>(p + size_t(z) * pitch);
      for (int x = 0; x < HMAP_SIZE; ++x) {
        int i = hm_index(x, z);
        float h = HeightmapData::hmap[i], top = h + std::fabs(HeightmapData::water[i].depth);
        if (row[2 * x] != float_to_half(top) || row[2 * x + 1] != float_to_half(h)) {
          if (++mismatches <= 5)
            ADD_FAILURE() << std::hex << "land 0x" << float_bits(h) << " top 0x" << float_bits(top) << ": 0x"
                          << row[2 * x] << " 0x" << row[2 * x + 1];
        }
      }
    }
    unlock_texture(hmapTex);
  }
  EXPECT_EQ(mismatches, 0);
}

TEST_F(LandRender, ColourUploadPacksGroundTo565AndCopiesTopColours) {
  init_land_render();
  uint32_t r = 12345;
  auto next = [&r] { return r = r * 1664525u + 1013904223u; };
  for (int i = 0; i < HMAP_CELLS; ++i) {
    HeightmapData::surface[i].color = next();
    HeightmapData::surface[i].topColor = next();
    HeightmapData::surface[i].flags = next();
  }
  HeightmapData::surface[hm_index(255, 7)].color = 0xff'ff'00'ffu;  // red and blue full, green none
  HeightmapData::surface[hm_index(1, 7)].color = 0x00'07'fc'07u;   // only bits below each channel's cut
  upload_color_textures();
  int cpitch = 0, tpitch = 0;
  auto* cp = static_cast<uint8_t*>(lock_texture(colrTex, &cpitch, false));
  ASSERT_NE(cp, nullptr);
  EXPECT_EQ(reinterpret_cast<const uint16_t*>(cp + 7 * cpitch)[255], 0xf81f);
  EXPECT_EQ(reinterpret_cast<const uint16_t*>(cp + 7 * cpitch)[1], 0x07e0);
  auto* tp = static_cast<uint8_t*>(lock_texture(topcTex, &tpitch, false));
  ASSERT_NE(tp, nullptr);
  int wrong = 0;
  for (int z = 0; z < HMAP_SIZE; ++z)
    for (int x = 0; x < HMAP_SIZE; ++x) {
      uint32_t c = HeightmapData::surface[hm_index(x, z)].color.u;
      uint16_t want = uint16_t(((c >> 8) & 0xf800) | ((c >> 5) & 0x07e0) | ((c >> 3) & 0x001f));
      wrong += reinterpret_cast<const uint16_t*>(cp + size_t(z) * cpitch)[x] != want;
      wrong += reinterpret_cast<const uint32_t*>(tp + size_t(z) * tpitch)[x] !=
               HeightmapData::surface[hm_index(x, z)].topColor.u;
    }
  unlock_texture(topcTex);
  unlock_texture(colrTex);
  EXPECT_EQ(wrong, 0);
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

static bool texture_locked(Texture* t) {
  for (const D3dCallRecord* r : d3d_recorded("LockRect"))
    if (!r->args.empty() && r->args[0] == int64_t(reinterpret_cast<intptr_t>(get_d3d_texture(t)))) return true;
  return false;
}

// After still steps (every pass skipped, every interpolation drawn once), each kind
// of change runs the passes that read it, and their interpolations again.
TEST_F(LandRender, ChangesAfterStillStepsRunThePassesThatReadThem) {
  struct Case {
    const char* what;
    void (*change)();
    size_t draws;        // passes and interpolations of the step
    bool heights, colours;  // textures uploaded
  };
  const Case cases[] = {
      {"light", [] { light_dir = v_make(0.6f, 0.25f, 0.76f, 0); }, 2 + 1, false, false},
      {"fluid", [] { HeightmapData::water[hm_index(40, 50)].depth += 0.5f; }, 1 + 2 + 2, true, false},
      {"land", [] { HeightmapData::hmap[hm_index(7, 200)] -= 1.0f; }, 1 + 1 + 2 + 3, true, false},
      {"shadow quality", [] { land_shadow_quality = land_shadow_quality == 2 ? 1 : 2; }, 1 + 1, false, false},
      {"ground colour", [] { HeightmapData::surface[hm_index(9, 9)].color = 0xff00ff00u; }, 0, false, true},
      {"top colour", [] { HeightmapData::surface[hm_index(9, 9)].topColor = 0x12345678u; }, 0, false, true},
      {"below the texels' precision", [] { HeightmapData::hmap[hm_index(3, 3)] += 1e-6f; }, 0, false, false},
  };
  const int quality = land_shadow_quality;
  init_land_render();
  HeightmapData::hmap[hm_index(3, 3)] = 1.0f;  // room for a change that no half shows
  update_land_render(0.0f);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (int still = 0; still < 2; ++still) {
      hm_full_refresh = true;
      update_land_render(0.01f);
    }
    start_recording();
    hm_full_refresh = true;
    update_land_render(0.01f);
    EXPECT_EQ(stop_recording("DrawPrimitiveUP").size(), 0u) << "still";
    c.change();
    start_recording();
    hm_full_refresh = true;
    update_land_render(0.01f);
    EXPECT_EQ(stop_recording("DrawPrimitiveUP").size(), c.draws);
    EXPECT_EQ(texture_locked(hmapTex), c.heights);
    EXPECT_EQ(texture_locked(colrTex) || texture_locked(topcTex), c.colours);
  }
  land_shadow_quality = quality;
}

// A sun that moves over land that stands still redraws the whole sun-shadow map:
// the same map as a renderer that started under the new light.
TEST_F(LandRender, SunShadowFollowsTheLightOverStillLand) {
  for (int z = 0; z < HMAP_SIZE; z++)
    for (int x = 0; x < HMAP_SIZE; x++) {
      float d = std::hypot(float(x - 128), float(z - 128));
      HeightmapData::hmap[hm_index(x, z)] = HeightmapData::target_hmap[hm_index(x, z)] = d < 30 ? 30 - d : 0;
    }
  auto read = [](Texture* t) {
    IDirect3DSurface9* s = nullptr;
    get_d3d_texture(t)->GetSurfaceLevel(0, &s);
    std::vector<uint32_t> px = qmtest::read_surface(d3d, s);
    s->Release();
    return px;
  };
  const vec4f east = v_norm3(v_make(0.8f, 0.35f, 0.2f, 0)), west = v_norm3(v_make(-0.8f, 0.35f, -0.2f, 0));
  d3d->BeginScene();
  light_dir = clamped_light_dir = west;
  init_land_render();
  update_land_render(0.0f);
  std::vector<uint32_t> fresh = read(curSunMap);
  close_land_render();

  light_dir = clamped_light_dir = east;
  init_land_render();
  update_land_render(0.0f);
  std::vector<uint32_t> before = read(curSunMap);
  light_dir = clamped_light_dir = west;
  hm_full_refresh = true;
  update_land_render(0.5f);
  std::vector<uint32_t> after = read(curSunMap);
  d3d->EndScene();
  size_t moved = 0, wrong = 0;
  for (size_t i = 0; i < after.size(); i++) moved += after[i] != before[i], wrong += after[i] != fresh[i];
  EXPECT_GT(moved, 1000u) << "the shadow falls the other way";
  EXPECT_EQ(wrong, 0u);
}
