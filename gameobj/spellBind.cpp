// What the world script can do with the spells: lay a spell in the world for the
// player to pick up, and raise a volcano of the world's own.
#include <cmath>

#include "missiles.h"
#include "spellBind.h"
#include "squirrel/sqbind.h"

namespace gobj {

namespace {

vec4f checked(vec4f p) {
  if (!std::isfinite(v_getx(p)) || !std::isfinite(v_gety(p)) || !std::isfinite(v_getz(p)))
    throw sqbind::SquirrelError("position is not finite");
  return on_land(p);
}

int script_create_spell_object(vec4f pos, const char* class_name) {
  SpellInfo* s = get_spell_info(class_name);
  if (!s) throw sqbind::SquirrelError("no such spell");
  SpellObject* obj = spawn_object<SpellObject>(checked(pos));
  obj->spellId = s->id;
  return obj->serialId;
}

int script_create_natural_volcano(vec4f pos) {
  return spawn_object<NaturalVolcano>(checked(pos))->serialId;
}

}  // namespace

void bind_spell_objects(SQVM* vm) {
  sqbind::bind_global(vm, &script_create_spell_object, "create_spell_object");
  sqbind::bind_global(vm, &script_create_natural_volcano, "create_natural_volcano");
}

}  // namespace gobj
