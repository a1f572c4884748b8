// Terrain generators: their properties (craters only lower, faults stay in their
// ellipse, houses wrap and respect marks), their draws from the game random state,
// the fatal assertions of native misuse and the errors of the checked forms.
#include <climits>
#include <cmath>
#include <cstring>
#include <functional>
#include <set>
#include <string>

#include "core/ramps.h"
#include "world/hmGen.h"
#include "world/hmNoise.h"
#include "world_fixture.h"

using namespace HeightmapData;

namespace {

// Zeroing first makes the land depend only on the random state, not on what stood there before.
// The noise moves that state on, so a test that checks draws must read the seed afterwards.
void rough_land() {
  for (int i = 0; i < HMAP_CELLS; ++i) hmap[i] = 0;
  addFastNoise(0, 30, nullptr, GT_NONE, 255, 0.6f);
}

// With every sample alike, the painted colour does not depend on where along the ramp the
// generator reads.
ColorRamp solid_ramp(vec4f c) {
  ColorRamp r;
  for (vec4f& s : r.samples) s = c;
  return r;
}

}  // namespace

// --- craters ---

TEST_F(WorldTest, CraterNeverRaisesLand) {
  rough_land();
  // The cases cover a crater across both seams, a fractional centre, a radius of 90 whose reach of
  // 180 exceeds half the world, a negative depth and a radius smaller than one cell.
  struct {
    float x, z, r, depth;
  } cases[] = {{100, 100, 12, 1}, {2, 254, 20, 0.7f}, {128.5f, 3.2f, 3, 4},
               {50, 50, 90, 2},   {10, 10, 15, -3},   {70, 20, 0.2f, 1}};
  int lowered = 0;
  for (auto c : cases) {
    // The snapshot is taken anew for each crater, so each is judged against the land its
    // predecessors left.
    std::vector<float> before = heights();
    genCrater(Point2(c.x, c.z), c.r, c.depth, nullptr);
    for (int i = 0; i < HMAP_CELLS; ++i) {
      ASSERT_LE(hmap[i], before[i]) << c.x << "," << c.z << " r " << c.r << " cell " << i;
      // Counts real changes over all cases. Without it a generator that did nothing would satisfy
      // the comparison above.
      lowered += hmap[i] < before[i];
    }
  }
  EXPECT_GT(lowered, 1000);
}

TEST_F(WorldTest, CraterStaysInsideTwiceItsRadiusAndWrapsTheSeam) {
  for (int i = 0; i < HMAP_CELLS; ++i) hmap[i] = 5;
  genCrater(Point2(1, 1), 6, 1, nullptr);
  for (int z = 0; z < HMAP_SIZE; ++z)
    for (int x = 0; x < HMAP_SIZE; ++x) {
      // The offset is the shortest signed way round the world: cell 254 seen from 1 gives 253,
      // which wraps to -3.
      float dx = wrap_torus(x - 1.0f), dz = wrap_torus(z - 1.0f);
      float h = hmap[hm_index(x, z)];
      // 144 is (2 * 6) squared, so cells at a distance of 12 or more must keep exactly 5.
      if (dx * dx + dz * dz >= 144) {
        ASSERT_EQ(h, 5.0f) << x << "," << z;
      }
    }
  // The centre sinks to the mean minus radius times depth.
  EXPECT_FLOAT_EQ(hmap[hm_index(1, 1)], 5 - 6);
  // Three cells from the centre, but only when measured across the seam.
  EXPECT_LT(hmap[hm_index(254, 1)], 5.0f);
}

