// The automatic fly-over camera of the showoff and main-menu modes: it drifts
// along a noise-driven course, keeps above land and fluid, and tilts into turns.
#include <cmath>

#include "core/randomGen.h"
#include "game/gameMode.h"
#include "render/d3dRender.h"
#include "world/hmData.h"
#include "world/hmNoise.h"

// Steers a camera over the terrain once per update and blends its angles for the frames between.
// Noise sets the turn, and a depth probe ahead sets the climb or dive; both are limited and eased
// before they reach the angles. Call reset_showoff_camera first, so that the course starts from
// the current view.
float showoff_yaw = 0, showoff_prev_yaw = 0, showoff_pitch = 0, showoff_prev_pitch = 0;
float showoff_yaw_rate = 0, showoff_pitch_rate = 0, showoff_time = 0;

void reset_showoff_camera() {
  camera_prev_target = camera_target;
  showoff_yaw = showoff_prev_yaw = camera_yaw;
  showoff_pitch = showoff_prev_pitch = camera_pitch;
  camera_roll = 0;
  showoff_yaw_rate = showoff_pitch_rate = 0;
  showoff_time = float(double(rnd_next(game_rnd_seed)) / 4294967296.0 * 1000.0);
}

static float wrap_256(float v) {
  // Adding 16 keeps the fraction positive for v down to -4096: -10 becomes 246.
  float f = v / 256.0f + 16.0f;
  return (f - std::trunc(f)) * 256.0f;
}

void update_showoff_camera(float dt) {
  snapshot_interp_state(dt);
  showoff_prev_yaw = showoff_yaw;
  // Frames overwrite camera_yaw and camera_pitch with blended values, so the true ones are put
  // back before steering.
  camera_yaw = showoff_yaw;
  showoff_prev_pitch = showoff_pitch;
  camera_pitch = showoff_pitch;
  showoff_time += dt;

  Matrix44 m = get_camera_matrix(dt);
  camera_target = v_add(camera_target, v_mul(m.forward, 10.0f * dt));

  float n = 0, x = 0.1f * showoff_time, w = 1;
  for (int k = 0; k < 6; ++k) {
    n += w * noise1(x);
    w *= 0.5f;
    x = 2 * x + 0.5f;
  }
  float yaw_change = 0.04f * n;

  vec4f a = v_mul(m.forward, 10.0f);
  vec4f probe = v_sub(v_add(camera_target, a), v_make(0, 5, 0, 0));
  float d = v_getx(HeightmapData::calcSquareDepth(probe, 10.0f, true));
  float pitch_change = 0;
  // Between -10 and 0 the height is acceptable and the pitch stays. In level flight d = 2 aims at
  // atan2(2, 10), about 0.2 radians up.
  if (d > 0 || d < -10) {
    if (d < 0) d = -10;
    pitch_change = std::atan2(d + v_gety(a), 10.0f) - camera_pitch;
  }

  // At dt = 0.05 the limit is 0.025 radians, and the easing lets 0.005 of it through in the first
  // update. The rates are per update, not per second.
  float lim = dt * 0.5f;
  pitch_change = f_min(f_max(pitch_change, -lim), lim);
  yaw_change = f_min(f_max(yaw_change, -lim), lim);
  showoff_pitch_rate += 0.2f * (pitch_change - showoff_pitch_rate);
  showoff_pitch += showoff_pitch_rate;
  showoff_yaw_rate += 0.2f * (yaw_change - showoff_yaw_rate);
  showoff_yaw += showoff_yaw_rate;
  camera_roll = -10.0f * showoff_yaw_rate;

  float h = v_getx(HeightmapData::calcSquareDepth(v_sub(camera_target, v_make(0, 0.5f, 0, 0)), 0.5f, true));
  if (h > 0) camera_target = v_add(camera_target, v_make(0, h, 0, 0));

  alignas(16) float p[4];
  v_st(p, camera_target);
  camera_target = v_make(wrap_256(p[0]), p[1], wrap_256(p[2]), p[3]);

  cur_view_itm = get_camera_matrix(dt);
}

void render_showoff_camera(float t) {
  // t is in seconds: 0.025 gives k = 0.5, halfway between two updates.
  float k = 20.0f * t;
  camera_yaw = showoff_prev_yaw + k * (showoff_yaw - showoff_prev_yaw);
  camera_pitch = showoff_prev_pitch + k * (showoff_pitch - showoff_prev_pitch);
}
