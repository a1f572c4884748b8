// Lightning bolts: the path (segments, quadratic shape, noise, world edge), its
// determinism for a seed, ageing and removal, and the flickering ribbon drawn.
#include "fx/lightning.h"

#include "core/randomGen.h"
#include "fx_fixture.h"

namespace {

using fxtest::near3;
using fxtest::pos_of;

// Each test adds bolts through add() and reads them back from lightning_bolts in the order they
// were added. Drawing tests put a CpuWriter in place before render_lightning and then inspect the
// vertices it collected. The random seed and the camera are set before each test, because the
// noise depends on the first and the ribbon's sides on the second.
class Lightning : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_common_fx();
    game_rnd_seed = 12345;
    fxtest::place_camera(0, 50, 0);
  }
  static LightningBolt& bolt(int i) { return lightning_bolts[i]; }
  // The noise scale is fixed at 2 here, so tests that vary it call add_lightning_fx directly.
  static void add(vec4f from, vec4f to, vec4f ctrl, float amplitude, int segments, float life = 1.0f,
                  float width = 0.5f, D3dColor c = D3dColor(0xFFFFFFFFu)) {
    add_lightning_fx(from, to, ctrl, width, 2.0f, amplitude, life, c, segments);
  }
};

TEST_F(Lightning, FewerThanThreeSegmentsGiveThreePoints) {
  struct Case {
    int segments, points;
  } cases[] = {{-4, 3}, {0, 3}, {1, 3}, {2, 3}, {3, 3}, {9, 9}};
  // The segment argument is really the number of points: 9 gives 9 points, and anything below 3 is
  // raised to 3, negative values included. The reset makes each new bolt number 0 again.
  for (const Case& c : cases) {
    reset_common_fx();
    add(v_zero(), v_make(10, 0, 0, 0), v_zero(), 1.0f, c.segments);
    EXPECT_EQ(bolt(0).points.size(), c.points) << c.segments;
  }
}

// The control vector is the direction in which the path leaves its start, not a point it passes
// through. The path still ends exactly at the far end, since at t = 1 the control terms cancel. In
// the first bolt t = 0.5 gives (12.5, 3.75, 10).
TEST_F(Lightning, WithoutNoiseThePathIsTheQuadratic) {
  const vec4f from = v_make(10, 0, 10, 0), to = v_make(20, 5, 10, 0), ctrl = v_make(0, 10, 0, 0);
  add(from, to, ctrl, 0.0f, 5);
  add(from, to, v_zero(), 0.0f, 5);
  for (int j = 0; j < 5; j++) {
    float t = j / 4.0f;
    vec4f q = v_add(v_add(from, v_mul(ctrl, t)), v_mul(v_sub(v_sub(to, from), ctrl), t * t));
    EXPECT_TRUE(near3(bolt(0).points[j].pos, q)) << j;
    // With a zero control vector the points stay on the straight line but crowd towards the start:
    // point 1 of 5 lies at 1/16 of the way, not at 1/4.
    EXPECT_TRUE(near3(bolt(1).points[j].pos, v_lerp(from, to, t * t))) << "straight line " << j;
  }
}

TEST_F(Lightning, NoiseDisplacesTheMiddleButNotTheEnds) {
  const vec4f from = v_make(0, 10, 0, 0), to = v_make(30, 10, 0, 0);
  add(from, to, v_zero(), 3.0f, 16, 1.0f, 0.5f, D3dColor(0xFF8080FFu));
  const LightningBolt& b = bolt(0);
  EXPECT_TRUE(near3(b.points[0].pos, from));
  EXPECT_TRUE(near3(b.points[15].pos, to));
  float off = 0;
  for (int j = 1; j < 15; j++) {
    float t = j / 15.0f;
    // The offset is measured from the noise-free point at t * t, so the uneven spacing of the
    // points is not mistaken for noise.
    vec4f d = v_sub(b.points[j].pos, v_lerp(from, to, t * t));
    off = std::max(off, v_getx(v_len3(d)));
    EXPECT_LE(v_getx(v_len3(d)), 3.0f * 4.5f);  // the amplitude times the largest fractal sum
  }
  // Without this lower bound a path with no noise at all would also pass the limit above.
  EXPECT_GT(off, 0.05f) << "a noisy path";
  // The end points store colour 0 whatever colour was asked for, so the ribbon fades out towards
  // both ends.
  EXPECT_EQ(b.points[0].color.u, 0u);
  EXPECT_EQ(b.points[15].color.u, 0u);
  for (int j = 1; j < 15; j++) EXPECT_EQ(b.points[j].color.u, 0xFF8080FFu);
  // u runs along the arc: 0.0625 / width per unit of length, from a start in [0, 1).
  EXPECT_GE(b.points[0].texcoord, 0.0f);
  EXPECT_LT(b.points[0].texcoord, 1.0f);
  for (int j = 1; j < 16; j++) {
    float len = v_getx(v_len3(v_sub(b.points[j].pos, b.points[j - 1].pos)));
    // The width is 0.5, so the rate is 0.0625 / 0.5 = 0.125. The length is taken between the
    // displaced points, so noise that lengthens the path also uses more texture.
    EXPECT_NEAR(b.points[j].texcoord - b.points[j - 1].texcoord, 0.125f * len, 1e-4f) << j;
  }
}

