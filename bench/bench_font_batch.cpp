// Bitmap-font text through the dynamic vertex writer: 10,000 glyphs per call,
// batched (fill, render, both) and drawn at once, on the device over llvmpipe
// (whose vertex stage runs on the calling thread and dominates the draw figures).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/paths.h"
#include "render/d3dDevice.h"
#include "render/d3dVbuf.h"
#include "render/dynVBWriter.h"
#include "render/font.h"

namespace {

constexpr int LINES = 100, GLYPHS_PER_LINE = 100;  // 10,000 glyphs, 20,000 quads

struct Renderer {
  HWND window = nullptr;
  std::string line;

  Renderer() {
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    char exe[200];
    if (!get_exe_path(exe, sizeof(exe))) std::abort();
    std::snprintf(app_path, sizeof(app_path), "%s../bin/", exe);  // build/bench -> build/bin
    window = d3d_create_test_window(1280, 720);
    if (!window || !init_d3d(window, 1280, 720)) std::abort();
    common_vb_writer.init(65536, 4);
    init_font();
    for (int i = 0; i < GLYPHS_PER_LINE; i++) line += char('A' + i % 26);
  }
  ~Renderer() {
    close_font();
    common_vb_writer.release();
    close_d3d();
    d3d_destroy_test_window(window);
  }
};

Renderer& renderer() {
  static Renderer r;
  return r;
}

// Keeps the GPU queue short between timed calls.
void settle(benchmark::State& state) {
  state.PauseTiming();
  d3d->EndScene();
  flush_gpu();
  d3d->BeginScene();
  state.ResumeTiming();
}

void BM_BatchText10k(benchmark::State& state) {
  Renderer& r = renderer();
  RenderBatch batch;
  d3d->BeginScene();
  for (auto _ : state) {
    batch.clear();
    for (int i = 0; i < LINES; i++) batch_text(batch, r.line.c_str(), -1, 10, 10 + i * 7, -1, -1, 0xFFFFFFFF);
    batch.render();
    settle(state);
  }
  d3d->EndScene();
  state.SetItemsProcessed(state.iterations() * LINES * GLYPHS_PER_LINE);
}
BENCHMARK(BM_BatchText10k)->Unit(benchmark::kMicrosecond);

// The CPU side alone: layout of the glyphs into the batch, no device calls.
void BM_BatchFill10k(benchmark::State& state) {
  Renderer& r = renderer();
  RenderBatch batch;
  for (auto _ : state) {
    batch.clear();
    for (int i = 0; i < LINES; i++) batch_text(batch, r.line.c_str(), -1, 10, 10 + i * 7, -1, -1, 0xFFFFFFFF);
    benchmark::DoNotOptimize(batch.groups.data);
  }
  state.SetItemsProcessed(state.iterations() * LINES * GLYPHS_PER_LINE);
}
BENCHMARK(BM_BatchFill10k)->Unit(benchmark::kMicrosecond);

void BM_BatchRender10k(benchmark::State& state) {
  Renderer& r = renderer();
  RenderBatch batch;
  for (int i = 0; i < LINES; i++) batch_text(batch, r.line.c_str(), -1, 10, 10 + i * 7, -1, -1, 0xFFFFFFFF);
  d3d->BeginScene();
  for (auto _ : state) {
    batch.render();
    settle(state);
  }
  d3d->EndScene();
  state.SetItemsProcessed(state.iterations() * LINES * GLYPHS_PER_LINE);
}
BENCHMARK(BM_BatchRender10k)->Unit(benchmark::kMicrosecond);

void BM_DrawText10k(benchmark::State& state) {
  Renderer& r = renderer();
  d3d->BeginScene();
  for (auto _ : state) {
    start_draw_text();
    for (int i = 0; i < LINES; i++) draw_text(r.line.c_str(), -1, 10, 10 + i * 7, -1, -1, 0xFFFFFFFF);
    end_draw_text();
    settle(state);
  }
  d3d->EndScene();
  state.SetItemsProcessed(state.iterations() * LINES * GLYPHS_PER_LINE);
}
BENCHMARK(BM_DrawText10k)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
