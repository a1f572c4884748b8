// The cast: the spell table's costs and reaches, the checks a cast must pass (owned,
// mana, a target that can take it) and the spell classes, each the short-lived object
// of one cast that lets its missile go or acts at once.
#include "spells.h"

#include <cmath>

#include "audio/soundScript.h"
#include "core/debug.h"
#include "core/torus.h"
#include "game/universe.h"
#include "missiles.h"
#include "roadObjects.h"
#include "spellGrid.h"
#include "world/hmData.h"

namespace gobj {

// try_cast_spell calls this after a successful cast that costs mana. The null is a constant
// initialiser, so it is in place before any constructor of a static object runs and cannot wipe
// out a hook which such a constructor has installed.
void (*spend_mana_hook)(int amount) = nullptr;

namespace {

// id, mana, range, needs land, cast sound.
const SpellDef spell_defs[] = {
    {CLS_FireballSpell, 5, 80, false, SE_fireball_cast},
    {CLS_WaterballSpell, 5, 60, false, SE_generic_cast},
    {CLS_FaultSpell, 10, 60, true, SE_generic_cast},
    {CLS_MeteorSpell, 20, 90, true, SE_meteor_cast},
    {CLS_HillSpell, 10, 60, true, SE_generic_cast},
    {CLS_PitSpell, 10, 60, true, SE_generic_cast},
    {CLS_VolcanoSpell, 30, 60, true, SE_generic_cast},
    {CLS_WaterSourceSpell, 15, 60, true, SE_generic_cast},
    {CLS_WaterSinkSpell, 15, 60, true, SE_generic_cast},
    {CLS_ThunderstormSpell, 25, 80, true, SE_thstorm_cast},
    {CLS_HealingSpell, 10, 40, true, SE_generic_cast},
    {CLS_LightningSpell, 8, 50, false, SE_lightning_cast},
    {CLS_CastleSpell, 40, 40, true, SE_generic_cast},
    {CLS_UsePortalSpell, 0, PORTAL_REACH, false, SE_use_portal},
    {CLS_GuardTowerSpell, 30, 40, true, SE_generic_cast},
    {CLS_ClaimManaSpell, 0, 40, false, SE_claim_mana},
};

// The mana function of the table, unless it is the do-nothing stand-in (no mana yet).
bool mana_provided() {
  // False makes try_cast_spell skip its mana check, so spells can be cast while nothing real
  // answers for mana.
  auto f = gameobj::get<GF_get_owned_mana>();
  return f && f != &gameobj::Noop<GF_get_owned_mana>::call;
}

// Flattens an aim to a unit vector along the ground: (3, 5, 4) has a flat length of 5 and gives
// (0.6, 0, 0.8). An aim straight up or down has no heading, so +z stands in and the division by
// almost zero is avoided.
vec4f horizontal_dir(vec4f dir) {
  float x = v_getx(dir), z = v_getz(dir), l = std::sqrt(x * x + z * z);
  return l > 1e-4f ? v_make(x / l, 0, z / l, 0) : v_make(0, 0, 1, 0);
}

// The spell's own refusal of a target.
bool target_refused(int id, vec4f from, vec4f target) {
  // The portal is looked for round the caster, the others round the aimed point. The 30 for the
  // mana ball must match the one in ClaimManaSpell::release, or a cast accepted here could find no
  // ball there.
  switch (id) {
    case CLS_CastleSpell: return !can_build_at(target, 15);
    case CLS_GuardTowerSpell: return !can_build_at(target, 4);
    case CLS_ClaimManaSpell: return !nearest_mana_ball(target, 30);
    case CLS_UsePortalSpell: return !nearest_portal(from, PORTAL_REACH);
    default: return false;
  }
}

}  // namespace

// The result points into the static table, so it stays valid and must not be freed. CLS_HouseSpell
// has no row, so a player's cast of it ends as CAST_UNKNOWN.
const SpellDef* spell_def(int spell_id) {
  for (const SpellDef& d : spell_defs)
    if (d.id == spell_id) return &d;
  return nullptr;
}

// An unknown id also gives 0, so this cannot tell a free spell from no spell; spell_def can.
int spell_mana_cost(int spell_id) {
  const SpellDef* d = spell_def(spell_id);
  return d ? d->mana : 0;
}

const char* cast_result_text(CastResult r) {
  switch (r) {
    case CAST_OK: return "cast";
    case CAST_UNKNOWN: return "no such spell";
    case CAST_NOT_OWNED: return "spell not owned";
    case CAST_NO_MANA: return "not enough mana";
    case CAST_NO_TARGET: return "nothing to aim at";
    case CAST_REFUSED: return "the target cannot take the spell";
  }
  return "?";
}

bool aim_at_land(vec4f from, vec4f dir, float range, vec4f& hit) {
  if (!HeightmapData::hmap) return false;
  // t goes into the trace as the longest distance and comes back as the distance to the hit. dir
  // must have unit length for range to mean world units, which try_cast_spell sees to.
  float t = range;
  if (!trace_hmap_ray(from, dir, t)) return false;
  hit = v_add(from, v_mul(dir, t));
  // The point is wrapped into the world and its height is taken from the land instead of the ray,
  // so the target lies on the ground. On a false return hit is left untouched.
  hit = v_make(wrap_world(v_getx(hit)), land_height(wrap_world(v_getx(hit)), wrap_world(v_getz(hit))),
               wrap_world(v_getz(hit)), 1);
  return true;
}

// The checks run in a fixed order and the first that fails names the result. Nothing is created,
// played or spent until all of them have passed, so a failed cast leaves no trace.
CastResult try_cast_spell(int spell_id, vec4f from, vec4f dir) {
  const SpellDef* def = spell_def(spell_id);
  if (!def) return CAST_UNKNOWN;
  if (!player_has_spell_id(spell_id)) return CAST_NOT_OWNED;
  // A NaN or infinite start would spread into the target and the cast object's position, so it is
  // stopped before any geometry.
  if (!std::isfinite(v_getx(from)) || !std::isfinite(v_gety(from)) || !std::isfinite(v_getz(from)))
    return CAST_NO_TARGET;
  if (def->mana > 0 && mana_provided() && gameobj::get_owned_mana() < def->mana) return CAST_NO_MANA;
  float len = v_getx(v_len3(dir));
  // Written as a negated comparison so that a NaN length fails too; a plain len <= 1e-6f would let
  // it through to the division.
  if (!(len > 1e-6f) || !std::isfinite(len)) return CAST_NO_TARGET;
  dir = v_mul(dir, 1.0f / len);
  // Points carry w = 1 and directions w = 0, so adding a scaled direction to a point leaves its w
  // at 1.
  from = v_make(v_getx(from), v_gety(from), v_getz(from), 1);
  dir = v_make(v_getx(dir), v_gety(dir), v_getz(dir), 0);

  vec4f target;
  // With no land in reach, a fireball still flies to the point 80 units ahead, while a castle
  // gives CAST_NO_TARGET.
  if (!aim_at_land(from, dir, def->range, target)) {
    if (def->needsLand) return CAST_NO_TARGET;
    target = v_add(from, v_mul(dir, def->range));
  }
  if (target_refused(spell_id, from, target)) return CAST_REFUSED;

  // The portal acts at once, without a cast object or a cast sound from here. target_refused has
  // just found a portal with the same arguments, so the lookup is expected to succeed again.
  if (spell_id == CLS_UsePortalSpell) {
    use_portal(nearest_portal(from, PORTAL_REACH));
  } else {
    BaseObject* made = make_object(spell_id);
    if (!made) return CAST_UNKNOWN;
    // The cast holds because the ids in spell_defs belong to SpellCast classes; a new row needs a
    // class derived from it.
    SpellCast* cast = static_cast<SpellCast*>(made);
    cast->pos = from;
    cast->target = target;
    cast->dir = dir;
    // The caster is kept as a serial number, which can be saved where a pointer could not; 0 means
    // no caster.
    cast->casterSerial = local_player ? local_player->serialId : 0;
    add_object(cast);
    play_sound_event(def->castSound, from, v_zero());
  }
  if (SpellInfo* info = get_spell_info(spell_id))
    debug("cast %s at %.2f %.2f %.2f", info->title, v_getx(target), v_gety(target), v_getz(target));
  // The cost is taken last, after the failing returns, and free spells do not reach the hook.
  if (def->mana > 0 && spend_mana_hook) spend_mana_hook(def->mana);
  return CAST_OK;
}

// ---- the object of a cast ----

void SpellCast::update(float dt) {
  // With the default delay of 0.15 and steps of 0.1, the first step leaves 0.05 and shows the
  // glow, and the second goes below zero and releases.
  delay -= dt;
  if (delay > 0) {
    spawn_magic_missile_fx(this);
    return;
  }
  // release reads pos, target and dir, so it comes before destroy.
  release();
  destroy();
}

// loadState reads these fields in the same order and types, so a change here needs the same change
// there.
void SpellCast::saveState(OutputStream& out) {
  out.writeVec4f(pos);
  out.writeVec4f(target);
  out.writeVec4f(dir);
  out.writeFloat(delay);
  out.writeInt(casterSerial);
}

void SpellCast::loadState(InputStream& in) {
  pos = in.readVec4f();
  check_loaded_pos(pos, in, "spell position");
  target = in.readVec4f();
  check_loaded_pos(target, in, "spell target");
  dir = in.readVec4f();
  check_loaded_pos(dir, in, "spell direction");
  // The lower bound lies below zero because update takes off a whole step and can leave the delay
  // negative. The upper one keeps a damaged save from holding a cast for ages.
  delay = check_loaded_float(in.readFloat(), -1, 10, in, "spell delay");
  casterSerial = in.readInt();
}

namespace {

// The plain missile spells differ in missile type and speed alone; waiting, saving and removal
// come from SpellCast.
class FireballSpell : public SpellCast {
 public:
  int classId() const override { return CLS_FireballSpell; }
  void release() override { launch_missile<Fireball>(pos, target, 35, casterSerial); }
};

class WaterballSpell : public SpellCast {
 public:
  int classId() const override { return CLS_WaterballSpell; }
  void release() override { launch_missile<Waterball>(pos, target, 25, casterSerial); }
};

// The crack runs across the aim, through the target, along the land.
class FaultSpell : public SpellCast {
 public:
  int classId() const override { return CLS_FaultSpell; }
  void release() override {
    // side is the heading turned by a right angle: ahead (0, 0, 1) gives side (-1, 0, 0). The ends
    // a and b lie FAULT_HALF_LENGTH to either side of the target, and the missile flies from a to
    // b, not from the caster's hand.
    vec4f ahead = horizontal_dir(dir);
    vec4f side = v_make(-v_getz(ahead), 0, v_getx(ahead), 0);
    vec4f a = v_sub(target, v_mul(side, FAULT_HALF_LENGTH)), b = v_add(target, v_mul(side, FAULT_HALF_LENGTH));
    FaultMissile* m = launch_missile<FaultMissile>(on_land(a), on_land(b), 18, casterSerial);
    // Taken from the missile itself, since on_land may have moved the start away from a.
    m->carvedTo = m->pos;
  }
};

// The meteor falls from high behind the aim.
class MeteorSpell : public SpellCast {
 public:
  int classId() const override { return CLS_MeteorSpell; }
  void release() override {
    // back holds the forward heading, and the minus signs below turn it round. Aiming along +z at
    // (100, 10, 100) puts the start at (100, 80, 70): 70 above the target and 30 short of it.
    vec4f back = horizontal_dir(dir);
    vec4f start = v_add(target, v_make(-v_getx(back) * 30, 70, -v_getz(back) * 30, 0));
    launch_missile<MeteorMissile>(on_world(start), target, 45, casterSerial);
  }
};

class HillSpell : public SpellCast {
 public:
  int classId() const override { return CLS_HillSpell; }
  void release() override { launch_missile<HillMissile>(pos, target, 30, casterSerial); }
};

class PitSpell : public SpellCast {
 public:
  int classId() const override { return CLS_PitSpell; }
  void release() override { launch_missile<PitMissile>(pos, target, 30, casterSerial); }
};

class VolcanoSpell : public SpellCast {
 public:
  int classId() const override { return CLS_VolcanoSpell; }
  void release() override { launch_missile<VolcanoMissile>(pos, target, 25, casterSerial); }
};

class WaterSourceSpell : public SpellCast {
 public:
  int classId() const override { return CLS_WaterSourceSpell; }
  void release() override { launch_missile<WaterSourceMissile>(pos, target, 30, casterSerial); }
};

class WaterSinkSpell : public SpellCast {
 public:
  int classId() const override { return CLS_WaterSinkSpell; }
  void release() override { launch_missile<WaterSinkMissile>(pos, target, 30, casterSerial); }
};

// The storm's missile climbs to cloud height over the target.
class ThunderstormSpell : public SpellCast {
 public:
  int classId() const override { return CLS_ThunderstormSpell; }
  void release() override {
    // The missile's target is this raised point, not the land the player aimed at.
    vec4f cloud = v_make(v_getx(target), v_gety(target) + STORM_CLOUD_HEIGHT, v_getz(target), 1);
    launch_missile<ThunderstormMissile>(pos, cloud, 20, casterSerial);
  }
};

class HealingSpell : public SpellCast {
 public:
  int classId() const override { return CLS_HealingSpell; }
  void release() override {
    // No missile flies: the healing happens at the target when the delay ends.
    heal_land(target, HEAL_RADIUS);
    heal_fx(target, HEAL_RADIUS);
    play_sound_event(SE_tree_regrows, target, v_zero());
  }
};

// At once: a bolt to the nearest thing that can be struck, or to the aimed land.
class LightningSpell : public SpellCast {
 public:
  // Shorter than the default 0.15, so the bolt follows the cast almost at once.
  LightningSpell() { delay = 0.05f; }
  int classId() const override { return CLS_LightningSpell; }
  void release() override {
    // The search starts from the aimed point, not from the caster, so the bolt goes to something
    // near the aim.
    if (BaseObject* t = pick_lightning_target(target)) cast_lightning(pos, t);
    else strike_lightning(pos, target);
  }
};

class CastleSpell : public SpellCast {
 public:
  int classId() const override { return CLS_CastleSpell; }
  void release() override { launch_missile<CastleMissile>(pos, target, 25, casterSerial); }
};

class UsePortalSpell : public SpellCast {
 public:
  int classId() const override { return CLS_UsePortalSpell; }
  void release() override {
    // try_cast_spell handles portals itself, so this serves a cast object made in another way. The
    // portal is looked up anew and may be missing.
    if (WorldPortal* p = nearest_portal(pos, PORTAL_REACH)) use_portal(p);
  }
};

class GuardTowerSpell : public SpellCast {
 public:
  int classId() const override { return CLS_GuardTowerSpell; }
  void release() override { launch_missile<GuardTowerMissile>(pos, target, 25, casterSerial); }
};

// Not in the player's spell table: the world script's, raising a house where it lands.
class HouseSpell : public SpellCast {
 public:
  int classId() const override { return CLS_HouseSpell; }
  void release() override { launch_missile<HouseMissile>(pos, target, 25, casterSerial); }
};

class ClaimManaSpell : public SpellCast {
 public:
  int classId() const override { return CLS_ClaimManaSpell; }
  void release() override {
    // The ball is searched for again because the world may have changed during the delay; if none
    // is left, the cast ends without a missile.
    GameObj* ball = nearest_mana_ball(target, 30);
    if (!ball) return;
    vec4f at;
    ball->get_pos(at);
    ClaimManaMissile* m = launch_missile<ClaimManaMissile>(pos, at, 20, casterSerial);
    // The missile flies to where the ball was at launch, and the serial tells it which ball was
    // meant.
    m->ballSerial = ball->serialId;
  }
};

}  // namespace

// Ties the ids to their classes. try_cast_spell makes casts by id through make_object, so a new
// spell needs a line here as well as a row in spell_defs.
GAMEOBJ_CLASS(FireballSpell, CLS_FireballSpell);
GAMEOBJ_CLASS(WaterballSpell, CLS_WaterballSpell);
GAMEOBJ_CLASS(FaultSpell, CLS_FaultSpell);
GAMEOBJ_CLASS(MeteorSpell, CLS_MeteorSpell);
GAMEOBJ_CLASS(HillSpell, CLS_HillSpell);
GAMEOBJ_CLASS(PitSpell, CLS_PitSpell);
GAMEOBJ_CLASS(VolcanoSpell, CLS_VolcanoSpell);
GAMEOBJ_CLASS(WaterSourceSpell, CLS_WaterSourceSpell);
GAMEOBJ_CLASS(WaterSinkSpell, CLS_WaterSinkSpell);
GAMEOBJ_CLASS(ThunderstormSpell, CLS_ThunderstormSpell);
GAMEOBJ_CLASS(HealingSpell, CLS_HealingSpell);
GAMEOBJ_CLASS(LightningSpell, CLS_LightningSpell);
GAMEOBJ_CLASS(CastleSpell, CLS_CastleSpell);
GAMEOBJ_CLASS(UsePortalSpell, CLS_UsePortalSpell);
GAMEOBJ_CLASS(GuardTowerSpell, CLS_GuardTowerSpell);
GAMEOBJ_CLASS(ClaimManaSpell, CLS_ClaimManaSpell);
GAMEOBJ_CLASS(HouseSpell, CLS_HouseSpell);

// ---- loading checks shared by the spell objects ----

void check_loaded_pos(vec4f p, InputStream& in, const char* what) {
  // All four components are tested, w included. The finite test is needed beside the limit,
  // because a NaN compares false with 1e6 and would pass it.
  for (float c : {v_getx(p), v_gety(p), v_getz(p), v_getw(p)})
    if (!std::isfinite(c) || std::fabs(c) > 1e6f) throw InputStream::Exception(what, in.getPos());
}

float check_loaded_float(float v, float lo, float hi, InputStream& in, const char* what) {
  // Both bounds are allowed, and the negated form turns away NaN, which fails every comparison.
  if (!(v >= lo && v <= hi)) throw InputStream::Exception(what, in.getPos());
  return v;
}

}  // namespace gobj
