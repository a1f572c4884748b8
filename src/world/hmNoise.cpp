// The world's noise functions over noise_perm and noise_points, and the map-grid
// walk. noise4 is 4-D simplex noise with the gradient and rank tables of the
// published 2005 reference, evaluated in single precision.
#include "world/hmNoise.h"

#include <cfloat>

#include "core/ramps.h"
#include "world/hmData.h"

// The second half repeats the first so that nested lookups need no wrap: an index masked to 255,
// plus a corner step of 1, plus a table value of up to 255 reaches at most 511.
uint8_t noise_perm[512];
Point2 noise_points[256];

namespace {

// Advances the caller's state, so the same starting seed gives the same tables as long as the
// draws keep their order: the shuffle first, then the points.
void build_noise_tables(uint64_t& state) {
  for (int i = 0; i < 256; ++i) noise_perm[i] = uint8_t(i);
  for (int pass = 0; pass < 4; ++pass)
    for (int i = 0; i < 256; ++i) {
      // The mask keeps the swap partner in the first half. A swap, even of an entry with itself,
      // keeps the values a permutation of 0 to 255.
      uint32_t r = rnd_next(state) & 255;
      uint8_t t = noise_perm[i];
      noise_perm[i] = noise_perm[r];
      noise_perm[r] = t;
    }
  for (int i = 0; i < 256; ++i) noise_perm[256 + i] = noise_perm[i];
  for (int i = 0; i < 256; ++i) {
    noise_points[i].x = rnd_float(state);
    noise_points[i].z = rnd_float(state);
  }
}

// Tables before the first reseed: those of seed 0.
struct InitialTables {
  InitialTables() {
    uint64_t seed = 0;
    build_noise_tables(seed);
  }
} initial_tables;

// 4-D gradients: every vector of 0 and +-1 with exactly one zero component.
const float grad4[32][4] = {
    {0, 1, 1, 1},   {0, 1, 1, -1},   {0, 1, -1, 1},   {0, 1, -1, -1},
    {0, -1, 1, 1},  {0, -1, 1, -1},  {0, -1, -1, 1},  {0, -1, -1, -1},
    {1, 0, 1, 1},   {1, 0, 1, -1},   {1, 0, -1, 1},   {1, 0, -1, -1},
    {-1, 0, 1, 1},  {-1, 0, 1, -1},  {-1, 0, -1, 1},  {-1, 0, -1, -1},
    {1, 1, 0, 1},   {1, 1, 0, -1},   {1, -1, 0, 1},   {1, -1, 0, -1},
    {-1, 1, 0, 1},  {-1, 1, 0, -1},  {-1, -1, 0, 1},  {-1, -1, 0, -1},
    {1, 1, 1, 0},   {1, 1, -1, 0},   {1, -1, 1, 0},   {1, -1, -1, 0},
    {-1, 1, 1, 0},  {-1, 1, -1, 0},  {-1, -1, 1, 0},  {-1, -1, -1, 0},
};

// Rank of each axis for the six pairwise comparisons of the offsets; impossible
// combinations are zero.
const uint8_t simplex4[64][4] = {
    {0, 1, 2, 3}, {0, 1, 3, 2}, {0, 0, 0, 0}, {0, 2, 3, 1}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {1, 2, 3, 0},
    {0, 2, 1, 3}, {0, 0, 0, 0}, {0, 3, 1, 2}, {0, 3, 2, 1}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {1, 3, 2, 0},
    {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0},
    {1, 2, 0, 3}, {0, 0, 0, 0}, {1, 3, 0, 2}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {2, 3, 0, 1}, {2, 3, 1, 0},
    {1, 0, 2, 3}, {1, 0, 3, 2}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {2, 0, 3, 1}, {0, 0, 0, 0}, {2, 1, 3, 0},
    {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0},
    {2, 0, 1, 3}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {3, 0, 1, 2}, {3, 0, 2, 1}, {0, 0, 0, 0}, {3, 1, 2, 0},
    {2, 1, 0, 3}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {3, 1, 0, 2}, {0, 0, 0, 0}, {3, 2, 0, 1}, {3, 2, 1, 0},
};

const int8_t grad2[8][2] = {{0, 1}, {0, -1}, {-1, -1}, {1, -1}, {1, 0}, {-1, 0}, {-1, 1}, {1, 1}};

inline float corner4(int gi, float x, float y, float z, float w) {
  // The weight (0.6 - r^2)^4 fades to 0 at r^2 = 0.6, so a corner drops out without a step. For
  // the offset (0.5, 0, 0, 0) t is 0.35, and a gradient with x = 1 gives 0.35^4 * 0.5, about
  // 0.0075.
  float t = 0.6f - x * x - y * y - z * z - w * w;
  if (t < 0.0f) return 0.0f;
  t *= t;
  const float* g = grad4[gi];
  return t * t * (g[0] * x + g[1] * y + g[2] * z + g[3] * w);
}

// Slope of lattice point j: the low three bits give a size of 1 to 8 and bit 3 the sign, so 13
// gives -6 and 0 gives 1. The mask also makes negative j wrap.
inline float grad1(int j) {
  int b = noise_perm[j & 255];
  float g = float((b & 7) + 1);
  return (b & 8) ? -g : g;
}

// The period mask 2^level - 1 of the Voronoi queries.
inline uint32_t level_mask(int level) {
  // One cell is left for level 0 and below, so the queries then land on cell 0. Level 32 and above
  // needs its own case, as shifting a 32-bit value by 32 is undefined.
  if (level <= 0) return 0;
  return level >= 32 ? 0xFFFFFFFFu : (1u << level) - 1;
}

// Only the upper end is limited. Zero or negative counts pass through, and the fractal sums still
// return their first octave for them.
inline int clamp_octaves(int octaves) { return octaves > MAX_NOISE_OCTAVES ? MAX_NOISE_OCTAVES : octaves; }

}  // namespace

