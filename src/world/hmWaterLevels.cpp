// The fluid levels and flow coordinates the terrain renderer draws from: two steps of
// per-vertex water and lava levels, and at high quality two advected flow fields
// whose layers are re-seeded in turn round the camera.
#include <algorithm>
#include <cmath>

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

// Per fluid: the cell's own level when it holds that fluid, else the mean of its
// neighbours' that do, no higher than its own land; none gives NO_FLUID_LEVEL.
HeightmapData::FluidLevels fluid_levels(int x, int z, float eps) {
  using namespace HeightmapData;
  int i = hm_index(x, z);
  float own = hmap[i], d = water[i].depth;
  float sum[2] = {0, 0};
  int n[2] = {0, 0};
  for (int dz = -1; dz <= 1; ++dz)
    for (int dx = -1; dx <= 1; ++dx) {
      if (!dx && !dz) continue;
      int j = hm_index(x + dx, z + dz);
      float dj = water[j].depth;
      if (dj > eps) {
        sum[0] += hmap[j] + dj;
        ++n[0];
      } else if (dj < -eps) {
        sum[1] += hmap[j] - dj;
        ++n[1];
      }
    }
  FluidLevels l;
  l.water = d > eps ? own + d : n[0] ? std::min(sum[0] / float(n[0]), own) : NO_FLUID_LEVEL;
  l.lava = d < -eps ? own - d : n[1] ? std::min(sum[1] / float(n[1]), own) : NO_FLUID_LEVEL;
  return l;
}

// fluid_levels over the cells 1..254 of row z, which need no wrapping: the same
// sums in the same order, over offsets into the grid rows.
void fluid_levels_inner_row(int z, float eps, int toggle) {
  using namespace HeightmapData;
  constexpr int S = HMAP_SIZE;
  const int nb[8] = {-S - 1, -S, -S + 1, -1, 1, S - 1, S, S + 1};
  int row = hm_index(0, z);
  for (int i = row + 1; i < row + S - 1; ++i) {
    float sum[2] = {0, 0};
    int n[2] = {0, 0};
    for (int k = 0; k < 8; ++k) {
      int j = i + nb[k];
      float dj = water[j].depth;
      if (dj > eps) {
        sum[0] += hmap[j] + dj;
        ++n[0];
      } else if (dj < -eps) {
        sum[1] += hmap[j] - dj;
        ++n[1];
      }
    }
    float own = hmap[i], d = water[i].depth;
    FluidLevels l;
    l.water = d > eps ? own + d : n[0] ? std::min(sum[0] / float(n[0]), own) : NO_FLUID_LEVEL;
    l.lava = d < -eps ? own - d : n[1] ? std::min(sum[1] / float(n[1]), own) : NO_FLUID_LEVEL;
    water_levels[i][toggle] = l;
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
  for (int z = 0; z < HMAP_SIZE; ++z) {
    bool edge = z == 0 || z == HMAP_SIZE - 1;
    for (int x = 0; x < HMAP_SIZE; x += edge ? 1 : HMAP_SIZE - 1)
      water_levels[hm_index(x, z)][water_levels_toggle] = fluid_levels(x, z, eps);
    if (!edge) fluid_levels_inner_row(z, eps, water_levels_toggle);
  }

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
