// Circle brushes on an explicit height grid: the rounded bump, the pull toward a
// target height and the mean height round a point. The disc is walked row by row
// with the grid's rounding; cells wrap round the torus.
#include <cmath>
#include <cstdint>

#include "gameobj_api/gameobjApi.h"
#include "world/hmData.h"
#include "world/worldScriptApi.h"

namespace {

// Rows and columns farther than this from the centre are not visited, so that no
// radius can make a brush run for ever (the disc already covers every cell of the
// torus several times over).
constexpr int64_t MAX_BRUSH_REACH = 512;

inline float clamp_to(float v, float lo, float hi) { return v < lo ? lo : v > hi ? hi : v; }

template <class F>
void for_circle(float x0, float z0, float r, F f) {
  const float reach = float(MAX_BRUSH_REACH);
  float zc = float(hm_nearest(z0)), xc = float(hm_nearest(x0));
  int64_t zlo = hm_ceil(clamp_to(z0 - r, zc - reach, zc + reach));
  int64_t zhi = hm_floor(clamp_to(z0 + r, zc - reach, zc + reach));
  int64_t xlo = hm_ceil(clamp_to(x0 - r, xc - reach, xc + reach));
  int64_t xhi = hm_floor(clamp_to(x0 + r, xc - reach, xc + reach));
  float r2 = r * r;
  for (int64_t z = zlo; z <= zhi; ++z) {
    float dz = float(z) - z0;
    for (int64_t x = xlo; x <= xhi; ++x) {
      float dx = float(x) - x0;
      float q = dx * dx + dz * dz;
      if (q < r2) f(hm_index(int(x), int(z)), q);
    }
  }
}

// The land height at (x, z): the module's answer, or the grid's bilinear height
// while the module is not linked.
float land_height(float x, float z) {
  if (gameobj::linked(GF_get_land_height)) return gameobj::get_land_height(x, z);
  int xi = hm_floor(x), zi = hm_floor(z);
  float fx = x - float(xi), fz = z - float(zi);
  const float* h = HeightmapData::hmap;
  float a = h[hm_index(xi, zi)], b = h[hm_index(xi + 1, zi)];
  float c = h[hm_index(xi, zi + 1)], d = h[hm_index(xi + 1, zi + 1)];
  float top = a + (b - a) * fx, bottom = c + (d - c) * fx;
  return top + (bottom - top) * fz;
}

}  // namespace

void circle_brush(float x, float z, float radius, float amount, float exponent, float* grid) {
  if (!(radius > 0)) return;
  float r2 = radius * radius;
  for_circle(x, z, radius, [&](int i, float q) { grid[i] += (1.0f - std::pow(q / r2, exponent)) * amount; });
}

void flatten_circle(float x, float z, float radius, float target, float strength, float exponent, float* grid) {
  if (!(radius > 0)) return;
  float r2 = radius * radius;
  for_circle(x, z, radius, [&](int i, float q) {
    float w = (1.0f - std::pow(q / r2, exponent)) * strength;
    grid[i] += w * (target - grid[i]);
  });
}

float get_average_circle_height(float x, float z, float radius, float* grid) {
  if (radius < 0) radius = 0;
  double sum = land_height(x, z);
  int64_t count = 1;
  for_circle(x, z, radius, [&](int i, float) {
    sum += grid[i];
    ++count;
  });
  return float(sum / double(count));
}
