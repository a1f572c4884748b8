// The generation API as the script sees it: argument forms, the checks that turn
// bad arguments into script errors, the marks, noise hashes and the circle brushes.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "world/hmNoise.h"
#include "world/worldScriptApi.h"
#include "world_script_fixture.h"

namespace {

using namespace HeightmapData;

// Runs short script texts in the world script VM and compares the error text, the root-table
// values and the native heightmap arrays with fixed expectations. SetUp writes a main script that
// holds just the mode table, starts the host on it and then resets the land, so that a test begins
// on known ground. The tests share native globals such as hmap, surface and player_start_pos,
// which the script calls change. The circle brushes are first called natively on grids of the
// test's own, then through the script, where they work on hmap itself.
class ApiTest : public wstest::WorldScriptTest {
 protected:
  void SetUp() override {
    WorldScriptTest::SetUp();
    script("");
    ASSERT_TRUE(init_world_script("m"));
    HeightmapData::reset();
  }
  std::string error(const char* text) { return wstest::error_of(vm(), text); }
};

// A null in the curve position passes the argument conversion, since the first two rows get as far
// as the height checks. A number or a vector there fails in the conversion itself, with the
// getInst text and no function name.
TEST_F(ApiTest, BadGeneratorArgumentsAreScriptErrors) {
  struct Case {
    const char* call;
    const char* error;
  } cases[] = {
      {"add_fast_noise(-1, 2, null, GT_NONE, 255, 0.5)", "add_fast_noise: min height -1 is negative"},
      {"add_fast_noise(3, 2, null, GT_NONE, 255, 0.5)", "add_fast_noise: min height 3 is above max height 2"},
      {"add_simplex_noise(0, 1, 0, 4, 0.5)", "add_simplex_noise: tile 0 is not a power of two"},
      {"add_voronoi_hills(6, 0, 1, 1)", "add_voronoi_hills: tile 6 is not a power of two"},
      {"gen_voronoi_faults(-4, 0, 1, 0.5, 2, 3, 0.3)", "gen_voronoi_faults: tile -4 is not a power of two"},
      {"add_fast_noise(0, 1, 5, GT_NONE, 255, 0.5)", "getInst: invalid argument type"},
      {"fractal_noise1(0.5, 3, vec4f(1), 0.5)", "getInst: invalid argument type"},
      {"mark_rect(\"a\", 0, 1, 1, 1, 0)", "sq_get*() failed (type error)"},
  };
  for (const Case& c : cases) EXPECT_EQ(error(c.call), c.error) << c.call;
  // Nothing was changed by the refused calls.
  float lo, hi;
  // Both ends of the range at 0 mean that no cell was raised or lowered before a check threw.
  calcHtRange(lo, hi);
  EXPECT_EQ(lo, 0);
  EXPECT_EQ(hi, 0);
}

TEST_F(ApiTest, PlayerPositionTakesEveryVectorForm) {
  struct Case {
    const char* call;
    float x, z;
  } cases[] = {{"set_player_pos(vec4f(1, 2, 3, 1))", 1, 3}, {"set_player_pos([4, 5, 6, 1])", 4, 6},
               {"set_player_pos(7)", 7, 7}};
  // A single number fills the whole vector, so 7 gives x = 7 and z = 7.
  for (const Case& c : cases) {
    EXPECT_EQ(error(c.call), "") << c.call;
    EXPECT_FLOAT_EQ(v_getx(player_start_pos), c.x) << c.call;
    EXPECT_FLOAT_EQ(v_getz(player_start_pos), c.z) << c.call;
  }
  EXPECT_EQ(error("set_player_pos(\"here\")"), "getInst: invalid argument type");
  // NaN and the infinities are refused in every form and leave the position.
  player_start_pos = v_make(1, 2, 3, 1);
  // 1e38 * 100 is beyond the largest float and becomes infinity; infinity times 0 gives NaN, and 1
  // / 0 gives infinity in the vector form. The last two calls show that other functions make the
  // same check.
  const char* bad[] = {"set_player_pos(1e38 * 100)", "set_player_pos([0, (1e38 * 100) * 0, 0, 1])",
                       "set_player_pos(vec4f(1) / vec4f(0))", "set_sun_dir([0, 1e38 * 100, 0, 0])",
                       "flatten_circle(1e38 * 100, 0, 5, 1, 1, 1)"};
  for (const char* call : bad) EXPECT_EQ(error(call), "number is not finite") << call;
  EXPECT_FLOAT_EQ(v_getx(player_start_pos), 1);
  EXPECT_FLOAT_EQ(v_gety(player_start_pos), 2);
}

TEST_F(ApiTest, SpellNamesAndTitles) {
  // The <- operator makes root-table slots, which is where global() finds the results afterwards.
  ASSERT_TRUE(run("i <- get_spell_icon_name(\"FireballSpell\"); t <- get_spell_title(\"MeteorSpell\");"
                  "ui <- get_spell_icon_name(\"NoSuchSpell\"); ut <- get_spell_title(\"NoSuchSpell\")"));
  EXPECT_STREQ(global("i").toString(), "fireball");
  EXPECT_STREQ(global("t").toString(), "Meteor");
  EXPECT_STREQ(global("ui").toString(), "");
  EXPECT_STREQ(global("ut").toString(), "?");
}

TEST_F(ApiTest, MarksThroughTheScript) {
  // The rectangle includes both ends and wraps: x 256 to 260 become 0 to 4, so cell 5 stays
  // unmarked. The last two arguments are the bits to set and the bits to clear.
  ASSERT_EQ(error("mark_rect(250, 0, 260, 0, MARK_HOUSE, 0)"), "");
  EXPECT_EQ(surface[hm_index(255, 0)].marks(), MARK_HOUSE);
  EXPECT_EQ(surface[hm_index(4, 0)].marks(), MARK_HOUSE);
  EXPECT_EQ(surface[hm_index(5, 0)].marks(), 0u);
  // The test functions take a mask and the value expected under it. The rectangle from 5 back to 4
  // holds no cells and so passes; had it taken in cell 5, which has no marks, it would have
  // failed.
  ASSERT_TRUE(run("a <- test_rect_mark(250, 0, 255, 0, MARK_HOUSE, MARK_HOUSE); b <- test_rect_mark(5, 0, 4, 0, 1, 1);"
                  "mark_circle(10, 10, 1, MARK_OBJ, 0); c <- test_circle_mark(10, 10, 1, MARK_OBJ, MARK_OBJ);"
                  "mark_rect(250, 0, 260, 0, 0, MARK_HOUSE); d <- test_rect_mark(0, 0, 255, 255, MARK_HOUSE, 0)"));
  EXPECT_TRUE(global("a").toBool());
  EXPECT_TRUE(global("b").toBool());
  EXPECT_TRUE(global("c").toBool());
  EXPECT_TRUE(global("d").toBool());
  EXPECT_EQ(surface[hm_index(10, 10)].marks(), MARK_OBJ);
  // The radius is exclusive: a cell at distance 1 from the centre is outside a circle of radius 1.
  EXPECT_EQ(surface[hm_index(11, 10)].marks(), 0u);
}

TEST_F(ApiTest, NoiseFunctionsAndHashes) {
  ASSERT_TRUE(run("reseed_noise(); h1 <- get_noise_hash1(300); h2 <- get_noise_hash2(-1, 7); n <- noise1(3.0);"
                  "f <- fractal_noise1(0.3, 1, null, 0.5); g <- noise1(0.3);"
                  "t <- tiled_noise2(1.25, 2.5, 4.0) - tiled_noise2(5.25, 2.5, 4.0);"
                  "tf <- tiled_fractal_noise2(1.0, 2.0, 4, 3, null, 0.5)"));
  EXPECT_EQ(global("h1").toInt(), noise_perm[300 & 255]);
  // -1 wraps to 255. The sum 255 + noise_perm[7] can pass 255, so the table has to go on beyond
  // its first 256 entries.
  EXPECT_EQ(global("h2").toInt(), noise_perm[255 + noise_perm[7]]);
  EXPECT_FLOAT_EQ(global("n").toFloat(), 0.0f);
  // With one octave the fractal sum is the plain noise.
  EXPECT_FLOAT_EQ(global("f").toFloat(), global("g").toFloat());
  // The tile is 4 wide, so x = 1.25 and x = 5.25 are the same point.
  EXPECT_NEAR(global("t").toFloat(), 0.0f, 1e-5f);
  // The script passes the tile before the octaves, while the native function takes the octaves
  // first.
  EXPECT_FLOAT_EQ(global("tf").toFloat(), calc_tiled_fractal_noise2(3, nullptr, 1.0f, 2.0f, 4.0f, 0.5f));
}

TEST_F(ApiTest, SplashAndDebugTakeAnyText) {
  std::string longText(5000, 'x');
  std::string call = "show_splash(\"" + longText + "\", 0.5); debug_object({ a = 1 }); debug_object(null)";
  EXPECT_EQ(error(call.c_str()), "");
}

// ---- circle brushes ----

TEST_F(ApiTest, CircleBrushes) {
  std::vector<float> grid(HMAP_CELLS, 0.0f);
  circle_brush(10, 10, 0, 5, 1, grid.data());
  circle_brush(10, 10, -3, 5, 1, grid.data());
  for (float v : grid) ASSERT_EQ(v, 0);
  // The weight falls with the squared distance, 1 - d²/r², and is 0 from the radius on.
  circle_brush(10, 10, 2, 4, 1, grid.data());
  EXPECT_FLOAT_EQ(grid[hm_index(10, 10)], 4);
  EXPECT_FLOAT_EQ(grid[hm_index(11, 10)], 3);   // (1 - 1/4) * 4
  EXPECT_FLOAT_EQ(grid[hm_index(12, 10)], 0);   // distance 2 is outside
  circle_brush(0, 0, 1.5f, 1, 1, grid.data());  // wraps
  EXPECT_GT(grid[hm_index(255, 255)], 0);

  std::vector<float> flat(HMAP_CELLS, 10.0f);
  // Three distances are checked: the centre takes the new height, a cell 2 away is blended and a
  // cell 4 away keeps its 10.
  flatten_circle(100, 100, 3, 4, 1, 2, flat.data());
  EXPECT_FLOAT_EQ(flat[hm_index(100, 100)], 4);
  EXPECT_GT(flat[hm_index(102, 100)], 4);
  EXPECT_LT(flat[hm_index(102, 100)], 10);
  EXPECT_FLOAT_EQ(flat[hm_index(104, 100)], 10);

  // The mean starts with the land height at the point; radius 0 takes no cell.
  std::fill(hmap, hmap + HMAP_CELLS, 2.0f);
  hmap[hm_index(50, 50)] = 8;
  // The land height counts as the first sample, so the mean never divides by zero.
  EXPECT_FLOAT_EQ(get_average_circle_height(50, 50, 0, hmap), 8);
  EXPECT_FLOAT_EQ(get_average_circle_height(50, 50, -1, hmap), 8);
  EXPECT_FLOAT_EQ(get_average_circle_height(50, 50, 0.5f, hmap), 8);       // land + the cell
  // The nearest cells are 0.5 away, outside the radius. The land between them is (8 + 2) / 2 = 5.
  EXPECT_FLOAT_EQ(get_average_circle_height(50.5f, 50, 0.4f, hmap), 5);    // land only, between cells
  // Nine cells lie within 1.5: 8 + 8 * 2 = 24. With the land height of 8 that makes 32 over 10
  // samples.
  EXPECT_FLOAT_EQ(get_average_circle_height(50, 50, 1.5f, hmap), 32.0f / 10.0f);

  // Any radius finishes.
  circle_brush(0, 0, 1e30f, 1, 1, grid.data());
  flatten_circle(0, 0, INFINITY, 1, 1, 1, grid.data());
  EXPECT_TRUE(std::isfinite(get_average_circle_height(0, 0, 1e9f, hmap)));
}

TEST_F(ApiTest, BrushesThroughTheScript) {
  ASSERT_TRUE(run("flatten_circle(20, 20, 4, 3, 1, 2); a <- get_average_circle_height(20, 20, 0.5)"));
  EXPECT_FLOAT_EQ(hmap[hm_index(20, 20)], 3);
  EXPECT_FLOAT_EQ(global("a").toFloat(), 3);
  ASSERT_TRUE(run("place_house(40, 40, -1); gen_crater(100, 100, 10, 0.5); r <- recenter_hmap()"));
  // Masked, so that other marks on the cell do not matter.
  EXPECT_EQ(surface[hm_index(40, 40)].marks() & MARK_HOUSE, MARK_HOUSE);
  EXPECT_GT(global("r").toFloat(), 0);
}

}  // namespace
