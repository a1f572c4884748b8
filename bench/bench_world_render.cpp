// CPU cost of one terrain frame on a generated world: the per-frame mesh update
// round the camera (fluid levels, instances, land, horizon, water and lava lists),
// the full refresh of the GPU maps, and one land draw, on llvmpipe at high quality.
#include <benchmark/benchmark.h>

#include <cfloat>
#include <cstring>

#include "benchDevice.h"
#include "game/appWindow.h"
#include "render/d3dRender.h"
#include "render/shaders.h"
#include "world/hmData.h"
#include "world/hmGen.h"
#include "world/hmRender.h"
#include "world/sky.h"

namespace {

struct Scene {
  HWND window = nullptr;

  Scene() {
    window = open_bench_device();
    gfx_quality = 1;
    alloc_heightmap_data();
    HeightmapData::reset();
    HeightmapData::addSimplexNoise(0.0f, 16.0f, 4, 5, 0.5f);
    for (int i = 0; i < HMAP_CELLS; i++) HeightmapData::hmap[i] -= 4.0f;
    std::memcpy(HeightmapData::target_hmap, HeightmapData::hmap, HMAP_CELLS * sizeof(float));
    // A lake and a lava flow: every cell of the lower land holds water.
    for (int i = 0; i < HMAP_CELLS; i++) {
      if (HeightmapData::hmap[i] < 0.0f) HeightmapData::water[i].depth = -HeightmapData::hmap[i];
      if (HeightmapData::hmap[i] > 10.0f) HeightmapData::water[i].depth = -0.3f;
    }
    std::memcpy(HeightmapData::tmpw, HeightmapData::water, HMAP_CELLS * sizeof(HeightmapData::Water));
    light_dir = clamped_light_dir = v_make(0, 0.3162278f, 0.9486833f, 0);
    sun_params[0] = 0.9396926f;
    sun_params[1] = -0.1413925f;
    init_land_render();
    for (int i = 0; i < HMAP_CELLS; i++) {
      float land = HeightmapData::hmap[i], d = HeightmapData::water[i].depth;
      HeightmapData::FluidLevels l{d > 0 ? land + d : -FLT_MAX, d < 0 ? land - d : -FLT_MAX};
      HeightmapData::water_levels[i][0] = HeightmapData::water_levels[i][1] = l;
    }
    Matrix44 itm = tm_make(v_make(1, 0, 0, 0), v_make(0, 0.7071f, 0.7071f, 0), v_make(0, -0.7071f, 0.7071f, 0),
                           v_make(60.3f, 30.0f, 200.7f, 1));
    cur_view_itm = itm;
    cur_view_tm = tm_inverse(itm);
    Matrix44 g = cur_view_tm * make_proj_tm(1.0f, 16.0f / 9.0f, 0.5f, 1000.0f);
    set_vs_constants(0, reinterpret_cast<const float*>(&g), 4);
  }
  ~Scene() {
    close_land_render();
    close_bench_device(window);
  }
};

Scene& scene() {
  static Scene s;
  return s;
}

// The frame's update without a refresh: interpolations and every mesh list.
void BM_LandUpdate(benchmark::State& state) {
  scene();
  d3d->BeginScene();
  update_land_render(0.0f);
  for (auto _ : state) {
    update_land_render(0.025f);
    settle(state);
  }
  d3d->EndScene();
}
BENCHMARK(BM_LandUpdate)->Unit(benchmark::kMillisecond);

// A frame after a world step: uploads, normal, aperture, shadow and map passes too.
void BM_LandUpdateWithRefresh(benchmark::State& state) {
  scene();
  d3d->BeginScene();
  for (auto _ : state) {
    hm_full_refresh = true;
    update_land_render(0.0f);
    settle(state);
  }
  d3d->EndScene();
}
BENCHMARK(BM_LandUpdateWithRefresh)->Unit(benchmark::kMillisecond);

// One terrain draw: the state and the two land draws (submission on the CPU).
void BM_DrawLand(benchmark::State& state) {
  scene();
  d3d->BeginScene();
  update_land_render(0.0f);
  set_back_buffer_target();
  for (auto _ : state) {
    draw_land();
    settle(state);
  }
  d3d->EndScene();
}
BENCHMARK(BM_DrawLand)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
