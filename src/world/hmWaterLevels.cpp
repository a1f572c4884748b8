// The fluid levels and flow coordinates the terrain renderer draws from: two steps of
// per-vertex water and lava levels, and at high quality two advected flow fields
// whose layers are re-seeded in turn round the camera.
#include <algorithm>
#include <cmath>
#include <vector>

#include "core/vecmath.h"
#include "game/appWindow.h"
#include "world/hmMorph.h"
#include "world/hmRender.h"
#include "world/hmWater.h"

void reset_water_levels() {
  using HeightmapData::water_levels;
  for (int i = 0; i < HMAP_CELLS; ++i)
    for (HeightmapData::FluidLevels& l : water_levels[i]) l = {NO_FLUID_LEVEL, NO_FLUID_LEVEL};
  water_levels_toggle = 0;
  request_hm_refresh();
}

namespace {

// Per cell and fluid: the cell's own level when it holds that fluid, else the mean
// of its neighbours' that do, no higher than its own land; none gives
// NO_FLUID_LEVEL. Each cell's share as a neighbour (its level and a count of 1
// where it holds the fluid, else +0) is laid out once in grids with a wrapped
// border, so that every cell adds its eight neighbours' shares in a fixed order
// without wrapping or branches; +0 changes no sum, and a sum starts at +0.
void all_fluid_levels(float eps, int toggle) {
  using namespace HeightmapData;
  constexpr int P = HMAP_SIZE + 2, PP = P * P;
  static std::vector<float> grids(4 * PP);
  float *shareW = grids.data(), *shareL = shareW + PP, *countW = shareL + PP, *countL = countW + PP;
  for (int pz = 0; pz < P; ++pz) {
    const float* hr = &hmap[hm_index(0, pz - 1)];
    const Water* wr = &water[hm_index(0, pz - 1)];
    int k0 = pz * P + 1;
    for (int x = 0; x < HMAP_SIZE; ++x) {
      float dj = wr[x].depth, hj = hr[x];
      bool isWater = dj > eps, isLava = dj < -eps;
      shareW[k0 + x] = isWater ? hj + dj : 0.0f;
      shareL[k0 + x] = isLava ? hj - dj : 0.0f;
      countW[k0 + x] = isWater ? 1.0f : 0.0f;
      countL[k0 + x] = isLava ? 1.0f : 0.0f;
    }
    for (float* g : {shareW, shareL, countW, countL}) {
      g[k0 - 1] = g[k0 + HMAP_SIZE - 1];
      g[k0 + HMAP_SIZE] = g[k0];
    }
  }
  const int nb[8] = {-P - 1, -P, -P + 1, -1, 1, P - 1, P, P + 1};
  for (int z = 0; z < HMAP_SIZE; ++z) {
    const float* own = &hmap[hm_index(0, z)];
    const Water* w = &water[hm_index(0, z)];
    FluidLevels(*out)[2] = &water_levels[hm_index(0, z)];
    int row = (z + 1) * P + 1;
    // Neighbour by neighbour over the row, so that the row's cells add at once.
    float sw[HMAP_SIZE] = {}, sl[HMAP_SIZE] = {}, nw[HMAP_SIZE] = {}, nl[HMAP_SIZE] = {};
    for (int k = 0; k < 8; ++k) {
      int c = row + nb[k];
      for (int x = 0; x < HMAP_SIZE; ++x) {
        sw[x] += shareW[c + x];
        sl[x] += shareL[c + x];
        nw[x] += countW[c + x];
        nl[x] += countL[c + x];
      }
    }
    float lw[HMAP_SIZE], ll[HMAP_SIZE];
    for (int x = 0; x < HMAP_SIZE; ++x) {
      float h = own[x], d = w[x].depth;
      float meanW = std::min(sw[x] / nw[x], h), meanL = std::min(sl[x] / nl[x], h);
      lw[x] = d > eps ? h + d : nw[x] > 0 ? meanW : NO_FLUID_LEVEL;
      ll[x] = d < -eps ? h - d : nl[x] > 0 ? meanL : NO_FLUID_LEVEL;
    }
    for (int x = 0; x < HMAP_SIZE; ++x) out[x][toggle] = FluidLevels{lw[x], ll[x]};
  }
}

using Field = HeightmapData::FlowCoord (*)[2];

void advect_flow(Field from, Field to, float dt) {
  using HeightmapData::water;
  for (int z = 0; z < HMAP_SIZE; ++z)
    for (int x = 0; x < HMAP_SIZE; ++x) {
      int i = hm_index(x, z);
      float px = float(x) - (water[hm_index(x - 1, z)].vx + water[i].vx) * dt;
      float pz = float(z) - (water[hm_index(x, z - 1)].vz + water[i].vz) * dt;
      int x0 = hm_floor(px), z0 = hm_floor(pz);
      float fx = px - float(x0), fz = pz - float(z0);
      const auto& a = from[hm_index(x0, z0)];
      const auto& b = from[hm_index(x0 + 1, z0)];
      const auto& c = from[hm_index(x0, z0 + 1)];
      const auto& d = from[hm_index(x0 + 1, z0 + 1)];
      for (int l = 0; l < 2; ++l) {
        float tu = a[l].u + (b[l].u - a[l].u) * fx, bu = c[l].u + (d[l].u - c[l].u) * fx;
        float tv = a[l].v + (b[l].v - a[l].v) * fx, bv = c[l].v + (d[l].v - c[l].v) * fx;
        to[i][l] = {tu + (bu - tu) * fz, tv + (bv - tv) * fz};
      }
    }
}

// A fresh layer: the grid round the camera turned by a random angle and shifted.
void reseed_flow_layer(Field f, int layer) {
  float theta = 6.2831855f * rnd_float(game_rnd_seed);
  float a = 256.0f * rnd_float(game_rnd_seed);
  float b = 256.0f * rnd_float(game_rnd_seed);
  float c = std::cos(theta), s = std::sin(theta);
  int cx, cz;
  get_camera_cell(cx, cz);
  for (int z = 0; z < HMAP_SIZE; ++z) {
    float j = float((z - cz + 128) & HMAP_MASK);
    for (int x = 0; x < HMAP_SIZE; ++x) {
      float i = float((x - cx + 128) & HMAP_MASK);
      f[hm_index(x, z)][layer] = {i * c + j * s + a, -i * s + j * c + b};
    }
  }
}

}  // namespace

void update_water_levels(float dt) {
  using namespace HeightmapData;
  float eps = gfx_quality == 1 ? 0.01f : 0.1f;
  water_levels_toggle ^= 1;
  all_fluid_levels(eps, water_levels_toggle);

  if (gfx_quality == 1 && flow_coords[0]) {
    Field prev = flow_coords[flow_coords_toggle];
    flow_coords_toggle ^= 1;
    Field next = flow_coords[flow_coords_toggle];
    advect_flow(prev, next, dt);
    int c = flow_counter++;
    if (c == 19) {
      reseed_flow_layer(next, 0);
    } else if (c + 1 >= 40) {
      flow_counter = 0;
      reseed_flow_layer(next, 1);
    }
  }
  // A step only moves the maps on: the previous results stay valid and the frame
  // blends from them (a request would copy them over and make the lighting jump).
  hm_full_refresh = true;
}
