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

// A native constructor run on another class's instance (or on no instance) is a
// script error: it must never treat that instance's block as its own.
TEST_F(MapsTest, ConstructorsCalledOnForeignInstancesAreScriptErrors) {
  ok("v <- vec4f(1); m <- HmapMask(2.0); im <- IntMap(3); b <- BitMap(0); t <- {}");
  const char* calls[] = {
      "HmapMask.constructor.call(v, 0.5)",  "HmapMask.constructor.call(im, 0.5)",
      "IntMap.constructor.call(v, 7)",      "IntMap.constructor.call(b, 7)",
      "BitMap.constructor.call(m, 1)",      "BitMap.constructor.call(v, 1)",
      "vec4f.constructor.call(b, 2)",       "vec4f.constructor.call(m, 2)",
      "HmapMask.constructor.call(t, 0.5)",  "IntMap.constructor.call(null, 1)",
  };
  for (const char* c : calls) EXPECT_EQ(err(c), "invalid 'this' in C++ constructor call") << c;
  // Methods check their instance the same way.
  EXPECT_EQ(err("HmapMask.getraw.call(v, 0, 0)"), "invalid 'this' in C++ method call");
  EXPECT_EQ(err("BitMap.get.call(im, 0, 0)"), "invalid 'this' in C++ method call");
  // Every instance is as it was; a constructor on its own class's instance refills it.
  EXPECT_EQ(floatOf("v[0] + v[3]"), 2.0f);
  EXPECT_EQ(floatOf("m.getraw(255, 255)"), 2.0f);
  EXPECT_EQ(intOf("im.get(255, 255)"), 3);
  EXPECT_EQ(intOf("b.area()"), 0);
  ok("HmapMask.constructor.call(m, 0.5); IntMap.constructor.call(im, 4)");
  EXPECT_EQ(floatOf("m.getraw(7, 9)"), 0.5f);
  EXPECT_EQ(intOf("im.get(7, 9)"), 4);
}
