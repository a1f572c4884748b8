// The statistics overlay: per-step tracker history, tracker colours along golden-
// ratio hues, the frame and update graphs and the panel of figures, drawn with
// the bitmap font in its y-up pixel coordinates.
#include "render/statsOverlay.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "core/gpuActivity.h"
#include "core/timer.h"
#include "game/mainLoop.h"
#include "render/d3dSize.h"
#include "render/font.h"
#include "render/texture.h"

// Splits the time of each update step among the registered trackers and draws it with the frame
// timings. reset_update_stats zeroes the tick counters, timed code adds to them, and
// record_update_stats turns them into microseconds in the slot update_ring_pos. draw_frame_stats
// is the entry point: it sets the font scale, from which the text rows and panel sizes follow,
// then draws the frame graph, the update bars and the figures. All history lies in rings of RING
// entries read by the same index, so slot k of a tracker and of update_time_ring must describe the
// same step.
UpdateStatsTracker* other_tracker = nullptr;

// Every ring read here must hold at least this many entries. The averages add 50 before dividing,
// which is half of this value, so the two change together.
static constexpr int RING = 100;
static const D3dColor WHITE(0xFFFFFFFFu);
static const D3dColor PANEL(0x40000000u);

void reset_update_stats() {
  for (UpdateStatsTracker* t : update_stats_trackers) t->ticks = 0;
}

// Must run while update_ring_pos still names the step just timed, because draw_update_stats
// subtracts these entries from update_time_ring at the same index.
void record_update_stats() {
  for (UpdateStatsTracker* t : update_stats_trackers) t->usec[update_ring_pos] = get_time_usec(t->ticks);
}

D3dColor hsv_to_rgb(float h, float s, float v, float a) {
  float r = v, g = v, b = v;
  if (s > 0) {
    // Only the fraction of h counts, so hues wrap. For h = 0.3, s = v = 1: hh = 1.8, sector 1, f =
    // 0.8, q = 0.2, giving (0.2, 1, 0).
    float hh = (h - std::floor(h)) * 6.0f;
    int i = int(hh);
    // A tiny negative h can round up to a fraction of exactly 1, making hh 6; it then stays in the
    // last sector with f = 1, which is red again.
    if (i > 5) i = 5;
    float f = hh - float(i);
    float p = v * (1 - s), q = v * (1 - s * f), t = v * (1 - s * (1 - f));
    switch (i) {
      case 0: r = v, g = t, b = p; break;
      case 1: r = q, g = v, b = p; break;
      case 2: r = p, g = v, b = t; break;
      case 3: r = p, g = q, b = v; break;
      case 4: r = t, g = p, b = v; break;
      default: r = v, g = p, b = q; break;
    }
  }
  return vec4f_to_color(v_make(r, g, b, a));
}

// Brightness of ring entry k when pos is the oldest: 0 at pos up to 0.99.
static float age_brightness(int k, int pos) { return float(((k - pos) % RING + RING) % RING) / RING; }

// Scales the colour lanes only; alpha is kept, so old bars get darker but not more transparent.
static D3dColor darkened(D3dColor c, float t) {
  vec4f v = color_to_vec4f(c);
  return vec4f_to_color(v_make(v_getx(v) * t, v_gety(v) * t, v_getz(v) * t, v_getw(v)));
}

// Line height and bar step of the current frame.
static int line_ht() { return font_scale * font_cell_ht; }
// Two graphs of 100 bars share the width: 1920 pixels give a step of 9 and graphs 900 wide. The
// minimum of 1 keeps bars visible on very narrow targets.
static int bar_step() { return std::max(d3d_wd / 200, 1); }

// fmt must hold exactly one int conversion; text beyond 31 characters is cut.
static void draw_number(const char* fmt, int value, int x, int y, int alignX, int alignY, D3dColor color) {
  char text[32];
  std::snprintf(text, sizeof(text), fmt, value);
  draw_text(text, -1, x, y, alignX, alignY, color);
}

