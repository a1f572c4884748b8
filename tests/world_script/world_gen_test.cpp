// Generation through our own world script (data/gen/main.nut): worlds are varied,
// repeat exactly for a seed and differ for another; the universe table and the
// script's answers to the game.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "world_script_fixture.h"

namespace {

using namespace HeightmapData;

// Runs the world script from the source tree in several game modes and reduces each generated
// world to one hash, so that whole worlds can be compared in one step. The fixture points app_path
// at the data folder, starts the script for the mode under test and undoes both afterwards.
// Generation draws from game_rnd_seed, which is set anew before each world. The story tests also
// read the script's universe table, tooltips, menus and palette colours.
uint64_t fnv(uint64_t h, const void* data, size_t size) {
  const unsigned char* p = static_cast<const unsigned char*>(data);
  for (size_t i = 0; i < size; ++i) h = (h ^ p[i]) * 1099511628211ull;
  return h;
}

// Each grid's hash continues from the one before, so the order of the calls is part of the result.
// Raw bytes are hashed, so heights must match to the last bit; the player's start position isn't
// covered.
uint64_t grid_hash() {
  uint64_t h = 14695981039346656037ull;
  h = fnv(h, hmap, sizeof(float) * HMAP_CELLS);
  h = fnv(h, surface, sizeof(Surface) * HMAP_CELLS);
  return fnv(h, water, sizeof(Water) * HMAP_CELLS);
}

class OurWorldScript : public testing::TestWithParam<const char*> {
 protected:
  char savedAppPath[260];
  void SetUp() override {
    // Saved before anything can fail, because TearDown also runs after a failed SetUp and copies
    // this back. The array must be at least as large as app_path.
    std::memcpy(savedAppPath, app_path, sizeof(app_path));
    std::snprintf(app_path, sizeof(app_path), "%s/data/", QM_SOURCE_DIR);
    init_timer();
    alloc_heightmap_data();
    set_error_message(nullptr);
    ASSERT_TRUE(init_world_script(GetParam())) << wstest::error_line();
  }
  void TearDown() override {
    close_world_script();
    set_error_message(nullptr);
    std::memcpy(app_path, savedAppPath, sizeof(app_path));
  }
  // The parameter is a game mode, not a world name: mainMenu generates "main_menu", while story
  // and sandbox both generate "game".
  const char* worldName() const { return std::strcmp(GetParam(), "mainMenu") == 0 ? "main_menu" : "game"; }
  uint64_t generate(uint64_t seed) {
    game_rnd_seed = seed;
    generate_world(worldName());
    EXPECT_EQ(wstest::error_line(), "") << GetParam();
    return grid_hash();
  }
};

TEST_P(OurWorldScript, SameSeedSameWorldOtherSeedOtherWorld) {
  uint64_t a = generate(1234567);
  // The second run starts on grids still filled by the first, so an equal hash also shows that
  // nothing of the old world remains in the new one.
  EXPECT_EQ(generate(1234567), a);
  EXPECT_NE(generate(7654321), a);
}

TEST_P(OurWorldScript, WorldsHaveLandHousesAndACastle) {
  for (uint64_t seed = 1; seed <= 6; ++seed) {
    generate(seed * 977);
    float lo, hi;
    calcHtRange(lo, hi);
    EXPECT_GT(hi - lo, 8.0f) << seed;
    int houseCells = 0, rock = 0, soil = 0;
    for (int i = 0; i < HMAP_CELLS; ++i) {
      int g = surface[i].groundType();
      houseCells += g == GT_HOUSE;
      rock += g == GT_ROCK;
      soil += g == GT_SOIL;
    }
    // Half of an 18 by 18 square, 162 cells.
    EXPECT_GE(houseCells, 18 * 18 / 2) << seed;  // at least the castle
    EXPECT_GT(rock, 0) << seed;
    EXPECT_GT(soil, HMAP_CELLS / 2) << seed;
    // A start at exactly x = 0 and z = 0 is taken as one that was never set.
    EXPECT_FALSE(v_getx(player_start_pos) == 0 && v_getz(player_start_pos) == 0) << seed;
    EXPECT_FLOAT_EQ(v_getw(player_start_pos), 1.0f);
  }
}

TEST_P(OurWorldScript, ReloadingTheScriptKeepsItWorking) {
  uint64_t a = generate(99);
  ASSERT_TRUE(world_script_vm.reloadScripts(true));
  // The script functions are looked up again after the reload and before generate calls them, so
  // that none from before the reload is used.
  lookup_world_script_functions();
  EXPECT_EQ(generate(99), a);
}

INSTANTIATE_TEST_SUITE_P(Modes, OurWorldScript, testing::Values("story", "sandbox", "mainMenu"));

// A separate suite name, so that the tests below run for the story mode only.
class OurStoryScript : public OurWorldScript {};

TEST_P(OurStoryScript, ModeTablesAndUniverse) {
  EXPECT_TRUE(game_mode_has_universe);
  EXPECT_TRUE(game_mode_has_saves);
  sqbind::SqObject u = generate_universe_func.call();
  ASSERT_TRUE(u.isTable());
  sqbind::SqObject worlds = u["worlds"];
  ASSERT_TRUE(worlds.isArray());
  // At least seven worlds, which also makes the index 3 used further down valid.
  EXPECT_GE(worlds.len(), 7);
  EXPECT_LE(worlds.len(), 10);
  EXPECT_TRUE(u["resources"].isTable());
  EXPECT_EQ(u.getSlot<int>("enteredWorld"), -1);
  sqbind::SqObject w0 = worlds[0];
  EXPECT_TRUE(w0["name"].isString());
  EXPECT_STREQ(w0.getSlot<const char*>("kind"), "hills");
  EXPECT_TRUE(w0["links"].isArray());

  // The universe screen's questions.
  std::string tip = get_world_tooltip(w0).toString();
  EXPECT_NE(tip.find("Hill world"), std::string::npos) << tip;
  EXPECT_EQ(get_world_ctx_menu(w0).len(), 2);

  // Entering a world of the universe makes its kind from its seed, twice alike.
  sqbind::setGlobal(get_world_script_vm(), "cur_world", worlds[3]);
  uint64_t a = generate(1), b = generate(2);
  // Here the game seeds differ and the worlds must still match, the reverse of the check for
  // worlds outside a universe.
  EXPECT_EQ(a, b);
  // The event marks the world that cur_world refers to, so that global has to be set first.
  world_script_str_event("enter_world");
  EXPECT_TRUE(worlds[3].getSlot<bool>("visited"));
  EXPECT_EQ(wstest::error_line(), "");
}

TEST_P(OurStoryScript, PaletteColoursAndSavedGlobals) {
  generate(5);
  D3dColor water = get_cur_pal_color("water");
  EXPECT_EQ(wstest::error_line(), "");
  EXPECT_EQ(water.a(), 255);
  set_world_pal_color("water", 0xFF010203u);
  EXPECT_EQ(uint32_t(get_cur_pal_color("water")), 0xFF010203u);
  // An unknown name gives opaque magenta and also leaves an error line, which the next check
  // expects; the checks for an empty error line must therefore come before this call.
  EXPECT_EQ(uint32_t(get_cur_pal_color("no such colour")), 0xFFFF00FFu);
  EXPECT_EQ(wstest::error_line(), "Error in world script:\nSqFunc<> call failed");
  sqbind::SqObject globals = get_savegame_globals();
  // Saved games take both the palette's name and the table of overridden colours from these
  // globals.
  EXPECT_TRUE(globals["worldPalette"].isString());
  EXPECT_TRUE(globals["palOverrides"].isTable());
}

INSTANTIATE_TEST_SUITE_P(Story, OurStoryScript, testing::Values("story"));

TEST(OurModes, SandboxHasNoUniverseAndNoSaves) {
  char saved[260];
  std::memcpy(saved, app_path, sizeof(app_path));
  std::snprintf(app_path, sizeof(app_path), "%s/data/", QM_SOURCE_DIR);
  ASSERT_TRUE(init_world_script("sandbox"));
  EXPECT_FALSE(game_mode_has_universe);
  EXPECT_FALSE(game_mode_has_saves);
  // Starts another mode without closing the first; the single close below ends the script for
  // both.
  ASSERT_TRUE(init_world_script("mainMenu"));
  EXPECT_FALSE(game_mode_has_saves);
  close_world_script();
  std::memcpy(app_path, saved, sizeof(app_path));
}

}  // namespace
