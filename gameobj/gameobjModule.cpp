// The game-object module in its first form: every function the program links by
// name, doing the least its callers rely on (a player that walks over the land,
// lists emptied on removal, players kept in saved worlds, the menus), and the 91
// class tables.
#include <cstring>

#include "buildings.h"
#include "menuScreens.h"

#include "core/streams.h"
#include "game/gameobjApi.h"
#include "game/universe.h"
#include "world/hmData.h"

namespace {

// Class indices of the tables this module reports; the rest are placeholders.
enum { CLASS_PLAYER = 1 };

float get_land_height(float x, float z);

// Height of the player's point (the camera point) over the land.
const float player_eye_height = 2.0f;

float wrap_world(float v) { return (v / 256.0f + 16.0f - float(int(v / 256.0f + 16.0f))) * 256.0f; }

class Player : public PlayerObject {
 public:
  vec4f pos = v_make(0, 0, 0, 1);

  const vec4f& get_pos(vec4f& out) override {
    out = pos;
    return out;
  }
  // Walks: the horizontal part of the move, then stands on the land below.
  void control(float dt, float speed, const vec4f* move, const Matrix44* camera, int dash) override {
    float x = v_getx(pos), z = v_getz(pos);
    if (move) {
      x = wrap_world(x + v_getx(*move));
      z = wrap_world(z + v_getz(*move));
    }
    pos = v_make(x, get_land_height(x, z) + player_eye_height, z, 1);
  }
  const char* getTypeName() override { return "Player"; }
  void onDestroy() override {
    if (local_player == this) local_player = nullptr;
  }
};

// Placeholder tables for the classes not built yet: distinct, never an object's.
char placeholder_tables[GAMEOBJ_CLASS_COUNT];
void* class_tables[GAMEOBJ_CLASS_COUNT];
int next_serial_id = 1;

void* player_table() {
  static Player probe;
  return *reinterpret_cast<void**>(&probe);
}

void remove_from_list(DynArray<BaseObject*>& list, BaseObject* obj) {
  for (int i = 0; i < list.size(); ++i)
    if (list[i] == obj) {
      list.remove(i, 1);
      return;
    }
}

void free_object(BaseObject* obj) {
  for (DynArray<BaseObject*>* list : gameobj_lists) remove_from_list(*list, obj);
  if (local_player == obj) local_player = nullptr;
  delete obj;
}

// ---- the functions the program calls ----

BaseObject* get_local_player() { return local_player; }

float get_land_height(float x, float z) {
  if (!HeightmapData::hmap) return 0;
  int xi = hm_floor(x), zi = hm_floor(z);
  float fx = x - float(xi), fz = z - float(zi);
  const float* h = HeightmapData::hmap;
  float a = h[hm_index(xi, zi)], b = h[hm_index(xi + 1, zi)];
  float c = h[hm_index(xi, zi + 1)], d = h[hm_index(xi + 1, zi + 1)];
  return (a + (b - a) * fx) * (1 - fz) + (c + (d - c) * fx) * fz;
}
float get_land_height_at(vec4f p) { return get_land_height(v_getx(p), v_getz(p)); }
int get_world_time() { return world_time; }
int count_alive_monsters() { return 0; }

void remove_all_gameobj() {
  for (DynArray<BaseObject*>* list : gameobj_lists)
    while (list->size()) free_object((*list)[list->size() - 1]);
  deleted_gameobjs.clear();
  local_player = nullptr;
}

void delete_gameobj() {
  while (deleted_gameobjs.size()) {
    BaseObject* obj = deleted_gameobjs[deleted_gameobjs.size() - 1];
    deleted_gameobjs.remove(deleted_gameobjs.size() - 1, 1);
    free_object(obj);
  }
}

void update_gameobj(float dt) { delete_gameobj(); }
void close_gameobj() { remove_all_gameobj(); }

BaseObject* create_player(vec4f pos) {
  Player* p = new Player;
  p->pos = pos;
  p->serialId = next_serial_id++;
  Player_list.push_back(p);
  return p;
}

BaseObject* get_gameobj_by_ser_id(int id) {
  for (DynArray<BaseObject*>* list : gameobj_lists)
    for (BaseObject* obj : *list)
      if (obj->serialId == id && !(obj->flags & BaseObject::DESTROYED)) return obj;
  return nullptr;
}

// The objects section of a world file: the players' positions.
void save_gameobjs(OutputStream& out) {
  out.writeInt(Player_list.size());
  for (BaseObject* obj : Player_list) out.writeVec4f(static_cast<Player*>(obj)->pos);
}

void load_gameobjs(InputStream& in) {
  int n = in.readInt();
  if (n < 0 || n > 1024) throw InputStream::Exception("bad game object count", in.getPos());
  for (int i = 0; i < n; ++i) create_player(in.readVec4f());
}

bool player_has_spell(const char* name) { return false; }
bool player_has_spell_selected(const char* name) { return false; }
bool update_spells_ui_mouse(float t) { return false; }
int get_radio() { return 0; }
int get_owned_mana() { return 0; }
BaseObject* new_gameobj_by_id(int id) { return nullptr; }
int gameobj_id_by_name(const char* name) { return -1; }
void* pick_lightning_target() { return nullptr; }

void nothing() {}

using namespace menus;

struct NamedFunc {
  const char* name;
  void* fn;
};

#define FN(f) {#f, reinterpret_cast<void*>(&f)}
#define NOOP(f) {#f, reinterpret_cast<void*>(&nothing)}
const NamedFunc funcs[] = {
    FN(get_local_player), FN(get_land_height), FN(get_land_height_at), NOOP(get_land_pos_at),
    NOOP(get_land_change), NOOP(get_land_change_at), NOOP(get_water), NOOP(get_water_at),
    NOOP(calc_land_norm), NOOP(calc_land_norm_at), FN(get_world_time), FN(count_alive_monsters),
    NOOP(for_each_game_object), FN(update_gameobj), NOOP(render_gameobj), NOOP(render_debug_vis_gameobj),
    FN(remove_all_gameobj), NOOP(init_gameobj), FN(close_gameobj), NOOP(set_showoff_mode),
    NOOP(on_devmode_click), NOOP(set_world_icon_params), NOOP(open_universe_gui), NOOP(safely_close_game_menu),
    NOOP(reset_game_ui_screen), NOOP(set_game_ui_screen), FN(open_game_menu), FN(open_main_menu),
    NOOP(open_cheat_menu), FN(close_game_menu), FN(update_game_menu), FN(draw_game_menu),
    NOOP(start_new_game), NOOP(init_spells_ui), NOOP(close_spells_ui), NOOP(spells_ui_after_resize),
    NOOP(set_spells_ui_actions), NOOP(start_spell_pick_up_anim), NOOP(start_res_pick_up_anim),
    NOOP(show_screen_message), NOOP(show_screen_sub_message), NOOP(reset_crafting_ui), NOOP(show_crafting_ui),
    NOOP(add_crafting_cost), NOOP(hide_crafting_ui), NOOP(draw_spells_ui), NOOP(update_spells_ui),
    FN(update_spells_ui_mouse), NOOP(render_world_map), NOOP(render_dev_world_map), NOOP(init_map_ui),
    NOOP(set_radio), FN(get_radio), NOOP(set_slider), NOOP(place_popup), FN(init_new_gui),
    NOOP(hide_tooltip), NOOP(show_tooltip), NOOP(update_tooltip), NOOP(render_tooltip), NOOP(init_tooltip),
    NOOP(init_fx_data), NOOP(gatherer_death_fx), NOOP(gatherer_summon_fx), NOOP(spawn_water_vapor_fx),
    NOOP(spawn_volcano_smoke_fx), NOOP(lightning_hit_fx), NOOP(spawn_resobj_fx), NOOP(spawn_spellobj_fx),
    NOOP(wyvern_death_fx), NOOP(spawn_meteor_fx), NOOP(meteor_explode_fx), NOOP(spawn_water_sink_fx),
    NOOP(spawn_water_source_fx), NOOP(spawn_magic_missile_fx), NOOP(spawn_waterball_missile_fx),
    NOOP(spawn_fireball_fx), NOOP(fireball_explode_fx), NOOP(warp_to_universe), FN(get_owned_mana),
    NOOP(recalc_mana_ownership), FN(render_building), NOOP(init_inst_render), NOOP(close_inst_render),
    NOOP(do_inst_render), NOOP(render_gameobj_shadow_map), NOOP(remove_all_monsters), NOOP(toggle_monster_spawn),
    FN(pick_lightning_target), NOOP(cast_lightning), NOOP(apply_fireball), NOOP(add_water_globe),
    NOOP(create_hill), NOOP(add_spell_to_grid), NOOP(save_spells), NOOP(load_spells), NOOP(pick_up_spell),
    FN(player_has_spell), FN(player_has_spell_selected), NOOP(add_initial_spells), NOOP(add_all_spells),
    NOOP(init_spell_grid), NOOP(carve_crack), NOOP(volcano_cone), NOOP(add_source_lava), NOOP(add_magic_volcano),
    NOOP(add_source_water), NOOP(add_water_source), NOOP(simulate_water), NOOP(toggle_mana_cheat),
    FN(create_player), FN(delete_gameobj), FN(save_gameobjs), FN(load_gameobjs), FN(get_gameobj_by_ser_id),
    FN(new_gameobj_by_id), FN(gameobj_id_by_name), NOOP(bind_gameobj), FN(link_gui),
};
#undef FN
#undef NOOP

}  // namespace

extern "C" __attribute__((visibility("default"))) void* get_gameobj_func_by_name(const char* name) {
  if (!name) return nullptr;
  for (const NamedFunc& f : funcs)
    if (std::strcmp(f.name, name) == 0) return f.fn;
  return nullptr;
}

extern "C" __attribute__((visibility("default"))) void** get_gameobj_vtables(int* count) {
  for (int i = 0; i < GAMEOBJ_CLASS_COUNT; ++i) class_tables[i] = &placeholder_tables[i];
  class_tables[CLASS_PLAYER] = player_table();
  if (count) *count = GAMEOBJ_CLASS_COUNT;
  return class_tables;
}
