// Folders, full paths, file times, library loading and the program-folder watcher.
#include "core/paths.h"

#include <cstring>
#include <string>

#include "system/system.h"

// Builds file paths under the program folder or the per-user folder and passes file, library,
// shell and watcher requests on to the sys layer. app_path is the shared state: relative names are
// joined to it, and it stands in for the per-user folder when that is unknown. It starts out
// empty, and until it is set relative names get no folder in front and the watcher takes ".".
char app_path[260] = "";

bool get_exe_filename(char* buffer, int size) {
  std::string name = sys::exe_filename();
  if (name.empty() || size <= 0) return false;
  // The terminator needs one byte: with size 260 a name of 259 characters fits, while one of 260
  // is cut to 259 and reported as false.
  if (int(name.size()) >= size) {
    std::memcpy(buffer, name.data(), size_t(size - 1));
    buffer[size - 1] = 0;
    return false;
  }
  std::memcpy(buffer, name.c_str(), name.size() + 1);
  return true;
}

bool get_exe_path(char* buffer, int size) {
  if (!get_exe_filename(buffer, size)) return false;
  char* cut = nullptr;
  for (char* p = buffer; *p; ++p)
    if (*p == '/' || *p == '\\' || *p == ':') cut = p;
  // Keeps the separator, so "/opt/game/run" becomes "/opt/game/"; a name without one stays whole.
  if (cut) cut[1] = 0;
  return true;
}

int64_t get_file_time(const char* path) { return sys::file_mtime(path); }

// A path that does not fit in 259 characters is the empty text: a cut path would
// name another file.
static TempString<260> fitted(const std::string& s) {
  return s.size() > 259 ? TempString<260>() : TempString<260>(s.c_str());
}

// Callers append directly to the result, so it has to end in a separator.
static std::string appdata_dir() {
  std::string dir = sys::user_data_dir();
  return dir.empty() ? std::string(app_path) : dir;
}

TempString<260> get_appdata_path() { return fitted(appdata_dir()); }

TempString<260> get_appdata_path(const char* sub) { return fitted(appdata_dir() + (sub ? sub : "")); }

TempString<260> get_appdata_folder_path(const char* sub) {
  return fitted(appdata_dir() + "Quillmoor/" + (sub ? sub : ""));
}

bool get_appdata_folder_path(const char* sub, TempString<260>& out) {
  out = get_appdata_folder_path(sub);
  return out.str[0] != 0;
}

TempString<260> make_full_path(const char* path) {
  if (!path) return TempString<260>(app_path);
  std::string p(path);
  // Comes before the test for a leading "/", so a path that starts with a backslash counts as
  // absolute too.
  for (char& c : p)
    if (c == '\\') c = '/';
  if (p.empty() || p[0] != '/') p = std::string(app_path) + p;
  std::string full;
  // If this fails, the joined path is used as it stands.
  if (sys::full_path(p.c_str(), full)) p = full;
  return fitted(p);
}

void shell_execute(const char* operation, const char* file, const char* parameters, const char* directory) {
  sys::shell_execute(operation, file, parameters, directory);
}

void* load_library(const char* name) { return sys::load_library(name); }
void* get_proc_address(void* module, const char* name) { return sys::library_symbol(module, name); }
bool free_library(void* module) { return sys::free_library(module); }
int pipe_bytes_available(FILE* stream) { return sys::pipe_bytes_available(stream); }

static sys::FolderWatch* folder_watch = nullptr;

void init_folder_watch() {
  // Releases an earlier watch, so calling this twice does not leak one.
  close_folder_watch();
  folder_watch = sys::watch_folder_tree(app_path[0] ? app_path : ".");
  poll_folder_changes();
}

// Notifications are drained and dropped: hot reloads compare file times instead.
void poll_folder_changes() {
  if (folder_watch) sys::poll_folder_watch(folder_watch);
}

void close_folder_watch() {
  sys::close_folder_watch(folder_watch);
  folder_watch = nullptr;
}
