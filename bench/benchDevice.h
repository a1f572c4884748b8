// Device set-up shared by the rendering benchmarks: an offscreen 1280 x 720 window
// with the device and the common vertex writer, the data from build/bin, and the
// pause that keeps the GPU queue short between timed calls.
#pragma once
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>

#include "core/paths.h"
#include "render/d3dDevice.h"
#include "render/d3dVbuf.h"
#include "render/dynVBWriter.h"

// Aborts when no window or device can be had.
inline HWND open_bench_device() {
  setenv("SDL_VIDEODRIVER", "offscreen", 0);
  char exe[200];
  if (!get_exe_path(exe, sizeof(exe))) std::abort();
  std::snprintf(app_path, sizeof(app_path), "%s../bin/", exe);  // build/bench -> build/bin
  HWND window = d3d_create_test_window(1280, 720);
  if (!window || !init_d3d(window, 1280, 720)) std::abort();
  common_vb_writer.init(65536, 4);
  return window;
}

inline void close_bench_device(HWND window) {
  common_vb_writer.release();
  close_d3d();
  d3d_destroy_test_window(window);
}

// Keeps the GPU queue short between timed calls.
inline void settle(benchmark::State& state) {
  state.PauseTiming();
  d3d->EndScene();
  flush_gpu();
  d3d->BeginScene();
  state.ResumeTiming();
}
