// The fixed-step main loop: update steps at a fixed period with bounded catch-up,
// frames drawn between them with an interpolation time and presented at the start
// of the next pass, and the once-a-second housekeeping after a presented frame.
#include "game/mainLoop.h"

#include <cstring>

#include "audio/sound.h"
#include "audio/soundScript.h"
#include "core/appConfig.h"
#include "core/gpuActivity.h"
#include "core/input.h"
#include "core/paths.h"
#include "core/timer.h"
#include "core/updateStats.h"
#include "fx/commonFx.h"
#include "game/appWindow.h"
#include "game/devServer.h"
#include "game/gameMode.h"
#include "gameobj_api/gameobjApi.h"
#include "game/gameobjLink.h"
#include "gui/guiRuntime.h"
#include "render/d3dDevice.h"
#include "render/font.h"
#include "render/shaders.h"
#include "render/statsOverlay.h"
#include "render/texture.h"
#include "window/window.h"
#include "world/hmMorph.h"
#include "world/hmWater.h"
#include "world/sky.h"
#include "world/worldScript.h"

// Advances the game in fixed steps and draws interpolated frames in between. run_main_loop() asks
// schedule_frame() on each undelayed pass whether a step is due; if so, run_update_step() pumps
// messages and calls update_app(), otherwise a frame is drawn and presented on the next pass.
// Measured frame intervals feed back into the schedule. The timing variables below are shared by
// these functions, and set_update_rate() must run before the loop starts.
int64_t update_period = 1;
int max_catchup_updates = 5;
int64_t next_update_time = 0;
int64_t update_start_time = 0;
int64_t last_update_duration = 0;
float time_dt = 0;
float time_ik = 1;
int64_t second_mark = 0;
int frames_this_second = 0;
int frames_per_second = 0;
int64_t last_frame_start = 0;
int64_t frame_intervals[5] = {};
int64_t frame_interval_sum = 0;
int update_time_ring[100] = {};
int frame_time_ring[100] = {};
int gpu_activity_ring[100] = {};
int update_ring_pos = 0;
int frame_ring_pos = 0;

// The period is kept at one tick or more, because the loop divides by it to get time_ik.
void set_update_rate(int steps_per_second, int max_catchup) {
  if (steps_per_second < 1) steps_per_second = 1;
  if (max_catchup < 0) max_catchup = 0;
  max_catchup_updates = max_catchup;
  update_period = time_ticks_per_sec() / steps_per_second;
  if (update_period < 1) update_period = 1;
}

int get_update_period_usec() { return get_time_usec(update_period); }
void reset_update_time() { update_start_time = get_ref_time(); }
void end_update_timing() { last_update_duration = get_ref_time() - update_start_time; }

void pump_window_messages() {
  MSG msg;
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (msg.message == WM_QUIT) {
      // Only sets the flag and goes on draining the queue; the main loop leaves at its next check.
      quit_requested = true;
      continue;
    }
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
  update_mouse_over();
}

void app_pump_messages() { pump_window_messages(); }

void check_reloads() {
  if (reload_gameobj(false)) rebind_gameobj_script();
  reload_sky_script_if_changed();
  reload_world_script_if_changed();
  reload_sound_script();
}

void update_app(float dt) {
  update_dev_server();
  if (cur_game_mode) cur_game_mode->update(dt);

  miscTiming.start();
  Matrix44 cam = get_camera_matrix(0);
  // The target's move in one step times 20 steps a second gives a speed: 0.5 per step becomes 10
  // per second. The factor must follow the rate given to set_update_rate(). Wrapping keeps a
  // crossing of the world's edge from looking like a huge jump.
  vec4f vel = v_mul(wrap_torus(v_sub(camera_target, camera_prev_target)), 20.0f);
  set_listener_pos(cam.pos, vel, cam.forward, cam.up);
  update_3d_sounds(camera_prev_target);
  update_music_chaining();
  apply_3d_sound();
  destroy_queued_gui_elements();
  miscTiming.stop();

  // The module may raise this flag from its own code, so the reload waits until the mode's update
  // has returned; unloading earlier would remove code still on the call stack.
  if (force_gameobj_reload) {
    force_gameobj_reload = false;
    reload_gameobj(true);
    rebind_gameobj_script();
  }
  end_update_timing();
}

// The world step shared by update_world and simulate_world, without the renderer's part.
static void step_world(float dt) {
  hmUpdateTiming.start();
  HeightmapData::updateHmap(dt);
  hmUpdateTiming.stop();
  fluidSimTiming.start();
  HeightmapData::simWater(dt);
  fluidSimTiming.stop();
  fxTiming.start();
  update_common_fx(dt);
  fxTiming.stop();
  gameobjTiming.start();
  gameobj::update_gameobj(dt);
  gameobjTiming.stop();
}

void update_world(float dt) {
  hmRendererTiming.start();
  update_water_levels(dt);
  hmRendererTiming.stop();
  step_world(dt);
}

void simulate_world(float seconds) {
  // Written this way round, the test also turns away NaN.
  if (!(seconds > 0)) return;
  double remaining = seconds;
  while (remaining > 0) {
    show_splash("Simulating the world", float(1.0 - remaining / seconds));
    step_world(0.05f);
    // This is 0.05f written out as a double, so the countdown matches the step exactly. A rest
    // shorter than a step still costs a whole one: 0.12 seconds takes three steps.
    remaining -= 0.05000000074505806;
  }
}

