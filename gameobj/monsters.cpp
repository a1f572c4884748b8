// The monsters: their kinds, the step that takes them over the torus toward the
// player (or the towers and gatherers near them), their attacks, their bodies, the
// hurt they take from spells and towers, and their deaths.
#include "monsters.h"

#include <cmath>
#include <cstring>

#include "audio/soundScript.h"
#include "core/torus.h"
#include "game/universe.h"
#include "render/d3dRender.h"
#include "roadObjects.h"
#include "world/worldScript.h"

namespace gobj {

GAMEOBJ_CLASS(WyvernMonster, CLS_WyvernMonster);
GAMEOBJ_CLASS(LandMonster, CLS_LandMonster);
GAMEOBJ_CLASS(BirdMonster, CLS_BirdMonster);
GAMEOBJ_CLASS(Tentacle, CLS_Tentacle);

using namespace living;

const MonsterKindInfo monster_kinds[MK_COUNT] = {
    // name, class, health, speed, reach, damage, cooldown, hover, aggro, radius, sounds, joints, spacing, colour
    {"wyvern", CLS_WyvernMonster, 60, 9, 3.0f, 12, 1.5f, 7, 60, 1.5f, msnd::wyvern_spawn, msnd::wyvern_idle,
     msnd::wyvern_attack, msnd::wyvern_hit, 8, 0.9f, D3dColor(0xFFB04020u)},
    {"caterpillar", CLS_LandMonster, 90, 4, 2.5f, 15, 2.0f, 0, 45, 1.2f, msnd::caterpillar_spawn,
     msnd::caterpillar_idle, msnd::caterpillar_attack, msnd::caterpillar_hit, 6, 0.8f, D3dColor(0xFF60A030u)},
    {"bird", CLS_BirdMonster, 20, 12, 2.0f, 5, 1.0f, 11, 70, 0.6f, 0, msnd::bird_idle, 0, msnd::bird_hit, 2, 0.5f,
     D3dColor(0xFFD0D0F0u)},
    // It does not move: speed 0, a long reach from where it stands.
    {"tentacle", CLS_Tentacle, 120, 0, 4.0f, 18, 2.5f, 0, 8, 1.0f, msnd::caterpillar_spawn, msnd::caterpillar_idle,
     msnd::caterpillar_attack, msnd::caterpillar_hit, 5, 0.9f, D3dColor(0xFF7040A0u)},
};

void (*render_monster_body)(const Monster* m, float t) = nullptr;

namespace {

// Monsters fighting the player now: the combat music starts with the first, ends with the last.
int engaged_count = 0;

bool is_fight_target(ModObject* o) {
  int c = o->classId();
  return c == CLS_GuardTower || c == CLS_ManaGatherer;
}

// How far a strike must reach: a tower is hit anywhere from its foot to its gun.
float strike_distance(vec4f from, ModObject* target) {
  vec4f d = torus_delta(from, target->pos);  // to the gun on top
  if (target->classId() == CLS_GuardTower) {
    float dy = v_gety(d);
    float gap = dy < 0 ? dy : (dy > TOWER_HEIGHT ? dy - TOWER_HEIGHT : 0);
    d = v_make(v_getx(d), gap, v_getz(d), 0);
  }
  return v_getx(v_len3(d));
}

// The land or, for a flier, the higher of the land and the fluid.
float floor_at(float x, float z, bool flies) { return flies ? ground_height(x, z) : land_height(x, z); }

}  // namespace

int monster_kind_by_name(const char* name) {
  if (!name) return -1;
  for (int k = 0; k < MK_COUNT; ++k)
    if (std::strcmp(monster_kinds[k].name, name) == 0 || std::strcmp(class_name(monster_kinds[k].classId), name) == 0)
      return k;
  return -1;
}

// ---- Destructible ----

void Destructible::takeDamage(float amount) {
  if (!alive() || !(amount > 0)) return;
  health -= amount;
  onHurt(amount);
  if (health <= 0) {
    health = 0;
    die();
    destroy();
  }
}

void Destructible::standInGrid() {
  float r = radius();
  float x = v_getx(pos), z = v_getz(pos);
  update_proximity(this, v_make(x - r, z - r, x + r, z + r));
}

void Destructible::onDestroy() { remove_proximity_object(this); }

void Destructible::saveState(OutputStream& out) {
  out.writeVec4f(pos);
  out.writeFloat(health);
}

void Destructible::loadState(InputStream& in) {
  pos = check_pos(in.readVec4f(), in, "position");
  // A loaded object is alive: one at zero health would never have been saved.
  health = check_float(in.readFloat(), 0.001f, maxHealth(), in, "health");
}

// ---- Monster ----

Monster::~Monster() {
  if (engaged) --engaged_count;
}

float Monster::nextRandom() { return rand01(rng); }

void Monster::after_create() {
  health = maxHealth();
  rng = uint32_t(serialId) * 2654435761u + 12345u;
  home = roam = pos;
  resetBody();
}

void Monster::resetBody() {
  for (int i = 0; i < MAX_BODY_JOINTS; ++i) joints[i] = v_sub(pos, v_make(0, 0, info().jointSpacing * float(i), 0));
}

void Monster::setEngaged(bool on) {
  if (on == engaged) return;
  engaged = on;
  engaged_count += on ? 1 : -1;
  if (on && engaged_count == 1) play_sound_event(msnd::start_combat);
  if (!on && engaged_count == 0) play_sound_event(msnd::end_combat);
}

void Monster::update(float dt) {
  if (!alive()) return;
  const MonsterKindInfo& k = info();
  bool flies = k.hover > 0;
  attackTimer = std::fmax(0.0f, attackTimer - dt);
  hurtFlash = std::fmax(0.0f, hurtFlash - dt);

  // The target: the player within notice, else a tower or gatherer close by.
  ModObject* target = nullptr;
  float best = 1e30f;
  if (local_player && !(local_player->flags & BaseObject::DESTROYED)) {
    ModObject* p = static_cast<ModObject*>(local_player);
    float d = torus_dist3(pos, p->pos);
    if (d < k.aggro) {
      target = p;
      best = d * 0.8f;  // the player comes first at equal distance
    }
  }
  DynArray<ModObject*> near;
  gather_near(pos, k.aggro * 0.6f, &is_fight_target, near);
  for (ModObject* o : near) {
    float d = torus_dist3(pos, o->pos);
    if (d < best) {
      best = d;
      target = o;
    }
  }
  targetSerial = target ? target->serialId : 0;
  setEngaged(target && target == local_player);

  // Steer: toward the target, else about the roaming point.
  vec4f goal;
  if (target) {
    goal = target->pos;
  } else {
    if (torus_dist3(v_make(v_getx(pos), 0, v_getz(pos), 1), v_make(v_getx(roam), 0, v_getz(roam), 1)) < 3) {
      float a = nextRandom() * 6.2831853f, r = 8 + nextRandom() * 24;
      roam = wrapped(v_add(home, v_make(std::cos(a) * r, 0, std::sin(a) * r, 0)));
    }
    goal = roam;
  }
  vec4f d = torus_delta(pos, goal);
  float dx = v_getx(d), dz = v_getz(d), len = std::sqrt(dx * dx + dz * dz);
  float speed = target ? k.speed : k.speed * 0.5f;
  // Close enough to strike: hold there rather than push into the target.
  if (target && len < k.reach * 0.6f) speed = 0;
  float vx = len > 1e-3f ? dx / len * speed : 0, vz = len > 1e-3f ? dz / len * speed : 0;
  float blend = std::fmin(1.0f, 3 * dt);
  vel = v_make(v_getx(vel) + (vx - v_getx(vel)) * blend, 0, v_getz(vel) + (vz - v_getz(vel)) * blend, 0);

  float x = wrap_world(v_getx(pos) + v_getx(vel) * dt), z = wrap_world(v_getz(pos) + v_getz(vel) * dt);
  float ground = floor_at(x, z, flies);
  float y;
  if (flies) {
    float want = ground + k.hover;
    // Diving at the target when it is near.
    if (target && len < 12) want = std::fmax(ground + 1.0f, v_gety(target->pos));
    y = v_gety(pos) + (want - v_gety(pos)) * std::fmin(1.0f, 2 * dt);
    y = std::fmax(y, ground + 0.5f);
  } else {
    y = ground;
  }
  if (std::isfinite(x) && std::isfinite(y) && std::isfinite(z)) pos = v_make(x, y, z, 1);

  // The body follows the head at its spacing, over the torus.
  joints[0] = pos;
  for (int i = 1; i < k.joints; ++i) {
    vec4f prev = joints[i - 1];
    vec4f rel = torus_delta(prev, joints[i]);
    float l = v_getx(v_len3(rel));
    if (!(l > 1e-4f)) rel = v_make(0, 0, -1, 0), l = 1;
    vec4f j = v_add(prev, v_mul(rel, k.jointSpacing / l));
    if (!flies) j = v_make(v_getx(j), land_height(v_getx(j), v_getz(j)), v_getz(j), 1);
    joints[i] = j;
  }

  // The strike.
  if (target && attackTimer <= 0 && strike_distance(pos, target) <= k.reach) {
    attackTimer = k.cooldown;
    if (k.attackSound) play_sound_event(k.attackSound, pos, vel);
    if (target->classId() == CLS_Player) hurt_player(target, k.damage);
    else static_cast<Destructible*>(target)->takeDamage(k.damage);
  }

  idleTimer -= dt;
  if (idleTimer <= 0) {
    idleTimer = 4 + 6 * nextRandom();
    if (k.idleSound) play_sound_event(k.idleSound, pos, vel);
  }

  standInGrid();
  // Without meshes the body shows as glows along it.
  if (!render_monster_body && ++fxTimer >= 2) {
    fxTimer = 0;
    D3dColor c = hurtFlash > 0 ? D3dColor(0xFFFFFFFFu) : k.color;
    for (int i = 0; i < k.joints; ++i) glow_at(joints[i], v_zero(), 0.15f, i == 0 ? k.radius * 1.4f : k.radius, c);
  }
}

void Monster::render(float t) {
  if (render_monster_body) render_monster_body(this, t);
}

void Monster::onHurt(float amount) {
  hurtFlash = 0.2f;
  if (info().hitSound) play_sound_event(info().hitSound, pos, vel);
  // Hurt monsters turn on what hurt them: the player, wherever it is.
  if (!targetSerial && local_player) home = static_cast<ModObject*>(local_player)->pos;
}

void Monster::die() {
  setEngaged(false);
  wyvern_death_fx(pos);
  world_event("monster_killed", info().name, pos);
}

void Monster::onLoaded() { resetBody(); }

void Monster::saveState(OutputStream& out) {
  Destructible::saveState(out);
  out.writeVec4f(vel);
  out.writeVec4f(home);
  out.writeVec4f(roam);
  out.writeFloat(attackTimer);
  out.writeInt(int32_t(rng));
}

void Monster::loadState(InputStream& in) {
  Destructible::loadState(in);
  vel = in.readVec4f();
  if (!finite3(vel) || v_getx(v_len3(vel)) > 1000) throw InputStream::Exception("bad monster velocity", in.getPos());
  vel = v_make(v_getx(vel), 0, v_getz(vel), 0);
  home = wrapped(check_pos(in.readVec4f(), in, "monster home"));
  roam = wrapped(check_pos(in.readVec4f(), in, "monster roaming point"));
  attackTimer = check_float(in.readFloat(), 0, 100, in, "attack timer");
  rng = uint32_t(in.readInt());
  pos = wrapped(pos);
  resetBody();
}

Monster* spawn_monster(int kind, vec4f pos) {
  if (kind < 0 || kind >= MK_COUNT || !finite3(pos)) return nullptr;
  const MonsterKindInfo& k = monster_kinds[kind];
  float x = wrap_world(v_getx(pos)), z = wrap_world(v_getz(pos));
  float y = floor_at(x, z, k.hover > 0) + k.hover;
  BaseObject* made = make_object(k.classId);
  if (!made) return nullptr;
  Monster* m = static_cast<Monster*>(made);
  m->pos = v_make(x, y, z, 1);
  add_object(m);
  m->after_create();
  m->standInGrid();
  if (k.spawnSound) play_sound_event(k.spawnSound, m->pos, v_zero());
  return m;
}

// ---- what the rest of the module calls ----

int damage_in_radius(vec4f pos, float radius, float amount) {
  if (!finite3(pos) || !(radius >= 0) || !std::isfinite(amount)) return 0;
  radius = std::fmin(radius, 100.0f);
  DynArray<ModObject*> near;
  gather_near(pos, radius + 2, &is_monster, near);
  int hit = 0;
  for (ModObject* o : near) {
    Monster* m = static_cast<Monster*>(o);
    if (!m->alive() || torus_dist3(pos, m->pos) > radius + m->radius()) continue;
    m->takeDamage(amount);
    ++hit;
  }
  return hit;
}

int count_alive_monsters() {
  int n = 0;
  for (const MonsterKindInfo& k : monster_kinds)
    if (DynArray<BaseObject*>* list = class_list(k.classId))
      for (BaseObject* o : *list) n += static_cast<Monster*>(o)->alive();
  return n;
}

void remove_all_monsters() {
  for (const MonsterKindInfo& k : monster_kinds)
    if (DynArray<BaseObject*>* list = class_list(k.classId))
      for (BaseObject* o : *list) {
        static_cast<Monster*>(o)->setEngaged(false);
        o->destroy();
      }
}

// ---- the player's health ----

namespace {

// A player heals after a while without hits.
constexpr float PLAYER_HEAL_DELAY = 5, PLAYER_HEAL_RATE = 4;  // seconds, health a second

struct PlayerHealth {
  int serial = 0;
  float atHit = PLAYER_MAX_HEALTH;  // the health right after the last hit
  int hitTime = 0;                  // world step of the last hit
  float now() const {
    float since = float(world_time - hitTime) / 20.0f - PLAYER_HEAL_DELAY;
    return std::fmin(PLAYER_MAX_HEALTH, atHit + (since > 0 ? since * PLAYER_HEAL_RATE : 0));
  }
};
DynArray<PlayerHealth> player_healths;

PlayerHealth& health_of(int serial) {
  for (PlayerHealth& h : player_healths)
    if (h.serial == serial) return h;
  // Only a handful of players ever exist: the oldest entries go first.
  if (player_healths.size() >= 8) player_healths.remove(0, 1);
  player_healths.push_back(PlayerHealth{serial, PLAYER_MAX_HEALTH, world_time});
  return player_healths[player_healths.size() - 1];
}

}  // namespace

float player_health(const BaseObject* player) {
  if (!player) return 0;
  for (const PlayerHealth& h : player_healths)
    if (h.serial == player->serialId) return h.now();
  return PLAYER_MAX_HEALTH;
}

void hurt_player(BaseObject* player, float amount) {
  if (!player || static_cast<ModObject*>(player)->classId() != CLS_Player || !(amount > 0)) return;
  Player* p = static_cast<Player*>(player);
  PlayerHealth& h = health_of(p->serialId);
  h.atHit = h.now() - amount;
  h.hitTime = world_time;
  cur_frame_color = v_make(0.6f, 0.05f, 0.0f, 0.0f);
  play_sound_event(msnd::player_hit, p->pos, v_zero());
  if (h.atHit > 0) return;
  // Beaten: back to the castle's gate, healed.
  h.atHit = PLAYER_MAX_HEALTH;
  BaseObject* castle = static_cast<BaseObject*>(p->link.target);
  if (!castle && CastleObject_list.size()) castle = CastleObject_list[0];
  if (castle && !(castle->flags & BaseObject::DESTROYED)) p->pos = static_cast<ModObject*>(castle)->pos;
  p->stand();
  world_event("player_beaten", "", p->pos);
}

void forget_player_health() { player_healths.clear(); }

}  // namespace gobj
