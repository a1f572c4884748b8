// The cheat menu (a developer key opens it over the game menu): every spell, the
// mana cheat, monster spawning and a handful of each global resource.
#include <cstdio>

#include "core/visualLog.h"
#include "game/gameMode.h"
#include "gameScreens.h"
#include "spellGrid.h"
#include "spellsUi.h"
#include "uiKit.h"

#include "gameobj_api/gameobjApi.h"

namespace screens {

namespace {

constexpr int RESOURCE_GIFT = 10;

class cheat_menu_screen_Class : public ui::FormScreen {
 public:
  static BaseGuiScreen* createScreen() { return new cheat_menu_screen_Class; }

  cheat_menu_screen_Class() { build(); }

  void build() {
    clear("Cheats");
    addRowButton("Spells", "Give all spells", [this](ui::Elem*, int) {
      gobj::add_all_spells();
      footer = String("All spells given.");
    });
    addCheck("Mana cheat", spellsui::mana_cheat_on(), [](ui::Elem*, int) { spellsui::toggle_mana_cheat(); });
    // Monsters are another part of the module: reached through the table.
    addRowButton("Monsters", "Toggle spawning", [this](ui::Elem*, int) {
      gameobj::toggle_monster_spawn();
      footer = String("Monster spawning toggled.");
    });
    char label[48];
    std::snprintf(label, sizeof(label), "+%d of each", RESOURCE_GIFT);
    addRowButton("Resources", label, [this](ui::Elem*, int) {
      bool ok = true;
      for (int i = 0; i < GLOB_RES_COUNT; ++i) ok = add_glob_res_amount(glob_res_info[i].name, RESOURCE_GIFT) && ok;
      footer = String(ok ? "Resources added." : "No universe to keep resources in.");
    });
    addButton("Back to game", [this](ui::Elem*, int) {
      wantClose = true;
      should_close_game_menu = true;
    });
    addButton("Game menu", [this](ui::Elem*, int) { wantClose = true; });
  }
};

}  // namespace

void link_cheat_menu_screen() { cheat_menu_screen_createScreen = &cheat_menu_screen_Class::createScreen; }

}  // namespace screens
