// The program folder, the per-user folder "Quillmoor", full paths of data files,
// file times and thin wrappers for libraries, pipes and the shell.
#pragma once
#include <cstdint>
#include <cstdio>

#include "misc/zu_utils.h"

extern char app_path[260];  // program folder with a trailing "/"

bool get_exe_filename(char* buffer, int size);
bool get_exe_path(char* buffer, int size);
int64_t get_file_time(const char* path);

// Paths that do not fit in 259 characters come back as the empty text: callers
// treat that as an error (a cut path would name another file).
TempString<260> get_appdata_path();
TempString<260> get_appdata_path(const char* sub);
TempString<260> get_appdata_folder_path(const char* sub);
// The same path; false when it does not fit (out is then empty).
bool get_appdata_folder_path(const char* sub, TempString<260>& out);
TempString<260> make_full_path(const char* path);

void shell_execute(const char* operation, const char* file, const char* parameters, const char* directory);
void* load_library(const char* name);
void* get_proc_address(void* module, const char* name);
bool free_library(void* module);
int pipe_bytes_available(FILE* stream);

void init_folder_watch();
void poll_folder_changes();
void close_folder_watch();
