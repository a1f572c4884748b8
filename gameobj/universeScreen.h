// The universe screen: the game's worlds on a map that the program's "uni_viewer"
// pans and zooms, with their links, names, tooltips, a context menu and the
// "Enter world" action. The module's menu entry points call this interface.
#pragma once

// Kept apart from the program's exported names.
namespace uniscreen {

// Creates the screen (a fresh one when it is open already) and makes it current.
void open_universe_gui();
void close_universe_gui();
bool universe_gui_open();
// Layout, input, restyle and the chosen action; reopens the screen after a module
// reload while the game is in the universe mode.
void update_universe_gui(float dt);
void draw_universe_gui(float t);
// After every link: the create hook and the style (its selectors are this module's code).
void link_universe_gui();
// The world icons' size factor (0.1 to 10) and opacity (0 to 1).
void set_world_icon_params(float scale, float alpha);

}  // namespace uniscreen
