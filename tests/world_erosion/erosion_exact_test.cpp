// Erosion stays the same to the bit: droplets over noise land with varied colours
// and surface layers hash to the values the plain implementation gave, with the
// world script's parameters (no reactions) and with two colour reactions.
#include <cinttypes>
#include <cstdio>

#include "erosion_fixture.h"
#include "world/hmGen.h"
#include "world/hmNoise.h"

using namespace etest;

namespace {

uint64_t fnv(uint64_t h, const void* p, size_t n) {
  const auto* b = static_cast<const uint8_t*>(p);
  for (size_t i = 0; i < n; ++i) h = (h ^ b[i]) * 1099511628211ull;
  return h;
}

void make_land() {
  game_rnd_seed = 77;
  reseed_noise();
  HeightmapData::addSimplexNoise(0, 30, 4, 7, 0.5f);
  for (int i = 0; i < HMAP_CELLS; ++i) {
    uint32_t c = uint32_t(i) * 2654435761u;
    surface[i].color.u = c | 0xff000000u;
    surface[i].flags = 1;
    if (i % 3 == 0) surface[i].setSurfaceLayer(D3dColor{0xff20a020u}, i % 2 ? ST_GRASS : ST_SNOW);
  }
}

uint64_t world_hash() {
  uint64_t h = fnv(1469598103934665603ull, hmap, HMAP_CELLS * sizeof(float));
  h = fnv(h, surface, HMAP_CELLS * sizeof(Surface));
  const auto& s = HeightmapData::erosion_stats;
  const uint64_t counts[3] = {s.pathSteps, s.cutPaths, s.randomDirs};
  h = fnv(h, counts, sizeof(counts));
  const double sums[3] = {s.eroded, s.deposited, s.lost};
  h = fnv(h, sums, sizeof(sums));
  return fnv(h, &game_rnd_seed, sizeof(game_rnd_seed));
}

}  // namespace

TEST_F(ErosionTest, DropletsMatchTheReferenceBitForBit) {
  struct Case {
    const char* name;
    bool script;  // the world script's parameters
    bool reactions;
    uint64_t expect;
  };
  const Case cases[] = {
      {"script", true, false, 0xc4ae2e3d18609125ull},
      {"reactions", false, true, 0x618edb0044a7aeb7ull},
  };
  for (const Case& c : cases) {
    make_land();
    HeightmapData::ErosionParams p;
    if (c.script) {
      p.Kq = 4.0f, p.Kr = 0.5f, p.Kd = 0.05f, p.Kw = 0.01f, p.reactionTime = 0.0f;
    }
    if (c.reactions) {
      p.reactions.push_back(HeightmapData::ErosionReaction{v_make(0, -0.4f, -0.5f, 0), {1, 1, 1, 0}});
      p.reactions.push_back(HeightmapData::ErosionReaction{v_make(0.2f, 0, 0.1f, -0.3f), {0, 2, 0, 1}});
    }
    HeightmapData::genDropletErosion(4000, p);
    uint64_t h = world_hash();
    std::printf("%s: %016" PRIx64 "\n", c.name, h);
    EXPECT_EQ(h, c.expect) << c.name;
  }
}
