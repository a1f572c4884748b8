// Shared pieces of the erosion tests: a world grid filled from a function, snapshots
// of heights and surfaces, and where the next droplet of a seed starts.
#pragma once
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "core/randomGen.h"
#include "core/timer.h"
#include "world/hmData.h"
#include "world/hmErosion.h"

namespace etest {

using HeightmapData::hmap;
using HeightmapData::Surface;
using HeightmapData::surface;

struct Snapshot {
  std::vector<float> heights;
  std::vector<Surface> cells;
  static Snapshot take() {
    Snapshot s;
    s.heights.assign(hmap, hmap + HMAP_CELLS);
    s.cells.assign(surface, surface + HMAP_CELLS);
    return s;
  }
  bool sameHeights() const { return std::memcmp(heights.data(), hmap, HMAP_CELLS * sizeof(float)) == 0; }
  bool sameCells() const { return std::memcmp(cells.data(), surface, HMAP_CELLS * sizeof(Surface)) == 0; }
};

inline double height_sum() {
  double s = 0;
  for (int i = 0; i < HMAP_CELLS; ++i) s += hmap[i];
  return s;
}

// Periodic hills and valleys with no flat spot.
inline float rolling(int x, int z) {
  const float k = 6.2831853f / 256.0f;
  return 18.0f * std::sin(k * 4 * x) * std::cos(k * 2 * z) + 6.0f * std::sin(k * 8 * (x + z)) +
         2.0f * std::cos(k * 16 * x - k * 8 * z);
}

template <class F> void fill_heights(F f) {
  for (int z = 0; z < HMAP_SIZE; ++z)
    for (int x = 0; x < HMAP_SIZE; ++x) hmap[hm_index(x, z)] = f(x, z);
}

inline void fill_surface(D3dColor color, int groundType, int surfaceType, D3dColor top) {
  for (int i = 0; i < HMAP_CELLS; ++i) {
    surface[i].color = color;
    surface[i].flags = uint32_t(groundType);
    surface[i].topColor = 0;
    if (surfaceType) surface[i].setSurfaceLayer(top, surfaceType);
  }
}

// The start cell of the droplet that draws from state.
inline void next_start(uint64_t& state, int& x, int& z) {
  x = int(rnd_next(state) & 255);
  z = int(rnd_next(state) & 255);
}
inline void start_cell(uint64_t seed, int& x, int& z) { next_start(seed, x, z); }

class ErosionTest : public testing::Test {
 protected:
  void SetUp() override {
    init_timer();
    alloc_heightmap_data();
    HeightmapData::reset();
    game_rnd_seed = 0x1234567887654321ull;
  }
};

}  // namespace etest