TEST_F(WorldTest, CraterArgumentsCannotHangOrCorrupt) {
  rough_land();
  std::vector<float> before = heights();
  // A centre that is not a number and an infinite radius must leave the land as it was, which the
  // comparison after both calls checks.
  genCrater(Point2(NAN, 3), 10, 1, nullptr);
  genCrater(Point2(3, 3), INFINITY, 1, nullptr);
  EXPECT_EQ(heights(), before);
  genCrater(Point2(3, 3), 1e9f, 1, nullptr);  // acts as the widest crater
  for (int i = 0; i < HMAP_CELLS; ++i) ASSERT_LE(hmap[i], before[i]);
  // An explicit grid leaves hmap alone.
  std::vector<float> grid(HMAP_CELLS, 2.0f);
  // Taken again because the huge crater above has been free to lower hmap.
  before = heights();
  genCrater(Point2(40, 40), 8, 1, grid.data());
  EXPECT_EQ(heights(), before);
  EXPECT_LT(grid[hm_index(40, 40)], 2.0f);
}

// --- faults ---

TEST_F(WorldTest, FaultChangesNothingOutsideItsEllipse) {
  rough_land();
  ColorRamp ramp = solid_ramp(v_make(0, 0, 1, 1));
  struct {
    float ox, oz, dx, dz;
  } cases[] = {{200, 30, 1, 2}, {5, 250, -3, 0.5f}, {128, 128, 0, 1}};
  int inside = 0;
  for (auto c : cases) {
    std::vector<float> before = heights();
    std::vector<uint32_t> fl = flags();
    // The test normalises the direction itself, since the ellipse is measured in cells whatever
    // the length of the vector passed in.
    float len = std::sqrt(c.dx * c.dx + c.dz * c.dz), ux = c.dx / len, uz = c.dz / len;
    genFault(Point2(c.ox, c.oz), Point2(c.dx, c.dz), 12, 0.4f, 20, &ramp, GT_SAND, 255, nullptr);
    for (int z = 0; z < HMAP_SIZE; ++z)
      for (int x = 0; x < HMAP_SIZE; ++x) {
        float px = wrap_torus(x - c.ox), pz = wrap_torus(z - c.oz);
        // E runs along the direction and F across it. The ellipse g = 1 reaches 64 cells along and
        // 128 across, so it spans at most the whole world and no cell is met twice.
        float E = ux * px + uz * pz, F = ux * pz - uz * px;
        float g = (E / 64) * (E / 64) + (F / 128) * (F / 128);
        int i = hm_index(x, z);
        // Cells with g from 0.9 to 1.0001 go unchecked. Rounding may put a rim cell on either
        // side, and the fade is so weak there that a change may be lost.
        if (g >= 1.0001f) {
          ASSERT_EQ(hmap[i], before[i]) << x << "," << z;
          ASSERT_EQ(surface[i].flags, fl[i]) << x << "," << z;
        } else if (g < 0.9f) {
          inside += hmap[i] != before[i];
        }
      }
  }
  // One ellipse covers about pi * 64 * 128 = 25736 cells, some 23160 of them below g = 0.9. Three
  // faults give about 69500, of which fewer than a third have to change.
  EXPECT_GT(inside, 20000);
}

TEST_F(WorldTest, FaultRaisesTheSideItPointsToAndPaintsTheSlope) {
  ColorRamp ramp = solid_ramp(v_make(1, 0, 0, 1));
  // A recognisable layer colour shows later which cells were painted: it survives far from the
  // step and is cleared on it.
  for (int i = 0; i < HMAP_CELLS; ++i) surface[i].topColor = 0x12345678;
  const float H = 10, b = 0.3f;
  // The fifth argument is 0 here so that the heights follow the closed formula below.
  genFault(Point2(100, 100), Point2(1, 0), H, b, 0, &ramp, GT_SOIL, 255, nullptr);
  // The fade on the row through the origin, where F is 0. At E = 40, gm is 1 - 0.390625 = 0.609375
  // and w about 0.661, so the land rises by 0.661 * 3 = 1.98; at -40 it sinks by 0.661 * 7 = 4.63.
  auto w_at = [](float E) {
    float gm = 1 - (E / 64) * (E / 64);
    return (3 - 2 * gm) * gm * gm;
  };
  // Far along dir the land rises by b H, far against it by (b - 1) H, faded by w.
  EXPECT_NEAR(hmap[hm_index(140, 100)], w_at(40) * b * H, 1e-4f);
  EXPECT_NEAR(hmap[hm_index(60, 100)], w_at(-40) * (b - 1) * H, 1e-4f);
  EXPECT_EQ(surface[hm_index(140, 100)].topColor.u, 0x12345678u);
  // The step itself is the slope: painted, layer cleared, ground type set.
  const Surface& s = surface[hm_index(100, 100)];
  // The colour word holds alpha in the top byte, then red, green and blue, so opaque red reads
  // ffff0000.
  EXPECT_EQ(s.color.u, 0xffff0000u);
  EXPECT_EQ(s.topColor.u, 0u);
  EXPECT_EQ(s.groundType(), GT_SOIL);
}

