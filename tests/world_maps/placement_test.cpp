// BitMap placement and distance fields: random growth, point and circle placement
// with their draws from game_rnd_seed, and the two skeleton maps.
#include <cfloat>
#include <cmath>

#include "maps_fixture.h"

using namespace maptest;

namespace {

// The state after n draws from s.
uint64_t after_draws(uint64_t s, int n) {
  while (n--) rnd_next(s);
  // The parameter is a copy, so predicting a later state leaves the caller's seed where it was.
  return s;
}

// Brute-force ring search, walking each ring cell by cell.
float ring_search(const BitMap& m, int x, int z) {
  bool s = m.test(x, z);
  for (int i = 1; i <= 128; ++i) {
    // INT32_MAX marks a ring without a cell of the opposite state. Distances stay squared, and so
    // exact integers, until the return.
    int best = INT32_MAX;
    for (int dz = -i; dz <= i; ++dz)
      for (int dx = -i; dx <= i; ++dx) {
        // Cells inside the ring were covered by smaller values of i, so only offsets with one
        // coordinate at full distance count.
        if (std::abs(dx) != i && std::abs(dz) != i) continue;
        if (m.test(x + dx, z + dz) != s) best = std::min(best, dx * dx + dz * dz);
      }
    // The search ends at the first ring with a hit, although a later ring may hold a nearer cell:
    // a corner hit at (3, 3) has squared distance 18, while (4, 0) on the next ring has 16. The
    // reference keeps this rule because the tested map follows it. Taking off 0.5 measures to the
    // cell's edge, and the sign is positive for set cells.
    if (best != INT32_MAX) return (std::sqrt(float(best)) - 0.5f) * (s ? 1.0f : -1.0f);
  }
  // A uniform map has no opposite cell, so the sentinel itself is turned into a distance, about
  // 46340.45.
  return (std::sqrt(float(2147483647)) - 0.5f) * (s ? 1.0f : -1.0f);
}

}  // namespace

TEST_F(MapsTest, RandomFillFromAClearSeedIsEmptyWithoutDraws) {
  ok("m <- BitMap(0); m.set(5, 5, true);");
  uint64_t before = game_rnd_seed;
  EXPECT_EQ(intOf("m.randomFill(6, 5, 100).area()"), 0);
  EXPECT_EQ(game_rnd_seed, before);
  EXPECT_EQ(intOf("m.randomFill(5, 5, 0).area()"), 0);
  EXPECT_EQ(game_rnd_seed, before);
}

TEST_F(MapsTest, RandomFillGrowsAConnectedBlobInsideTheRegion) {
  // A 10 x 10 square across the corner and a separate blob.
  ok("m <- BitMap(0); for (local z = -5; z < 5; ++z) for (local x = -5; x < 5; ++x) m.set(x, z, true);"
     "for (local x = 100; x < 120; ++x) m.set(x, 100, true);");
  // A count above the region's size ends with the whole connected region, here 10 x 10 cells,
  // instead of failing.
  EXPECT_EQ(intOf("m.randomFill(0, 0, 1000).area()"), 100);
  // Operation 4 counts cells set only in the argument, so the 20 left over are the row at z = 100,
  // which the fill cannot reach.
  EXPECT_EQ(intOf("m.randomFill(0, 0, 1000).testMask(m, 4, 0, 0)"), 20);  // not the other blob
  game_rnd_seed = 77;
  ok("a <- m.randomFill(2, 3, 30);");
  uint64_t afterA = game_rnd_seed;
  EXPECT_EQ(afterA, after_draws(77, 30));  // one draw per filled cell
  EXPECT_EQ(intOf("a.area()"), 30);
  EXPECT_EQ(intOf("a.isContinuous() ? 1 : 0"), 1);
  EXPECT_NE(intOf("a.get(2, 3)"), 0);
  // Operation 2 counts cells of the blob that are clear in m, so zero means the blob lies within
  // it.
  EXPECT_EQ(intOf("a.testMask(m, 2, 0, 0)"), 0);  // no cell outside the region
  game_rnd_seed = 77;
  ok("b <- m.randomFill(2, 3, 30);");
  EXPECT_EQ(intOf("a.testMask(b, 6, 0, 0)"), 0);  // same seed, same blob
}

