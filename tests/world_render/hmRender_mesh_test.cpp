// Terrain meshes round the camera on the torus: the grid origin and wrapped height
// reads, the instanced block and the land disc, house cells handed to the module,
// the water and lava square lists and the frame's fluid levels.
#include <algorithm>

#include "land_fixture.h"

using namespace lrtest;
using namespace HeightmapRenderer;
using HeightmapData::FluidLevels;

namespace {

// The recorded land draw (the second indexed draw of draw_land) as vertices.
std::vector<LandVertex> land_vertices(const D3dCallRecord* d) {
  std::vector<LandVertex> v(d->vertices.size() / sizeof(LandVertex));
  std::memcpy(v.data(), d->vertices.data(), v.size() * sizeof(LandVertex));
  return v;
}

}  // namespace

TEST_F(LandRender, GridOriginWrapsRoundTheTorus) {
  int cx, cz, ox, oz;
  land_grid_origin(10.6f, 250.2f, cx, cz, ox, oz);
  EXPECT_EQ(cx, 11);
  EXPECT_EQ(cz, 250);
  EXPECT_EQ(ox, -117);
  EXPECT_EQ(oz, 122);

  init_land_render();
  // The west end of the middle row (x = -117 wraps to 139) and the south end of the
  // middle column (z = 377 wraps to 121).
  HeightmapData::hmap[hm_index(139, 250)] = HeightmapData::target_hmap[hm_index(139, 250)] = 7.0f;
  HeightmapData::hmap[hm_index(11, 121)] = HeightmapData::target_hmap[hm_index(11, 121)] = 3.0f;
  set_camera(10.6f, 20.0f, 250.2f);
  update_land_render(0.0f);
  start_recording();
  draw_land();
  auto draws = stop_recording("DrawIndexedPrimitive");
  ASSERT_EQ(draws.size(), 2u);
  std::vector<LandVertex> v = land_vertices(draws[1]);
  ASSERT_EQ(v.size(), size_t(HMAP_CELLS));
  EXPECT_EQ(v[128 * 256].x, -117);
  EXPECT_EQ(v[128 * 256].z, 250);
  EXPECT_EQ(v[128 * 256].h, 7.0f);
  EXPECT_EQ(v[255 * 256 + 128].x, 11);
  EXPECT_EQ(v[255 * 256 + 128].z, 377);
  EXPECT_EQ(v[255 * 256 + 128].h, 3.0f);
  // Every vertex the squares use is written (only those are).
  size_t wrong = 0;
  for (uint32_t k : draws[1]->indices) {
    const LandVertex& e = v[k];
    int x = -117 + int(k & 255), z = 122 + int(k >> 8);
    wrong += e.x != x || e.z != z || e.h != HeightmapData::hmap[hm_index(x, z)];
  }
  EXPECT_EQ(wrong, 0u);
}

TEST_F(LandRender, InstancedBlockAndDiscCoverTheGrid) {
  init_land_render();
  update_land_render(0.0f);
  EXPECT_EQ(numInstances, MAX_INSTANCES);
  EXPECT_EQ(numLandQuads, 48652);  // the squares of the disc less the 64 x 64 block
  EXPECT_TRUE(house_calls.empty());
  start_recording();
  draw_land();
  auto draws = stop_recording("DrawIndexedPrimitive");
  ASSERT_EQ(draws.size(), 2u);
  EXPECT_EQ(draws[0]->indices.size(), 96u);  // 32 triangles of the patch
  // Land squares: inside the disc of radius 130, none in the instanced block.
  const std::vector<uint32_t>& ix = draws[1]->indices;
  ASSERT_EQ(ix.size(), size_t(6 * 48652));
  for (size_t q = 0; q < ix.size(); q += 6) {
    int w = int(ix[q]), i = w & 255, l = w >> 8;
    int a = 2 * i - 255, b = 2 * l - 255;
    ASSERT_LE(a * a + b * b, 67600);
    ASSERT_FALSE(i >= 95 && i <= 158 && l >= 95 && l <= 158) << i << "," << l;
    ASSERT_EQ(ix[q + 1], uint32_t(w + 256));
    ASSERT_EQ(ix[q + 5], uint32_t(w + 257));
  }
  // The corner squares of the grid are outside the disc.
  EXPECT_EQ(std::count(ix.begin(), ix.end(), 0u), 0);
}

TEST_F(LandRender, HouseCellsGoToTheModuleNotTheMesh) {
  init_land_render();
  set_camera(5.2f, 20.0f, 3.9f);  // camera cell (5, 4), origin (-123, -124)
  // One house inside the instanced block, one in the land disc, one outside both.
  HeightmapData::surface[hm_index(-123 + 100, -124 + 120)].setGroundType(GT_HOUSE);
  HeightmapData::surface[hm_index(-123 + 20, -124 + 128)].setGroundType(GT_HOUSE);
  HeightmapData::surface[hm_index(-123 + 1, -124 + 1)].setGroundType(GT_HOUSE);
  update_land_render(0.0f);
  ASSERT_EQ(house_calls.size(), 2u);
  EXPECT_EQ(house_calls[0].x, -23);  // unwrapped, camera-relative
  EXPECT_EQ(house_calls[0].z, -4);
  EXPECT_EQ(house_calls[0].cell, &HeightmapData::surface[hm_index(-23, -4)]);
  EXPECT_EQ(house_calls[1].x, -103);
  EXPECT_EQ(house_calls[1].z, 4);
  EXPECT_EQ(numInstances, MAX_INSTANCES - 1);
  EXPECT_EQ(numLandQuads, 48652 - 1);
}