TEST_F(WorldTest, FaultDrawsOnceAndIsDeterministic) {
  const uint64_t seed = game_rnd_seed;
  genFault(Point2(10, 10), Point2(0.3f, 1), 8, 0.5f, 30, nullptr, GT_NONE, 255, nullptr);
  EXPECT_EQ(game_rnd_seed, advanced(seed, 1));
  std::vector<float> first = heights();
  reset();
  // The seed is put back after the reset so that the second run starts from the same state and the
  // same empty land as the first.
  game_rnd_seed = seed;
  genFault(Point2(10, 10), Point2(0.3f, 1), 8, 0.5f, 30, nullptr, GT_NONE, 255, nullptr);
  EXPECT_EQ(heights(), first);
  // A degenerate direction cannot index outside the profile.
  genFault(Point2(10, 10), Point2(NAN, 1), 8, 0.5f, 30, nullptr, GT_NONE, 255, nullptr);
  // No result is compared for these calls; the test requires that they return.
  genFault(Point2(1e30f, -1e30f), Point2(0, 0), 8, 0.5f, 1e30f, nullptr, GT_NONE, 255, nullptr);
}

// --- houses ---

TEST_F(WorldTest, TowerStampsItsHeightsTilesAndMarks) {
  for (int i = 0; i < HMAP_CELLS; ++i) hmap[i] = 3;
  // Set beforehand to show that stamping leaves the surface colour of a covered cell alone.
  surface[hm_index(9, 9)].color = 0xff010203;
  placeHouse(10, 10, 0, nullptr, false);  // variant 0: the tower, corner (8, 8)
  const char* rows[5] = {"00000", "08880", "08980", "08880", "00000"};
  for (int i = 0; i <= 4; ++i)
    for (int j = 0; j <= 4; ++j) {
      // A digit is worth 0.75. The land is flat at 3, so its mean is 3, and an 8 gives 3 + 6 = 9.
      EXPECT_FLOAT_EQ(hmap[hm_index(8 + j, 8 + i)], 3 + (rows[4 - i][j] - '0') * 0.75f);
      EXPECT_EQ(marks(8 + j, 8 + i), MARK_HOUSE);
    }
  EXPECT_FLOAT_EQ(hmap[hm_index(10, 10)], 3 + 6.75f);
  // A 4 x 4 house stamps 5 x 5 height points, x and z from 8 to 12, so x = 13 is the first column
  // outside.
  EXPECT_EQ(marks(13, 8), 0u);
  // Tile rows too run from the greatest z: "bcdb" / "0003" is the row at z = 8.
  const Surface& corner = surface[hm_index(8, 8)];
  EXPECT_EQ(corner.groundType(), GT_HOUSE);
  EXPECT_EQ(corner.houseTile(), 1);  // b
  EXPECT_EQ(corner.houseDigit(), 0);
  EXPECT_EQ(surface[hm_index(11, 8)].houseDigit(), 3);
  const Surface& inner = surface[hm_index(9, 9)];  // "daac" / "5033", column 1
  EXPECT_EQ(inner.houseTile(), 0);
  EXPECT_EQ(inner.houseDigit(), 0);
  EXPECT_EQ(inner.color.u, 0xff010203u);
  EXPECT_EQ(inner.marks(), MARK_HOUSE);
  EXPECT_EQ(surface[hm_index(8, 11)].houseDigit(), 5);  // top row "bdcb" / "5666"
  // Tiles cover one cell fewer than height points along each axis. The last corner is raised and
  // marked but keeps its ground type.
  EXPECT_EQ(surface[hm_index(12, 12)].groundType(), GT_ROCK);
}

