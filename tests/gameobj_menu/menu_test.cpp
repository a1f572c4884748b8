// The module's main menu loaded from the program folder: its buttons, a click on
// "New game" that ends in play mode with a player on the land, and "Quit" posting
// the window's close.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "core/input.h"
#include "core/paths.h"
#include "core/timer.h"
#include "core/visualLog.h"
#include "game/appWindow.h"
#include "game/gameMode.h"
#include "gameobj_api/gameobjApi.h"
#include "game/gameobjLink.h"
#include "game/universe.h"
#include "gui/guiApi.h"
#include "render/d3dSize.h"
#include "world/hmData.h"
#include "world/worldScript.h"

namespace {

LRESULT plain_proc(HWND h, UINT m, WPARAM w, LPARAM l) { return DefWindowProcA(h, m, w, l); }

class MainMenuTest : public testing::Test {
 protected:
  char savedAppPath[260];
  bool fullscreen = true;  // the mouse counts as over the window

  void SetUp() override {
    std::memcpy(savedAppPath, app_path, sizeof(app_path));
    std::snprintf(app_path, sizeof(app_path), "%s/", QM_BIN_DIR);
    init_timer();
    alloc_heightmap_data();
    set_error_message(nullptr);
    d3d_wd = 1280, d3d_ht = 720;
    set_input_host_state(&d3d_wd, &d3d_ht, &fullscreen);
    isAppActive = true;
    reset_input_frame();
    ASSERT_TRUE(load_gameobj_dll("gameobj.so"));
    cur_game_mode = nullptr;
    should_close_game_menu = false;
    go_to_main_menu();
    ASSERT_EQ(cur_game_mode, main_menu_mode);
  }
  void TearDown() override {
    set_game_mode(nullptr);
    gameobj::remove_all_gameobj();
    close_world_script();
    unload_gameobj_dll_and_sources();
    set_input_host_state(nullptr, nullptr, nullptr);
    set_error_message(nullptr);
    std::memcpy(app_path, savedAppPath, sizeof(app_path));
  }

  // The menu's buttons in their order: elements with the "button" behaviour.
  static void collect_buttons(GuiElement* e, DynArray<GuiElement*>& out) {
    if (e->hasBehavior(get_behavior("button"))) out.push_back(e);
    for (GuiElement* c : e->children) collect_buttons(c, out);
  }
  static DynArray<GuiElement*> buttons() {
    DynArray<GuiElement*> out;
    if (main_menu_screen && main_menu_screen->root) collect_buttons(main_menu_screen->root, out);
    return out;
  }
  // A left click at the centre of the element, then one menu step.
  static void click(GuiElement* e) {
    float x = 0.5f * (v_getx(e->rect) + v_getz(e->rect)), y = 0.5f * (v_gety(e->rect) + v_getw(e->rect));
    push_input_event(INPUT_MOUSE_MOVE, 0, 0, 0, x, y);
    push_input_event(INPUT_BUTTON_DOWN, 1, 0, INPUT_LBUTTON, x, y);
    push_input_event(INPUT_BUTTON_UP, 1, 0, 0, x, y);
    cur_game_mode->update(0.05f);
    reset_input_frame();
  }
};

TEST_F(MainMenuTest, MenuHasNewGameAndQuitButtonsOnScreen) {
  ASSERT_NE(main_menu_screen, nullptr);
  DynArray<GuiElement*> b = buttons();
  ASSERT_EQ(b.size(), 2);
  for (GuiElement* e : b) {
    EXPECT_GT(v_getz(e->rect), v_getx(e->rect));
    EXPECT_GT(v_getw(e->rect), v_gety(e->rect));
    EXPECT_GE(v_getx(e->rect), 0.0f);
    EXPECT_LE(v_getw(e->rect), float(d3d_ht));
  }
  EXPECT_LT(v_getw(b[0]->rect), v_gety(b[1]->rect)) << "New game above Quit";
}

TEST_F(MainMenuTest, NewGameReachesPlayModeWithAPlayerOnTheLand) {
  DynArray<GuiElement*> b = buttons();
  ASSERT_EQ(b.size(), 2);
  click(b[0]);
  EXPECT_STREQ(get_error_message(), "");
  EXPECT_EQ(cur_game_mode, play_mode);
  EXPECT_EQ(main_menu_screen, nullptr);
  EXPECT_STREQ(game_mode_id.c_str(), "sandbox");
  ASSERT_NE(local_player_object(), nullptr);

  // Walking moves the player and keeps it over the land.
  PlayerObject* p = local_player_object();
  vec4f before;
  p->get_pos(before);
  vec4f move = v_make(0.4f, 0, 0.3f, 0);
  Matrix44 cam = get_camera_matrix(0);
  p->control(0.05f, 0.5f, &move, &cam, 0);
  vec4f after;
  p->get_pos(after);
  float x = v_getx(after), z = v_getz(after);
  EXPECT_NEAR(x, std::fmod(v_getx(before) + 0.4f, 256.0f), 1e-3f);
  EXPECT_NEAR(z, std::fmod(v_getz(before) + 0.3f, 256.0f), 1e-3f);
  ASSERT_TRUE(gameobj::linked(GF_get_land_height));
  EXPECT_GT(v_gety(after), gameobj::get_land_height(x, z));

  // Escape's menu: "Resume" goes back to play, "Main menu" to the main menu.
  set_game_mode(game_menu_mode);
  ASSERT_NE(game_menu_screen, nullptr);
  DynArray<GuiElement*> g;
  collect_buttons(game_menu_screen->root, g);
  ASSERT_EQ(g.size(), 2);
  click(g[0]);
  EXPECT_EQ(cur_game_mode, play_mode);
  EXPECT_EQ(game_menu_screen, nullptr);

  set_game_mode(game_menu_mode);
  g.clear();
  collect_buttons(game_menu_screen->root, g);
  click(g[1]);
  EXPECT_EQ(cur_game_mode, main_menu_mode);
  EXPECT_NE(main_menu_screen, nullptr);
  EXPECT_STREQ(game_mode_id.c_str(), "mainMenu");
}

TEST_F(MainMenuTest, QuitPostsTheWindowsClose) {
  WNDCLASSA wc{};
  wc.lpfnWndProc = plain_proc;
  wc.lpszClassName = "MenuTestWindow";
  RegisterClassA(&wc);
  HWND saved = app_window;
  app_window = CreateWindowExA(0, "MenuTestWindow", "t", WS_OVERLAPPEDWINDOW, 0, 0, 320, 200, nullptr, nullptr,
                               nullptr, nullptr);
  ASSERT_NE(app_window, nullptr);
  MSG m;
  while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
  }

  DynArray<GuiElement*> b = buttons();
  ASSERT_EQ(b.size(), 2);
  click(b[1]);
  bool closed = false;
  while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE))
    if (m.message == WM_CLOSE && m.hwnd == app_window) closed = true;
  EXPECT_TRUE(closed);
  EXPECT_EQ(cur_game_mode, main_menu_mode) << "the main loop ends the game, not the menu";

  DestroyWindow(app_window);
  app_window = saved;
}

}  // namespace