// Draws from the game generator itself, so besides replacing both tables it shifts the later
// random numbers taken from game_rnd_seed.
void reseed_noise() { build_noise_tables(game_rnd_seed); }

// Sums the slopes of the two neighbouring lattice points, each weighted by (1 - distance^2)^4,
// which makes the result 0 at integers. At f = 0.5 the slopes 8 and -8 give 0.4 * 0.3164 * 0.5 *
// 16 = 1.0125, so values can pass 1 slightly.
float noise1(float x) {
  int i = hm_floor(x);
  float f = x - float(i);
  float a = 1.0f - f * f;
  a *= a;
  float f1 = f - 1.0f;
  float b = 1.0f - f1 * f1;
  b *= b;
  return 0.4f * (grad1(i) * f * (a * a) + grad1(i + 1) * f1 * (b * b));
}

float noise4(float x, float y, float z, float w) {
  // F4 is (sqrt(5) - 1) / 4 and G4 is (5 - sqrt(5)) / 20. The later literals 0.2763932, 0.41458982
  // and 0.5527864 are 2, 3 and 4 times G4, one for each step taken, and must change with it.
  const float F4 = 0.309017f;
  const float G4 = 0.1381966f;
  float s = (x + y + z + w) * F4;
  int i = hm_floor(x + s), j = hm_floor(y + s), k = hm_floor(z + s), l = hm_floor(w + s);
  // The cell sum wraps like the four-lane form's.
  float t = float(int32_t(uint32_t(i) + uint32_t(j) + uint32_t(k) + uint32_t(l))) * G4;
  float x0 = x - (float(i) - t);
  float y0 = y - (float(j) - t);
  float z0 = z - (float(k) - t);
  float w0 = w - (float(l) - t);

  // One bit per comparison indexes the rank table. Offsets falling in the order x, y, z, w set all
  // six bits, and entry 63 holds the ranks 3, 2, 1, 0. Equal offsets set none, which ranks the
  // later axis higher.
  int c = (x0 > y0 ? 32 : 0) + (x0 > z0 ? 16 : 0) + (y0 > z0 ? 8 : 0) + (x0 > w0 ? 4 : 0) +
          (y0 > w0 ? 2 : 0) + (z0 > w0 ? 1 : 0);
  const uint8_t* r = simplex4[c];
  int i1 = r[0] >= 3, j1 = r[1] >= 3, k1 = r[2] >= 3, l1 = r[3] >= 3;
  int i2 = r[0] >= 2, j2 = r[1] >= 2, k2 = r[2] >= 2, l2 = r[3] >= 2;
  int i3 = r[0] >= 1, j3 = r[1] >= 1, k3 = r[2] >= 1, l3 = r[3] >= 1;

  float x1 = x0 - float(i1) + G4, y1 = y0 - float(j1) + G4;
  float z1 = z0 - float(k1) + G4, w1 = w0 - float(l1) + G4;
  float x2 = x0 - float(i2) + 0.2763932f, y2 = y0 - float(j2) + 0.2763932f;
  float z2 = z0 - float(k2) + 0.2763932f, w2 = w0 - float(l2) + 0.2763932f;
  float x3 = x0 - float(i3) + 0.41458982f, y3 = y0 - float(j3) + 0.41458982f;
  float z3 = z0 - float(k3) + 0.41458982f, w3 = w0 - float(l3) + 0.41458982f;
  float x4 = x0 - 1.0f + 0.5527864f, y4 = y0 - 1.0f + 0.5527864f;
  float z4 = z0 - 1.0f + 0.5527864f, w4 = w0 - 1.0f + 0.5527864f;

  const uint8_t* p = noise_perm;
  int ii = i & 255, jj = j & 255, kk = k & 255, ll = l & 255;
  int g0 = p[ii + p[jj + p[kk + p[ll]]]] & 31;
  int g1 = p[ii + i1 + p[jj + j1 + p[kk + k1 + p[ll + l1]]]] & 31;
  int g2 = p[ii + i2 + p[jj + j2 + p[kk + k2 + p[ll + l2]]]] & 31;
  int g3 = p[ii + i3 + p[jj + j3 + p[kk + k3 + p[ll + l3]]]] & 31;
  int g4 = p[ii + 1 + p[jj + 1 + p[kk + 1 + p[ll + 1]]]] & 31;

  float n0 = corner4(g0, x0, y0, z0, w0);
  float n1 = corner4(g1, x1, y1, z1, w1);
  float n2 = corner4(g2, x2, y2, z2, w2);
  float n3 = corner4(g3, x3, y3, z3, w3);
  float n4 = corner4(g4, x4, y4, z4, w4);
  return 27.0f * (n0 + n1 + n2 + n3 + n4);
}

