// The camera shared by the game modes: its state and tuning, the matrix
// interpolated between update steps, the free flight and the mouse look.
#include <cmath>

#include "core/input.h"
#include "game/appWindow.h"
#include "game/gameMode.h"
#include "gameobj_api/gameobjApi.h"
#include "gui/controls.h"
#include "render/d3dRender.h"
#include "render/d3dSize.h"

// Keeps two copies of the moving camera state, one from the last update step and one current, and
// blends them for each drawn frame. snapshot_interp_state must run before a step changes the
// current values, so that the blend starts where the last step ended. Yaw and pitch have no
// earlier copy: the mouse look changes them directly and they take effect at once. Blending times
// are in seconds since the step, scaled by 20 steps a second.
vec4f camera_target = {0, 0, 0, 1};
vec4f camera_prev_target = {0, 0, 0, 1};
float camera_yaw = 0, camera_pitch = 0;
float camera_roll = 0, camera_prev_roll = 0;
float camera_zoom = 1, camera_prev_zoom = 1;
bool mouse_captured = false;
vec4f prev_frame_color = {0, 0, 0, 0};

float fly_speed = 5.55f;
float fly_turbo_factor = 6.0f;
float dev_mouse_sensitivity = 0.002f;
float dev_max_zoom = 8.0f;
float zoom_rate = 20.0f;
float walk_speed = 8.0f;
float run_factor = 2.0f;
float play_mouse_sensitivity = 0.002f;
float double_tap_time = 0.2f;
float turn_roll_factor = 0.2f;
float roll_decay = 4.0f;

static constexpr float PI = 3.14159265358979f;

// Sets both copies, so the view jumps there and does not glide from the old place.
void set_camera_pos(vec4f p) { camera_target = camera_prev_target = p; }

void reset_fly_control() {
  camera_zoom = 1;
  forward_tap_timer = back_tap_timer = 0;
  dash_dir = 0;
  move_speed = prev_move_speed = 0;
  camera_prev_target = camera_target;
  camera_roll = camera_prev_roll = 0;
  mouse_captured = false;
}

Matrix44 get_camera_matrix(float t) {
  // 0 at the step and 1 when the next is due: t = 0.025 gives 0.5, halfway.
  float k = 20.0f * t;
  float roll = (1 - k) * camera_prev_roll + k * camera_roll;
  Matrix44 m = tm_rot_z(roll) * tm_rot_x(camera_pitch) * tm_rot_y(camera_yaw);
  // The difference is wrapped before it is scaled, so crossing the world's seam is blended as the
  // short move it is and not as a sweep across the map.
  vec4f d = wrap_torus(v_sub(camera_target, camera_prev_target));
  m.pos = v_add(camera_prev_target, v_mul(d, k));
  return m;
}

void snapshot_interp_state(float dt) {
  camera_prev_target = camera_target;
  camera_prev_roll = camera_roll;
  prev_move_speed = move_speed;
  camera_prev_zoom = camera_zoom;
  prev_frame_color = cur_frame_color;
  // The colour stays, the alpha fades by dt / 2 a step.
  vec4f b = v_make(0, 0, 0, dt * 0.5f);
  // For dt 0.05 the alpha term of b is 0.025, so an alpha of 1 becomes 0.975 - 0.025 = 0.95. The
  // subtraction lets the alpha reach zero, and v_max stops it there.
  cur_frame_color = v_max(v_zero(), v_sub(v_mul(v_sub(v_splats(1), b), cur_frame_color), b));
}

static float key_pair(int plusA, int plusB, int minusA, int minusB) {
  // Either key of a pair counts once, and opposite directions cancel to 0.
  float p = (getKeyState(plusA) || getKeyState(plusB)) ? 1.0f : 0.0f;
  float m = (getKeyState(minusA) || getKeyState(minusB)) ? 1.0f : 0.0f;
  return p - m;
}

