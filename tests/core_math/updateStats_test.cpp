// Timing trackers: registration on first start, accumulation over start/stop pairs,
// registering twice, the program's tracker names and the name length limit.
#include <gtest/gtest.h>

#include <string>

#include "core/timer.h"
#include "core/updateStats.h"

namespace {

// Compares addresses: a tracker counts as registered when the list holds this very object,
// whatever its name.
bool is_registered(const UpdateStatsTracker* t) {
  for (UpdateStatsTracker* r : update_stats_trackers)
    if (r == t) return true;
  return false;
}

// Trackers live for the whole process, as the program's globals do.
UpdateStatsTracker pairsTracker("pairs");
UpdateStatsTracker idleTracker("idle");

TEST(UpdateStatsTracker, ProgramTrackersHaveTheirNamesAndWaitForFirstStart) {
  struct Case {
    UpdateStatsTracker* t;
    const char* name;
  };
  const Case cases[] = {{&worldScriptTiming, "world script"}, {&gameobjTiming, "game objs"},
                        {&fluidSimTiming, "fluid sim"},       {&hmRendererTiming, "hm renderer"},
                        {&hmUpdateTiming, "hm update"},       {&fxTiming, "fx"},
                        {&miscTiming, "misc"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_STREQ(c.t->name, c.name);
    // -1 stands for not registered. The check holds only as long as nothing run earlier in this
    // process has started one of these trackers.
    EXPECT_EQ(c.t->index, -1);
    EXPECT_FALSE(is_registered(c.t));
    EXPECT_EQ(c.t->usec[0], 0);
    EXPECT_EQ(c.t->usec[UPDATE_STATS_HISTORY - 1], 0);
    EXPECT_EQ(c.t->color.u, 0u);
  }
}

TEST(UpdateStatsTracker, NeverStartedIsNeverRegistered) {
  // A stop alone must not put the tracker in the list.
  idleTracker.stop();
  EXPECT_EQ(idleTracker.index, -1);
  EXPECT_FALSE(is_registered(&idleTracker));
}

TEST(UpdateStatsTracker, FirstStartRegistersAndPairsAddUp) {
  const int64_t base = 1000000000000;  // far above any two short intervals
  // The pairs must add to this value. Were ticks overwritten, measured would come out far below
  // zero.
  pairsTracker.ticks = base;
  int64_t before = get_ref_time();
  for (int pair = 0; pair < 2; ++pair) {
    pairsTracker.start();
    // Waits until the clock has moved, so that each pair measures at least 1 and the two together
    // at least 2.
    while (get_ref_time() == pairsTracker.startTime) {
    }
    pairsTracker.stop();
  }
  int64_t after = get_ref_time();
  ASSERT_TRUE(is_registered(&pairsTracker));
  EXPECT_EQ(update_stats_trackers[pairsTracker.index], &pairsTracker);
  int64_t measured = pairsTracker.ticks - base;
  EXPECT_GE(measured, 2);  // each pair saw the clock move
  // Both pairs lie between the two readings and do not overlap, so their sum cannot exceed the
  // span.
  EXPECT_LE(measured, after - before);
}

TEST(UpdateStatsTracker, RegisteringTwiceKeepsOneEntryAndFirstIndex) {
  // Registered trackers are never destroyed, so this one is left to the process.
  static UpdateStatsTracker* const twice = new UpdateStatsTracker("twice");
  UpdateStatsTracker& twiceTracker = *twice;
  // Taken after the construction and before the first call. An index equal to it shows that the
  // entry goes to the end of the list.
  int count = update_stats_trackers.size();
  register_update_stats_tracker(&twiceTracker);
  int index = twiceTracker.index;
  EXPECT_EQ(index, count);
  // Neither a second call, a start nor a null pointer may add an entry, so the size grows by
  // exactly 1.
  register_update_stats_tracker(&twiceTracker);
  twiceTracker.start();
  twiceTracker.stop();
  register_update_stats_tracker(nullptr);
  EXPECT_EQ(update_stats_trackers.size(), count + 1);
  EXPECT_EQ(twiceTracker.index, index);
  EXPECT_EQ(update_stats_trackers[index], &twiceTracker);
}

TEST(UpdateStatsTracker, NullNameIsEmpty) {
  static UpdateStatsTracker unnamed(nullptr);
  EXPECT_STREQ(unnamed.name, "");
  static UpdateStatsTracker longest(std::string(255, 'n').c_str());
  EXPECT_EQ(longest.name.length(), 255);
}

TEST(UpdateStatsTrackerDeathTest, NameOf256CharactersIsFatal) {
  // One more than the 255 allowed. The macro runs the block in a child process, so the exit with
  // code 100 does not end the test program.
  std::string name(256, 'n');
  EXPECT_EXIT({ UpdateStatsTracker t(name.c_str()); }, testing::ExitedWithCode(100),
              "failed ASSERT\\(l<BS\\)");
}

}  // namespace
