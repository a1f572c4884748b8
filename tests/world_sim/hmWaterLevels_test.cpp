// The fluid levels prepared for drawing (two steps kept for interpolation) and the
// flow coordinates: advection, the re-seeding schedule and its random draws.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "sim_fixture.h"

using namespace HeightmapData;

namespace {

// One row of the level table: the tested cell sits at (50, 50), and its own fluid and that of two
// neighbours decide both expected levels. Depth carries the kind of fluid in its sign: positive is
// water, negative is lava, 0 is dry.
struct LevelCase {
  const char* name;
  int quality;
  float ownLand, ownDepth;
  float nbDepth[2];  // depths of the east and north-east neighbours, land 1 there
  float water, lava;  // expected levels of the own cell
};

// Marks a level for which the cell has no fluid of that kind, neither its own nor a neighbour's.
constexpr float NONE = NO_FLUID_LEVEL;

// The neighbours stand on land 1, so depths 0.5 and 1.5 give surfaces 1.5 and 2.5 with mean 2.0.
// Own land 3 leaves that mean alone, own land 1.2 caps it. Each kind is averaged over its own
// cells only, so the mixed row yields 1.5 for water and 2.5 for lava. The two thin rows differ
// only in quality, which moves the wet threshold across 0.05.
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
  // The toggle has to be read after the update, which flips it to the slot just written.
  const FluidLevels& l = water_levels[hm_index(50, 50)][water_levels_toggle];
  EXPECT_FLOAT_EQ(l.water, c.water);
  EXPECT_FLOAT_EQ(l.lava, c.lava);
}

