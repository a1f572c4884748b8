// The fluid step: spreading and conservation, evaporation, lava yield and
// solidification, blocked faces and foam, and water meeting lava.
#include <cmath>

#include "sim_fixture.h"

using namespace HeightmapData;

namespace {

// The expected numbers in these tests are worked out for this step length.
constexpr float DT = 0.05f;

// A step as the world runs it: the state to step from is in `water`.
void step(int n = 1) {
  for (int i = 0; i < n; ++i) simWater(DT);
}

// Land of height h on the four neighbours of (x, z): a pit nothing flows out of.
void wallIn(int x, int z, float h) {
  // Sets the target along with the land, so that the two agree at the walls.
  const int off[4][2] = {{-1, 0}, {1, 0}, {0, -1}, {0, 1}};
  for (auto& o : off) hmap[hm_index(x + o[0], z + o[1])] = target_hmap[hm_index(x + o[0], z + o[1])] = h;
}

}  // namespace

TEST_F(SimTest, SingleWaterCellSpreadsToItsFourNeighbours) {
  cell(40, 40).depth = 0.3f;
  step();
  EXPECT_FLOAT_EQ(cell(40, 40).vx, 0.15f);
  // The west face is stored in the cell at x = 39, and flow out of the middle cell runs toward -x
  // there.
  EXPECT_FLOAT_EQ(cell(39, 40).vx, -0.15f);
  EXPECT_FLOAT_EQ(cell(40, 40).vz, 0.15f);
  EXPECT_FLOAT_EQ(cell(40, 39).vz, -0.15f);
  EXPECT_NEAR(cell(40, 40).depth, 0.17955f, 1e-6f);
  for (auto [x, z] : {std::pair{39, 40}, {41, 40}, {40, 39}, {40, 41}})
    EXPECT_NEAR(cell(x, z).depth, 0.03f, 1e-6f) << x << "," << z;
  EXPECT_NEAR(total(false), 0.3 - 0.00045, 1e-6);
}

namespace {

// Walls keep the fluid in its cell, so the change in depth is evaporation or solidification alone.
struct PitCase {
  const char* name;
  float depth;     // start, in a walled pit
  float expected;  // after one step
  float solidified;
};

const PitCase kPitCases[] = {
    {"ThinWaterVanishes", 0.005f, 0, 0},
    {"ShallowWaterEvaporates", 0.3f, 0.3f - 0.00045f, 0},
    {"DeepWaterKeepsItsDepth", 0.6f, 0.6f, 0},
    {"ThinLavaSolidifiesWhole", -0.002f, 0, 0.002f},
    {"DeepLavaSolidifiesSlowly", -1.0f, -0.9975f, 0.0025f},
};

class FluidInPit : public SimTest, public testing::WithParamInterface<PitCase> {};

}  // namespace

TEST_P(FluidInPit, OneStep) {
  const PitCase& c = GetParam();
  wallIn(60, 60, 5);
  cell(60, 60).depth = c.depth;
  step();
  EXPECT_NEAR(cell(60, 60).depth, c.expected, 1e-6f);
  // What solidifies raises land and target by the same amount.
  EXPECT_NEAR(land(60, 60), c.solidified, 1e-7f);
  EXPECT_NEAR(target(60, 60), c.solidified, 1e-7f);
  for (auto [x, z] : {std::pair{59, 60}, {61, 60}, {60, 59}, {60, 61}}) EXPECT_EQ(cell(x, z).depth, 0.0f);
}