FrameSchedule schedule_frame(int64_t now, int64_t next_update, int64_t period, int64_t interval_sum) {
  FrameSchedule r;
  r.next_update_time = next_update;
  int64_t lag = now - next_update;
  // A slightly negative lag is normal, because a step may be taken up to half a period early; only
  // a whole period or more counts as a clock jump.
  if (lag <= -period) {  // the clock went back: start again from now
    r.next_update_time = now;
    lag = 0;
  }
  if (lag > msec_to_ticks(500)) {  // a long stall costs one step, not a burst
    r.next_update_time = now - period;
    lag = period;
  }
  int64_t avg = interval_sum / 5;
  // The cap limits how early a step may come. With a 50 ms period and 16 ms frames, a step is due
  // from a lag of 34 ms.
  if (avg > period / 2) avg = period / 2;
  r.lag = lag;
  r.update_due = lag + avg >= period;
  // Aims at the middle of the expected frame: a lag of 20 ms with 16 ms frames draws the state at
  // 28 ms.
  int64_t t = lag + avg / 2;
  r.interp_ticks = t < 0 ? 0 : (t > period ? period : t);
  return r;
}

int idle_wait_msec(bool device_usable, int64_t now, int64_t next_update_time) {
  if (device_usable) return 0;
  int64_t ahead = next_update_time - now;
  // Sleeping only half the remaining time, 20 ms of 40, leaves room to wake before the step is
  // due.
  return ahead > 0 ? get_time_msec(ahead) / 2 : 0;
}

// Bookkeeping of a presented frame; once a second, the housekeeping.
static void after_present() {
  int64_t now2 = get_ref_time();
  int64_t interval = now2 - last_frame_start;
  frame_time_ring[frame_ring_pos] = get_time_usec(interval);
  // Keeps a running sum of the last five intervals, so the oldest must be subtracted before the
  // shift overwrites it.
  frame_interval_sum += interval - frame_intervals[0];
  std::memmove(frame_intervals, frame_intervals + 1, sizeof(frame_intervals) - sizeof(frame_intervals[0]));
  frame_intervals[4] = interval;
  int gpu = 0;
  // A value of -1 marks a frame without a measurement, distinct from 0.
  gpu_activity_ring[frame_ring_pos] = get_gpu_activity(&gpu) ? gpu : -1;
  frame_ring_pos = (frame_ring_pos + 1) % 100;
  ++frames_this_second;
  if (now2 - second_mark >= time_ticks_per_sec()) {
    frames_per_second = frames_this_second;
    second_mark = now2;
    frames_this_second = 0;
    reload_shaders(false);
    reload_textures(false);
    check_reloads();
    flush_app_config();
  }
}

// The duration stored first belongs to the previous step, since update_app() sets the new one at
// its end. Input is reset last, so key events gathered by the pumps between steps stay visible
// until one step has seen them.
static void run_update_step() {
  update_time_ring[update_ring_pos] = get_time_usec(last_update_duration);
  record_update_stats();
  update_ring_pos = (update_ring_pos + 1) % 100;
  if (window_mode_change_pending) {
    window_mode_change_pending = false;
    apply_window_mode();
  }
  pump_window_messages();
  update_start_time = get_ref_time();
  reset_update_stats();
  time_dt = get_time_sec(update_period);
  time_ik = 1.0f;
  update_app(time_dt);
  reset_input_frame();
}

void run_main_loop() {
  // Both are copied once, so a later set_update_rate() does not alter this loop's schedule.
  const int64_t P = update_period;
  const int M = max_catchup_updates;
  int count = 0;
  bool frame_pending = false;

  int64_t now = get_ref_time();
  next_update_time = second_mark = now;
  frames_this_second = 0;
  last_update_duration = 0;
  update_ring_pos = frame_ring_pos = 0;
  std::memset(update_time_ring, 0, sizeof(update_time_ring));
  std::memset(frame_time_ring, 0, sizeof(frame_time_ring));
  std::memset(gpu_activity_ring, 0, sizeof(gpu_activity_ring));

  // The first pass runs a step before anything is drawn.
  bool do_update = true;
  while (!quit_requested) {
    if (do_update) {
      run_update_step();
      if (quit_requested) break;
    }

    poll_folder_changes();
    if (frame_pending) {
      present_frame();
      frame_pending = false;
      after_present();
    } else if (int wait = idle_wait_msec(check_device_lost(), get_ref_time(), next_update_time)) {
      sleep_msec(wait);
    }
    pump_window_messages();
    if (quit_requested) break;

    now = get_ref_time();
    FrameSchedule sched = schedule_frame(now, next_update_time, P, frame_interval_sum);
    next_update_time = sched.next_update_time;

    if (sched.update_due) {
      ++count;
      // After a normal frame count is -1, so with M at 5 six steps in a row can pass (count 0 to
      // 5) before the seventh is held back and a frame is drawn.
      if (count <= M) {
        next_update_time += P;
        do_update = true;
        continue;
      }
    }

    time_dt = get_time_sec(sched.interp_ticks);
    time_ik = time_dt / get_time_sec(P);
    frame_pending = draw_frame(time_dt);
    // Uses the time from before drawing, so the interval taken in after_present() covers both
    // drawing and presenting.
    if (frame_pending) last_frame_start = now;

    if (count > M) {
      count = 0;
      // The catch-up limit was reached: the remaining lag is dropped and the held-back step runs
      // on the next pass.
      next_update_time = get_ref_time();
      do_update = true;
    } else {
      count = -1;
      do_update = false;
    }
  }
  // A frame drawn just before quitting is still presented.
  if (frame_pending) present_frame();
  reset_input_frame();
}