// The row name becomes part of the test name, so names must stay unique and free of spaces and
// punctuation.
INSTANTIATE_TEST_SUITE_P(Cases, FluidLevelCases, testing::ValuesIn(kLevelCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Two updates go round both slots once: the first writes slot 1, the second slot 0, and the slot
// not written keeps the step before.
TEST_F(SimTest, LevelsKeepThePreviousStepForInterpolation) {
  reset_water_levels();
  EXPECT_EQ(water_levels_toggle, 0);
  for (int i = 0; i < HMAP_CELLS; i += 1111)
    for (const FluidLevels& l : water_levels[i]) ASSERT_TRUE(l.water == NONE && l.lava == NONE);
  // Cleared first, so that the check below proves the update itself raises the flag.
  hm_full_refresh = false;
  cell(7, 7).depth = 1;
  update_water_levels(0.05f);
  EXPECT_TRUE(hm_full_refresh);
  EXPECT_EQ(water_levels_toggle, 1);
  cell(7, 7).depth = 2;
  update_water_levels(0.05f);
  // Fatal on a mismatch, because the next two checks address the slots by fixed number.
  ASSERT_EQ(water_levels_toggle, 0);
  EXPECT_EQ(water_levels[hm_index(7, 7)][0].water, 2.0f) << "current";
  EXPECT_EQ(water_levels[hm_index(7, 7)][1].water, 1.0f) << "previous";
}

// A lone wet cell gives its neighbours its level, capped at their land, and no
// other cell any: at the ends of the runs the grid is worked in and across the
// wrapped edges, at both qualities.
TEST_F(SimTest, LoneWetCellReachesExactlyItsEightNeighbours) {
  for (int q = 0; q < 2; ++q)
    for (auto [cx, cz] : {std::pair{0, 0}, {7, 40}, {8, 41}, {255, 255}, {100, 128}, {31, 200}}) {
      gfx_quality = q;
      // Land 2 and a single depth of 3 put the wet surface at 5. A neighbour's mean is then also
      // 5, which the cap brings down to its own land, 2.
      for (int i = 0; i < HMAP_CELLS; ++i) water[i].depth = 0, hmap[i] = 2.0f;
      cell(cx, cz).depth = 3.0f;
      update_water_levels(0.05f);
      int wrong = 0;
      for (int z = 0; z < HMAP_SIZE; ++z)
        for (int x = 0; x < HMAP_SIZE; ++x) {
          // Shifting by one before masking turns the offsets -1, 0, 1 into 0, 1, 2, also across
          // the edge: with cx = 255 and x = 0, (0 - 255 + 1) & 255 is 2, the east neighbour.
          int dx = (x - cx + 1) & HMAP_MASK, dz = (z - cz + 1) & HMAP_MASK;
          bool own = x == cx && z == cz, near = dx <= 2 && dz <= 2 && !own;
          const FluidLevels& l = water_levels[hm_index(x, z)][water_levels_toggle];
          // Adds 1 for a cell with either level wrong; counting gives one message per case instead
          // of one per cell.
          wrong += l.water != (own ? 5.0f : near ? 2.0f : NONE) || l.lava != NONE;
        }
      EXPECT_EQ(wrong, 0) << "quality " << q << " cell " << cx << ", " << cz;
    }
}

namespace {

// The levels and the advected field one cell at a time, in the order of the rule:
// the eight neighbours' shares added from +0, row above west to east, west and east,
// row below west to east.
void reference_levels(float eps, std::vector<FluidLevels>& out) {
  // The order is part of the expected result: float addition is not associative, so another order
  // can change the last bit of the sums.
  const int nb[8][2] = {{-1, -1}, {0, -1}, {1, -1}, {-1, 0}, {1, 0}, {-1, 1}, {0, 1}, {1, 1}};
  out.resize(HMAP_CELLS);
  for (int z = 0; z < HMAP_SIZE; ++z)
    for (int x = 0; x < HMAP_SIZE; ++x) {
      float sw = 0, sl = 0, nw = 0, nl = 0;
      for (const auto& n : nb) {
        int j = hm_index(x + n[0], z + n[1]);
        float d = water[j].depth, h = hmap[j];
        // Both comparisons are strict, so a depth of exactly eps is dry. A neighbour without this
        // fluid adds 0 instead of its land, which keeps NaN or infinite land of dry cells out of
        // the sum.
        sw += d > eps ? h + d : 0.0f;
        sl += d < -eps ? h - d : 0.0f;
        nw += d > eps ? 1.0f : 0.0f;
        nl += d < -eps ? 1.0f : 0.0f;
      }
      int i = hm_index(x, z);
      float h = hmap[i], d = water[i].depth;
      // Only a level borrowed from neighbours is capped at the cell's land; its own fluid is not.
      // The argument order of std::min matters for NaN: with NaN land the comparison is false and
      // the mean is returned.
      out[i].water = d > eps ? h + d : nw > 0 ? std::min(sw / nw, h) : NONE;
      out[i].lava = d < -eps ? h - d : nl > 0 ? std::min(sl / nl, h) : NONE;
    }
}

// Semi-Lagrangian advection: each cell looks back along its velocity and takes the bilinear mix of
// the four coordinates found there. Layer l of cell i lands in out[2 * i + l], the layout the
// callers compare against.
void reference_flow(const FlowCoord (*from)[2], std::vector<FlowCoord>& out, float dt) {
  out.resize(2 * HMAP_CELLS);
  for (int z = 0; z < HMAP_SIZE; ++z)
    for (int x = 0; x < HMAP_SIZE; ++x) {
      int i = hm_index(x, z);
      // A cell's vx belongs to the face toward x + 1, so the west face is stored in the cell at x
      // - 1. The sum of both faces is twice their mean: with vx = 1 and dt = 0.05 the point lies
      // 0.1 back.
      float px = float(x) - (water[hm_index(x - 1, z)].vx + water[i].vx) * dt;
      float pz = float(z) - (water[hm_index(x, z - 1)].vz + water[i].vz) * dt;
      int x0 = hm_floor(px), z0 = hm_floor(pz);
      float fx = px - float(x0), fz = pz - float(z0);
      const FlowCoord *a = from[hm_index(x0, z0)], *b = from[hm_index(x0 + 1, z0)];
      const FlowCoord *c = from[hm_index(x0, z0 + 1)], *d = from[hm_index(x0 + 1, z0 + 1)];
      for (int l = 0; l < 2; ++l) {
        float tu = a[l].u + (b[l].u - a[l].u) * fx, bu = c[l].u + (d[l].u - c[l].u) * fx;
        float tv = a[l].v + (b[l].v - a[l].v) * fx, bv = c[l].v + (d[l].v - c[l].v) * fx;
        out[2 * i + l] = {tu + (bu - tu) * fz, tv + (bv - tv) * fz};
      }
    }
}

// Compares bytes because == would call +0 and -0 equal and a NaN different from itself.
bool same_bits(const void* a, const void* b, size_t n) { return std::memcmp(a, b, n) == 0; }

}  // namespace

// A rough world the hash test's does not reach: depths on and round both
// thresholds, +-0, NaN and infinite land, signed zero land, velocities far past
// the grid and out of the int range, irregular flow coordinates.
TEST_F(SimTest, LevelsAndFlowMatchTheRuleBitForBitOnARoughWorld) {
  uint32_t r = 0xc0ffee;
  auto next = [&r] { return r = r * 1664525u + 1013904223u; };
  // The top 24 bits over 2^24 give a value in [0, 1) that a float holds exactly.
  auto unit = [&] { return float(next() >> 8) / 16777216.0f; };
  for (int q = 0; q < 2; ++q) {
    gfx_quality = q;
    float eps = q == 1 ? 0.01f : 0.1f;
    // Exactly eps must count as dry and the next float beyond it as wet, for both signs.
    const float depths[] = {0, -0.0f, eps, -eps, std::nextafter(eps, 1.0f), std::nextafter(-eps, -1.0f), 0.5f, -2};
    for (int i = 0; i < HMAP_CELLS; ++i) {
      uint32_t k = next() >> 24;
      water[i].depth = k < 128 ? 0.0f : k < 224 ? depths[k & 7] : (unit() - 0.5f) * 8;
      // The same k picks depth and land, so odd land falls on dry and wet cells alike: k = 61
      // gives NaN land with depth 0, k = 183 NaN land with depth -2.
      hmap[i] = k % 61 == 0 ? std::nanf("") : k % 67 == 0 ? INFINITY : k % 71 == 0 ? -0.0f : (unit() - 0.5f) * 20;
      uint32_t v = next() >> 28;
      water[i].vx = v == 0 ? 3e9f : v == 1 ? -1e4f : v == 2 ? std::nanf("") : (unit() - 0.5f) * 30;
      water[i].vz = v == 3 ? -3e9f : v == 4 ? 700.0f : (unit() - 0.5f) * 30;
      for (auto* f : flow_coords)
        for (int l = 0; l < 2; ++l) f[i][l] = {(unit() - 0.5f) * 1000, unit() * 300};
    }
    flow_counter = 3;  // no re-seeding in this step
    std::vector<FluidLevels> levels;
    std::vector<FlowCoord> flow;
    // Both references must be worked out before the update, which flips the toggle to the new
    // field.
    reference_levels(eps, levels);
    reference_flow(flow_coords[flow_coords_toggle], flow, 0.05f);
    update_water_levels(0.05f);
    int wrongLevels = 0, wrongFlow = 0;
    for (int i = 0; i < HMAP_CELLS; ++i) {
      wrongLevels += !same_bits(&water_levels[i][water_levels_toggle], &levels[i], sizeof(FluidLevels));
      if (q == 1) wrongFlow += !same_bits(flow_coords[flow_coords_toggle][i], &flow[2 * i], 2 * sizeof(FlowCoord));
    }
    EXPECT_EQ(wrongLevels, 0) << "quality " << q;
    EXPECT_EQ(wrongFlow, 0) << "quality " << q;
  }
}

namespace {

// Fills both buffers, layer 0 with (x, z) and layer 1 with (z, x), so that a mix-up of the layers
// shows in the values.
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

// A flat view of the current field, layer l of cell i at 2 * i + l. Fetch it again after an
// update, since the toggle may have moved to the other buffer.
const FlowCoord* field() { return &flow_coords[flow_coords_toggle][0][0]; }

}  // namespace

TEST_F(SimTest, FlowCoordinatesFollowTheWater) {
  seedFlow();
  for (int i = 0; i < HMAP_CELLS; ++i) water[i].vx = 1;  // backtrace 2 * 1 * dt along x
  update_water_levels(0.05f);
  EXPECT_EQ(flow_coords_toggle, 1);
  const FlowCoord* f = field();
  // 40 - 2 * 1 * 0.05 = 39.9, mixed from columns 39 and 40. Layer 1 holds the axes swapped, so
  // there the shift shows in v.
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
  // The declarators are evaluated left to right, so this repeats the draws in order: angle, then
  // the two offsets.
  float theta = 6.2831855f * rnd_float(r), a = 256 * rnd_float(r), b = 256 * rnd_float(r);
  EXPECT_EQ(game_rnd_seed, r);
  const FlowCoord* f = field();
  for (auto [x, z] : {std::pair{30, 201}, {0, 0}, {158, 73}, {255, 255}}) {
    // Offset from the camera cell, wrapped so that the camera sits at 128. The cell (158, 73)
    // comes out as (0, 0), on the seam half a grid away, where only a and b remain.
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
  // Re-seeding layer 1 takes three draws as well, and the counter starts its 40-step cycle again.
  r = advanced(r, 3);
  EXPECT_EQ(game_rnd_seed, r);
  EXPECT_NE(field()[hm_index(3, 4) * 2 + 1].u, 4.0f);
}

TEST_F(SimTest, LowQualityKeepsNoFlowField) {
  gfx_quality = 0;
  seedFlow();
  uint64_t seed = game_rnd_seed;
  // More than a full 40-step cycle, so a re-seeding of either layer would show in the seed.
  for (int s = 0; s < 45; ++s) update_water_levels(0.05f);
  EXPECT_EQ(flow_coords_toggle, 0);
  EXPECT_EQ(flow_counter, 0);
  EXPECT_EQ(game_rnd_seed, seed);
}
