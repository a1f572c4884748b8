// What the spells do to the land and its fluids. Land changes go into the target
// heights, so the land morphs toward them with its sound; water and lava go into the
// fluid grid through the cell operations that turn one into land where they meet.
#include <cmath>

#include "audio/soundScript.h"
#include "missiles.h"
#include "roadObjects.h"
#include "world/hmGen.h"
#include "world/hmWater.h"
#include "world/worldScriptApi.h"

#include "monsters.h"

namespace gobj {

using namespace HeightmapData;

namespace {

// Applies spell effects to discs, segments or single points of the grid, after checking that the
// map exists and the position is finite. Heights are written to target_hmap, while surface layers
// and fluid depths change at once, so code that needs the finished shape must read the target
// heights. The disc helper hands each cell a falloff value, and the water spells run it twice,
// first to sum the weights and then to share out the amount.
constexpr D3dColor ASH_COLOR = 0xFF2A2826u;
constexpr D3dColor GRASS_COLOR = 0xFF3E7A2Cu;
constexpr float CRACK_WIDTH = 2.2f;
constexpr float CRACK_DEPTH = 3.5f;

// The height of p is not checked, so callers that need it take it from the land.
bool usable(vec4f p) { return hmap && std::isfinite(v_getx(p)) && std::isfinite(v_getz(p)); }

// Every cell of the disc with its squared distance over r^2 (0 at the centre, < 1).
template <class F>
void for_disc(float cx, float cz, float r, F f) {
  // Written as a negation so that NaN is refused too. A radius above 128 visits no cell at all; it
  // is not clamped.
  if (!(r > 0) || r > 128) return;
  float r2 = r * r;
  for (int z = hm_ceil(cz - r); z <= hm_floor(cz + r); ++z)
    for (int x = hm_ceil(cx - r); x <= hm_floor(cx + r); ++x) {
      float dx = float(x) - cx, dz = float(z) - cz, d2 = dx * dx + dz * dz;
      // The rim itself is left out. With r = 2 centred on a cell, nine cells pass, with values 0,
      // 0.25 and 0.5, and the cell two steps away (4 < 4) does not.
      if (d2 < r2) f(hm_index(x, z), d2 / r2);
    }
}

// The four cells round a point with their bilinear weights.
template <class F>
void for_corners(vec4f p, F f) {
  float x = v_getx(p), z = v_getz(p);
  int xi = hm_floor(x), zi = hm_floor(z);
  float fx = x - float(xi), fz = z - float(zi);
  // The weights add up to 1, so a shared amount is kept whole. For x = 10.25, z = 4.5 they are
  // 0.375, 0.125, 0.375 and 0.125.
  f(hm_index(xi, zi), (1 - fx) * (1 - fz));
  f(hm_index(xi + 1, zi), fx * (1 - fz));
  f(hm_index(xi, zi + 1), (1 - fx) * fz);
  f(hm_index(xi + 1, zi + 1), fx * fz);
}

}  // namespace

void apply_fireball(vec4f pos, float radius) {
  if (!usable(pos) || !(radius > 0)) return;
  // Damage reaches two units beyond the disc that is burnt and dug.
  damage_in_radius(pos, radius + 2.0f, 40.0f);
  float x = v_getx(pos), z = v_getz(pos);
  float steam = 0;
  int burnt = 0;
  for_disc(x, z, radius, [&](int cell, float t) {
    float& depth = water[cell].depth;
    if (depth > 0) {
      // Boils off at most 0.6 at the centre, fading to nothing at the rim, and never more than the
      // cell holds.
      float take = std::min(depth, 0.6f * (1 - t));
      depth -= take;
      steam += take;
    }
    Surface& s = surface[cell];
    // t is a squared ratio, so 0.7 means about 0.84 of the radius. Cells already turned to ash no
    // longer count as grass and don't feed a new fire.
    if (t < 0.7f && s.groundType() != GT_HOUSE && s.surfaceType() == ST_GRASS) {
      s.blendSurfaceLayer(ASH_COLOR, 0.8f, ST_ASH);
      ++burnt;
    }
  });
  circle_brush(x, z, radius, -radius * 0.25f, 1.0f, target_hmap);
  if (burnt) start_fire(on_land(pos), radius * 0.7f);
  fireball_explode_fx(pos);
  play_sound_event(steam > 0.05f ? SE_fireball_hit_water : SE_fireball_hit, pos, v_zero());
}

void add_water_globe(vec4f pos, float amount) {
  if (!usable(pos) || !(amount > 0) || !std::isfinite(amount)) return;
  // The disc's area grows with the amount: 50 gives a radius of about 4.8. The limits take hold
  // below roughly 4.9 and above roughly 314, where the water gets shallower or deeper instead of
  // the disc changing.
  float r = std::min(12.0f, std::max(1.5f, std::sqrt(amount / 3.14159265f) * 1.2f));
  float sum = 0;
  for_disc(v_getx(pos), v_getz(pos), r, [&](int, float t) { sum += 1 - t; });
  if (sum <= 0) return;
  // Dividing by the summed weights makes the shares add up to amount, however many cells the disc
  // covers.
  for_disc(v_getx(pos), v_getz(pos), r, [&](int cell, float t) { add_water(cell, amount * (1 - t) / sum); });
  spawn_water_source_fx(pos);
}

void carve_crack(vec4f from, vec4f to) {
  if (!usable(from) || !usable(to)) return;
  // The segment from its start, on the torus; cells are carved over [0, length) along
  // it, so a crack carved in consecutive pieces takes each cell once.
  vec4f d = wrap_torus(v_sub(to, from));
  float dx = v_getx(d), dz = v_getz(d), len = std::sqrt(dx * dx + dz * dz);
  // Too short a segment has no usable direction, and the division below would blow up.
  if (len < 1e-3f) return;
  float ux = dx / len, uz = dz / len;
  float reach = CRACK_WIDTH * 1.8f;
  float x0 = v_getx(from), z0 = v_getz(from);
  // The box is built from x0 + dx and not from the end point, so a crack over the world's seam
  // gets a small box instead of one spanning the map.
  int xa = hm_floor(std::min(x0, x0 + dx) - reach), xb = hm_ceil(std::max(x0, x0 + dx) + reach);
  int za = hm_floor(std::min(z0, z0 + dz) - reach), zb = hm_ceil(std::max(z0, z0 + dz) + reach);
  for (int z = za; z <= zb; ++z)
    for (int x = xa; x <= xb; ++x) {
      float px = float(x) - x0, pz = float(z) - z0;
      float s = px * ux + pz * uz;
      if (s < 0 || s >= len) continue;
      // The distance from the crack's line, as the cross product with its unit direction.
      float off = std::fabs(px * -uz + pz * ux);
      int cell = hm_index(x, z);
      if (off < CRACK_WIDTH) {
        float k = 1 - off / CRACK_WIDTH;
        // Jagged floor: the noise of the cell varies the depth a little.
        float jag = 0.8f + 0.4f * lava_factor(x, z);
        // The square makes the walls steepen toward the middle: before the jag, the cut is 3.5
        // deep on the line and 0.875 at half the width.
        target_hmap[cell] -= CRACK_DEPTH * k * k * jag;
        surface[cell].blendColor(0xFF3A3430u, 0.5f * k);
      } else if (off < reach) {
        // A raised lip along both sides, 0.4 high at the edge of the cut and down to nothing at
        // 3.96 from the line.
        target_hmap[cell] += 0.4f * (1 - (off - CRACK_WIDTH) / (reach - CRACK_WIDTH));
      }
    }
}

void create_hill(vec4f pos, float radius, float height) {
  if (!usable(pos) || !(radius > 0) || !std::isfinite(height)) return;
  circle_brush(v_getx(pos), v_getz(pos), radius, height, 1.0f, target_hmap);
}

void volcano_cone(vec4f pos, float radius, float height) {
  if (!usable(pos) || !(radius > 0) || !std::isfinite(height)) return;
  float x = v_getx(pos), z = v_getz(pos);
  circle_brush(x, z, radius, height, 0.5f, target_hmap);
  // For a radius of 10 and a height of 8 this brush has radius 2 and height -2.4. It must follow
  // the cone, into whose top it cuts.
  circle_brush(x, z, radius * 0.2f, -height * 0.3f, 1.0f, target_hmap);  // the crater on top
  for_disc(x, z, radius, [&](int cell, float t) {
    Surface& s = surface[cell];
    if (s.groundType() != GT_HOUSE) s.blendSurfaceLayer(ASH_COLOR, 0.7f * (1 - t), ST_ASH);
  });
}

void add_magic_volcano(vec4f pos) {
  if (!usable(pos)) return;
  volcano_cone(pos, 10, 8);
  vec4f top = on_land(pos);
  // The cone is so far only in the target heights, so the source is put at the height the land is
  // going to reach, not at the present ground.
  top = v_make(v_getx(top), target_hmap[hm_index(hm_nearest(v_getx(top)), hm_nearest(v_getz(top)))], v_getz(top), 1);
  spawn_object<LavaSource>(top);
  play_sound_event(SE_volcano_explosion, top, v_zero());
  spawn_volcano_smoke_fx(top);
}

void add_source_lava(vec4f pos, float amount) {
  if (!usable(pos) || !(amount > 0) || !std::isfinite(amount)) return;
  for_corners(pos, [&](int cell, float w) {
    // A point exactly on a cell gives its neighbours weight 0, and those are skipped.
    if (w > 0) add_lava(cell, amount * w);
  });
}

void add_source_water(vec4f pos, float amount) {
  if (!usable(pos) || !(amount > 0) || !std::isfinite(amount)) return;
  for_corners(pos, [&](int cell, float w) {
    if (w > 0) add_water(cell, amount * w);
  });
}

void add_water_source(vec4f pos) {
  if (!usable(pos)) return;
  WaterSource* s = spawn_object<WaterSource>(on_land(pos));
  spawn_water_source_fx(s->pos);
  play_sound_event(SE_spell_discharge, s->pos, v_zero());
}

void simulate_water(float dt) {
  // A step outside (0, 1] is dropped whole, not shortened; NaN fails the test as well.
  if (hmap && dt > 0 && dt <= 1) simWater(dt);
}

void heal_land(vec4f pos, float radius) {
  if (!usable(pos) || !(radius > 0)) return;
  float x = v_getx(pos), z = v_getz(pos);
  float mean = get_average_circle_height(x, z, radius, target_hmap);
  flatten_circle(x, z, radius, mean, 0.6f, 2.0f, target_hmap);
  for_disc(x, z, radius, [&](int cell, float t) {
    Surface& s = surface[cell];
    // Houses and cells with any fluid keep their surface; only their target heights take part in
    // the flattening.
    if (s.groundType() == GT_HOUSE || water[cell].depth != 0) return;
    if (s.surfaceType() == ST_ASH || s.surfaceType() == ST_NONE) s.blendSurfaceLayer(GRASS_COLOR, 1 - t, ST_GRASS);
  });
  for (BaseObject* obj : BurnEffect_list) {
    ModObject* fire = static_cast<ModObject*>(obj);
    if (!(fire->flags & BaseObject::DESTROYED) && torus_distance(fire->pos, pos) < radius) fire->destroy();
  }
}

float drain_water(vec4f pos, float radius, float amount) {
  if (!usable(pos) || !(amount > 0)) return 0;
  float sum = 0;
  for_disc(v_getx(pos), v_getz(pos), radius, [&](int, float t) { sum += 1 - t; });
  if (sum <= 0) return 0;
  float taken = 0;
  for_disc(v_getx(pos), v_getz(pos), radius, [&](int cell, float t) {
    float depth = water[cell].depth;
    if (depth <= 0) return;
    // What a shallow cell can't give is not asked of the others, so the result may be less than
    // amount. Callers should count on the returned value.
    float take = std::min(depth, amount * (1 - t) / sum);
    add_water(cell, -take);
    taken += take;
  });
  return taken;
}

bool can_build_at(vec4f pos, float radius) {
  if (!usable(pos)) return false;
  // Snapped to the nearest cell just as raise_building does, so the test is centred where the
  // building will stand.
  float x = float(hm_nearest(v_getx(pos))), z = float(hm_nearest(v_getz(pos)));
  bool dry = true;
  for_disc(x, z, radius, [&](int cell, float) { dry &= water[cell].depth == 0; });
  return dry && test_circle_mark(x, z, radius, MARK_HOUSE, 0);
}

void raise_building(vec4f pos, int variant) {
  if (!usable(pos)) return;
  int x = hm_nearest(v_getx(pos)), z = hm_nearest(v_getz(pos));
  float r = variant == -1 ? 15.0f : variant == -2 ? 5.0f : 6.0f;
  // The level comes from the inner 0.6 of the site, 9 units for variant -1, so slopes at the edge
  // don't tilt the choice. The ground is flattened to it before the house is placed on the same
  // heights.
  float h = get_average_circle_height(float(x), float(z), r * 0.6f, target_hmap);
  flatten_circle(float(x), float(z), r, h, 1.0f, 3.0f, target_hmap);
  placeHouse(x, z, variant, target_hmap, false);
  mark_circle(float(x), float(z), r + 1, MARK_PLACE, 0);
  burst_fx(on_land(pos), r * 0.5f, 0xFFC0B090u);
  play_sound_event(SE_spell_discharge, on_land(pos), v_zero());
}

}  // namespace gobj
