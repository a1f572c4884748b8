// The contract between the program and gameobj.so, included by both sides: the
// module's 118 functions (each typed once, in the fixed link order), the exports the
// program looks up, the class tables, the per-class object lists, the screens and the
// object classes the program calls into. Nothing else joins the two.
#pragma once
#include <type_traits>

#include "cont/zu_dynArray.h"
#include "gameobj_api/gameobjServices.h"

class BaseGuiScreen;
class GuiElement;
class InputStream;
class OutputStream;
class String;
namespace HeightmapData {
struct Surface;
}

#define GAMEOBJ_FUNC_COUNT 118
#define GAMEOBJ_CLASS_COUNT 91

// ---- the module's functions ----
// X(index, name, return type, parameters), in the fixed link order.
#define GAMEOBJ_FUNCS(X)                                                                     \
  X(0, get_local_player, BaseObject*, ())                                                    \
  X(1, get_land_height, float, (float x, float z))                                           \
  X(2, get_land_height_at, float, (vec4f pos))                                               \
  X(3, get_land_pos_at, vec4f, (vec4f pos))                                                  \
  X(4, get_land_change, float, (float x, float z))                                           \
  X(5, get_land_change_at, float, (vec4f pos))                                               \
  X(6, get_water, float, (float x, float z))                                                 \
  X(7, get_water_at, float, (vec4f pos))                                                     \
  X(8, calc_land_norm, vec4f, (float x, float z))                                            \
  X(9, calc_land_norm_at, vec4f, (vec4f pos))                                                \
  X(10, get_world_time, int, ())                                                             \
  X(11, count_alive_monsters, int, ())                                                       \
  X(12, for_each_game_object, void, (void (*visit)(BaseObject* obj, void* ctx), void* ctx))  \
  X(13, update_gameobj, void, (float dt))                                                    \
  X(14, render_gameobj, void, (float t))                                                     \
  X(15, render_debug_vis_gameobj, void, (float t))                                           \
  X(16, remove_all_gameobj, void, ())                                                        \
  X(17, init_gameobj, void, ())                                                              \
  X(18, close_gameobj, void, ())                                                             \
  X(19, set_showoff_mode, void, (bool on))                                                   \
  X(20, on_devmode_click, void, (vec4f pos, vec4f dir))                                      \
  X(21, set_world_icon_params, void, (float scale, float alpha))                             \
  X(22, open_universe_gui, void, ())                                                         \
  X(23, safely_close_game_menu, void, ())                                                    \
  X(24, reset_game_ui_screen, void, ())                                                      \
  X(25, set_game_ui_screen, void, (BaseGuiScreen* screen))                                   \
  X(26, open_game_menu, void, ())                                                            \
  X(27, open_main_menu, void, ())                                                            \
  X(28, open_cheat_menu, void, ())                                                           \
  X(29, close_game_menu, void, ())                                                           \
  X(30, update_game_menu, void, (float dt))                                                  \
  X(31, draw_game_menu, void, (float t))                                                     \
  X(32, start_new_game, void, (int slot))                                                    \
  X(33, init_spells_ui, void, ())                                                            \
  X(34, close_spells_ui, void, ())                                                           \
  X(35, spells_ui_after_resize, void, ())                                                    \
  X(36, set_spells_ui_actions, void, (const sqbind::SqObject& actions))                      \
  X(37, start_spell_pick_up_anim, void, (int spell_id, vec4f from))                          \
  X(38, start_res_pick_up_anim, void, (int res_id, vec4f from))                              \
  X(39, show_screen_message, void, (const char* text))                                       \
  X(40, show_screen_sub_message, void, (const char* text))                                   \
  X(41, reset_crafting_ui, void, ())                                                         \
  X(42, show_crafting_ui, void, (const char* title))                                         \
  X(43, add_crafting_cost, void, (int res_id, int amount))                                   \
  X(44, hide_crafting_ui, void, ())                                                          \
  X(45, draw_spells_ui, void, (float t))                                                     \
  X(46, update_spells_ui, void, (float dt))                                                  \
  X(47, update_spells_ui_mouse, bool, (float t))                                             \
  X(48, render_world_map, void, (float t))                                                   \
  X(49, render_dev_world_map, void, (float t))                                               \
  X(50, init_map_ui, void, ())                                                               \
  X(51, set_radio, void, (GuiElement* group, int value))                                     \
  X(52, get_radio, int, (GuiElement* group))                                                 \
  X(53, set_slider, void, (GuiElement* slider, float value))                                 \
  X(54, place_popup, void, (GuiElement* popup, vec4f anchor))                                \
  X(55, init_new_gui, void, ())                                                              \
  X(56, hide_tooltip, void, ())                                                              \
  X(57, show_tooltip, void, (const String& text, vec4f rect))                                \
  X(58, update_tooltip, void, (float dt))                                                    \
  X(59, render_tooltip, void, (float t))                                                     \
  X(60, init_tooltip, void, ())                                                              \
  X(61, init_fx_data, void, ())                                                              \
  X(62, gatherer_death_fx, void, (vec4f pos))                                                \
  X(63, gatherer_summon_fx, void, (vec4f pos))                                               \
  X(64, spawn_water_vapor_fx, void, (int x, int z, float surface_height, float amount))      \
  X(65, spawn_volcano_smoke_fx, void, (vec4f pos))                                           \
  X(66, lightning_hit_fx, void, (vec4f pos))                                                 \
  X(67, spawn_resobj_fx, void, (BaseObject* obj))                                            \
  X(68, spawn_spellobj_fx, void, (BaseObject* obj))                                          \
  X(69, wyvern_death_fx, void, (vec4f pos))                                                  \
  X(70, spawn_meteor_fx, void, (BaseObject* meteor))                                         \
  X(71, meteor_explode_fx, void, (vec4f pos))                                                \
  X(72, spawn_water_sink_fx, void, (vec4f pos))                                              \
  X(73, spawn_water_source_fx, void, (vec4f pos))                                            \
  X(74, spawn_magic_missile_fx, void, (BaseObject* missile))                                 \
  X(75, spawn_waterball_missile_fx, void, (BaseObject* missile))                             \
  X(76, spawn_fireball_fx, void, (BaseObject* missile))                                      \
  X(77, fireball_explode_fx, void, (vec4f pos))                                              \
  X(78, warp_to_universe, void, ())                                                          \
  X(79, get_owned_mana, int, ())                                                             \
  X(80, recalc_mana_ownership, void, ())                                                     \
  X(81, render_building, void, (HeightmapData::Surface* cell, int x, int z))                 \
  X(82, init_inst_render, void, ())                                                          \
  X(83, close_inst_render, void, ())                                                         \
  X(84, do_inst_render, void, (float t))                                                     \
  X(85, render_gameobj_shadow_map, void, (float t))                                          \
  X(86, remove_all_monsters, void, ())                                                       \
  X(87, toggle_monster_spawn, void, ())                                                      \
  X(88, pick_lightning_target, BaseObject*, (vec4f from))                                    \
  X(89, cast_lightning, void, (vec4f from, BaseObject* target))                              \
  X(90, apply_fireball, void, (vec4f pos, float radius))                                     \
  X(91, add_water_globe, void, (vec4f pos, float amount))                                    \
  X(92, create_hill, void, (vec4f pos, float radius, float height))                          \
  X(93, add_spell_to_grid, bool, (int spell_id))                                             \
  X(94, save_spells, void, ())                                                               \
  X(95, load_spells, void, ())                                                               \
  X(96, pick_up_spell, void, (int spell_id))                                                 \
  X(97, player_has_spell, bool, (const char* class_name))                                    \
  X(98, player_has_spell_selected, bool, (const char* class_name))                           \
  X(99, add_initial_spells, void, ())                                                        \
  X(100, add_all_spells, void, ())                                                           \
  X(101, init_spell_grid, void, ())                                                          \
  X(102, carve_crack, void, (vec4f from, vec4f to))                                          \
  X(103, volcano_cone, void, (vec4f pos, float radius, float height))                        \
  X(104, add_source_lava, void, (vec4f pos, float amount))                                   \
  X(105, add_magic_volcano, void, (vec4f pos))                                               \
  X(106, add_source_water, void, (vec4f pos, float amount))                                  \
  X(107, add_water_source, void, (vec4f pos))                                                \
  X(108, simulate_water, void, (float dt))                                                   \
  X(109, toggle_mana_cheat, void, ())                                                        \
  X(110, create_player, BaseObject*, (vec4f pos))                                            \
  X(111, delete_gameobj, void, ())                                                           \
  X(112, save_gameobjs, void, (OutputStream& out))                                           \
  X(113, load_gameobjs, void, (InputStream& in))                                             \
  X(114, get_gameobj_by_ser_id, BaseObject*, (int serial_id))                                \
  X(115, new_gameobj_by_id, BaseObject*, (int class_id))                                     \
  X(116, gameobj_id_by_name, int, (const char* class_name))                                  \
  X(117, bind_gameobj, void, (SQVM* vm))

