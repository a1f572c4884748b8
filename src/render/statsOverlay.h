// The statistics overlay: frame and update timings, trackers and GPU activity.
#pragma once

void reset_update_stats();
void record_update_stats();
// Inside the bitmap font's text pass.
void draw_frame_stats();