TEST_F(WorldTest, HousesRespectMarksButTheCastleDoesNot) {
  struct Case {
    const char* name;
    uint32_t mark;
    int variant;
    bool placed;
  } cases[] = {
      {"no marks", 0, 1, true},          {"object mark", MARK_OBJ, 1, false},
      {"place mark", MARK_PLACE, 2, false}, {"house mark", MARK_HOUSE, 0, false},
      {"water mark", MARK_WATER, 0, false}, {"other mark bits", 0x30, 0, true},
      {"castle ignores marks", MARK_WATER, -1, true}, {"tower by -2 ignores marks", MARK_OBJ, -2, true},
  };
  for (const Case& c : cases) {
    reset();
    // The mark sits on a single cell that is not the centre but lies inside the footprint of every
    // variant used here, so one cell is enough to refuse a house.
    mark_rect(60, 60, 60, 60, c.mark, 0);
    std::vector<float> before = heights();
    // Flat land at 1 lets any difference at the centre reveal a stamp.
    for (int i = 0; i < HMAP_CELLS; ++i) hmap[i] = 1;
    placeHouse(62, 61, c.variant, nullptr, false);
    bool changed = hmap[hm_index(62, 61)] != 1.0f;
    EXPECT_EQ(changed, c.placed) << c.name;
    EXPECT_EQ((marks(62, 61) & MARK_HOUSE) != 0, c.placed) << c.name;
    // A placed house adds its mark to the low four bits beside the old one: the castle on water
    // carries both. A refused house leaves the old mark as it was.
    EXPECT_EQ(marks(60, 60) & 15, c.placed ? (c.mark | MARK_HOUSE) & 15 : c.mark & 15) << c.name;
  }
}

TEST_F(WorldTest, HouseAcrossTheSeamWraps) {
  placeHouse(255, 0, 2, nullptr, false);  // template 4: 10 x 4, corner (250, 254)
  // The footprint runs over x = 250 .. 260 and z = 254 .. 258, which wraps to 4 and 2. The columns
  // tried are both ends and the two sides of the seam.
  for (int x : {250, 255, 0, 4}) {
    EXPECT_EQ(marks(x, 254), MARK_HOUSE) << x;
    EXPECT_EQ(marks(x, 2), MARK_HOUSE) << x;
  }
  EXPECT_EQ(marks(5, 0), 0u);
  EXPECT_EQ(marks(249, 0), 0u);
  EXPECT_EQ(marks(0, 3), 0u);
  // The last tile: x = 250 + 9 wraps to 3 and z = 254 + 3 wraps to 1.
  EXPECT_EQ(surface[hm_index(3, 1)].groundType(), GT_HOUSE);
  // "05655755650": the 7 in the middle row sits at x = 250 + 5 = 255, z = 254 + 2 = 0.
  EXPECT_FLOAT_EQ(hmap[hm_index(255, 0)], 7 * 0.75f);
}

TEST_F(WorldTest, KeepVolumeKeepsTheStampedSum) {
  rough_land();
  // Both ends are included because a w x h template changes (w + 1) * (h + 1) height points. The
  // sum is a double so that its own rounding stays below the tolerance.
  auto area_sum = [](int x0, int z0, int w, int h) {
    double s = 0;
    for (int i = 0; i <= h; ++i)
      for (int j = 0; j <= w; ++j) s += hmap[hm_index(x0 + j, z0 + i)];
    return s;
  };
  double before = area_sum(100 - 9, 200 - 9, 18, 18);
  placeHouse(100, 200, -1, nullptr, true);
  EXPECT_NEAR(area_sum(100 - 9, 200 - 9, 18, 18), before, 1e-2);
  // Without it the stamp adds the template on top of the mean.
  before = area_sum(30 - 2, 30 - 5, 4, 10);
  // Each point becomes the mean plus its digit. The means of all 55 points add up to the old sum,
  // so only the digits raise it.
  placeHouse(30, 30, 1, nullptr, false);
  const HouseTemplate& t = house_templates[3];
  double digits = 0;
  for (const char* c = t.heights; *c; ++c) digits += (*c - '0') * 0.75;
  EXPECT_NEAR(area_sum(28, 25, 4, 10), before + digits, 1e-2);
}

