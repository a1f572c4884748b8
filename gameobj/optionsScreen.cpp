// The options screen: sound and music volume, graphics quality, shadows and their
// quality, anti-aliasing, vertical sync, mouse inversion and left-handed controls.
// Each change goes into the settings file at once and into the running game where
// the program can take it while running; the others take effect at the next start.
#include <cmath>

#include "audio/sound.h"
#include "core/appConfig.h"
#include "core/debug.h"
#include "game/appWindow.h"
#include "gameScreens.h"
#include "uiKit.h"

#include "gameobj_api/gameobjApi.h"

namespace screens {

namespace {

int config_int(const char* key, int def) {
  int v = def;
  return get_config_int(key, v) ? v : def;
}

void saved() {
  if (!flush_app_config()) debug("settings could not be written");
}

void set_bool(const char* key, bool* var, bool v) {
  if (var) *var = v;
  set_config_bool(key, v);
  saved();
}

class game_options_screen_Class : public ui::FormScreen {
 public:
  static BaseGuiScreen* createScreen() { return new game_options_screen_Class; }

  game_options_screen_Class() {
    clear("Options");
    addSlider("Sound volume", 0, 10000, config_int("sound_volume", 10000), [](ui::Elem* e, int) {
      int v = int(std::lround(e->getValue()));
      set_global_sample_volume(v);
      set_config_int("sound_volume", v);
      saved();
    });
    addSlider("Music volume", 0, 10000, config_int("music_volume", 10000), [](ui::Elem* e, int) {
      int v = int(std::lround(e->getValue()));
      set_global_stream_volume(v);
      set_config_int("music_volume", v);
      saved();
    });
    static const char* const quality[] = {"Low", "High"};
    addRadio("Graphics quality *", quality, 2, gfx_quality == 0 ? 0 : 1, [](ui::Elem*, int i) {
      // The scene targets of the high quality are made at start: the next start switches.
      set_config_str("gfx_quality", gfx_quality_name[i ? 1 : 0]);
      saved();
    });
    addCheck("Object shadows", use_obj_shadows, [](ui::Elem* e, int) { set_bool("obj_shadows", &use_obj_shadows, e->getChecked()); });
    static const char* const land[] = {"Off", "Low", "High"};
    addRadio("Land shadows", land, 3, land_shadow_quality < 0 ? 0 : land_shadow_quality > 2 ? 2 : land_shadow_quality,
             [](ui::Elem*, int i) {
               land_shadow_quality = i;
               set_config_int("land_shadows", i);
               saved();
             });
    static const char* const resolution[] = {"Low", "Medium", "High"};
    addRadio("Shadow resolution *", resolution, 3, shadow_resolution < 0 ? 0 : shadow_resolution > 2 ? 2 : shadow_resolution,
             [](ui::Elem*, int i) {
               // The shadow maps are made at start for their resolution.
               set_config_int("shadow_resolution", i);
               saved();
             });
    addCheck("Soft shadows", blur_shadows, [](ui::Elem* e, int) { set_bool("blur_shadows", &blur_shadows, e->getChecked()); });
    addCheck("Anti-aliasing", use_ppaa, [](ui::Elem* e, int) { set_bool("antialias", &use_ppaa, e->getChecked()); });
    // The presentation is set up with the device: the next start takes it.
    addCheck("Vertical sync *", app_use_vsync, [](ui::Elem* e, int) { set_bool("vsync", nullptr, e->getChecked()); });
    addCheck("Invert mouse", invert_mouse_y, [](ui::Elem* e, int) { set_bool("invert_mouse_y", &invert_mouse_y, e->getChecked()); });
    addCheck("Left-handed mouse", left_handed, [](ui::Elem* e, int) { set_bool("left_handed", &left_handed, e->getChecked()); });
    footer = String("* takes effect when the game starts again");
    addButton("Back", [this](ui::Elem*, int) { wantClose = true; });
  }
};

}  // namespace

void link_options_screen() { game_options_screen_createScreen = &game_options_screen_Class::createScreen; }

}  // namespace screens
