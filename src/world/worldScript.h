// The world script "gen/main.nut" of the current gameplay mode.
#pragma once

bool init_world_script(const char* mode);
void close_world_script();
bool game_mode_has_saves();
void rebind_gameobj_script();
void reload_world_script_if_changed();
