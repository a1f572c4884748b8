// The world script host: init for a gameplay mode, the binding list, the entry
// functions with their error texts and missing-function messages, generation, the
// guard against re-entry and the hot reload of the script and the palettes.
#include <gtest/gtest.h>

#include <string>

#include "game/gameMode.h"
#include "gameobj_api/gameobjApi.h"
#include "gameobj_api/moduleScreens.h"
#include "game/universe.h"
#include "gui/guiApi.h"
#include "world/hmRender.h"
#include "world/hmWater.h"
#include "world_script_fixture.h"

namespace {

using wstest::error_line;

// Drives the world script host through whole life cycles: a test writes a main script and
// sometimes palettes, starts the host, calls its entry functions from the native side and reads
// back the error line, the globals and the script's root table. Host errors are expected as text
// in the error line with a default result, not as exceptions. GenerateTest adds a fake game
// module, so that creating the player and removing objects can be counted. Binders have to be
// listed before init, which runs them by stage and then the script. The reload tests rewrite files
// on disk and poll the host, which keeps the VM and regenerates.
class HostTest : public wstest::WorldScriptTest {};

TEST_F(HostTest, InitGivesConstantsModeAndPalettes) {
  script(
      "c <- [HMAP_SIZE, HMAP_SIZE_SHIFT, GT_NONE, GT_SOIL, ST_ROAD, MARK_WATER, MARK_PLACEMENT, SE_use_portal,"
      " SE_universe_map, B_forward, B_spells, full]\n"
      "m <- game_mode_id\n"
      "");
  // The script copies game_mode_id while it runs, so the host has to set the name before it runs
  // the main script.
  ASSERT_TRUE(init_world_script("story"));
  EXPECT_EQ(error_line(), "");
  EXPECT_STREQ(game_mode_id.c_str(), "story");
  EXPECT_STREQ(global("m").toString(), "story");
  // Matched by position with the array c that the script builds from the constants.
  const int expected[] = {256, 8, -1, 3, 4, 8, 7, 0, 49, 0, 10, 1};
  sqbind::SqObject c = global("c");
  ASSERT_EQ(c.len(), 12);
  for (int i = 0; i < 12; ++i) EXPECT_EQ(c.getSlot<int>(i), expected[i]) << i;
  // Constants are compiled in, not root-table slots.
  EXPECT_FALSE(run("x <- getroottable().HMAP_SIZE"));
  // The colour is above the largest signed 32-bit number, so the expected value is cast to the int
  // the slot is read as.
  EXPECT_EQ(global("world_palettes").getSlot<sqbind::SqObject>("test").getSlot<int>("water"), int(0xFF102030));
  // The math and generation functions are there.
  EXPECT_TRUE(run("v <- vec4f(1) + 1; place_house; add_fast_noise; generate_new_world; hmrnd()"));

  c.release();  // held values go before their VM closes
  // A second init replaces the running VM, and an empty mode name is accepted.
  EXPECT_TRUE(init_world_script(""));
  EXPECT_TRUE(game_mode_id.empty());
}

TEST_F(HostTest, ModeFlagsComeFromTheModeTable) {
  struct Case {
    const char* info;
    bool universe, saves;
    float leave;
  } cases[] = {
      {"game_mode_info <- {}", false, true, 0},
      {"game_mode_info <- { hasUniverse = true, worldSimAfterLeaveTime = 12 }", true, true, 12},
      {"game_mode_info <- { noSavedGame = true, hasUniverse = 0 }", false, false, 0},
      {"game_mode_info <- { noSavedGame = null, worldSimAfterLeaveTime = 2.5 }", false, true, 2.5f},
  };
  // The case's table replaces the default one. Missing slots mean no universe, saves allowed and a
  // leave time of 0. Slots are read by truth value, so hasUniverse = 0 is false and noSavedGame =
  // null still allows saves.
  for (const Case& c : cases) {
    script("", std::string(c.info) + "\n");
    EXPECT_TRUE(init_world_script("m")) << c.info;
    EXPECT_EQ(game_mode_has_universe, c.universe) << c.info;
    EXPECT_EQ(game_mode_has_saves, c.saves) << c.info;
    EXPECT_FLOAT_EQ(world_sim_after_leave_time, c.leave) << c.info;
  }
}

TEST_F(HostTest, InitErrorsGoToTheErrorLine) {
  // The empty second argument drops the default mode table, so the script compiles and runs but
  // the host finds no table to read.
  script("", "");  // no game_mode_info
  EXPECT_FALSE(init_world_script("m"));
  EXPECT_EQ(error_line(), "Error in world gen script:\nthe index 'game_mode_info' does not exist");
  // A failed init leaves saves off, although an empty mode table would have turned them on.
  EXPECT_FALSE(game_mode_has_saves);
  EXPECT_FALSE(game_mode_has_universe);
  EXPECT_NE(vm(), nullptr);  // the VM stays for the reload

  script("function f( {");
  EXPECT_FALSE(init_world_script("m"));
  // rfind with position 0 can match just at the start, so this is a prefix test; the compiler's
  // own text after it is left open.
  EXPECT_EQ(error_line().rfind("Error in world gen script:\n", 0), 0u) << error_line();
  EXPECT_TRUE(generate_world_func.isNull());

  std::remove((dir + "gen/main.nut").c_str());
  EXPECT_FALSE(init_world_script("m"));
  EXPECT_EQ(error_line(), "Error in world gen script:\ncan't open " + dir + "gen/main.nut");

  script("");
  // The main script is whole again here, so the one thing that can fail is the palette file.
  std::remove((dir + "gen/palettes.csv").c_str());
  EXPECT_FALSE(init_world_script("m"));
  EXPECT_EQ(error_line(), "Error in world gen script:\ncan't open " + dir + "gen/palettes.csv");
}

TEST_F(HostTest, CloseResetsEverything) {
  // The slot is added by the body of the script, after the table was made; the mode flags are read
  // once the whole script has run.
  script("game_mode_info.noSavedGame <- false\nfunction process_event(e) {}\n",
         "game_mode_info <- { hasUniverse = true, worldSimAfterLeaveTime = 3 }\n");
  ASSERT_TRUE(init_world_script("m"));
  EXPECT_TRUE(game_mode_has_saves);
  close_world_script();
  EXPECT_EQ(vm(), nullptr);
  EXPECT_TRUE(process_event_func.isNull());
  EXPECT_FALSE(game_mode_has_universe || game_mode_has_saves);
  EXPECT_EQ(world_sim_after_leave_time, 0);
  EXPECT_TRUE(game_mode_id.empty());
  // Calls through a closed host behave as for missing functions.
  world_script_str_event("x");
  EXPECT_EQ(error_line(), "Error in world script:\nNo 'process_event' function in script");
  set_error_message(nullptr);
  // With no VM there is nothing to look up, so the caller's default comes back.
  EXPECT_EQ(get_world_script_bool("x", 7), 7);
  // Closing a host that is already closed has to work too, as TearDown closes it once more after
  // this test.
  close_world_script();
}

TEST_F(HostTest, MissingEntryFunctions) {
  script("");
  ASSERT_TRUE(init_world_script("m"));
  // Optional ones do nothing.
  activate_current_world();
  // No error is reported for these two, unlike for the functions in the table below.
  update_world_script(0.05f);
  EXPECT_EQ(error_line(), "");

  // Lambdas without captures convert to plain function pointers, so the calls fit in a table. Some
  // of them also check the fallback result: a null object, or the colour 0xFFFF00FF.
  struct Case {
    const char* name;
    void (*call)();
    const char* error;
  } cases[] = {
      {"process_event", [] { world_script_event(sqbind::SqObject()); },
       "Error in world script:\nNo 'process_event' function in script"},
      {"str event", [] { world_script_str_event("enter_world"); },
       "Error in world script:\nNo 'process_event' function in script"},
      {"tooltip", [] { EXPECT_TRUE(get_world_tooltip(sqbind::SqObject()).isNull()); },
       "Error in world script:\nNo 'get_world_tooltip' function in script"},
      {"ctx menu", [] { EXPECT_TRUE(get_world_ctx_menu(sqbind::SqObject()).isNull()); },
       "Error in world script:\nNo 'get_world_ctx_menu' function in script"},
      {"globals", [] { EXPECT_TRUE(get_savegame_globals().isNull()); },
       "Error in world script:\nNo 'get_savegame_globals' function in script"},
      {"set colour", [] { set_world_pal_color("water", 1); },
       "Error in world script:\nNo 'set_pal_color' function in script"},
      {"get colour", [] { EXPECT_EQ(uint32_t(get_cur_pal_color("water")), 0xFFFF00FFu); },
       "Error in world script:\nNo 'get_cur_pal_color' function in script"},
      {"world", [] { generate_world("game"); }, "Error in world gen script:\nNo 'generate_world' function in script"},
      {"universe", [] { generate_universe(); },
       "Error in universe gen script:\nNo 'generate_universe' function in script"},
  };
  for (const Case& c : cases) {
    // Cleared for each case, since neighbouring cases expect the same text and a leftover from the
    // one before would pass as a new error.
    set_error_message(nullptr);
    c.call();
    EXPECT_EQ(error_line(), c.error) << c.name;
  }
}

TEST_F(HostTest, EntryFunctionsAreCalledWithTheirValues) {
  // The script's colour function answers in three ways: a stored integer, a vector for "v" and a
  // string for unknown names. The checks below need all three.
  script(
      "log <- []\n"
      "function process_event(e) { log.append(typeof e == \"string\" ? e : e.kind) }\n"
      "function update_script(dt) { log.append(dt) }\n"
      "function activate_current_world() { log.append(\"active\") }\n"
      "function get_world_tooltip(w) { return \"tip \" + w }\n"
      "function get_world_ctx_menu(w) { return [w, w] }\n"
      "function get_savegame_globals() { return { a = 1 } }\n"
      "pal <- {}\n"
      "function set_pal_color(n, c) { pal[n] <- c }\n"
      "function get_cur_pal_color(n) { return n in pal ? pal[n] : n == \"v\" ? vec4f(1, 0, 0, 1) : \"bad\" }\n"
      "flag <- 0\n"
      "function truthy() { return 1 }\n");
  ASSERT_TRUE(init_world_script("m"));
  world_script_str_event("enter_world");
  ASSERT_TRUE(run("ev <- { kind = \"tbl\" }"));
  world_script_event(global("ev"));
  update_world_script(0.25f);
  activate_current_world();
  // The log starts with a string, so + joins the entries as text, and the time step 0.25 shows up
  // as its digits.
  EXPECT_TRUE(run("s <- log[0] + log[1] + log[2] + log[3]"));
  EXPECT_STREQ(global("s").toString(), "enter_worldtbl0.25active");

  ASSERT_TRUE(run("seven <- 7"));
  EXPECT_STREQ(get_world_tooltip(global("seven")).toString(), "tip 7");
  EXPECT_EQ(get_world_ctx_menu(global("seven")).len(), 2);
  EXPECT_EQ(get_savegame_globals().getSlot<int>("a"), 1);

  set_world_pal_color("water", 0xFF112233u);
  EXPECT_EQ(uint32_t(get_cur_pal_color("water")), 0xFF112233u);
  // A vector colour is packed with alpha in the top byte and red below it: (1, 0, 0, 1) gives
  // 0xFFFF0000.
  EXPECT_EQ(uint32_t(get_cur_pal_color("v")), 0xFFFF0000u);
  EXPECT_EQ(error_line(), "");
  EXPECT_EQ(uint32_t(get_cur_pal_color("other")), 0xFFFF00FFu);  // "bad" is no colour
  EXPECT_EQ(error_line(), "Error in world script:\ngetInst: invalid argument type");

  // The slot exists and holds 0, so the answer is 0 and not the default 5. The slot with 7 is read
  // as 1, and just the missing name below gives the default.
  EXPECT_EQ(get_world_script_bool("flag", 5), 0);
  EXPECT_EQ(get_world_script_bool("seven", 5), 1);
  set_error_message(nullptr);
  EXPECT_EQ(get_world_script_bool("nothing", 5), 5);
  EXPECT_EQ(error_line(), "Error in world script:\nthe index 'nothing' does not exist");

  sqbind::SqFunc<bool> f(vm(), "truthy"), none(vm(), "absent");
  // The script returns the integer 1, which counts as true against the default false. The absent
  // function gives its default instead.
  EXPECT_TRUE(call_bool_func(f, false));
  EXPECT_TRUE(call_bool_func(none, true));
  f.release();
}

// Script errors show the handle's message; native errors their own.
TEST_F(HostTest, ErrorsInsideCalls) {
  // One branch fails inside a native function and the other by a throw in the script, since the
  // two end in different error texts.
  script(
      "function process_event(e) { if (e == \"native\") add_simplex_noise(0, 1, 3, 1, 1); else throw \"boom\" }\n"
      "function get_cur_pal_color(n) { throw \"unknown colour\" }\n");
  ASSERT_TRUE(init_world_script("m"));
  world_script_str_event("native");
  EXPECT_EQ(error_line(), "Error in world script:\nadd_simplex_noise: tile 3 is not a power of two");
  world_script_str_event("script");
  // The thrown text "boom" does not reach the error line; the handle reports just that its call
  // failed.
  EXPECT_EQ(error_line(), "Error in world script:\nSqFunc<> call failed");
  EXPECT_EQ(uint32_t(get_cur_pal_color("x")), 0xFFFF00FFu);
  // A thousand failing calls leave the VM working.
  for (int i = 0; i < 1000; ++i) world_script_str_event("native");
  // Anything a failing call left on the VM's stack would have piled up a thousand times by now.
  EXPECT_TRUE(run("ok <- 1"));
}

// ---- generation ----

int removed = 0;
// The module's player: counts the host's after_create calls.
class FakePlayer : public GameObj {
 public:
  int created = 0;
  void after_create() override { ++created; }
};
FakePlayer* fake_player = nullptr;
float created_at[4];
void fake_remove_all() { ++removed; }
// Stands in for the module's player factory. It keeps all four components of the position for the
// checks and owns the player, deleting the previous one, so at most one exists.
BaseObject* fake_create_player(vec4f pos) {
  v_stu(created_at, pos);
  delete fake_player;
  fake_player = new FakePlayer;
  return fake_player;
}

class GenerateTest : public HostTest {
 protected:
  // A copy of the whole module function table, taken before the fakes go in and put back in
  // TearDown, so that other tests do not call into this one.
  void* saved[GAMEOBJ_FUNC_COUNT];
  void SetUp() override {
    HostTest::SetUp();
    std::memcpy(saved, gameobj_funcs, sizeof(saved));
    gameobj::set<GF_remove_all_gameobj>(&fake_remove_all);
    gameobj::set<GF_create_player>(&fake_create_player);
    removed = 0;
    local_player = nullptr;
  }
  void TearDown() override {
    // The host closes first, while the fakes are still in the table. The table is put back after
    // that, and local_player is cleared before the object it may point to is deleted.
    HostTest::TearDown();
    std::memcpy(gameobj_funcs, saved, sizeof(saved));
    local_player = nullptr;
    delete fake_player;
    fake_player = nullptr;
  }
};

TEST_F(GenerateTest, WorldIsMadeByTheScriptAndCopiedToTheMorphTarget) {
  script(
      "function generate_world(name) {\n"
      "  got <- name\n"
      "  add_simplex_noise(0, 10, 4, 3, 0.5)\n"
      "  set_player_pos([3, 4, 5, 1])\n"
      "}\n");
  ASSERT_TRUE(init_world_script("m"));
  // Zeroed after init, so that just the generation's own call is counted.
  removed = 0;
  // A stale target height that the copy from hmap has to overwrite.
  HeightmapData::target_hmap[7] = 99;
  // The largest 64-bit value; a signed print of the seed would show -1 in the log.
  game_rnd_seed = 18446744073709551615ull;
  std::string log = wstest::captured([] { generate_world("game"); });
  EXPECT_NE(log.find("game_rnd_seed=18446744073709551615;"), std::string::npos) << log;
  EXPECT_NE(log.find("generated world in "), std::string::npos);
  EXPECT_EQ(error_line(), "");
  EXPECT_STREQ(global("got").toString(), "game");
  // Equal arrays mean that a new world starts at rest, with no land left to morph.
  EXPECT_EQ(std::memcmp(HeightmapData::target_hmap, HeightmapData::hmap, sizeof(float) * HMAP_CELLS), 0);
  EXPECT_EQ(std::memcmp(HeightmapData::tmpw, HeightmapData::water, sizeof(HeightmapData::Water) * HMAP_CELLS), 0);
  EXPECT_EQ(removed, 1);
  ASSERT_NE(fake_player, nullptr);
  EXPECT_EQ(local_player, static_cast<BaseObject*>(fake_player));
  EXPECT_EQ(fake_player->created, 1);  // the new player's after_create
  // The position is the one set inside generate_world, so the player has to be created after the
  // script has run.
  EXPECT_FLOAT_EQ(created_at[0], 3);
  EXPECT_FLOAT_EQ(created_at[2], 5);

  // A player that exists is kept; the start position is reset for every world.
  created_at[0] = -1;
  // local_player is still set from the first world, so the factory is not called: the -1 stays and
  // the count stays at 1.
  generate_world("game");
  EXPECT_FLOAT_EQ(created_at[0], -1);
  EXPECT_EQ(fake_player->created, 1);
}

// Every generation starts the fluid levels afresh and asks for a full refresh.
TEST_F(GenerateTest, GenerationResetsTheWaterLevels) {
  script("function generate_world(name) {}\n");
  ASSERT_TRUE(init_world_script("m"));
  // Both levels get values that are not the marker, and the toggle and the refresh flag get the
  // opposite of what generation should leave.
  for (int i = 0; i < HMAP_CELLS; ++i) HeightmapData::water_levels[i][0] = {1.5f, 2.5f};
  water_levels_toggle = 1;
  hm_full_refresh = false;
  generate_world("game");
  // Water is checked in one cell and lava in the last one, so a loop that stops short would show.
  EXPECT_EQ(HeightmapData::water_levels[77][0].water, NO_FLUID_LEVEL);
  EXPECT_EQ(HeightmapData::water_levels[HMAP_CELLS - 1][0].lava, NO_FLUID_LEVEL);
  EXPECT_EQ(water_levels_toggle, 0);
  EXPECT_TRUE(hm_full_refresh);
}

TEST_F(GenerateTest, FailingScriptStillFinishesTheWorld) {
  // The throw comes after the land was raised, so the script leaves a half-made world behind.
  script("function generate_world(name) { add_simplex_noise(0, 10, 4, 3, 0.5); throw \"half done\" }\n");
  ASSERT_TRUE(init_world_script("m"));
  generate_world("game");
  EXPECT_EQ(error_line(), "Error in world gen script:\nSqFunc<> call failed");
  EXPECT_EQ(std::memcmp(HeightmapData::target_hmap, HeightmapData::hmap, sizeof(float) * HMAP_CELLS), 0);
  float sum = 0;
  for (int i = 0; i < HMAP_CELLS; ++i) sum += HeightmapData::hmap[i];
  // Land made before the throw is kept, not rolled back.
  EXPECT_GT(sum, 0);
  EXPECT_EQ(local_player, static_cast<BaseObject*>(fake_player));
  // The script never set a position, so the player is made at the default start, with x = 0 and w
  // = 1.
  EXPECT_FLOAT_EQ(created_at[0], 0);
  EXPECT_FLOAT_EQ(created_at[3], 1);
}

// The script may start a new world from any of its calls; only a generation from
// inside the generation itself is refused (it would recurse).
TEST_F(GenerateTest, NewWorldFromAScriptCallRunsButNotFromGeneration) {
  // The event passes its text on as the world's name. The name "again" makes generate_world ask
  // for another world from inside itself.
  script(
      "runs <- 0\n"
      "function generate_world(name) { runs++; if (name == \"again\") generate_new_world(name) }\n"
      "function process_event(e) { generate_new_world(e) }\n");
  ASSERT_TRUE(init_world_script("m"));
  removed = 0;
  world_script_str_event("game");
  EXPECT_EQ(error_line(), "");
  EXPECT_EQ(global("runs").toInt(), 1);
  EXPECT_EQ(removed, 1);
  // The depth has to return to 0 on the refused path below as well; a count left over would make
  // the host believe it is still inside a call.
  EXPECT_EQ(world_script_call_depth, 0);

  world_script_str_event("again");
  // Two and not three: the outer generation ran, and the inner one was refused before it reached
  // the script function.
  EXPECT_EQ(global("runs").toInt(), 2);
  EXPECT_EQ(error_line(), "Error in world gen script:\ncan't generate a world inside world generation");
  EXPECT_EQ(world_script_call_depth, 0);
  generate_world("game");  // the guard is gone once the generation ends
  EXPECT_EQ(global("runs").toInt(), 3);
}

// A native function bound into the script, so that a script call can try to start the host again
// from inside itself.
void switch_mode() { init_world_script("other"); }
void bind_switch(SQVM* vm) { sqbind::bind_global(vm, &switch_mode, "switch_mode"); }

TEST_F(GenerateTest, ReinitInsideACallIsAnError) {
  // Listed before init, because init is what runs the binders on the new VM.
  add_world_script_binding(WSB_GENERATION, bind_switch);
  script("function process_event(e) { switch_mode() }\nalive <- 1\n");
  ASSERT_TRUE(init_world_script("m"));
  SQVM* before = vm();
  world_script_str_event("x");
  EXPECT_EQ(error_line(), "Error in world script:\ncan't switch the gameplay mode inside a world script call");
  // Switching would close the VM whose function is still running, so the same VM has to be there
  // afterwards, with its mode name and root table.
  EXPECT_EQ(vm(), before);
  EXPECT_STREQ(game_mode_id.c_str(), "m");
  EXPECT_EQ(global("alive").toInt(), 1);
  remove_world_script_binding(bind_switch);
}

TEST_F(GenerateTest, UniverseComesFromTheScript) {
  script("function generate_universe() { made <- true; return { worlds = [], enteredWorld = -1 } }\n");
  ASSERT_TRUE(init_world_script("m"));
  // captured returns what the call prints, which is where the seed and the timing are looked for.
  std::string log = wstest::captured([] { generate_universe(); });
  EXPECT_EQ(error_line(), "");
  EXPECT_TRUE(global("made").toBool());
  EXPECT_NE(log.find("game_rnd_seed="), std::string::npos);
  EXPECT_NE(log.find("generated universe in "), std::string::npos);
}

// ---- the binding list ----

std::string order;
// sq_get takes the key and, if it finds the slot, leaves the value, so the stack height depends on
// the result; StackRestore evens out both cases. Index -2 is the root table under the key.
bool in_root(SQVM* vm, const char* name) {
  sqbind::StackRestore restore(vm);
  sq_pushroottable(vm);
  sq_pushstring(vm, name, -1);
  return SQ_SUCCEEDED(sq_get(vm, -2));
}
// Each binder records what the VM already holds when it runs, and so shows its place in the order:
// ramps before the vector type, generation after place_house.
void bind_first(SQVM* vm) { order += in_root(vm, "vec4f") ? "late," : "ramps,"; }
void bind_after_gen(SQVM* vm) { order += in_root(vm, "place_house") ? "gen" : "early"; }
void bind_failing(SQVM*) { throw sqbind::SquirrelError("binding failed"); }

TEST_F(HostTest, BindersRunInStageOrder) {
  order.clear();
  // Added in the reverse of the stage order, so the expected text cannot come from the order of
  // adding.
  add_world_script_binding(WSB_GENERATION, bind_after_gen);
  add_world_script_binding(WSB_RAMPS, bind_first);
  add_world_script_binding(WSB_RAMPS, bind_first);  // listed once
  script("");
  ASSERT_TRUE(init_world_script("m"));
  EXPECT_EQ(order, "ramps,gen");
  remove_world_script_binding(bind_after_gen);
  remove_world_script_binding(bind_first);

  add_world_script_binding(WSB_MAPS, bind_failing);
  script("ran <- true");
  EXPECT_FALSE(init_world_script("m"));
  EXPECT_EQ(error_line(), "Error in world gen script:\nbinding failed");
  // Reading a slot that does not exist is a script error, so run returns false.
  EXPECT_FALSE(run("x <- ran"));  // the script did not run
  // Removed again, so that a later init does not meet a binder that throws.
  remove_world_script_binding(bind_failing);
}

int module_binds = 0;
// The first call comes from init and the second from a rebind; the third throws, to show that a
// rebind reports errors in the error line.
void fake_bind_gameobj(SQVM* vm) {
  ++module_binds;
  if (module_binds == 3) throw sqbind::SquirrelError("module says no");
}

TEST_F(GenerateTest, ModuleBindsIntoTheWorldVm) {
  gameobj::set<GF_bind_gameobj>(&fake_bind_gameobj);
  module_binds = 0;
  script("");
  ASSERT_TRUE(init_world_script("m"));
  EXPECT_EQ(module_binds, 1);
  rebind_gameobj_script();
  EXPECT_EQ(module_binds, 2);
  EXPECT_EQ(error_line(), "");
  rebind_gameobj_script();
  EXPECT_EQ(error_line(), "Error in world gen script:\nmodule says no");
}

// ---- hot reload ----

TEST_F(GenerateTest, ChangedScriptReloadsInPlaceAndRegenerates) {
  write("gen/more.nut", "function generate_world(n) { worlds_made++ }\n");
  // The counter is made just once, so running the script again in the same VM does not set it back
  // to 0. The function itself lives in the included file, which the test then changes.
  script("if (!(\"worlds_made\" in getroottable())) worlds_made <- 0\ninclude(\"gen/more.nut\")\nversion <- 1\n");
  ASSERT_TRUE(init_world_script("m"));
  reload_world_script_if_changed();
  EXPECT_EQ(global("worlds_made").toInt(), 0);  // nothing changed

  // Just the included file is rewritten, so the host has to notice changes in included files as
  // well as in main.nut.
  write("gen/more.nut", "function generate_world(n) { worlds_made += 10 }\nfunction process_event(e) {}\n");
  // An old text that a successful reload has to clear.
  set_error_message("old error");
  reload_world_script_if_changed();
  EXPECT_EQ(error_line(), "");
  EXPECT_EQ(global("worlds_made").toInt(), 10);  // root state kept, new function used
  EXPECT_EQ(global("version").toInt(), 1);
  // The entry functions are looked up again after the reload, so one that was missing at init is
  // now found.
  EXPECT_FALSE(process_event_func.isNull());
  EXPECT_TRUE(run("v <- vec4f(2) * 2; c <- HMAP_SIZE"));  // bindings and constants stay

  // A broken script keeps the old functions and still regenerates.
  write("gen/more.nut", "function generate_world(n) {");
  reload_world_script_if_changed();
  EXPECT_EQ(error_line().rfind("Error in world gen script:\n", 0), 0u) << error_line();
  // The old function adds 10 once more to the 10 from the last reload.
  EXPECT_EQ(global("worlds_made").toInt(), 20);
}

TEST_F(GenerateTest, ChangedPalettesReloadAndRegenerate) {
  script("made <- 0\nfunction generate_world(n) { made++ }\n");
  ASSERT_TRUE(init_world_script("m"));
  write("gen/palettes.csv", "name,water\ntest,5\nother,6\n");
  reload_world_script_if_changed();
  EXPECT_EQ(global("made").toInt(), 1);
  // The row "other" is new in the rewritten file, so the script's palette table has been replaced
  // too.
  EXPECT_EQ(global("world_palettes").getSlot<sqbind::SqObject>("other").getSlot<int>("water"), 6);
  // The new file time has been taken over by the first poll, so a second one does nothing.
  reload_world_script_if_changed();
  EXPECT_EQ(global("made").toInt(), 1);
}

class CountingUniverseScreen : public UniverseScreenBase {
 public:
  int regenerations = 0;
  void regenerated() override { ++regenerations; }
};

TEST_F(GenerateTest, ChangedPalettesInTheUniverseModeRemakeTheUniverseAndTellItsScreen) {
  script("made <- 0\nworlds_made <- 0\nfunction generate_world(n) { worlds_made++ }\n"
         "function generate_universe() { made++; return { worlds = [{}, {}], enteredWorld = -1 } }\n");
  ASSERT_TRUE(init_world_script("m"));
  // The current mode is a global that outlives the test, so it is kept here and put back at the
  // end.
  GameMode* saved = cur_game_mode;
  cur_game_mode = universe_mode;
  CountingUniverseScreen screen;
  universe_screen = &screen;
  write("gen/palettes.csv", "name,water\ntest,5\n");
  reload_world_script_if_changed();
  EXPECT_EQ(global("made").toInt(), 1);
  // In the universe mode a reload makes the universe and leaves the single world alone.
  EXPECT_EQ(global("worlds_made").toInt(), 0);
  EXPECT_EQ(screen.regenerations, 1);
  EXPECT_EQ(worlds.len(), 2) << "the screen is told once the new universe is in place";

  // The screen lives on this function's stack, so the global pointer also has to be cleared before
  // the test returns.
  universe_screen = nullptr;  // no screen open: the universe is still made
  write("gen/palettes.csv", "name,water\ntest,6\n");
  reload_world_script_if_changed();
  EXPECT_EQ(global("made").toInt(), 2);
  EXPECT_EQ(screen.regenerations, 1);
  cur_game_mode = saved;
}

}  // namespace
