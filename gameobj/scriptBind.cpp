// What the world script can do with this module's objects: raise the castle,
// open portals to linked worlds, give spells. Bound into the world VM at start and
// after every reload of the module.
#include <cmath>

#include "look.h"
#include "markers.h"
#include "monsters.h"
#include "objects.h"
#include "roadObjects.h"
#include "spellBind.h"
#include "spellGrid.h"
#include "squirrel/sqbind.h"

namespace gobj {

namespace {

void check_finite(vec4f p) {
  if (!std::isfinite(v_getx(p)) || !std::isfinite(v_gety(p)) || !std::isfinite(v_getz(p)))
    throw sqbind::SquirrelError("position is not finite");
}

vec4f on_world(vec4f p) { return v_make(wrap_world(v_getx(p)), v_gety(p), wrap_world(v_getz(p)), 1); }

// The castle at its gate point; a world has one castle, a second replaces the first.
int script_create_castle(vec4f gate) {
  check_finite(gate);
  for (BaseObject* obj : CastleObject_list) obj->destroy();
  return spawn_object<CastleObject>(on_world(gate))->serialId;
}

int script_create_portal(vec4f pos, int target_world) {
  check_finite(pos);
  if (target_world < 0) throw sqbind::SquirrelError("portal to a negative world index");
  WorldPortal* p = spawn_object<WorldPortal>(on_world(pos));
  p->targetWorld = target_world;
  return p->serialId;
}

int script_count_objects(const char* class_name) {
  DynArray<BaseObject*>* list = class_list(class_id(class_name));
  if (!list) throw sqbind::SquirrelError("no such object class");
  int n = 0;
  for (BaseObject* obj : *list)
    if (!(obj->flags & BaseObject::DESTROYED)) ++n;
  return n;
}

bool script_add_spell(const char* class_name) {
  SpellInfo* s = get_spell_info(class_name);
  if (!s) throw sqbind::SquirrelError("no such spell");
  return add_spell_to_grid(s->id);
}

bool script_player_has_spell(const char* class_name) { return player_has_spell(class_name); }

}  // namespace

void bind_objects(SQVM* vm) {
  sqbind::bind_global(vm, &script_create_castle, "create_castle");
  sqbind::bind_global(vm, &script_create_portal, "create_portal");
  sqbind::bind_global(vm, &script_count_objects, "count_game_objects");
  sqbind::bind_global(vm, &script_add_spell, "add_spell");
  sqbind::bind_global(vm, &script_player_has_spell, "player_has_spell");
  bind_look_objects(vm);
  bind_spell_objects(vm);
  bind_monster_objects(vm);
  bind_marker_objects(vm);
}

}  // namespace gobj
