// Shared pieces of the device tests: a program folder with shader sources and the
// compiler library, the device with the shared vertex stream on a hidden window,
// reading back pixels, and recording device calls.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "render/d3dDevice.h"

namespace rtenv {

// A fresh program folder (trailing "/") with "cache/" and, when asked, "shaders/".
std::string make_app_dir(const char* prefix, bool shaders = true);
// Copies files (paths relative to data/ of the sources, or to the build's output).
void copy_data(const std::string& dir, std::initializer_list<const char*> files);
void copy_bin(const std::string& dir, std::initializer_list<const char*> files);
// Links the shader compiler library into the folder.
void link_compiler(const std::string& dir);
// Makes the folder the program folder.
void set_app_path(const std::string& dir);

// init_d3d, then the shared vertex stream once the device is up.
bool open_device(HWND window, int w, int h);
// Recording off and its records dropped.
void drop_recording();
// The shared vertex stream flushed and released, then the device closed.
void close_device(bool free_textures = false);

// 0xAARRGGBB pixels of a colour surface, top row first.
std::vector<uint32_t> read_surface(IDirect3DSurface9* s);
// The same of the back buffer.
std::vector<uint32_t> read_back_buffer();

void start_recording();
std::vector<const D3dCallRecord*> stop_recording(const char* method);

// Index of the first record at or after `from` that matches; -1 when none.
template <class P> int find_record(int from, P pred) {
  if (from < 0) return -1;
  for (int i = from; i < int(d3d_recorded_calls.size()); ++i)
    if (pred(d3d_recorded_calls[i])) return i;
  return -1;
}
inline auto method_is(const char* m) {
  return [m](const D3dCallRecord& r) { return r.method == m; };
}

// A test on a hidden window of its own size, made once per process.
template <int Width, int Height> class HiddenWindowTest : public ::testing::Test {
 protected:
  static constexpr int W = Width, H = Height;
  static inline HWND window = nullptr;
  std::string dir;  // the program folder, with a trailing "/"

  static void SetUpTestSuite() {
    if (!window) window = d3d_create_test_window(W, H);
  }

  static void start_recording() { rtenv::start_recording(); }
  static std::vector<const D3dCallRecord*> stop_recording(const char* method) {
    return rtenv::stop_recording(method);
  }
};

}  // namespace rtenv
