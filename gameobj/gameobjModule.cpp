// The module's exports: the table of its 118 functions by name (each entry checked
// against the contract's type) and the 91 class tables.
#include <cstring>

#include "buildings.h"
#include "gameScreens.h"
#include "core/debug.h"
#include "game/universe.h"
#include "look.h"
#include "menuScreens.h"
#include "moduleEntries.h"
#include "monsters.h"
#include "newGame.h"
#include "objects.h"
#include "roadObjects.h"
#include "spellGrid.h"
#include "universeScreen.h"
#include "spells.h"
#include "spellsUi.h"
#include "uiKit.h"

namespace {

using namespace gobj;

// Hands the module's functions and class tables to a caller that knows them by name or by count.
// The FN and NOOP macros fill a constant table of names and untyped pointers at the types the
// contract gives, and a compile-time check ties the table's length to the contract's count. A
// lookup tries the GUI link function first, then scans the table. The class tables go out through
// a second export, which passes on the array from class_tables with its length.
struct NamedFunc {
  const char* name;
  // The function's type is lost here, so whoever receives the pointer must cast it back to the
  // matching GF_ type before calling it.
  void* fn;
};

// The contract name f is used twice, as the string callers look up and as the tail of the GF_
// type, while impl may be called anything. FN(get_water, &water_at) becomes {"get_water",
// gameobj::entry<GF_get_water>(&water_at)}. Renaming an implementation therefore leaves the
// exported name alone, but changing f changes both the name and the type.
#define FN(f, impl) {#f, gameobj::entry<GF_##f>(impl)}
// For a contract function that has no implementation here: the name still resolves and still
// counts as an entry, and the GF_ type alone selects what is stored.
#define NOOP(f) {#f, gameobj::noop_entry<GF_##f>()}
// Lookup goes by name, so the order of the rows carries no meaning. Two names may share one
// implementation: remove_all_gameobj and close_gameobj both lead to remove_all_objects, and both
// menu-closing names lead to menus::close_game_menu. The pick_up_spell row wraps its call in a
// lambda that takes one int and returns nothing; the + turns it into a plain function pointer.
const NamedFunc funcs[] = {
    FN(get_local_player, &get_local_player),
    FN(get_land_height, &land_height),
    FN(get_land_height_at, &land_height_at),
    FN(get_land_pos_at, &land_pos_at),
    FN(get_land_change, &land_change),
    FN(get_land_change_at, &land_change_at),
    FN(get_water, &water_at),
    FN(get_water_at, &water_at_pos),
    FN(calc_land_norm, &land_normal),
    FN(calc_land_norm_at, &land_normal_at),
    FN(get_world_time, &get_world_time),
    FN(count_alive_monsters, &gobj::count_alive_monsters),
    FN(for_each_game_object, &visit_objects),
    FN(update_gameobj, &update_objects),
    FN(render_gameobj, &render_objects),
    FN(render_debug_vis_gameobj, &render_object_debug),
    FN(remove_all_gameobj, &remove_all_objects),
    FN(init_gameobj, &init_objects),
    FN(close_gameobj, &remove_all_objects),
    FN(set_showoff_mode, &gobj::set_showoff_mode),
    FN(on_devmode_click, &gobj::on_devmode_click),
    FN(set_world_icon_params, &uniscreen::set_world_icon_params),
    FN(open_universe_gui, &menus::open_universe_gui),
    FN(safely_close_game_menu, &menus::close_game_menu),
    FN(reset_game_ui_screen, &gobj::reset_game_ui_screen),
    FN(set_game_ui_screen, &gobj::set_game_ui_screen),
    FN(open_game_menu, &menus::open_game_menu),
    FN(open_main_menu, &menus::open_main_menu),
    FN(open_cheat_menu, &screens::open_cheat_menu),
    FN(close_game_menu, &menus::close_game_menu),
    FN(update_game_menu, &menus::update_game_menu),
    FN(draw_game_menu, &menus::draw_game_menu),
    FN(start_new_game, &start_new_game),
    FN(init_spells_ui, &spellsui::init_spells_ui),
    FN(close_spells_ui, &spellsui::close_spells_ui),
    FN(spells_ui_after_resize, &spellsui::spells_ui_after_resize),
    FN(set_spells_ui_actions, &spellsui::set_spells_ui_actions),
    FN(start_spell_pick_up_anim, &spellsui::start_spell_pick_up_anim),
    FN(start_res_pick_up_anim, &spellsui::start_res_pick_up_anim),
    FN(show_screen_message, &spellsui::show_screen_message),
    FN(show_screen_sub_message, &spellsui::show_screen_sub_message),
    FN(reset_crafting_ui, &spellsui::reset_crafting_ui),
    FN(show_crafting_ui, &spellsui::show_crafting_ui),
    FN(add_crafting_cost, &spellsui::add_crafting_cost),
    FN(hide_crafting_ui, &spellsui::hide_crafting_ui),
    FN(draw_spells_ui, &spellsui::draw_spells_ui),
    FN(update_spells_ui, &spellsui::update_spells_ui),
    FN(update_spells_ui_mouse, &spellsui::update_spells_ui_mouse),
    FN(render_world_map, &spellsui::render_world_map),
    FN(render_dev_world_map, &spellsui::render_dev_world_map),
    FN(init_map_ui, &spellsui::init_map_ui),
    FN(set_radio, &ui::set_radio),
    FN(get_radio, &ui::get_radio),
    FN(set_slider, &ui::set_slider),
    FN(place_popup, &ui::place_popup),
    FN(init_new_gui, &menus::init_new_gui),
    FN(hide_tooltip, &spellsui::hide_tooltip),
    FN(show_tooltip, &spellsui::show_tooltip),
    FN(update_tooltip, &spellsui::update_tooltip),
    FN(render_tooltip, &spellsui::render_tooltip),
    FN(init_tooltip, &spellsui::init_tooltip),
    NOOP(init_fx_data),
    FN(gatherer_death_fx, &gobj::gatherer_death_fx),
    FN(gatherer_summon_fx, &gobj::gatherer_summon_fx),
    FN(spawn_water_vapor_fx, &gobj::spawn_water_vapor_fx),
    FN(spawn_volcano_smoke_fx, &gobj::spawn_volcano_smoke_fx),
    FN(lightning_hit_fx, &gobj::lightning_hit_fx),
    FN(spawn_resobj_fx, &spawn_resobj_fx),
    FN(spawn_spellobj_fx, &gobj::spawn_spellobj_fx),
    FN(wyvern_death_fx, &gobj::wyvern_death_fx),
    FN(spawn_meteor_fx, &gobj::spawn_meteor_fx),
    FN(meteor_explode_fx, &gobj::meteor_explode_fx),
    FN(spawn_water_sink_fx, &gobj::spawn_water_sink_fx),
    FN(spawn_water_source_fx, &gobj::spawn_water_source_fx),
    FN(spawn_magic_missile_fx, &gobj::spawn_magic_missile_fx),
    FN(spawn_waterball_missile_fx, &gobj::spawn_waterball_missile_fx),
    FN(spawn_fireball_fx, &gobj::spawn_fireball_fx),
    FN(fireball_explode_fx, &gobj::fireball_explode_fx),
    FN(warp_to_universe, &warp_to_universe),
    FN(get_owned_mana, &spellsui::get_owned_mana),
    FN(recalc_mana_ownership, &spellsui::recalc_mana_ownership),
    FN(render_building, &::render_building),
    FN(init_inst_render, &init_inst_render),
    FN(close_inst_render, &close_inst_render),
    FN(do_inst_render, &do_inst_render),
    FN(render_gameobj_shadow_map, &render_object_shadows),
    FN(remove_all_monsters, &gobj::remove_all_monsters),
    FN(toggle_monster_spawn, &gobj::toggle_monster_spawn),
    FN(pick_lightning_target, &gobj::pick_lightning_target),
    FN(cast_lightning, &gobj::cast_lightning),
    FN(apply_fireball, &gobj::apply_fireball),
    FN(add_water_globe, &gobj::add_water_globe),
    FN(create_hill, &gobj::create_hill),
    FN(add_spell_to_grid, &add_spell_to_grid),
    FN(save_spells, &save_spells),
    FN(load_spells, &load_spells),
    FN(pick_up_spell, +[](int id) { pick_up_spell(id); }),
    FN(player_has_spell, &player_has_spell),
    FN(player_has_spell_selected, &player_has_spell_selected),
    FN(add_initial_spells, &add_initial_spells),
    FN(add_all_spells, &add_all_spells),
    FN(init_spell_grid, &init_spell_grid),
    FN(carve_crack, &gobj::carve_crack),
    FN(volcano_cone, &gobj::volcano_cone),
    FN(add_source_lava, &gobj::add_source_lava),
    FN(add_magic_volcano, &gobj::add_magic_volcano),
    FN(add_source_water, &gobj::add_source_water),
    FN(add_water_source, &gobj::add_water_source),
    FN(simulate_water, &gobj::simulate_water),
    FN(toggle_mana_cheat, &spellsui::toggle_mana_cheat),
    FN(create_player, &create_player),
    FN(delete_gameobj, &delete_destroyed_objects),
    FN(save_gameobjs, &save_objects),
    FN(load_gameobjs, &load_objects),
    FN(get_gameobj_by_ser_id, &find_object),
    FN(new_gameobj_by_id, &new_object_by_id),
    FN(gameobj_id_by_name, &class_id),
    FN(bind_gameobj, &bind_objects),
};
#undef FN
#undef NOOP
// Adding a function to the contract's count stops the build until a row is added above, and so
// does dropping a row. Only the number of rows is compared, not their names.
static_assert(sizeof(funcs) / sizeof(funcs[0]) == GAMEOBJ_FUNC_COUNT, "one entry per module function");

}  // namespace

// extern "C" keeps the symbol name unmangled, so it can be found by its plain name, and default
// visibility exports it even when the module is built with hidden symbols.
extern "C" __attribute__((visibility("default"))) void* get_gameobj_func_by_name(const char* name) {
  // strcmp must not be given a null pointer, so a null name gets the same answer as an unknown
  // one.
  if (!name) return nullptr;
  // The GUI link function has no row in funcs, so it stays out of the count checked above and has
  // to be matched before the scan.
  if (std::strcmp(name, GAMEOBJ_LINK_GUI_NAME) == 0) return reinterpret_cast<void*>(&menus::link_gui);
  // Names must match exactly, including case, and the first matching row wins.
  for (const NamedFunc& f : funcs)
    if (std::strcmp(f.name, name) == 0) return f.fn;
  // An unknown name gives null, which the caller has to test before calling.
  return nullptr;
}

extern "C" __attribute__((visibility("default"))) void** get_gameobj_vtables(int* count) {
  // count may be null when the caller doesn't need the length; otherwise it receives the
  // contract's constant, which must agree with the number of tables class_tables provides.
  if (count) *count = GAMEOBJ_CLASS_COUNT;
  return class_tables();
}
