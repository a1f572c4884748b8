// The world-simulation fixture: an empty world, a fixed random state, the camera at
// the origin, uniform lava roughness and a recorder for the vapour call.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/vecmath.h"
#include "game/appWindow.h"
#include "gameobj_api/gameobjApi.h"
#include "render/d3dRender.h"
#include "world/hmData.h"
#include "world/hmMorph.h"
#include "world/hmNoise.h"
#include "world/hmRender.h"
#include "world/hmWater.h"

struct VaporCall {
  int x, z;
  float surface, amount;
};
// An inline variable is one object for the whole program, so calls pile up across tests until
// SetUp clears it.
inline std::vector<VaporCall> vapor_calls;
inline void record_vapor(int x, int z, float surface, float amount) { vapor_calls.push_back({x, z, surface, amount}); }

class SimTest : public testing::Test {
 protected:
  void SetUp() override {
    alloc_heightmap_data();
    HeightmapData::reset();
    // The copy must follow reset so that tmpw takes the emptied cells and starts equal to water.
    std::memcpy(HeightmapData::tmpw, HeightmapData::water, HMAP_CELLS * sizeof(HeightmapData::Water));
    game_rnd_seed = 0x5eed5eed12345678ull;
    cur_view_itm = tm_identity();
    // The old quality, noise table and vapour function are read before being overwritten, and
    // TearDown puts them back. The height map, seed and camera are not restored; the next SetUp
    // sets them again.
    savedQuality = gfx_quality;
    gfx_quality = 1;
    std::memcpy(savedPerm, noise_perm, sizeof(savedPerm));
    std::memset(noise_perm, 255, sizeof(noise_perm));  // roughness 1 everywhere
    savedVapor = gameobj_funcs[GF_spawn_water_vapor_fx];
    gameobj::set<GF_spawn_water_vapor_fx>(&record_vapor);
    vapor_calls.clear();
  }
  void TearDown() override {
    gfx_quality = savedQuality;
    std::memcpy(noise_perm, savedPerm, sizeof(savedPerm));
    gameobj_funcs[GF_spawn_water_vapor_fx] = savedVapor;
  }

  static HeightmapData::Water& cell(int x, int z) { return HeightmapData::water[hm_index(x, z)]; }
  static float& land(int x, int z) { return HeightmapData::hmap[hm_index(x, z)]; }
  static float& target(int x, int z) { return HeightmapData::target_hmap[hm_index(x, z)]; }
  static void setLand(int x, int z, float h) { land(x, z) = target(x, z) = h; }
  // Sum of positive (water) or negative (lava, as a positive total) depths.
  static double total(bool lava) {
    double s = 0;
    for (int i = 0; i < HMAP_CELLS; ++i) {
      float d = HeightmapData::water[i].depth;
      // The sign of depth tells the liquid: depths 0.5, -0.25 and 0 give 0.5 for water and 0.25
      // for lava.
      if (lava ? d < 0 : d > 0) s += lava ? -d : d;
    }
    return s;
  }
  static double landTotal() {
    double s = 0;
    for (int i = 0; i < HMAP_CELLS; ++i) s += HeightmapData::hmap[i];
    return s;
  }

  // Steps a copy of the seed n times, giving the state expected after n draws while the caller's
  // value stays as it was.
  static uint64_t advanced(uint64_t s, int n) {
    for (int i = 0; i < n; ++i) rnd_next(s);
    return s;
  }

  int savedQuality = 1;
  uint8_t savedPerm[512];
  void* savedVapor = nullptr;
};
