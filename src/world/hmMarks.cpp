// Placement marks on the world grid: rectangles, discs and fluid cells. Every loop
// is bounded by the torus: a span of more than 256 cells, or a disc wide enough to
// hold a copy of every cell, covers each cell once, which marks and tests alike.
#include <cmath>
#include <cstdint>

#include "world/hmData.h"

using namespace HeightmapData;

namespace {

// Beyond this radius every cell of the torus has a copy inside the disc
// (the farthest cell from any point is 128 * sqrt(2) away).
constexpr float WHOLE_TORUS_RADIUS = 182.0f;

inline uint8_t* mark_byte(int x, int z) {
  return reinterpret_cast<uint8_t*>(&surface[hm_index(x, z)].flags) + 3;
}
// Column a + i without signed overflow.
inline int step(int a, int i) { return int(uint32_t(a) + uint32_t(i)); }

// Count of distinct columns of the inclusive range a..b (0 when b < a).
inline int span_of(int a, int b) {
  int64_t n = int64_t(b) - int64_t(a) + 1;
  if (n <= 0) return 0;
  return n > HMAP_SIZE ? HMAP_SIZE : int(n);
}

inline void apply(uint8_t* m, uint32_t bits, uint32_t clear) {
  *m = uint8_t((bits & 0xFF) | (*m & ~(clear & 0xFF)));
}

// Calls f(x, z) for each cell of the disc, stopping when f returns false; returns
// false when it was stopped.
template <class F>
bool for_disc(float cx, float cz, float r, F f) {
  if (!(r > 1.0f)) return f(hm_nearest(cx), hm_nearest(cz));
  if (r > WHOLE_TORUS_RADIUS) {
    for (int z = 0; z < HMAP_SIZE; ++z)
      for (int x = 0; x < HMAP_SIZE; ++x)
        if (!f(x, z)) return false;
    return true;
  }
  float r2 = r * r;
  int z0 = hm_ceil(cz - r), z1 = hm_floor(cz + r);
  int x0 = hm_ceil(cx - r), x1 = hm_floor(cx + r);
  // Out-of-range coordinates round to INT_MIN; such a range holds no cell.
  if (int64_t(z1) - z0 > 2 * WHOLE_TORUS_RADIUS + 2 || int64_t(x1) - x0 > 2 * WHOLE_TORUS_RADIUS + 2)
    return true;
  for (int64_t z = z0; z <= z1; ++z) {
    float dz = float(z) - cz;
    for (int64_t x = x0; x <= x1; ++x) {
      float dx = float(x) - cx;
      if (dx * dx + dz * dz < r2 && !f(int(x), int(z))) return false;
    }
  }
  return true;
}

}  // namespace

void mark_rect(int x0, int z0, int x1, int z1, uint32_t bits, uint32_t clear) {
  int nx = span_of(x0, x1), nz = span_of(z0, z1);
  for (int j = 0; j < nz; ++j)
    for (int i = 0; i < nx; ++i) apply(mark_byte(step(x0, i), step(z0, j)), bits, clear);
}

bool test_rect_mark(int x0, int z0, int x1, int z1, uint32_t mask, uint32_t value) {
  int nx = span_of(x0, x1), nz = span_of(z0, z1);
  for (int j = 0; j < nz; ++j)
    for (int i = 0; i < nx; ++i)
      if ((*mark_byte(step(x0, i), step(z0, j)) & mask) != value) return false;
  return true;
}

void mark_circle(float cx, float cz, float r, uint32_t bits, uint32_t clear) {
  for_disc(cx, cz, r, [&](int x, int z) {
    apply(mark_byte(x, z), bits, clear);
    return true;
  });
}

bool test_circle_mark(float cx, float cz, float r, uint32_t mask, uint32_t value) {
  return for_disc(cx, cz, r, [&](int x, int z) { return (*mark_byte(x, z) & mask) == value; });
}

void mark_water(float level, uint32_t bits, uint32_t clear) {
  for (int i = 0; i < HMAP_CELLS; ++i)
    if (water[i].depth > level) apply(reinterpret_cast<uint8_t*>(&surface[i].flags) + 3, bits, clear);
}
