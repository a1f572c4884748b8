// Droplet erosion over fresh simplex-noise land: droplet steps per second (the
// figure that does not depend on path lengths) and droplets per second, with the
// world script's parameters (no reactions) and with a colour reaction at every
// deposit.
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
    params.reactions.push_back(HeightmapData::ErosionReaction{v_make(0, -0.4f, -0.5f, 0), {1, 1, 1, 0}});
  } else {
    // data/gen/terrain.nut's erode_land
    params.Kq = 4.0f, params.Kr = 0.5f, params.Kd = 0.05f, params.Kw = 0.01f, params.reactionTime = 0.0f;
  }
  const unsigned drops = 16000;
  uint64_t steps = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::memcpy(HeightmapData::hmap, land.data(), land.size() * sizeof(float));
    state.ResumeTiming();
    HeightmapData::genDropletErosion(drops, params);
    steps += HeightmapData::erosion_stats.pathSteps;
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * drops);
  state.counters["steps_per_s"] = benchmark::Counter(double(steps), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_genDropletErosion)->ArgName("reactions")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
