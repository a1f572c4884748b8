// The fluid step against a plain cell-by-cell form of the same arithmetic, to the
// bit, on random worlds: lakes and lava fields side by side, shallow and deep cells,
// varied lava roughness, velocities from still to wild (sample points far away and
// beyond the int range), over several steps.
#include <cstring>
#include <vector>

#include "core/randomGen.h"
#include "fluid_worlds.h"
#include "sim_fixture.h"

using namespace HeightmapData;

namespace {

namespace ref {

// Factors that depend on dt alone, worked out once per step in simWater: velocity kept by water
// and lava, push per unit of height difference, lava yield and foam kept.
struct Consts {
  float dt, zw, zl, p, e, foamKeep;
};

struct Sample {
  float vel, foam;
};

// Bilinear sample at a point in cell units. The indices wrap, so a point past the edge reads the
// far side; vx picks the velocity component, and foam comes from the same point.
Sample sample_grid(const Water* g, float px, float pz, bool vx) {
  int x0 = hm_floor(px), z0 = hm_floor(pz);
  float fx = px - float(x0), fz = pz - float(z0);
  const Water& a = g[hm_index(x0, z0)];
  const Water& b = g[hm_index(x0 + 1, z0)];
  const Water& c = g[hm_index(x0, z0 + 1)];
  const Water& d = g[hm_index(x0 + 1, z0 + 1)];
  auto mix = [&](float va, float vb, float vc, float vd) {
    float top = va + (vb - va) * fx, bottom = vc + (vd - vc) * fx;
    return top + (bottom - top) * fz;
  };
  return {vx ? mix(a.vx, b.vx, c.vx, d.vx) : mix(a.vz, b.vz, c.vz, d.vz), mix(a.foam, b.foam, c.foam, d.foam)};
}

// New velocity through the face between cells 0 and 1, positive from 0 to 1. The sign of the
// summed depths decides whether the face follows the water or the lava rule.
float face_velocity(const Consts& k, float adv, float d0, float d1, float land0, float land1, int x, int z,
                    float& pressure, float& bonus) {
  float s0 = land0 + std::fabs(d0), s1 = land1 + std::fabs(d1);
  float w = (s0 - s1) * k.p;
  float u;
  if (d0 + d1 < 0) {
    // Lava moves only once the push exceeds the yield. With dt = 0.05, p is 0.5 and e is 0.05, so
    // a surface difference up to about 0.1 gives no push.
    if (std::fabs(w) <= k.e)
      w = 0;
    else
      w -= std::copysign(k.e, w);
    u = adv * k.zl + 0.3f * w;
    float thick = lava_factor(x, z) * (std::max(0.0f, -d0) + std::max(0.0f, -d1));
    // Thin lava stands still, and the ramp reaches 1 at 0.2, so the speed has no jump there; a
    // thickness of 0.125 halves it.
    if (thick < 0.05f)
      u = 0;
    else if (thick < 0.2f)
      u *= (thick - 0.05f) * 6.6666665f;
  } else {
    u = adv * k.zw + w;
  }
  // The giving side needs fluid of its own and a surface above the other side's land. A face
  // between two dry cells therefore counts as blocked too.
  bool blocked = u >= 0 ? std::min(std::fabs(d0), s0 - land1) <= 0 : std::min(std::fabs(d1), s1 - land0) <= 0;
  if (blocked) {
    u = 0;
    bonus += 0.01f;
  }
  // Handed back even for a blocked face, since the push against it still makes foam.
  pressure = w;
  return u;
}

// Reads only the old state and writes only the new one; updating in place would let a cell see
// neighbours already stepped.
void update_velocities(const Consts& k) {
  const Water* old = tmpw;
  const float* land = hmap;
  for (int z = 0; z < HMAP_SIZE; ++z)
    for (int x = 0; x < HMAP_SIZE; ++x) {
      int i = hm_index(x, z);
      int ixp = hm_index(x + 1, z), ixm = hm_index(x - 1, z);
      int izp = hm_index(x, z + 1), izm = hm_index(x, z - 1);
      const Water& c = old[i];
      float bonus = 0, w, dz;
      // The z velocity at the x face, which stores none itself: the mean of the four z faces
      // around it.
      float vzbar = (c.vz + old[ixp].vz + old[izm].vz + old[hm_index(x + 1, z - 1)].vz) * 0.25f;
      Sample ax = sample_grid(old, float(x) - c.vx * k.dt, float(z) - vzbar * k.dt, true);
      float u = face_velocity(k, ax.vel, c.depth, old[ixp].depth, land[i], land[ixp], x, z, w, bonus);
      float vxbar = (old[ixm].vx + c.vx + old[izp].vx + old[hm_index(x - 1, z + 1)].vx) * 0.25f;
      Sample az = sample_grid(old, float(x) - vxbar * k.dt, float(z) - c.vz * k.dt, false);
      float v = face_velocity(k, az.vel, c.depth, old[izp].depth, land[i], land[izp], x, z, dz, bonus);
      // The weights add up to 8, which the 0.125 in foamKeep turns back into a mean before the
      // fade.
      float around = 2 * ax.foam + 2 * az.foam + old[izp].foam + old[ixm].foam + old[ixp].foam + old[izm].foam;
      float foam = 3.2f * w * w + 3.2f * dz * dz + bonus + around * k.foamKeep;
      water[i] = {c.depth, u, v, std::min(1.0f, foam)};
    }
}

// Both means are taken before any colour is written. The cell weighs 4 and its neighbours 1 each,
// hence 0.125; the cell moves further toward the mean than they do.
void smooth_lava_colors(int x, int z) {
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

// Applies evaporation or solidification and returns how much may flow out. f is the depth at the
// start of the step, while water[i] may already have been changed by cells handled earlier in the
// pass.
float prepare_cell(const Consts& k, int x, int z, float f) {
  int i = hm_index(x, z);
  Water& c = water[i];
  if (f > 0) {
    // Lava from an earlier cell may have used up this water; nothing may then leave as water.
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
  // Up to 0.003 solidifies whole, more only in part: a depth of 1 at dt = 0.05 loses 0.0025.
  if (g > 0.003f) g *= std::min(1.0f, 0.05f * k.dt);
  g = std::min(g, -c.depth);
  c.depth += g;
  solidify_lava(i, g);
  smooth_lava_colors(x, z);
  // Limited by the starting depth, so lava that arrived in this pass does not travel on in the
  // same step, and by what is left.
  return std::min(-f - g, -c.depth);
}

// Moves fluid in place, row by row, so the visiting order is part of the result.
void transport(const Consts& k) {
  for (int z = 0; z < HMAP_SIZE; ++z)
    for (int x = 0; x < HMAP_SIZE; ++x) {
      int i = hm_index(x, z);
      float f = tmpw[i].depth;
      if (f == 0) continue;
      float avail = prepare_cell(k, x, z, f);
      if (!(avail > 0)) continue;
      const int nb[4] = {hm_index(x - 1, z), hm_index(x, z - 1), hm_index(x + 1, z), hm_index(x, z + 1)};
      // Outflow speed toward each neighbour; the west and north faces belong to those neighbours
      // and point inward, hence the minus.
      float speed[4] = {-water[nb[0]].vx, -water[nb[1]].vz, water[i].vx, water[i].vz};
      float limit = hmap[i] + avail, sum = 0;
      for (int n = 0; n < 4; ++n) {
        if (!(speed[n] > 0) || hmap[nb[n]] > limit) speed[n] = 0;
        sum += speed[n];
      }
      float cap = 4 * k.dt * sum;
      if (!(cap > 0.001f)) continue;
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
}

void simWater(float dt) {
  // The old state moves to tmpw, and update_velocities then fills every cell of water before
  // transport changes depths.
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

}  // namespace ref

}  // namespace

TEST_F(SimTest, StepMatchesThePlainFormBitForBit) {
  const float speeds[] = {0.0f, 1.0f, 40.0f, 3000.0f, 1e11f};
  uint64_t rs = 0x1234abcdull;
  for (float speed : speeds) {
    fluidtest::make_world(rs, speed, 60, 20);
    fluidtest::Snapshot start;
    for (int s = 0; s < 6; ++s) simWater(0.05f);
    fluidtest::Snapshot fast;
    std::vector<VaporCall> fastVapor(vapor_calls.begin() + long(start.vapor), vapor_calls.end());
    start.restore();
    // Cuts the log back to its length at the start, so that both runs append from the same point.
    vapor_calls.resize(start.vapor);
    for (int s = 0; s < 6; ++s) ref::simWater(0.05f);
    fluidtest::Snapshot plain;
    std::vector<VaporCall> plainVapor(vapor_calls.begin() + long(start.vapor), vapor_calls.end());
    EXPECT_TRUE(fast.same(plain)) << "speed " << speed;
    // Must hold before the memcmp, which reads as many entries from both lists.
    ASSERT_EQ(fastVapor.size(), plainVapor.size()) << "speed " << speed;
    EXPECT_EQ(std::memcmp(fastVapor.data(), plainVapor.data(), fastVapor.size() * sizeof(VaporCall)), 0);
    // Guards against an empty comparison: at the three lower speeds the worlds have to produce
    // vapour.
    EXPECT_FALSE(fastVapor.empty() && speed < 100) << "the worlds make water meet lava";
  }
}