// Growth starts at cells between set and clear. An empty map and a full map have none, so the call
// returns false, leaves the cells alone and takes no draws.
TEST_F(MapsTest, RandomExpandNeedsABorder) {
  for (const char* make : {"m <- BitMap(0);", "m <- BitMap(1);"}) {
    ok(make);
    uint64_t before = game_rnd_seed;
    int area = intOf("m.area()");
    EXPECT_EQ(intOf("m.randomExpand(10, 5, 3.0) ? 1 : 0"), 0) << make;
    EXPECT_EQ(intOf("m.area()"), area);
    EXPECT_EQ(game_rnd_seed, before);
  }
}

TEST_F(MapsTest, RandomExpandGrowsFromTheBorderDeterministically) {
  auto grow = [&](uint64_t seed) {
    game_rnd_seed = seed;
    // bounds() is called before the growth so that a cache of width 20 exists; the check of the
    // bounds at the end would read that width if the growth did not drop it.
    ok("m <- BitMap(0); for (local z = 0; z < 20; ++z) for (local x = 0; x < 20; ++x) m.set(x, z, true);"
       "m.bounds(); r <- m.randomExpand(6, 4, 5.0);");
    // The map is returned by value because the next call binds m to a new map.
    return *bits("m");
  };
  BitMap a = grow(5), b = grow(5);
  EXPECT_EQ(intOf("r ? 1 : 0"), 1);
  EXPECT_EQ(std::memcmp(a.bits, b.bits, sizeof(a.bits)), 0);
  // The starting square has 20 x 20 = 400 cells, so a larger area means that cells were added.
  EXPECT_GT(a.getArea(), 400);
  EXPECT_EQ(a.testMask(&b, 6, 0, 0), 0);
  // Every original cell is kept; the cache was dropped.
  EXPECT_EQ(intOf("m.testMask(BitMap(function(x, z) { return x < 20 && z < 20; }), 4, 0, 0)"), 0);
  EXPECT_GT(intOf("m.bounds()[2]"), 20);
}

TEST_F(MapsTest, PlacePointsOneSingleMovesTenTimes) {
  ok("m <- BitMap(0); for (local x = 0; x < 64; ++x) m.set(x, 7, true); pts <- [];");
  uint64_t start = game_rnd_seed;
  ok("m.placePoints(1, function(x, z) { pts.append([x, z]); })");
  EXPECT_EQ(intOf("pts.len()"), 1);
  // One draw places the point and ten more move it, which makes 11 in total.
  EXPECT_EQ(game_rnd_seed, after_draws(start, 11));
  // The point is where the tenth accepted attempt put it: cells[u mod 64].
  uint64_t s = after_draws(start, 10);
  // The eleventh draw decides the final place. The region's 64 cells lie in row 7 at columns 0 to
  // 63, so the index u % 64 is also the column.
  uint32_t u = rnd_next(s);
  EXPECT_EQ(intOf("pts[0][0]"), int(u % 64));
  EXPECT_EQ(intOf("pts[0][1]"), 7);
}