namespace {

inline vec4f splat(float v) { return _mm_set1_ps(v); }

// Corner contributions of four lanes: (0.6 - |o|^2)^4 (g . o), 0 where negative.
inline vec4f corner4_x4(const int* gi, vec4f x, vec4f y, vec4f z, vec4f w) {
  vec4f gx = _mm_loadu_ps(grad4[gi[0]]), gy = _mm_loadu_ps(grad4[gi[1]]);
  vec4f gz = _mm_loadu_ps(grad4[gi[2]]), gw = _mm_loadu_ps(grad4[gi[3]]);
  _MM_TRANSPOSE4_PS(gx, gy, gz, gw);  // now per component, one lane per sample
  vec4f t = _mm_sub_ps(_mm_sub_ps(_mm_sub_ps(_mm_sub_ps(splat(0.6f), _mm_mul_ps(x, x)), _mm_mul_ps(y, y)),
                                  _mm_mul_ps(z, z)),
                       _mm_mul_ps(w, w));
  // The mask must come from t before it is squared, since the square has lost the sign.
  // Not-less-than keeps a NaN, as the scalar test t < 0 does.
  vec4f keep = _mm_cmpnlt_ps(t, _mm_setzero_ps());
  t = _mm_mul_ps(t, t);
  vec4f dot = _mm_add_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(gx, x), _mm_mul_ps(gy, y)), _mm_mul_ps(gz, z)),
                         _mm_mul_ps(gw, w));
  return _mm_and_ps(keep, _mm_mul_ps(_mm_mul_ps(t, t), dot));
}

// 1 where a > b, else 0, as integer lanes.
inline vec4i gt01(vec4f a, vec4f b) { return _mm_srli_epi32(_mm_castps_si128(_mm_cmpgt_ps(a, b)), 31); }

}  // namespace

