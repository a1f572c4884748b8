// Random fluid worlds for the tests that hold one form of the fluid step to another:
// a snapshot of everything the step reads or writes, and fluid in blobs of mixed
// kinds and depths on rough land.
#pragma once
#include <cstring>
#include <vector>

#include "core/randomGen.h"
#include "sim_fixture.h"

namespace fluidtest {

struct Snapshot {
  std::vector<float> h, t;
  std::vector<HeightmapData::Surface> s;
  std::vector<HeightmapData::Water> w, tw;
  size_t vapor;
  Snapshot() {
    using namespace HeightmapData;
    h.assign(hmap, hmap + HMAP_CELLS);
    t.assign(target_hmap, target_hmap + HMAP_CELLS);
    s.assign(surface, surface + HMAP_CELLS);
    w.assign(water, water + HMAP_CELLS);
    tw.assign(tmpw, tmpw + HMAP_CELLS);
    vapor = vapor_calls.size();
  }
  void restore() const {
    using namespace HeightmapData;
    std::memcpy(hmap, h.data(), HMAP_CELLS * sizeof(float));
    std::memcpy(target_hmap, t.data(), HMAP_CELLS * sizeof(float));
    std::memcpy(surface, s.data(), HMAP_CELLS * sizeof(Surface));
    std::memcpy(water, w.data(), HMAP_CELLS * sizeof(Water));
    std::memcpy(tmpw, tw.data(), HMAP_CELLS * sizeof(Water));
  }
  // The world's arrays alike to the bit (the vapour calls are not compared).
  bool same(const Snapshot& o) const {
    auto eq = [](const auto& a, const auto& b) {
      return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(a[0])) == 0;
    };
    return eq(h, o.h) && eq(t, o.t) && eq(s, o.s) && eq(w, o.w) && eq(tw, o.tw);
  }
};

// `blobs` squares of fluid up to `maxRadius` + 1 cells round on land of -0.5..0.5;
// speed scales the velocities.
inline void make_world(uint64_t& rs, float speed, int blobs, int maxRadius) {
  using namespace HeightmapData;
  for (int i = 0; i < 512; ++i) noise_perm[i] = uint8_t(rnd_next(rs));
  for (int i = 0; i < HMAP_CELLS; ++i) {
    hmap[i] = target_hmap[i] = rnd_range(rs, -0.5f, 0.5f);
    surface[i].color = 0xff806040u + (rnd_next(rs) & 0x1f1f1f);
    surface[i].topColor = (rnd_next(rs) & 3) ? 0 : 0xff304050u;
  }
  for (int b = 0; b < blobs; ++b) {
    int cx = int(rnd_next(rs) & HMAP_MASK), cz = int(rnd_next(rs) & HMAP_MASK), r = 2 + int(rnd_next(rs) % maxRadius);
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

}  // namespace fluidtest
