// The fluid step's four-lane form (machines without AVX2) against its eight-lane
// form, to the bit, on random worlds with fluid of both kinds and velocities from
// still to wild. The eight-lane form is held to the plain form elsewhere.
#include <cstring>
#include <vector>

#include "core/randomGen.h"
#include "sim_fixture.h"
#include "world/hmWater.h"

using namespace HeightmapData;

namespace {

struct World {
  std::vector<float> h, t;
  std::vector<Surface> s;
  std::vector<Water> w, tw;
  World() {
    h.assign(hmap, hmap + HMAP_CELLS);
    t.assign(target_hmap, target_hmap + HMAP_CELLS);
    s.assign(surface, surface + HMAP_CELLS);
    w.assign(water, water + HMAP_CELLS);
    tw.assign(tmpw, tmpw + HMAP_CELLS);
  }
  void put() const {
    std::memcpy(hmap, h.data(), HMAP_CELLS * sizeof(float));
    std::memcpy(target_hmap, t.data(), HMAP_CELLS * sizeof(float));
    std::memcpy(surface, s.data(), HMAP_CELLS * sizeof(Surface));
    std::memcpy(water, w.data(), HMAP_CELLS * sizeof(Water));
    std::memcpy(tmpw, tw.data(), HMAP_CELLS * sizeof(Water));
  }
  bool operator==(const World& o) const {
    auto eq = [](const auto& a, const auto& b) { return std::memcmp(a.data(), b.data(), a.size() * sizeof(a[0])) == 0; };
    return eq(h, o.h) && eq(t, o.t) && eq(s, o.s) && eq(w, o.w) && eq(tw, o.tw);
  }
};

// Lakes, lava fields and thin films in blocks on rough land; speed scales velocities.
void make_world(uint64_t& rs, float speed) {
  for (int i = 0; i < 512; ++i) noise_perm[i] = uint8_t(rnd_next(rs));
  for (int i = 0; i < HMAP_CELLS; ++i) {
    hmap[i] = target_hmap[i] = rnd_range(rs, -0.5f, 0.5f);
    surface[i].color = 0xff806040u + (rnd_next(rs) & 0x1f1f1f);
    surface[i].topColor = (rnd_next(rs) & 3) ? 0 : 0xff304050u;
  }
  for (int b = 0; b < 80; ++b) {
    int cx = int(rnd_next(rs) & HMAP_MASK), cz = int(rnd_next(rs) & HMAP_MASK), r = 2 + int(rnd_next(rs) % 24);
    float depth = rnd_range(rs, -1.5f, 2.0f);
    for (int z = cz - r; z <= cz + r; ++z)
      for (int x = cx - r; x <= cx + r; ++x) {
        Water& c = water[hm_index(x, z)];
        c.depth = (rnd_next(rs) & 7) ? depth * rnd_range(rs, 0.5f, 1.0f) : rnd_range(rs, -0.02f, 0.02f);
        c.vx = speed * rnd_signed(rs);
        c.vz = speed * rnd_signed(rs);
        c.foam = rnd_float(rs);
      }
  }
  std::memcpy(tmpw, water, HMAP_CELLS * sizeof(Water));
}

TEST_F(SimTest, FourAndEightLanesStepAlike) {
  const float speeds[] = {0.0f, 0.5f, 20.0f, 3000.0f, 1e11f};
  uint64_t rs = 0x9e3779b97f4a7c15ull;
  for (float speed : speeds) {
    make_world(rs, speed);
    World start;
    set_sim_water_wide_lanes(false);
    for (int s = 0; s < 5; ++s) simWater(0.05f);
    World narrow;
    start.put();
    set_sim_water_wide_lanes(true);
    for (int s = 0; s < 5; ++s) simWater(0.05f);
    EXPECT_TRUE(World() == narrow) << "speed " << speed;
  }
}

}  // namespace