// Uses no fixture, because the templates are constant data and need no world.
TEST(HouseTemplates, ShapesAndTilesAreConsistent) {
  for (int t = 0; t < NUM_HOUSE_TEMPLATES; ++t) {
    const HouseTemplate& h = house_templates[t];
    // Heights belong to cell corners, tiles and digits to cells: a 4 x 4 template has 25 heights
    // but 16 tiles. The stamp test reads both as rows of these widths.
    EXPECT_EQ(std::strlen(h.heights), size_t((h.w + 1) * (h.h + 1))) << t;
    EXPECT_EQ(std::strlen(h.tiles), size_t(h.w * h.h)) << t;
    EXPECT_EQ(std::strlen(h.digits), size_t(h.w * h.h)) << t;
    for (const char* c = h.tiles; *c; ++c) EXPECT_TRUE(*c == '.' || (*c >= 'a' && *c <= 's')) << t;
    EXPECT_EQ(h.heightScale, 6.75f);
  }
  EXPECT_EQ(house_templates[0].w, 18);
  EXPECT_STREQ(house_templates[1].tiles, house_templates[2].tiles);
}

// --- subdivision noise ---

TEST_F(WorldTest, FastNoiseDrawsOncePerPointOfEveryLevel) {
  // The absurd start value exposes any cell the generator fails to write, as it would break the
  // bound below.
  std::vector<float> out(HMAP_CELLS, 1e9f);
  const uint64_t seed = game_rnd_seed;
  makeFastNoise(out.data(), 1, 0.5f);
  // Four points per block at spacings 128 .. 2.
  EXPECT_EQ(game_rnd_seed, advanced(seed, 4 * (4 + 16 + 64 + 256 + 1024 + 4096 + 16384)));
  for (float v : out) ASSERT_LT(std::fabs(v), 10.0f);
  // This buffer starts at zero and the first at 1e9, so equality also shows that old contents have
  // no influence.
  std::vector<float> out2(HMAP_CELLS);
  game_rnd_seed = seed;
  makeFastNoise(out2.data(), 1, 0.5f);
  EXPECT_EQ(out, out2);
}

TEST_F(WorldTest, FastNoiseWeightsKeepAFlatField) {
  std::vector<float> out(HMAP_CELLS, 7.0f);
  // With no random offsets every cell must be exactly -0.5. Interpolation weights that did not add
  // up to one would make the value drift from level to level.
  makeFastNoise(out.data(), 0, 0.5f);
  for (float v : out) ASSERT_EQ(v, -0.5f);
  // Roughness 0: only the first level carries offsets, so neighbours differ little;
  // at roughness 1 the last level alone moves cells by up to 1.
  auto steepest = [&](float roughness) {
    makeFastNoise(out.data(), 1, roughness);
    float worst = 0;
    for (int z = 0; z < HMAP_SIZE; ++z)
      for (int x = 0; x < HMAP_SIZE; ++x)
        worst = std::fmax(worst, std::fabs(out[hm_index(x, z)] - out[hm_index(x + 1, z)]));
    return worst;
  };
  float smooth = steepest(0), half = steepest(0.5f), rough = steepest(1);
  EXPECT_LT(smooth, 0.02f);
  EXPECT_GT(half, 0.02f);
  EXPECT_GT(rough, 0.5f);
}