// Lane for lane the same operations as noise4. The ranks come from the six
// comparisons directly, which is what the rank table holds for every reachable entry.
vec4f noise4_x4(vec4f x, vec4f y, vec4f z, vec4f w) {
  // Conversion rounds to nearest in the default mode, so taking off just under a half stands in
  // for floor: 2.9 becomes 2.4 and gives 2, 1.0 becomes 0.50000012 and gives 1. An exact half
  // would turn 1.0 into 0.5, which rounds to the even 0.
  const vec4f F4 = splat(0.309017f), G4 = splat(0.1381966f), half = splat(0.49999988f);
  vec4f s = _mm_mul_ps(_mm_add_ps(_mm_add_ps(_mm_add_ps(x, y), z), w), F4);
  vec4i i = _mm_cvtps_epi32(_mm_sub_ps(_mm_add_ps(x, s), half));
  vec4i j = _mm_cvtps_epi32(_mm_sub_ps(_mm_add_ps(y, s), half));
  vec4i k = _mm_cvtps_epi32(_mm_sub_ps(_mm_add_ps(z, s), half));
  vec4i l = _mm_cvtps_epi32(_mm_sub_ps(_mm_add_ps(w, s), half));
  vec4f t = _mm_mul_ps(_mm_cvtepi32_ps(_mm_add_epi32(_mm_add_epi32(_mm_add_epi32(i, j), k), l)), G4);
  vec4f x0 = _mm_sub_ps(x, _mm_sub_ps(_mm_cvtepi32_ps(i), t));
  vec4f y0 = _mm_sub_ps(y, _mm_sub_ps(_mm_cvtepi32_ps(j), t));
  vec4f z0 = _mm_sub_ps(z, _mm_sub_ps(_mm_cvtepi32_ps(k), t));
  vec4f w0 = _mm_sub_ps(w, _mm_sub_ps(_mm_cvtepi32_ps(l), t));

  vec4i xy = gt01(x0, y0), xz = gt01(x0, z0), yz = gt01(y0, z0);
  vec4i xw = gt01(x0, w0), yw = gt01(y0, w0), zw = gt01(z0, w0);
  const vec4i one = _mm_set1_epi32(1);
  // Each comparison gives a point to one of its two axes, so the ranks are 0 to 3 without repeats.
  // Offsets 0.4, 0.1, 0.3, 0.2 give 3, 0, 2, 1.
  vec4i rx = _mm_add_epi32(_mm_add_epi32(xy, xz), xw);
  vec4i ry = _mm_add_epi32(_mm_add_epi32(_mm_sub_epi32(one, xy), yz), yw);
  vec4i rz = _mm_add_epi32(_mm_add_epi32(_mm_sub_epi32(one, xz), _mm_sub_epi32(one, yz)), zw);
  vec4i rw = _mm_sub_epi32(_mm_set1_epi32(3), _mm_add_epi32(_mm_add_epi32(xw, yw), zw));

  alignas(16) int32_t R[4][4], C[4][4];
  _mm_store_si128(reinterpret_cast<vec4i*>(R[0]), rx);
  _mm_store_si128(reinterpret_cast<vec4i*>(R[1]), ry);
  _mm_store_si128(reinterpret_cast<vec4i*>(R[2]), rz);
  _mm_store_si128(reinterpret_cast<vec4i*>(R[3]), rw);
  const vec4i m255 = _mm_set1_epi32(255);
  _mm_store_si128(reinterpret_cast<vec4i*>(C[0]), _mm_and_si128(i, m255));
  _mm_store_si128(reinterpret_cast<vec4i*>(C[1]), _mm_and_si128(j, m255));
  _mm_store_si128(reinterpret_cast<vec4i*>(C[2]), _mm_and_si128(k, m255));
  _mm_store_si128(reinterpret_cast<vec4i*>(C[3]), _mm_and_si128(l, m255));

  // Gradient indices of the five corners, lane by lane.
  int gi[5][4];
  const uint8_t* p = noise_perm;
  for (int lane = 0; lane < 4; ++lane) {
    int ii = C[0][lane], jj = C[1][lane], kk = C[2][lane], ll = C[3][lane];
    for (int n = 0; n < 5; ++n) {
      int need = 3 - n;  // corner n steps along axes whose rank exceeds 3 - n
      int a = R[0][lane] > need, b = R[1][lane] > need, c = R[2][lane] > need, d = R[3][lane] > need;
      if (n == 0) a = b = c = d = 0;
      gi[n][lane] = p[ii + a + p[jj + b + p[kk + c + p[ll + d]]]] & 31;
    }
  }

  // Offsets of corners 1 to 3; g must be n times G4. The steps are rebuilt from the same rank test
  // as the gradient indices, so both describe the same corner.
  auto corner = [&](int n, float g) {
    vec4f gn = splat(g);
    int need = 3 - n;
    vec4f sx = _mm_cvtepi32_ps(_mm_srli_epi32(_mm_cmpgt_epi32(rx, _mm_set1_epi32(need)), 31));
    vec4f sy = _mm_cvtepi32_ps(_mm_srli_epi32(_mm_cmpgt_epi32(ry, _mm_set1_epi32(need)), 31));
    vec4f sz = _mm_cvtepi32_ps(_mm_srli_epi32(_mm_cmpgt_epi32(rz, _mm_set1_epi32(need)), 31));
    vec4f sw = _mm_cvtepi32_ps(_mm_srli_epi32(_mm_cmpgt_epi32(rw, _mm_set1_epi32(need)), 31));
    return corner4_x4(gi[n], _mm_add_ps(_mm_sub_ps(x0, sx), gn), _mm_add_ps(_mm_sub_ps(y0, sy), gn),
                      _mm_add_ps(_mm_sub_ps(z0, sz), gn), _mm_add_ps(_mm_sub_ps(w0, sw), gn));
  };
  vec4f n0 = corner4_x4(gi[0], x0, y0, z0, w0);
  vec4f n1 = corner(1, 0.1381966f);
  vec4f n2 = corner(2, 0.2763932f);
  vec4f n3 = corner(3, 0.41458982f);
  const vec4f one_f = splat(1.0f), g4 = splat(0.5527864f);
  vec4f n4 = corner4_x4(gi[4], _mm_add_ps(_mm_sub_ps(x0, one_f), g4), _mm_add_ps(_mm_sub_ps(y0, one_f), g4),
                        _mm_add_ps(_mm_sub_ps(z0, one_f), g4), _mm_add_ps(_mm_sub_ps(w0, one_f), g4));
  return _mm_mul_ps(splat(27.0f), _mm_add_ps(_mm_add_ps(_mm_add_ps(_mm_add_ps(n0, n1), n2), n3), n4));
}

