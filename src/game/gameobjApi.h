// The link between the program and gameobj.so: the module's 118 named functions
// in their fixed order, called through `gameobj_funcs` (null while unlinked), its
// class tables, the per-class object lists, the screens and the object classes the
// program calls into. This header is shared by the program and the module.
#pragma once
#include "cont/zu_dynArray.h"
#include "game/gameobjServices.h"

#define GAMEOBJ_FUNC_COUNT 118
#define GAMEOBJ_CLASS_COUNT 91

enum GameobjFunc {
  GF_get_local_player = 0,
  GF_get_land_height = 1,
  GF_get_land_height_at = 2,
  GF_get_land_pos_at = 3,
  GF_get_land_change = 4,
  GF_get_land_change_at = 5,
  GF_get_water = 6,
  GF_get_water_at = 7,
  GF_calc_land_norm = 8,
  GF_calc_land_norm_at = 9,
  GF_get_world_time = 10,
  GF_count_alive_monsters = 11,
  GF_for_each_game_object = 12,
  GF_update_gameobj = 13,
  GF_render_gameobj = 14,
  GF_render_debug_vis_gameobj = 15,
  GF_remove_all_gameobj = 16,
  GF_init_gameobj = 17,
  GF_close_gameobj = 18,
  GF_set_showoff_mode = 19,
  GF_on_devmode_click = 20,
  GF_set_world_icon_params = 21,
  GF_open_universe_gui = 22,
  GF_safely_close_game_menu = 23,
  GF_reset_game_ui_screen = 24,
  GF_set_game_ui_screen = 25,
  GF_open_game_menu = 26,
  GF_open_main_menu = 27,
  GF_open_cheat_menu = 28,
  GF_close_game_menu = 29,
  GF_update_game_menu = 30,
  GF_draw_game_menu = 31,
  GF_start_new_game = 32,
  GF_init_spells_ui = 33,
  GF_close_spells_ui = 34,
  GF_spells_ui_after_resize = 35,
  GF_set_spells_ui_actions = 36,
  GF_start_spell_pick_up_anim = 37,
  GF_start_res_pick_up_anim = 38,
  GF_show_screen_message = 39,
  GF_show_screen_sub_message = 40,
  GF_reset_crafting_ui = 41,
  GF_show_crafting_ui = 42,
  GF_add_crafting_cost = 43,
  GF_hide_crafting_ui = 44,
  GF_draw_spells_ui = 45,
  GF_update_spells_ui = 46,
  GF_update_spells_ui_mouse = 47,
  GF_render_world_map = 48,
  GF_render_dev_world_map = 49,
  GF_init_map_ui = 50,
  GF_set_radio = 51,
  GF_get_radio = 52,
  GF_set_slider = 53,
  GF_place_popup = 54,
  GF_init_new_gui = 55,
  GF_hide_tooltip = 56,
  GF_show_tooltip = 57,
  GF_update_tooltip = 58,
  GF_render_tooltip = 59,
  GF_init_tooltip = 60,
  GF_init_fx_data = 61,
  GF_gatherer_death_fx = 62,
  GF_gatherer_summon_fx = 63,
  GF_spawn_water_vapor_fx = 64,
  GF_spawn_volcano_smoke_fx = 65,
  GF_lightning_hit_fx = 66,
  GF_spawn_resobj_fx = 67,
  GF_spawn_spellobj_fx = 68,
  GF_wyvern_death_fx = 69,
  GF_spawn_meteor_fx = 70,
  GF_meteor_explode_fx = 71,
  GF_spawn_water_sink_fx = 72,
  GF_spawn_water_source_fx = 73,
  GF_spawn_magic_missile_fx = 74,
  GF_spawn_waterball_missile_fx = 75,
  GF_spawn_fireball_fx = 76,
  GF_fireball_explode_fx = 77,
  GF_warp_to_universe = 78,
  GF_get_owned_mana = 79,
  GF_recalc_mana_ownership = 80,
  GF_render_building = 81,
  GF_init_inst_render = 82,
  GF_close_inst_render = 83,
  GF_do_inst_render = 84,
  GF_render_gameobj_shadow_map = 85,
  GF_remove_all_monsters = 86,
  GF_toggle_monster_spawn = 87,
  GF_pick_lightning_target = 88,
  GF_cast_lightning = 89,
  GF_apply_fireball = 90,
  GF_add_water_globe = 91,
  GF_create_hill = 92,
  GF_add_spell_to_grid = 93,
  GF_save_spells = 94,
  GF_load_spells = 95,
  GF_pick_up_spell = 96,
  GF_player_has_spell = 97,
  GF_player_has_spell_selected = 98,
  GF_add_initial_spells = 99,
  GF_add_all_spells = 100,
  GF_init_spell_grid = 101,
  GF_carve_crack = 102,
  GF_volcano_cone = 103,
  GF_add_source_lava = 104,
  GF_add_magic_volcano = 105,
  GF_add_source_water = 106,
  GF_add_water_source = 107,
  GF_simulate_water = 108,
  GF_toggle_mana_cheat = 109,
  GF_create_player = 110,
  GF_delete_gameobj = 111,
  GF_save_gameobjs = 112,
  GF_load_gameobjs = 113,
  GF_get_gameobj_by_ser_id = 114,
  GF_new_gameobj_by_id = 115,
  GF_gameobj_id_by_name = 116,
  GF_bind_gameobj = 117,
};

