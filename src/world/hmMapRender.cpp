// World map renderer: the surface colours, the fluid and the land's light,
// painted into the 512 x 512 map texture at every full refresh of the terrain.
#include "world/hmMapRender.h"

#include <cmath>
#include <cstring>

#include "core/debug.h"
#include "render/d3dDevice.h"
#include "render/d3dRender.h"
#include "render/renderTarget.h"
#include "render/shaders.h"
#include "render/texture.h"
#include "world/hmData.h"
#include "world/hmRender.h"

using namespace HeightmapData;
using namespace HeightmapRenderer;

Shader *map_surf_shader, *map_water_shader, *map_light_shader;
Texture* map_fluid_tex;
bool map_has_fluid = false;

void init_map_render() {
  mapTex = create_render_target(MAP_TEX_SIZE, MAP_TEX_SIZE, TEXFMT_A8R8G8B8);
  if (!mapTex || !mapTex->tex) fatal("can't create world map texture");
  map_fluid_tex = create_dynamic_texture(HMAP_SIZE, HMAP_SIZE, TEXFMT_G32R32F);
  if (!map_fluid_tex || !map_fluid_tex->tex) fatal("can't create world map fluid texture");
  map_surf_shader = create_shader("map_surf.sh", nullptr);
  map_water_shader = create_shader("map_water.sh", nullptr);
  map_light_shader = create_shader(land_render_hq ? "map_light.sh" : "map_light_low.sh", nullptr);
}

void close_map_render() {
  Shader** shaders[] = {&map_surf_shader, &map_water_shader, &map_light_shader};
  for (Shader** s : shaders) {
    if (*s) destroy_shader(*s);
    *s = nullptr;
  }
  if (map_fluid_tex) release_texture(map_fluid_tex);
  if (mapTex) release_texture(mapTex);
  map_fluid_tex = nullptr;
  mapTex = nullptr;
  map_has_fluid = false;
}

// (depth, foam) of each cell, two cells a register; fluid shows where a depth's
// magnitude passes 0.01.
bool upload_map_fluid() {
  int pitch = 0;
  uint8_t* p = static_cast<uint8_t*>(lock_texture(map_fluid_tex, &pitch, true));
  if (!p) return false;
  const __m128 depthLanes = _mm_castsi128_ps(_mm_setr_epi32(0x7fffffff, 0, 0x7fffffff, 0));
  const __m128 limit = _mm_set1_ps(0.01f);
  __m128 any = _mm_setzero_ps();
  for (int z = 0; z < HMAP_SIZE; z++) {
    float* row = reinterpret_cast<float*>(p + size_t(z) * pitch);
    const float* w = &water[hm_index(0, z)].depth;
    for (int x = 0; x < HMAP_SIZE; x += 2) {
      __m128 df = _mm_shuffle_ps(_mm_loadu_ps(w + 4 * x), _mm_loadu_ps(w + 4 * x + 4), _MM_SHUFFLE(3, 0, 3, 0));
      _mm_storeu_ps(row + 2 * x, df);
      // |depth| in lanes 0 and 2, +0 in the foam lanes.
      any = _mm_or_ps(any, _mm_cmpgt_ps(_mm_and_ps(df, depthLanes), limit));
    }
  }
  unlock_texture(map_fluid_tex);
  return _mm_movemask_ps(any) != 0;
}

static const float map_uv_tm[4] = {0.5f, -0.5f, 0.501953125f, 0.501953125f};
static const float map_full_quad[4] = {1, 1, 0, 0};
static const float map_cell_tm[4] = {128.0f, -128.0f, 128.0f, 128.0f};  // clip space to map cells

void render_map_texture() {
  if (!mapTex) return;
  set_render_target(mapTex, 0, false);
  set_blend_none();
  set_shader(map_surf_shader);
  set_texture(0, colrTex);
  set_texture(1, topcTex);
  set_texture(2, detailTex);
  for (int s = 0; s < 3; s++) set_texture_address(s, 0);
  set_vs_constants(17, map_uv_tm, 1);
  set_vs_constants(16, map_full_quad, 1);
  draw_postfx();

  // One pass for all the fluid: a mesh of the cell corners costs the vertex stage
  // far more than the pixels it covers.
  map_has_fluid = upload_map_fluid();
  if (map_has_fluid) {
    set_blend_alpha();
    set_shader(map_water_shader);
    set_texture(0, map_fluid_tex);
    set_texture_address(0, 0);
    set_vs_constants(17, map_cell_tm, 1);
    draw_postfx();
    set_vs_constants(17, map_uv_tm, 1);
  }

  set_shader(map_light_shader);
  set_texture(0, land_render_hq ? aperRt[aperCur] : normRt[normCur]);
  set_texture_address(0, 0);
  set_blend_multiply();
  draw_postfx();
  set_blend_none();
}
