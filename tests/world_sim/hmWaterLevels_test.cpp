// The fluid levels prepared for drawing (two steps kept for interpolation) and the
// flow coordinates: advection, the re-seeding schedule and its random draws.
#include <cmath>

#include "sim_fixture.h"

using namespace HeightmapData;

namespace {

struct LevelCase {
  const char* name;
  int quality;
  float ownLand, ownDepth;
  float nbDepth[2];  // depths of the east and north-east neighbours, land 1 there
  float water, lava;  // expected levels of the own cell
};

constexpr float NONE = NO_FLUID_LEVEL;

const LevelCase kLevelCases[] = {
    {"OwnWater", 1, 2, 0.5f, {0, 0}, 2.5f, NONE},
    {"OwnLava", 1, 2, -0.5f, {0, 0}, NONE, 2.5f},
    {"DryCellTakesNeighbourMean", 1, 3, 0, {0.5f, 1.5f}, 2.0f, NONE},
    {"NeighbourMeanCappedAtOwnLand", 1, 1.2f, 0, {0.5f, 1.5f}, 1.2f, NONE},
    {"LavaNeighbours", 1, 3, 0, {-0.5f, -1.5f}, NONE, 2.0f},
    {"MixedNeighboursSplit", 1, 3, 0, {0.5f, -1.5f}, 1.5f, 2.5f},
    {"WaterCellStillShowsLavaNextToIt", 1, 3, 0.5f, {-0.5f, 0}, 3.5f, 1.5f},
    {"LavaCellStillShowsWaterNextToIt", 1, 3, -0.5f, {0.5f, 0}, 1.5f, 3.5f},
    {"ThinWaterCountsAtHighQuality", 1, 0, 0.05f, {0, 0}, 0.05f, NONE},
    {"ThinWaterIsDryAtLowQuality", 0, 0, 0.05f, {0, 0}, NONE, NONE},
    {"NoFluidAround", 1, 0, 0, {0, 0}, NONE, NONE},
};

class FluidLevelCases : public SimTest, public testing::WithParamInterface<LevelCase> {};

}  // namespace

TEST_P(FluidLevelCases, LevelOfTheCell) {
  const LevelCase& c = GetParam();
  gfx_quality = c.quality;
  reset_water_levels();
  setLand(50, 50, c.ownLand);
  cell(50, 50).depth = c.ownDepth;
  setLand(51, 50, 1);
  setLand(51, 51, 1);
  cell(51, 50).depth = c.nbDepth[0];
  cell(51, 51).depth = c.nbDepth[1];
  update_water_levels(0.05f);
  const FluidLevels& l = water_levels[hm_index(50, 50)][water_levels_toggle];
  EXPECT_FLOAT_EQ(l.water, c.water);
  EXPECT_FLOAT_EQ(l.lava, c.lava);
}

