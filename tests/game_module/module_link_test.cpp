// Linking gameobj.so: the named functions, the class count, re-pointing live objects
// at the new class tables on a reload, and the fatal paths.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <new>
#include <string>

#include "core/paths.h"
#include "gameobj_api/gameobjApi.h"
#include "game/gameobjLink.h"
#include "test_env.h"

namespace {

namespace fs = std::filesystem;

// Path of one of the module builds made for these tests, picked by variant name.
std::string module_file(const char* variant) { return std::string(GM_MODULE_DIR) + "/gm_" + variant + ".so"; }

// Gives each test its own temporary folder as the program's folder, into which install() copies a
// module build under the file name the loader looks for.
class ModuleLinkTest : public testing::Test {
 protected:
  char savedAppPath[260];
  std::string dir;

  void SetUp() override {
    std::memcpy(savedAppPath, app_path, sizeof(app_path));
    // The trailing slash is needed because the loader joins folder and file name directly.
    dir = qmtest::make_temp_dir("gmlink") + "/";
    std::snprintf(app_path, sizeof(app_path), "%s", dir.c_str());
  }
  void TearDown() override {
    unload_gameobj_dll_and_sources();
    // The lists are globals and may still point at probes that lived on a test's stack, so they
    // are emptied before another test can walk them.
    for (DynArray<BaseObject*>* list : gameobj_lists) list->clear();
    std::memcpy(app_path, savedAppPath, sizeof(app_path));
  }
  void install(const char* variant, const char* as) {
    fs::copy_file(module_file(variant), dir + as, fs::copy_options::overwrite_existing);
  }
  // Reads a counter exported by the loaded module. It lives inside the module, so a newly loaded
  // one starts its own count, and 1 means that the GUI was linked once since that load.
  int link_gui_calls() { return *static_cast<int*>(get_proc_address(gameobj_module, "link_gui_calls")); }
};

// A BaseObject whose class table the test sets by hand; the real one is put back
// before it is destroyed.
struct ProbeObject {
  // Raw storage gives access to the first word of the object, while alignas keeps it valid for the
  // object built in it.
  alignas(BaseObject) unsigned char storage[sizeof(BaseObject)];
  void* own_table;
  BaseObject* obj;
  ProbeObject() {
    obj = ::new (storage) BaseObject;
    own_table = table();
  }
  ~ProbeObject() {
    table() = own_table;
    obj->~BaseObject();
  }
  // Relies on the compiler keeping the class table pointer in the first word of an object, as the
  // common ABIs do.
  void*& table() { return *reinterpret_cast<void**>(storage); }
};

// The name table holds the 118 names in their fixed link order.
TEST(ModuleContract, NamesFollowTheFixedOrder) {
  // Position matters as much as spelling, because gameobj_funcs and gameobj_func_names are read
  // with the same index. The string ends in a space since the loop below adds one after each name.
  const char* spec_order =
    "get_local_player get_land_height get_land_height_at get_land_pos_at get_land_change "
    "get_land_change_at get_water get_water_at calc_land_norm calc_land_norm_at get_world_time "
    "count_alive_monsters for_each_game_object update_gameobj render_gameobj "
    "render_debug_vis_gameobj remove_all_gameobj init_gameobj close_gameobj set_showoff_mode "
    "on_devmode_click set_world_icon_params open_universe_gui safely_close_game_menu "
    "reset_game_ui_screen set_game_ui_screen open_game_menu open_main_menu open_cheat_menu "
    "close_game_menu update_game_menu draw_game_menu start_new_game init_spells_ui close_spells_ui "
    "spells_ui_after_resize set_spells_ui_actions start_spell_pick_up_anim start_res_pick_up_anim "
    "show_screen_message show_screen_sub_message reset_crafting_ui show_crafting_ui "
    "add_crafting_cost hide_crafting_ui draw_spells_ui update_spells_ui update_spells_ui_mouse "
    "render_world_map render_dev_world_map init_map_ui set_radio get_radio set_slider place_popup "
    "init_new_gui hide_tooltip show_tooltip update_tooltip render_tooltip init_tooltip init_fx_data "
    "gatherer_death_fx gatherer_summon_fx spawn_water_vapor_fx spawn_volcano_smoke_fx "
    "lightning_hit_fx spawn_resobj_fx spawn_spellobj_fx wyvern_death_fx spawn_meteor_fx "
    "meteor_explode_fx spawn_water_sink_fx spawn_water_source_fx spawn_magic_missile_fx "
    "spawn_waterball_missile_fx spawn_fireball_fx fireball_explode_fx warp_to_universe "
    "get_owned_mana recalc_mana_ownership render_building init_inst_render close_inst_render "
    "do_inst_render render_gameobj_shadow_map remove_all_monsters toggle_monster_spawn "
    "pick_lightning_target cast_lightning apply_fireball add_water_globe create_hill "
    "add_spell_to_grid save_spells load_spells pick_up_spell player_has_spell "
    "player_has_spell_selected add_initial_spells add_all_spells init_spell_grid carve_crack "
    "volcano_cone add_source_lava add_magic_volcano add_source_water add_water_source "
    "simulate_water toggle_mana_cheat create_player delete_gameobj save_gameobjs load_gameobjs "
    "get_gameobj_by_ser_id new_gameobj_by_id gameobj_id_by_name bind_gameobj ";
  std::string expected(spec_order), actual;
  for (const char* name : gameobj_func_names) actual += std::string(name) + " ";
  EXPECT_EQ(actual, expected);
}

// Weights the arguments differently, so swapped ones show: (1, 2) gives 21, while (2, 1) would
// give 12.
float stand_in_land_height(float x, float z) { return x + 10 * z; }

// A typed helper calls the linked entry, and answers the zero value while unlinked.
TEST(ModuleContract, CallsReachTheEntryOrFallBack) {
  // The fallbacks can be tested only if no earlier test left this entry linked.
  ASSERT_FALSE(gameobj::linked(GF_get_land_height));
  EXPECT_EQ(gameobj::get_land_height(1, 2), 0.0f);
  EXPECT_EQ(gameobj::create_player(v_make(0, 0, 0, 1)), nullptr);
  EXPECT_FALSE(gameobj::update_spells_ui_mouse(0.5f));
  gameobj::remove_all_gameobj();  // a void entry while unlinked does nothing
  gameobj::set<GF_get_land_height>(&stand_in_land_height);
  EXPECT_EQ(gameobj::get_land_height(1, 2), 21.0f);
  // The table is global, so the entry is unlinked again for the tests that follow.
  gameobj::set<GF_get_land_height>(nullptr);
}

TEST_F(ModuleLinkTest, LinkFillsEveryFunctionAndTheClassTables) {
  install("full", "gameobj.so");
  ASSERT_TRUE(load_gameobj_dll("gameobj.so"));
  EXPECT_EQ(std::string(gameobj_dll_path), dir + "gameobj.so");
  for (int i = 0; i < GAMEOBJ_FUNC_COUNT; ++i) EXPECT_NE(gameobj_funcs[i], nullptr) << gameobj_func_names[i];
  // Starts at 1, so slot 0 is not required to hold a class table.
  for (int i = 1; i < GAMEOBJ_CLASS_COUNT; ++i) EXPECT_NE(gameobj_class_vtables[i], nullptr);
  EXPECT_EQ(link_gui_calls(), 1);
  unload_gameobj_dll();
  EXPECT_EQ(gameobj_module, nullptr);
  // Unloading has to clear the entries, or later calls would jump into code that is no longer
  // mapped.
  for (int i = 0; i < GAMEOBJ_FUNC_COUNT; ++i) EXPECT_EQ(gameobj_funcs[i], nullptr) << gameobj_func_names[i];
}

TEST_F(ModuleLinkTest, ReloadRepointsLiveObjectsOnce) {
  install("full", "gameobj.so");
  ASSERT_TRUE(load_gameobj_dll("gameobj.so"));
  void* old_tables[GAMEOBJ_CLASS_COUNT];
  // Copied because the reload overwrites the table in place.
  std::memcpy(old_tables, gameobj_class_vtables, sizeof(old_tables));

  ProbeObject twice, once;
  twice.table() = gameobj_class_vtables[5];
  once.table() = gameobj_class_vtables[90];
  // This object stands in two lists, as a derived object may. The reload then meets it twice, and
  // the second visit must not look up its already new table among the old ones, where an unknown
  // table is fatal.
  MapArrow_list.push_back(twice.obj);
  Player_list.push_back(twice.obj);
  Fireball_list.push_back(once.obj);

  // There is no gameobj_new.so in the folder at this point, so an unforced reload has nothing to
  // do.
  EXPECT_FALSE(reload_gameobj(false));  // no new build yet
  install("other", "gameobj_new.so");
  ASSERT_TRUE(reload_gameobj(false));

  // Makes sure that the two modules really have different tables; with equal addresses the checks
  // below would prove nothing.
  EXPECT_NE(gameobj_class_vtables[5], old_tables[5]);
  EXPECT_EQ(twice.table(), gameobj_class_vtables[5]);
  EXPECT_EQ(once.table(), gameobj_class_vtables[90]);
  // The reload must leave flags as it found them, at 0.
  EXPECT_EQ(twice.obj->flags, 0);
  EXPECT_EQ(once.obj->flags, 0);
  // The new build took the place of the old file, so its own name is gone.
  EXPECT_FALSE(fs::exists(dir + "gameobj_new.so"));
  EXPECT_TRUE(fs::exists(dir + "gameobj.so"));
  EXPECT_EQ(link_gui_calls(), 1);  // the other module's own counter
}

TEST_F(ModuleLinkTest, ForcedReloadLoadsThePresentModuleAndLeavesTheNewOne) {
  install("full", "gameobj.so");
  install("other", "gameobj_new.so");
  ASSERT_TRUE(load_gameobj_dll("gameobj.so"));
  // A forced reload takes gameobj.so again and does not swap in the waiting build.
  EXPECT_TRUE(reload_gameobj(true));
  EXPECT_TRUE(fs::exists(dir + "gameobj_new.so"));
  // The count is 1 and not 2 because the module was really unloaded and started anew.
  EXPECT_EQ(link_gui_calls(), 1);
}

TEST_F(ModuleLinkTest, AFailedSwapKeepsTheOldModule) {
  install("full", "gameobj.so");
  ASSERT_TRUE(load_gameobj_dll("gameobj.so"));
  // Kept to show later that the failed rename left the old file unchanged byte for byte.
  std::string old_module = qmtest::read_file(dir + "gameobj.so");
  // A folder in the new module's place: it has a file time but cannot be renamed over a file.
  fs::create_directory(dir + "gameobj_new.so");
  // The failure is reported on standard output, so it is captured around the reload alone.
  testing::internal::CaptureStdout();
  EXPECT_FALSE(reload_gameobj(false));
  std::string log = testing::internal::GetCapturedStdout();
  EXPECT_NE(log.find("gameobj reload failed"), std::string::npos) << log;
  ASSERT_NE(gameobj_module, nullptr);  // the old file was loaded again
  EXPECT_EQ(qmtest::read_file(dir + "gameobj.so"), old_module);
  EXPECT_TRUE(fs::is_directory(dir + "gameobj_new.so"));
  // The old module has to be linked in full again, not merely loaded.
  for (int i = 0; i < GAMEOBJ_FUNC_COUNT; ++i) EXPECT_NE(gameobj_funcs[i], nullptr) << gameobj_func_names[i];
}

TEST_F(ModuleLinkTest, FatalLinkFailures) {
  install("missing", "missing.so");
  // The exit check runs the call in a child process, so the exit with code 100 and whatever was
  // loaded there do not touch this one.
  EXPECT_EXIT(load_gameobj_dll("missing.so"), testing::ExitedWithCode(100),
              "no \"create_player\" function in gameobj.so");
  install("count90", "count90.so");
  EXPECT_EXIT(load_gameobj_dll("count90.so"), testing::ExitedWithCode(100), "gameobj classes changed, need restart");
  // The two builds above were installed under other names, so gameobj.so does not exist yet and
  // the load fails for lack of a file.
  EXPECT_EXIT(init_gameobj_dll("src/", "main.ls"), testing::ExitedWithCode(100), "can't load gameobj.so");
  // Now the file exists but is no library; the outcome has to be the same message.
  qmtest::write_file(dir + "gameobj.so", "not a library");
  EXPECT_EXIT(init_gameobj_dll("src/", "main.ls"), testing::ExitedWithCode(100), "can't load gameobj.so");
}

TEST_F(ModuleLinkTest, AnObjectOfAnUnknownClassIsFatal) {
  install("full", "gameobj.so");
  ProbeObject stray;
  // Its address lies in the test program, so it cannot match a class table of the module.
  static char not_a_table;
  stray.table() = &not_a_table;
  Tentacle_list.push_back(stray.obj);
  EXPECT_EXIT(load_gameobj_dll("gameobj.so"), testing::ExitedWithCode(100), "cannot find object vtable");
  // The list must not keep a pointer to the probe, which is destroyed when the test returns.
  Tentacle_list.clear();
}

}  // namespace
