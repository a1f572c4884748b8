// IntMap: cells by coordinates and by packed index, bounds of the non-zero cells on
// the torus, overlap counts with shifts, and the packed-index functions.
#include "maps_fixture.h"

using namespace maptest;

TEST_F(MapsTest, PackedIndexFunctions) {
  EXPECT_EQ(intOf("make_map_index(300, 2)"), 556);
  EXPECT_EQ(intOf("map_index_z(556)"), 2);
  EXPECT_EQ(intOf("map_index_x(556)"), 44);
  EXPECT_EQ(intOf("make_map_index(-1, -1)"), 65535);
  EXPECT_EQ(intOf("make_map_index(0, 256)"), 0);
  EXPECT_EQ(intOf("map_index_z(-1)"), 255);
}

TEST_F(MapsTest, IntMapCellsByCoordinatesAndPackedIndex) {
  ok("m <- IntMap(7); m.set(3, 4, -5); m[make_map_index(9, 1)] = 123456789; m[65536 + 2] = 11;");
  EXPECT_EQ(intOf("m.get(3, 4)"), -5);
  EXPECT_EQ(intOf("m.get(259, -252)"), -5);
  EXPECT_EQ(intOf("m[make_map_index(3, 4)]"), -5);
  EXPECT_EQ(intOf("m.get(9, 1)"), 123456789);
  EXPECT_EQ(intOf("m.get(2, 0)"), 11);
  EXPECT_EQ(intOf("m[-65536 + 2]"), 11);
  EXPECT_EQ(intOf("m.get(100, 100)"), 7);
  ok("m.set(0, 0, 0x1FFFFFFFF)");  // stored as 32 bits
  EXPECT_EQ(intOf("m.get(0, 0)"), -1);
}

TEST_F(MapsTest, IntMapConstructorFromFunction) {
  ok("m <- IntMap(function(x, z) { return x * 1000 + z; });");
  EXPECT_EQ(intOf("m.get(12, 34)"), 12034);
  EXPECT_EQ(intOf("m[make_map_index(255, 1)]"), 255001);
  EXPECT_EQ(err("IntMap(function(x, z) { return \"no\"; })"), "sq_get*() failed (type error)");
  EXPECT_EQ(err("IntMap(\"x\")"), "SqFunc<> call failed");
}

TEST_F(MapsTest, IntMapBoundsOfNonZeroCellsWrap) {
  ok("m <- IntMap(0); m.set(254, 3, 1); m.set(2, 3, -4); m.set(2, 250, 9); b <- m.bounds();");
  EXPECT_EQ(intOf("b[0]"), 254);
  EXPECT_EQ(intOf("b[2]"), 5);
  EXPECT_EQ(intOf("b[1]"), 250);
  EXPECT_EQ(intOf("b[3]"), 10);
  ok("m.set(254, 3, 0); m.set(2, 3, 0); m.set(2, 250, 0); e <- m.bounds();");
  EXPECT_EQ(intOf("e[0] + e[1] + e[2] + e[3]"), 0);
  EXPECT_EQ(intOf("IntMap(3).bounds()[2]"), 256);
}

TEST_F(MapsTest, IntMapOverlapMatchesThePlainCount) {
  IntMap* a = new_int_map();
  IntMap* b = new_int_map();
  uint64_t s = 99;
  for (int i = 0; i < 65536; ++i) {
    a->cells[i] = (rnd_next(s) & 3) == 0 ? int(i) : 0;
    b->cells[i] = (rnd_next(s) & 7) == 0 ? -1 : 0;
  }
  for (auto sh : {std::pair{0, 0}, std::pair{5, -3}, std::pair{-260, 700}}) {
    int ref = count_cells([&](int x, int z) { return a->get(x, z) != 0 && b->get(x - sh.first, z - sh.second) != 0; });
    EXPECT_EQ(a->testOverlap(b, sh.first, sh.second), ref);
  }
  EXPECT_EQ(a->testOverlap(nullptr, 0, 0), 0);
  dlfree(a);
  dlfree(b);
  ok("x <- IntMap(1); y <- IntMap(0); y.set(4, 4, 2);");
  EXPECT_EQ(intOf("x.testOverlap(y, 10, 10)"), 1);
  EXPECT_EQ(intOf("x.testOverlap(null, 0, 0)"), 0);
}