void update_dev_flight(float dt) {
  if (isAppActive) {
    // Only the axes of this matrix are used, so the position at time 0 does not matter.
    Matrix44 m = get_camera_matrix(0);
    // At dt 0.05 a step is 5.55 * 0.05 = 0.2775 units, or 1.665 with turbo.
    float step = fly_speed * dt;
    if (button_state(B_turbo)) step *= fly_turbo_factor;
    float side = float(button_state(B_right)) - float(button_state(B_left));
    float fwd = float(button_state(B_forward)) - float(button_state(B_back));
    float up = key_pair('E', VK_PRIOR, 'C', VK_NEXT);
    float lift = key_pair('Q', VK_HOME, 'Z', VK_END);
    camera_target = v_add(camera_target, v_mul(m.right, step * side));
    camera_target = v_add(camera_target, v_mul(m.up, step * up));
    camera_target = v_add(camera_target, v_mul(m.forward, step * fwd));
    // Lift follows the world's y axis, whereas the up movement before it follows the tilted
    // camera.
    camera_target = v_add(camera_target, v_make(0, step * lift, 0, 0));
  }
  // Also runs while the window is inactive, so the zoom falls back to 1 then. At dt 0.05 it
  // changes by 1 a step, from 1 to 8 in seven steps.
  if (isAppActive && getKeyState(VK_MBUTTON))
    camera_zoom = f_min(camera_zoom + zoom_rate * dt, dev_max_zoom);
  else
    camera_zoom = f_max(camera_zoom - zoom_rate * dt, 1.0f);
}

static void wrap_yaw() {
  // One turn is enough as long as a single mouse move stays below a full circle: 6.30 becomes
  // about 0.017.
  if (camera_yaw >= 2 * PI) camera_yaw -= 2 * PI;
  if (camera_yaw <= -2 * PI) camera_yaw += 2 * PI;
}

// Pitch from the mouse's vertical offset; div is the zoom (1 in play).
static void turn_pitch(float y, float sensitivity, float div) {
  float dy = y - float(d3d_ht / 2);
  if (invert_mouse_y) dy = -dy;
  // 100 pixels below the centre at 0.002 and div 1 lowers the pitch by 0.2 radians; at div 8 by
  // 0.025. The limits stop the view at straight up and straight down.
  camera_pitch -= sensitivity * dy / div;
  if (camera_pitch < -PI / 2) camera_pitch = -PI / 2;
  if (camera_pitch > PI / 2) camera_pitch = PI / 2;
}

static void centre_mouse() { setMousePos(float(d3d_wd / 2), float(d3d_ht / 2)); }

void dev_mouse_look(float t) {
  float z = camera_prev_zoom + 20.0f * t * (camera_zoom - camera_prev_zoom);
  if (isMouseOver() && isAppActive) {
    // The first call after gaining the mouse only centres it; turning by wherever the pointer
    // happened to be would make the view jump.
    if (mouse_captured) {
      float x, y;
      getMousePos(&x, &y);
      camera_yaw -= dev_mouse_sensitivity * (x - float(d3d_wd / 2)) / z;
      wrap_yaw();
      turn_pitch(y, dev_mouse_sensitivity, z);
    }
    centre_mouse();
    mouse_captured = true;
  } else {
    mouse_captured = false;
  }
  shouldHideMouse = mouse_captured;
}

// The spells UI of the module may own the mouse.
static bool spells_ui_owns_mouse(float t) {
  return gameobj::update_spells_ui_mouse(t);
}

void play_mouse_look(float t) {
  float s = prev_move_speed + 20.0f * t * (move_speed - prev_move_speed);
  if (isMouseOver() && isAppActive) {
    if (spells_ui_owns_mouse(t)) {
      // Dropping the capture means the first look after the UI lets go only centres the pointer
      // again.
      mouse_captured = false;
      return;
    }
    if (mouse_captured) {
      float x, y;
      getMousePos(&x, &y);
      float turn = play_mouse_sensitivity * (x - float(d3d_wd / 2));
      camera_yaw -= turn;
      wrap_yaw();
      turn_pitch(y, play_mouse_sensitivity, 1.0f);
      // Turning banks the camera in proportion to speed: a turn of 0.2 at speed 8 adds 0.2 * 8 *
      // 0.2 = 0.32 radians.
      camera_roll += turn * s * turn_roll_factor;
    }
    centre_mouse();
    mouse_captured = true;
    shouldHideMouse = true;
  } else {
    shouldHideMouse = false;
    mouse_captured = false;
  }
}