extern const char* const gameobj_func_names[GAMEOBJ_FUNC_COUNT];
extern void* gameobj_funcs[GAMEOBJ_FUNC_COUNT];

// The entry `f` typed as F, or null when the module is not linked.
template <class F>
inline F gameobj_fn(GameobjFunc f) {
  return reinterpret_cast<F>(gameobj_funcs[f]);
}

// Calls a module function returning nothing when it is linked.
template <class... A>
inline void call_gameobj(GameobjFunc f, A... args) {
  if (auto fn = gameobj_fn<void (*)(A...)>(f)) fn(args...);
}

// ---- what the module exports (looked up by name) ----
// get_gameobj_func_by_name(name) -> function or null; get_gameobj_vtables(&count) ->
// the class tables, always in the same order; "link_gui" is called after every link.
typedef void* (*GetGameobjFuncByName)(const char* name);
typedef void** (*GetGameobjVtables)(int* count);
#define GAMEOBJ_LINK_GUI_NAME "link_gui"

// The class tables of the last link by class index; index 0 is never matched.
extern void* gameobj_class_vtables[GAMEOBJ_CLASS_COUNT];

// ---- per-class object lists (owned by the program, filled by the module) ----
#define GAMEOBJ_CLASS_LISTS(X)                                                                  \
  X(MapArrow) X(Tentacle) X(GlobResObject) X(LightPillarEffect) X(GuardTower)                   \
  X(GuardTowerMissile) X(GuardTowerSpell) X(TimeTrigger) X(Sensor) X(LandMonster)               \
  X(BirdMonster) X(WorldPortal) X(UsePortalSpell) X(ManaBall) X(ClaimManaMissile)               \
  X(ClaimManaSpell) X(CastleObject) X(CastleMissile) X(CastleSpell) X(ManaGatherer)             \
  X(Stone1StaticObject) X(Menhir1StaticObject) X(Menhir2StaticObject) X(HumanoidStaticObject)   \
  X(StoneCup1Object) X(BurnEffect) X(TreeObject) X(WyvernMonster) X(ThunderstormObject)         \
  X(Fireball) X(Waterball) X(FaultMissile) X(HouseMissile) X(MeteorMissile)                     \
  X(ThunderstormMissile) X(HillMissile) X(PitMissile) X(VolcanoMissile) X(WaterSourceMissile)   \
  X(WaterSinkMissile) X(FireballSpell) X(WaterballSpell) X(FaultSpell) X(HouseSpell)            \
  X(MeteorSpell) X(HillSpell) X(PitSpell) X(VolcanoSpell) X(WaterSourceSpell)                   \
  X(WaterSinkSpell) X(ThunderstormSpell) X(HealingSpell) X(LightningSpell) X(SpellObject)       \
  X(LavaSource) X(NaturalVolcano) X(WaterSource) X(Player)

#define GAMEOBJ_LIST_COUNT 58
#define GAMEOBJ_DECLARE_LIST(cls) extern DynArray<BaseObject*> cls##_list;
GAMEOBJ_CLASS_LISTS(GAMEOBJ_DECLARE_LIST)
#undef GAMEOBJ_DECLARE_LIST
// The lists above in their order (the order a link walks them).
extern DynArray<BaseObject*>* const gameobj_lists[GAMEOBJ_LIST_COUNT];

// ---- the module's GUI screens ----
// Screens are the GUI runtime's BaseGuiScreen; their release runs before the module goes.
class BaseGuiScreen;

#define GAMEOBJ_SCREENS(X)                                                                   \
  X(enter_world_screen) X(universe_screen) X(credits_screen) X(game_menu_screen)            \
  X(game_slot_screen) X(new_game_note_screen) X(main_menu_screen) X(game_options_screen)    \
  X(game_controls_screen) X(cheat_menu_screen) X(spells_gui_screen) X(tooltip_screen)

#define GAMEOBJ_SCREEN_COUNT 12
// Each screen: its pointer (null while closed) and its class's create hook.
#define GAMEOBJ_DECLARE_SCREEN(name)  \
  extern BaseGuiScreen* name;         \
  extern BaseGuiScreen* (*name##_createScreen)();
GAMEOBJ_SCREENS(GAMEOBJ_DECLARE_SCREEN)
#undef GAMEOBJ_DECLARE_SCREEN

struct GameobjScreenSlot {
  BaseGuiScreen** screen;
  BaseGuiScreen* (**createScreen)();
};
extern const GameobjScreenSlot gameobj_screens[GAMEOBJ_SCREEN_COUNT];

// ---- the object classes the program calls into ----
// A module object: the bin it sits in (proximity grid) and the operations the
// program calls on players and castles.
class GameObj : public BaseObject {
 public:
  int proximity_bin = -1;

  // The camera point; a castle answers with its position.
  virtual const vec4f& get_pos(vec4f& out) {
    out = v_make(0, 0, 0, 1);
    return out;
  }
  virtual void after_create() {}
  virtual void control(float dt, float speed, const vec4f* move, const Matrix44* camera, int dash) {}
  virtual void select_spell(int slot, int spell_id) {}
  virtual void resume_control() {}
};

// The player as the program sees it: the weak reference to its castle.
class PlayerObject : public GameObj {
 public:
  WeakRef castle;
};

// A castle as the program sees it: the weak reference to its player.
class CastleObjectBase : public GameObj {
 public:
  WeakRef player;
};
