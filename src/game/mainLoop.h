// The spine: the fixed-step main loop (20 updates per second, interpolated
// frames), the once-a-second housekeeping and one step of the application.
#pragma once
#include <cstdint>

extern int64_t update_period;
extern int max_catchup_updates;
extern int64_t next_update_time;
extern int64_t update_start_time;
extern int64_t last_update_duration;
extern float time_dt;
extern float time_ik;
extern int64_t second_mark;
extern int frames_this_second;
extern int frames_per_second;
extern int64_t last_frame_start;
extern int64_t frame_intervals[5];
extern int64_t frame_interval_sum;
extern int update_time_ring[100];
extern int frame_time_ring[100];
extern int gpu_activity_ring[100];
extern int update_ring_pos;
extern int frame_ring_pos;

// One frame pass's timing decision: the lag behind the next update (adjusted for
// clock jumps and stalls), whether an update is due, and the frame's interpolation time.
struct FrameSchedule {
  int64_t next_update_time;
  int64_t lag;
  bool update_due;
  int64_t interp_ticks;
};
FrameSchedule schedule_frame(int64_t now, int64_t next_update_time, int64_t period, int64_t frame_interval_sum);
// How long a frame pass that presented nothing waits, in ms: half the time left to
// the next update while the device cannot draw (device_usable is check_device_lost's
// result), else 0. Never while an update is due, so a hitch costs no world time.
int idle_wait_msec(bool device_usable, int64_t now, int64_t next_update_time);

void set_update_rate(int steps_per_second, int max_catchup);
void run_main_loop();
void pump_window_messages();
void app_pump_messages();
void update_app(float dt);
void update_world(float dt);
void simulate_world(float seconds);
void check_reloads();
void reset_update_time();
void end_update_timing();
int get_update_period_usec();

// Start-up and shut-down of every subsystem (appInit.cpp).
void init_app();
void close_scene();
void close_app();
void after_device_reset();