// Wraps v round a circle whose circumference is the period, so v and v + period meet while
// distances along the axis keep their scale. With period 256 the radius is about 40.74, and v = 64
// is a quarter turn, about (0, 40.74). The period must not be 0.
TiledAxis tiled_noise_axis(float v, float period) {
  const double two_pi = 6.283185307179586;
  float radius = float(double(period) / two_pi);
  float a = float(two_pi * double(v) / double(period));
  return {radius * f_cos(a), radius * f_sin(a)};
}

float tiled_noise2(float x, float z, float period) {
  return tiled_noise2(tiled_noise_axis(x, period), tiled_noise_axis(z, period));
}

float old_tiled_noise2(float x, float z, int period) {
  // The mask wraps lattice points at the period only when that is a power of two up to 256: 64
  // gives 63, and cell 64 then shares the gradients of cell 0.
  int m = (period - 1) & 255;
  int i = hm_floor(x), j = hm_floor(z);
  float fx = x - float(i), fz = z - float(j);
  float sum = 0.0f;
  for (int c = 0; c < 4; ++c) {
    int a = i + (c & 1), b = j + (c >> 1);
    float dx = fx - float(c & 1), dz = fz - float(c >> 1);
    float k = 1.0f - dx * dx - dz * dz;
    if (k > 0.0f) {
      const int8_t* g = grad2[noise_perm[(a & m) + noise_perm[b & m]] & 7];
      k *= k;
      sum += k * k * (float(g[0]) * dx + float(g[1]) * dz);
    }
  }
  return 2.75f * sum;
}

void tiled_voronoi_noise2_all9(float x, float z, int level, Point2* offsets, int* ids) {
  uint32_t M = level_mask(level);
  int cx = hm_floor(x), cz = hm_floor(z);
  float fx = x - float(cx), fz = z - float(cz);
  int n = 0;
  for (int dz = -1; dz <= 1; ++dz)
    for (int dx = -1; dx <= 1; ++dx, ++n) {
      // Unsigned sums wrap without overflow, and the mask brings cells outside the period back in:
      // at level 8 cell -1 becomes 255.
      uint32_t a = (uint32_t(cx) + uint32_t(dx)) & M, b = (uint32_t(cz) + uint32_t(dz)) & M;
      if (offsets) {
        // The hash uses 8 bits per axis, so the jitter repeats every 256 cells even where the ids
        // still differ.
        const Point2& p = noise_points[noise_perm[(a & 255) + noise_perm[b & 255]]];
        offsets[n] = Point2(p.x + float(dx) - fx, p.z + float(dz) - fz);
      }
      if (ids) ids[n] = int((b << 16) | a);
    }
}

