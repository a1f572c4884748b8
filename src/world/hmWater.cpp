// The fluid step: staggered-grid shallow water for water and lava. Velocities and
// foam go from the previous grid (tmpw) into the new one (water); transport then
// works on water in place, in row order.
#include "world/hmWater.h"

#include <immintrin.h>

#include <cstring>
#include <utility>

#include "world/hmWaterGrid.h"

using namespace hmwater;

// Eight lanes where the CPU has AVX2 (the default), else four; tests compare the two.
void set_sim_water_wide_lanes(bool on) { use_avx2 = on && __builtin_cpu_supports("avx2"); }

namespace {

// Colours as color_to_vec4f and vec4f_to_color convert them, with the bytes moved
// in lanes.
HM_INLINE vec4f unpack_color(D3dColor c) {
  vec4i b = _mm_cvtsi32_si128(int(c.u));
  b = _mm_unpacklo_epi16(_mm_unpacklo_epi8(b, _mm_setzero_si128()), _mm_setzero_si128());
  b = _mm_shuffle_epi32(b, _MM_SHUFFLE(3, 0, 1, 2));  // b, g, r, a to r, g, b, a
  return _mm_div_ps(_mm_cvtepi32_ps(b), _mm_set1_ps(255.0f));
}
HM_INLINE D3dColor pack_color(vec4f v) {
  vec4i i = _mm_cvtps_epi32(_mm_mul_ps(v_saturate(v), _mm_set1_ps(255.0f)));  // 0..255
  i = _mm_shuffle_epi32(i, _MM_SHUFFLE(3, 0, 1, 2));
  i = _mm_packus_epi16(_mm_packs_epi32(i, i), i);
  return D3dColor(uint32_t(_mm_cvtsi128_si32(i)));
}
// a (a colour unpacked) moved toward to by weight, packed.
HM_INLINE D3dColor blend_unpacked(vec4f a, vec4f to, float weight) {
  return pack_color(v_add(a, v_mul(v_sub(to, a), weight)));
}

// solidify_lava, add_water and add_lava with those conversions.
void solidify(int cell, float a) {
  using namespace HeightmapData;
  hmap[cell] += a;
  target_hmap[cell] += a;
  float w = std::min(1.0f, 100.0f * a);
  Surface& s = surface[cell];
  D3dColor top = blend_unpacked(unpack_color(s.topColor), V_LAVA_ROCK_SURFACE, w);
  if (w >= 0.5f)
    s.setSurfaceLayer(top, ST_ASH);
  else
    s.topColor = top;
  s.color = blend_unpacked(unpack_color(s.color), V_LAVA_ROCK_GROUND, w);
}

HM_INLINE void give_water(int cell, float a) {
  using namespace HeightmapData;
  Water& c = water[cell];
  if (a > 0) {
    if (c.depth < 0) {
      float s = std::min(a, -c.depth);
      solidify(cell, s);
      water_vapor_fx(cell & HMAP_MASK, cell >> HMAP_SIZE_SHIFT, std::fabs(c.depth + a) + hmap[cell], s);
    }
    c.depth += a;
  } else if (c.depth > 0) {
    float d = c.depth + a;
    c.depth = d > 0 ? d : 0.0f;
  }
}

HM_INLINE void give_lava(int cell, float a) {
  using namespace HeightmapData;
  Water& c = water[cell];
  if (a > 0) {
    if (c.depth > 0) {
      float s = std::min(a, c.depth);
      if (a > c.depth) c.vx = c.vz = 0;
      solidify(cell, s);
      water_vapor_fx(cell & HMAP_MASK, cell >> HMAP_SIZE_SHIFT, std::fabs(c.depth - a) + hmap[cell], s);
    }
    c.depth -= a;
  } else if (c.depth < 0) {
    float d = c.depth - a;
    c.depth = d < 0 ? d : 0.0f;
  }
}

// Ground and surface-layer colours round a lava cell drift toward their local mean.
void smooth_lava_colors(int x, int z) {
  using namespace HeightmapData;
  int i = hm_index(x, z);
  const int nb[4] = {hm_index(x - 1, z), hm_index(x, z - 1), hm_index(x + 1, z), hm_index(x, z + 1)};
  vec4f c0 = unpack_color(surface[i].color), t0 = unpack_color(surface[i].topColor), cn[4], tn[4];
  vec4f mc = v_mul(c0, 4.0f), mt = v_mul(t0, 4.0f);
  for (int n = 0; n < 4; ++n) {
    cn[n] = unpack_color(surface[nb[n]].color);
    tn[n] = unpack_color(surface[nb[n]].topColor);
    mc = v_add(mc, cn[n]);
    mt = v_add(mt, tn[n]);
  }
  mc = v_mul(mc, 0.125f);
  mt = v_mul(mt, 0.125f);
  surface[i].color = blend_unpacked(c0, mc, 0.1f);
  surface[i].topColor = blend_unpacked(t0, mt, 0.1f);
  for (int n = 0; n < 4; ++n) {
    surface[nb[n]].color = blend_unpacked(cn[n], mc, 0.03f);
    surface[nb[n]].topColor = blend_unpacked(tn[n], mt, 0.03f);
  }
}

// v as it is, but the compiler can no longer turn the branch it is in into a select:
// what follows then need not wait for the compare.
HM_INLINE float branch_value(float v) {
  asm volatile("" : "+x"(v));
  return v;
}

// The speeds of cell i's open faces toward its neighbours nb (a face is open when
// the fluid flows out through it and the neighbour's land is no higher than the cell's
// surface with avail on it; closed faces 0), and their sum in transport's order.
HM_INLINE vec4f open_speeds(int i, const int (&nb)[4], float avail, vec4f& open, float& sum) {
  using namespace HeightmapData;
  vec4f speed = v_make(-water[nb[0]].vx, -water[nb[1]].vz, water[i].vx, water[i].vz);
  vec4f nbLand = v_make(hmap[nb[0]], hmap[nb[1]], hmap[nb[2]], hmap[nb[3]]);
  open = v_andnot(v_cmp_gt(nbLand, hmap[i] + avail), v_cmp_gt(speed, 0.0f));
  speed = v_and(open, speed);
  sum = 0 + v_getx(speed);
  sum += v_gety(speed);
  sum += v_getz(speed);
  sum += v_getw(speed);
  return speed;
}

// Outflow of avail at most from cell i (old depth f) to its neighbours nb, the
// general form: any neighbour, either fluid.
__attribute__((noinline)) void flow_any(const Consts& k, int i, const int (&nb)[4], float f, float avail) {
  using namespace HeightmapData;
  vec4f open;
  float sum;
  vec4f speed = open_speeds(i, nb, avail, open, sum);
  float cap = 4 * k.dt * sum;
  if (!(cap > 0.001f)) return;
  float out = std::min(avail, cap);
  alignas(16) float share[4];
  v_st(share, v_div(v_mul(v_splats(out), speed), v_splats(sum)));
  int faces = v_signmask(open);
  if (f > 0) {
    water[i].depth -= out;
    for (; faces; faces &= faces - 1) give_water(nb[__builtin_ctz(faces)], share[__builtin_ctz(faces)]);
  } else {
    water[i].depth += out;
    for (; faces; faces &= faces - 1) give_lava(nb[__builtin_ctz(faces)], share[__builtin_ctz(faces)]);
  }
}

// A lava cell (old depth f < 0, or NaN): part of it sets, the colours round it drift, and
// what is left of the old lava, no more than the cell now holds, may flow.
__attribute__((noinline)) void move_lava(const Consts& k, int x, int z, float f) {
  using namespace HeightmapData;
  int i = hm_index(x, z);
  Water& c = water[i];
  if (c.depth >= 0) return;
  float g = -f;
  if (g > 0.003f) g *= std::min(1.0f, 0.05f * k.dt);
  g = std::min(g, -c.depth);
  c.depth += g;
  solidify(i, g);
  smooth_lava_colors(x, z);
  float avail = std::min(-f - g, -c.depth);
  if (!(avail > 0)) return;
  const int nb[4] = {hm_index(x - 1, z), hm_index(x, z - 1), hm_index(x + 1, z), hm_index(x, z + 1)};
  flow_any(k, i, nb, f, avail);
}

// A water cell (old depth f > 0). Shallow water evaporates (and the thinnest dries
// up); a cell turned to lava earlier in this pass gives nothing. The outflow goes to
// four water neighbours as one vector when it can. The selects a cell's depth goes
// into are branches, so that the next cell need not wait for this one's arithmetic.
HM_INLINE void move_water(const Consts& k, int x, int z, float f) {
  using namespace HeightmapData;
  int i = hm_index(x, z);
  Water& c = water[i];
  float held = c.depth;
  if (held <= 0) return;
  float avail = f;
  if (f < 0.5f) {
    if (f < 0.01f) {
      give_water(i, -f);
      return;
    }
    give_water(i, -0.03f * k.dt * f);
    avail = f * (1 - 0.03f * k.dt);
    held = c.depth;
  }
  if (held < avail) avail = branch_value(held);
  if (!(avail > 0)) return;

  const int nb[4] = {hm_index(x - 1, z), hm_index(x, z - 1), hm_index(x + 1, z), hm_index(x, z + 1)};
  vec4f nbDepth = v_make(water[nb[0]].depth, water[nb[1]].depth, water[nb[2]].depth, water[nb[3]].depth);
  if (v_signmask(v_cmp_gt(nbDepth, 0.0f)) != 15) return flow_any(k, i, nb, f, avail);
  // Into a water cell give_water only adds, and a zero share leaves it as it is.
  vec4f open;
  float sum;
  vec4f speed = open_speeds(i, nb, avail, open, sum);
  float cap = 4 * k.dt * sum;
  if (!(cap > 0.001f)) return;
  float out = cap;
  if (!(cap < avail)) out = branch_value(avail);
  // An infinite sum or outflow makes NaN shares, which give_water drops.
  if (!(sum < INFINITY && out < INFINITY)) return flow_any(k, i, nb, f, avail);
  c.depth -= out;
  vec4f share = v_add(nbDepth, v_div(v_mul(v_splats(out), speed), v_splats(sum)));
  water[nb[0]].depth = v_getx(share);
  water[nb[1]].depth = v_gety(share);
  water[nb[2]].depth = v_getz(share);
  water[nb[3]].depth = v_getw(share);
}

// The cells in row order; the unmarked ones would leave everything as it is.
__attribute__((noinline)) void transport(const Consts& k) {
  using namespace HeightmapData;
  for (int z = 0; z < HMAP_SIZE; ++z)
    for (int w = 0; w < HMAP_SIZE / 64; ++w)
      for (uint64_t bits = moving[z][w]; bits; bits &= bits - 1) {
        int x = w * 64 + __builtin_ctzll(bits);
        float f = at(planes.depth, x, z)[0];  // tmpw's depth, more cells to a line
        if (f > 0)
          move_water(k, x, z, f);
        else if (f != 0)
          move_lava(k, x, z, f);
      }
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
