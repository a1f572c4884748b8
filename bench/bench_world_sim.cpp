// World-step timings over a generated world with lakes and a lava field: the land
// morph, the fluid step, the renderer's fluid levels and the whole step.
#include <benchmark/benchmark.h>

#include "render/d3dRender.h"
#include "world/hmData.h"
#include "world/hmGen.h"
#include "world/hmMorph.h"
#include "world/hmNoise.h"
#include "world/hmWater.h"

using namespace HeightmapData;

// Hills centred on 0, water up to level 0, lava in one corner, a quarter of the land
// moving toward a raised target.
static void make_world() {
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
      water[i].depth = hmap[i] < 0 ? -hmap[i] : 0;
      if (x < 40 && z > 200) water[i].depth = -1.0f;
    }
  cur_view_itm = tm_identity();
  cur_view_itm.pos = v_make(128, 20, 128, 1);
}

static void BM_updateHmap(benchmark::State& state) {
  make_world();
  for (auto _ : state) {
    state.PauseTiming();
    for (int i = 0; i < HMAP_CELLS; ++i) hmap[i] = target_hmap[i] - 3.0f * (target_hmap[i] != hmap[i]);
    state.ResumeTiming();
    updateHmap(0.05f);
    benchmark::DoNotOptimize(hmap[1000]);
  }
}
BENCHMARK(BM_updateHmap)->Unit(benchmark::kMicrosecond);

static void BM_simWater(benchmark::State& state) {
  make_world();
  for (auto _ : state) {
    simWater(0.05f);
    benchmark::DoNotOptimize(water[1000]);
  }
}
BENCHMARK(BM_simWater)->Unit(benchmark::kMicrosecond);

static void BM_update_water_levels(benchmark::State& state) {
  make_world();
  for (auto _ : state) {
    update_water_levels(0.05f);
    benchmark::DoNotOptimize(water_levels[1000][0]);
  }
}
BENCHMARK(BM_update_water_levels)->Unit(benchmark::kMicrosecond);

// updateHmap + simWater as the world step runs them, 20 steps a second of play.
static void BM_world_step(benchmark::State& state) {
  make_world();
  for (auto _ : state) {
    updateHmap(0.05f);
    simWater(0.05f);
    benchmark::DoNotOptimize(water[1000]);
  }
}
BENCHMARK(BM_world_step)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