TEST_F(LandRender, FluidSquaresNeedLevelsAtAllFourCorners) {
  init_land_render();
  clear_levels();
  int cur = water_levels_toggle;
  // Water at the four corners of the square (130, 130) and at three of (140, 130);
  // lava at the corners of (120, 120). The camera cell (128, 128) puts the grid at 0.
  for (auto [x, z] : {std::pair{130, 130}, {131, 130}, {130, 131}, {131, 131}, {140, 130}, {141, 130}, {140, 131}})
    HeightmapData::water_levels[hm_index(x, z)][cur].water = 1.5f;
  for (auto [x, z] : {std::pair{120, 120}, {121, 120}, {120, 121}, {121, 121}})
    HeightmapData::water_levels[hm_index(x, z)][cur].lava = 0.5f;
  update_land_render(0.0f);
  EXPECT_EQ(numWaterQuads, 1);
  EXPECT_EQ(numLavaQuads, 1);
  start_recording();
  draw_water(0.0f);
  draw_lava(0.0f);
  auto draws = stop_recording("DrawIndexedPrimitive");
  ASSERT_EQ(draws.size(), 2u);
  const uint32_t water_quad[6] = {130 * 256 + 130, 131 * 256 + 130, 130 * 256 + 131,
                                  130 * 256 + 131, 131 * 256 + 130, 131 * 256 + 131};
  ASSERT_EQ(draws[0]->indices.size(), 6u);
  EXPECT_TRUE(std::equal(draws[0]->indices.begin(), draws[0]->indices.end(), water_quad));
  EXPECT_EQ(draws[1]->indices[0], uint32_t(120 * 256 + 120));
  EXPECT_EQ(draws[0]->stride, sizeof(FluidVertexHigh));
}

TEST_F(LandRender, FrameLevelsInterpolateExceptWhereAStepHasNone) {
  init_land_render();
  clear_levels();
  int cur = water_levels_toggle, prev = cur ^ 1;
  HeightmapData::water_levels[5][prev].water = 1.0f;  // both steps: mixed
  HeightmapData::water_levels[5][cur].water = 3.0f;
  HeightmapData::water_levels[6][cur].water = 2.0f;   // new this step: at once
  HeightmapData::water_levels[7][prev].lava = 4.0f;   // gone this step: the previous
  calc_frame_water_levels(0.25f);
  EXPECT_FLOAT_EQ(HeightmapData::frame_water_levels[5].water, 1.5f);
  EXPECT_EQ(HeightmapData::frame_water_levels[6].water, 2.0f);
  EXPECT_EQ(HeightmapData::frame_water_levels[7].lava, 4.0f);
  EXPECT_EQ(HeightmapData::frame_water_levels[8].water, -FLT_MAX);
}

TEST_F(LandRender, LowQualityFluidVerticesAreTwelveBytes) {
  gfx_quality = 0;
  init_land_render();
  clear_levels();
  int cur = water_levels_toggle;
  for (int x = 138; x < 140; x++)
    for (int z = 138; z < 140; z++) HeightmapData::water_levels[hm_index(x, z)][cur].lava = 2.0f;
  HeightmapData::hmap[hm_index(138, 138)] = HeightmapData::target_hmap[hm_index(138, 138)] = 0.5f;
  set_camera(138.0f, 20.0f, 138.0f);  // grid origin (10, 10)
  update_land_render(0.0f);
  start_recording();
  draw_lava(0.0f);
  auto draws = stop_recording("DrawIndexedPrimitive");
  ASSERT_EQ(draws.size(), 1u);
  EXPECT_EQ(draws[0]->stride, 12u);
  EXPECT_EQ(draws[0]->indices[0], uint32_t(128 * 256 + 128));
  FluidVertexLow v0;
  std::memcpy(&v0, draws[0]->vertices.data() + (128 * 256 + 128) * sizeof(v0), sizeof(v0));
  EXPECT_EQ(v0.x, 138);
  EXPECT_EQ(v0.level, 2.0f);
  EXPECT_EQ(v0.extra, 1.5f);  // lava depth over the land
}

TEST_F(LandRender, HorizonRingSkipsTheInnerDisc) {
  init_land_render();
  EXPECT_EQ(numRingQuads * 6 < RING_IB_SIZE, true);
  update_land_render(0.0f);
  start_recording();
  draw_horizon();
  auto draws = stop_recording("DrawIndexedPrimitive");
  ASSERT_EQ(draws.size(), 1u);
  for (size_t q = 0; q < draws[0]->indices.size(); q += 6) {
    int v = int(draws[0]->indices[q]), i = v % 192, j = v / 192;
    int a = 2 * i - 191, b = 2 * j - 191;
    ASSERT_GE(a * a + b * b, 3844);
  }
  // Horizon vertices start at (cx - 383) rounded down to a multiple of 4, 4 apart.
  LandVertex v[2];
  std::memcpy(v, draws[0]->vertices.data(), sizeof(v));
  EXPECT_EQ(v[0].x, -256);
  EXPECT_EQ(v[1].x, -252);
  EXPECT_EQ(v[0].z, -256);
}
