// World-script functions that put static objects and resources into a world.
#include <cmath>

#include "look.h"
#include "squirrel/sqbind.h"

namespace gobj {

namespace {

void check_finite(vec4f p) {
  if (!std::isfinite(v_getx(p)) || !std::isfinite(v_getz(p))) throw sqbind::SquirrelError("position is not finite");
}

// create_static_object("tree" | "stone" | "menhir1" | "menhir2" | "stone_cup" | "humanoid",
// pos, yaw, scale): the object stands on the land at pos.x, pos.z; its serial id.
int script_create_static_object(const char* kind, vec4f pos, float yaw, float scale) {
  int k = static_kind_by_name(kind);
  if (k < 0) throw sqbind::SquirrelError("no such static object kind");
  check_finite(pos);
  if (!std::isfinite(yaw)) throw sqbind::SquirrelError("yaw is not finite");
  if (!(scale >= MIN_STATIC_SCALE && scale <= MAX_STATIC_SCALE)) throw sqbind::SquirrelError("scale out of range");
  return create_static_object(k, pos, yaw, scale)->serialId;
}

// create_glob_res(name, pos, amount): a resource of glob_res_info's name hovering
// over the ground at pos.x, pos.z; its serial id.
int script_create_glob_res(const char* name, vec4f pos, int amount) {
  int id = get_glob_res_id(name);
  if (id < 0) throw sqbind::SquirrelError("no such resource");
  check_finite(pos);
  if (amount < 1 || amount > MAX_RES_AMOUNT) throw sqbind::SquirrelError("resource amount out of range");
  return create_glob_res(id, pos, amount)->serialId;
}

}  // namespace

void bind_look_objects(SQVM* vm) {
  sqbind::bind_global(vm, &script_create_static_object, "create_static_object");
  sqbind::bind_global(vm, &script_create_glob_res, "create_glob_res");
}

}  // namespace gobj
