// The mode switch, the mode instances and the development, in-game menu, showoff
// and main-menu modes; also the return to the main menu.
#include "audio/soundScript.h"
#include "core/input.h"
#include "game/appWindow.h"
#include "game/frameCompose.h"
#include "game/gameMode.h"
#include "gameobj_api/gameobjApi.h"
#include "game/mainLoop.h"
#include "game/universe.h"
#include "gui/controls.h"
#include "render/d3dRender.h"
#include "render/postFx.h"
#include "world/hmData.h"
#include "world/hmRender.h"
#include "world/sky.h"
#include "world/worldScript.h"

// Holds the mode objects and switches between them. Each step the current mode's update moves the
// camera and, except under the in-game menu, the world; each frame its render draws the view
// through draw_world_view and its overlay adds the menu or map. Modes request a change by calling
// set_game_mode, often from inside their own update, so the old mode's update is still on the
// stack when the new one is entered.
static PlayGameMode play_mode_inst;
static DevGameMode dev_mode_inst;
static GameMenuMode game_menu_mode_inst;
static WarpMode warp_mode_inst;
static ShowoffGameMode showoff_mode_inst;
static MainMenuMode main_menu_mode_inst;
// Defined elsewhere; taking its address below does not depend on which file's statics are
// constructed first.
extern UniverseMode universe_mode_inst;

GameMode* cur_game_mode = nullptr;
PlayGameMode* play_mode = &play_mode_inst;
DevGameMode* dev_mode = &dev_mode_inst;
GameMenuMode* game_menu_mode = &game_menu_mode_inst;
WarpMode* warp_mode = &warp_mode_inst;
ShowoffGameMode* showoff_mode = &showoff_mode_inst;
MainMenuMode* main_menu_mode = &main_menu_mode_inst;
UniverseMode* universe_mode = &universe_mode_inst;

bool should_close_game_menu = false;

// Switching to the current mode does nothing, and either side may be null. During leave
// cur_game_mode is still the old mode; during enter it is already the new one, so a hook that
// reads it sees its own mode.
void set_game_mode(GameMode* mode) {
  if (mode == cur_game_mode) return;
  GameMode* old = cur_game_mode;
  if (old) old->leave(mode);
  cur_game_mode = mode;
  if (mode) mode->enter(old);
}

// The world is generated before the switch because MainMenuMode::enter samples the heightmap to
// place the camera. Coming from the in-game menu, close_game_menu runs here and again in that
// mode's leave.
void go_to_main_menu() {
  gameobj::close_game_menu();
  release_universe_data();
  init_world_script("mainMenu");
  generate_world("main_menu");
  set_game_mode(main_menu_mode);
}

void run_world_step(float dt) {
  snapshot_sky(dt);
  update_world(dt);
}

void draw_world_view(float t) {
  render_world_view(t);
  mark_frame_pass("post effects");
  render_post_effects();
}

// ---- development: free flight ----

void DevGameMode::enter(GameMode* previous) {
  camera_roll = 0;
  mouse_captured = false;
}

void DevGameMode::leave(GameMode* next) {}

void DevGameMode::update(float dt) {
  snapshot_interp_state(dt);
  update_dev_flight(dt);
  cur_view_itm = get_camera_matrix(dt);
  if (isAppActive) handle_common_keys();
  // The two halves of run_world_step are split here so that a click or a new sun direction lands
  // after the sky snapshot and before the world update.
  snapshot_sky(dt);
  if (isAppActive && isMouseOver()) {
    vec4f forward = get_camera_matrix(0).forward;
    if (getKeyState(VK_LBUTTON)) {
      gameobj::on_devmode_click(camera_target, forward);
    }
    if (getKeyState(VK_RBUTTON)) set_sun_direction(forward, true);
  }
  update_world(dt);
}

void DevGameMode::render(float t) {
  // Mouse look runs per frame, ahead of the view, so a turn shows in the frame being drawn.
  dev_mouse_look(t);
  draw_world_view(t);
}

void DevGameMode::draw_overlay(float t) { gameobj::render_dev_world_map(t); }

// ---- in-game menu over the standing world ----

void GameMenuMode::enter(GameMode* previous) {
  // Remembered so that closing the menu returns to the mode it was opened from.
  prev = previous;
  gameobj::open_game_menu();
}

void GameMenuMode::leave(GameMode* next) { gameobj::close_game_menu(); }

void GameMenuMode::update(float dt) {
  snapshot_interp_state(dt);
  if (isAppActive) handle_common_keys();
  cur_view_itm = get_camera_matrix(dt);
  gameobj::update_game_menu(dt);
  request_hm_refresh();
  shouldHideMouse = false;
  // Kept last: the switch calls leave, which closes the menu, so nothing after it may rely on the
  // menu being open.
  if (should_close_game_menu) set_game_mode(prev);
}

// The world stands still, so the frame's t is ignored; 0.05 gives k = 1, the exact state of the
// last step.
void GameMenuMode::render(float t) { draw_world_view(0.05f); }

void GameMenuMode::draw_overlay(float t) { gameobj::draw_game_menu(t); }

// ---- showoff: the fly-over until a movement or spell button ----

void ShowoffGameMode::enter(GameMode* previous) { reset_showoff_camera(); }

void ShowoffGameMode::leave(GameMode* next) {}

void ShowoffGameMode::update(float dt) {
  static const int wake_buttons[] = {B_left, B_right, B_forward, B_back, B_up, B_down, B_lspell, B_rspell};
  for (int b : wake_buttons) {
    if (button_down(b)) {
      set_game_mode(play_mode);
      // Returning at once keeps the fly-over from moving the camera or stepping the world after
      // play mode has taken over.
      return;
    }
  }
  handle_common_keys();
  update_showoff_camera(dt);
  run_world_step(dt);
  shouldHideMouse = true;
}

void ShowoffGameMode::render(float t) {
  render_showoff_camera(t);
  draw_world_view(t);
}

void ShowoffGameMode::draw_overlay(float t) {}

// ---- main menu over a fly-over of the menu world ----

void MainMenuMode::enter(GameMode* previous) {
  vec4f probe = v_make(0, -5, 0, 1);
  // The x component of the depth query at the origin becomes the camera target's height.
  float lift = v_getx(HeightmapData::calcSquareDepth(probe, 5.0f, true));
  camera_target = v_make(0, lift, 0, 1);
  reset_showoff_camera();
  gameobj::open_main_menu();
  play_sound_event("main_menu");  // the script's menu music
}

void MainMenuMode::leave(GameMode* next) { gameobj::close_game_menu(); }

void MainMenuMode::update(float dt) {
  handle_common_keys();
  update_showoff_camera(dt);
  gameobj::update_game_menu(dt);
  request_hm_refresh();
  run_world_step(dt);
  if (should_close_game_menu) set_game_mode(universe_mode);
}

void MainMenuMode::render(float t) {
  render_showoff_camera(t);
  draw_world_view(t);
}

void MainMenuMode::draw_overlay(float t) { gameobj::draw_game_menu(t); }
