// The fluid levels and flow coordinates the terrain renderer draws from: two steps of
// per-vertex water and lava levels, and at high quality two advected flow fields
// whose layers are re-seeded in turn round the camera.
#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/vecmath.h"
#include "game/appWindow.h"
#include "world/hmMorph.h"
#include "world/hmRender.h"
#include "world/hmWater.h"

void reset_water_levels() {
  using HeightmapData::water_levels;
  for (int i = 0; i < HMAP_CELLS; ++i)
    for (HeightmapData::FluidLevels& l : water_levels[i]) l = {NO_FLUID_LEVEL, NO_FLUID_LEVEL};
  water_levels_toggle = 0;
  request_hm_refresh();
}

namespace {

// Per cell and fluid: the cell's own level when it holds that fluid, else the mean
// of its neighbours' that do, no higher than its own land; none gives
// NO_FLUID_LEVEL. Each cell's share as a neighbour (its level and a count of 1
// where it holds the fluid, else +0) is laid out once in grids with a wrapped
// border, so that every cell adds its eight neighbours' shares in a fixed order
// without wrapping or branches; +0 changes no sum, and a sum starts at +0.
void all_fluid_levels(float eps, int toggle) {
  using namespace HeightmapData;
  constexpr int P = HMAP_SIZE + 2, PP = P * P;
  static std::vector<float> grids(4 * PP);
  float *shareW = grids.data(), *shareL = shareW + PP, *countW = shareL + PP, *countL = countW + PP;
  for (int pz = 0; pz < P; ++pz) {
    const float* hr = &hmap[hm_index(0, pz - 1)];
    const Water* wr = &water[hm_index(0, pz - 1)];
    int k0 = pz * P + 1;
    for (int x = 0; x < HMAP_SIZE; ++x) {
      float dj = wr[x].depth, hj = hr[x];
      bool isWater = dj > eps, isLava = dj < -eps;
      shareW[k0 + x] = isWater ? hj + dj : 0.0f;
      shareL[k0 + x] = isLava ? hj - dj : 0.0f;
      countW[k0 + x] = isWater ? 1.0f : 0.0f;
      countL[k0 + x] = isLava ? 1.0f : 0.0f;
    }
    for (float* g : {shareW, shareL, countW, countL}) {
      g[k0 - 1] = g[k0 + HMAP_SIZE - 1];
      g[k0 + HMAP_SIZE] = g[k0];
    }
  }
  const int nb[8] = {-P - 1, -P, -P + 1, -1, 1, P - 1, P, P + 1};
  for (int z = 0; z < HMAP_SIZE; ++z) {
    const float* own = &hmap[hm_index(0, z)];
    const Water* w = &water[hm_index(0, z)];
    FluidLevels(*out)[2] = &water_levels[hm_index(0, z)];
    int row = (z + 1) * P + 1;
    // Neighbour by neighbour over the row, so that the row's cells add at once.
    float sw[HMAP_SIZE] = {}, sl[HMAP_SIZE] = {}, nw[HMAP_SIZE] = {}, nl[HMAP_SIZE] = {};
    for (int k = 0; k < 8; ++k) {
      int c = row + nb[k];
      for (int x = 0; x < HMAP_SIZE; ++x) {
        sw[x] += shareW[c + x];
        sl[x] += shareL[c + x];
        nw[x] += countW[c + x];
        nl[x] += countL[c + x];
      }
    }
    float lw[HMAP_SIZE], ll[HMAP_SIZE];
    for (int x = 0; x < HMAP_SIZE; ++x) {
      float h = own[x], d = w[x].depth;
      float meanW = std::min(sw[x] / nw[x], h), meanL = std::min(sl[x] / nl[x], h);
      lw[x] = d > eps ? h + d : nw[x] > 0 ? meanW : NO_FLUID_LEVEL;
      ll[x] = d < -eps ? h - d : nl[x] > 0 ? meanL : NO_FLUID_LEVEL;
    }
    for (int x = 0; x < HMAP_SIZE; ++x) out[x][toggle] = FluidLevels{lw[x], ll[x]};
  }
}

using Field = HeightmapData::FlowCoord (*)[2];

void advect_flow(Field from, Field to, float dt) {
  using HeightmapData::water;
  for (int z = 0; z < HMAP_SIZE; ++z)
    for (int x = 0; x < HMAP_SIZE; ++x) {
      int i = hm_index(x, z);
      float px = float(x) - (water[hm_index(x - 1, z)].vx + water[i].vx) * dt;
      float pz = float(z) - (water[hm_index(x, z - 1)].vz + water[i].vz) * dt;
      int x0 = hm_floor(px), z0 = hm_floor(pz);
      float fx = px - float(x0), fz = pz - float(z0);
      const auto& a = from[hm_index(x0, z0)];
      const auto& b = from[hm_index(x0 + 1, z0)];
      const auto& c = from[hm_index(x0, z0 + 1)];
      const auto& d = from[hm_index(x0 + 1, z0 + 1)];
      for (int l = 0; l < 2; ++l) {
        float tu = a[l].u + (b[l].u - a[l].u) * fx, bu = c[l].u + (d[l].u - c[l].u) * fx;
        float tv = a[l].v + (b[l].v - a[l].v) * fx, bv = c[l].v + (d[l].v - c[l].v) * fx;
        to[i][l] = {tu + (bu - tu) * fz, tv + (bv - tv) * fz};
      }
    }
}

// A fresh layer: the grid round the camera turned by a random angle and shifted.
void reseed_flow_layer(Field f, int layer) {
  float theta = 6.2831855f * rnd_float(game_rnd_seed);
  float a = 256.0f * rnd_float(game_rnd_seed);
  float b = 256.0f * rnd_float(game_rnd_seed);
  float c = std::cos(theta), s = std::sin(theta);
  int cx, cz;
  get_camera_cell(cx, cz);
  for (int z = 0; z < HMAP_SIZE; ++z) {
    float j = float((z - cz + 128) & HMAP_MASK);
    for (int x = 0; x < HMAP_SIZE; ++x) {
      float i = float((x - cx + 128) & HMAP_MASK);
      f[hm_index(x, z)][layer] = {i * c + j * s + a, -i * s + j * c + b};
    }
  }
}

// The same results eight cells at a time, in one pass over the grid: each row of
// the fluid grid is read once, split into lanes and kept for the three output rows
// that see it. Every lane does the scalar code's operations in its order (the eight
// neighbour sums included), without fused multiply-adds, so the results match to
// the bit.
constexpr int ROW_PAD = 8;  // lanes before cell 0 of a row; cell -1 sits at ROW_PAD - 1

struct LaneRow {
  alignas(32) float h[HMAP_SIZE], d[HMAP_SIZE], vz[HMAP_SIZE];
  alignas(32) float vx[HMAP_SIZE + 2 * ROW_PAD];
  alignas(32) float sw[HMAP_SIZE + 2 * ROW_PAD], sl[HMAP_SIZE + 2 * ROW_PAD];
  alignas(32) float cw[HMAP_SIZE + 2 * ROW_PAD], cl[HMAP_SIZE + 2 * ROW_PAD];
  // Bit c per run of eight cells from 8c: any of them holds fluid, its first does, its last does.
  uint32_t wet, wetFirst, wetLast;
};

// Runs of eight cells that have fluid in or next to them in this row.
uint32_t wet_runs(const LaneRow& r) {
  return r.wet | (r.wetLast << 1 | r.wetLast >> 31) | (r.wetFirst >> 1 | r.wetFirst << 31);
}

__attribute__((target("avx2"))) void load_lane_row(LaneRow& r, int z, float eps) {
  using namespace HeightmapData;
  const float* hr = &hmap[hm_index(0, z)];
  const float* wr = &water[hm_index(0, z)].depth;
  const __m256 pe = _mm256_set1_ps(eps), ne = _mm256_set1_ps(-eps), one = _mm256_set1_ps(1.0f);
  r.wet = r.wetFirst = r.wetLast = 0;
  for (int x = 0; x < HMAP_SIZE; x += 8) {
    const float* w = wr + 4 * x;
    __m256 r0 = _mm256_loadu_ps(w), r1 = _mm256_loadu_ps(w + 8);
    __m256 r2 = _mm256_loadu_ps(w + 16), r3 = _mm256_loadu_ps(w + 24);
    // Cells 0-3 in the low half, 4-7 in the high half, then a 4 x 4 transpose per half.
    __m256 q0 = _mm256_permute2f128_ps(r0, r2, 0x20), q1 = _mm256_permute2f128_ps(r0, r2, 0x31);
    __m256 q2 = _mm256_permute2f128_ps(r1, r3, 0x20), q3 = _mm256_permute2f128_ps(r1, r3, 0x31);
    __m256 t0 = _mm256_unpacklo_ps(q0, q1), t1 = _mm256_unpacklo_ps(q2, q3);
    __m256 t2 = _mm256_unpackhi_ps(q0, q1), t3 = _mm256_unpackhi_ps(q2, q3);
    __m256 d = _mm256_shuffle_ps(t0, t1, _MM_SHUFFLE(1, 0, 1, 0));
    __m256 vx = _mm256_shuffle_ps(t0, t1, _MM_SHUFFLE(3, 2, 3, 2));
    __m256 vz = _mm256_shuffle_ps(t2, t3, _MM_SHUFFLE(1, 0, 1, 0));
    __m256 h = _mm256_loadu_ps(hr + x);
    _mm256_store_ps(r.h + x, h);
    _mm256_store_ps(r.d + x, d);
    _mm256_store_ps(r.vz + x, vz);
    _mm256_store_ps(r.vx + ROW_PAD + x, vx);
    __m256 isW = _mm256_cmp_ps(d, pe, _CMP_GT_OQ), isL = _mm256_cmp_ps(d, ne, _CMP_LT_OQ);
    _mm256_store_ps(r.sw + ROW_PAD + x, _mm256_and_ps(isW, _mm256_add_ps(h, d)));
    _mm256_store_ps(r.sl + ROW_PAD + x, _mm256_and_ps(isL, _mm256_sub_ps(h, d)));
    _mm256_store_ps(r.cw + ROW_PAD + x, _mm256_and_ps(isW, one));
    _mm256_store_ps(r.cl + ROW_PAD + x, _mm256_and_ps(isL, one));
    uint32_t m = uint32_t(_mm256_movemask_ps(_mm256_or_ps(isW, isL))), bit = 1u << (x >> 3);
    r.wet |= m ? bit : 0;
    r.wetFirst |= m & 1 ? bit : 0;
    r.wetLast |= m & 0x80 ? bit : 0;
  }
  for (float* g : {r.vx, r.sw, r.sl, r.cw, r.cl}) {
    g[ROW_PAD - 1] = g[ROW_PAD + HMAP_SIZE - 1];
    g[ROW_PAD + HMAP_SIZE] = g[ROW_PAD];
  }
}

// Sum of a cell's eight neighbours in the scalar order: the row above west to east,
// west and east, the row below west to east; starting from +0.
__attribute__((target("avx2"), always_inline)) inline __m256 neighbour_sum(const float* up, const float* mid,
                                                                          const float* dn) {
  __m256 s = _mm256_add_ps(_mm256_setzero_ps(), _mm256_loadu_ps(up - 1));
  s = _mm256_add_ps(s, _mm256_loadu_ps(up));
  s = _mm256_add_ps(s, _mm256_loadu_ps(up + 1));
  s = _mm256_add_ps(s, _mm256_loadu_ps(mid - 1));
  s = _mm256_add_ps(s, _mm256_loadu_ps(mid + 1));
  s = _mm256_add_ps(s, _mm256_loadu_ps(dn - 1));
  s = _mm256_add_ps(s, _mm256_loadu_ps(dn));
  return _mm256_add_ps(s, _mm256_loadu_ps(dn + 1));
}

__attribute__((target("avx2"))) void level_row(const LaneRow& up, const LaneRow& mid, const LaneRow& dn,
                                               float eps, float* out) {
  const __m256 pe = _mm256_set1_ps(eps), ne = _mm256_set1_ps(-eps), zero = _mm256_setzero_ps();
  const __m256 none = _mm256_set1_ps(NO_FLUID_LEVEL);
  // Where no cell of three rows round a run holds fluid, every level of it is none.
  uint32_t wet = wet_runs(up) | wet_runs(mid) | wet_runs(dn);
  for (int x = 0; x < HMAP_SIZE; x += 8) {
    float* o = out + 4 * x;
    if (!(wet >> (x >> 3) & 1)) {
      __m128 n = _mm256_castps256_ps128(none);
      for (int c = 0; c < 8; ++c) _mm_storel_pi(reinterpret_cast<__m64*>(o + 4 * c), n);
      continue;
    }
    int k = ROW_PAD + x;
    __m256 sw = neighbour_sum(up.sw + k, mid.sw + k, dn.sw + k);
    __m256 sl = neighbour_sum(up.sl + k, mid.sl + k, dn.sl + k);
    __m256 nw = neighbour_sum(up.cw + k, mid.cw + k, dn.cw + k);
    __m256 nl = neighbour_sum(up.cl + k, mid.cl + k, dn.cl + k);
    __m256 h = _mm256_load_ps(mid.h + x), d = _mm256_load_ps(mid.d + x);
    // std::min(q, h) is h < q ? h : q, which is minps(h, q).
    __m256 meanW = _mm256_min_ps(h, _mm256_div_ps(sw, nw)), meanL = _mm256_min_ps(h, _mm256_div_ps(sl, nl));
    __m256 lw = _mm256_blendv_ps(none, meanW, _mm256_cmp_ps(nw, zero, _CMP_GT_OQ));
    lw = _mm256_blendv_ps(lw, _mm256_add_ps(h, d), _mm256_cmp_ps(d, pe, _CMP_GT_OQ));
    __m256 ll = _mm256_blendv_ps(none, meanL, _mm256_cmp_ps(nl, zero, _CMP_GT_OQ));
    ll = _mm256_blendv_ps(ll, _mm256_sub_ps(h, d), _mm256_cmp_ps(d, ne, _CMP_LT_OQ));
    // (water, lava) pairs into this step's half of each cell's two steps.
    __m256 lo = _mm256_unpacklo_ps(lw, ll), hi = _mm256_unpackhi_ps(lw, ll);
    __m128 a = _mm256_castps256_ps128(lo), b = _mm256_castps256_ps128(hi);
    __m128 c = _mm256_extractf128_ps(lo, 1), e = _mm256_extractf128_ps(hi, 1);
    _mm_storel_pi(reinterpret_cast<__m64*>(o), a);
    _mm_storeh_pi(reinterpret_cast<__m64*>(o + 4), a);
    _mm_storel_pi(reinterpret_cast<__m64*>(o + 8), b);
    _mm_storeh_pi(reinterpret_cast<__m64*>(o + 12), b);
    _mm_storel_pi(reinterpret_cast<__m64*>(o + 16), c);
    _mm_storeh_pi(reinterpret_cast<__m64*>(o + 20), c);
    _mm_storel_pi(reinterpret_cast<__m64*>(o + 24), e);
    _mm_storeh_pi(reinterpret_cast<__m64*>(o + 28), e);
  }
}

// First the backtraced points of the whole row in lanes, then the cells one by one
// from those stored results (read back long after they were written).
__attribute__((target("avx2"))) void advect_row(const LaneRow& up, const LaneRow& mid, int z, const float* from,
                                                float* to, float dt) {
  const __m256 vdt = _mm256_set1_ps(dt), half = _mm256_set1_ps(0.49999988f);
  const __m256 pz0 = _mm256_set1_ps(float(z));
  const __m256i mask = _mm256_set1_epi32(HMAP_MASK), oneI = _mm256_set1_epi32(1);
  __m256 xs = _mm256_setr_ps(0, 1, 2, 3, 4, 5, 6, 7);
  alignas(32) static int32_t i00[HMAP_SIZE], i10[HMAP_SIZE], i01[HMAP_SIZE], i11[HMAP_SIZE];
  alignas(32) static float fxs[HMAP_SIZE], fzs[HMAP_SIZE];
  for (int x = 0; x < HMAP_SIZE; x += 8, xs = _mm256_add_ps(xs, _mm256_set1_ps(8.0f))) {
    __m256 vxs = _mm256_add_ps(_mm256_loadu_ps(mid.vx + ROW_PAD - 1 + x), _mm256_load_ps(mid.vx + ROW_PAD + x));
    __m256 vzs = _mm256_add_ps(_mm256_load_ps(up.vz + x), _mm256_load_ps(mid.vz + x));
    __m256 px = _mm256_sub_ps(xs, _mm256_mul_ps(vxs, vdt));
    __m256 pz = _mm256_sub_ps(pz0, _mm256_mul_ps(vzs, vdt));
    __m256i x0 = _mm256_cvtps_epi32(_mm256_sub_ps(px, half));
    __m256i z0 = _mm256_cvtps_epi32(_mm256_sub_ps(pz, half));
    _mm256_store_ps(fxs + x, _mm256_sub_ps(px, _mm256_cvtepi32_ps(x0)));
    _mm256_store_ps(fzs + x, _mm256_sub_ps(pz, _mm256_cvtepi32_ps(z0)));
    __m256i xa = _mm256_and_si256(x0, mask), xb = _mm256_and_si256(_mm256_add_epi32(x0, oneI), mask);
    __m256i za = _mm256_slli_epi32(_mm256_and_si256(z0, mask), HMAP_SIZE_SHIFT);
    __m256i zb = _mm256_slli_epi32(_mm256_and_si256(_mm256_add_epi32(z0, oneI), mask), HMAP_SIZE_SHIFT);
    // Float offsets of the corners' records (two layers of u, v: four floats a cell).
    _mm256_store_si256(reinterpret_cast<__m256i*>(i00 + x), _mm256_slli_epi32(_mm256_or_si256(za, xa), 2));
    _mm256_store_si256(reinterpret_cast<__m256i*>(i10 + x), _mm256_slli_epi32(_mm256_or_si256(za, xb), 2));
    _mm256_store_si256(reinterpret_cast<__m256i*>(i01 + x), _mm256_slli_epi32(_mm256_or_si256(zb, xa), 2));
    _mm256_store_si256(reinterpret_cast<__m256i*>(i11 + x), _mm256_slli_epi32(_mm256_or_si256(zb, xb), 2));
  }
  // Two cells a register: each half does the scalar code's lane operations.
  const __m256i pick[4] = {_mm256_setr_epi32(0, 0, 0, 0, 1, 1, 1, 1), _mm256_setr_epi32(2, 2, 2, 2, 3, 3, 3, 3),
                           _mm256_setr_epi32(4, 4, 4, 4, 5, 5, 5, 5), _mm256_setr_epi32(6, 6, 6, 6, 7, 7, 7, 7)};
  for (int x = 0; x < HMAP_SIZE; x += 8) {
    __m256 fx8 = _mm256_load_ps(fxs + x), fz8 = _mm256_load_ps(fzs + x);
    for (int p = 0; p < 4; ++p) {
      int k = x + 2 * p;
      __m256 fx = _mm256_permutevar8x32_ps(fx8, pick[p]), fz = _mm256_permutevar8x32_ps(fz8, pick[p]);
      __m256 a = _mm256_loadu2_m128(from + i00[k + 1], from + i00[k]);
      __m256 b = _mm256_loadu2_m128(from + i10[k + 1], from + i10[k]);
      __m256 c = _mm256_loadu2_m128(from + i01[k + 1], from + i01[k]);
      __m256 d = _mm256_loadu2_m128(from + i11[k + 1], from + i11[k]);
      __m256 t = _mm256_add_ps(a, _mm256_mul_ps(_mm256_sub_ps(b, a), fx));
      __m256 u = _mm256_add_ps(c, _mm256_mul_ps(_mm256_sub_ps(d, c), fx));
      _mm256_storeu_ps(to + 4 * k, _mm256_add_ps(t, _mm256_mul_ps(_mm256_sub_ps(u, t), fz)));
    }
  }
}

// Levels into this step's half of water_levels and, with flow fields, the advected
// field; rows are read in order -1, 0 .. 256 (wrapped) into a ring of four.
__attribute__((target("avx2"))) void levels_and_flow_avx2(float eps, int toggle, Field from, Field to, float dt) {
  using namespace HeightmapData;
  static LaneRow ring[4];
  load_lane_row(ring[0], -1, eps);
  load_lane_row(ring[1], 0, eps);
  for (int z = 0; z < HMAP_SIZE; ++z) {
    load_lane_row(ring[(z + 2) & 3], z + 1, eps);
    const LaneRow &up = ring[z & 3], &mid = ring[(z + 1) & 3], &dn = ring[(z + 2) & 3];
    level_row(up, mid, dn, eps, &water_levels[hm_index(0, z)][toggle].water);
    if (to) advect_row(up, mid, z, &from[0][0].u, &to[hm_index(0, z)][0].u, dt);
  }
}

bool use_avx2() {
  static const bool avx2 = __builtin_cpu_supports("avx2");
  return avx2;
}

}  // namespace

void update_water_levels(float dt) {
  using namespace HeightmapData;
  float eps = gfx_quality == 1 ? 0.01f : 0.1f;
  water_levels_toggle ^= 1;
  bool flow = gfx_quality == 1 && flow_coords[0];
  Field prev = flow ? flow_coords[flow_coords_toggle] : nullptr;
  Field next = flow ? flow_coords[flow_coords_toggle ^ 1] : nullptr;
  if (use_avx2()) {
    levels_and_flow_avx2(eps, water_levels_toggle, prev, next, dt);
  } else {
    all_fluid_levels(eps, water_levels_toggle);
    if (flow) advect_flow(prev, next, dt);
  }

  if (flow) {
    flow_coords_toggle ^= 1;
    int c = flow_counter++;
    if (c == 19) {
      reseed_flow_layer(next, 0);
    } else if (c + 1 >= 40) {
      flow_counter = 0;
      reseed_flow_layer(next, 1);
    }
  }
  // A step only moves the maps on: the previous results stay valid and the frame
  // blends from them (a request would copy them over and make the lighting jump).
  hm_full_refresh = true;
}
