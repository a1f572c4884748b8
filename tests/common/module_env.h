// Shared pieces of the tests that drive gameobj.so's screens on a device: a program
// folder of the build's files with a shader cache of its own, the GUI's device objects
// released before the device closes, and the module's menu elements read by layout.
#pragma once
#include <filesystem>
#include <string>

#include <cstring>

#include "core/input.h"
#include "core/paths.h"
#include "core/timer.h"
#include "core/visualLog.h"
#include "game/appWindow.h"
#include "game/gameMode.h"
#include "game/gameobjLink.h"
#include "game/scratchVM.h"
#include "game/universe.h"
#include "gameobj_api/gameobjApi.h"
#include "gui/guiApi.h"
#include "render_env.h"
#include "world/hmData.h"
#include "world/worldScript.h"
#include "render/distFont.h"
#include "render/distIcons.h"
#include "render/shaders.h"
#include "render/uiDraw.h"
#include "game/uniViewer.h"

namespace modenv {

// Links every file of the build's program folder into dir, except its shader cache.
inline void link_program_files(const std::string& dir) {
  for (const std::filesystem::directory_entry& e : std::filesystem::directory_iterator(QM_BIN_DIR))
    if (e.path().filename() != "cache") std::filesystem::create_symlink(e.path(), dir + e.path().filename().string());
}

// The GUI's device objects go before the device, so the next test makes them anew.
inline void release_gui_device_objects() {
  default_font.clear();
  ui_icons.clear();
  close_dist_fonts();
  close_dist_icons();
  destroy_shader(ui_image_shader);
  ui_image_shader = nullptr;
  destroy_shader(rounded_box_state.shader);
  rounded_box_state.reset();
  destroy_shader(world_icon_batch_state.shader);
  world_icon_batch_state.reset();
}

// The module's menu elements keep a role and their label right after GuiElement.
struct MenuLabelView : GuiElement {
  int role;
  String label;
};
inline const char* menu_label(GuiElement* e) { return static_cast<MenuLabelView*>(e)->label.c_str(); }

// The elements with the "button" behaviour under e, in routing order.
inline void collect_buttons(GuiElement* e, DynArray<GuiElement*>& out) {
  if (e->hasBehavior(get_behavior("button"))) out.push_back(e);
  for (GuiElement* c : e->children) collect_buttons(c, out);
}

// The last button of the screen whose label starts with text; null when none.
inline GuiElement* find_button(BaseGuiScreen* s, const char* text) {
  DynArray<GuiElement*> b;
  collect_buttons(s->root, b);
  GuiElement* found = nullptr;
  for (GuiElement* c : b)
    if (std::strncmp(menu_label(c), text, std::strlen(text)) == 0) found = c;
  return found;
}

// A left click at the element's centre, into the input queue.
inline void push_click(GuiElement* e) {
  float x = 0.5f * (v_getx(e->rect) + v_getz(e->rect)), y = 0.5f * (v_gety(e->rect) + v_getw(e->rect));
  push_input_event(INPUT_MOUSE_MOVE, 0, 0, 0, x, y);
  push_input_event(INPUT_BUTTON_DOWN, 1, 0, INPUT_LBUTTON, x, y);
  push_input_event(INPUT_BUTTON_UP, 1, 0, 0, x, y);
}

// The real module on a hidden-window device in a program folder of its own, at the
// main menu with empty save slots; the mouse counts as over the window.
class GameTest : public rtenv::HiddenWindowTest<1280, 720> {
 protected:
  char savedAppPath[260];
  bool fullscreen = true;

  void start_game(const char* prefix) {
    ASSERT_NE(window, nullptr);
    std::memcpy(savedAppPath, app_path, sizeof(app_path));
    dir = rtenv::make_app_dir(prefix, false);
    link_program_files(dir);
    rtenv::set_app_path(dir);
    init_timer();
    alloc_heightmap_data();
    create_scratch_vm();
    set_error_message(nullptr);
    ASSERT_TRUE(rtenv::open_device(window, W, H));
    set_input_host_state(&d3d_wd, &d3d_ht, &fullscreen);
    isAppActive = true;
    reset_input_frame();
    ASSERT_TRUE(load_gameobj_dll("gameobj.so"));
    gameobj::init_new_gui();
    cur_game_mode = nullptr;
    should_close_game_menu = false;
    for (int slot = 0; slot < 6; ++slot) erase_saved_game(slot);
    go_to_main_menu();
    ASSERT_EQ(cur_game_mode, main_menu_mode);
  }

  void stop_game() {
    set_game_mode(nullptr);
    gameobj::remove_all_gameobj();
    close_world_script();
    gameobj::close_spells_ui();
    cur_game_slot = -1;
    unload_gameobj_dll_and_sources();
    close_scratch_vm();
    set_input_host_state(nullptr, nullptr, nullptr);
    release_gui_device_objects();
    rtenv::close_device(true);
    set_error_message(nullptr);
    std::memcpy(app_path, savedAppPath, sizeof(app_path));
  }
};

}  // namespace modenv