void tiled_voronoi_noise2_near4(float x, float z, int level, float* dist2, int* ids, Point2* offsets) {
  Point2 cand[9];
  int cid[9];
  tiled_voronoi_noise2_all9(x, z, level, cand, cid);
  float d[4] = {FLT_MAX, FLT_MAX, FLT_MAX, FLT_MAX};
  int id[4] = {0, 0, 0, 0};
  Point2 off[4] = {Point2(0, 0), Point2(0, 0), Point2(0, 0), Point2(0, 0)};
  for (int c = 0; c < 9; ++c) {
    float q = cand[c].x * cand[c].x + cand[c].z * cand[c].z;
    // Stops at the first larger distance, so an equal candidate goes behind the earlier one. A NaN
    // distance finds no place.
    int at = 0;
    while (at < 4 && !(d[at] > q)) ++at;
    if (at == 4) continue;
    for (int m = 3; m > at; --m) {
      d[m] = d[m - 1];
      id[m] = id[m - 1];
      off[m] = off[m - 1];
    }
    d[at] = q;
    id[at] = cid[c];
    off[at] = cand[c];
  }
  for (int m = 0; m < 4; ++m) {
    if (dist2) dist2[m] = d[m];
    if (ids) ids[m] = id[m];
    if (offsets) offsets[m] = off[m];
  }
}

float calc_fractal_noise1(int octaves, FloatRamp* ramp, float x, float persistence) {
  // The ramp is applied to each octave before weighting, with -1 to 1 mapped to 0 to 1. Without
  // one the signed noise is summed.
  auto term = [ramp](float v) {
    float a = noise1(v);
    return ramp ? ramp->get((a + 1.0f) * 0.5f) : a;
  };
  octaves = clamp_octaves(octaves);
  float sum = term(x), weight = 1.0f;
  for (int k = 1; k < octaves; ++k) {
    // The added 0.5 keeps integer positions off the zeros of noise1 in later octaves: 3 goes to
    // 6.5, then 13.5.
    x = 2.0f * x + 0.5f;
    weight *= persistence;
    sum += weight * term(x);
  }
  return sum;
}

float calc_tiled_fractal_noise2(int octaves, FloatRamp* ramp, float x, float z, float period,
                                float persistence) {
  auto term = [ramp](float u, float v, float p) {
    float a = tiled_noise2(u, v, p);
    return ramp ? ramp->get((a + 1.0f) * 0.5f) : a;
  };
  octaves = clamp_octaves(octaves);
  float sum = term(x, z, period), weight = 1.0f;
  for (int k = 1; k < octaves; ++k) {
    x = 2.0f * x + 0.5f;
    z = 2.0f * z + 0.5f;
    // The period doubles with the coordinates, so x and x + period stay a whole period apart in
    // every octave.
    period *= 2.0f;
    weight *= persistence;
    sum += weight * term(x, z, period);
  }
  return sum;
}

void walk_map_grid(int level, IWalkMapGrid& visitor) {
  if (level > 8) level = 8;
  if (level >= 0) {
    int c = 1 << level;
    for (int z = 0; z < HMAP_SIZE; z += c)
      for (int x = 0; x < HMAP_SIZE; x += c) visitor.on_map_grid_walk(float(x), float(z), float(c));
    return;
  }
  if (level < -4) level = -4;
  // Level -2 splits each unit into 4, so the cell is 0.25 and each axis takes 1024 steps. The size
  // is a power of two, which keeps the products below exact.
  int n = 1 << -level;
  float c = 1.0f / float(n);
  for (int i = 0; i < HMAP_SIZE * n; ++i)
    for (int j = 0; j < HMAP_SIZE * n; ++j) visitor.on_map_grid_walk(float(j) * c, float(i) * c, c);
}

void GenMapCellPoints::on_map_grid_walk(float x, float z, float cellSize) {
  for (int i = 0; i < pointsPerCell; ++i) {
    // Named draws fix the order, since the order in which call arguments are evaluated is
    // unspecified.
    float r1 = rnd_float(game_rnd_seed);
    float r2 = rnd_float(game_rnd_seed);
    sink->addPoint(x + cellSize * r1, z + cellSize * r2);
  }
}
