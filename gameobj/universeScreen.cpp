#include "universeScreen.h"
namespace uniscreen {
void open_universe_gui() {}
void close_universe_gui() {}
bool universe_gui_open() { return false; }
void update_universe_gui(float dt) {}
void draw_universe_gui(float t) {}
void link_universe_gui() {}
}
