// Lightning: the bolt from a hand or a storm cloud to what it strikes (the nearest
// creature in reach, else the land), its scorch and fire, and the storm cloud.
#include <cmath>

#include "audio/soundScript.h"
#include "core/torus.h"
#include "fx/lightning.h"
#include "missiles.h"
#include "roadObjects.h"
#include "world/hmData.h"
#include "world/worldScriptApi.h"

#include "monsters.h"

namespace gobj {

// Each bolt ends in strike_lightning(), which joins the visible arc, damage, sound, scorch and
// fire. cast_lightning() turns a chosen creature into an end point for it, while the storm cloud's
// update() runs its own timers and aims either at a creature found by pick_lightning_target() or
// at a random spot of land below. The cloud lives until its life runs out and then destroys
// itself.
GAMEOBJ_CLASS(ThunderstormObject, CLS_ThunderstormObject);

namespace {

constexpr float LIGHTNING_REACH = 30;

}  // namespace

// The best distance starts at the reach and must be beaten, so a creature exactly 30 away is not
// taken, and between equals the first one in list order wins. Null means nothing is in reach.
BaseObject* pick_lightning_target(vec4f from) {
  if (!std::isfinite(v_getx(from)) || !std::isfinite(v_getz(from))) return nullptr;
  BaseObject* best = nullptr;
  float bestDist = LIGHTNING_REACH;
  for (DynArray<BaseObject*>* list : {&WyvernMonster_list, &LandMonster_list, &BirdMonster_list, &Tentacle_list})
    for (BaseObject* obj : *list) {
      if (obj->flags & BaseObject::DESTROYED) continue;
      vec4f p;
      static_cast<GameObj*>(obj)->get_pos(p);
      float d = torus_distance(from, p);
      if (d < bestDist) {
        best = obj;
        bestDist = d;
      }
    }
  return best;
}

void cast_lightning(vec4f from, BaseObject* target) {
  // A null target is ignored, so the result of pick_lightning_target() can be passed straight in.
  if (!target) return;
  vec4f to;
  static_cast<GameObj*>(target)->get_pos(to);
  strike_lightning(from, to);
}

void strike_lightning(vec4f from, vec4f to) {
  if (!HeightmapData::hmap) return;
  // One non-finite coordinate would spread into the effects, the damage and the land brush, so the
  // strike is dropped before any of them starts.
  for (float c : {v_getx(from), v_gety(from), v_getz(from), v_getx(to), v_gety(to), v_getz(to)})
    if (!std::isfinite(c)) return;
  // Takes the short way across the world's edge, so a bolt between two points on either side of
  // the seam does not span the whole map.
  vec4f d = wrap_torus(v_sub(to, from));
  float len = v_getx(v_len3(v_make(v_getx(d), v_gety(d), v_getz(d), 0)));
  vec4f ctrl = v_mul(v_make(v_getx(d), v_gety(d), v_getz(d), 0), 0.3f);
  add_lightning_fx(from, to, ctrl, 0.35f, 3.0f, 0.08f * len, 0.5f, D3dColor(0xFFC8D8FFu), 24);
  lightning_hit_fx(to);
  damage_in_radius(to, 2.5f, 60.0f);
  play_sound_event(SE_thstorm_lightning, to, v_zero());
  // The land where it strikes: a small scorch that sets grass alight.
  vec4f ground = on_land(to);
  // Only a hit at most 1 above the land marks it: with ground at 5, a strike at 6 scorches and one
  // at 6.5, on a flying creature say, does not.
  if (v_gety(to) <= v_gety(ground) + 1.0f) {
    circle_brush(v_getx(ground), v_getz(ground), 1.5f, -0.3f, 1.0f, HeightmapData::target_hmap);
    const HeightmapData::Surface& s = HeightmapData::surface[hm_index(hm_nearest(v_getx(ground)), hm_nearest(v_getz(ground)))];
    if (s.surfaceType() == ST_GRASS) start_fire(ground, 1.5f);
  }
}

// ---- the storm ----

void ThunderstormObject::update(float dt) {
  float x = v_getx(pos), z = v_getz(pos);
  // Refreshed before anything else, since the rectangle has to follow pos.
  update_proximity(this, v_make(x - STORM_RADIUS, z - STORM_RADIUS, x + STORM_RADIUS, z + STORM_RADIUS));
  life -= dt;
  if (life <= 0) {
    destroy();
    return;
  }
  fxTimer -= dt;
  if (fxTimer <= 0) {
    fxTimer = 0.1f;
    spawn_magic_missile_fx(this);
  }
  strikeTimer -= dt;
  if (strikeTimer > 0) return;
  // The next strike comes 0.6 to 1.2 seconds later.
  strikeTimer = 0.6f + 0.6f * spell_rng.nextFloat();
  vec4f below = on_land(pos);
  vec4f to;
  // The search starts from the land under the cloud, but its reach differs from the storm's, so
  // the creature found must also be within STORM_RADIUS of the cloud.
  if (BaseObject* t = pick_lightning_target(below); t && torus_distance(static_cast<ModObject*>(t)->pos, pos) < STORM_RADIUS) {
    static_cast<GameObj*>(t)->get_pos(to);
  } else {
    // The square root spreads strikes evenly over the disc: a draw of 0.25 gives half the radius,
    // which encloses a quarter of the area. Without it they would crowd the centre.
    float a = 6.2831853f * spell_rng.nextFloat(), r = STORM_RADIUS * std::sqrt(spell_rng.nextFloat());
    to = on_land(v_add(pos, v_make(r * std::cos(a), 0, r * std::sin(a), 0)));
  }
  vec4f from = v_add(pos, v_make(4 * spell_rng.nextSigned(), 0, 4 * spell_rng.nextSigned(), 0));
  strike_lightning(from, to);
}

// fxTimer is not saved; it only paces the cloud's effect. The order must match loadState().
void ThunderstormObject::saveState(OutputStream& out) {
  out.writeVec4f(pos);
  out.writeFloat(life);
  out.writeFloat(strikeTimer);
}

void ThunderstormObject::loadState(InputStream& in) {
  pos = in.readVec4f();
  check_loaded_pos(pos, in, "storm position");
  // A loaded life of zero or less is accepted, and the next update() then destroys the cloud.
  life = check_loaded_float(in.readFloat(), -1, 1e4f, in, "storm life");
  strikeTimer = check_loaded_float(in.readFloat(), -1, 100, in, "storm strike timer");
}

}  // namespace gobj