TEST_F(Lightning, SameSeedSamePathAndFourDraws) {
  uint64_t expect = 777;
  // rnd_next advances the seed it is given, so four calls on a copy give the value the game's seed
  // must hold after one bolt. The number of draws matters because that seed is shared: one draw
  // more or less would shift the result of every later user.
  for (int i = 0; i < 4; i++) rnd_next(expect);
  game_rnd_seed = 777;
  add(v_zero(), v_make(20, 0, 0, 0), v_make(0, 5, 0, 0), 2.0f, 12);
  EXPECT_EQ(game_rnd_seed, expect);
  game_rnd_seed = 777;
  add(v_zero(), v_make(20, 0, 0, 0), v_make(0, 5, 0, 0), 2.0f, 12);
  game_rnd_seed = 778;
  add(v_zero(), v_make(20, 0, 0, 0), v_make(0, 5, 0, 0), 2.0f, 12);
  bool differs = false;
  for (int j = 0; j < 12; j++) {
    // Tolerance 0 asks for identical positions, not merely close ones.
    EXPECT_TRUE(near3(bolt(0).points[j].pos, bolt(1).points[j].pos, 0)) << j;
    EXPECT_EQ(bolt(0).points[j].texcoord, bolt(1).points[j].texcoord);
    differs |= !near3(bolt(0).points[j].pos, bolt(2).points[j].pos, 1e-3f);
  }
  EXPECT_TRUE(differs) << "another seed, another path";
}

TEST_F(Lightning, BoltAcrossTheWorldsEdgeTakesTheShortWay) {
  // From x = 250 to x = 6 is 244 units back but only 12 forward across the edge of the 256-unit
  // world. The end is therefore stored as 262, outside the world, which keeps the points
  // continuous.
  add(v_make(250, 0, 5, 0), v_make(6, 0, 5, 0), v_zero(), 0.0f, 4);
  const LightningBolt& b = bolt(0);
  EXPECT_TRUE(near3(b.points[3].pos, v_make(262, 0, 5, 0)));
  // Drawn in the camera's image of the world.
  fxtest::place_camera(2, 50, 5);
  fxtest::CpuWriter w;
  render_lightning(0.0f);
  auto v = w.records<FxVertex>();
  // Four points make three segments of two triangles each, so 18 vertices.
  ASSERT_EQ(v.size(), 18u);
  for (const FxVertex& x : v) {
    // Seen from x = 2 the bolt's 250 to 262 becomes -6 to 6. The extra 0.6 leaves room for the
    // ribbon's width.
    EXPECT_GE(x.x, -6.6f);
    EXPECT_LE(x.x, 6.6f);
  }
}

// A width or noise scale of 0 (and a bolt seen along its own line) gives finite
// points and vertices: no texture advance, no varying noise, no side vector.
TEST_F(Lightning, ZeroWidthOrNoiseScaleGivesFiniteVertices) {
  struct Case {
    float width, noiseScale, lifetime;
  } cases[] = {{0, 1, 1}, {0.3f, 0, 1}, {0, 0, 1}, {-1, 1, 1}, {0.3f, 1, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "width " << c.width << ", noise scale " << c.noiseScale);
    // Only the bolts are cleared, so the list holds just the two bolts of this case.
    reset_lightning();
    add_lightning_fx(v_make(10, 5, 10, 0), v_make(20, 5, 10, 0), v_zero(), c.width, c.noiseScale, 2, c.lifetime,
                     D3dColor(0xFFFFFFFFu), 8);
    add_lightning_fx(v_make(0, 5, 0, 0), v_make(0, 5, 0, 0), v_zero(), c.width, c.noiseScale, 0, c.lifetime,
                     D3dColor(0xFFFFFFFFu), 4);  // all points on one spot
    for (const LightningBolt& b : lightning_bolts)
      for (const LightningPoint& p : b.points) {
        EXPECT_TRUE(std::isfinite(v_getx(p.pos)) && std::isfinite(v_gety(p.pos)) && std::isfinite(v_getz(p.pos)));
        EXPECT_TRUE(std::isfinite(p.texcoord));
      }
    fxtest::CpuWriter w;
    render_lightning(0.0f);
    auto v = w.records<FxVertex>();
    // An empty result would let the loop below pass without checking anything.
    ASSERT_FALSE(v.empty());
    for (const FxVertex& x : v)
      ASSERT_TRUE(std::isfinite(x.x) && std::isfinite(x.y) && std::isfinite(x.z) && std::isfinite(x.u) &&
                  std::isfinite(x.v));
  }
}

