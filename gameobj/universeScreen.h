#pragma once
namespace uniscreen {
void open_universe_gui();
void close_universe_gui();
bool universe_gui_open();
void update_universe_gui(float dt);
void draw_universe_gui(float t);
void link_universe_gui();
}
