// Trails: the pool and its free list, pushing across the world's edge, drifting,
// shrinking away, and the ribbon and head sprite a frame draws for them.
#include "fx/trailFx.h"

#include "core/ramps.h"
#include "fx_fixture.h"

namespace {

using fxtest::near3;
using fxtest::pos_of;

class Trails : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_common_fx();
    fxtest::place_camera(0, 0, 0);
  }
  static const vec4f side() { return v_make(0, 0.5f, 0, 0); }
  static int add(vec4f pos, float headSize = 0, D3dColor c = D3dColor(0xFFFFFFFFu)) {
    return add_trail_fx(pos, v_zero(), side(), headSize, c);
  }
  // The frame's vertices for one trail at stepFraction f.
  static std::vector<FxVertex> draw(float f) {
    fxtest::CpuWriter w;
    render_trails(f);
    return w.records<FxVertex>();
  }
};

TEST_F(Trails, PoolRunsOutAndReusesAKilledTrail) {
  for (int i = 0; i < MAX_TRAILS; i++) ASSERT_EQ(add(v_zero()), i);
  EXPECT_EQ(add(v_zero()), -1);
  kill_trail_fx(7);
  EXPECT_FALSE(trail_pool[7].isAlive());
  kill_trail_fx(7);  // dead: left alone, not pushed twice
  EXPECT_EQ(add(v_zero()), 7);
  EXPECT_EQ(add(v_zero()), -1);
}

TEST_F(Trails, LiveTrailAtTheFreeListHeadIsFatal) {
  int t = add(v_zero());
  kill_trail_fx(t);
  trail_pool[t].count = 3;  // a broken list: the head is alive
  EXPECT_EXIT(add(v_zero()), testing::ExitedWithCode(100),
              "trailFx\\([0-9]+\\): failed ASSERT\\(!tr.isAlive\\(\\)\\)");
}

TEST_F(Trails, OutOfRangeIndicesDoNothing) {
  int t = add(v_zero(), 0, D3dColor(0x11223344u));
  for (int bad : {-1, MAX_TRAILS, 1 << 30}) {
    set_trail_color(bad, D3dColor(0xFFu));
    stop_trail_fx(bad);
    kill_trail_fx(bad);
    set_trail_tc(bad, 9, 9, 9, 9, 9);
    set_trail_ramp(bad, &default_trail_ramp);
    add_trail_point(bad, v_zero(), v_zero(), v_zero());
  }
  EXPECT_EQ(trail_pool[t].color.u, 0x11223344u);
  EXPECT_EQ(trail_pool[t].count, 1);
  EXPECT_FALSE(trail_pool[t].stopping);
}

TEST_F(Trails, FirstPointCarriesTheColourAndTheDefaults) {
  int t = add(v_make(3, 4, 5, 0), 2.0f, D3dColor(0xFF102030u));
  const TrailFx& tr = trail_pool[t];
  EXPECT_EQ(tr.count, 1);
  EXPECT_EQ(tr.head, 15);
  EXPECT_EQ(tr.points[tr.head].color.u, 0xFF102030u);
  EXPECT_TRUE(near3(tr.points[tr.head].prevPos, v_make(3, 4, 5, 0), 0));
  EXPECT_EQ(tr.ramp, &default_trail_ramp);
  EXPECT_EQ(tr.tc[0], 1.0f);
  EXPECT_EQ(tr.tc[4], 0.25f);
  set_trail_color(t, D3dColor(0xFF00FF00u));
  add_trail_point(t, v_make(3, 4, 6, 0), v_zero(), side());
  EXPECT_EQ(tr.points[tr.head].color.u, 0xFF00FF00u);
  set_trail_ramp(t, nullptr);  // refused: the ribbon always has a ramp
  EXPECT_EQ(tr.ramp, &default_trail_ramp);
}