TEST_F(WorldTest, AddFastNoiseWithEqualBoundsAddsTheConstantAndPaints) {
  ColorRamp ramp = solid_ramp(v_make(0.2f, 0.4f, 1.5f, 1));
  addFastNoise(2.5f, 2.5f, &ramp, GT_SAND, 200, 0.5f);
  for (int i = 0; i < HMAP_CELLS; ++i) {
    ASSERT_EQ(hmap[i], 2.5f);
    // Alpha 200 is c8, 0.2 and 0.4 become 33 and 66, and the blue of 1.5 is clamped to ff.
    ASSERT_EQ(surface[i].color.u, 0xc83366ffu);
    ASSERT_EQ(surface[i].groundType(), GT_SAND);
  }
  // Half-transparent samples blend halfway; GT_NONE keeps ground types.
  reset();
  ramp = solid_ramp(v_make(0, 0, 0, 0.5f));
  addFastNoise(0, 1, &ramp, GT_NONE, 255, 0.5f);
  EXPECT_EQ(surface[77].color.u, 0xff404040u);
  EXPECT_EQ(surface[77].groundType(), GT_ROCK);
}

// --- simplex and Voronoi fills ---

TEST_F(WorldTest, SimplexFillIsTheClampedFractalSumPerCell) {
  // Fills the noise tables from the fixed random state, so the result does not depend on which
  // tests ran earlier in the process.
  reseed_noise();
  for (int octaves : {1, 3}) {
    reset();
    addSimplexNoise(1, 5, 4, octaves, 0.5f);
    for (int z = 0; z < HMAP_SIZE; z += 7)
      for (int x = 0; x < HMAP_SIZE; x += 5) {
        // Recomputes the sum in the same order of float operations, since the comparison is exact.
        // A sum of 0 gives 0.5 * 4 + 1 = 3; a sum of -2 gives -0.072, is clamped to 0 and yields
        // the minimum 1.
        float u = x * 4 / 256.0f, v = z * 4 / 256.0f, p = 4, n = tiled_noise2(u, v, p), w = 1;
        for (int k = 1; k < octaves; ++k) {
          u = 2 * u + 0.5f, v = 2 * v + 0.5f, p *= 2, w *= 0.5f;
          n += w * tiled_noise2(u, v, p);
        }
        ASSERT_EQ(hmap[hm_index(x, z)], std::fmax(0.0f, 0.286f * n + 0.5f) * 4 + 1) << x << "," << z;
      }
  }
  // It tiles across the world seam and never goes below min.
  for (int z = 0; z < HMAP_SIZE; ++z) {
    EXPECT_NEAR(hmap[hm_index(255, z)], hmap[hm_index(0, z)], 0.5f);
    for (int x = 0; x < HMAP_SIZE; ++x) ASSERT_GE(hmap[hm_index(x, z)], 1.0f);
  }
}

TEST_F(WorldTest, VoronoiHillsRiseWithinTheirHeights) {
  reseed_noise();
  const uint64_t seed = game_rnd_seed;
  addVoronoiHills(8, 2, 6, 0.7f);
  EXPECT_EQ(game_rnd_seed, advanced(seed, 256));
  float top = 0;
  for (int i = 0; i < HMAP_CELLS; ++i) {
    ASSERT_GE(hmap[i], 0.0f);
    ASSERT_LE(hmap[i], 6.0f);
    top = std::fmax(top, hmap[i]);
  }
  // Land left at zero would pass both bounds above, so the peak shows that hills were really
  // added.
  EXPECT_GT(top, 3.0f);
}

TEST_F(WorldTest, VoronoiFaultsArePlateausWhereFExceedsOne) {
  reseed_noise();
  auto plateau_share = [](float blend) {
    reset();
    // A copy of the state predicts the plateau heights without using up the draws that the
    // generator is about to make.
    uint64_t s = game_rnd_seed;
    std::set<float> levels;
    for (int i = 0; i < 256; ++i) levels.insert(2 + 8 * rnd_float(s));
    genVoronoiFaults(8, 2, 10, 0.3f, 2, 3, blend);
    int on = 0;
    for (int i = 0; i < HMAP_CELLS; ++i) {
      // EXPECT rather than ASSERT, because the fatal form returns void and cannot be used in a
      // lambda that returns a float.
      EXPECT_TRUE(hmap[i] >= 2 && hmap[i] <= 10) << i;
      // The lookup needs exact float equality: a cell counts as plateau only when no blending has
      // touched its height.
      on += levels.count(hmap[i]) != 0;
    }
    return float(on) / HMAP_CELLS;
  };
  EXPECT_GT(plateau_share(200), 0.9f);  // wide blend scale: F > 1 almost everywhere
  EXPECT_LT(plateau_share(0), 0.01f);   // F = 0: every cell the mean of two plateaus
}