TEST_F(MapsTest, PlacePointsStaysInTheRegionAndRepeatsFromTheSeed) {
  ok("m <- BitMap(0); for (local z = 40; z < 80; ++z) for (local x = 240; x < 280; ++x) m.set(x, z, true);");
  auto place = [&] {
    game_rnd_seed = 4242;
    // The columns were given as 240 to 279 and wrap to 240..255 and 0..23; packing the coordinates
    // gives an index that testIndex can take directly.
    ok("pts <- []; m.placePoints(6, function(x, z) { pts.append(make_map_index(x, z)); });");
    std::vector<int> v;
    for (int i = 0; i < 6; ++i) v.push_back(intOf("pts[" + std::to_string(i) + "]"));
    return v;
  };
  std::vector<int> a = place(), b = place();
  EXPECT_EQ(a, b);
  for (int p : a) EXPECT_TRUE(bits("m")->testIndex(p)) << p;
  // An empty region and a count of zero both return without calling back, while a negative count
  // is an error.
  ok("calls <- 0; BitMap(0).placePoints(5, function(x, z) { ++calls; }); m.placePoints(0, function(x, z) { ++calls; });");
  EXPECT_EQ(intOf("calls"), 0);
  EXPECT_EQ(err("m.placePoints(-1, function(x, z) {})"), "placePoints: count must not be negative");
  EXPECT_EQ(err("m.placePoints(2, function(x, z) { throw \"stop\"; })"), "SqFunc<> call failed");
}

TEST_F(MapsTest, PlaceCirclesKeepsAFittingCircleAtItsFirstPosition) {
  ok("m <- BitMap(1); c <- [];");
  uint64_t start = game_rnd_seed;
  ok("m.placeCircles([3.0], function(x, z) { c.append([x, z]); })");
  uint64_t s = start;
  uint32_t u = rnd_next(s);
  EXPECT_EQ(intOf("c.len()"), 1);
  EXPECT_EQ(intOf("make_map_index(c[0][0], c[0][1])"), int(u % 65536));
  // On a full map a circle of radius 3 fits where it is first put, so no later attempt moves it.
  // Each of the 140 attempts still takes one draw, and draws made after this call depend on that.
  EXPECT_EQ(game_rnd_seed, after_draws(start, 1 + 140));  // every attempt of the budget rejected
}

TEST_F(MapsTest, PlaceCirclesPushesCirclesIntoTheRegion) {
  ok("m <- BitMap(0); for (local z = 0; z < 40; ++z) for (local x = 0; x < 40; ++x) m.set(x, z, true); c <- [];"
     "m.placeCircles([5, 4.5], function(x, z) { c.append([x, z]); })");
  ASSERT_EQ(intOf("c.len()"), 2);
  const float radii[] = {5.0f, 4.5f};
  for (int i = 0; i < 2; ++i) {
    int x = intOf("c[" + std::to_string(i) + "][0]"), z = intOf("c[" + std::to_string(i) + "][1]");
    // The disc lies inside the set cells: the nearest clear cell is at least r away.
    EXPECT_TRUE(x >= 0 && x < 40 && z >= 0 && z < 40);
    // The nearest clear cells lie in row or column -1 and 40. From x = 4 the distance to column -1
    // is 5, just enough for the radius of 5.
    int border = std::min(std::min(x + 1, 40 - x), std::min(z + 1, 40 - z));
    EXPECT_GE(float(border), radii[i]) << x << "," << z;
  }
  ok("n <- 0; BitMap(0).placeCircles([1], function(x, z) { ++n; }); m.placeCircles([], function(x, z) { ++n; });");
  EXPECT_EQ(intOf("n"), 0);
  EXPECT_EQ(err("m.placeCircles(3, function(x, z) {})"), "sq_get*() failed (type error)");
}

TEST_F(MapsTest, FastSkeletonOfASingleCell) {
  ok("m <- BitMap(0); m.set(10, 20, true); k <- fast_skeleton_map(m);");
  HmapMask* k = inst<HmapMask>("k");
  ASSERT_NE(k, nullptr);
  EXPECT_FLOAT_EQ(k->getraw(10, 20), 0.5f);
  EXPECT_FLOAT_EQ(k->getraw(11, 21), -(std::sqrt(2.0f) - 0.5f));
  EXPECT_FLOAT_EQ(k->getraw(9, 20), -0.5f);
  // The offset is (3, 1), so the squared distance is 9 + 1 = 10; the sign is negative because the
  // cell is clear.
  EXPECT_FLOAT_EQ(k->getraw(13, 21), -(std::sqrt(10.0f) - 0.5f));
  // This is the farthest cell on the torus, 128 away on both axes and so on the last ring
  // searched.
  EXPECT_FLOAT_EQ(k->getraw(10 + 128, 20 + 128), -(std::sqrt(float(128 * 128 * 2)) - 0.5f));
}

