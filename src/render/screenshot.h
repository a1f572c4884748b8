// Screenshots: what is visible of the window captured from the screen, made opaque
// and saved as "shots/shot<date>_<time>.png" in the per-user folder. Owns the
// capture surface and the PNG writer.
#pragma once
#include <ctime>

#include "misc/zu_utils.h"

// The whole operation (the screenshot key).
void take_screenshot();
// The window's client area as it is on screen, clipped to the desktop: B, G, R, A
// bytes, rows pitch bytes apart, valid until release_screenshot_surface; null when
// nothing can be captured.
void* capture_front_buffer(int* w, int* h, int* pitch);
void release_screenshot_surface();
// PNG-encodes in memory and writes the file (a relative path is below the program
// folder); false when the encoder or the file fails.
bool save_png(const char* path, int w, int h, int components, const void* pixels, int pitch);
// "shots/shot%4u_%02u_%02u_%02u_%02u_%02u.png" of a local time; "shots/shot.png" for null.
TempString<64> screenshot_name(const std::tm* local);
