// The world-suite fixture: the world block allocated once per process, an empty
// world and a fixed random state before every test.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "core/vecmath.h"
#include "world/hmData.h"

class WorldTest : public testing::Test {
 protected:
  void SetUp() override {
    alloc_heightmap_data();
    HeightmapData::reset();
    game_rnd_seed = 0x5eed5eed12345678ull;
  }

  static std::vector<float> heights() {
    return std::vector<float>(HeightmapData::hmap, HeightmapData::hmap + HMAP_CELLS);
  }
  static std::vector<uint32_t> flags() {
    std::vector<uint32_t> f(HMAP_CELLS);
    for (int i = 0; i < HMAP_CELLS; ++i) f[i] = HeightmapData::surface[i].flags;
    return f;
  }
  static uint32_t marks(int x, int z) { return HeightmapData::surface[hm_index(x, z)].marks(); }
  // The state after n draws from s.
  static uint64_t advanced(uint64_t s, int n) {
    for (int i = 0; i < n; ++i) rnd_next(s);
    return s;
  }
};
