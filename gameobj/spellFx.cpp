// The spells' effects: glows, smoke and sparks in the program's particle pools for
// missiles in flight, hits, sources, fires and the spells lying in the world.
#include <cmath>

#include "fx/commonFx.h"
#include "fx/fxRamps.h"
#include "spells.h"

namespace gobj {

// The effect functions turn a position, or an object whose position is fetched first, into
// particles through four helpers: glow, smoke, sparks and explosion. Glows and sparks go to the
// glow pool, smoke to the blend pool. The functions keep no state between calls except this
// generator, so how dense a lasting effect looks depends on how often its owner calls. Positions
// that are not finite are dropped before particles are made from them.
RandomGen spell_rng(0x5eed5a11u);

namespace {

// Atlas cells: the glow atlas's soft and sharp round glows, the blend atlas's puffs.
constexpr float SOFT_GLOW_U = 64, SOFT_GLOW_V = 64;
constexpr float SHARP_GLOW_U = 128, SHARP_GLOW_V = 128;
constexpr float CELL = 64;

float rs() { return spell_rng.nextSigned(); }
float rf() { return spell_rng.nextFloat(); }

// Null gives the origin instead of failing, so callers may fetch first and test the pointer
// afterwards, but they must test it or the effect would appear at the origin.
vec4f obj_pos(BaseObject* obj) {
  vec4f p = v_make(0, 0, 0, 1);
  if (obj) static_cast<GameObj*>(obj)->get_pos(p);
  return p;
}

bool finite_pos(vec4f p) { return std::isfinite(v_getx(p)) && std::isfinite(v_gety(p)) && std::isfinite(v_getz(p)); }

// The sharp flag picks the other atlas cell; a random starting angle keeps repeated glows from
// looking alike.
void glow(vec4f pos, vec4f vel, vec4f accel, float life, float size, D3dColor color, bool sharp = false) {
  add_glow_particle(pos, vel, accel, life, 0, size, color, sharp ? SHARP_GLOW_U : SOFT_GLOW_U,
                    sharp ? SHARP_GLOW_V : SOFT_GLOW_V, CELL, rf() * 6.28f, 0, &glow_std_fade_anim, nullptr,
                    nullptr);
}

void smoke(vec4f pos, vec4f vel, float life, float size, D3dColor color) {
  // Picks one of 8 columns and 4 rows of puffs, 64 apart: a random 0.6 gives int(4.8) = 4, so u is
  // 256.
  float u = float(int(rf() * 8) * 64), v = float(int(rf() * 4) * 64);
  add_blend_particle(pos, vel, v_make(0, 0.3f, 0, 0), life, 0, size, color, u, v, CELL, rf() * 6.28f, 1.5f * rs(),
                     &blend_std_fade_anim, &size_05_2_anim, nullptr);
}

// Sparks thrown out of a point, falling back.
void sparks(vec4f pos, int n, float speed, D3dColor color) {
  for (int i = 0; i < n; ++i) {
    // The upward part is at least 0.3 of speed, so sparks first rise and then fall under the -9.8:
    // a speed of 4 gives from 1.2 up to 5.2.
    vec4f v = v_make(rs() * speed, (0.3f + rf()) * speed, rs() * speed, 1.5f);
    glow(pos, v, v_make(0, -9.8f, 0, 0), 0.4f + 0.4f * rf(), 0.25f, color, true);
  }
}

// The radius scales the whole blast: 3.5, as for a meteor, gives a flash of size 8.75, sparks of
// speed 10.5 and puffs of size 2.8. The number of puffs stays at 8.
void explosion(vec4f pos, float radius, D3dColor flash, D3dColor smokeColor, int sparkCount) {
  if (!finite_pos(pos)) return;
  glow(pos, v_zero(), v_zero(), 0.35f, radius * 2.5f, flash);
  sparks(pos, sparkCount, radius * 3, flash);
  for (int i = 0; i < 8; ++i) {
    vec4f v = v_make(rs() * radius, 1 + rf() * radius, rs() * radius, 1.0f);
    smoke(v_add(pos, v_make(rs(), 0.5f, rs(), 0)), v, 1.5f + rf(), radius * 0.8f, smokeColor);
  }
}

}  // namespace

void spawn_water_vapor_fx(int x, int z, float surface_height, float amount) {
  // The amount is turned into an int below, which has no defined result for NaN or infinity, so
  // both must be refused first.
  if (!std::isfinite(surface_height) || !std::isfinite(amount) || amount <= 0) return;
  // An amount of 0.12 makes 1 + 2 = 3 puffs; from 0.25 on it stays at 6.
  int n = std::min(6, 1 + int(amount * 20));
  for (int i = 0; i < n; ++i) {
    vec4f p = v_make(float(x) + rf(), surface_height + 0.2f, float(z) + rf(), 1);
    smoke(p, v_make(rs() * 0.3f, 1.5f + rf(), rs() * 0.3f, 0.5f), 1.5f + rf(), 1.2f, D3dColor(0x90E8E8F0u));
  }
}

void spawn_volcano_smoke_fx(vec4f pos) {
  if (!finite_pos(pos)) return;
  // One call is a fixed small batch. NaturalVolcano makes its eruption look thicker by calling
  // every 0.15 instead of every 0.8.
  for (int i = 0; i < 2; ++i)
    smoke(v_add(pos, v_make(rs(), 0.5f, rs(), 0)), v_make(rs() * 0.8f, 3 + 2 * rf(), rs() * 0.8f, 0.2f), 4 + 2 * rf(),
          3.0f, D3dColor(0xC0302C28u));
  glow(v_add(pos, v_make(0, 0.5f, 0, 0)), v_make(0, 1.5f, 0, 0.5f), v_zero(), 0.8f, 2.5f, D3dColor(0xFFFF6010u));
  sparks(pos, 3, 4, D3dColor(0xFFFF8020u));
}

void lightning_hit_fx(vec4f pos) {
  explosion(pos, 1.0f, D3dColor(0xFFC8D8FFu), D3dColor(0x80606060u), 12);
}

void spawn_spellobj_fx(BaseObject* obj) {
  if (!obj) return;
  vec4f p = obj_pos(obj);
  if (!finite_pos(p)) return;
  for (int i = 0; i < 3; ++i) {
    float a = 6.2831853f * rf();
    vec4f at = v_add(p, v_make(0.7f * std::cos(a), rf() * 0.6f, 0.7f * std::sin(a), 0));
    glow(at, v_make(0, 1.2f, 0, 0.5f), v_zero(), 1.0f, 0.5f, D3dColor(0xFFFFE070u));
  }
  // This still glow lives 0.3, so it needs repeated calls to look steady.
  glow(p, v_zero(), v_zero(), 0.3f, 1.2f, D3dColor(0x80FFF0A0u));
}

void spawn_meteor_fx(BaseObject* meteor) {
  vec4f p = obj_pos(meteor);
  if (!meteor || !finite_pos(p)) return;
  // The glow stays where it was made and soon dies, so calls along the flight leave a short trail.
  glow(p, v_zero(), v_zero(), 0.2f, 3.0f, D3dColor(0xFFFF7020u));
  smoke(p, v_make(rs(), rs(), rs(), 0.5f), 2.0f, 2.0f, D3dColor(0xA0403830u));
  sparks(p, 2, 3, D3dColor(0xFFFFA040u));
}

void meteor_explode_fx(vec4f pos) {
  explosion(pos, 3.5f, D3dColor(0xFFFF8030u), D3dColor(0xC0403830u), 40);
}

void spawn_water_sink_fx(vec4f pos) {
  if (!finite_pos(pos)) return;
  for (int i = 0; i < 4; ++i) {
    float a = 6.2831853f * rf(), r = 3 + 2 * rf();
    vec4f at = v_add(pos, v_make(r * std::cos(a), 0.3f, r * std::sin(a), 0));
    // The speed is the offset reversed and the life is 1, so a glow starting 4 away covers those 4
    // and ends at the centre, 0.2 below pos.
    vec4f in = v_make(-std::cos(a) * r, -0.5f, -std::sin(a) * r, 0);
    glow(at, in, v_zero(), 1.0f, 0.6f, D3dColor(0xFF3070FFu));
  }
}

void spawn_water_source_fx(vec4f pos) {
  if (!finite_pos(pos)) return;
  for (int i = 0; i < 4; ++i) {
    // The life suits the arc: thrown up at 4 against 9.8, a drop has risen 3.2 and fallen 3.1
    // after 0.8, about back at its starting height.
    vec4f v = v_make(rs() * 1.5f, 3 + 2 * rf(), rs() * 1.5f, 0.2f);
    glow(v_add(pos, v_make(0, 0.3f, 0, 0)), v, v_make(0, -9.8f, 0, 0), 0.8f, 0.5f, D3dColor(0xFF60A0FFu), true);
  }
}

void spawn_magic_missile_fx(BaseObject* missile) {
  vec4f p = obj_pos(missile);
  if (!missile || !finite_pos(p)) return;
  glow(p, v_zero(), v_zero(), 0.25f, 1.0f, D3dColor(0xFFB070FFu));
  glow(p, v_make(rs(), rs(), rs(), 1), v_zero(), 0.6f, 0.3f, D3dColor(0xFFE0C0FFu), true);
}

void spawn_waterball_missile_fx(BaseObject* missile) {
  vec4f p = obj_pos(missile);
  if (!missile || !finite_pos(p)) return;
  glow(p, v_zero(), v_zero(), 0.25f, 1.4f, D3dColor(0xFF4080FFu));
  glow(p, v_make(rs(), -1, rs(), 0.5f), v_make(0, -9.8f, 0, 0), 0.5f, 0.25f, D3dColor(0xFF90C0FFu), true);
}

void spawn_fireball_fx(BaseObject* missile) {
  vec4f p = obj_pos(missile);
  if (!missile || !finite_pos(p)) return;
  glow(p, v_zero(), v_zero(), 0.25f, 1.6f, D3dColor(0xFFFF8020u));
  smoke(p, v_make(rs() * 0.3f, 0.5f, rs() * 0.3f, 0.5f), 1.0f, 0.8f, D3dColor(0x80403020u));
}

void fireball_explode_fx(vec4f pos) {
  explosion(pos, 1.8f, D3dColor(0xFFFF9030u), D3dColor(0xA0302820u), 20);
}

void burn_fx(vec4f pos, float radius) {
  if (!finite_pos(pos)) return;
  // The square root spreads flames evenly over the disc: a random 0.25 gives half the radius,
  // which encloses a quarter of the area. Without it they would crowd at the centre.
  float a = 6.2831853f * rf(), r = radius * std::sqrt(rf());
  vec4f at = v_add(pos, v_make(r * std::cos(a), 0.2f, r * std::sin(a), 0));
  glow(at, v_make(0, 1.5f + rf(), 0, 0.5f), v_zero(), 0.6f, 0.8f, D3dColor(0xFFFF7018u));
  // About three calls in ten add smoke, so a fire calling every 0.1 gives roughly three puffs per
  // second.
  if (rf() < 0.3f) smoke(at, v_make(0, 1.5f, 0, 0.3f), 2.0f, 1.0f, D3dColor(0x80302820u));
}

void heal_fx(vec4f pos, float radius) {
  if (!finite_pos(pos)) return;
  for (int i = 0; i < 24; ++i) {
    // Even over the disc, as in burn_fx, but all 24 glows come at once.
    float a = 6.2831853f * rf(), r = radius * std::sqrt(rf());
    vec4f at = v_add(pos, v_make(r * std::cos(a), 0.3f, r * std::sin(a), 0));
    glow(at, v_make(0, 1 + rf(), 0, 0.3f), v_zero(), 1.2f, 0.6f, D3dColor(0xFF70FF70u));
  }
}

void burst_fx(vec4f pos, float radius, D3dColor color) {
  if (!finite_pos(pos)) return;
  for (int i = 0; i < 16; ++i) {
    // Steps of 22.5 degrees without chance draw an even ring exactly at the radius, showing how
    // far the effect reaches.
    float a = 6.2831853f * float(i) / 16;
    vec4f at = v_add(pos, v_make(radius * std::cos(a), 0.3f, radius * std::sin(a), 0));
    glow(at, v_make(0, 2, 0, 0.3f), v_zero(), 1.0f, 0.8f, color);
  }
}

}  // namespace gobj
