// The program's timing trackers, their registration and start / stop.
#include "core/updateStats.h"

#include "core/timer.h"

// Sums the clock ticks between start and stop calls per tracker, which joins the list on its first
// start.
DynArray<UpdateStatsTracker*> update_stats_trackers;

UpdateStatsTracker worldScriptTiming("world script");
UpdateStatsTracker gameobjTiming("game objs");
UpdateStatsTracker fluidSimTiming("fluid sim");
UpdateStatsTracker hmRendererTiming("hm renderer");
UpdateStatsTracker hmUpdateTiming("hm update");
UpdateStatsTracker fxTiming("fx");
UpdateStatsTracker miscTiming("misc");

UpdateStatsTracker::UpdateStatsTracker(const char* n) : name(n) {}

void UpdateStatsTracker::start() {
  if (index < 0) register_update_stats_tracker(this);
  startTime = get_ref_time();
}

// Adds to the total, so several start/stop pairs sum up; a second stop without a new start counts
// the first span again.
void UpdateStatsTracker::stop() { ticks += get_ref_time() - startTime; }

void register_update_stats_tracker(UpdateStatsTracker* tracker) {
  if (!tracker) return;
  for (UpdateStatsTracker* t : update_stats_trackers)
    if (t == tracker) return;
  // The size before the append is the new slot: 0 for the first.
  tracker->index = update_stats_trackers.size();
  update_stats_trackers.push_back(tracker);
}
