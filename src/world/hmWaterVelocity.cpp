// The fluid step's velocity pass: the previous grid into padded planes, bilinear
// samples of the advected velocities and foam, the faces' new velocities row by
// row (four or eight cells at a time), and the marks of the cells transport visits.
#include <immintrin.h>

#include <algorithm>
#include <cstring>

#include "world/hmWater.h"
#include "world/hmWaterGrid.h"

namespace hmwater {

Planes planes;
uint64_t moving[HMAP_SIZE][HMAP_SIZE / 64];
bool use_avx2 = __builtin_cpu_supports("avx2");

namespace {

void pad_row(float* row) {
  for (int i = 0; i < PAD; ++i) {
    row[i] = row[HMAP_SIZE + i];
    row[PAD + HMAP_SIZE + i] = row[PAD + i];
  }
}

__attribute__((noinline)) void fill_planes() {
  using namespace HeightmapData;
  for (int z = 0; z < HMAP_SIZE; ++z) {
    const Water* src = tmpw + z * HMAP_SIZE;
    float *d = planes.depth[z] + PAD, *u = planes.vx[z] + PAD, *v = planes.vz[z] + PAD, *f = planes.foam[z] + PAD;
    for (int x = 0; x < HMAP_SIZE; x += 4) {
      vec4f a = v_ldu(&src[x].depth), b = v_ldu(&src[x + 1].depth), c = v_ldu(&src[x + 2].depth),
            e = v_ldu(&src[x + 3].depth);
      _MM_TRANSPOSE4_PS(a, b, c, e);
      v_st(d + x, a);
      v_st(u + x, b);
      v_st(v + x, c);
      v_st(f + x, e);
    }
    std::memcpy(planes.land[z] + PAD, hmap + z * HMAP_SIZE, HMAP_SIZE * sizeof(float));
    for (float* row : {planes.depth[z], planes.vx[z], planes.vz[z], planes.foam[z], planes.land[z]}) pad_row(row);
  }
}


// Bilinear samples of one velocity plane and of the foam at four points (px, pz),
// wrapped; the arithmetic of each lane is the scalar one.
struct Sample4 {
  vec4f vel, foam;
};
inline vec4f mix4(vec4f a, vec4f b, vec4f c, vec4f d, vec4f fx, vec4f fz) {
  vec4f top = v_add(a, v_mul(v_sub(b, a), fx)), bottom = v_add(c, v_mul(v_sub(d, c), fx));
  return v_add(top, v_mul(v_sub(bottom, top), fz));
}
// Columns x0 and x0 + 1 of one row: lanes in mx start a cell further on.
HM_INLINE void row_pair(const float (*plane)[STRIDE], int cx, int cz, vec4f mx, vec4f& a, vec4f& b) {
  vec4f l0 = v_ldu(at(plane, cx, cz)), l1 = v_ldu(at(plane, cx + 1, cz)), l2 = v_ldu(at(plane, cx + 2, cz));
  a = v_sel(mx, l1, l0);
  b = v_sel(mx, l2, l1);
}
// The bilinear sample when every point's cell row is cz.
HM_INLINE vec4f corners2(const float (*plane)[STRIDE], int cx, int cz, vec4f mx, vec4f fx, vec4f fz) {
  vec4f a0, b0, a1, b1;
  row_pair(plane, cx, cz, mx, a0, b0);
  row_pair(plane, cx, cz + 1, mx, a1, b1);
  return mix4(a0, b0, a1, b1, fx, fz);
}
// ... and when lanes in mz are a row further on.
HM_INLINE vec4f corners3(const float (*plane)[STRIDE], int cx, int cz, vec4f mx, vec4f mz, vec4f fx, vec4f fz) {
  vec4f a0, b0, a1, b1, a2, b2;
  row_pair(plane, cx, cz, mx, a0, b0);
  row_pair(plane, cx, cz + 1, mx, a1, b1);
  row_pair(plane, cx, cz + 2, mx, a2, b2);
  return mix4(v_sel(mz, a1, a0), v_sel(mz, b1, b0), v_sel(mz, a2, a1), v_sel(mz, b2, b1), fx, fz);
}

// The fallback for points far apart or far away: the four corners of each lane
// gathered one by one.
template <bool withVel>
__attribute__((noinline)) Sample4 gather4(const float (*vel)[STRIDE], vec4i x0, vec4i z0, vec4f fx, vec4f fz) {
  alignas(16) int xs[4], zs[4];
  _mm_store_si128(reinterpret_cast<vec4i*>(xs), x0);
  _mm_store_si128(reinterpret_cast<vec4i*>(zs), z0);
  const float(*foam)[STRIDE] = planes.foam;
  alignas(16) float c[8][4];
  for (int l = 0; l < 4; ++l) {
    int a = xs[l] & HMAP_MASK, b = (xs[l] + 1) & HMAP_MASK;
    const float *v0 = vel[zs[l] & HMAP_MASK] + PAD, *v1 = vel[(zs[l] + 1) & HMAP_MASK] + PAD;
    const float *f0 = foam[zs[l] & HMAP_MASK] + PAD, *f1 = foam[(zs[l] + 1) & HMAP_MASK] + PAD;
    c[0][l] = v0[a], c[1][l] = v0[b], c[2][l] = v1[a], c[3][l] = v1[b];
    c[4][l] = f0[a], c[5][l] = f0[b], c[6][l] = f1[a], c[7][l] = f1[b];
  }
  return {withVel ? mix4(v_ld(c[0]), v_ld(c[1]), v_ld(c[2]), v_ld(c[3]), fx, fz) : v_zero(),
          mix4(v_ld(c[4]), v_ld(c[5]), v_ld(c[6]), v_ld(c[7]), fx, fz)};
}

// Bilinear samples at (px, pz) for the cells (xf, zf) = (x..x + 3, z). Without
// withVel only the foam is sampled (vel is zero).
template <bool withVel = true>
HM_INLINE Sample4 sample4(const float (*vel)[STRIDE], int x, int z, vec4f xf, vec4f zf, vec4f px, vec4f pz) {
  const vec4f half = v_splats(0.49999988f);
  vec4i x0 = v_to_int_round(v_sub(px, half)), z0 = v_to_int_round(v_sub(pz, half));
  vec4f fx = v_sub(px, v_from_int(x0)), fz = v_sub(pz, v_from_int(z0));
  // Points within 4 cells of their own (NaN is not) have small exact offsets. When
  // these span at most two columns and two rows (the grid's floor of integers moves
  // every other point back a cell), each corner is a lane select of two loads.
  vec4f near = v_and(v_cmp_lt(v_abs(v_sub(px, xf)), 4.0f), v_cmp_lt(v_abs(v_sub(pz, zf)), 4.0f));
  if (v_signmask(near) == 15) {
    vec4f ox = v_sub(v_from_int(x0), xf), oz = v_sub(v_from_int(z0), zf);
    vec4f oxMin = v_hmin(ox), ozMin = v_hmin(oz);
    vec4f spread = v_max(v_sub(v_hmax(ox), oxMin), v_sub(v_hmax(oz), ozMin));
    if (v_getx(spread) <= 1.0f) {
      const float(*foam)[STRIDE] = planes.foam;
      vec4f mx = v_cmp_gt(ox, oxMin), mz = v_cmp_gt(oz, ozMin);
      int cx = x + round_int(v_getx(oxMin)), cz = z + round_int(v_getx(ozMin));
      if (!v_signmask(mz))
        return {withVel ? corners2(vel, cx, cz, mx, fx, fz) : v_zero(), corners2(foam, cx, cz, mx, fx, fz)};
      return {withVel ? corners3(vel, cx, cz, mx, mz, fx, fz) : v_zero(), corners3(foam, cx, cz, mx, mz, fx, fz)};
    }
  }
  return gather4<withVel>(vel, x0, z0, fx, fz);
}

// The foam sampled at the cells (x..x + 3, z) themselves, as sample4 does it: the
// grid's floor of an integer is a cell back for some, so the corner columns and the
// weights (0 or 1) are kept per block of four and per row.
struct AtCells {
  struct Block {
    vec4f mx, fx;
    int cx;
  } block[HMAP_SIZE / 4];
  struct Row {
    float fz;
    int cz;
  } row[HMAP_SIZE];
  AtCells() {
    for (int x = 0; x < HMAP_SIZE; x += 4) {
      alignas(16) float ox[4], fx[4];
      for (int l = 0; l < 4; ++l) {
        int x0 = hm_floor(float(x + l));
        ox[l] = float(x0 - (x + l));
        fx[l] = float(x + l) - float(x0);
      }
      vec4f o = v_ld(ox), oMin = v_hmin(o);
      block[x / 4] = {v_cmp_gt(o, oMin), v_ld(fx), x + round_int(v_getx(oMin))};
    }
    for (int z = 0; z < HMAP_SIZE; ++z) {
      int z0 = hm_floor(float(z));
      row[z] = {float(z) - float(z0), z0};
    }
  }
};
const AtCells at_cells;

HM_INLINE vec4f foam_at_cells(int x, int z) {
  const AtCells::Block& b = at_cells.block[x / 4];
  const AtCells::Row& r = at_cells.row[z];
  return corners2(planes.foam, b.cx, r.cz, b.mx, b.fx, v_splats(r.fz));
}

// New velocities of the faces from four cells toward their neighbours d1 / land1;
// lava takes the roughness of the cells (x..x + 3, z). pressure returns the surface
// term after the lava yield; a blocked face adds 0.01 to bonus.
HM_INLINE vec4f face_velocity4(const Consts& k, vec4f adv, vec4f d0, vec4f d1, vec4f land0, vec4f land1, int x,
                               int z, vec4f& pressure, vec4f& bonus) {
  const vec4f zero = v_zero();
  vec4f s0 = v_add(land0, v_abs(d0)), s1 = v_add(land1, v_abs(d1));
  vec4f w = v_mul(v_sub(s0, s1), k.p);
  vec4f u = v_add(v_mul(adv, k.zw), w);
  vec4f lava = v_cmp_lt(v_add(d0, d1), zero);
  if (v_signmask(lava)) {
    vec4f sign = v_and(w, v_splats(-0.0f));
    vec4f wy = v_andnot(v_cmp_le(v_abs(w), k.e), v_sub(w, v_or(v_splats(k.e), sign)));
    vec4f ul = v_add(v_mul(adv, k.zl), v_mul(v_splats(0.3f), wy));
    vec4f rough = v_make(lava_factor(x, z), lava_factor(x + 1, z), lava_factor(x + 2, z), lava_factor(x + 3, z));
    vec4f thick = v_mul(rough, v_add(v_max(v_neg(d0), zero), v_max(v_neg(d1), zero)));
    vec4f slowed = v_mul(ul, v_mul(v_sub(thick, 0.05f), 6.6666665f));
    ul = v_sel(v_cmp_lt(thick, 0.2f), slowed, ul);
    ul = v_andnot(v_cmp_lt(thick, 0.05f), ul);
    w = v_sel(lava, wy, w);
    u = v_sel(lava, ul, u);
  }
  vec4f ahead = v_cmp_le(v_min(v_sub(s0, land1), v_abs(d0)), zero);
  vec4f behind = v_cmp_le(v_min(v_sub(s1, land0), v_abs(d1)), zero);
  vec4f blocked = v_sel(v_cmp_ge(u, zero), ahead, behind);
  bonus = v_add(bonus, v_and(blocked, v_splats(0.01f)));
  pressure = w;
  return v_andnot(blocked, u);
}


// This step's face velocities of one row: u with the row's last cell wrapped in
// front of the first, v.
struct RowVel {
  alignas(32) float u[STRIDE], v[STRIDE];
};

// Marks the cells of row z that transport may change: those with old fluid (depth
// f) that is lava, shallow water (which evaporates) or water whose outflow speeds,
// as transport sums them, pass its threshold. Transport only ever zeroes velocities
// and drops speeds, so the sum here bounds the one it sees.
void mark_moving(const Consts& k, int z, const RowVel& row, const RowVel& above) {
  const vec4f zero = v_zero(), cap4 = v_splats(4 * k.dt);
  auto outward = [&](vec4f s) { return v_and(v_cmp_gt(s, zero), s); };
  uint64_t bits = 0;
  for (int x = 0; x < HMAP_SIZE; x += 4) {
    vec4f f = v_ld(at(planes.depth, x, z));
    vec4f dry = v_cmp_eq(f, zero);
    if (v_signmask(dry) != 15) {
      const float* u = row.u + PAD + x;
      vec4f sum = v_add(zero, outward(v_neg(v_ldu(u - 1))));
      sum = v_add(sum, outward(v_neg(v_ld(above.v + PAD + x))));
      sum = v_add(sum, outward(v_ld(u)));
      sum = v_add(sum, outward(v_ld(row.v + PAD + x)));
      vec4f still = v_or(dry, v_andnot(v_cmp_gt(v_mul(cap4, sum), 0.001f), v_cmp_ge(f, 0.5f)));
      bits |= uint64_t(~v_signmask(still) & 15) << (x & 63);
    }
    if ((x & 63) == 60) {
      moving[z][x >> 6] = bits;
      bits = 0;
    }
  }
}

// This step's velocities and foam of row z into water and row, four cells at a time.
void velocity_row_sse(const Consts& k, int z, RowVel& row) {
  using namespace HeightmapData;
  const vec4f dt = v_splats(k.dt), lanes = v_make(0, 1, 2, 3);
  const vec4f zf = v_splats(float(z));
  Water* out = water + z * HMAP_SIZE;
  for (int x = 0; x < HMAP_SIZE; x += 4) {
    const vec4f xf = v_add(v_splats(float(x)), lanes);
    vec4f d = v_ldu(at(planes.depth, x, z)), land = v_ldu(at(planes.land, x, z));
    vec4f vx = v_ldu(at(planes.vx, x, z)), vz = v_ldu(at(planes.vz, x, z));
    vec4f bonus = v_zero(), w, dz;

    vec4f vzbar = v_add(v_add(v_add(vz, v_ldu(at(planes.vz, x + 1, z))), v_ldu(at(planes.vz, x, z - 1))),
                        v_ldu(at(planes.vz, x + 1, z - 1)));
    vzbar = v_mul(vzbar, 0.25f);
    vec4f vxbar = v_add(v_add(v_add(v_ldu(at(planes.vx, x - 1, z)), vx), v_ldu(at(planes.vx, x, z + 1))),
                        v_ldu(at(planes.vx, x - 1, z + 1)));
    vxbar = v_mul(vxbar, 0.25f);
    vec4f dRight = v_ldu(at(planes.depth, x + 1, z)), dBelow = v_ldu(at(planes.depth, x, z + 1));
    vec4f pxX = v_sub(xf, v_mul(vx, dt)), pzX = v_sub(zf, v_mul(vzbar, dt));
    vec4f pxZ = v_sub(xf, v_mul(vxbar, dt)), pzZ = v_sub(zf, v_mul(vz, dt));
    const vec4f zero = v_zero();
    vec4f dry = v_and(v_and(v_cmp_eq(d, zero), v_cmp_eq(dRight, zero)), v_cmp_eq(dBelow, zero));
    vec4f landRight = v_ldu(at(planes.land, x + 1, z)), landBelow = v_ldu(at(planes.land, x, z + 1));
    vec4f still = v_and(v_and(v_cmp_eq(pxX, xf), v_cmp_eq(pzX, zf)), v_and(v_cmp_eq(pxZ, xf), v_cmp_eq(pzZ, zf)));
    Sample4 ax, az;
    vec4f u, v;
    if (v_signmask(v_and(dry, still)) == 15) {
      // Dry and still: both faces blocked, both foam samples at the cells.
      ax.foam = az.foam = foam_at_cells(x, z);
      vec4f s0 = v_add(land, v_abs(d));
      w = v_mul(v_sub(s0, v_add(landRight, v_abs(dRight))), k.p);
      dz = v_mul(v_sub(s0, v_add(landBelow, v_abs(dBelow))), k.p);
      bonus = v_add(v_add(bonus, 0.01f), 0.01f);
      u = v = zero;
    } else {
      // Dry: both faces are blocked whatever the advected velocity, so only the foam
      // is sampled.
      if (v_signmask(dry) == 15) {
        ax = sample4<false>(planes.vx, x, z, xf, zf, pxX, pzX);
        az = sample4<false>(planes.vz, x, z, xf, zf, pxZ, pzZ);
      } else {
        ax = sample4(planes.vx, x, z, xf, zf, pxX, pzX);
        az = sample4(planes.vz, x, z, xf, zf, pxZ, pzZ);
      }
      u = face_velocity4(k, ax.vel, d, dRight, land, landRight, x, z, w, bonus);
      v = face_velocity4(k, az.vel, d, dBelow, land, landBelow, x, z, dz, bonus);
    }

    vec4f around = v_add(v_mul(ax.foam, 2.0f), v_mul(az.foam, 2.0f));
    around = v_add(around, v_ldu(at(planes.foam, x, z + 1)));
    around = v_add(around, v_ldu(at(planes.foam, x - 1, z)));
    around = v_add(around, v_ldu(at(planes.foam, x + 1, z)));
    around = v_add(around, v_ldu(at(planes.foam, x, z - 1)));
    vec4f foam = v_add(v_mul(v_mul(w, 3.2f), w), v_mul(v_mul(dz, 3.2f), dz));
    foam = v_min(v_add(v_add(foam, bonus), v_mul(around, k.foamKeep)), v_splats(1.0f));
    v_st(row.u + PAD + x, u);
    v_st(row.v + PAD + x, v);
    _MM_TRANSPOSE4_PS(d, u, v, foam);
    v_stu(&out[x].depth, d);
    v_stu(&out[x + 1].depth, u);
    v_stu(&out[x + 2].depth, v);
    v_stu(&out[x + 3].depth, foam);
  }
}

// The same row eight cells at a time with AVX2 (without fused multiply-add, so each
// lane's arithmetic stays the scalar one).
#define HM_AVX2 __attribute__((target("avx2")))
#define HM_AVX2_INLINE inline __attribute__((always_inline, target("avx2")))
typedef __m256 vec8f;

HM_AVX2_INLINE vec8f w_ld(const float* p) { return _mm256_loadu_ps(p); }
HM_AVX2_INLINE vec8f w_splats(float a) { return _mm256_set1_ps(a); }
HM_AVX2_INLINE vec8f w_add(vec8f a, vec8f b) { return _mm256_add_ps(a, b); }
HM_AVX2_INLINE vec8f w_sub(vec8f a, vec8f b) { return _mm256_sub_ps(a, b); }
HM_AVX2_INLINE vec8f w_mul(vec8f a, vec8f b) { return _mm256_mul_ps(a, b); }
HM_AVX2_INLINE vec8f w_add(vec8f a, float b) { return _mm256_add_ps(a, _mm256_set1_ps(b)); }
HM_AVX2_INLINE vec8f w_sub(vec8f a, float b) { return _mm256_sub_ps(a, _mm256_set1_ps(b)); }
HM_AVX2_INLINE vec8f w_mul(vec8f a, float b) { return _mm256_mul_ps(a, _mm256_set1_ps(b)); }
HM_AVX2_INLINE vec8f w_and(vec8f a, vec8f b) { return _mm256_and_ps(a, b); }
HM_AVX2_INLINE vec8f w_or(vec8f a, vec8f b) { return _mm256_or_ps(a, b); }
HM_AVX2_INLINE vec8f w_andnot(vec8f a, vec8f b) { return _mm256_andnot_ps(a, b); }
HM_AVX2_INLINE vec8f w_sel(vec8f mask, vec8f a, vec8f b) { return _mm256_blendv_ps(b, a, mask); }
HM_AVX2_INLINE vec8f w_abs(vec8f a) { return _mm256_andnot_ps(_mm256_set1_ps(-0.0f), a); }
HM_AVX2_INLINE vec8f w_neg(vec8f a) { return _mm256_sub_ps(_mm256_setzero_ps(), a); }
HM_AVX2_INLINE vec8f w_min(vec8f a, vec8f b) { return _mm256_min_ps(a, b); }
HM_AVX2_INLINE vec8f w_max(vec8f a, vec8f b) { return _mm256_max_ps(a, b); }
HM_AVX2_INLINE vec8f w_eq(vec8f a, vec8f b) { return _mm256_cmp_ps(a, b, _CMP_EQ_OQ); }
HM_AVX2_INLINE vec8f w_lt(vec8f a, vec8f b) { return _mm256_cmp_ps(a, b, _CMP_LT_OS); }
HM_AVX2_INLINE vec8f w_le(vec8f a, vec8f b) { return _mm256_cmp_ps(a, b, _CMP_LE_OS); }
HM_AVX2_INLINE vec8f w_gt(vec8f a, vec8f b) { return _mm256_cmp_ps(a, b, _CMP_GT_OS); }
HM_AVX2_INLINE vec8f w_ge(vec8f a, vec8f b) { return _mm256_cmp_ps(a, b, _CMP_GE_OS); }
HM_AVX2_INLINE vec8f w_lt(vec8f a, float b) { return w_lt(a, _mm256_set1_ps(b)); }
HM_AVX2_INLINE int w_signmask(vec8f a) { return _mm256_movemask_ps(a); }
HM_AVX2_INLINE vec8f w_hmin(vec8f a) {
  vec8f m = _mm256_min_ps(a, _mm256_permute2f128_ps(a, a, 1));
  m = _mm256_min_ps(m, _mm256_shuffle_ps(m, m, _MM_SHUFFLE(2, 3, 0, 1)));
  return _mm256_min_ps(m, _mm256_shuffle_ps(m, m, _MM_SHUFFLE(1, 0, 3, 2)));
}
HM_AVX2_INLINE vec8f w_hmax(vec8f a) {
  vec8f m = _mm256_max_ps(a, _mm256_permute2f128_ps(a, a, 1));
  m = _mm256_max_ps(m, _mm256_shuffle_ps(m, m, _MM_SHUFFLE(2, 3, 0, 1)));
  return _mm256_max_ps(m, _mm256_shuffle_ps(m, m, _MM_SHUFFLE(1, 0, 3, 2)));
}
HM_AVX2_INLINE vec4f w_lo(vec8f a) { return _mm256_castps256_ps128(a); }
HM_AVX2_INLINE vec4f w_hi(vec8f a) { return _mm256_extractf128_ps(a, 1); }
HM_AVX2_INLINE vec8f w_join(vec4f lo, vec4f hi) { return _mm256_insertf128_ps(_mm256_castps128_ps256(lo), hi, 1); }

HM_AVX2_INLINE vec8f mix8(vec8f a, vec8f b, vec8f c, vec8f d, vec8f fx, vec8f fz) {
  vec8f top = w_add(a, w_mul(w_sub(b, a), fx)), bottom = w_add(c, w_mul(w_sub(d, c), fx));
  return w_add(top, w_mul(w_sub(bottom, top), fz));
}
HM_AVX2_INLINE void row_pair8(const float (*plane)[STRIDE], int cx, int cz, vec8f mx, vec8f& a, vec8f& b) {
  vec8f l0 = w_ld(at(plane, cx, cz)), l1 = w_ld(at(plane, cx + 1, cz)), l2 = w_ld(at(plane, cx + 2, cz));
  a = w_sel(mx, l1, l0);
  b = w_sel(mx, l2, l1);
}
HM_AVX2_INLINE vec8f corners2_8(const float (*plane)[STRIDE], int cx, int cz, vec8f mx, vec8f fx, vec8f fz) {
  vec8f a0, b0, a1, b1;
  row_pair8(plane, cx, cz, mx, a0, b0);
  row_pair8(plane, cx, cz + 1, mx, a1, b1);
  return mix8(a0, b0, a1, b1, fx, fz);
}
HM_AVX2_INLINE vec8f corners3_8(const float (*plane)[STRIDE], int cx, int cz, vec8f mx, vec8f mz, vec8f fx,
                                vec8f fz) {
  vec8f a0, b0, a1, b1, a2, b2;
  row_pair8(plane, cx, cz, mx, a0, b0);
  row_pair8(plane, cx, cz + 1, mx, a1, b1);
  row_pair8(plane, cx, cz + 2, mx, a2, b2);
  return mix8(w_sel(mz, a1, a0), w_sel(mz, b1, b0), w_sel(mz, a2, a1), w_sel(mz, b2, b1), fx, fz);
}

struct Sample8 {
  vec8f vel, foam;
};

// sample4 for the cells (x..x + 7, z): the lane-select path when all eight points
// allow it, else sample4 on each half.
template <bool withVel = true>
HM_AVX2_INLINE Sample8 sample8(const float (*vel)[STRIDE], int x, int z, vec8f xf, vec8f zf, vec8f px, vec8f pz) {
  const vec8f half = w_splats(0.49999988f);
  vec8f x0 = _mm256_cvtepi32_ps(_mm256_cvtps_epi32(w_sub(px, half)));
  vec8f z0 = _mm256_cvtepi32_ps(_mm256_cvtps_epi32(w_sub(pz, half)));
  vec8f near = w_and(w_lt(w_abs(w_sub(px, xf)), 4.0f), w_lt(w_abs(w_sub(pz, zf)), 4.0f));
  if (w_signmask(near) == 255) {
    vec8f ox = w_sub(x0, xf), oz = w_sub(z0, zf);
    vec8f oxMin = w_hmin(ox), ozMin = w_hmin(oz);
    vec8f spread = w_max(w_sub(w_hmax(ox), oxMin), w_sub(w_hmax(oz), ozMin));
    if (_mm256_cvtss_f32(spread) <= 1.0f) {
      const float(*foam)[STRIDE] = planes.foam;
      vec8f fx = w_sub(px, x0), fz = w_sub(pz, z0);
      vec8f mx = w_gt(ox, oxMin), mz = w_gt(oz, ozMin);
      int cx = x + round_int(_mm256_cvtss_f32(oxMin)), cz = z + round_int(_mm256_cvtss_f32(ozMin));
      // Rows cz, cz + 1 or cz + 1, cz + 2 lane by lane, without a branch: which it is
      // changes from block to block where the flow turns.
      return {withVel ? corners3_8(vel, cx, cz, mx, mz, fx, fz) : _mm256_setzero_ps(),
              corners3_8(foam, cx, cz, mx, mz, fx, fz)};
    }
  }
  Sample4 lo = sample4<withVel>(vel, x, z, w_lo(xf), w_lo(zf), w_lo(px), w_lo(pz));
  Sample4 hi = sample4<withVel>(vel, x + 4, z, w_hi(xf), w_hi(zf), w_hi(px), w_hi(pz));
  return {w_join(lo.vel, hi.vel), w_join(lo.foam, hi.foam)};
}

// foam_at_cells for blocks of eight.
struct AtCells8 {
  struct Block {
    alignas(32) float mx[8], fx[8];
    int cx;
  } block[HMAP_SIZE / 8];
  AtCells8() {
    for (int x = 0; x < HMAP_SIZE; x += 8) {
      float ox[8], oMin = 0;
      for (int l = 0; l < 8; ++l) {
        int x0 = hm_floor(float(x + l));
        ox[l] = float(x0 - (x + l));
        block[x / 8].fx[l] = float(x + l) - float(x0);
        oMin = l ? std::min(oMin, ox[l]) : ox[l];
      }
      for (int l = 0; l < 8; ++l) {
        uint32_t bits = ox[l] > oMin ? ~0u : 0u;
        std::memcpy(&block[x / 8].mx[l], &bits, 4);
      }
      block[x / 8].cx = x + int(oMin);
    }
  }
};
const AtCells8 at_cells8;

HM_AVX2_INLINE vec8f foam_at_cells8(int x, int z) {
  const AtCells8::Block& b = at_cells8.block[x / 8];
  const AtCells::Row& r = at_cells.row[z];
  return corners2_8(planes.foam, b.cx, r.cz, _mm256_load_ps(b.mx), _mm256_load_ps(b.fx), w_splats(r.fz));
}

HM_AVX2_INLINE vec8f face_velocity8(const Consts& k, vec8f adv, vec8f d0, vec8f d1, vec8f land0, vec8f land1,
                                    int x, int z, vec8f& pressure, vec8f& bonus) {
  const vec8f zero = _mm256_setzero_ps();
  vec8f s0 = w_add(land0, w_abs(d0)), s1 = w_add(land1, w_abs(d1));
  vec8f w = w_mul(w_sub(s0, s1), w_splats(k.p));
  vec8f u = w_add(w_mul(adv, w_splats(k.zw)), w);
  vec8f lava = w_lt(w_add(d0, d1), zero);
  if (w_signmask(lava)) {
    vec8f sign = w_and(w, w_splats(-0.0f));
    vec8f wy = w_andnot(w_le(w_abs(w), w_splats(k.e)), w_sub(w, w_or(w_splats(k.e), sign)));
    vec8f ul = w_add(w_mul(adv, w_splats(k.zl)), w_mul(w_splats(0.3f), wy));
    vec8f rough = _mm256_setr_ps(lava_factor(x, z), lava_factor(x + 1, z), lava_factor(x + 2, z),
                                 lava_factor(x + 3, z), lava_factor(x + 4, z), lava_factor(x + 5, z),
                                 lava_factor(x + 6, z), lava_factor(x + 7, z));
    vec8f thick = w_mul(rough, w_add(w_max(w_neg(d0), zero), w_max(w_neg(d1), zero)));
    vec8f slowed = w_mul(ul, w_mul(w_sub(thick, 0.05f), 6.6666665f));
    ul = w_sel(w_lt(thick, 0.2f), slowed, ul);
    ul = w_andnot(w_lt(thick, 0.05f), ul);
    w = w_sel(lava, wy, w);
    u = w_sel(lava, ul, u);
  }
  vec8f ahead = w_le(w_min(w_sub(s0, land1), w_abs(d0)), zero);
  vec8f behind = w_le(w_min(w_sub(s1, land0), w_abs(d1)), zero);
  vec8f blocked = w_sel(w_ge(u, zero), ahead, behind);
  bonus = w_add(bonus, w_and(blocked, w_splats(0.01f)));
  pressure = w;
  return w_andnot(blocked, u);
}

HM_AVX2 void velocity_row_avx2(const Consts& k, int z, RowVel& row) {
  using namespace HeightmapData;
  const vec8f dt = w_splats(k.dt), lanes = _mm256_setr_ps(0, 1, 2, 3, 4, 5, 6, 7);
  const vec8f zf = w_splats(float(z)), zero = _mm256_setzero_ps();
  Water* out = water + z * HMAP_SIZE;
  for (int x = 0; x < HMAP_SIZE; x += 8) {
    const vec8f xf = w_add(w_splats(float(x)), lanes);
    vec8f d = w_ld(at(planes.depth, x, z)), land = w_ld(at(planes.land, x, z));
    vec8f vx = w_ld(at(planes.vx, x, z)), vz = w_ld(at(planes.vz, x, z));
    vec8f bonus = zero, w, dz;

    vec8f vzbar = w_add(w_add(w_add(vz, w_ld(at(planes.vz, x + 1, z))), w_ld(at(planes.vz, x, z - 1))),
                        w_ld(at(planes.vz, x + 1, z - 1)));
    vzbar = w_mul(vzbar, 0.25f);
    vec8f vxbar = w_add(w_add(w_add(w_ld(at(planes.vx, x - 1, z)), vx), w_ld(at(planes.vx, x, z + 1))),
                        w_ld(at(planes.vx, x - 1, z + 1)));
    vxbar = w_mul(vxbar, 0.25f);
    vec8f dRight = w_ld(at(planes.depth, x + 1, z)), dBelow = w_ld(at(planes.depth, x, z + 1));
    vec8f pxX = w_sub(xf, w_mul(vx, dt)), pzX = w_sub(zf, w_mul(vzbar, dt));
    vec8f pxZ = w_sub(xf, w_mul(vxbar, dt)), pzZ = w_sub(zf, w_mul(vz, dt));
    vec8f dry = w_and(w_and(w_eq(d, zero), w_eq(dRight, zero)), w_eq(dBelow, zero));
    vec8f landRight = w_ld(at(planes.land, x + 1, z)), landBelow = w_ld(at(planes.land, x, z + 1));
    vec8f still = w_and(w_and(w_eq(pxX, xf), w_eq(pzX, zf)), w_and(w_eq(pxZ, xf), w_eq(pzZ, zf)));
    Sample8 ax, az;
    vec8f u, v;
    if (w_signmask(w_and(dry, still)) == 255) {
      ax.foam = az.foam = foam_at_cells8(x, z);
      vec8f s0 = w_add(land, w_abs(d));
      w = w_mul(w_sub(s0, w_add(landRight, w_abs(dRight))), w_splats(k.p));
      dz = w_mul(w_sub(s0, w_add(landBelow, w_abs(dBelow))), w_splats(k.p));
      bonus = w_add(w_add(bonus, 0.01f), 0.01f);
      u = v = zero;
    } else {
      if (w_signmask(dry) == 255) {
        ax = sample8<false>(planes.vx, x, z, xf, zf, pxX, pzX);
        az = sample8<false>(planes.vz, x, z, xf, zf, pxZ, pzZ);
      } else {
        ax = sample8(planes.vx, x, z, xf, zf, pxX, pzX);
        az = sample8(planes.vz, x, z, xf, zf, pxZ, pzZ);
      }
      u = face_velocity8(k, ax.vel, d, dRight, land, landRight, x, z, w, bonus);
      v = face_velocity8(k, az.vel, d, dBelow, land, landBelow, x, z, dz, bonus);
    }

    vec8f around = w_add(w_mul(ax.foam, 2.0f), w_mul(az.foam, 2.0f));
    around = w_add(around, w_ld(at(planes.foam, x, z + 1)));
    around = w_add(around, w_ld(at(planes.foam, x - 1, z)));
    around = w_add(around, w_ld(at(planes.foam, x + 1, z)));
    around = w_add(around, w_ld(at(planes.foam, x, z - 1)));
    vec8f foam = w_add(w_mul(w_mul(w, 3.2f), w), w_mul(w_mul(dz, 3.2f), dz));
    foam = w_min(w_add(w_add(foam, bonus), w_mul(around, w_splats(k.foamKeep))), w_splats(1.0f));
    _mm256_storeu_ps(row.u + PAD + x, u);
    _mm256_storeu_ps(row.v + PAD + x, v);
    // Four planes of eight cells to eight cells of four fields.
    vec8f t0 = _mm256_unpacklo_ps(d, u), t1 = _mm256_unpackhi_ps(d, u);
    vec8f t2 = _mm256_unpacklo_ps(v, foam), t3 = _mm256_unpackhi_ps(v, foam);
    vec8f c0 = _mm256_shuffle_ps(t0, t2, _MM_SHUFFLE(1, 0, 1, 0)), c1 = _mm256_shuffle_ps(t0, t2, _MM_SHUFFLE(3, 2, 3, 2));
    vec8f c2 = _mm256_shuffle_ps(t1, t3, _MM_SHUFFLE(1, 0, 1, 0)), c3 = _mm256_shuffle_ps(t1, t3, _MM_SHUFFLE(3, 2, 3, 2));
    float* o = &out[x].depth;
    _mm256_storeu_ps(o, _mm256_permute2f128_ps(c0, c1, 0x20));
    _mm256_storeu_ps(o + 8, _mm256_permute2f128_ps(c2, c3, 0x20));
    _mm256_storeu_ps(o + 16, _mm256_permute2f128_ps(c0, c1, 0x31));
    _mm256_storeu_ps(o + 24, _mm256_permute2f128_ps(c2, c3, 0x31));
  }
}

// mark_moving eight cells at a time.
HM_AVX2 void mark_moving_avx2(const Consts& k, int z, const RowVel& row, const RowVel& above) {
  const vec8f zero = _mm256_setzero_ps(), cap4 = w_splats(4 * k.dt);
  auto outward = [&](vec8f s) HM_AVX2 { return w_and(w_gt(s, zero), s); };
  uint64_t bits = 0;
  for (int x = 0; x < HMAP_SIZE; x += 8) {
    vec8f f = w_ld(at(planes.depth, x, z));
    vec8f dry = w_eq(f, zero);
    if (w_signmask(dry) != 255) {
      const float* u = row.u + PAD + x;
      vec8f sum = w_add(zero, outward(w_neg(w_ld(u - 1))));
      sum = w_add(sum, outward(w_neg(w_ld(above.v + PAD + x))));
      sum = w_add(sum, outward(w_ld(u)));
      sum = w_add(sum, outward(w_ld(row.v + PAD + x)));
      vec8f still = w_or(dry, w_andnot(w_gt(w_mul(cap4, sum), w_splats(0.001f)), w_ge(f, w_splats(0.5f))));
      bits |= uint64_t(~w_signmask(still) & 255) << (x & 63);
    }
    if ((x & 63) == 56) {
      moving[z][x >> 6] = bits;
      bits = 0;
    }
  }
}

// fill_planes eight cells at a time: cells x..x + 3 in the low halves, x + 4.. in
// the high ones.
HM_AVX2 void fill_planes_avx2() {
  using namespace HeightmapData;
  for (int z = 0; z < HMAP_SIZE; ++z) {
    const Water* src = tmpw + z * HMAP_SIZE;
    float *d = planes.depth[z] + PAD, *u = planes.vx[z] + PAD, *v = planes.vz[z] + PAD, *f = planes.foam[z] + PAD;
    for (int x = 0; x < HMAP_SIZE; x += 8) {
      vec8f r[4];
      for (int l = 0; l < 4; ++l)
        r[l] = _mm256_insertf128_ps(_mm256_castps128_ps256(v_ldu(&src[x + l].depth)), v_ldu(&src[x + 4 + l].depth), 1);
      vec8f t0 = _mm256_unpacklo_ps(r[0], r[1]), t1 = _mm256_unpackhi_ps(r[0], r[1]);
      vec8f t2 = _mm256_unpacklo_ps(r[2], r[3]), t3 = _mm256_unpackhi_ps(r[2], r[3]);
      _mm256_storeu_ps(d + x, _mm256_shuffle_ps(t0, t2, _MM_SHUFFLE(1, 0, 1, 0)));
      _mm256_storeu_ps(u + x, _mm256_shuffle_ps(t0, t2, _MM_SHUFFLE(3, 2, 3, 2)));
      _mm256_storeu_ps(v + x, _mm256_shuffle_ps(t1, t3, _MM_SHUFFLE(1, 0, 1, 0)));
      _mm256_storeu_ps(f + x, _mm256_shuffle_ps(t1, t3, _MM_SHUFFLE(3, 2, 3, 2)));
    }
    std::memcpy(planes.land[z] + PAD, hmap + z * HMAP_SIZE, HMAP_SIZE * sizeof(float));
    for (float* row : {planes.depth[z], planes.vx[z], planes.vz[z], planes.foam[z], planes.land[z]}) pad_row(row);
  }
}

}  // namespace

void update_velocities(const Consts& k) {
  if (use_avx2)
    fill_planes_avx2();
  else
    fill_planes();
  auto mark = use_avx2 ? mark_moving_avx2 : mark_moving;
  static RowVel rows[2], first;
  for (int z = 0; z < HMAP_SIZE; ++z) {
    RowVel& row = rows[z & 1];
    if (use_avx2)
      velocity_row_avx2(k, z, row);
    else
      velocity_row_sse(k, z, row);
    row.u[PAD - 1] = row.u[PAD + HMAP_SIZE - 1];
    // Row 0 waits for the last row above it.
    if (z == 0)
      first = row;
    else
      mark(k, z, row, rows[(z - 1) & 1]);
  }
  mark(k, 0, first, rows[(HMAP_SIZE - 1) & 1]);
}

}  // namespace hmwater
