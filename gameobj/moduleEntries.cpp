// The module's world-wide entries.
#include "moduleEntries.h"

#include <cmath>

#include "game/universe.h"
#include "look.h"
#include "objects.h"
#include "render/d3dRender.h"
#include "render/renderInst.h"
#include "roadObjects.h"
#include "game/gameMode.h"
#include "gui/guiApi.h"
#include "spells.h"
#include "world/hmData.h"
#include "world/worldScript.h"

namespace gobj {

// Steps, draws and creates the module's objects for the rest of the game, and answers questions
// about land and fluid. A world step advances the clock that the click handling also reads,
// updates the objects, frees the destroyed ones and then runs the script. Drawing has objects
// queue instances that a single call then draws. The land change, fluid and normal lookups give a
// neutral answer when their map is absent or a coordinate is not finite.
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
  // Freed only after the loop, so pointers taken during the step hold until its end, and before
  // the script runs.
  delete_destroyed_objects();
  update_world_script(dt);
}

// Ids start at 1 because 0 stands for no object.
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
  // The queued instances are drawn here, so the shadow flag must stay set until this returns.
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

namespace {

template <class F>
float bilinear(float x, float z, F cell) {
  int xi = hm_floor(x), zi = hm_floor(z);
  float fx = x - float(xi), fz = z - float(zi);
  float a = cell(hm_index(xi, zi)), b = cell(hm_index(xi + 1, zi));
  float c = cell(hm_index(xi, zi + 1)), d = cell(hm_index(xi + 1, zi + 1));
  // Blends along x, then along z: with fx 0.25, fz 0.5 and cells 2, 4, 6, 8 the rows give 2.5 and
  // 6.5, the result 4.5.
  return (a + (b - a) * fx) * (1 - fz) + (c + (d - c) * fx) * fz;
}

bool finite2(float x, float z) { return std::isfinite(x) && std::isfinite(z); }

// Far enough back that a click at world time 0 is not taken for a held button.
int last_devmode_click_time = -1000;

}  // namespace

bool showoff_mode_on = false;

vec4f land_pos_at(vec4f pos) {
  float x = v_getx(pos), z = v_getz(pos);
  return v_make(x, finite2(x, z) ? land_height(x, z) : 0.0f, z, 1);
}

float land_change(float x, float z) {
  if (!HeightmapData::hmap || !HeightmapData::target_hmap || !finite2(x, z)) return 0;
  // Positive while the land is still rising: target 5 over present 3 gives 2.
  return bilinear(x, z, [](int i) { return HeightmapData::target_hmap[i] - HeightmapData::hmap[i]; });
}
float land_change_at(vec4f pos) { return land_change(v_getx(pos), v_getz(pos)); }

float water_at(float x, float z) {
  if (!HeightmapData::water || !finite2(x, z)) return 0;
  // Depths are signed, so halfway between water at 1 and lava at -1 the answer is 0.
  return bilinear(x, z, [](int i) { return HeightmapData::water[i].depth; });
}
float water_at_pos(vec4f pos) { return water_at(v_getx(pos), v_getz(pos)); }

vec4f land_normal(float x, float z) {
  if (!HeightmapData::hmap || !finite2(x, z)) return v_make(0, 1, 0, 0);
  float dx = land_height(x + 0.5f, z) - land_height(x - 0.5f, z);
  float dz = land_height(x, z + 0.5f) - land_height(x, z - 0.5f);
  // The samples lie one unit apart, so dx and dz are slopes. A rise of 1 per unit along x gives
  // about (-0.71, 0.71, 0); len is at least 1.
  float len = std::sqrt(dx * dx + 1 + dz * dz);
  return v_make(-dx / len, 1 / len, -dz / len, 0);
}
vec4f land_normal_at(vec4f pos) { return land_normal(v_getx(pos), v_getz(pos)); }

void set_showoff_mode(bool on) { showoff_mode_on = on; }

void on_devmode_click(vec4f pos, vec4f dir) {
  // Called every step while the button is held: one cast per press.
  bool held = world_time - last_devmode_click_time <= 1;
  // Noted even when nothing is cast, so a long press stays one press: calls at steps 100, 101 and
  // 102 cast once, and one at 104 casts again.
  last_devmode_click_time = world_time;
  if (held || !local_player) return;
  int spell = static_cast<Player*>(local_player)->selectedSpell[1];
  if (spell && spell != CLS_UsePortalSpell) cast_spell(spell, pos, dir);
}

void set_game_ui_screen(BaseGuiScreen* screen) { cur_game_screen = screen; }
void reset_game_ui_screen() { cur_game_screen = spells_gui_screen; }

}  // namespace gobj
