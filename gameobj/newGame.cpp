// Starting a game (from the menus or the command line) and choosing the world the
// universe mode enters next.
#include "newGame.h"

#include "core/debug.h"
#include "core/visualLog.h"
#include "game/gameMode.h"
#include "game/universe.h"
#include "world/worldScript.h"

namespace gobj {

void start_new_game(int slot) {
  if (game_mode_has_saves && slot >= 0) erase_saved_game(slot);
  cur_game_slot = game_mode_has_saves ? slot : -1;
  generate_universe();
  if (!game_mode_has_universe) generate_world("game");
  if (!save_game()) debug("the new game could not be saved");
}

void enter_chosen_world(int i) {
  if (universe.isNull() || worlds.isNull() || i < 0 || i >= worlds.len()) return;
  try {
    universe.setSlot("enteredWorld", i);
    if (SQVM* vm = get_world_script_vm()) sqbind::setGlobal(vm, "cur_world", worlds.getSlot<sqbind::SqObject>(i));
  } catch (const sqbind::SquirrelError& e) {
    set_error_message(e.what());
    return;
  }
  debug("entering world #%d", i);
  should_close_game_menu = true;
}

}  // namespace gobj
