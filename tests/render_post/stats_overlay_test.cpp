// The statistics overlay on recorded font quads: tracker history and reset, the
// frame-time graph (bars, band, threshold colours, the one maximum label), the
// update bars stacked from the "other" tracker up with golden-ratio hues, the
// layout on a narrow back buffer and the GPU lines only with a GPU figure.
#include <algorithm>
#include <cmath>

#include "core/timer.h"
#include "core/updateStats.h"
#include "game/mainLoop.h"
#include "post_fixture.h"
#include "render/statsOverlay.h"

using namespace pftest;

namespace {

struct Quad {
  int x0, y0, x1, y1;
  uint32_t color;
  bool solid;
};

class OverlayTest : public PostTest {
 protected:
  static constexpr int OW = 800, OH = 600;
  DynArray<UpdateStatsTracker*> saved_trackers;
  int saved_rings[3][100];
  int saved_positions[2];

  void SetUp() override {
    PostTest::SetUp();
    ASSERT_TRUE(resize_d3d(OW, OH, false, true));
    init_timer();
    set_update_rate(20, 5);
    // The overlay's tracker list is the process's: tests run on lists of their own.
    for (UpdateStatsTracker* t : update_stats_trackers) saved_trackers.push_back(t);
    update_stats_trackers.clear();
    std::memcpy(saved_rings[0], frame_time_ring, sizeof(frame_time_ring));
    std::memcpy(saved_rings[1], update_time_ring, sizeof(update_time_ring));
    std::memcpy(saved_rings[2], gpu_activity_ring, sizeof(gpu_activity_ring));
    saved_positions[0] = frame_ring_pos;
    saved_positions[1] = update_ring_pos;
    std::fill(std::begin(frame_time_ring), std::end(frame_time_ring), 0);
    std::fill(std::begin(update_time_ring), std::end(update_time_ring), 0);
    std::fill(std::begin(gpu_activity_ring), std::end(gpu_activity_ring), -1);
    frame_ring_pos = update_ring_pos = 0;
  }

  void TearDown() override {
    update_stats_trackers.clear();
    for (UpdateStatsTracker* t : saved_trackers) update_stats_trackers.push_back(t);
    std::memcpy(frame_time_ring, saved_rings[0], sizeof(frame_time_ring));
    std::memcpy(update_time_ring, saved_rings[1], sizeof(update_time_ring));
    std::memcpy(gpu_activity_ring, saved_rings[2], sizeof(gpu_activity_ring));
    frame_ring_pos = saved_positions[0];
    update_ring_pos = saved_positions[1];
    PostTest::TearDown();
  }

  // The overlay drawn into a text pass, as quads in drawing order.
  static std::vector<Quad> overlay_quads() {
    EXPECT_EQ(d3d->BeginScene(), D3D_OK);
    start_draw_text();
    start_recording();
    draw_frame_stats();
    end_draw_text();
    d3d_recording = false;
    d3d->EndScene();
    std::vector<Quad> out;
    for (const D3dCallRecord* d : d3d_recorded("DrawPrimitive")) {
      size_t n = d->vertices.size() / sizeof(FontVertex);
      std::vector<FontVertex> v(n);
      std::memcpy(v.data(), d->vertices.data(), n * sizeof(FontVertex));
      for (size_t i = 0; i + 5 < n; i += 6)
        out.push_back(Quad{v[i].x, v[i].y, v[i + 2].x, v[i + 2].y, v[i].color, v[i].u == -1});
    }
    return out;
  }

  // The solid quad starting at (x0, y0) with right edge x1; null when none.
  static const Quad* rect_at(const std::vector<Quad>& q, int x0, int y0, int x1) {
    for (const Quad& r : q)
      if (r.solid && r.x0 == x0 && r.y0 == y0 && r.x1 == x1) return &r;
    return nullptr;
  }

