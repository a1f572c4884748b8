// HmapMask through the script: construction, cell access and bilinear reading,
// rectangle and whole-grid processing, the factories, applying masks to the heights
// and the water, and the argument errors.
#include <gtest/gtest.h>

#include <cmath>

#include "core/allocator.h"
#include "mask_fixture.h"
#include "world/hmGen.h"
#include "world/hmNoise.h"

namespace {

using namespace HeightmapData;
using masktest::ScriptVmTest;

class MaskTest : public ScriptVmTest {};

// The function form is called with column and row. In d, cell 291 is column 35 of row 1 and holds
// 1 * 1000 + 35 = 1035, which would expose swapped arguments.
TEST_F(MaskTest, ConstructorFillsFromANumberOrAFunction) {
  ok("a <- HmapMask(0.5); b <- HmapMask(3); c <- HmapMask(function(x, z) { return x })\n"
     "d <- HmapMask(function(x, z) { return z * 1000 + x })");
  HmapMask* a = inst<HmapMask>("a");
  HmapMask* b = inst<HmapMask>("b");
  HmapMask* c = inst<HmapMask>("c");
  HmapMask* d = inst<HmapMask>("d");
  ASSERT_TRUE(a && b && c && d);
  // The stride of 97 is odd, so the samples move through different columns as they go down the
  // rows.
  for (int i = 0; i < HMAP_CELLS; i += 97) {
    EXPECT_EQ(a->cells[i], 0.5f);
    EXPECT_EQ(b->cells[i], 3.0f);
    EXPECT_EQ(c->cells[i], float(i & 255));
    EXPECT_EQ(d->cells[i], float((i >> 8) * 1000 + (i & 255)));
  }
}

TEST_F(MaskTest, CellsWrapAndGetInterpolates) {
  ok("m <- HmapMask(function(x, z) { return x + z * 0.5 })\n"
     "m.set(-1, 258, 7.0)");
  HmapMask* m = inst<HmapMask>("m");
  // Writing wraps both coordinates modulo 256: -1 becomes 255 and 258 becomes 2.
  EXPECT_EQ(m->cells[hm_index(255, 2)], 7.0f);
  // getraw takes whole cells and wraps like set, so -254 is row 2 again. get blends neighbouring
  // cells, also across the edge: at z = 255.5 it mixes row 255 (127.5) and row 0 (0) into 63.75.
  struct Case {
    const char* expr;
    float expected;
  } cases[] = {
      {"m.getraw(255, 2)", 7.0f},
      {"m.getraw(-1, -254)", 7.0f},
      {"m.getraw(256 + 3, 4)", 3.0f + 2.0f},
      {"m.get(3.25, 0)", 3.25f},
      {"m.get(10, 4.5)", 10.0f + 2.25f},
      {"m.get(255.5, 0)", 255.0f * 0.5f + 0.0f * 0.5f},  // columns 255 and 0
      {"m.get(-0.5, 0)", 127.5f},
      {"m.get(0, 255.5)", 0.5f * 127.5f + 0.5f * 0.0f},
  };
  for (const Case& c : cases) EXPECT_FLOAT_EQ(num(c.expr), c.expected) << c.expr;
}

TEST_F(MaskTest, CalcMinMaxGivesANewArray) {
  ok("m <- HmapMask(function(x, z) { return x - z * 2 })\n"
     "r <- m.calcMinMax()");
  // The minimum lies at x = 0, z = 255, giving 0 - 510. The maximum lies at x = 255, z = 0.
  EXPECT_FLOAT_EQ(num("r[0]"), -510.0f);
  EXPECT_FLOAT_EQ(num("r[1]"), 255.0f);
  EXPECT_EQ(num("r.len()"), 2.0f);
}

TEST_F(MaskTest, ProcessRectVisitsTheCellsBetweenCeilAndFloor) {
  ok("seen <- []\n"
     "m <- HmapMask(1.0)\n"
     "m.processRect(0.5, 0.5, 2.5, 1.0, function(x, z, old) { seen.append([x, z]); return old + 10 })");
  // x from 0.5 to 2.5 covers columns 1 and 2, and z from 0.5 to 1.0 covers row 1 alone because the
  // upper bound is inclusive. That makes two calls.
  EXPECT_EQ(num("seen.len()"), 2.0f);
  EXPECT_EQ(num("seen[0][0]"), 1.0f);
  EXPECT_EQ(num("seen[0][1]"), 1.0f);
  EXPECT_EQ(num("seen[1][0]"), 2.0f);
  HmapMask* m = inst<HmapMask>("m");
  EXPECT_EQ(m->cells[hm_index(1, 1)], 11.0f);
  EXPECT_EQ(m->cells[hm_index(2, 1)], 11.0f);
  // The cells just past the right edge and just above the rectangle keep their initial 1.
  EXPECT_EQ(m->cells[hm_index(3, 1)], 1.0f);
  EXPECT_EQ(m->cells[hm_index(1, 0)], 1.0f);

  // Unwrapped coordinates reach f; the cells wrap.
  ok("first <- null\n"
     "m.processRect(-2, 300, -2, 300, function(x, z, old) { first = [x, z]; return 5 })");
  EXPECT_EQ(num("first[0]"), -2.0f);
  EXPECT_EQ(num("first[1]"), 300.0f);
  // Column -2 wraps to 254 and row 300 to 300 - 256 = 44.
  EXPECT_EQ(m->cells[hm_index(254, 44)], 5.0f);
}

// The whole range is visited with unwrapped coordinates: past one turn a cell is
// visited again.
TEST_F(MaskTest, ProcessRectVisitsTheWholeRange) {
  ok("n <- 0; lastX <- null; firstZ <- null; nz <- 0\n"
     "m <- HmapMask(0.0)\n"
     "m.processRect(0, 0, 600, 0, function(x, z, old) { n++; lastX = x; return old + 1 })\n"
     "m.processRect(4, -300.5, 4, 10, function(x, z, old) { if (firstZ == null) firstZ = z; nz++; return old })\n"
     "m.processRect(5, 5, 4, 5, function(x, z, old) { n++; return old })");  // empty
  // Columns 0 to 600 inclusive make 601 calls. The rectangle from x = 5 to x = 4 is empty and adds
  // none.
  EXPECT_EQ(num("n"), 601.0f);
  EXPECT_EQ(num("lastX"), 600.0f);
  // -300.5 rounds up to -300, and -300 to 10 inclusive is 311 rows. This callback returns old, so
  // the counts in row 0 are not disturbed.
  EXPECT_EQ(num("nz"), 311.0f);
  EXPECT_EQ(num("firstZ"), -300.0f);
  HmapMask* m = inst<HmapMask>("m");
  // 601 visits are two full turns of 256 plus 89 more, so columns 0 to 88 are reached three times
  // and the rest twice. The third visit must see the value left by the second for the sum to reach
  // 3.
  for (int x = 0; x < 256; ++x) EXPECT_EQ(m->cells[hm_index(x, 0)], x <= 88 ? 3.0f : 2.0f) << x;
}

TEST_F(MaskTest, ProcessAllRunsInIndexOrder) {
  ok("k <- 0\n"
     "m <- HmapMask(2.0)\n"
     "m.processAll(function(x, z, old) { local v = k++; return v == z * 256 + x ? old * 2 : -1 })");
  HmapMask* m = inst<HmapMask>("m");
  // A call out of index order would have stored -1 in its cell, so 4 shows both the order and that
  // old was the initial 2.
  for (int i = 0; i < HMAP_CELLS; i += 61) EXPECT_EQ(m->cells[i], 4.0f);
}

TEST_F(MaskTest, CallbackErrorStopsAtThatCell) {
  for (int i = 0; i < HMAP_CELLS; ++i) hmap[i] = 1.0f;
  ok("m <- HmapMask(0.0)");
  // Both callbacks throw at cell 259, which is row 1, column 3. The height callback isn't given
  // coordinates, so it counts calls in n. Its h == 1 test holds throughout because a cell is read
  // before it is overwritten with 7.
  struct Case {
    const char* text;
  } cases[] = {
      {"m.processAll(function(x, z, old) { if (z == 1 && x == 3) throw \"stop\"; return 7 })"},
      {"apply_height_mask(null, function(h) { if (h == 1 && n++ == 259) throw \"stop\"; return 7 })"},
  };
  HmapMask* m = inst<HmapMask>("m");
  for (const Case& c : cases) {
    // The counter must start at 0 for its case, or the throw would come at another cell.
    ok("n <- 0");
    EXPECT_NE(err(c.text), "") << c.text;
    // The first letter of the text picks the grid: texts starting with m work on the mask, the
    // other on the heights.
    const float* grid = c.text[0] == 'm' ? m->cells : hmap;
    const float before = c.text[0] == 'm' ? 0.0f : 1.0f;
    // Cells done before the throw keep their new values; nothing is rolled back. The failing cell
    // and the last one still hold the old value.
    EXPECT_EQ(grid[258], 7.0f) << c.text;
    EXPECT_EQ(grid[259], before) << c.text;
    EXPECT_EQ(grid[HMAP_CELLS - 1], before) << c.text;
  }
  // A failing constructor leaves no mask behind.
  EXPECT_EQ(err("bad <- HmapMask(function(x, z) { if (x == 9) throw \"no\"; return 1 })"), "SqFunc<> call failed");
  // The constructor threw before the new slot was created, so using the name is an error as well.
  EXPECT_NE(err("bad.getraw(0, 0)"), "");
}

TEST_F(MaskTest, ArgumentErrors) {
  // Tile 0 needs its own refusal, since it passes the common test t & (t - 1) == 0. A non-null
  // argument of the wrong type fails with the type message even where null would be accepted, as
  // with the number 5 given as a mask. The last case passes a vector as this to a mask method.
  struct Case {
    const char* text;
    const char* message;
  } cases[] = {
      {"HmapMask.fromVoronoiHills(3, 0, 1, 1)", "tile must be power of 2 in fromVoronoiHills()"},
      {"HmapMask.fromVoronoiHills(0, 0, 1, 1)", "tile must be power of 2 in fromVoronoiHills()"},
      {"HmapMask.fromVoronoiHills(-8, 0, 1, 1)", "tile must be power of 2 in fromVoronoiHills()"},
      {"HmapMask.fromVoronoiFaults(6, 0, 1, 0.5, 2, 3, 0.3)", "tile must be power of 2 in fromVoronoiFaults()"},
      {"apply_height_mask(null, null)", "no mask and no func in apply_height_mask()"},
      {"apply_water_mask(null, null)", "no mask and no func in apply_water_mask()"},
      {"repaint_land(null)", "null function in repaint_land()"},
      {"recolor_by_height(null, null)", "null ramp in recolor_by_height()"},
      {"apply_height_mask(5, null)", "getInst: invalid argument type"},
      {"apply_height_mask(vec4f(1), null)", "getInst: invalid argument type"},
      {"recolor_by_height(ColorRamp.constRamp(0), FloatRamp.constRamp(0))", "getInst: invalid argument type"},
      {"HmapMask(0).getraw(\"a\", 0)", "sq_get*() failed (type error)"},
      {"HmapMask.getraw.call(vec4f(1), 0, 0)", "invalid 'this' in C++ method call"},
  };
  for (const Case& c : cases) EXPECT_EQ(err(c.text), c.message) << c.text;
}

// NaN and the infinities never reach the grids: every way a script hands a number
// to native code refuses them.
TEST_F(MaskTest, NonFiniteNumbersNeverReachTheGrids) {
  // Known values are put in both grids so that a single stray write shows up in the loop at the
  // end.
  for (int i = 0; i < HMAP_CELLS; ++i) {
    hmap[i] = 1.0f;
    water[i].depth = 0.5f;
  }
  // The product overflows a 32-bit float to infinity, and infinity minus infinity is NaN.
  ok("inf <- 1e38 * 100; nan <- inf - inf; m <- HmapMask(0.0)");
  // The values arrive as callback results, plain arguments, vector components and array elements.
  // In apply_height_mask(HmapMask(inf), null) the inner constructor already fails, so the outer
  // function isn't entered.
  const char* calls[] = {
      "apply_height_mask(null, function(h) { return nan })",
      "apply_height_mask(null, function(h) { return -inf })",
      "apply_water_mask(null, function(d) { return inf })",
      "apply_height_mask(HmapMask(inf), null)",
      "m.set(1, 1, nan)",
      "m.processAll(function(x, z, old) { return nan })",
      "HmapMask(function(x, z) { return inf })",
      "recolor_land4(vec4f(nan), 0, 0, 0)",
      "recolor_land4([0, 0, inf, 0], 0, 0, 0)",
  };
  for (const char* c : calls) EXPECT_EQ(err(c), "number is not finite") << c;
  for (int i = 0; i < HMAP_CELLS; ++i) {
    // ASSERT ends the test at the first bad cell instead of printing up to 65536 failures.
    ASSERT_EQ(hmap[i], 1.0f) << i;
    ASSERT_EQ(water[i].depth, 0.5f) << i;
  }
  EXPECT_EQ(inst<HmapMask>("m")->cells[hm_index(1, 1)], 0.0f);
}

TEST_F(MaskTest, MasksFromTheWorldGrids) {
  // Neither 7 nor 5 divides 256, so the pattern shifts from row to row and a copy with a wrong row
  // offset would not match. Depths run from -2 to 2, and negative ones must be copied unchanged.
  for (int i = 0; i < HMAP_CELLS; ++i) {
    hmap[i] = float(i % 7);
    water[i].depth = float(i % 5) - 2.0f;
  }
  ok("h <- HmapMask.fromHeight(); w <- HmapMask.fromWater()");
  HmapMask* h = inst<HmapMask>("h");
  HmapMask* w = inst<HmapMask>("w");
  for (int i = 0; i < HMAP_CELLS; i += 13) {
    EXPECT_EQ(h->cells[i], hmap[i]);
    EXPECT_EQ(w->cells[i], water[i].depth);
  }
}

TEST_F(MaskTest, SlopeIsOneOnFlatLandAndFallsOnSlopes) {
  for (int i = 0; i < HMAP_CELLS; ++i) hmap[i] = 12.5f;
  ok("flat <- HmapMask.fromSlope()");
  HmapMask* flat = inst<HmapMask>("flat");
  for (int i = 0; i < HMAP_CELLS; ++i) ASSERT_EQ(flat->cells[i], 1.0f) << i;

  // A plane rising by a per cell in x: gx = -8a, so the value is 1 / sqrt(1 + a^2);
  // the torus seam at x = 255 | 0 is a cliff.
  for (int z = 0; z < HMAP_SIZE; ++z)
    for (int x = 0; x < HMAP_SIZE; ++x) hmap[hm_index(x, z)] = float(x);
  ok("ramp <- HmapMask.fromSlope()");
  HmapMask* ramp = inst<HmapMask>("ramp");
  // With a = 1 the value is 1 / sqrt(2), about 0.707.
  EXPECT_FLOAT_EQ(ramp->cells[hm_index(100, 7)], 1.0f / std::sqrt(2.0f));
  // Across the seam the neighbours of column 0 are 255 and 1, a central difference of (1 - 255) /
  // 2 = -127 per cell, which gives about 0.008. Column 255 lies between 254 and 0 and has the same
  // slope.
  EXPECT_LT(ramp->cells[hm_index(0, 7)], 0.01f);
  EXPECT_LT(ramp->cells[hm_index(255, 7)], 0.01f);
}

TEST_F(MaskTest, GeneratorMasksHoldWhatTheGeneratorsWouldAdd) {
  struct Case {
    const char* script;
    void (*native)();
  } cases[] = {
      {"m <- HmapMask.fromVoronoiHills(8, 2.0, 9.0, 0.8)", [] { addVoronoiHills(8, 2.0f, 9.0f, 0.8f); }},
      {"m <- HmapMask.fromVoronoiFaults(4, 1.0, 10.0, 0.5, 2, 3, 0.35)",
       [] { genVoronoiFaults(4, 1.0f, 10.0f, 0.5f, 2, 3, 0.35f); }},
      {"m <- HmapMask.fastNoise(3.0, 0.5)", [] { makeFastNoise(hmap, 3.0f, 0.5f); }},
  };
  for (const Case& c : cases) {
    // A non-zero height shows that the mask neither takes in the existing heights nor leaves its
    // own result behind in hmap.
    for (int i = 0; i < HMAP_CELLS; ++i) hmap[i] = 0.25f;
    game_rnd_seed = 777;
    ok(c.script);
    // The random state after the script call is kept, to be compared with the state after the
    // native call from the same seed.
    uint64_t after = game_rnd_seed;
    HmapMask* m = inst<HmapMask>("m");
    for (int i = 0; i < HMAP_CELLS; ++i) ASSERT_EQ(hmap[i], 0.25f) << c.script;  // heights untouched

    // The native generators run on a zeroed grid so that hmap ends up holding just their
    // contribution, which is what the mask must contain.
    std::memset(hmap, 0, sizeof(float) * HMAP_CELLS);
    game_rnd_seed = 777;
    c.native();
    // Equal end states mean that building a mask advances the game's random sequence exactly as
    // the generator does.
    EXPECT_EQ(game_rnd_seed, after) << c.script;
    int differ = 0, nonzero = 0;
    for (int i = 0; i < HMAP_CELLS; ++i) {
      differ += m->cells[i] != hmap[i];
      nonzero += m->cells[i] != 0;
    }
    EXPECT_EQ(differ, 0) << c.script;
    // Two empty grids would also agree, so more than a quarter of the cells must be non-zero.
    EXPECT_GT(nonzero, HMAP_CELLS / 4) << c.script;
  }
}

TEST_F(MaskTest, SimplexNoiseMaskTilesOnceAcrossTheGrid) {
  ok("r <- FloatRamp.linear(-1.0, 3.0)\n"
     "a <- HmapMask.fromSimplexNoise(2.5, 4, 3, null, 0.5)\n"
     "b <- HmapMask.fromSimplexNoise(1.0, 2, 2, r, 0.6)");
  HmapMask* a = inst<HmapMask>("a");
  HmapMask* b = inst<HmapMask>("b");
  FloatRamp* r = inst<SqFloatRamp>("r");
  for (int z = 0; z < HMAP_SIZE; z += 37)
    for (int x = 0; x < HMAP_SIZE; x += 29) {
      // The second script argument sets both the coordinate scale and the period. With 4, column
      // 255 maps to 3.984 and column 256 would map to 4, which is one full period and so the same
      // as column 0.
      float fx = float(x) * 4 / 256.0f, fz = float(z) * 4 / 256.0f;
      EXPECT_FLOAT_EQ(a->cells[hm_index(x, z)], 2.5f * calc_tiled_fractal_noise2(3, nullptr, fx, fz, 4, 0.5f));
      fx = float(x) * 2 / 256.0f, fz = float(z) * 2 / 256.0f;
      EXPECT_FLOAT_EQ(b->cells[hm_index(x, z)], calc_tiled_fractal_noise2(2, r, fx, fz, 2, 0.6f));
    }
  // The period is the whole grid: the seam is no steeper than the steps inside.
  float seam = 0, inner = 0;
  for (int z = 0; z < HMAP_SIZE; ++z) {
    // The step from column 255 back to column 0 is measured in each row and compared with the
    // largest step between neighbouring columns.
    seam = f_max(seam, std::fabs(a->cells[hm_index(255, z)] - a->cells[hm_index(0, z)]));
    for (int x = 1; x < HMAP_SIZE; ++x)
      inner = f_max(inner, std::fabs(a->cells[hm_index(x - 1, z)] - a->cells[hm_index(x, z)]));
  }
  // Rules out a constant mask, for which the seam check would hold trivially as 0 <= 0.
  EXPECT_GT(inner, 0.0f);
  EXPECT_LE(seam, inner * 1.01f);
}

// These two are namespace functions because the case table stores plain function pointers, and
// only lambdas without captures convert to those.
float a(int i) { return float(i & 15); }
float z(int i) { return float(i >> 8); }

// Cell 533 is row 2 with a = 5. Its height goes 5 + 2 = 7, then 7 * 2 - 2 = 12, then -12. Its
// depth goes 1 + 2 = 3, then -0.5 because 2 < 10, then -0.25. Since each step builds on the last,
// reordering or inserting a case changes the expected values of those after it.
TEST_F(MaskTest, MasksApplyToHeightsAndWater) {
  for (int i = 0; i < HMAP_CELLS; ++i) {
    hmap[i] = float(i & 15);
    water[i].depth = 1.0f;
  }
  ok("m <- HmapMask(function(x, z) { return z })");
  // Each case starts from the grid the previous one left; a = x & 15, z the row.
  struct Case {
    const char* text;
    float (*height)(int i);
    float (*depth)(int i);
  } cases[] = {
      {"apply_height_mask(m, null)", [](int i) { return a(i) + z(i); }, [](int) { return 1.0f; }},
      {"apply_height_mask(m, function(h, v) { return h * 2 - v })", [](int i) { return 2 * a(i) + z(i); },
       [](int) { return 1.0f; }},
      {"apply_height_mask(null, function(h) { return -h })", [](int i) { return -(2 * a(i) + z(i)); },
       [](int) { return 1.0f; }},
      {"apply_water_mask(m, null)", [](int i) { return -(2 * a(i) + z(i)); }, [](int i) { return 1.0f + z(i); }},
      {"apply_water_mask(m, function(d, v) { return v < 10 ? -0.5 : d })", [](int i) { return -(2 * a(i) + z(i)); },
       [](int i) { return z(i) < 10 ? -0.5f : 1.0f + z(i); }},
      {"apply_water_mask(null, function(d) { return d + 0.25 })", [](int i) { return -(2 * a(i) + z(i)); },
       [](int i) { return (z(i) < 10 ? -0.5f : 1.0f + z(i)) + 0.25f; }},
  };
  for (const Case& c : cases) {
    ok(c.text);
    for (int i = 0; i < HMAP_CELLS; i += 41) {
      // Both grids are checked after each call, so a height mask that touched the water, or the
      // reverse, would fail here.
      ASSERT_FLOAT_EQ(hmap[i], c.height(i)) << c.text << " " << i;
      ASSERT_FLOAT_EQ(water[i].depth, c.depth(i)) << c.text << " " << i;
    }
  }
}

TEST_F(MaskTest, ConstructorCalledAgainRefillsTheSameBlock) {
  ok("m <- HmapMask(1); before <- m");
  HmapMask* block = inst<HmapMask>("m");
  ok("m.constructor(2)");
  // The second constructor call must reuse the native block, so pointers taken before it stay
  // valid and see the new values.
  EXPECT_EQ(inst<HmapMask>("m"), block);
  EXPECT_EQ(block->cells[77], 2.0f);
}

}  // namespace
