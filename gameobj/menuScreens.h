// The module's menus: the GUI set-up (fonts, icons, UI renderers, the common style),
// the main menu and the in-game menu screens, their drawing and input, and the
// actions their buttons start. State of the menus lives here.
#pragma once

class BaseGuiScreen;

// Kept apart from the program's exported names.
namespace menus {

// What a clicked button asks for; run after the screen's input is processed.
enum MenuAction { MENU_NONE, MENU_NEW_GAME, MENU_QUIT, MENU_RESUME, MENU_MAIN_MENU };
extern int menu_pending_action;

// The open menu screen (main menu or game menu), null when none.
BaseGuiScreen* open_menu_screen();

void init_new_gui();
void link_gui();
void open_main_menu();
void open_game_menu();
void close_game_menu();
void update_game_menu(float dt);
void draw_game_menu(float t);

// Starts the sandbox gameplay mode from the main menu (no universe, no saves).
void start_sandbox_game();

}  // namespace menus
