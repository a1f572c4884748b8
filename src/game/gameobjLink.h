// Loading, linking, rebuilding and reloading gameobj.so.
#pragma once

extern bool force_gameobj_reload;

void init_gameobj_dll(const char* src_dir, const char* root_name);
bool reload_gameobj(bool force);
void unload_gameobj_dll_and_sources();
