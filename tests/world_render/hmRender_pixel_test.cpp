// Pixel smoke test on llvmpipe: a generated hilly world with grass draws land over
// the lower half of the view, in the grass colour; water draws over it.
#include "land_fixture.h"
#include "world/hmGen.h"

using namespace lrtest;

namespace {

struct Coverage {
  int land = 0, greener = 0, bluer = 0, total = 0;
};

// Pixels of the lower half that differ from the clear colour, and their hue.
Coverage lower_half(const std::vector<uint32_t>& px, int w, int h) {
  Coverage c;
  for (int y = h / 2 + 10; y < h; y++)
    for (int x = 0; x < w; x++) {
      uint32_t p = px[size_t(y) * w + x] & 0xFFFFFF;
      c.total++;
      if (p == 0xFF00FF) continue;
      c.land++;
      int r = (p >> 16) & 255, g = (p >> 8) & 255, b = p & 255;
      c.greener += g > r && g > b;
      c.bluer += b > r && b > g;
    }
  return c;
}

}  // namespace

class LandPixels : public LandRender, public ::testing::WithParamInterface<int> {};

TEST_P(LandPixels, GeneratedWorldDrawsGrassLand) {
  gfx_quality = GetParam();
  HeightmapData::addSimplexNoise(0.0f, 6.0f, 4, 4, 0.5f);
  std::memcpy(HeightmapData::target_hmap, HeightmapData::hmap, HMAP_CELLS * sizeof(float));
  for (int i = 0; i < HMAP_CELLS; i++) HeightmapData::surface[i].setSurfaceLayer(0xFF20A020u, ST_GRASS);
  init_land_render();
  set_camera(128.0f, 25.0f, 100.0f);
  ASSERT_EQ(d3d->BeginScene(), D3D_OK);
  update_land_render(0.0f);
  set_back_buffer_target();
  set_viewport(0, 0, W, H);
  set_zenable(false);
  set_blend_none();
  clear_view(0xFFFF00FFu);
  draw_land();
  d3d->EndScene();
  Coverage c = lower_half(read_back_buffer(), W, H);
  EXPECT_GT(c.land, c.total * 9 / 10);
  EXPECT_GT(c.greener, c.land * 9 / 10);

  // A lake under the camera's view: its level everywhere, so water covers the land.
  clear_levels();
  for (int i = 0; i < HMAP_CELLS; i++) HeightmapData::water_levels[i][water_levels_toggle].water = 7.0f;
  ASSERT_EQ(d3d->BeginScene(), D3D_OK);
  update_land_render(0.0f);
  set_back_buffer_target();
  set_viewport(0, 0, W, H);
  set_zenable(false);
  clear_view(0xFFFF00FFu);
  draw_land();
  draw_water(0.0f);
  d3d->EndScene();
  Coverage wc = lower_half(read_back_buffer(), W, H);
  EXPECT_GT(wc.bluer, wc.total * 9 / 10);
}

// Steep hills seen from low down: the land lists leave out the squares and patches
// that face away from the eye, and the picture is the one the device draws when it
// culls them.
TEST_F(LandRender, LandFacingAwayIsLeftOutWithoutChangingThePicture) {
  gfx_quality = 0;
  HeightmapData::addSimplexNoise(0.0f, 40.0f, 8, 3, 0.6f);
  std::memcpy(HeightmapData::target_hmap, HeightmapData::hmap, HMAP_CELLS * sizeof(float));
  init_land_render();
  std::vector<uint32_t> px[2];
  int quads[2], patches[2];
  for (int skip = 0; skip < 2; skip++) {
    land_skip_back_squares = skip == 1;
    // The eye just above the land at its cell, looking down the slope toward +z.
    float ground = HeightmapData::hmap[hm_index(128, 60)];
    set_camera(128.0f, ground + 4.0f, 60.0f);
    ASSERT_EQ(d3d->BeginScene(), D3D_OK);
    update_land_render(0.0f);
    set_back_buffer_target();
    set_viewport(0, 0, W, H);
    set_zenable(true);
    set_zwrite(true);
    set_blend_none();
    clear_view(0xFFFF00FFu);
    clear_view_z();
    draw_land();
    d3d->EndScene();
    px[skip] = read_back_buffer();
    quads[skip] = HeightmapRenderer::numLandQuads;
    patches[skip] = HeightmapRenderer::numInstances;
  }
  land_skip_back_squares = true;
  EXPECT_LT(quads[1], quads[0] * 9 / 10);
  EXPECT_LT(patches[1], patches[0] * 9 / 10);
  int differ = 0;
  for (size_t i = 0; i < px[0].size(); i++) differ += px[0][i] != px[1][i];
  EXPECT_EQ(differ, 0);
}

// At high quality the land fills the G-buffer rather than drawing lit colour; the
// render_deferred suite draws it through the deferred path.
INSTANTIATE_TEST_SUITE_P(Quality, LandPixels, ::testing::Values(0));