#define GAMEOBJ_ENUM_ENTRY(i, name, R, P) GF_##name,
enum GameobjFunc { GAMEOBJ_FUNCS(GAMEOBJ_ENUM_ENTRY) GF_COUNT };
#undef GAMEOBJ_ENUM_ENTRY
static_assert(GF_COUNT == GAMEOBJ_FUNC_COUNT, "the module has 118 functions");
#define GAMEOBJ_CHECK_INDEX(i, name, R, P) static_assert(GF_##name == i, "index of " #name);
GAMEOBJ_FUNCS(GAMEOBJ_CHECK_INDEX)
#undef GAMEOBJ_CHECK_INDEX

extern const char* const gameobj_func_names[GAMEOBJ_FUNC_COUNT];
// The linked functions by index; all null while unlinked. Reach them through gameobj::.
extern void* gameobj_funcs[GAMEOBJ_FUNC_COUNT];

namespace gameobj {

// Fn<F>::type: the declared function type of entry F.
template <GameobjFunc F>
struct Fn;
#define GAMEOBJ_FN_TYPE(i, name, R, P) \
  template <>                          \
  struct Fn<GF_##name> {               \
    typedef R type P;                  \
  };
GAMEOBJ_FUNCS(GAMEOBJ_FN_TYPE)
#undef GAMEOBJ_FN_TYPE

