// World-step timings over a generated world with lakes, a lava field and moving
// land: each part alone and the whole step as the game runs it (fluid levels, land
// morph, fluid step, then the renderer's per-step refresh), at both qualities, on
// a wet and on a dry world. Each step bench also times a copy of the world data
// (hmap, target_hmap, surface, water: the saved block) in the same run and reports
// the step's CPU time on this thread ("cpu_us") as a multiple of it ("x_copy"; with
// the wall time, GPU waits included: "wall_x_copy").
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <ctime>
#include <vector>

#include "benchDevice.h"
#include "game/appWindow.h"
#include "render/d3dRender.h"
#include "world/hmData.h"
#include "world/hmGen.h"
#include "world/hmMorph.h"
#include "world/hmNoise.h"
#include "world/hmRender.h"
#include "world/hmWater.h"
#include "world/sky.h"

using namespace HeightmapData;

namespace {

using Clock = std::chrono::steady_clock;

// This thread's CPU time in seconds: the step's own work, without the rasteriser's
// threads (the GPU passes the refresh queues run there).
double thread_seconds() {
  timespec t;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
}

// The saved world block, kept to restart the world every few steps so that the
// land keeps moving and the fluids keep flowing.
struct WorldCopy {
  std::vector<float> h, t;
  std::vector<Surface> s;
  std::vector<Water> w;
  void take() {
    h.assign(hmap, hmap + HMAP_CELLS);
    t.assign(target_hmap, target_hmap + HMAP_CELLS);
    s.assign(surface, surface + HMAP_CELLS);
    w.assign(water, water + HMAP_CELLS);
  }
  void put() const {
    std::memcpy(hmap, h.data(), HMAP_CELLS * sizeof(float));
    std::memcpy(target_hmap, t.data(), HMAP_CELLS * sizeof(float));
    std::memcpy(surface, s.data(), HMAP_CELLS * sizeof(Surface));
    std::memcpy(water, w.data(), HMAP_CELLS * sizeof(Water));
    std::memcpy(tmpw, w.data(), HMAP_CELLS * sizeof(Water));
  }
};

WorldCopy world0;
constexpr int RESTART_STEPS = 100;

// Hills centred on 0, water up to level 0, lava in one corner, a quarter of the land
// moving toward a raised target. A dry world has the same land without fluid.
void make_world(bool wet) {
  gfx_quality = 1;  // the world block carries the flow fields
  alloc_heightmap_data();
  reset();
  game_rnd_seed = 1234;
  reseed_noise();
  addSimplexNoise(0, 16, 4, 6, 0.5f);
  recenterHt();
  for (int z = 0; z < HMAP_SIZE; ++z)
    for (int x = 0; x < HMAP_SIZE; ++x) {
      int i = hm_index(x, z);
      target_hmap[i] = hmap[i] + ((x & 127) < 64 && z < 128 ? 3.0f : 0.0f);
      water[i].depth = !wet ? 0 : hmap[i] < 0 ? -hmap[i] : 0;
      if (wet && x < 40 && z > 200) water[i].depth = -1.0f;
    }
  std::memcpy(tmpw, water, HMAP_CELLS * sizeof(Water));
  cur_view_itm = tm_identity();
  cur_view_itm.pos = v_make(128, 20, 128, 1);
  world0.take();
}

// The least time of a few copies of the world data, in seconds.
double world_copy_seconds() {
  static std::vector<uint8_t> dst(WORLD_DATA_SIZE);
  double best = 1e9;
  for (int r = 0; r < 50; ++r) {
    auto t0 = Clock::now();
    uint8_t* d = dst.data();
    std::memcpy(d, hmap, HMAP_CELLS * sizeof(float));
    d += HMAP_CELLS * sizeof(float);
    std::memcpy(d, target_hmap, HMAP_CELLS * sizeof(float));
    d += HMAP_CELLS * sizeof(float);
    std::memcpy(d, surface, HMAP_CELLS * sizeof(Surface));
    d += HMAP_CELLS * sizeof(Surface);
    std::memcpy(d, water, HMAP_CELLS * sizeof(Water));
    benchmark::ClobberMemory();
    best = std::min(best, std::chrono::duration<double>(Clock::now() - t0).count());
  }
  return best;
}

// The device and the terrain renderer, opened once and re-initialised per quality.
HWND bench_window = nullptr;
void open_renderer(int quality) {
  if (!bench_window) bench_window = open_bench_device();
  gfx_quality = quality;
  light_dir = clamped_light_dir = v_make(0, 0.3162278f, 0.9486833f, 0);
  sun_params[0] = 0.9396926f;
  sun_params[1] = -0.1413925f;
  init_land_render();
  d3d->BeginScene();
  refresh_land_maps();
}

// Runs part every iteration; restarts the world every RESTART_STEPS steps outside
// the timing and keeps the GPU queue short.
template <class Part>
void run_steps(benchmark::State& state, bool wet, bool gpu, Part part) {
  make_world(wet);
  if (gpu) {
    open_renderer(int(state.range(0)));
  }
  gfx_quality = int(state.range(0));
  double copy = world_copy_seconds();
  double stepTotal = 0, cpuTotal = 0;
  int64_t n = 0;
  for (auto _ : state) {
    if (n % RESTART_STEPS == RESTART_STEPS - 1) {
      state.PauseTiming();
      world0.put();
      state.ResumeTiming();
    }
    auto t0 = Clock::now();
    double c0 = thread_seconds();
    part();
    cpuTotal += thread_seconds() - c0;
    stepTotal += std::chrono::duration<double>(Clock::now() - t0).count();
    ++n;
    if (gpu) settle(state);
  }
  if (gpu) d3d->EndScene();
  copy = std::min(copy, world_copy_seconds());
  state.counters["copy_us"] = copy * 1e6;
  state.counters["cpu_us"] = n ? cpuTotal / double(n) * 1e6 : 0.0;
  state.counters["x_copy"] = n ? cpuTotal / double(n) / copy : 0.0;
  state.counters["wall_x_copy"] = n ? stepTotal / double(n) / copy : 0.0;
}

// The step in the game's order, with this thread's CPU time of each part summed.
struct StepParts {
  double levels = 0, morph = 0, fluid = 0, refresh = 0;
  void operator()() {
    double t0 = thread_seconds();
    update_water_levels(0.05f);
    double t1 = thread_seconds();
    updateHmap(0.05f);
    double t2 = thread_seconds();
    simWater(0.05f);
    double t3 = thread_seconds();
    refresh_land_maps();
    double t4 = thread_seconds();
    levels += t1 - t0, morph += t2 - t1, fluid += t3 - t2, refresh += t4 - t3;
  }
  void report(benchmark::State& state) const {
    double n = std::max<double>(1, double(state.iterations()));
    state.counters["levels_us"] = levels / n * 1e6;
    state.counters["morph_us"] = morph / n * 1e6;
    state.counters["fluid_us"] = fluid / n * 1e6;
    state.counters["refresh_us"] = refresh / n * 1e6;
  }
};

void world_step_bench(benchmark::State& state, bool wet) {
  StepParts parts;
  run_steps(state, wet, true, [&] { parts(); });
  parts.report(state);
}

void BM_world_step(benchmark::State& state) { world_step_bench(state, true); }
BENCHMARK(BM_world_step)->ArgName("quality")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_world_step_dry(benchmark::State& state) { world_step_bench(state, false); }
BENCHMARK(BM_world_step_dry)->ArgName("quality")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_updateHmap(benchmark::State& state) {
  run_steps(state, true, false, [] { updateHmap(0.05f); });
}
BENCHMARK(BM_updateHmap)->ArgName("quality")->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_simWater(benchmark::State& state) {
  run_steps(state, true, false, [] { simWater(0.05f); });
}
BENCHMARK(BM_simWater)->ArgName("quality")->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_simWater_dry(benchmark::State& state) {
  run_steps(state, false, false, [] { simWater(0.05f); });
}
BENCHMARK(BM_simWater_dry)->ArgName("quality")->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_update_water_levels(benchmark::State& state) {
  run_steps(state, true, false, [] { update_water_levels(0.05f); });
}
BENCHMARK(BM_update_water_levels)->ArgName("quality")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// The renderer's per-step refresh alone, after the fluid levels asked for it.
void BM_refresh_land_maps(benchmark::State& state) {
  run_steps(state, true, true, [] {
    hm_full_refresh = true;
    refresh_land_maps();
  });
}
BENCHMARK(BM_refresh_land_maps)->ArgName("quality")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_copy_world_data(benchmark::State& state) {
  make_world(true);
  std::vector<uint8_t> dst(WORLD_DATA_SIZE);
  for (auto _ : state) {
    uint8_t* d = dst.data();
    std::memcpy(d, hmap, HMAP_CELLS * sizeof(float));
    std::memcpy(d + HMAP_CELLS * 4, target_hmap, HMAP_CELLS * sizeof(float));
    std::memcpy(d + HMAP_CELLS * 8, surface, HMAP_CELLS * sizeof(Surface));
    std::memcpy(d + HMAP_CELLS * 20, water, HMAP_CELLS * sizeof(Water));
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * WORLD_DATA_SIZE);
}
BENCHMARK(BM_copy_world_data)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
