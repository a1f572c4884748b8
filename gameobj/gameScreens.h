// The menus' further screens: options, controls, credits and the cheat menu. One
// of them is open at a time over the menu it was opened from; the menus update and
// draw it in place of their own screen while it is open.
#pragma once

namespace screens {

void link_game_screens();
void open_options();
void open_controls();
void open_credits();
void open_cheat_menu();
void close_game_screens();
// False when none of these screens is open (the caller's menu runs instead).
bool update_game_screen(float dt);
bool draw_game_screen(float t);

// Each screen's file sets its class's create hook (the class builds its content).
void link_options_screen();
void link_controls_screen();
void link_credits_screen();
void link_cheat_menu_screen();

}  // namespace screens
