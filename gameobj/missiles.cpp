// The missiles of the spells: their flight to the target over the torus (trail,
// flight sound, proximity bin), the hit, and what each missile does when it hits.
#include "missiles.h"
#include "monsters.h"

#include <cmath>

#include "audio/sound.h"
#include "audio/soundScript.h"
#include "core/debug.h"
#include "core/torus.h"
#include "fx/trailFx.h"
#include "game/gameMode.h"
#include "game/universe.h"
#include "roadObjects.h"
#include "world/hmData.h"
#include "world/worldScriptApi.h"

namespace gobj {

// Flies the spells' missiles straight at their targets over the wrapped world and turns each
// arrival into a change of land, water, buildings, objects or mana. The base update moves the
// missile until it reaches the target, meets the land or outlives its life; it then marks it
// arrived and calls the class's hit, and later steps go to arrivedUpdate. Classes with state of
// their own write it after the base fields, so loading must read in that same order. The trail and
// sound handles are not saved.
GAMEOBJ_CLASS(Fireball, CLS_Fireball);
GAMEOBJ_CLASS(Waterball, CLS_Waterball);
GAMEOBJ_CLASS(FaultMissile, CLS_FaultMissile);
GAMEOBJ_CLASS(MeteorMissile, CLS_MeteorMissile);
GAMEOBJ_CLASS(HillMissile, CLS_HillMissile);
GAMEOBJ_CLASS(PitMissile, CLS_PitMissile);
GAMEOBJ_CLASS(VolcanoMissile, CLS_VolcanoMissile);
GAMEOBJ_CLASS(WaterSourceMissile, CLS_WaterSourceMissile);
GAMEOBJ_CLASS(WaterSinkMissile, CLS_WaterSinkMissile);
GAMEOBJ_CLASS(ThunderstormMissile, CLS_ThunderstormMissile);
GAMEOBJ_CLASS(HouseMissile, CLS_HouseMissile);
GAMEOBJ_CLASS(CastleMissile, CLS_CastleMissile);
GAMEOBJ_CLASS(GuardTowerMissile, CLS_GuardTowerMissile);
GAMEOBJ_CLASS(ClaimManaMissile, CLS_ClaimManaMissile);

vec4f on_world(vec4f p) { return v_make(wrap_world(v_getx(p)), v_gety(p), wrap_world(v_getz(p)), 1); }

vec4f on_land(vec4f p) {
  float x = wrap_world(v_getx(p)), z = wrap_world(v_getz(p));
  return v_make(x, land_height(x, z), z, 1);
}

// The search starts with reach as the best distance, so a ball exactly at reach still counts, and
// of two equally near the later in the list wins. Destroyed balls stay listed until the step's
// end, hence the flag test.
GameObj* nearest_mana_ball(vec4f pos, float reach) {
  GameObj* best = nullptr;
  float bestDist = reach;
  for (BaseObject* obj : ManaBall_list) {
    if (obj->flags & BaseObject::DESTROYED) continue;
    GameObj* ball = static_cast<GameObj*>(obj);
    vec4f p;
    ball->get_pos(p);
    float d = torus_distance(pos, p);
    if (d <= bestDist) {
      best = ball;
      bestDist = d;
    }
  }
  return best;
}

namespace {

// The box is min x, min z, max x, max z; its corners are not wrapped.
void stand_in_grid(GameObj* obj, vec4f pos, float r) {
  float x = v_getx(pos), z = v_getz(pos);
  update_proximity(obj, v_make(x - r, z - r, x + r, z + r));
}

}  // namespace

// ---- the flight ----

void Missile::update(float dt) {
  if (arrived) {
    arrivedUpdate(dt);
    return;
  }
  // The wrapped difference takes the short way, across the world's edge if need be.
  vec4f d = wrap_torus(v_sub(target, pos));
  d = v_make(v_getx(d), v_gety(d), v_getz(d), 0);
  float dist = v_getx(v_len3(d)), step = speed * dt;
  // On top of the target there is no direction to divide out, so the velocity is zero.
  vec4f vel = dist > 1e-5f ? v_mul(d, speed / dist) : v_zero();
  if (trail < 0) {
    trail = add_trail_fx(pos, v_zero(), v_make(0, 0.25f, 0, 0), 0.6f, D3dColor(0xFFFFD090u));
    sound = play_sound_event(flightSound(), pos, vel);
  }
  age += dt;
  // With speed 20 and dt 0.05 the step is 1: from 0.6 away the missile lands exactly on the target
  // instead of passing it. Otherwise dist is greater than step, so the division below cannot be by
  // zero.
  bool reached = dist <= step;
  vec4f next = reached ? target : v_add(pos, v_mul(d, step / dist));
  next = on_world(next);
  float ground = ground_height(v_getx(next), v_getz(next));
  // Age already includes this step. At a steady dt of 0.05 the first step compares 0.05 with 0.075
  // and ignores the land, the second compares 0.10 and heeds it, so a missile cast from the ground
  // can get away.
  bool landHit = hitsLand() && age > dt * 1.5f && v_gety(next) <= ground;
  if (landHit) next = v_make(v_getx(next), ground, v_getz(next), 1);
  pos = next;
  stand_in_grid(this, pos, 0.5f);
  add_trail_point(trail, pos, v_zero(), v_make(0, 0.25f, 0, 0));
  if (sound) update_3d_sound(sound, pos, vel);
  flightFx();
  // Running out of life also counts as a hit, wherever the missile is by then.
  if (reached || landHit || age >= life) {
    arrived = true;
    stop_trail_fx(trail);
    trail = -1;
    if (sound) fade_out_and_stop_sound(sound, 100);
    // Cleared so that onDestroy does not fade the same sound again.
    sound = 0;
    const char* name = class_name(classId());
    debug("%s lands at %.2f %.2f %.2f", name ? name : "missile", v_getx(pos), v_gety(pos), v_getz(pos));
    hit(pos);
    // The landing step passes no time, so a sink loses none of its sinkTime here.
    if (arrived) arrivedUpdate(0);
  }
}

void Missile::onDestroy() {
  stop_trail_fx(trail);
  trail = -1;
  if (sound) fade_out_and_stop_sound(sound, 100);
  sound = 0;
}

void Missile::saveState(OutputStream& out) {
  out.writeVec4f(pos);
  out.writeVec4f(target);
  out.writeFloat(speed);
  out.writeFloat(age);
  out.writeFloat(life);
  out.writeInt(casterSerial);
  out.writeInt(arrived ? 1 : 0);
}

void Missile::loadState(InputStream& in) {
  pos = in.readVec4f();
  check_loaded_pos(pos, in, "missile position");
  target = in.readVec4f();
  check_loaded_pos(target, in, "missile target");
  speed = check_loaded_float(in.readFloat(), 0.01f, 1000, in, "missile speed");
  age = check_loaded_float(in.readFloat(), 0, 1e4f, in, "missile age");
  life = check_loaded_float(in.readFloat(), 0, 1e4f, in, "missile life");
  casterSerial = in.readInt();
  int a = in.readInt();
  if (a != 0 && a != 1) throw InputStream::Exception("bad missile state", in.getPos());
  arrived = a == 1;
}

// ---- the crack ----

void FaultMissile::update(float dt) {
  if (arrived) {
    destroy();
    return;
  }
  Missile::update(dt);
  // On the landing step hit has already carved up to pos from inside the base update. carvedTo
  // must hold the crack's start before the first step, or the first piece runs from the origin.
  if (!arrived) {
    carve_crack(carvedTo, pos);
    carvedTo = pos;
  }
}

void FaultMissile::hit(vec4f at) {
  carve_crack(carvedTo, at);
  carvedTo = at;
}

void FaultMissile::saveState(OutputStream& out) {
  Missile::saveState(out);
  out.writeVec4f(carvedTo);
}

void FaultMissile::loadState(InputStream& in) {
  Missile::loadState(in);
  carvedTo = in.readVec4f();
  check_loaded_pos(carvedTo, in, "crack end");
}

// ---- the meteor ----

void MeteorMissile::hit(vec4f at) {
  // A crater with a thrown-up rim, and molten rock in its bottom.
  circle_brush(v_getx(at), v_getz(at), METEOR_RADIUS * 1.5f, METEOR_RADIUS * 0.15f, 1.0f, HeightmapData::target_hmap);
  // The rim brush is 10.5 wide and 1.05 high, this one 7 wide and 4.2 deep, so a raised ring is
  // left from 7 to 10.5. Both work on the target heights, which the land then moves toward.
  circle_brush(v_getx(at), v_getz(at), METEOR_RADIUS, -METEOR_RADIUS * 0.6f, 1.0f, HeightmapData::target_hmap);
  add_source_lava(at, 1.5f);
  apply_fireball(at, METEOR_RADIUS * 0.5f);
  meteor_explode_fx(at);
  // A hundred points alone kill a wyvern (60), a caterpillar (90) or a bird (20); an unhurt
  // tentacle (120) keeps 20.
  damage_in_radius(at, 10.0f, 100.0f);
  play_sound_event(SE_meteor_hit, at, v_zero());
}

// ---- the sink ----

void WaterSinkMissile::hit(vec4f at) {
  // The flight may end above the ground, and the draining and effects afterwards work at pos.
  pos = on_land(at);
  spawn_water_sink_fx(pos);
}

void WaterSinkMissile::arrivedUpdate(float dt) {
  sinkTime -= dt;
  if (sinkTime <= 0) {
    destroy();
    return;
  }
  // Scaled by dt, so the amount drained per second does not depend on the step length.
  drain_water(pos, SINK_RADIUS, 12.0f * dt);
  fxTimer -= dt;
  if (fxTimer <= 0) {
    fxTimer = 0.25f;
    spawn_water_sink_fx(pos);
  }
}

void WaterSinkMissile::saveState(OutputStream& out) {
  Missile::saveState(out);
  out.writeFloat(sinkTime);
}

void WaterSinkMissile::loadState(InputStream& in) {
  Missile::loadState(in);
  // A value at or below zero is accepted and ends the sink at its next arrived step.
  sinkTime = check_loaded_float(in.readFloat(), -1, 1e4f, in, "sink time");
}

// ---- the storm ----

void ThunderstormMissile::hit(vec4f at) {
  ThunderstormObject* storm = spawn_object<ThunderstormObject>(on_world(at));
  play_sound_event(SE_thstorm_cast, storm->pos, v_zero());
}

// ---- buildings ----

void HouseMissile::hit(vec4f at) { raise_building(at, variant < 0 ? 0 : variant); }

void HouseMissile::saveState(OutputStream& out) {
  Missile::saveState(out);
  out.writeInt(variant);
}

void HouseMissile::loadState(InputStream& in) {
  Missile::loadState(in);
  variant = in.readInt();
  if (variant < 0 || variant > 2) throw InputStream::Exception("bad house variant", in.getPos());
}

void CastleMissile::hit(vec4f at) {
  // Checked before anything changes: on unfit ground the old castle stays.
  if (!can_build_at(at, 15)) return;
  raise_building(at, -1);
  float x = float(hm_nearest(v_getx(at))), z = float(hm_nearest(v_getz(at)));
  vec4f gate = on_world(v_make(x, 0, z - 13, 1));
  // The height comes from the target land, where the ground will settle. Eye height is added
  // because hurt_player puts a beaten player at the castle's pos.
  gate = v_make(v_getx(gate), HeightmapData::target_hmap[hm_index(int(x), int(z) - 13)] + PLAYER_EYE_HEIGHT,
                v_getz(gate), 1);
  // The old castle must go before the new one is spawned, or this loop would destroy both.
  for (BaseObject* obj : CastleObject_list) obj->destroy();
  CastleObject* castle = spawn_object<CastleObject>(gate);
  // The caster may be gone by now; the castle then stands unlinked.
  if (GameObj* player = static_cast<GameObj*>(find_object(casterSerial))) {
    castle->link.setTarget(player);
    player->link.setTarget(castle);
  }
}

void GuardTowerMissile::hit(vec4f at) { build_guard_tower(at); }

// ---- mana ----

void ClaimManaMissile::hit(vec4f at) {
  // The ball is kept by serial, not by pointer, since it may vanish during the flight; then
  // nothing is claimed.
  GameObj* ball = static_cast<GameObj*>(find_object(ballSerial));
  if (!ball) return;
  GameObj* caster = static_cast<GameObj*>(find_object(casterSerial));
  claim_mana_ball(ball, caster);  // the ball's link names its owner; a gatherer comes
  need_mana_recalc = true;
  gameobj::recalc_mana_ownership();
  play_sound_event(SE_claim_mana, at, v_zero());
}

void ClaimManaMissile::saveState(OutputStream& out) {
  Missile::saveState(out);
  out.writeInt(ballSerial);
}

void ClaimManaMissile::loadState(InputStream& in) {
  Missile::loadState(in);
  ballSerial = in.readInt();
}

}  // namespace gobj
