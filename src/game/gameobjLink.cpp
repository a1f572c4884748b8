// Module link; filled in with the game-object module.
#include "game/gameobjLink.h"

bool force_gameobj_reload = false;

void init_gameobj_dll(const char* src_dir, const char* root_name) {}
bool reload_gameobj(bool force) { return false; }
void unload_gameobj_dll_and_sources() {}
