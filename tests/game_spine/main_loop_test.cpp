// The spine's timing: frame scheduling decisions, the update rate, mode switching
// and a short real run of the main loop.
#include <gtest/gtest.h>

#include <vector>

#include "core/timer.h"
#include "game/appWindow.h"
#include "game/gameMode.h"
#include "game/mainLoop.h"

namespace {

struct ScheduleCase {
  const char* name;
  int64_t now, next, sum;  // in ms, period 50 ms
  int64_t expect_next, expect_lag;
  bool due;
};

TEST(FrameSchedule, Decisions) {
  init_timer();
  const int64_t ms = msec_to_ticks(1);
  const int64_t P = 50 * ms;
  const ScheduleCase cases[] = {
      {"no frames yet, just short", 1049, 1000, 0, 1000, 49, false},
      {"no frames yet, exactly due", 1050, 1000, 0, 1000, 50, true},
      {"frame time counts half a period at most", 1030, 1000, 500, 1000, 30, true},
      {"average frame time below the cap", 1030, 1000, 50, 1000, 30, false},
      {"clock went back over a period", 900, 1000, 0, 900, 0, false},
      {"clock went back less than a period", 960, 1000, 0, 1000, -40, false},
      {"stall over 500 ms is one step", 3000, 1000, 0, 2950, 50, true},
  };
  for (const auto& c : cases) {
    FrameSchedule s = schedule_frame(c.now * ms, c.next * ms, P, c.sum * ms);
    EXPECT_EQ(s.next_update_time, c.expect_next * ms) << c.name;
    EXPECT_EQ(s.lag, c.expect_lag * ms) << c.name;
    EXPECT_EQ(s.update_due, c.due) << c.name;
    EXPECT_GE(s.interp_ticks, 0) << c.name;
    EXPECT_LE(s.interp_ticks, P) << c.name;
  }
}

TEST(FrameSchedule, WaitsOnlyForALostDeviceAndNeverWhenBehind) {
  init_timer();
  const int64_t ms = msec_to_ticks(1);
  const struct {
    const char* name;
    bool usable;
    int64_t now, next;  // ms
    int wait;
  } cases[] = {
      {"usable device, early", true, 1000, 1040, 0},
      {"usable device, behind", true, 1100, 1000, 0},
      {"lost device, early", false, 1000, 1040, 20},
      {"lost device, exactly due", false, 1000, 1000, 0},
      {"lost device, catching up", false, 1300, 1000, 0},
      {"lost device, a millisecond early", false, 1000, 1001, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(idle_wait_msec(c.usable, c.now * ms, c.next * ms), c.wait) << c.name;
}

TEST(UpdateRate, ClampsRateAndCatchUp) {
  init_timer();
  set_update_rate(20, 5);
  EXPECT_EQ(update_period, time_ticks_per_sec() / 20);
  EXPECT_EQ(get_update_period_usec(), 50000);
  set_update_rate(0, -3);
  EXPECT_EQ(update_period, time_ticks_per_sec());
  EXPECT_EQ(max_catchup_updates, 0);
  set_update_rate(20, 5);
}

std::vector<std::string> mode_calls;

struct RecordingMode : GameMode {
  const char* name;
  int updates = 0;
  int quit_after = -1;
  explicit RecordingMode(const char* n) : name(n) {}
  void enter(GameMode* previous) override { mode_calls.push_back(std::string(name) + ".enter"); }
  void leave(GameMode* next) override { mode_calls.push_back(std::string(name) + ".leave"); }
  void update(float dt) override {
    EXPECT_FLOAT_EQ(dt, 0.05f);
    EXPECT_FLOAT_EQ(time_ik, 1.0f);
    if (++updates == quit_after) quit_requested = true;
  }
  void render(float) override {}
  void draw_overlay(float) override {}
  void spare_hook() override {}
};

TEST(GameModes, SwitchLeavesTheOldModeThenEntersTheNew) {
  RecordingMode a("a"), b("b");
  mode_calls.clear();
  set_game_mode(&a);
  set_game_mode(&a);
  set_game_mode(&b);
  set_game_mode(nullptr);
  EXPECT_EQ(mode_calls, (std::vector<std::string>{"a.enter", "a.leave", "b.enter", "b.leave"}));
  EXPECT_EQ(cur_game_mode, nullptr);
}

TEST(MainLoop, RunsFixedStepsAtTheUpdateRateUntilQuit) {
  init_timer();
  set_update_rate(20, 5);
  RecordingMode m("m");
  m.quit_after = 10;
  set_game_mode(&m);
  quit_requested = false;
  int64_t start = get_ref_time();
  run_main_loop();
  int elapsed_ms = get_time_msec(get_ref_time() - start);
  set_game_mode(nullptr);
  quit_requested = false;
  EXPECT_EQ(m.updates, 10);
  // Ten steps at 20 per second: the first runs at once, the other nine on schedule.
  EXPECT_GE(elapsed_ms, 440);
}

// Without a device no frame is drawn and the loop waits between steps; after a
// stall the missed steps follow at once, not spread over further waits.
TEST(MainLoop, StepsAfterAStallRunBackToBack) {
  init_timer();
  set_update_rate(20, 5);
  struct StallingMode : RecordingMode {
    std::vector<int64_t> times;
    StallingMode() : RecordingMode("stall") {}
    void update(float dt) override {
      times.push_back(get_ref_time());
      if (times.size() == 3) sleep_msec(300);
      RecordingMode::update(dt);
    }
  } m;
  m.quit_after = 12;
  set_game_mode(&m);
  quit_requested = false;
  run_main_loop();
  set_game_mode(nullptr);
  quit_requested = false;
  ASSERT_EQ(m.times.size(), 12u);
  // The stall put six periods behind: five counted steps follow without a wait.
  int catch_up_ms = get_time_msec(m.times[8] - m.times[3]);
  EXPECT_LT(catch_up_ms, 100);
  // Before the stall the loop keeps the rate (two periods are 100 ms; a loaded
  // machine may start the first step late, which the second then catches up).
  EXPECT_GE(get_time_msec(m.times[2] - m.times[0]), 70);
}

TEST(MainLoop, QuitBeforeStartRunsNoStep) {
  RecordingMode m("m");
  set_game_mode(&m);
  quit_requested = true;
  run_main_loop();
  set_game_mode(nullptr);
  quit_requested = false;
  EXPECT_EQ(m.updates, 0);
}

}  // namespace
