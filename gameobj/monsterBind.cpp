// What the world script can do with the living world: summon monsters, set how
// often each kind comes near the player, place mana balls and guard towers, hurt
// monsters, claim mana, and read the player's health and mana.
#include <cmath>

#include "game/universe.h"
#include "monsters.h"
#include "squirrel/sqbind.h"

namespace gobj {

namespace {

using namespace living;

void need_finite(vec4f p) {
  if (!finite3(p)) throw sqbind::SquirrelError("position is not finite");
}

int need_kind(const char* name) {
  int k = monster_kind_by_name(name);
  if (k < 0) throw sqbind::SquirrelError("no such monster kind");
  return k;
}

int script_spawn_monster(const char* kind, vec4f pos) {
  need_finite(pos);
  Monster* m = spawn_monster(need_kind(kind), pos);
  return m ? m->serialId : 0;
}

void script_set_monster_spawn(const char* kind, float rate) {
  int k = need_kind(kind);
  if (!(rate >= 0) || !std::isfinite(rate)) throw sqbind::SquirrelError("spawn rate must be a number >= 0");
  set_monster_spawn(k, rate);
}

int script_create_mana_ball(vec4f pos, float capacity) {
  need_finite(pos);
  if (!(capacity > 0 && capacity <= 10000)) throw sqbind::SquirrelError("mana capacity must be in (0, 10000]");
  ManaBall* b = spawn_object<ManaBall>(wrapped(pos));
  b->capacity = capacity;
  b->mana = capacity;
  return b->serialId;
}

int script_build_guard_tower(vec4f pos) {
  need_finite(pos);
  BaseObject* t = build_guard_tower(pos);
  return t ? t->serialId : 0;
}

int script_damage_in_radius(vec4f pos, float radius, float amount) {
  need_finite(pos);
  return damage_in_radius(pos, radius, amount);
}

bool script_claim_mana(vec4f pos) {
  need_finite(pos);
  return claim_mana_at(pos);
}

int script_owned_mana() {
  recalc_owned_mana();
  return owned_mana();
}

float script_player_health() { return local_player ? player_health(local_player) : 0; }

// Health of the monster, tower or gatherer of that serial id; -1 when it is gone.
float script_object_health(int serial) {
  BaseObject* o = find_object(serial);
  if (!o) return -1;
  int c = static_cast<ModObject*>(o)->classId();
  bool destructible = is_monster(static_cast<ModObject*>(o)) || c == CLS_GuardTower || c == CLS_ManaGatherer;
  return destructible ? static_cast<Destructible*>(o)->health : -1;
}

int script_count_alive_monsters() { return count_alive_monsters(); }

}  // namespace

void bind_monster_objects(SQVM* vm) {
  sqbind::bind_global(vm, &script_spawn_monster, "spawn_monster");
  sqbind::bind_global(vm, &script_set_monster_spawn, "set_monster_spawn");
  sqbind::bind_global(vm, &script_create_mana_ball, "create_mana_ball");
  sqbind::bind_global(vm, &script_build_guard_tower, "build_guard_tower");
  sqbind::bind_global(vm, &script_damage_in_radius, "damage_monsters");
  sqbind::bind_global(vm, &script_claim_mana, "claim_mana");
  sqbind::bind_global(vm, &script_owned_mana, "get_owned_mana");
  sqbind::bind_global(vm, &script_player_health, "get_player_health");
  sqbind::bind_global(vm, &script_object_health, "get_object_health");
  sqbind::bind_global(vm, &script_count_alive_monsters, "count_alive_monsters");
}

}  // namespace gobj
