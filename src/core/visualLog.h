// The on-screen visual log (the last 100 lines) and the error line shown to the
// player for recoverable failures. Drawn by the bitmap font each frame.
#pragma once
#include "cont/zu_dynArray.h"
#include "misc/zu_utils.h"

extern DynArray<TempString<128>> visual_log_lines;  // oldest first
extern DynArray<char> error_message_text;          // text and terminator; empty: none

void visual_log(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void clear_visual_log();
void set_error_message(const char* text);
void append_error_message(const char* text, int len);
bool has_error_message();
const char* get_error_message();  // "" when none

// Drawing, with the bitmap font (render/visualLogDraw.cpp).
void draw_visual_log();
void draw_error_message();
