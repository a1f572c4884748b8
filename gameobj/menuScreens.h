// The module's menus: the GUI set-up, the main menu with its gameplay-mode page, the
// save-slot screen, the new-game note, the in-game menu and the screen shown while a
// world is entered, with the actions their buttons start. State of the menus lives here.
#pragma once

class BaseGuiScreen;

namespace menus {

constexpr int SAVE_SLOT_COUNT = 6;

void init_new_gui();
void link_gui();
void open_main_menu();
void open_game_menu();
void open_universe_gui();
void close_game_menu();
void update_game_menu(float dt);
void draw_game_menu(float t);

// Shows the entering screen, then has the universe mode enter world i.
void begin_enter_world(int i);

// The menu screen now open (of this file's screens), null when none.
BaseGuiScreen* open_menu_screen();

}  // namespace menus
