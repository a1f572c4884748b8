// Height queries over the world grid: the highest land under a square (cameras keep
// above it) and the ray march against the land.
#include "gameobj_api/gameobjApi.h"
#include "world/hmData.h"

using namespace HeightmapData;

namespace {

// A ray longer than this many cells (64 laps of the torus) is sampled this often.
constexpr int MAX_RAY_SAMPLES = 16384;

struct SquareHeights {
  bool fluid;
  float at(int x, int z) const {
    int i = hm_index(x, z);
    return fluid ? hmap[i] + f_abs(water[i].depth) : hmap[i];
  }
  // Between rows z and z + 1 of column x.
  float lerpZ(int x, int z, float f) const {
    float a = at(x, z);
    return a + (at(x, z + 1) - a) * f;
  }
  float lerpX(int x, int z, float f) const {
    float a = at(x, z);
    return a + (at(x + 1, z) - a) * f;
  }
  float bilinear(int x, int z, float fx, float fz) const {
    float a = lerpX(x, z, fx);
    return a + (lerpX(x, z + 1, fx) - a) * fz;
  }
};

inline int sq_floor(float v) { return round_int(v - 0.4999999f); }

// Distinct columns of lo < i <= hi; the heights repeat every 256.
inline int open_span(int lo, int hi) {
  int64_t n = int64_t(hi) - lo;
  if (n <= 0) return 0;
  return n > HMAP_SIZE ? HMAP_SIZE : int(n);
}

inline int step(int a, int i) { return int(uint32_t(a) + uint32_t(i)); }

// The land under p when the module is not linked.
float grid_height_at(vec4f p) {
  float x = v_getx(p), z = v_getz(p);
  int xi = hm_floor(x), zi = hm_floor(z);
  return SquareHeights{false}.bilinear(xi, zi, x - float(xi), z - float(zi));
}

}  // namespace

vec4f HeightmapData::calcSquareDepth(vec4f pos, float radius, bool includeFluid) {
  const SquareHeights H{includeFluid};
  float px = v_getx(pos), pz = v_getz(pos);
  float L = px - radius, R = px + radius, B = pz - radius, T = pz + radius;
  int xL = sq_floor(L), xR = sq_floor(R), zB = sq_floor(B), zT = sq_floor(T);
  float fL = L - float(xL), fR = R - float(xR), fB = B - float(zB), fT = T - float(zT);

  float best = -3.4028235e38f;
  best = f_max(best, H.bilinear(xL, zB, fL, fB));
  best = f_max(best, H.bilinear(xR, zB, fR, fB));
  best = f_max(best, H.bilinear(xL, zT, fL, fT));
  best = f_max(best, H.bilinear(xR, zT, fR, fT));

  int nx = open_span(xL, xR), nz = open_span(zB, zT);
  for (int a = 1; a <= nx; ++a) {
    int i = step(xL, a);
    best = f_max(best, H.lerpZ(i, zB, fB));
    best = f_max(best, H.lerpZ(i, zT, fT));
  }
  for (int b = 1; b <= nz; ++b) {
    int k = step(zB, b);
    best = f_max(best, H.lerpX(xL, k, fL));
    best = f_max(best, H.lerpX(xR, k, fR));
  }
  for (int b = 1; b <= nz; ++b)
    for (int a = 1; a <= nx; ++a) best = f_max(best, H.at(step(xL, a), step(zB, b)));
  return v_splats(best - v_gety(pos));
}

bool trace_hmap_ray(vec4f origin, vec4f dir, float& t) {
  if (t < 0) return false;
  float len = v_getx(v_lenxz(dir));
  int n = hm_floor(len * t);
  if (n < 0) return false;
  if (n > MAX_RAY_SAMPLES) n = MAX_RAY_SAMPLES;
  auto land = gameobj::get<GF_get_land_height_at>();
  for (int i = 0; i <= n; ++i) {
    float s = n == 0 ? 0.0f : float(i) * t / float(n);
    vec4f p = v_add(origin, v_mul(dir, s));
    float h = land ? land(p) : grid_height_at(p);
    if (h >= v_gety(p)) {
      t = s;
      return true;
    }
  }
  return false;
}
