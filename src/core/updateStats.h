// Timing trackers of the update and render parts shown by the statistics overlay:
// UpdateStatsTracker, the program's trackers and the list of registered ones.
#pragma once
#include <cstdint>

#include "cont/zu_dynArray.h"
#include "core/color.h"
#include "misc/zu_utils.h"

constexpr int UPDATE_STATS_HISTORY = 100;

class UpdateStatsTracker {
 public:
  int32_t index = -1;        // position in update_stats_trackers; -1 until registered
  int64_t startTime = 0;     // ticks at the last start()
  int64_t ticks = 0;         // ticks accumulated in the current frame
  int32_t usec[UPDATE_STATS_HISTORY] = {};  // per-frame history, by the overlay's frame index
  TempString<256> name;
  int32_t avg = 0;           // filled by the overlay
  int32_t max = 0;           // filled by the overlay
  D3dColor color = 0;        // assigned by the overlay

  // A null name gives an empty one; 256 characters or more is fatal.
  explicit UpdateStatsTracker(const char* name);

  // Registers the tracker on first use, then takes the start time.
  void start();
  void stop();
};

// Appends the tracker once (null: nothing) and gives it its index.
void register_update_stats_tracker(UpdateStatsTracker* tracker);

// Registered trackers in registration order; the overlay reads and resets them.
extern DynArray<UpdateStatsTracker*> update_stats_trackers;

extern UpdateStatsTracker worldScriptTiming;  // "world script" (exported)
extern UpdateStatsTracker gameobjTiming;      // "game objs" (exported)
extern UpdateStatsTracker fluidSimTiming;     // "fluid sim"
extern UpdateStatsTracker hmRendererTiming;   // "hm renderer"
extern UpdateStatsTracker hmUpdateTiming;     // "hm update"
extern UpdateStatsTracker fxTiming;           // "fx"
extern UpdateStatsTracker miscTiming;         // "misc"