  static int step() { return std::max(d3d_wd / 200, 1); }
  static int hg() { return d3d_ht / 4; }
  static int line() { return font_cell_ht * std::max(d3d_ht / (font_cell_ht * 40), 1); }
};

D3dColor rgb(float r, float g, float b) { return vec4f_to_color(v_make(r, g, b, 1)); }

TEST_F(OverlayTest, ResetClearsTicksAndRecordStoresMicrosecondsAtTheUpdatePosition) {
  UpdateStatsTracker t("reset record");
  t.start();  // registers
  ASSERT_GE(t.index, 0);
  t.ticks = time_ticks_per_sec() / 1000 * 7;  // 7 ms
  int saved_pos = update_ring_pos;
  update_ring_pos = 42;
  record_update_stats();
  EXPECT_EQ(t.usec[42], 7000);
  EXPECT_EQ(t.usec[41], 0);
  reset_update_stats();
  EXPECT_EQ(t.ticks, 0);
  update_ring_pos = saved_pos;
}

TEST(StatsColours, HsvHexconeConversion) {
  EXPECT_EQ(hsv_to_rgb(0, 1, 1, 1).u, 0xFFFF0000u);
  EXPECT_EQ(hsv_to_rgb(1.0f / 3, 1, 1, 1).u, 0xFF00FF00u);
  EXPECT_EQ(hsv_to_rgb(2.0f / 3, 1, 0.5f, 1).u, 0xFF000080u);
  EXPECT_EQ(hsv_to_rgb(0.7f, 0, 0.25f, 0.5f).u, 0x80404040u);  // no saturation: grey
  EXPECT_EQ(hsv_to_rgb(0.3f, 1, 1, 1).u, 0xFF33FF00u);
}

TEST_F(OverlayTest, FrameBarsAreRedFromTheUpdatePeriodOnAndFullHeightIsTwoPeriods) {
  ASSERT_EQ(get_update_period_usec(), 50000);
  frame_time_ring[10] = 50000;
  frame_time_ring[11] = 49999;
  frame_time_ring[12] = 100000;
  frame_time_ring[13] = 400000;
  std::vector<Quad> q = overlay_quads();
  int s = step(), x0 = OW - 100 * s;
  ASSERT_EQ(s, 4);
  const Quad* panel = rect_at(q, x0, 0, OW);
  ASSERT_NE(panel, nullptr);
  EXPECT_EQ(panel->y1, hg());
  EXPECT_EQ(panel->color, 0x40000000u);
  // The green band: the threshold at half of the full height.
  const Quad* band = nullptr;
  for (const Quad& r : q)
    if (r.solid && r.x0 == x0 && r.color == 0x20008000u) band = &r;
  ASSERT_NE(band, nullptr);
  EXPECT_EQ(band->y1, hg() / 2);

  auto bar = [&](int k) { return rect_at(q, x0 + s / 2 + 1 + k * s, 0, x0 + s / 2 + 1 + (k + 1) * s); };
  ASSERT_NE(bar(10), nullptr);
  EXPECT_EQ(bar(10)->color, rgb(0.05f, 0, 0).u);  // red, one tenth bright (the oldest is at 0)
  EXPECT_EQ(bar(10)->y1, hg() / 2);
  EXPECT_EQ(bar(11)->color, rgb(0, 0.055f, 0).u);
  EXPECT_EQ(bar(12)->y1, hg());
  EXPECT_EQ(bar(13)->y1, hg());  // cut at the panel's top
  EXPECT_EQ(bar(0)->color, 0xFF000000u);
  EXPECT_EQ(bar(99)->color, rgb(0, 0.495f, 0).u);
}

TEST_F(OverlayTest, BrightnessFollowsTheRingPosition) {
  frame_ring_pos = 30;
  std::vector<Quad> q = overlay_quads();
  int s = step(), x0 = OW - 100 * s + s / 2 + 1;
  EXPECT_EQ(rect_at(q, x0 + 30 * s, 0, x0 + 31 * s)->color, 0xFF000000u);  // the oldest
  EXPECT_EQ(rect_at(q, x0 + 29 * s, 0, x0 + 30 * s)->color, rgb(0, 0.495f, 0).u);  // the newest
}

TEST_F(OverlayTest, OnlyTheFirstOfTwoEqualMaximaIsLabelled) {
  frame_time_ring[20] = 9;
  frame_time_ring[80] = 9;
  std::vector<Quad> q = overlay_quads();
  int s = step(), label_x = OW - 100 * s + s / 2 + 1 + 20 * s + (s - 2) / 2;
  std::vector<Quad> labels;
  for (const Quad& r : q)
    if (!r.solid && r.color == 0xFFFFFFFFu && r.y0 == hg() / 2) labels.push_back(r);
  ASSERT_EQ(labels.size(), 1u);  // one glyph: "9", right-aligned at the first bar
  EXPECT_LE(labels[0].x1, label_x);
  EXPECT_GT(labels[0].x1, label_x - font_cell_ht);
}

TEST_F(OverlayTest, WithoutTrackersTheWholeStepIsOther) {
  for (int k = 0; k < 100; ++k) update_time_ring[k] = 1000 + 10 * k;
  std::vector<Quad> q = overlay_quads();
  ASSERT_NE(other_tracker, nullptr);
  EXPECT_STREQ(other_tracker->name, "other");
  for (int k = 0; k < 100; ++k) EXPECT_EQ(other_tracker->usec[k], update_time_ring[k]);
  EXPECT_EQ(other_tracker->max, 1990);
  EXPECT_EQ(other_tracker->avg, 1495);
  EXPECT_EQ(other_tracker->color.u, 0xFF33FF00u);  // the first hue, 0.3
  int s = step();
  const Quad* bar = rect_at(q, 50 * s, 0, 51 * s);
  ASSERT_NE(bar, nullptr);
  EXPECT_EQ(bar->y1, 1500 * hg() / 1990);
  EXPECT_EQ(bar->color, rgb(0.2f * 0.5f, 0.5f, 0).u);
}

TEST_F(OverlayTest, TrackersStackOnOtherFromTheLastRegisteredWithGoldenRatioHues) {
  UpdateStatsTracker a("alpha"), b("beta"), c("gamma");
  for (UpdateStatsTracker* t : {&a, &b, &c}) register_update_stats_tracker(t);
  register_update_stats_tracker(&b);  // twice: one entry, the first index
  ASSERT_EQ(update_stats_trackers.size(), 3);
  EXPECT_EQ(b.index, 1);
  for (int k = 0; k < 100; ++k) {
    update_time_ring[k] = 10000;
    a.usec[k] = 1000;
    b.usec[k] = 2000 + k;
    c.usec[k] = 3000;
  }
  update_time_ring[7] = 20000;
  update_ring_pos = 5;
  std::vector<Quad> q = overlay_quads();

  EXPECT_EQ(a.color.u, 0xFF33FF00u);  // hue 0.3
  EXPECT_EQ(b.color.u, 0xFFFF007Du);  // 0.918034
  EXPECT_EQ(c.color.u, 0xFF00C8FFu);  // 0.536068
  EXPECT_EQ(other_tracker->color.u, hsv_to_rgb(std::fmod(0.536068f + 0.618034f, 1.0f), 1, 1, 1).u);
  EXPECT_EQ(b.max, 2099);
  EXPECT_EQ(b.avg, 2050);  // (204950 + 50) / 100
  EXPECT_EQ(other_tracker->usec[7], 20000 - 6000 - 7);
  EXPECT_EQ(other_tracker->usec[8], 10000 - 6000 - 8);

  // Step 7: other, then gamma, beta, alpha on top; scale is the largest total.
  int s = step(), x = 7 * s, h = hg();
  float t = 2 / 100.0f;
  int tops[] = {(20000 - 6007) * h / 20000, (20000 - 3007) * h / 20000, (20000 - 1000) * h / 20000, h};
  const Quad* o = rect_at(q, x, 0, x + s);
  ASSERT_NE(o, nullptr);
  EXPECT_EQ(o->y1, tops[0]);
  UpdateStatsTracker* order[] = {&c, &b, &a};
  for (int j = 0; j < 3; ++j) {
    const Quad* r = rect_at(q, x, tops[j], x + s);
    ASSERT_NE(r, nullptr) << order[j]->name;
    EXPECT_EQ(r->y1, tops[j + 1]);
    vec4f col = color_to_vec4f(order[j]->color);
    EXPECT_EQ(r->color, vec4f_to_color(v_make(v_getx(col) * t, v_gety(col) * t, v_getz(col) * t, 1)).u);
  }

  // Rows: the first tracker highest, "other" and "total" below; names at 15 lines.
  int l = line();
  auto glyph_row_colour = [&](int top) {
    for (const Quad& r : q)
      if (!r.solid && r.x0 >= 15 * l && r.x0 < 16 * l && r.y1 == top) return r.color;
    return 0u;
  };
  EXPECT_EQ(glyph_row_colour(h + 6 * l), a.color.u);
  EXPECT_EQ(glyph_row_colour(h + 4 * l), c.color.u);
  EXPECT_EQ(glyph_row_colour(h + 3 * l), other_tracker->color.u);
  EXPECT_EQ(glyph_row_colour(h + 2 * l), 0xFFFFFFFFu);
}

TEST_F(OverlayTest, TrackersLongerThanTheStepLeaveNoNegativeOtherAndStayInTheGraph) {
  UpdateStatsTracker a("nested"), b("outer");
  for (UpdateStatsTracker* t : {&a, &b}) register_update_stats_tracker(t);
  for (int k = 0; k < 100; ++k) {
    update_time_ring[k] = 4000;
    a.usec[k] = 3000;  // measured inside b: together more than the step
    b.usec[k] = 3500;
  }
  std::vector<Quad> q = overlay_quads();
  for (int k = 0; k < 100; ++k) EXPECT_EQ(other_tracker->usec[k], 0) << k;
  EXPECT_EQ(other_tracker->max, 0);
  EXPECT_EQ(other_tracker->avg, 0);
  // No bar of the update graph (the left 100 steps) reaches below 0 or above the graph.
  int s = step(), h = hg();
  for (const Quad& r : q)
    if (r.solid && r.x1 <= 100 * s && r.x1 - r.x0 == s) {
      EXPECT_GE(r.y0, 0);
      EXPECT_LE(r.y1, h);
      EXPECT_LE(r.y0, r.y1);
    }
}

TEST_F(OverlayTest, NarrowBackBufferHasOnePixelBarsAndHundredPixelGraphs) {
  ASSERT_TRUE(resize_d3d(150, 120, false, true));
  std::vector<Quad> q = overlay_quads();
  const Quad* left = rect_at(q, 0, 0, 100);
  const Quad* right = rect_at(q, 50, 0, 150);
  ASSERT_NE(left, nullptr);
  ASSERT_NE(right, nullptr);
  EXPECT_EQ(left->y1, 30);
  EXPECT_NE(rect_at(q, 51, 0, 52), nullptr);  // the first frame bar
  EXPECT_NE(rect_at(q, 99, 0, 100), nullptr);  // the last update bar
}

TEST_F(OverlayTest, GpuLinesOnlyWithAGpuFigure) {
  int l = line();
  auto gpu_glyphs = [&](const std::vector<Quad>& q) {
    int n = 0;
    for (const Quad& r : q)
      if (!r.solid && r.x0 >= OW - 12 * l && r.y1 <= OH - 9 * l - l / 2 - 1 && r.y0 >= OH - 14 * l) n++;
    return n;
  };
  EXPECT_EQ(gpu_glyphs(overlay_quads()), 0);
  for (int k = 0; k < 100; ++k) gpu_activity_ring[k] = k;
  EXPECT_GT(gpu_glyphs(overlay_quads()), 10);
  std::fill(std::begin(gpu_activity_ring), std::end(gpu_activity_ring), -1);
  gpu_activity_ring[3] = 0;  // one frame with a figure is enough
  EXPECT_GT(gpu_glyphs(overlay_quads()), 0);
}

TEST_F(OverlayTest, TextStateIsRestored) {
  font_scale = 3;
  font_line_spacing = 2;
  overlay_quads();
  EXPECT_EQ(font_scale, 3);
  EXPECT_EQ(font_line_spacing, 2);
}

}  // namespace