INSTANTIATE_TEST_SUITE_P(Cases, FluidLevelCases, testing::ValuesIn(kLevelCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SimTest, LevelsKeepThePreviousStepForInterpolation) {
  reset_water_levels();
  EXPECT_EQ(water_levels_toggle, 0);
  for (int i = 0; i < HMAP_CELLS; i += 1111)
    for (const FluidLevels& l : water_levels[i]) ASSERT_TRUE(l.water == NONE && l.lava == NONE);
  hm_full_refresh = false;
  cell(7, 7).depth = 1;
  update_water_levels(0.05f);
  EXPECT_TRUE(hm_full_refresh);
  EXPECT_EQ(water_levels_toggle, 1);
  cell(7, 7).depth = 2;
  update_water_levels(0.05f);
  ASSERT_EQ(water_levels_toggle, 0);
  EXPECT_EQ(water_levels[hm_index(7, 7)][0].water, 2.0f) << "current";
  EXPECT_EQ(water_levels[hm_index(7, 7)][1].water, 1.0f) << "previous";
}

namespace {

void seedFlow() {
  for (int f = 0; f < 2; ++f)
    for (int z = 0; z < HMAP_SIZE; ++z)
      for (int x = 0; x < HMAP_SIZE; ++x) {
        flow_coords[f][hm_index(x, z)][0] = {float(x), float(z)};
        flow_coords[f][hm_index(x, z)][1] = {float(z), float(x)};
      }
  flow_counter = 0;
  flow_coords_toggle = 0;
}

const FlowCoord* field() { return &flow_coords[flow_coords_toggle][0][0]; }

}  // namespace

TEST_F(SimTest, FlowCoordinatesFollowTheWater) {
  seedFlow();
  for (int i = 0; i < HMAP_CELLS; ++i) water[i].vx = 1;  // backtrace 2 * 1 * dt along x
  update_water_levels(0.05f);
  EXPECT_EQ(flow_coords_toggle, 1);
  const FlowCoord* f = field();
  EXPECT_NEAR(f[hm_index(40, 9) * 2].u, 39.9f, 1e-4f);
  EXPECT_NEAR(f[hm_index(40, 9) * 2].v, 9.0f, 1e-4f);
  EXPECT_NEAR(f[hm_index(40, 9) * 2 + 1].u, 9.0f, 1e-4f);
  EXPECT_NEAR(f[hm_index(40, 9) * 2 + 1].v, 39.9f, 1e-4f);
}

TEST_F(SimTest, FlowLayersAreReseededInTurnRoundTheCamera) {
  seedFlow();
  cur_view_itm.pos = v_make(30.2f, 0, 200.7f, 1);  // camera cell (30, 201)
  uint64_t seed = game_rnd_seed;
  for (int s = 0; s < 19; ++s) update_water_levels(0.05f);
  EXPECT_EQ(game_rnd_seed, seed);
  EXPECT_EQ(field()[hm_index(3, 4) * 2].u, 3.0f) << "still the start layout";

  update_water_levels(0.05f);  // the 20th
  EXPECT_EQ(flow_counter, 20);
  uint64_t r = seed;
  float theta = 6.2831855f * rnd_float(r), a = 256 * rnd_float(r), b = 256 * rnd_float(r);
  EXPECT_EQ(game_rnd_seed, r);
  const FlowCoord* f = field();
  for (auto [x, z] : {std::pair{30, 201}, {0, 0}, {158, 73}, {255, 255}}) {
    float i = float((x - 30 + 128) & 255), j = float((z - 201 + 128) & 255);
    const FlowCoord& l0 = f[hm_index(x, z) * 2];
    EXPECT_NEAR(l0.u, i * std::cos(theta) + j * std::sin(theta) + a, 1e-3f);
    EXPECT_NEAR(l0.v, -i * std::sin(theta) + j * std::cos(theta) + b, 1e-3f);
    EXPECT_EQ(f[hm_index(x, z) * 2 + 1].u, float(z)) << "layer 1 keeps flowing";
  }

  for (int s = 0; s < 19; ++s) update_water_levels(0.05f);
  EXPECT_EQ(game_rnd_seed, r);
  EXPECT_EQ(flow_counter, 39);
  update_water_levels(0.05f);  // the 40th
  EXPECT_EQ(flow_counter, 0);
  r = advanced(r, 3);
  EXPECT_EQ(game_rnd_seed, r);
  EXPECT_NE(field()[hm_index(3, 4) * 2 + 1].u, 4.0f);
}

TEST_F(SimTest, LowQualityKeepsNoFlowField) {
  gfx_quality = 0;
  seedFlow();
  uint64_t seed = game_rnd_seed;
  for (int s = 0; s < 45; ++s) update_water_levels(0.05f);
  EXPECT_EQ(flow_coords_toggle, 0);
  EXPECT_EQ(flow_counter, 0);
  EXPECT_EQ(game_rnd_seed, seed);
}
