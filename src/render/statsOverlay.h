// The statistics overlay: the frame-time graph, the update steps split by timing
// tracker and the panel of current figures; owns the per-step tracker history
// (the tracker list itself is core/updateStats.h's) and the "other" tracker.
#pragma once
#include "core/color.h"
#include "core/updateStats.h"

// The part of each update step no tracker accounts for; made on first use.
extern UpdateStatsTracker* other_tracker;

// Every registered tracker's ticks to 0 (an update step starts).
void reset_update_stats();
// Every registered tracker's ticks into its history at update_ring_pos.
void record_update_stats();
// Inside the bitmap font's text pass.
void draw_frame_stats();

// The hexcone conversion; h, s, v, a in 0..1 (s = 0 gives grey v).
D3dColor hsv_to_rgb(float h, float s, float v, float a);
// 100 bars of values (the oldest, at pos, darkest); full height stands for 2 ref,
// values at or above threshold are red; on the right or left edge.
void draw_stats_graph(const int* values, int pos, int ref, int threshold, bool right);
// The stacked update bars and the rows of tracker figures.
void draw_update_stats();
void draw_stats_row(int max, int avg, const char* name, int y, D3dColor color);
