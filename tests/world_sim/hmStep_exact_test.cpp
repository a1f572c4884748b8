// The world step stays the same to the bit: N steps of a generated world (moving
// land, lakes, a lava field running into water) hash to the values the plain
// cell-by-cell implementation gave, at both qualities.
#include <cinttypes>
#include <cstdio>

#include "sim_fixture.h"
#include "world/hmGen.h"

using namespace HeightmapData;

namespace {

struct Fnv {
  uint64_t h = 1469598103934665603ull;
  void add(const void* p, size_t n) {
    const auto* b = static_cast<const uint8_t*>(p);
    for (size_t i = 0; i < n; ++i) h = (h ^ b[i]) * 1099511628211ull;
  }
};

// Hills round 0 with water below 0, a lava field on the slopes of one corner that
// runs down into a lake, and a block of land rising toward a raised target.
void make_world() {
  game_rnd_seed = 1234;
  reseed_noise();
  addSimplexNoise(0, 16, 4, 6, 0.5f);
  recenterHt();
  for (int z = 0; z < HMAP_SIZE; ++z)
    for (int x = 0; x < HMAP_SIZE; ++x) {
      int i = hm_index(x, z);
      target_hmap[i] = hmap[i] + ((x & 127) < 64 && z < 128 ? 3.0f : 0.0f);
      water[i].depth = hmap[i] < 0 ? -hmap[i] : 0;
      if (x < 40 && z > 200) water[i].depth = -1.0f;
      if (x > 180 && z > 180 && hmap[i] > 2) water[i].depth = 0.3f;  // rain on a hill top
    }
  std::memcpy(tmpw, water, HMAP_CELLS * sizeof(Water));
  cur_view_itm.pos = v_make(100.3f, 20, 37.8f, 1);
}

struct StepHashes {
  uint64_t world, levels, vapor;
};

StepHashes run_steps(int quality, int steps) {
  gfx_quality = quality;
  make_world();
  reset_water_levels();
  // The renderer's start state of the flow fields.
  for (int f = 0; f < 2; f++)
    for (int i = 0; i < HMAP_CELLS; i++) {
      flow_coords[f][i][0] = {float(i & HMAP_MASK), float(i >> HMAP_SIZE_SHIFT)};
      flow_coords[f][i][1] = {float(i >> HMAP_SIZE_SHIFT), float(i & HMAP_MASK)};
    }
  flow_counter = flow_coords_toggle = 0;
  for (int s = 0; s < steps; ++s) {
    update_water_levels(0.05f);
    updateHmap(0.05f);
    simWater(0.05f);
  }
  Fnv w, l, v;
  w.add(hmap, HMAP_CELLS * sizeof(float));
  w.add(target_hmap, HMAP_CELLS * sizeof(float));
  w.add(water, HMAP_CELLS * sizeof(Water));
  w.add(tmpw, HMAP_CELLS * sizeof(Water));
  w.add(surface, HMAP_CELLS * sizeof(Surface));
  for (const LandSoundGroup& g : land_sound) w.add(&g.sum, sizeof(g.sum));
  l.add(water_levels, HMAP_CELLS * sizeof(water_levels[0]));
  if (quality == 1)
    for (auto* f : flow_coords) l.add(f, HMAP_CELLS * sizeof(f[0]));
  l.add(&game_rnd_seed, sizeof(game_rnd_seed));
  v.add(vapor_calls.data(), vapor_calls.size() * sizeof(VaporCall));
  std::printf("quality %d: world %016" PRIx64 " levels %016" PRIx64 " vapour %016" PRIx64 " (%zu calls)\n", quality,
              w.h, l.h, v.h, vapor_calls.size());
  return {w.h, l.h, v.h};
}

}  // namespace

TEST_F(SimTest, StepsMatchTheReferenceBitForBit) {
  struct Case {
    int quality;
    StepHashes expect;
  };
  const Case cases[] = {
      {1, {0x5da3027a58fb7092ull, 0x862da3e56c5a5f3dull, 0xe158294730ee2b6bull}},
      {0, {0xe690fa5df1d31b48ull, 0x71263f52cf9cc463ull, 0x14650fb0739d0383ull}},
  };
  for (const Case& c : cases) {
    vapor_calls.clear();
    StepHashes h = run_steps(c.quality, 60);
    EXPECT_EQ(h.world, c.expect.world) << "quality " << c.quality;
    EXPECT_EQ(h.levels, c.expect.levels) << "quality " << c.quality;
    EXPECT_EQ(h.vapor, c.expect.vapor) << "quality " << c.quality;
  }
}
