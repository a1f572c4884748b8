// The debug log: standard output plus "log.txt" in the per-user folder, whose
// first write of a run shifts the older logs to "log01.txt".."log04.txt".
// Also fatal(), the fatal-error box and quit_game().
#include "core/debug.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "core/crashReport.h"
#include "core/paths.h"
#include "system/system.h"
#include "window/window.h"

// Sends debug text to standard output and to a log file opened by the first message. fatal logs
// its message and the call stack, shows the error box, runs the shutdown hook and exits with 100,
// while quit_game only runs the hook, flushes and exits with the caller's code.
int num_debug_log_files = 5;

static FILE* debug_log_file = nullptr;
static bool debug_log_rotated = false;
static void (*shutdown_hook)() = nullptr;
static char fatal_title_label[128] = "Quillmoor";
static bool in_fatal = false;

void set_shutdown_hook(void (*hook)()) { shutdown_hook = hook; }

void set_fatal_title_label(const char* label) {
  std::snprintf(fatal_title_label, sizeof(fatal_title_label), "%s", label ? label : "");
}

static TempString<260> log_name(int i) {
  TempString<32> name;
  name.format("log%02d.txt", i);
  return get_appdata_folder_path(name);
}

// Rotates the older logs once per run, then opens "log.txt" (emptied).
static void open_debug_log() {
  if (!debug_log_rotated) {
    // Set before the file is opened, so a failed fopen is tried again by the next message without
    // shifting the logs once more.
    debug_log_rotated = true;
    int n = num_debug_log_files;
    sys::remove_file(log_name(n - 1));
    // Works from the oldest down so that each target name is free: with 5 files, log04 is removed,
    // 03 becomes 04, 02 becomes 03, 01 becomes 02, and log.txt then becomes 01.
    for (int i = n - 1; i >= 2; --i) sys::rename_file(log_name(i - 1), log_name(i));
    if (n > 1) sys::rename_file(get_appdata_folder_path("log.txt"), log_name(1));
  }
  sys::make_directory(get_appdata_folder_path(""));
  debug_log_file = std::fopen(get_appdata_folder_path("log.txt"), "w");
}

void vdebug(const char* fmt, va_list args) {
  va_list copy;
  // The first vfprintf uses up args, so the file output needs its own copy.
  va_copy(copy, args);
  std::vfprintf(stdout, fmt, args);
  if (!debug_log_file) open_debug_log();
  if (debug_log_file) std::vfprintf(debug_log_file, fmt, copy);
  va_end(copy);
}

static void vdebug_args(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  vdebug(fmt, ap);
  va_end(ap);
}

void debug(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  vdebug(fmt, ap);
  va_end(ap);
  vdebug_args("\n");
  // Each full line is flushed, so it survives a crash right after it; debug_ leaves its piece
  // buffered.
  flush_debug_log();
}

void debug_(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  vdebug(fmt, ap);
  va_end(ap);
}

void flush_debug_log() {
  std::fflush(stdout);
  if (debug_log_file) std::fflush(debug_log_file);
}

void reset_debug_log() {
  if (debug_log_file) std::fclose(debug_log_file);
  debug_log_file = nullptr;
  debug_log_rotated = false;
}

void error_message(const char* text) {
  debug("ERROR: %s", text);
  TempString<256> title;
  title.format("%s - FATAL ERROR", fatal_title_label);
  MessageBoxA(nullptr, text, title, MB_ICONERROR);
}

void fatal(const char* fmt, ...) {
  char msg[4096];
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(msg, sizeof(msg), fmt, ap);
  va_end(ap);

  if (in_fatal) {
    // A fatal error while shutting down after one: log it and stop at once.
    std::fprintf(stderr, "\n\n%s\n", msg);
    debug("fatal error during fatal: %s", msg);
    flush_debug_log();
    // Skips exit handlers and static destructors, which could fail again.
    _exit(100);
  }
  in_fatal = true;

  std::fprintf(stderr, "\n\n%s\n", msg);
  std::fflush(stdout);
  std::fflush(stderr);
  flush_debug_log();
  debug_dump_stack(msg, 1);
  flush_debug_log();
  error_message(msg);
  // Runs after the report is written and shown, so a failure in the hook cannot lose the first
  // message.
  if (shutdown_hook) shutdown_hook();
  flush_debug_log();
  std::exit(100);
}

void quit_game(int code) {
  if (shutdown_hook) shutdown_hook();
  flush_debug_log();
  std::exit(code);
}
