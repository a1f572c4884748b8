// Pixel tests of the deferred scene path on llvmpipe: a generated world comes out as
// lit land (not the black of an unlit G-buffer) close to the forward path's light,
// water over it, and the G-buffer's depth target holds the linear depth the TAA reads.
#include <cmath>

#include "deferred_fixture.h"

using namespace drtest;

namespace {

struct Coverage {
  int land = 0, greener = 0, bluer = 0, total = 0;
  double luma = 0;  // mean of the land pixels
};

// The lower half of an image, where the camera sees land.
Coverage lower_half(const std::vector<uint32_t>& px, int w, int h) {
  Coverage c;
  for (int y = h / 2 + 10; y < h; y++)
    for (int x = 0; x < w; x++) {
      uint32_t p = px[size_t(y) * w + x];
      int r = (p >> 16) & 255, g = (p >> 8) & 255, b = p & 255;
      c.total++;
      if (r + g + b < 30) continue;  // black: unlit
      c.land++;
      c.luma += 0.3 * r + 0.59 * g + 0.11 * b;
      c.greener += g > r && g > b;
      c.bluer += b > r && b > g;
    }
  if (c.land) c.luma /= c.land;
  return c;
}

// The 24-bit linear depth of a G-buffer depth pixel.
double unpack_depth(uint32_t p) {
  double r = (p >> 16) & 255, g = (p >> 8) & 255, b = p & 255;
  return (r + (g + b / 255.0 - 0.5) / 255.0 - 0.5) / 255.0;
}

struct Settings {
  bool shadows_taa, blur;
};

}  // namespace

class DeferredLand : public Deferred, public ::testing::WithParamInterface<Settings> {};

TEST_P(DeferredLand, GeneratedWorldDrawsLitLandLikeTheForwardPath) {
  make_world(true);
  set_day_light();

  gfx_quality = 0;
  init_land_render();
  set_camera(128.0f, 25.0f, 100.0f);
  draw_forward_frame();
  Coverage fwd = lower_half(read_target(scene_image), W, H);
  close_land_render();

  gfx_quality = 1;
  use_shadows_taa = GetParam().shadows_taa;
  blur_shadows = GetParam().blur;
  init_land_render();
  set_camera(128.0f, 25.0f, 100.0f);
  for (int frame = 0; frame < 2; frame++) draw_deferred_frame();
  Coverage dr = lower_half(read_target(scene_image), W, H);

  ASSERT_GT(fwd.land, fwd.total * 9 / 10);
  EXPECT_GT(dr.land, dr.total * 9 / 10);
  EXPECT_GT(dr.greener, dr.land * 9 / 10);
  EXPECT_GT(dr.luma, 40.0);
  EXPECT_NEAR(dr.luma, fwd.luma, fwd.luma * 0.3);
}

INSTANTIATE_TEST_SUITE_P(ShadowSmoothing, DeferredLand,
                         ::testing::Values(Settings{true, false}, Settings{false, false}, Settings{true, true},
                                           Settings{false, true}));

TEST_F(Deferred, WaterDrawsOverTheLand) {
  make_world(true);
  set_day_light();
  init_land_render();  // clears the fluid levels
  for (int i = 0; i < HMAP_CELLS; i++) HeightmapData::water_levels[i][water_levels_toggle].water = 7.0f;
  set_camera(128.0f, 25.0f, 100.0f);
  draw_deferred_frame();
  Coverage c = lower_half(read_target(scene_image), W, H);
  EXPECT_GT(c.bluer, c.total * 9 / 10);
}

TEST_F(Deferred, DepthTargetHoldsLinearViewDepthWhereLandIsAndOneElsewhere) {
  make_world(false);
  set_day_light();
  init_land_render();
  set_camera(128.0f, 20.0f, 100.0f);
  draw_deferred_frame();
  std::vector<uint32_t> px = read_target(post_rt_d);

  // The centre ray meets the flat land 20 * sqrt(2) units ahead.
  const double want = 20.0 * std::sqrt(2.0) / FAR_DIST;
  uint32_t centre = px[size_t(H / 2) * W + W / 2];
  EXPECT_NEAR(unpack_depth(centre), want, 2e-4);
  EXPECT_NEAR(double((centre >> 16) & 255), want * 255.0, 0.51);  // red alone, as the TAA reads it
  EXPECT_EQ(centre >> 24, 255u);

  // The top row looks past the land's disc: the clear value.
  EXPECT_EQ(px[W / 2], 0x00FFFFFFu);
}
