// Play mode: the player's control of movement (double-tap dash, roll on turns),
// the mouse look of its frames and the spells UI.
#include <cmath>

#include "core/input.h"
#include "game/appWindow.h"
#include "game/frameCompose.h"
#include "game/gameMode.h"
#include "gameobj_api/gameobjApi.h"
#include "game/universe.h"
#include "gui/controls.h"
#include "render/d3dRender.h"

// Turns the button state into a displacement for the player and takes the view matrix from the
// result. The tap timers and dash_dir carry a double tap from one update to the next, and
// camera_target follows the player just moved. The order in PlayGameMode::update matters: snapshot
// first, then control, view matrix, world step and spells UI.
float forward_tap_timer = 0, back_tap_timer = 0;
int dash_dir = 0;
float move_speed = 0, prev_move_speed = 0;
bool need_mana_recalc = false;

// The module's player operations; nothing happens without a player.
void local_player_resume_control() {
  if (GameObj* p = local_player_object()) p->resume_control();
}
void local_player_control(float dt, float speed, vec4f move, const Matrix44& camera, int dash) {
  if (GameObj* p = local_player_object()) p->control(dt, speed, &move, &camera, dash);
}

void update_player_control(float dt) {
  forward_tap_timer = f_max(0.0f, forward_tap_timer - dt);
  back_tap_timer = f_max(0.0f, back_tap_timer - dt);
  // The factor stops at 0, so a long dt levels the roll but cannot flip its sign.
  camera_roll *= f_max(0.0f, 1.0f - roll_decay * dt);
  if (!isAppActive) {
    mouse_captured = false;
    shouldHideMouse = false;
    return;
  }
  Matrix44 m = get_camera_matrix(0);

  // A second press within double_tap_time starts a dash; any later press ends it.
  if (button_down(B_back)) {
    // The timer is read before it is re-armed, or a single press would count as a double one.
    // dash_dir outlives the press: with both buttons up, fwd is 0 - 0 + 1, so the dash goes on.
    dash_dir = back_tap_timer > 0 ? -1 : 0;
    back_tap_timer = double_tap_time;
  }
  if (button_down(B_forward)) {
    dash_dir = forward_tap_timer > 0 ? 1 : 0;
    forward_tap_timer = double_tap_time;
  }

  float side = float(button_state(B_right)) - float(button_state(B_left));
  float fwd = float(button_state(B_forward)) - float(button_state(B_back)) + float(dash_dir);
  float up = float(button_state(B_up)) - float(button_state(B_down));
  float speed = walk_speed * dt;
  if (dash_dir != 0 || button_state(B_turbo)) speed *= run_factor;

  vec4f move = v_add(v_add(v_mul(m.right, side), v_mul(m.forward, fwd)), v_make(0, up, 0, 0));
  // Normalising first keeps diagonals, and the extra 1 of a dash, from adding speed. The length is
  // the distance for this update, since speed already contains dt.
  move = v_mul(v_norm3(move), speed);

  if (local_player) {
    local_player_control(dt, speed, move, m, dash_dir);
    camera_target = local_player_pos();
  }
  move_speed = v_getx(v_lenxz(move));
}

void PlayGameMode::enter(GameMode* previous) {
  reset_fly_control();
  need_mana_recalc = true;
  if ((previous == dev_mode || previous == showoff_mode) && local_player) local_player_resume_control();
}

void PlayGameMode::leave(GameMode* next) {}

void PlayGameMode::update(float dt) {
  snapshot_interp_state(dt);
  update_player_control(dt);
  cur_view_itm = get_camera_matrix(dt);
  if (isAppActive) handle_common_keys();
  run_world_step(dt);
  gameobj::update_spells_ui(dt);
}

void PlayGameMode::render(float t) {
  play_mouse_look(t);
  draw_world_view(t);
}

void PlayGameMode::draw_overlay(float t) { gameobj::draw_spells_ui(t); }
