// World generation through our world script: generate_world("game") from the
// program folder's gen/main.nut (build/bin) for the story mode, and the main menu's
// world, one world per iteration with varying seeds.
#include <benchmark/benchmark.h>

#include <cstdio>

#include "core/paths.h"
#include "core/timer.h"
#include "core/vecmath.h"
#include "core/visualLog.h"
#include "fx/fxRamps.h"
#include "world/hmData.h"
#include "world/hmErosion.h"
#include "world/hmMask.h"
#include "world/worldScript.h"

// The program folder next to this benchmark: build/bench/../bin/.
static void use_program_folder() {
  char exe[260];
  if (!get_exe_path(exe, sizeof(exe))) exe[0] = 0;
  std::snprintf(app_path, sizeof(app_path), "%s../bin/", exe);
}

static void BM_GenerateWorldGame(benchmark::State& state) {
  use_program_folder();
  init_timer();
  alloc_heightmap_data();
  add_world_script_binding(WSB_MAPS, bind_hmap_mask);  // as the start-up gives them
  add_world_script_binding(WSB_GENERATION, bind_erosion_functions);
  init_fx_ramps();  // the ramp classes of the world script
  if (!init_world_script(state.range(0) ? "story" : "mainMenu")) {
    state.SkipWithError(get_error_message());
    return;
  }
  uint64_t seed = 1;
  for (auto _ : state) {
    game_rnd_seed = seed++ * 0x9E3779B97F4A7C15ull;
    generate_world(state.range(0) ? "game" : "main_menu");
  }
  if (has_error_message()) state.SkipWithError(get_error_message());
  close_world_script();
}
BENCHMARK(BM_GenerateWorldGame)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