void draw_stats_graph(const int* values, int pos, int ref, int threshold, bool right) {
  int step = bar_step(), hg = d3d_ht / 4;
  int x0 = right ? d3d_wd - RING * step : 0;
  draw_rect(x0, 0, x0 + RING * step, hg, PANEL);
  // A period too short for whole microseconds must not divide by zero.
  int64_t full = std::max<int64_t>(2 * int64_t(ref), 1);
  // The green band marks the range below the threshold and is left out when the threshold lies
  // above the graph's top. With ref = threshold = 16667 and hg = 270, full is 33334 and the band
  // is 135 high.
  if (full >= threshold) draw_rect(x0, 0, x0 + RING * step, int(threshold * int64_t(hg) / full), D3dColor(0x20008000u));

  int max = values[0];
  for (int k = 1; k < RING; ++k) max = std::max(max, values[k]);
  bool labelled = false;
  int x = x0 + step / 2 + 1;
  for (int k = 0; k < RING; ++k, x += step) {
    // The product is taken in 64 bits because microseconds times pixels can exceed an int. Values
    // above full are cut to the graph's height.
    int height = int(std::min<int64_t>(values[k] * int64_t(hg) / full, hg));
    float t = age_brightness(k, pos);
    vec4f c = values[k] < threshold ? v_make(0, 0.5f * t, 0, 1) : v_make(0.5f * t, 0, 0, 1);
    draw_rect(x, 0, x + step, height, vec4f_to_color(c));
    // Only the first bar that reaches the maximum gets a label, so equal peaks don't print it
    // repeatedly. The label sits at half height or higher, clear of low bars.
    if (!labelled && values[k] == max) {
      labelled = true;
      draw_number("%d", max, x + (step - 2) / 2, std::max(height, hg / 2), right ? 1 : -1, -1, WHITE);
    }
  }
}

// Columns are placed in line heights, so they scale with the font; line_ht depends on font_scale
// being set already.
void draw_stats_row(int max, int avg, const char* name, int y, D3dColor color) {
  int l = line_ht();
  draw_number("%d", max, 7 * l, y, 1, 1, color);
  draw_number("%d", avg, 14 * l, y, 1, 1, color);
  draw_text(name, -1, 15 * l, y, -1, 1, color);
}

void draw_update_stats() {
  if (!other_tracker) other_tracker = new UpdateStatsTracker("other");
  UpdateStatsTracker& other = *other_tracker;
  int count = update_stats_trackers.size();

  float h = 0.3f;
  for (UpdateStatsTracker* t : update_stats_trackers) {
    t->avg = t->max = 0;
    t->color = hsv_to_rgb(h, 1, 1, 1);
    // Stepping by the golden ratio's fraction keeps neighbouring hues far apart for any number of
    // trackers: 0.3, 0.918, 0.536, 0.154 and so on. Colours follow list order, and "other" takes
    // the next hue.
    h = std::fmod(h + 0.618034f, 1.0f);
  }
  other.avg = other.max = 0;
  other.color = hsv_to_rgb(h, 1, 1, 1);

  // Sums in 64 bits: a hundred steps of long stalls overflow 32.
  DynArray<int64_t> sums;
  sums.resize(count);
  for (int j = 0; j < count; ++j) sums[j] = 0;
  int64_t other_sum = 0, total_sum = 0;
  int total_max = 0;
  for (int k = 0; k < RING; ++k) {
    int total = update_time_ring[k];
    total_sum += total;
    total_max = std::max(total_max, total);
    int rest = total;
    for (int j = 0; j < count; ++j) {
      UpdateStatsTracker* t = update_stats_trackers[j];
      rest -= t->usec[k];
      sums[j] += t->usec[k];
      t->max = std::max(t->max, t->usec[k]);
    }
    // Trackers may overlap (nested timings) and add up to more than the step took:
    // the rest is then nothing, never a negative bar.
    rest = std::max(rest, 0);
    other.usec[k] = rest;
    other_sum += rest;
    other.max = std::max(other.max, rest);
  }
  // Adding half the divisor rounds to nearest: a sum of 1650 gives 17, 1649 gives 16.
  for (int j = 0; j < count; ++j) update_stats_trackers[j]->avg = int((sums[j] + 50) / RING);
  other.avg = int((other_sum + 50) / RING);
  int total_avg = int((total_sum + 50) / RING);

  int l = line_ht(), hg = d3d_ht / 4;
  for (int j = 0; j < count; ++j) {
    UpdateStatsTracker* t = update_stats_trackers[j];
    // The first tracker gets the top row: with two trackers the rows lie at hg + 5l and hg + 4l,
    // above "other" at 3l and "total" at 2l.
    draw_stats_row(t->max, t->avg, t->name, hg + (count + 3) * l - j * l, t->color);
  }
  draw_stats_row(other.max, other.avg, other.name, hg + 3 * l, other.color);
  draw_stats_row(total_max, total_avg, "total", hg + 2 * l, WHITE);

  int step = bar_step();
  draw_rect(0, 0, RING * step, hg, PANEL);
  // Bars are scaled to the longest step in the ring, not to a fixed period; the minimum of 1
  // avoids dividing by zero when all steps are 0.
  int64_t scale = std::max(total_max, 1);
  for (int k = 0; k < RING; ++k) {
    int x = k * step;
    float t = age_brightness(k, update_ring_pos);
    int64_t sum = other.usec[k];
    int top = int(sum * hg / scale);
    draw_rect(x, 0, x + step, top, darkened(other.color, t));
    // Stacks from "other" at the bottom through the last tracker up to the first, matching the
    // order of the rows. Each piece starts at the previous top, so rounding leaves no gaps. With
    // scale 2000 and hg 270, other = 500 ends at 67 and a tracker of 1000 at 202.
    for (int j = count - 1; j >= 0; --j) {
      UpdateStatsTracker* tr = update_stats_trackers[j];
      sum += tr->usec[k];
      // Overlapping trackers can sum to more than the longest step, so the running sum is cut at
      // scale to stay inside the panel.
      int next = int(std::min<int64_t>(sum, scale) * hg / scale);
      draw_rect(x, top, x + step, next, darkened(tr->color, t));
      top = next;
    }
  }
}

