// The statistics overlay: frame and update timings, trackers and GPU activity.
#pragma once

void reset_update_stats();
void record_update_stats();
