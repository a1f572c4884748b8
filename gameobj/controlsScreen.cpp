// The controls screen: every player button with the key it is bound to; a key box
// rebinds its button to the key pressed or the mouse button clicked over it.
#include "core/appConfig.h"
#include "core/debug.h"
#include "gameScreens.h"
#include "gui/controls.h"
#include "uiKit.h"

#include "gameobj_api/gameobjApi.h"

namespace screens {

namespace {

String key_label(int button) {
  TempString<260> name = get_button_key_name(button);
  return String(name.c_str()[0] ? name.c_str() : "(none)");
}

class game_controls_screen_Class : public ui::FormScreen {
 public:
  static BaseGuiScreen* createScreen() { return new game_controls_screen_Class; }

  game_controls_screen_Class() {
    clear("Controls");
    for (int i = 0; i < BUTTON_COUNT; ++i) {
      ui::Elem* box = addKey(get_button_ui_name(i), key_label(i).c_str(), [](ui::Elem* e, int key) {
        set_button_key(e->id, key);
        e->label = key_label(e->id);
        if (!flush_app_config()) debug("settings could not be written");
      });
      box->id = i;
    }
    footer = String("Point at a box and press the key or mouse button for it");
    addButton("Back", [this](ui::Elem*, int) { wantClose = true; });
  }
};

}  // namespace

void link_controls_screen() { game_controls_screen_createScreen = &game_controls_screen_Class::createScreen; }

}  // namespace screens