struct RingFigures {
  int max, min, avg;
};

static RingFigures ring_figures(const int* ring) {
  // Starting from the first entry rather than 0 keeps the extremes right for rings that hold only
  // negative values, which the GPU check in draw_frame_stats relies on.
  RingFigures f{ring[0], ring[0], 0};
  int64_t sum = 0;
  for (int k = 0; k < RING; ++k) {
    f.max = std::max(f.max, ring[k]);
    f.min = std::min(f.min, ring[k]);
    sum += ring[k];
  }
  f.avg = int((sum + 50) / RING);
  return f;
}

void draw_frame_stats() {
  push_text_state();
  font_line_spacing = 0;
  font_char_spacing = 0;
  // Must precede any use of line_ht. About 40 lines fit the height: with a cell of 16, a height of
  // 1080 gives scale 1 and 2160 gives 3. The push and pop around the function give other text its
  // settings back.
  font_scale = std::max(d3d_ht / (font_cell_ht * 40), 1);

  RingFigures frame = ring_figures(frame_time_ring);
  RingFigures update = ring_figures(update_time_ring);
  RingFigures gpu = ring_figures(gpu_activity_ring);

  int period = get_update_period_usec();
  // The period is both reference and threshold, so the colour changes at half the graph's height.
  draw_stats_graph(frame_time_ring, frame_ring_pos, period, period, true);
  draw_update_stats();

  int w = d3d_wd, h = d3d_ht, c = font_cell_ht, s = font_scale, l = line_ht();
  int lx = w - 11 * l;
  draw_rect(w - 12 * l, h - 14 * l, w, h, PANEL);
  draw_text("FPS", -1, lx, h, -1, 1, WHITE);
  draw_text("frame\ntime", -1, lx, h - 3 * l, -1, 0, WHITE);
  draw_text("update\ntime", -1, lx, h - (6 * c + c / 2) * s, -1, 0, WHITE);
  draw_text("tex\nmem", -1, lx, h - 9 * l, -1, 0, WHITE);

  draw_number("%d", frames_per_second, w, h, 1, 1, WHITE);
  // Half-line offsets are formed in cell units before scaling, so they stay whole multiples of the
  // font scale.
  draw_number("%02d", frame.max, w, h - (c + c / 2) * s, 1, 1, WHITE);
  draw_number("%02d", frame.avg, w, h - (2 * c + c / 2) * s, 1, 1, WHITE);
  draw_number("%02d", frame.min, w, h - (3 * c + c / 2) * s, 1, 1, WHITE);
  draw_number("%02d", update.max, w, h - 5 * l, 1, 1, WHITE);
  draw_number("%02d", update.avg, w, h - 6 * l, 1, 1, WHITE);
  draw_number("%02d", update.min, w, h - 7 * l, 1, 1, WHITE);
  draw_number("%3d MB", int(get_free_texmem() >> 20), w, h - (8 * c + c / 2) * s, 1, 1, WHITE);

  // If every entry of the GPU ring is negative there is no load to show, and the rows are left
  // out.
  if (gpu.max >= 0) {
    draw_text("GPU\nload", -1, lx, h - (11 * c + c / 2) * s, -1, 0, WHITE);
    draw_number("%3d%%", gpu.max, w, h - 10 * l, 1, 1, WHITE);
    draw_number("%3d%%", gpu.avg, w, h - 11 * l, 1, 1, WHITE);
    draw_number("%3d%%", gpu.min, w, h - 12 * l, 1, 1, WHITE);
  }
  pop_text_state();
}
