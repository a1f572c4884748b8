// Bitmap-font text through the dynamic vertex writer: 10,000 glyphs per call,
// batched (fill, render, both) and drawn at once, on the device over llvmpipe
// (whose vertex stage runs on the calling thread and dominates the draw figures).
#include <benchmark/benchmark.h>

#include <string>

#include "benchDevice.h"
#include "render/font.h"

namespace {

constexpr int LINES = 100, GLYPHS_PER_LINE = 100;  // 10,000 glyphs, 20,000 quads

struct Renderer {
  HWND window = nullptr;
  std::string line;

  Renderer() {
    window = open_bench_device();
    init_font();
    for (int i = 0; i < GLYPHS_PER_LINE; i++) line += char('A' + i % 26);
  }
  ~Renderer() {
    close_font();
    close_bench_device(window);
  }
};

Renderer& renderer() {
  static Renderer r;
  return r;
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
