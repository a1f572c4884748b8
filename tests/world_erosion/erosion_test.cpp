// Droplet erosion on the native side: determinism for a seed, the sediment ledger
// and height bounds, flat land, rises, long paths, colour blending and reactions.
#include <gtest/gtest.h>

#include <string>

#include "erosion_fixture.h"

using namespace etest;
using HeightmapData::ErosionParams;
using HeightmapData::ErosionReaction;
using HeightmapData::erosion_stats;
using HeightmapData::genDropletErosion;

namespace {

ErosionReaction reaction(vec4f reactants, vec4f products, float rate) {
  ErosionReaction r;
  float f[4];
  v_stu(f, reactants);
  for (int j = 0; j < 4; ++j) r.exponents[j] = round_int(f[j]);
  r.delta = v_mul(v_sub(products, reactants), rate);
  return r;
}

std::string captured_log(unsigned n, ErosionParams& params) {
  testing::internal::CaptureStdout();
  genDropletErosion(n, params);
  std::fflush(stdout);
  return testing::internal::GetCapturedStdout();
}

TEST_F(ErosionTest, SameSeedGivesTheSameWorldAndOtherSeedsOthers) {
  fill_heights(rolling);
  fill_surface(0xFF806040u, GT_SOIL, ST_SNOW, 0xFFFFFFFFu);
  const Snapshot start = Snapshot::take();
  ErosionParams params;
  params.reactions.push_back(reaction(v_make(1, 0, 0, 0), v_make(0, 1, 0, 0), 0.01f));

  auto run = [&](uint64_t seed) {
    std::memcpy(hmap, start.heights.data(), HMAP_CELLS * sizeof(float));
    std::memcpy(surface, start.cells.data(), HMAP_CELLS * sizeof(Surface));
    game_rnd_seed = seed;
    genDropletErosion(3000, params);
    return Snapshot::take();
  };
  Snapshot a = run(77);
  uint64_t seedAfter = game_rnd_seed;
  Snapshot b = run(77);
  EXPECT_EQ(game_rnd_seed, seedAfter);
  EXPECT_TRUE(a.sameHeights());
  EXPECT_TRUE(a.sameCells());
  EXPECT_FALSE(start.sameHeights());

  run(78);
  EXPECT_FALSE(a.sameHeights());

  // No droplets: nothing changes, no random number is drawn.
  std::memcpy(hmap, start.heights.data(), HMAP_CELLS * sizeof(float));
  std::memcpy(surface, start.cells.data(), HMAP_CELLS * sizeof(Surface));
  game_rnd_seed = 5;
  genDropletErosion(0, params);
  EXPECT_EQ(game_rnd_seed, 5u);
  EXPECT_TRUE(start.sameHeights());
  EXPECT_TRUE(start.sameCells());
  EXPECT_EQ(erosion_stats.pathSteps, 0u);
}

TEST_F(ErosionTest, SedimentIsKeptAndHeightsStayBounded) {
  fill_heights(rolling);
  float lo = 1e9f, hi = -1e9f;
  for (int i = 0; i < HMAP_CELLS; ++i) lo = std::min(lo, hmap[i]), hi = std::max(hi, hmap[i]);
  const double before = height_sum();
  ErosionParams params;
  genDropletErosion(20000, params);

  const auto& s = erosion_stats;
  EXPECT_EQ(s.droplets, 20000u);
  EXPECT_GT(s.eroded, 100.0);
  // Every grain picked up is laid down again or lost with a cut droplet.
  EXPECT_NEAR(s.deposited + s.lost, s.eroded, 1e-4 * s.eroded);
  EXPECT_LE(s.cutPaths * uint64_t(HeightmapData::MAX_DROPLET_STEPS), s.pathSteps);
  // The erosion brush takes between 0.955 and 1.035 times what the droplet gains.
  double change = height_sum() - before;
  double ledger = s.deposited - s.eroded;
  EXPECT_GE(change, ledger - 0.036 * s.eroded);
  EXPECT_LE(change, ledger + 0.046 * s.eroded);
  // Erosion cuts valleys and fills pits; it does not raise peaks or dig far below.
  for (int i = 0; i < HMAP_CELLS; ++i) {
    ASSERT_TRUE(std::isfinite(hmap[i])) << i;
    ASSERT_LE(hmap[i], hi + 0.5f) << i;
    ASSERT_GE(hmap[i], lo - 0.5f * (hi - lo)) << i;
  }
}

TEST_F(ErosionTest, FlatLandPicksRandomDirectionsAndEndsAtOnce) {
  // Grass on even columns, snow on odd ones.
  for (int i = 0; i < HMAP_CELLS; ++i) {
    surface[i].flags = GT_SOIL;
    surface[i].setSurfaceLayer(0xFFFFFFFFu, (i & 1) ? ST_SNOW : ST_GRASS);
  }
  const Snapshot start = Snapshot::take();
  uint64_t seed = game_rnd_seed, expected = seed;
  std::vector<bool> touched(HMAP_CELLS, false);
  for (int d = 0; d < 50; ++d) {
    int x, z;
    next_start(expected, x, z);
    rnd_next(expected);  // the random direction
    touched[hm_index(x, z)] = touched[hm_index(x + 1, z)] = true;
    touched[hm_index(x, z + 1)] = touched[hm_index(x + 1, z + 1)] = true;
  }
  ErosionParams params;
  genDropletErosion(50, params);

  EXPECT_EQ(erosion_stats.randomDirs, 50u);
  EXPECT_EQ(erosion_stats.pathSteps, 0u);
  EXPECT_EQ(game_rnd_seed, expected);
  EXPECT_TRUE(start.sameHeights());
  for (int i = 0; i < HMAP_CELLS; ++i) {
    bool grass = (i & 1) == 0;
    int expectType = grass || !touched[i] ? start.cells[i].surfaceType() : ST_NONE;
    ASSERT_EQ(surface[i].surfaceType(), expectType) << i;
    ASSERT_EQ(surface[i].color, start.cells[i].color) << i;
  }
}

// A ramp down along +x from the start cell to a wall the droplet cannot climb.
class RampTest : public ErosionTest {
 protected:
  int x0 = 0, z0 = 0;
  static constexpr int WALL = 6;
  void SetUp() override {
    ErosionTest::SetUp();
    start_cell(game_rnd_seed, x0, z0);
    fill_heights([&](int x, int) {
      int rel = (x - x0) & 255;
      if (rel < WALL) return 10.0f - float(rel);
      return rel < 250 ? 60.0f : 20.0f;
    });
    fill_surface(0xFFFF0000u, GT_SOIL, 0, 0);
    for (int z = 0; z < HMAP_SIZE; ++z)
      for (int rel = 0; rel < WALL - 1; ++rel) surface[hm_index(x0 + rel, z)].color = 0xFF0000FFu;
  }
  bool wall_untouched(const Snapshot& start) const {
    for (int z = 0; z < HMAP_SIZE; ++z)
      for (int rel = WALL; rel < 250; ++rel)
        if (hmap[hm_index(x0 + rel, z)] != start.heights[hm_index(x0 + rel, z)]) return false;
    return true;
  }
};

TEST_F(RampTest, RiseAboveTheSedimentEndsTheDropletWithAllItCarries) {
  const Snapshot start = Snapshot::take();
  ErosionParams params;
  params.Kd = 0;  // nothing laid down on the way: the end gets everything
  genDropletErosion(1, params);
  EXPECT_EQ(erosion_stats.pathSteps, uint64_t(WALL - 1));
  EXPECT_EQ(erosion_stats.cutPaths, 0u);
  EXPECT_GT(erosion_stats.eroded, 1.0);
  EXPECT_NEAR(erosion_stats.deposited, erosion_stats.eroded, 1e-5);
  EXPECT_TRUE(wall_untouched(start));
  // The foot of the wall holds the load.
  double foot = 0;
  for (int dz = -2; dz <= 2; ++dz)
    for (int rel = WALL - 2; rel < WALL; ++rel)
      foot += hmap[hm_index(x0 + rel, z0 + dz)] - start.heights[hm_index(x0 + rel, z0 + dz)];
  EXPECT_GT(foot, 0.0);
}

// Deposits blend toward the droplet's colour (here a mix of the blue ramp and the
// red ground); reactions run only with reaction time.
struct BlendCase {
  const char* name;
  bool greenReaction;
  float reactionTime;
  bool expectGreen;
};

class RampBlendTest : public RampTest, public testing::WithParamInterface<BlendCase> {};

TEST_P(RampBlendTest, DepositBlendsColourAndRunsReactionsWithTime) {
  const BlendCase& c = GetParam();
  const Snapshot start = Snapshot::take();
  ErosionParams params;
  params.reactionTime = c.reactionTime;
  if (c.greenReaction) params.reactions.push_back(reaction(v_zero(), v_make(0, 1, 0, 0), 1.0f));
  genDropletErosion(1, params);

  int blended = 0, green = 0;
  for (int i = 0; i < HMAP_CELLS; ++i) {
    D3dColor now = surface[i].color;
    if (now.g() == 255) ++green;
    if (now == start.cells[i].color) continue;
    ASSERT_EQ(now.a(), 255) << i;
    if (!c.expectGreen) {
      ASSERT_EQ(now.g(), 0) << i;
      ASSERT_NEAR(now.r() + now.b(), 255, 2) << i;
    }
    if (start.cells[i].color == 0xFFFF0000u && now.b() > 0) ++blended;
  }
  EXPECT_GT(blended, 0);
  if (c.expectGreen)
    EXPECT_GE(green, 4);
  else
    EXPECT_EQ(green, 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, RampBlendTest,
                         testing::Values(BlendCase{"NoReactions", false, 100.0f, false},
                                         BlendCase{"NoReactionTime", true, 0.0f, false},
                                         BlendCase{"GreenReaction", true, 100.0f, true}),
                         [](const testing::TestParamInfo<BlendCase>& i) { return std::string(i.param.name); });

TEST_F(ErosionTest, DropletStillMovingAfterMaxStepsIsCutAndLosesItsSediment) {
  // A spike under the start feeds the droplet; with nothing laid down on the way it
  // slides over the flat land paying only for each step's rise.
  int x0, z0;
  start_cell(game_rnd_seed, x0, z0);
  hmap[hm_index(x0, z0)] = 100.0f;
  ErosionParams params;
  params.Kd = 0;
  params.Kw = 0;
  std::string log = captured_log(1, params);
  EXPECT_EQ(erosion_stats.cutPaths, 1u);
  EXPECT_EQ(erosion_stats.pathSteps, uint64_t(HeightmapData::MAX_DROPLET_STEPS));
  EXPECT_GT(erosion_stats.lost, 0.0);
  EXPECT_NEAR(erosion_stats.deposited + erosion_stats.lost, erosion_stats.eroded, 1e-4 * erosion_stats.eroded);
  EXPECT_NE(log.find("droplet #0 path is too long!"), std::string::npos) << log;
  EXPECT_NE(log.find(" long paths cut"), std::string::npos) << log;
}

TEST_F(ErosionTest, WithoutErosionRateHeightsAndColoursStayButLayersClearAndReactionsRun) {
  fill_heights(rolling);
  fill_surface(0xFFC08040u, GT_SOIL, ST_GRASS, 0xFF00FF00u);
  const Snapshot start = Snapshot::take();
  ErosionParams params;
  params.Kr = 0;
  uint64_t seed = game_rnd_seed;
  genDropletErosion(500, params);
  EXPECT_TRUE(start.sameHeights());
  int cleared = 0;
  for (int i = 0; i < HMAP_CELLS; ++i) {
    ASSERT_EQ(surface[i].color, start.cells[i].color) << i;  // a droplet without sediment has no colour to give
    if (surface[i].surfaceType() == ST_NONE) ++cleared;
  }
  EXPECT_GT(cleared, 500);

  // The same droplets with a reaction that takes all red away where they end.
  std::memcpy(surface, start.cells.data(), HMAP_CELLS * sizeof(Surface));
  game_rnd_seed = seed;
  params.reactions.push_back(reaction(v_make(1, 0, 0, 0), v_zero(), 1.0f));
  genDropletErosion(500, params);
  EXPECT_TRUE(start.sameHeights());
  int reddened = 0;
  for (int i = 0; i < HMAP_CELLS; ++i) {
    D3dColor was = start.cells[i].color, now = surface[i].color;
    ASSERT_EQ(now.g(), was.g());
    ASSERT_EQ(now.b(), was.b());
    ASSERT_EQ(now.a(), was.a());
    if (now.r() == 0) ++reddened;
  }
  EXPECT_GE(reddened, 500);
}

struct ReactionCase {
  const char* name;
  float start;
  int exponent;
  float rate, time;
  float expected;
};

class ReactionTest : public testing::TestWithParam<ReactionCase> {};

TEST_P(ReactionTest, ReactionStepsStopAtZeroAndAtTheStepLimit) {
  const ReactionCase& c = GetParam();
  ErosionParams params;
  params.reactionTime = c.time;
  ErosionReaction r{v_make(-c.rate, 0, 0, 0), {c.exponent, 0, 0, 0}};
  params.reactions.push_back(r);
  vec4f out = HeightmapData::runErosionReactions(v_make(c.start, 0.25f, 0.5f, 1.0f), params);
  EXPECT_FLOAT_EQ(v_getx(out), c.expected);
  EXPECT_FLOAT_EQ(v_gety(out), 0.25f);
  EXPECT_FLOAT_EQ(v_getw(out), 1.0f);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReactionTest,
    testing::Values(
        // d r / dt = -r^2: 0.5 - 0.25 after one unit of time, exactly 0 when time is ample
        ReactionCase{"SquareShortTime", 0.5f, 2, 1.0f, 1.0f, 0.25f},
        ReactionCase{"SquareReachesZero", 0.5f, 2, 1.0f, 100.0f, 0.0f},
        // a constant fall from 0 cannot move: the sub-step limit ends the loop
        ReactionCase{"StuckAtZeroIsBounded", 0.0f, 0, 1.0f, 100.0f, 0.0f},
        ReactionCase{"NoTime", 0.5f, 1, 1.0f, 0.0f, 0.5f}),
    [](const testing::TestParamInfo<ReactionCase>& i) { return std::string(i.param.name); });

}  // namespace
