// The game as shipped, started on an offscreen window at one graphics quality, and
// the two fixed scenes that the frame benchmark times and the frame pixel test
// compares: the main menu's fly-over and a player's eye in a new sandbox world.
#pragma once
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/input.h"
#include "core/paths.h"
#include "core/randomGen.h"
#include "core/timer.h"
#include "game/appWindow.h"
#include "game/gameMode.h"
#include "game/mainLoop.h"
#include "game/universe.h"
#include "gameobj_api/gameobjApi.h"
#include "render/d3dDevice.h"
#include "render/d3dSize.h"
#include "render/dynVBWriter.h"
#include "render/font.h"
#include "world/worldScript.h"

namespace frame_scenes {

enum Scene { MENU, WORLD };
inline const char* const scene_names[2] = {"menu", "world"};

inline HWND window = nullptr;
inline int quality = -1;  // the running game's, -1 while none runs

// Starts the game from bin_dir (the build's program folder, trailing "/") with the
// default settings of a fresh user folder; false when no device can be had.
inline bool start_game(int q, int w, int h, const char* bin_dir) {
  setenv("SDL_VIDEODRIVER", "offscreen", 0);
  setenv("ALSOFT_DRIVERS", "null", 0);
  static std::string home;
  if (home.empty()) {
    char tmpl[] = "/tmp/qm_frames_XXXXXX";
    if (!mkdtemp(tmpl)) return false;
    home = tmpl;
    setenv("XDG_DATA_HOME", home.c_str(), 1);
  }
  std::snprintf(app_path, sizeof(app_path), "%s", bin_dir);
  init_timer();
  game_rnd_seed = 0x5eed1234u;  // the same world and fly-over every run
  set_update_rate(20, 5);
  register_window_class();
  char arg0[] = "quillmoor", low[] = "-gfx-low", high[] = "-gfx-high";
  char* argv[] = {arg0, q ? high : low};
  load_app_settings(2, argv);
  isFullscreen = false;
  window = d3d_create_test_window(w, h);
  if (!window) return false;
  set_input_host_state(&d3d_wd, &d3d_ht, &isFullscreen);
  isAppActive = true;
  if (!init_d3d(window, w, h)) return false;
  common_vb_writer.init(65536, 4);
  init_font();
  init_app();
  quality = q;
  return true;
}

inline void stop_game() {
  if (quality < 0) return;
  set_game_mode(nullptr);
  close_app();
  d3d_destroy_test_window(window);
  window = nullptr;
  quality = -1;
}

// One world step as the main loop runs it.
inline void step_world() {
  update_app(0.05f);
  reset_input_frame();
}

// The scene, entered afresh: the menu world generated again, or a new sandbox game.
inline void enter_scene(Scene s) {
  game_rnd_seed = 0x5eed1234u;
  if (s == MENU) {
    set_game_mode(nullptr);
    go_to_main_menu();
  } else {
    gameobj::close_game_menu();
    release_universe_data();
    init_world_script("sandbox");
    gameobj::start_new_game(-1);
    set_game_mode(universe_mode);
    if (local_player) camera_target = camera_prev_target = local_player_pos();
  }
}

}  // namespace frame_scenes
