// Droplet erosion: droplets per second over fresh simplex-noise land, with and
// without a colour reaction at every deposit.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "core/timer.h"
#include "world/hmData.h"
#include "world/hmErosion.h"
#include "world/hmGen.h"
#include "world/hmNoise.h"

static void BM_genDropletErosion(benchmark::State& state) {
  init_timer();
  alloc_heightmap_data();
  HeightmapData::reset();
  game_rnd_seed = 42;
  reseed_noise();
  HeightmapData::addSimplexNoise(0, 30, 4, 7, 0.5f);
  std::vector<float> land(HeightmapData::hmap, HeightmapData::hmap + HMAP_CELLS);
  HeightmapData::ErosionParams params;
  if (state.range(0)) {
    HeightmapData::ErosionReaction r{v_make(0, -0.4f, -0.5f, 0), {1, 1, 1, 0}};
    params.reactions.push_back(r);
  }
  const unsigned drops = 16000;
  for (auto _ : state) {
    state.PauseTiming();
    std::memcpy(HeightmapData::hmap, land.data(), land.size() * sizeof(float));
    state.ResumeTiming();
    HeightmapData::genDropletErosion(drops, params);
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * drops);
}
BENCHMARK(BM_genDropletErosion)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