// Setters on a trail that is not alive change nothing: the next trail taken from
// the free list starts from the defaults, not from what was set on a dead one.
TEST_F(Trails, SettersOnADeadTrailDoNotCarryOver) {
  static ColorRamp other(v_splats(1.0f), v_splats(1.0f), v_splats(1.0f), 0.5f, 0.5f);
  int t = add_trail_fx(v_zero(), v_zero(), v_zero(), 0, D3dColor(0xFF00FF00u));
  kill_trail_fx(t);
  set_trail_ramp(t, &other);
  set_trail_tc(t, 9, 9, 9, 9, 9);
  set_trail_color(t, D3dColor(0xFFFF0000u));
  int again = add_trail_fx(v_zero(), v_zero(), v_zero(), 0, D3dColor(0xFF0000FFu));
  ASSERT_EQ(again, t);
  const TrailFx& tr = trail_pool[again];
  EXPECT_EQ(tr.ramp, &default_trail_ramp);
  const float defaults[5] = {1, 0, 0, 0, 0.25f};
  for (int i = 0; i < 5; i++) EXPECT_EQ(tr.tc[i], defaults[i]) << "tc" << i;
  EXPECT_EQ(tr.points[tr.head].color, D3dColor(0xFF0000FFu));
  set_trail_tc(again, 2, 0, 0, 0, 0.5f);  // a live trail takes them
  EXPECT_EQ(tr.tc[0], 2.0f);
}

TEST_F(Trails, SeventeenthPointReplacesTheOldest) {
  int t = add(v_make(0, 0, 0, 0));
  for (int i = 1; i <= 16; i++) add_trail_point(t, v_make(float(i), 0, 0, 0), v_zero(), side());
  const TrailFx& tr = trail_pool[t];
  EXPECT_EQ(tr.count, 16);
  EXPECT_EQ(tr.head, 15);  // wrapped round once
  float oldest = v_getx(tr.points[(tr.head + 15) % 16].pos);
  EXPECT_GT(oldest, 0.0f) << "the first point is gone";
}

TEST_F(Trails, PointAcrossTheWorldsEdgeStaysNextToTheLast) {
  int t = add(v_make(255.9f, 0, 10, 0));
  add_trail_point(t, v_make(0.1f, 0, 10, 0), v_zero(), side());
  const TrailFx& tr = trail_pool[t];
  EXPECT_TRUE(near3(tr.points[tr.head].pos, v_make(256.1f, 0, 10, 0)));
  // Drawn as a short ribbon near the camera's image of the world.
  fxtest::place_camera(1, 0, 10);
  auto v = draw(1.0f);
  ASSERT_EQ(v.size(), 6u);
  for (const FxVertex& x : v) EXPECT_LT(std::fabs(x.x - 0.0f), 0.2f) << x.x;
}

TEST_F(Trails, UpdateDriftsAndKeepsTheHeadInsideTheWorld) {
  int t = add_trail_fx(v_make(255.0f, 1, -3.0f, 0), v_make(40, 0, 0, 0), side(), 0, D3dColor(0xFFFFFFFFu));
  set_trail_tc(t, 1, 2, 0, 0, 0.25f);
  update_trails(FX_STEP);
  const TrailPoint& p = trail_pool[t].points[trail_pool[t].head];
  EXPECT_TRUE(near3(p.prevPos, v_make(255.0f, 1, 253.0f, 0)));
  EXPECT_TRUE(near3(p.pos, v_make(257.0f, 1, 253.0f, 0)));
  EXPECT_FLOAT_EQ(trail_pool[t].tc[2], 0.1f);
  update_trails(FX_STEP);
  EXPECT_TRUE(near3(p.pos, v_make(3.0f, 1, 253.0f, 0), 1e-3f));
}

TEST_F(Trails, StoppedTrailShrinksOnePointPerUpdateAndIsFreed) {
  int t = add(v_zero());
  for (int i = 1; i < 5; i++) add_trail_point(t, v_make(float(i), 0, 0, 0), v_zero(), side());
  stop_trail_fx(t);
  for (int i = 4; i >= 1; i--) {
    update_trails(FX_STEP);
    EXPECT_EQ(trail_pool[t].count, i);
  }
  update_trails(FX_STEP);
  EXPECT_FALSE(trail_pool[t].isAlive());
  EXPECT_EQ(trail_free_head, t);
  // Its owner's late points do not revive it inside the free list.
  add_trail_point(t, v_zero(), v_zero(), side());
  EXPECT_FALSE(trail_pool[t].isAlive());
  EXPECT_EQ(add(v_zero()), t);
}

