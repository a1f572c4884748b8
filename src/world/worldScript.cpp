// World script host; filled in with the world.
#include "world/worldScript.h"

bool init_world_script(const char* mode) { return false; }
void close_world_script() {}
bool game_mode_has_saves() { return false; }
void rebind_gameobj_script() {}
void reload_world_script_if_changed() {}