// --- argument checks ---

TEST_F(WorldTest, NativeMisuseStopsWithTheAssertion) {
  struct Case {
    std::function<void()> call;
    const char* pattern;
  } cases[] = {
      {[] { addFastNoise(2, 1, nullptr, GT_NONE, 255, 0.5f); }, "hmGen\\([0-9]+\\): failed ASSERT\\(min_ht<=max_ht\\)"},
      {[] { addFastNoise(-1, 1, nullptr, GT_NONE, 255, 0.5f); }, "hmGen\\([0-9]+\\): failed ASSERT\\(min_ht>=0\\)"},
      {[] { addSimplexNoise(0, 1, 3, 4, 0.5f); },
       "hmGen\\([0-9]+\\): failed ASSERT\\(\\(tile&\\(tile-1\\)\\)==0 && tile>0\\)"},
      {[] { addSimplexNoise(0, 1, 0, 4, 0.5f); }, "hmGen\\([0-9]+\\): failed ASSERT\\(\\(tile&"},
      {[] { addVoronoiHills(12, 0, 1, 1); }, "hmGen\\([0-9]+\\): failed ASSERT\\(\\(tile&"},
      {[] { genVoronoiFaults(-4, 0, 1, 1, 1, 1, 1); }, "hmGen\\([0-9]+\\): failed ASSERT\\(\\(tile&"},
  };
  // Each call runs in a child process, which must end with code 100 and print the pattern. The
  // pattern accepts any line number, so the assertions may move within their source.
  for (const Case& c : cases) EXPECT_EXIT(c.call(), testing::ExitedWithCode(100), c.pattern);
}

TEST_F(WorldTest, CheckedFormsThrowAndChangeNothing) {
  struct Case {
    std::function<void()> call;
    const char* text;
  } cases[] = {
      {[] { addFastNoiseChecked(2, 1, nullptr, GT_NONE, 255, 0.5f); }, "add_fast_noise"},
      {[] { addFastNoiseChecked(-0.5f, 1, nullptr, GT_NONE, 255, 0.5f); }, "negative"},
      {[] { addFastNoiseChecked(NAN, 1, nullptr, GT_NONE, 255, 0.5f); }, "add_fast_noise"},
      {[] { addSimplexNoiseChecked(0, 1, 6, 2, 0.5f); }, "tile 6 is not a power of two"},
      {[] { addSimplexNoiseChecked(3, 1, 4, 2, 0.5f); }, "add_simplex_noise"},
      {[] { addVoronoiHillsChecked(0, 0, 1, 1); }, "add_voronoi_hills"},
      {[] { genVoronoiFaultsChecked(INT_MIN, 0, 1, 1, 1, 1, 1); }, "gen_voronoi_faults"},
  };
  // The state is compared after all the calls, so a checked form must reject its arguments before
  // drawing. INT_MIN has a single bit set, so a bit test alone would take it for a power of two.
  const uint64_t seed = game_rnd_seed;
  for (const Case& c : cases) {
    // Stays empty if nothing is thrown, so the search for the text then fails as well.
    std::string msg;
    try {
      c.call();
    } catch (const std::exception& e) {
      msg = e.what();
    }
    EXPECT_NE(msg.find(c.text), std::string::npos) << msg;
  }
  EXPECT_EQ(game_rnd_seed, seed);
  for (int i = 0; i < HMAP_CELLS; ++i) ASSERT_EQ(hmap[i], 0.0f);
  // Valid arguments pass through.
  addSimplexNoiseChecked(0, 1, 2, 1000000, 0.5f);  // octaves are bounded
  // The million octaves above must return in reasonable time and still have changed the land.
  EXPECT_NE(hmap[1234], 0.0f);
}