TEST_F(MapsTest, FastSkeletonMatchesTheRingSearch) {
  BitMap* m = new_bit_map();
  scatter(*m, 11, 2);  // sparse: rings reach far
  for (int z = 60; z < 110; ++z)
    for (int x = 200; x < 300; ++x) m->put(x, z, true);  // and a big region across the seam
  HmapMask* k = fast_skeleton_map(m);
  // The step of 7 is odd, so the samples pass through all 256 columns and thus each bit position
  // of a word.
  for (int i = 0; i < 65536; i += 7) ASSERT_FLOAT_EQ(k->cells[i], ring_search(*m, i & 255, i >> 8)) << i;
  dlfree(k);
  m->fillAll();
  k = fast_skeleton_map(m);
  EXPECT_FLOAT_EQ(k->cells[1234], 46340.45f);
  dlfree(k);
  m->clearAll();
  k = fast_skeleton_map(m);
  EXPECT_FLOAT_EQ(k->cells[0], -46340.45f);
  dlfree(k);
  dlfree(m);
}

TEST_F(MapsTest, SkeletonMapOfUniformMapsIsPlusOrMinusOne) {
  uint64_t before = game_rnd_seed;
  ok("e <- make_skeleton_map(BitMap(0), 0.3); f <- make_skeleton_map(BitMap(1), 0.3);");
  // Uniform maps leave the seed alone even with a noise of 0.3.
  EXPECT_EQ(game_rnd_seed, before);
  HmapMask *e = inst<HmapMask>("e"), *f = inst<HmapMask>("f");
  for (int i = 0; i < 65536; i += 997) {
    EXPECT_EQ(e->cells[i], -1.0f);
    EXPECT_EQ(f->cells[i], 1.0f);
  }
  EXPECT_EQ(err("make_skeleton_map(null, 0)"), "make_skeleton_map: no map");
}

TEST_F(MapsTest, SkeletonMapIsASignedChamferDistance) {
  // A 41 x 41 square; without noise every step costs 1 or 1.4142135.
  ok("m <- BitMap(0); for (local z = 0; z < 41; ++z) for (local x = 0; x < 41; ++x) m.set(x, z, true);"
     "k <- make_skeleton_map(m, 0.0);");
  HmapMask* k = inst<HmapMask>("k");
  EXPECT_GT(k->getraw(0, 0), 0.0f);
  EXPECT_LE(k->getraw(0, 0), 0.5f);            // a border cell keeps its first value
  EXPECT_LT(k->getraw(255, 0), 0.0f);
  EXPECT_GE(k->getraw(255, 0), -0.5f);
  // Cell (20, 20) is the centre of the square, 20 straight steps from the nearest border cell. The
  // limits leave room for the fractional value the border cells start from.
  EXPECT_GT(k->getraw(20, 20), 19.0f);         // 20 cells in from the edge
  EXPECT_LT(k->getraw(20, 20), 20.5f);
  // The clear gap runs from 41 to 255, so 148 is its middle: 108 cells from the square in either
  // direction on both axes.
  EXPECT_LT(k->getraw(148, 148), -100.0f);     // far outside
  EXPECT_GT(k->getraw(20, 20), k->getraw(20, 10));
  // The same seed gives the same mask, also with noise.
  game_rnd_seed = 9;
  ok("n1 <- make_skeleton_map(m, 0.5);");
  game_rnd_seed = 9;
  ok("n2 <- make_skeleton_map(m, 0.5);");
  EXPECT_EQ(std::memcmp(inst<HmapMask>("n1")->cells, inst<HmapMask>("n2")->cells, sizeof(HmapMask)), 0);
}