INSTANTIATE_TEST_SUITE_P(Cases, FluidInPit, testing::ValuesIn(kPitCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SimTest, SolidifyingLavaDarkensTheGround) {
  wallIn(60, 60, 5);
  cell(60, 60).depth = -0.002f;
  // Starts from an even grey, so that equal red and green afterwards show it darkened without a
  // tint.
  surface[hm_index(60, 60)].color = 0xff808080u;
  step();
  D3dColor c = surface[hm_index(60, 60)].color;
  EXPECT_LT(c.r(), 0x80);
  EXPECT_LT(c.a(), 0xff);
  EXPECT_EQ(c.r(), c.g());
}

// The depths add up to only 0.04, so the pair stays put even though the land falls by 1 between
// them.
TEST_F(SimTest, ThinLavaPairNeverFlows) {
  setLand(71, 30, -1);  // downhill for any flow
  cell(70, 30).depth = -0.03f;
  cell(71, 30).depth = -0.01f;
  for (int s = 0; s < 10; ++s) {
    float a = cell(70, 30).depth, b = cell(71, 30).depth;
    step();
    EXPECT_EQ(cell(70, 30).vx, 0.0f);
    // Both depths stay above 0.003 for all ten steps, so each step takes the slow share, 0.05 * DT
    // = 0.0025 of the depth.
    EXPECT_FLOAT_EQ(cell(70, 30).depth, a * (1 - 0.0025f)) << "only solidification";
    EXPECT_FLOAT_EQ(cell(71, 30).depth, b * (1 - 0.0025f));
  }
}

TEST_F(SimTest, ThickLavaFlowsAndIsConservedWithWhatSolidified) {
  for (int x = 0; x < 6; ++x) cell(100 + x, 100).depth = -2.0f;
  // Solidified lava can only be measured as growth of the land. Six cells of depth 2 make 12,
  // which lava and new land must still add up to.
  double land0 = landTotal();
  step(20);
  EXPECT_LT(cell(99, 100).depth, 0.0f) << "lava spread";
  double solid = landTotal() - land0;
  EXPECT_GT(solid, 0);
  EXPECT_NEAR(total(true) + solid, 12.0, 1e-4);
  EXPECT_EQ(total(false), 0.0);
}

TEST_F(SimTest, FaceTowardHigherLandIsBlockedAndFoams) {
  cell(10, 10).depth = 0.3f;
  setLand(11, 10, 1);
  step();
  // The higher land pushes toward -x, (0.3 - 1) * 0.5 = -0.35, but the dry cell on that side has
  // nothing to give, so the face is blocked.
  EXPECT_EQ(cell(10, 10).vx, 0.0f);
  EXPECT_FLOAT_EQ(cell(10, 10).vz, 0.15f) << "the open face flows";
  // 3.2 w^2 (w = -0.35) + 3.2 D^2 (D = 0.15) + 0.01 for the blocked face
  EXPECT_NEAR(cell(10, 10).foam, 0.474f, 1e-5f);
}

// Without fluid both faces of a cell are blocked and add 0.01 each, while 0.75 of the foam is kept
// per step. It settles where f = 0.02 + 0.75 f, at 0.08; after 80 steps the starting value no
// longer matters.
TEST_F(SimTest, NoFluidFoamSettlesAtBlockedFaceLevel) {
  for (int i = 0; i < HMAP_CELLS; ++i) hmap[i] = target_hmap[i] = 0.7f;  // flat: no pressure term
  std::vector<float> land0(hmap, hmap + HMAP_CELLS);
  step(80);
  for (int i = 0; i < HMAP_CELLS; i += 97) {
    ASSERT_NEAR(water[i].foam, 0.08f, 1e-5f) << i;
    ASSERT_EQ(water[i].depth, 0.0f);
    ASSERT_EQ(hmap[i], land0[i]);
  }
}

TEST_F(SimTest, DeepWaterIsConservedAndRunsDownhill) {
  // A valley running along z: land falls toward x = 160.
  for (int z = 0; z < HMAP_SIZE; ++z)
    for (int x = 96; x < 224; ++x) setLand(x, z, std::fabs(float(x) - 160) * 0.05f);
  double mass = 0, moment = 0;
  // A band along the whole z axis on the west slope, with its centre at x = 123.5; the valley
  // floor at 160 lies toward +x.
  for (int z = 0; z < HMAP_SIZE; ++z)
    for (int x = 120; x < 128; ++x) {
      cell(x, z).depth = 2.0f;
      mass += 2.0;
      moment += 2.0 * x;
    }
  step(30);
  double m = 0, mx = 0;
  for (int z = 0; z < HMAP_SIZE; ++z)
    for (int x = 0; x < HMAP_SIZE; ++x)
      if (cell(x, z).depth > 0) {
        m += cell(x, z).depth;
        mx += cell(x, z).depth * x;
      }
  // Only rounding may add water, hence the tiny margin above.
  EXPECT_LE(m, mass * (1 + 1e-5));
  EXPECT_GE(m, mass * (1 - 0.0015 * 30));  // evaporation of the thin edge at most
  EXPECT_GT(mx / m, moment / mass + 1.0) << "centre of the water moved downhill";
}

// Calls add_water directly, without a step. Of the 0.5 added, 0.2 meets the lava and becomes land,
// and 0.3 stays as water. The land and depth results hold at both qualities, vapour is reported
// only at quality 1.
TEST_F(SimTest, WaterIntoLavaMakesLandAndVapour) {
  struct QualityCase {
    int quality;
    size_t calls;
  };
  for (QualityCase q : {QualityCase{1, 1}, QualityCase{0, 0}}) {
    // Without this the second case would start on the land raised by the first.
    HeightmapData::reset();
    vapor_calls.clear();
    gfx_quality = q.quality;
    cell(20, 30).depth = -0.2f;
    add_water(hm_index(20, 30), 0.5f);
    EXPECT_NEAR(cell(20, 30).depth, 0.3f, 1e-6f);
    EXPECT_FLOAT_EQ(land(20, 30), 0.2f);
    EXPECT_FLOAT_EQ(target(20, 30), 0.2f);
    const Surface& s = surface[hm_index(20, 30)];
    EXPECT_EQ(s.surfaceType(), ST_ASH);
    EXPECT_EQ(uint32_t(s.topColor), 0x800a0a0au);
    EXPECT_EQ(uint32_t(s.color), 0x00030303u);
    ASSERT_EQ(vapor_calls.size(), q.calls) << "quality " << q.quality;
    if (q.calls) {
      EXPECT_EQ(vapor_calls[0].x, 20);
      EXPECT_EQ(vapor_calls[0].z, 30);
      // The new surface: land 0.2 plus the remaining depth 0.3.
      EXPECT_NEAR(vapor_calls[0].surface, 0.5f, 1e-6f);
      EXPECT_FLOAT_EQ(vapor_calls[0].amount, 0.2f);
    }
  }
}

TEST_F(SimTest, LavaIntoWaterStopsItWhenItOverwhelms) {
  HeightmapData::Water& w = cell(5, 6);
  w = {0.1f, 1.0f, -2.0f, 0};
  add_lava(hm_index(5, 6), 0.05f);
  EXPECT_FLOAT_EQ(w.depth, 0.05f);
  EXPECT_EQ(w.vx, 1.0f) << "water still there keeps moving";
  // Only 0.05 of water is left to meet 0.3 of lava, so the cell turns to lava of depth 0.25 and
  // loses the water's velocity. The two meetings together raise the land by 0.1.
  add_lava(hm_index(5, 6), 0.3f);
  EXPECT_FLOAT_EQ(w.depth, -0.25f);
  EXPECT_EQ(w.vx, 0.0f);
  EXPECT_EQ(w.vz, 0.0f);
  EXPECT_FLOAT_EQ(land(5, 6), 0.1f);
  ASSERT_EQ(vapor_calls.size(), 2u);
  EXPECT_NEAR(vapor_calls[1].surface, 0.25f + 0.1f, 1e-6f);
}

// Draining stops at 0 instead of crossing over into the other fluid, and a cell holding the other
// kind is left as it was.
TEST_F(SimTest, NegativeAmountsOnlyDrainTheirOwnFluid) {
  struct Case {
    float depth;
    bool water;
    float a, expected;
  };
  const Case cases[] = {
      {0.5f, true, -0.2f, 0.3f},  {0.1f, true, -0.2f, 0},    {-0.5f, true, -0.2f, -0.5f},
      {-0.5f, false, -0.2f, -0.3f}, {-0.1f, false, -0.2f, 0}, {0.5f, false, -0.2f, 0.5f},
  };
  for (const Case& c : cases) {
    cell(1, 1).depth = c.depth;
    if (c.water)
      add_water(hm_index(1, 1), c.a);
    else
      add_lava(hm_index(1, 1), c.a);
    EXPECT_FLOAT_EQ(cell(1, 1).depth, c.expected) << c.depth << (c.water ? " water " : " lava ") << c.a;
  }
  EXPECT_EQ(land(1, 1), 0.0f);
}

TEST_F(SimTest, WaterCellTurnedToLavaEarlierInThePassGivesNothing) {
  // Lava at (10, 10) walled in on three sides and pushed east into a shallow pond.
  setLand(10, 10, 1);
  setLand(9, 10, 5);
  setLand(10, 9, 5);
  setLand(10, 11, 5);
  // The velocity of 10 fades to about 5.2 on the east face, enough for an outflow limit of about
  // 1.03, more than the 0.9975 of lava left after solidifying.
  cell(10, 10) = {-1.0f, 10.0f, 0, 0};
  cell(11, 10).depth = 0.3f;
  step();
  EXPECT_EQ(cell(10, 10).depth, 0.0f) << "all the lava left";
  // The pass reaches x = 10 before x = 11, so the pond is already lava when its turn comes,
  // although the step began with water there.
  EXPECT_NEAR(cell(11, 10).depth, -(1.0f - 0.0025f - 0.3f), 1e-5f);
  EXPECT_EQ(total(false), 0.0) << "no water made from the lava";
  ASSERT_EQ(vapor_calls.size(), 1u);
  EXPECT_EQ(vapor_calls[0].x, 11);
  EXPECT_FLOAT_EQ(vapor_calls[0].amount, 0.3f);
  // The land set up above adds up to 1 + 3 * 5 = 16; growth beyond that plus the remaining lava
  // gives back the starting 1.0.
  EXPECT_NEAR(total(true) + (landTotal() - 16), 1.0, 1e-5);
}

TEST_F(SimTest, StepIsDeterministicAndSurvivesWildVelocities) {
  RandomGen g(77);
  for (int i = 0; i < HMAP_CELLS; ++i) {
    hmap[i] = target_hmap[i] = g.nextSigned() * 3;
    water[i] = {g.nextSigned() * 1.5f, g.nextSigned(), g.nextSigned(), g.nextFloat()};
  }
  water[5] = {1, 1e30f, -1e30f, 0};
  water[6] = {-1, NAN, INFINITY, 0};
  std::vector<uint8_t> start(WORLD_DATA_SIZE);
  std::memcpy(start.data(), hmap, HMAP_CELLS * 4);
  std::memcpy(start.data() + HMAP_CELLS * 4, water, HMAP_CELLS * 16);
  std::vector<Surface> surf0(surface, surface + HMAP_CELLS);

  // Restores land, target, water and surface before stepping, so that both runs begin alike. The
  // target is filled from the land, as the two were set equal above.
  auto run = [&] {
    std::memcpy(hmap, start.data(), HMAP_CELLS * 4);
    std::memcpy(target_hmap, start.data(), HMAP_CELLS * 4);
    std::memcpy(water, start.data() + HMAP_CELLS * 4, HMAP_CELLS * 16);
    std::copy(surf0.begin(), surf0.end(), surface);
    step(5);
    // 32 bytes per cell: 4 of land, 16 of water and 12 of surface.
    std::vector<uint8_t> out(HMAP_CELLS * 32);
    std::memcpy(out.data(), hmap, HMAP_CELLS * 4);
    std::memcpy(out.data() + HMAP_CELLS * 4, water, HMAP_CELLS * 16);
    std::memcpy(out.data() + HMAP_CELLS * 20, surface, HMAP_CELLS * 12);
    return out;
  };
  // Compares bytes, so NaN values left in the state cannot make equal runs differ.
  EXPECT_EQ(run(), run());
}
