// The fluid step: staggered-grid shallow water for water and lava. Velocities and
// foam go from the previous grid (tmpw) into the new one (water); transport then
// works on water in place, in row order.
#include "world/hmWater.h"

#include <cstring>
#include <utility>

namespace {

struct Consts {
  float dt, zw, zl, p, e, foamKeep;
};

#define HM_INLINE inline __attribute__((always_inline))

// The previous grid as planes, one per field plus the land, each row padded with
// the wrapped cells on both sides so that four neighbouring cells are one load.
constexpr int PAD = 8;
constexpr int STRIDE = HMAP_SIZE + 2 * PAD;
struct Planes {
  alignas(16) float depth[HMAP_SIZE][STRIDE];
  alignas(16) float vx[HMAP_SIZE][STRIDE];
  alignas(16) float vz[HMAP_SIZE][STRIDE];
  alignas(16) float foam[HMAP_SIZE][STRIDE];
  alignas(16) float land[HMAP_SIZE][STRIDE];
};
Planes planes;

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

inline const float* at(const float (*plane)[STRIDE], int x, int z) { return plane[z & HMAP_MASK] + PAD + x; }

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

// Cells transport must visit, a bit per cell of each row.
uint64_t moving[HMAP_SIZE][HMAP_SIZE / 64];

// This step's face velocities of one row: u with the row's last cell wrapped in
// front of the first, v.
struct RowVel {
  alignas(16) float u[STRIDE], v[STRIDE];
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

__attribute__((noinline)) void update_velocities(const Consts& k) {
  using namespace HeightmapData;
  fill_planes();
  const vec4f dt = v_splats(k.dt), lanes = v_make(0, 1, 2, 3);
  static RowVel rows[2], first;
  for (int z = 0; z < HMAP_SIZE; ++z) {
    RowVel& row = rows[z & 1];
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
    row.u[PAD - 1] = row.u[PAD + HMAP_SIZE - 1];
    // Row 0 waits for the last row above it.
    if (z == 0)
      first = row;
    else
      mark_moving(k, z, row, rows[(z - 1) & 1]);
  }
  mark_moving(k, 0, first, rows[(HMAP_SIZE - 1) & 1]);
}

// Ground and surface-layer colours round a lava cell drift toward their local mean.
void smooth_lava_colors(int x, int z) {
  using namespace HeightmapData;
  int i = hm_index(x, z);
  const int nb[4] = {hm_index(x - 1, z), hm_index(x, z - 1), hm_index(x + 1, z), hm_index(x, z + 1)};
  vec4f mc = v_mul(color_to_vec4f(surface[i].color), 4.0f);
  vec4f mt = v_mul(color_to_vec4f(surface[i].topColor), 4.0f);
  for (int n : nb) {
    mc = v_add(mc, color_to_vec4f(surface[n].color));
    mt = v_add(mt, color_to_vec4f(surface[n].topColor));
  }
  mc = v_mul(mc, 0.125f);
  mt = v_mul(mt, 0.125f);
  surface[i].color = blend_color_toward(surface[i].color, mc, 0.1f);
  surface[i].topColor = blend_color_toward(surface[i].topColor, mt, 0.1f);
  for (int n : nb) {
    surface[n].color = blend_color_toward(surface[n].color, mc, 0.03f);
    surface[n].topColor = blend_color_toward(surface[n].topColor, mt, 0.03f);
  }
}

// What a cell holding fluid of old depth f may give away this step, after evaporation
// or solidification. A cell whose fluid was turned by the other kind earlier in this
// pass gives nothing, and never more than it now holds.
float prepare_cell(const Consts& k, int x, int z, float f) {
  using namespace HeightmapData;
  int i = hm_index(x, z);
  Water& c = water[i];
  if (f > 0) {
    if (c.depth <= 0) return 0;
    float avail = f;
    if (f < 0.5f) {
      if (f < 0.01f) {
        add_water(i, -f);
        return 0;
      }
      add_water(i, -0.03f * k.dt * f);
      avail = f * (1 - 0.03f * k.dt);
    }
    return std::min(avail, c.depth);
  }
  if (c.depth >= 0) return 0;
  float g = -f;
  if (g > 0.003f) g *= std::min(1.0f, 0.05f * k.dt);
  g = std::min(g, -c.depth);
  c.depth += g;
  solidify_lava(i, g);
  smooth_lava_colors(x, z);
  return std::min(-f - g, -c.depth);
}

// The outflow of a water cell i that may give avail to four water neighbours, the
// lanes of the four faces side by side. It returns false, having changed nothing,
// when a neighbour is not water or the shares would not be finite. Into a water
// cell add_water only adds, and a zero share leaves it as it is.
HM_INLINE bool flow_between_water(const Consts& k, int i, const int (&nb)[4], float avail) {
  using namespace HeightmapData;
  vec4f nbDepth = v_make(water[nb[0]].depth, water[nb[1]].depth, water[nb[2]].depth, water[nb[3]].depth);
  if (v_signmask(v_cmp_gt(nbDepth, 0.0f)) != 15) return false;
  vec4f speed = v_make(-water[nb[0]].vx, -water[nb[1]].vz, water[i].vx, water[i].vz);
  vec4f nbLand = v_make(hmap[nb[0]], hmap[nb[1]], hmap[nb[2]], hmap[nb[3]]);
  speed = v_and(v_andnot(v_cmp_gt(nbLand, hmap[i] + avail), v_cmp_gt(speed, 0.0f)), speed);
  float sum = 0 + v_getx(speed);
  sum += v_gety(speed);
  sum += v_getz(speed);
  sum += v_getw(speed);
  float cap = 4 * k.dt * sum;
  if (!(cap > 0.001f)) return true;
  // An infinite sum or outflow makes NaN shares, which add_water drops.
  float out = std::min(avail, cap);
  if (!(sum < INFINITY && out < INFINITY)) return false;
  water[i].depth -= out;
  alignas(16) float share[4];
  v_st(share, v_add(nbDepth, v_div(v_mul(v_splats(out), speed), v_splats(sum))));
  for (int n = 0; n < 4; ++n) water[nb[n]].depth = share[n];
  return true;
}

// Transport from one cell to its neighbours, in place.
void move_cell(const Consts& k, int x, int z) {
  using namespace HeightmapData;
  int i = hm_index(x, z);
  float f = tmpw[i].depth;
  if (f == 0) return;
  float avail = prepare_cell(k, x, z, f);
  if (!(avail > 0)) return;

  const int nb[4] = {hm_index(x - 1, z), hm_index(x, z - 1), hm_index(x + 1, z), hm_index(x, z + 1)};
  if (f > 0 && flow_between_water(k, i, nb, avail)) return;
  float speed[4] = {-water[nb[0]].vx, -water[nb[1]].vz, water[i].vx, water[i].vz};
  float limit = hmap[i] + avail, sum = 0;
  for (int n = 0; n < 4; ++n) {
    if (!(speed[n] > 0) || hmap[nb[n]] > limit) speed[n] = 0;
    sum += speed[n];
  }
  float cap = 4 * k.dt * sum;
  if (!(cap > 0.001f)) return;
  float out = std::min(avail, cap);
  if (f > 0) {
    water[i].depth -= out;
    for (int n = 0; n < 4; ++n)
      if (speed[n] > 0) add_water(nb[n], out * speed[n] / sum);
  } else {
    water[i].depth += out;
    for (int n = 0; n < 4; ++n)
      if (speed[n] > 0) add_lava(nb[n], out * speed[n] / sum);
  }
}

// The cells in row order; the unmarked ones would leave everything as it is.
__attribute__((noinline)) void transport(const Consts& k) {
  for (int z = 0; z < HMAP_SIZE; ++z)
    for (int w = 0; w < HMAP_SIZE / 64; ++w)
      for (uint64_t bits = moving[z][w]; bits; bits &= bits - 1) move_cell(k, w * 64 + __builtin_ctzll(bits), z);
}

}  // namespace

void HeightmapData::simWater(float dt) {
  std::swap(water, tmpw);
  Consts k;
  k.dt = dt;
  k.zw = std::max(0.0f, 1 - 0.03f * dt);
  k.zl = std::max(0.0f, 1 - 0.3f * dt);
  k.p = 10 * dt;
  k.e = dt;
  k.foamKeep = 0.125f * std::max(0.0f, 1 - 5 * dt);
  update_velocities(k);
  transport(k);
}
