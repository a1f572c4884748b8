// Shared pieces of the tests that drive gameobj.so's screens on a device: a program
// folder of the build's files with a shader cache of its own, the GUI's device objects
// released before the device closes, and the module's menu elements read by layout.
#pragma once
#include <filesystem>
#include <string>

#include "gui/guiApi.h"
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

}  // namespace modenv