// One typedef per function: gameobj::render_gameobj_fn is void (*)(float).
#define GAMEOBJ_FN_TYPEDEF(i, name, R, P) typedef R(*name##_fn) P;
GAMEOBJ_FUNCS(GAMEOBJ_FN_TYPEDEF)
#undef GAMEOBJ_FN_TYPEDEF

template <GameobjFunc F>
using fn_ptr = typename Fn<F>::type*;

// The linked entry F with its declared type, or null while unlinked.
template <GameobjFunc F>
inline fn_ptr<F> get() {
  return reinterpret_cast<fn_ptr<F>>(gameobj_funcs[F]);
}
inline bool linked(GameobjFunc f) { return gameobj_funcs[f] != nullptr; }
// Puts f at entry F (the link, tests' stand-ins); f must have the declared type.
template <GameobjFunc F>
inline void set(fn_ptr<F> f) {
  gameobj_funcs[F] = reinterpret_cast<void*>(f);
}

// Call<F>::call calls entry F, or returns the zero value of its type while unlinked;
// Noop<F>::call is the do-nothing stand-in a module puts in entries it lacks.
template <GameobjFunc F, class Sig = typename Fn<F>::type>
struct Call;
template <GameobjFunc F, class R, class... A>
struct Call<F, R(A...)> {
  static R call(A... args) {
    if (auto f = get<F>()) return f(static_cast<A>(args)...);
    if constexpr (!std::is_void_v<R>) return R();
  }
};
template <GameobjFunc F, class Sig = typename Fn<F>::type>
struct Noop;
template <GameobjFunc F, class R, class... A>
struct Noop<F, R(A...)> {
  static R call(A...) {
    if constexpr (!std::is_void_v<R>) return R();
  }
};

// The typed call helpers: gameobj::render_gameobj(t), gameobj::create_player(pos), ...
#define GAMEOBJ_CALLER(i, name, R, P) inline constexpr fn_ptr<GF_##name> name = &Call<GF_##name>::call;
GAMEOBJ_FUNCS(GAMEOBJ_CALLER)
#undef GAMEOBJ_CALLER

// ---- for the module's own table ----
// entry<GF_x>(&x) is x as a table entry; it compiles only when x has the declared type.
template <GameobjFunc F>
inline void* entry(fn_ptr<F> f) {
  return reinterpret_cast<void*>(f);
}
// The typed do-nothing entry for a function the module does not provide yet.
template <GameobjFunc F>
inline void* noop_entry() {
  return reinterpret_cast<void*>(&Noop<F>::call);
}

}  // namespace gameobj

// ---- what the module exports (looked up by name) ----
// get_gameobj_func_by_name(name) -> function or null; get_gameobj_vtables(&count) ->
// the class tables, always in the same order; "link_gui" is called after every link.
typedef void* (*GetGameobjFuncByName)(const char* name);
typedef void** (*GetGameobjVtables)(int* count);
typedef void (*GameobjLinkGui)();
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
  // The player's castle, the castle's player (set by the universe mode); one field for
  // both, so that the module's classes derive from GameObj alone.
  WeakRef link;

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

