// The module's world-wide entries.
#include "moduleEntries.h"

#include "game/universe.h"
#include "look.h"
#include "objects.h"
#include "render/d3dRender.h"
#include "render/renderInst.h"
#include "roadObjects.h"
#include "world/worldScript.h"

namespace gobj {

BaseObject* get_local_player() { return local_player; }
float land_height_at(vec4f pos) { return land_height(v_getx(pos), v_getz(pos)); }
int get_world_time() { return world_time; }

void visit_objects(void (*visit)(BaseObject* obj, void* ctx), void* ctx) {
  if (!visit) return;
  for_each_object([&](ModObject* obj) { visit(obj, ctx); });
}

void update_objects(float dt) {
  ++world_time;
  for_each_object([&](ModObject* obj) { obj->update(dt); });
  delete_destroyed_objects();
  update_world_script(dt);
}

void init_objects() { next_serial_id = 1; }

// The objects queue their instances, then one run draws them: forward at low
// quality, into the G-buffer at high (the renderers' shaders follow the quality).
void render_objects(float t) {
  for_each_object([&](ModObject* obj) { obj->render(t); });
  do_inst_render(t);
}
// Once per shadow map pass, with the casters' shadow shaders. The light's views look
// up from under the casters, so both sides of every face are drawn.
void render_object_shadows(float t) {
  set_cull_mode(0);
  InstRender::renderShadow = true;
  for_each_object([&](ModObject* obj) { obj->renderShadow(t); });
  queue_house_shadows();
  do_inst_render(t);
  InstRender::renderShadow = false;
  set_cull_mode(1);
}
void render_object_debug(float t) {
  for_each_object([&](ModObject* obj) { obj->renderDebug(t); });
}

BaseObject* create_player(vec4f pos) { return spawn_object<Player>(pos); }

BaseObject* new_object_by_id(int class_id) {
  BaseObject* obj = make_object(class_id);
  if (obj) add_object(static_cast<ModObject*>(obj));
  return obj;
}

}  // namespace gobj