TEST_F(Trails, OnePointDrawsOnlyItsHeadSprite) {
  add(v_make(2, 3, 4, 0), 0.5f, D3dColor(0xFF336699u));
  add(v_make(9, 9, 9, 0), 0.0f);  // no sprite, no ribbon: nothing
  fxtest::CpuWriter w;
  render_trails(0.5f);
  auto v = w.records<FxVertex>();
  ASSERT_EQ(v.size(), 6u);
  EXPECT_EQ(w.count(), 2);
  const vec4f H = v_make(2, 3, 4, 0);
  const vec4f r = v_make(0.5f, 0, 0, 0), u = v_make(0, 0.5f, 0, 0);
  const vec4f want[6] = {v_add(v_sub(H, r), u), v_sub(v_sub(H, r), u), v_add(v_add(H, r), u),
                         v_sub(v_sub(H, r), u), v_sub(v_add(H, r), u), v_add(v_add(H, r), u)};
  const float uv[6][2] = {{0, 0.25f}, {0, 0.5f}, {0.125f, 0.25f}, {0, 0.5f}, {0.125f, 0.5f}, {0.125f, 0.25f}};
  for (int i = 0; i < 6; i++) {
    EXPECT_TRUE(near3(pos_of(v[i]), want[i])) << i;
    EXPECT_EQ(v[i].color.u, 0xFF336699u);
    EXPECT_EQ(v[i].u, uv[i][0]);
    EXPECT_EQ(v[i].v, uv[i][1]);
  }
}

TEST_F(Trails, RibbonFadesAtBothEndsAndFollowsTheRamp) {
  // A constant ramp shows the point colours themselves in the body.
  static ColorRamp half;
  for (vec4f& s : half.samples) s = v_splats(0.5f);
  int t = add(v_make(0, 0, 0, 0), 0, D3dColor(0xFFFFFFFFu));
  for (int i = 1; i < 5; i++) add_trail_point(t, v_make(0, 0, float(i), 0), v_zero(), side());
  set_trail_ramp(t, &half);
  set_trail_tc(t, 16, 0, 0.5f, 0.1f, 0.2f);
  auto v = draw(1.0f);
  ASSERT_EQ(v.size(), 4u * 6u);
  // Segment k joins pair k (previous) to pair k + 1; pair 0 is the head.
  std::vector<uint32_t> pairColor = {v[0].color.u};
  std::vector<float> pairU = {v[0].u};
  for (int k = 0; k < 4; k++) {
    pairColor.push_back(v[6 * k + 2].color.u);
    pairU.push_back(v[6 * k + 2].u);
    EXPECT_EQ(v[6 * k].v, 0.1f);
    EXPECT_EQ(v[6 * k + 1].v, 0.2f);
  }
  EXPECT_EQ(pairColor, (std::vector<uint32_t>{0, 0x80808080u, 0x80808080u, 0x80808080u, 0}));
  for (int k = 0; k < 5; k++) EXPECT_FLOAT_EQ(pairU[k], 0.5f + float(k + 1)) << k;
  // Newest first: the head is the last point pushed (z = 4), the oldest at z = 0.
  EXPECT_TRUE(near3(pos_of(v[0]), v_make(0, 0.5f, 4, 0)));
  EXPECT_TRUE(near3(pos_of(v[6 * 3 + 4]), v_make(0, -0.5f, 0, 0)));
}

TEST_F(Trails, FrameInterpolatesBetweenSteps) {
  add_trail_fx(v_make(10, 0, 10, 0), v_make(20, 0, 0, 0), side(), 0.5f, D3dColor(0xFFFFFFFFu));
  update_trails(FX_STEP);  // prevPos 10, pos 11
  for (float f : {0.0f, 0.5f, 1.0f}) {
    auto v = draw(f);
    ASSERT_EQ(v.size(), 6u);
    float cx = (v[0].x + v[2].x) / 2;
    EXPECT_NEAR(cx, 10 + f, 1e-5f) << f;
  }
}

}  // namespace