TEST_F(Lightning, AgesOutAtItsLifetimeAndTheLastTakesTheGap) {
  add(v_zero(), v_make(5, 0, 0, 0), v_zero(), 0, 3, 0.5f, 1.0f);
  // A life of 0.5 is ten steps of 0.05: the bolt is still there after nine and goes on the tenth.
  for (int i = 0; i < 9; i++) update_common_fx(FX_STEP);
  ASSERT_EQ(lightning_bolts.size(), 1);
  update_common_fx(FX_STEP);
  EXPECT_EQ(lightning_bolts.size(), 0);

  // The widths 1, 2 and 3 serve as labels to tell the bolts apart after the removal.
  add(v_zero(), v_make(5, 0, 0, 0), v_zero(), 0, 3, 0.05f, 1.0f);
  add(v_zero(), v_make(5, 0, 0, 0), v_zero(), 0, 3, 1.0f, 2.0f);
  add(v_zero(), v_make(5, 0, 0, 0), v_zero(), 0, 3, 1.0f, 3.0f);
  update_common_fx(FX_STEP);
  ASSERT_EQ(lightning_bolts.size(), 2);
  // The first bolt expires and the last one moves into slot 0, so the order changes. An index or
  // reference to a bolt must not be kept across an update.
  EXPECT_EQ(bolt(0).width, 3.0f);
  EXPECT_EQ(bolt(1).width, 2.0f);
  reset_common_fx();
  EXPECT_EQ(lightning_bolts.size(), 0);
}

TEST_F(Lightning, PulseRunsFromStartToEndOverTheLife) {
  // The arguments are the fraction of life, the point's index and the number of points, so index
  // 10 of 11 is the far end.
  EXPECT_EQ(lightning_pulse(0.0f, 5, 11), 0.0f);
  EXPECT_EQ(lightning_pulse(1.0f, 5, 11), 0.0f);
  EXPECT_EQ(lightning_pulse(0.5f, 5, 11), 1.0f);
  EXPECT_EQ(lightning_pulse(0.25f, 10, 11), 0.0f) << "the window has not reached the end yet";
  EXPECT_EQ(lightning_pulse(0.75f, 10, 11), 1.0f);
  float edge = lightning_pulse(0.5f - 0.5f / 40, 0, 11);  // half way up the window's rim
  EXPECT_GT(edge, 0.0f);
  EXPECT_LT(edge, 1.0f);
}

TEST_F(Lightning, RibbonFlickersOnlyInTheMiddleOfItsLife) {
  add(v_make(0, 0, 10, 0), v_make(20, 0, 10, 0), v_zero(), 0.0f, 5, 1.0f, 0.5f, D3dColor(0xFF4080FFu));
  // Setting the age directly reaches a given moment without stepping. Five points make four
  // segments, hence 8 triangles and 24 vertices.
  auto frame = [](float age, float since) {
    bolt(0).age = age;
    fxtest::CpuWriter w;
    render_lightning(since);
    EXPECT_EQ(w.count(), 8);
    return w.records<FxVertex>();
  };
  // The lifetime is 1, so the age is also the life fraction. A bolt past its life is still written
  // in full, but with colour 0.
  for (float s : {0.0f, 1.0f, 1.3f}) {
    auto v = frame(s, 0.0f);
    ASSERT_EQ(v.size(), 24u);
    for (const FxVertex& x : v) EXPECT_EQ(x.color.u, 0u) << s;
  }
  auto v = frame(0.45f, 0.05f);  // s = 0.5
  ASSERT_EQ(v.size(), 24u);
  // Vertex 2 of each group of six belongs to the segment's far point, so vertices 2, 8 and 20
  // belong to points 1, 2 and 4.
  EXPECT_EQ(v[2].color.u, 0xFF4080FFu);   // point 1
  EXPECT_EQ(v[8].color.u, 0xFF4080FFu);   // point 2
  EXPECT_EQ(v[20].color.u, 0u);           // point 4: stored colour 0
  // Camera right above the bolt: the sides lie across it in the ground plane, width 0.5
  // (points at t^2 along the straight path: point 1 at x = 20 / 16).
  fxtest::place_camera(0, 50, 10);
  v = frame(0.45f, 0.05f);
  // Either side of the line is accepted, because the test does not fix which way the side vector
  // points.
  EXPECT_TRUE(near3(pos_of(v[2]), v_make(1.25f, 0, 10.5f, 0), 2e-3f) ||
              near3(pos_of(v[2]), v_make(1.25f, 0, 9.5f, 0), 2e-3f));
  EXPECT_EQ(v[2].v, 0.0f);
  EXPECT_EQ(v[4].v, 1.0f);
  // The width reaches out to each side of the path, so a width of 0.5 makes a ribbon 1.0 across.
  EXPECT_NEAR(std::fabs(v[2].z - v[4].z), 1.0f, 2e-3f);
  EXPECT_EQ(v[2].u, bolt(0).points[1].texcoord);
}

}  // namespace
