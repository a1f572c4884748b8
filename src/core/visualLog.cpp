// State of the visual log and the error line.
#include "core/visualLog.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "core/debug.h"

// Keeps a capped list of formatted log lines and one error text that is either empty or ends in a
// zero byte, so its size alone tells whether an error is set.
DynArray<TempString<128>> visual_log_lines;
DynArray<char> error_message_text;

void visual_log(const char* fmt, ...) {
  TempString<128> line;
  std::memset(line.str, 0, sizeof(line.str));
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(line.str, sizeof(line.str), fmt, ap);  // longer texts are cut at 127
  va_end(ap);
  visual_log_lines.push_back(line);
  // Drops the oldest from the front: at 101 lines, one goes.
  if (visual_log_lines.size() > 100) visual_log_lines.remove(0, visual_log_lines.size() - 100);
}

void clear_visual_log() { visual_log_lines.free(); }

void set_error_message(const char* text) {
  if (!text || !text[0]) {
    error_message_text.clear();
    return;
  }
  int len = int(std::strlen(text));
  error_message_text.clear();
  // The extra one copies the terminator: "abc" takes 4 chars.
  error_message_text.append(len + 1, text);
  debug("ERROR MESSAGE SET: %s", text);
}

void append_error_message(const char* text, int len) {
  if (!text || len == 0) return;
  // A negative length means the whole zero-terminated text.
  if (len < 0) len = int(std::strlen(text));
  if (len == 0) return;
  if (error_message_text.size() > 0) {
    // "ab" held as 3 chars plus "cd" becomes two lines in 6 chars, terminator included.
    error_message_text.back() = '\n';  // the terminator becomes the line feed
  }
  error_message_text.append(len, text);
  error_message_text.push_back(0);
}

bool has_error_message() { return error_message_text.size() > 0; }
const char* get_error_message() { return has_error_message() ? error_message_text.data : ""; }
