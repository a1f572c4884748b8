// World generation timings: the fractal simplex fill of the whole grid with eight
// octaves and the subdivision noise of one grid.
#include <benchmark/benchmark.h>

#include <vector>

#include "world/hmData.h"
#include "world/hmGen.h"
#include "world/hmNoise.h"

static void BM_addSimplexNoise8(benchmark::State& state) {
  alloc_heightmap_data();
  HeightmapData::reset();
  game_rnd_seed = 42;
  reseed_noise();
  for (auto _ : state) {
    HeightmapData::addSimplexNoise(0, 10, 4, 8, 0.5f);
    benchmark::DoNotOptimize(HeightmapData::hmap[1000]);
  }
}
BENCHMARK(BM_addSimplexNoise8)->Unit(benchmark::kMillisecond);

static void BM_makeFastNoise(benchmark::State& state) {
  std::vector<float> out(HMAP_CELLS);
  game_rnd_seed = 42;
  for (auto _ : state) {
    HeightmapData::makeFastNoise(out.data(), 1, 0.5f);
    benchmark::DoNotOptimize(out[1000]);
  }
}
BENCHMARK(BM_makeFastNoise)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
