// The debug log ("log.txt" in the per-user folder, rotated per run), fatal errors
// and the assertions built on them.
#pragma once
#include <cstdarg>

extern int num_debug_log_files;

void vdebug(const char* fmt, va_list args);
void debug(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void debug_(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
[[noreturn]] void fatal(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void error_message(const char* text);
[[noreturn]] void quit_game(int code);
void flush_debug_log();
// Closes the log; the next line starts a new run of logs (rotation included).
void reset_debug_log();

// The application's full shut-down, run by fatal and quit_game; registered by the
// game host so that the foundation links and runs on its own.
void set_shutdown_hook(void (*hook)());

// Title of the fatal-error box: "<label> - FATAL ERROR".
void set_fatal_title_label(const char* label);

namespace debug_detail {
constexpr const char* short_name(const char* path) {
  const char* base = path;
  for (const char* p = path; *p; ++p)
    if (*p == '/' || *p == '\\') base = p + 1;
  return base;
}
// The file name without its folder and extension, as the assertion texts give it.
struct ShortFile {
  char text[64];
  constexpr ShortFile(const char* path) : text{} {
    const char* base = short_name(path);
    int n = 0;
    while (base[n] && base[n] != '.' && n < 63) {
      text[n] = base[n];
      ++n;
    }
    text[n] = 0;
  }
};
}  // namespace debug_detail

#define G_ASSERT_FILE(cond, file)                                                     \
  do {                                                                                \
    if (__builtin_expect(!(cond), 0)) fatal("%s(%d): failed ASSERT(%s)", file, __LINE__, #cond); \
  } while (0)

#define G_ASSERT(cond)                                                                \
  do {                                                                                \
    if (__builtin_expect(!(cond), 0)) {                                               \
      static constexpr debug_detail::ShortFile g_assert_file_(__FILE__);              \
      fatal("%s(%d): failed ASSERT(%s)", g_assert_file_.text, __LINE__, #cond);       \
    }                                                                                 \
  } while (0)
