// Loading, linking, rebuilding and reloading gameobj.so: the loaded module, its
// source list and the running rebuild.
#pragma once
#include <cstdint>
#include <cstdio>

#include "cont/zu_dynArray.h"
#include "core/fileStamp.h"


extern void* gameobj_module;           // null when none
extern char gameobj_dll_path[260];     // full path of the loaded module
extern DynArray<FileStamp> gameobj_sources;  // root first
extern char gameobj_src_dir[260];      // relative to the program folder, with a trailing "/"
extern char gameobj_root_source[260];
extern FILE* rebuild_pipe;             // output of the running rebuild, or null
extern int64_t rebuild_start_time;
extern bool force_gameobj_reload;      // the module may set it; the next update reloads

void init_gameobj_dll(const char* src_dir, const char* root_name);
// The once-a-second check (force false) or a forced reload of the present module;
// true when a module was swapped in successfully.
bool reload_gameobj(bool force);
bool load_gameobj_dll(const char* name);
void link_gameobj_dll(void* module);
void unlink_gameobj_dll();
void unload_gameobj_dll();
void unload_gameobj_dll_and_sources();

// ---- rebuild (gameobjRebuild.cpp) ----
// True while a rebuild runs; starts one when a source changed.
bool poll_gameobj_rebuild();
void scan_gameobj_sources(const char* path);
int find_gameobj_source(const char* path);
bool gameobj_sources_changed();
bool line_has_error_word(const char* line);
// The rebuild's output as it arrives: each complete line (or 1023 characters) is
// printed and, when it has an error word, added to the error line; the end flushes
// a last partial line.
void add_rebuild_output(const char* data, int size);
void end_rebuild_output();
