// The game-modes fixture: a flat world, an active window with the mouse over it,
// synthetic keys and mouse moves, and module functions that record their calls.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/input.h"
#include "core/timer.h"
#include "core/visualLog.h"
#include "game/appWindow.h"
#include "game/frameCompose.h"
#include "game/gameMode.h"
#include "gameobj_api/gameobjApi.h"
#include "render/d3dRender.h"
#include "render/d3dSize.h"
#include "render/postFx.h"
#include "world/hmData.h"

namespace gmtest {

// One list shared by all files that include this header. Entering a mode can add calls too, so
// tests often clear it after set_game_mode().
inline std::vector<std::string> module_calls;
inline bool spells_ui_wants_mouse = false;

// The index is a template argument because the table holds plain function pointers, which cannot
// carry a name with them.
template <int F>
void rec0() {
  module_calls.push_back(gameobj_func_names[F]);
}
template <int F>
void rec1(float) {
  module_calls.push_back(gameobj_func_names[F]);
}
inline bool fake_spells_ui_mouse(float) {
  module_calls.push_back("update_spells_ui_mouse");
  return spells_ui_wants_mouse;
}
inline vec4f click_pos, click_dir;
inline void fake_devmode_click(vec4f p, vec4f d) {
  module_calls.push_back("on_devmode_click");
  click_pos = p;
  click_dir = d;
}

inline int count_calls(const char* name) {
  int n = 0;
  // The comparison adds 1 for a match and 0 otherwise.
  for (const auto& c : module_calls) n += c == name;
  return n;
}

class ModesTest : public testing::Test {
 protected:
  void* saved_funcs[GAMEOBJ_FUNC_COUNT];
  bool fullscreen_flag = true;  // the mouse counts as over the window
  int saved_wd = 0, saved_ht = 0;

  void SetUp() override {
    std::memcpy(saved_funcs, gameobj_funcs, sizeof(saved_funcs));
    // Entries not installed below stay null, and the typed helpers then answer a zero value or do
    // nothing.
    std::memset(gameobj_funcs, 0, sizeof(gameobj_funcs));
    install<GF_open_game_menu>();
    install<GF_open_main_menu>();
    install<GF_open_cheat_menu>();
    install<GF_close_game_menu>();
    install<GF_toggle_monster_spawn>();
    install<GF_toggle_mana_cheat>();
    install1<GF_update_game_menu>();
    install1<GF_draw_game_menu>();
    install1<GF_update_spells_ui>();
    install1<GF_draw_spells_ui>();
    install1<GF_render_dev_world_map>();
    install1<GF_update_gameobj>();
    install1<GF_render_gameobj>();
    install1<GF_render_debug_vis_gameobj>();
    // These two have other signatures than rec0 and rec1, hence their own functions.
    gameobj::set<GF_update_spells_ui_mouse>(&fake_spells_ui_mouse);
    gameobj::set<GF_on_devmode_click>(&fake_devmode_click);
    module_calls.clear();
    spells_ui_wants_mouse = false;

    init_timer();
    alloc_heightmap_data();
    HeightmapData::reset();
    // A fixed seed makes random choices repeat from run to run.
    game_rnd_seed = 0x1234567887654321ull;

    saved_wd = d3d_wd;
    saved_ht = d3d_ht;
    // With no device open the size is 0, so a plain size is filled in for the mouse code.
    if (d3d_wd == 0) d3d_wd = 640, d3d_ht = 360;
    // The input code gets pointers, so a later change of fullscreen_flag reaches it at the next
    // update_mouse_over(). TearDown has to withdraw them because the flag dies with the fixture.
    set_input_host_state(&d3d_wd, &d3d_ht, &fullscreen_flag);
    push_input_event(INPUT_BUTTON_UP, VK_LBUTTON, 0, 0, 0, 0);  // no capture left from before
    update_mouse_over();
    isAppActive = true;
    use_dev_keys = true;
    invert_mouse_y = false;
    should_close_game_menu = false;
    shouldHideMouse = false;
    release_keys();
    reset_input_frame();

    cur_game_mode = nullptr;
    // Current and previous values start equal, so interpolation between them gives no motion.
    camera_target = camera_prev_target = v_make(0, 0, 0, 1);
    camera_yaw = camera_pitch = 0;
    camera_roll = camera_prev_roll = 0;
    camera_zoom = camera_prev_zoom = 1;
    cur_frame_color = prev_frame_color = v_zero();
    reset_fly_control();
    show_fps = false;
    log_sound_events = false;
    clear_visual_log();
  }

  void TearDown() override {
    cur_game_mode = nullptr;
    release_keys();
    reset_input_frame();
    set_input_host_state(nullptr, nullptr, nullptr);
    std::memcpy(gameobj_funcs, saved_funcs, sizeof(saved_funcs));
    d3d_wd = saved_wd;
    d3d_ht = saved_ht;
  }

  template <GameobjFunc F>
  void install() {
    gameobj::set<F>(&rec0<F>);
  }
  template <GameobjFunc F>
  void install1() {
    gameobj::set<F>(&rec1<F>);
  }

  static bool is_button(int vk) { return vk == VK_LBUTTON || vk == VK_RBUTTON || vk == VK_MBUTTON; }
  // Key held now (keyboard table) and, with edge, pressed in this step.
  static void hold(int vk, bool edge = true) {
    BYTE ks[256];
    // Reads the whole table first so that keys already held stay held, which is what makes
    // combinations such as Ctrl+H possible.
    GetKeyboardState(ks);
    // The high bit marks a key as down in the Win32 keyboard state.
    ks[vk] = 0x80;
    SetKeyboardState(ks);
    if (edge) push_input_event(is_button(vk) ? INPUT_BUTTON_DOWN : INPUT_KEY_DOWN, vk, 0, 0, 0, 0);
  }
  static void release(int vk) {
    BYTE ks[256];
    GetKeyboardState(ks);
    ks[vk] = 0;
    SetKeyboardState(ks);
    if (is_button(vk)) push_input_event(INPUT_BUTTON_UP, vk, 0, 0, 0, 0);  // gives the capture back
  }
  static void release_keys() {
    // Clears the whole table but sends no button-up event, so a mouse button that took the capture
    // needs release().
    BYTE ks[256] = {};
    SetKeyboardState(ks);
  }
  // The end of an update step: edges and events are dropped.
  static void end_step() { reset_input_frame(); }
  static void move_mouse(float x, float y) { push_input_event(INPUT_MOUSE_MOVE, 0, 0, 0, x, y); }
  static void set_world_height(float h) {
    for (int i = 0; i < HMAP_CELLS; ++i) HeightmapData::hmap[i] = h;
  }
};

inline void expect_vec(vec4f v, float x, float y, float z, float w, float eps = 1e-5f) {
  EXPECT_NEAR(v_getx(v), x, eps);
  EXPECT_NEAR(v_gety(v), y, eps);
  EXPECT_NEAR(v_getz(v), z, eps);
  EXPECT_NEAR(v_getw(v), w, eps);
}

}  // namespace gmtest
