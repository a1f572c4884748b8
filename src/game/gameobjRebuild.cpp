// Rebuilding gameobj.so during development: the module's source list with file
// times (the root and what it imports), and the rebuild run as a child process
// whose output is read only when bytes are waiting.
#include <strings.h>

#include <cctype>
#include <cstring>

#include "core/debug.h"
#include "core/paths.h"
#include "core/timer.h"
#include "core/visualLog.h"
#include "game/gameobjLink.h"
#include "system/system.h"

static const char* const REBUILD_SCRIPT = "rebuild_dll.sh";

int find_gameobj_source(const char* path) {
  for (int i = 0; i < gameobj_sources.size(); ++i)
    if (strcasecmp(gameobj_sources[i].path, path) == 0) return i;
  return -1;
}

void scan_gameobj_sources(const char* path) {
  TempString<260> full = make_full_path(path);
  if (find_gameobj_source(full) >= 0) return;
  FILE* f = std::fopen(full, "rt");
  if (!f) return;
  FileStamp& stamp = gameobj_sources.push_back();
  std::snprintf(stamp.path, sizeof(stamp.path), "%s", full.c_str());
  stamp.time = get_file_time(full);

  char line[256];
  while (std::fgets(line, sizeof(line), f)) {
    if (std::strncmp(line, "import ", 7) != 0) continue;
    const char* p = line + 7;
    while (*p == ' ' || *p == '\t') ++p;
    int n = 0;
    while (p[n] && p[n] != ' ' && p[n] != '\t' && p[n] != '\r' && p[n] != '\n') ++n;
    if (n == 0) continue;
    char name[260];
    int len = std::snprintf(name, sizeof(name), "%s%.*s.ls", gameobj_src_dir, n, p);
    if (len < 0 || len >= int(sizeof(name))) continue;  // a path that does not fit names no file of ours
    for (char* c = name + std::strlen(gameobj_src_dir); c < name + len - 3; ++c)
      if (*c == '.') *c = '/';
    scan_gameobj_sources(name);
  }
  std::fclose(f);
}

bool gameobj_sources_changed() {
  for (const FileStamp& s : gameobj_sources)
    if (get_file_time(s.path) != s.time) return true;
  return false;
}

static bool word_char(char c) { return std::isalnum((unsigned char)c) || c == '_'; }

bool line_has_error_word(const char* line) {
  if (!line) return false;
  for (const char* p = line; *p; ++p) {
    if (strncasecmp(p, "error", 5) != 0) continue;
    if (p > line && word_char(p[-1])) continue;
    const char* end = p + 5;
    if (!word_char(*end)) return true;
    if ((*end == 's' || *end == 'S') && !word_char(end[1])) return true;
  }
  return false;
}

// A line of build output is shown once it is complete (or 1023 characters long).
static char rebuild_line[1024];
static int rebuild_line_len = 0;

static void flush_rebuild_line() {
  if (rebuild_line_len == 0) return;
  rebuild_line[rebuild_line_len] = 0;
  rebuild_line_len = 0;
  std::printf("%s", rebuild_line);
  std::fflush(stdout);
  if (line_has_error_word(rebuild_line)) append_error_message(rebuild_line, -1);
}

void add_rebuild_output(const char* data, int size) {
  for (int i = 0; i < size; ++i) {
    rebuild_line[rebuild_line_len++] = data[i];
    if (data[i] == '\n' || rebuild_line_len == int(sizeof(rebuild_line)) - 1) flush_rebuild_line();
  }
}

void end_rebuild_output() { flush_rebuild_line(); }

// Reads what the rebuild printed so far, never more than is waiting, so that a
// half-written line does not hold up the caller; false once it has ended.
static bool read_rebuild_output() {
  int budget = 1 << 16;  // a chatty build does not keep the main loop here
  for (int n = pipe_bytes_available(rebuild_pipe); n > 0 && budget > 0; n = pipe_bytes_available(rebuild_pipe)) {
    for (; n > 0 && budget > 0; --n, --budget) {
      int c = std::fgetc(rebuild_pipe);
      if (c == EOF) break;
      char ch = char(c);
      add_rebuild_output(&ch, 1);
    }
    if (std::feof(rebuild_pipe) || std::ferror(rebuild_pipe)) break;
  }
  if (!std::feof(rebuild_pipe) && !std::ferror(rebuild_pipe)) return true;
  end_rebuild_output();
  int code = sys::close_process(rebuild_pipe);
  rebuild_pipe = nullptr;
  if (code == 0 && !has_error_message()) {
    debug("=== DLL rebuild done in %d ms", get_time_msec(get_ref_time() - rebuild_start_time));
  } else {
    append_error_message("gameobj rebuild failed!!!", -1);
    debug("!!! failed to rebuild gameobj DLL (code %d)", code);
  }
  return false;
}

bool poll_gameobj_rebuild() {
  if (rebuild_pipe) return read_rebuild_output();
  if (!gameobj_sources_changed()) return false;

  gameobj_sources.clear();
  scan_gameobj_sources(gameobj_root_source);
  set_error_message(nullptr);
  debug("=== rebuilding gameobj DLL");
  TempString<260> dir = make_full_path(gameobj_src_dir);
  char script[300];
  std::snprintf(script, sizeof(script), "%s%s", gameobj_src_dir, REBUILD_SCRIPT);
  TempString<260> command = make_full_path(script);
  rebuild_start_time = get_ref_time();
  rebuild_line_len = 0;
  // The script runs in the source folder, started directly (no shell reads the path).
  rebuild_pipe = sys::start_process_reading(command, dir);
  if (!rebuild_pipe) {
    debug("!!! Error starting DLL rebuild");
    return true;
  }
  read_rebuild_output();
  return true;
}
