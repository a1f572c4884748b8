// BitMap: cells and their word layout, toroidal bounds, combination with shifts,
// flood fill across the seam, morphology, copies, TGA dumps and saved state.
#include <cmath>
#include <vector>

#include "core/allocator.h"

#include "core/tgaImage.h"
#include "maps_fixture.h"
#include "squirrel/sqSerialize.h"
#include "test_env.h"

using namespace maptest;

// The tests build maps by running script text and read them back through script expressions, with
// the map under test usually held in the script global m. Where a result must be compared cell by
// cell, they work on native maps instead and check the word-wise code against a plain loop or a
// breadth-first fill. Cells are packed as (z << 8) | x and both coordinates wrap at 256, so many
// cases sit on the seam between 255 and 0. The fixture sets game_rnd_seed before each test, which
// makes the random draws repeatable. Native maps made here are released with dlfree by the test
// that made them.
TEST_F(MapsTest, GetReturnsTheCellsBitWithinItsWord) {
  ok("m <- BitMap(0); m.set(31, 0, true); m.set(0, 0, true); m.set(33, 7, 1); m.set(300, 7, true);");
  // get returns the row word masked by 1 << (x & 31), not 0 or 1. Column 31 is therefore the sign
  // bit and reads as a negative number, so callers must compare with zero rather than test for a
  // positive value. Column 33 is bit 1 of the second word and gives 2.
  EXPECT_EQ(intOf("m.get(31, 0)"), -2147483648);
  EXPECT_EQ(intOf("m.get(0, 0)"), 1);
  EXPECT_EQ(intOf("m.get(33, 7)"), 2);
  EXPECT_EQ(intOf("m.get(44, 7)"), 1 << 12);  // 300 wrapped to 44
  EXPECT_EQ(intOf("m.get(1, 0)"), 0);
  ok("m.set(31, 0, false)");
  EXPECT_EQ(intOf("m.get(31, 0)"), 0);
  EXPECT_EQ(intOf("m.area()"), 3);
}

TEST_F(MapsTest, ConstructorFromIntegerOrFunction) {
  EXPECT_EQ(intOf("BitMap(1).area()"), 65536);
  // The low 32 bits of this integer are zero, so narrowing it before the test for non-zero would
  // build an empty map.
  EXPECT_EQ(intOf("BitMap(0x100000000).area()"), 65536);  // non-zero beyond 32 bits
  EXPECT_EQ(intOf("BitMap(0).area()"), 0);
  // The callback's null counts as a clear cell, so only the diagonal is set, one cell in each of
  // the 256 rows. The log stops after three calls, which is enough to show the order.
  ok("calls <- []; m <- BitMap(function(x, z) { if (calls.len() < 3) calls.append([x, z]); return x == z ? 1 : null; })");
  EXPECT_EQ(intOf("m.area()"), 256);
  EXPECT_EQ(intOf("m.get(5, 5)"), 32);
  EXPECT_EQ(intOf("calls[1][0] * 1000 + calls[1][1]"), 1000);  // x inner, z outer
  // A float is neither a fill value nor a function, and it ends in the same error as a callback
  // that throws.
  EXPECT_EQ(err("BitMap(1.5)"), "SqFunc<> call failed");
  EXPECT_EQ(err("BitMap(function(x, z) { throw \"no\"; })"), "SqFunc<> call failed");
}

// On each axis the interval is what remains after the longest run of empty columns or rows is
// taken out. In the fourth case the set columns are the multiples of 7 up to 252, and 255; the
// longest empty run is 1 to 6, so the interval starts at 7 and spans 250 columns, through 255 to
// column 0.
TEST_F(MapsTest, BoundsAreTheShortestIntervalsOnTheTorus) {
  struct Case {
    const char* fill;
    int x0, z0, w, h;
  } cases[] = {
      {"for (local x = 250; x < 260; ++x) m.set(x, 40, true);", 250, 40, 10, 1},
      {"m.set(10, 254, true); m.set(12, 1, true);", 10, 254, 3, 4},
      {"for (local x = 0; x < 256; ++x) m.set(x, (x * 37) % 7 + 3, true);", 0, 3, 256, 7},
      {"for (local x = 0; x < 256; x += 7) m.set(x, 3, true); m.set(255, 9, true);", 7, 3, 250, 7},
      {"m.set(0, 0, true); m.set(128, 0, true);", 128, 0, 129, 1},  // the first gap wins a tie
      {"", 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    // The map is rebuilt for each case, and a fill string that is empty leaves it without cells,
    // which must give four zeros.
    ok(std::string("m <- BitMap(0); ") + c.fill + " b <- m.bounds();");
    EXPECT_EQ(intOf("b[0]"), c.x0) << c.fill;
    EXPECT_EQ(intOf("b[1]"), c.z0) << c.fill;
    EXPECT_EQ(intOf("b[2]"), c.w) << c.fill;
    EXPECT_EQ(intOf("b[3]"), c.h) << c.fill;
  }
}

TEST_F(MapsTest, CacheFollowsEveryChange) {
  // bounds() is called between the changes so that a cached result exists each time and a missed
  // invalidation would show as an old width. The copy is then changed on its own: it spans 5 to
  // 20, width 16, while m stays at 5 to 9.
  ok("m <- BitMap(0); m.set(5, 5, true); a <- m.bounds(); m.set(9, 5, true); b <- m.bounds();"
     "c <- m.makeCopy(); c.set(20, 5, true); cb <- c.bounds(); mb <- m.bounds();");
  EXPECT_EQ(intOf("a[2]"), 1);
  EXPECT_EQ(intOf("b[2]"), 5);
  EXPECT_EQ(intOf("cb[2]"), 16);
  EXPECT_EQ(intOf("mb[2]"), 5);
  // Operation 14 is a union, and a full map shifted by 14 is still full, so m has to report the
  // whole width although its narrow bounds were cached just before.
  ok("m.bitwiseInplace(BitMap(1), 14, 0, 0); full <- m.bounds();");
  EXPECT_EQ(intOf("full[2]"), 256);
  EXPECT_EQ(intOf("m.area()"), 65536);
}

TEST_F(MapsTest, BoundingCircleUsesTheWrappedCentre) {
  ok("m <- BitMap(0); m.set(254, 10, true); m.set(1, 10, true); c <- m.boundingCircle();");
  EXPECT_FLOAT_EQ(floatOf("c[0]"), 256.0f);  // x0 254, width 4: not reduced modulo 256
  EXPECT_FLOAT_EQ(floatOf("c[1]"), 10.5f);
  // The radius is half the diagonal of the bounds: half of width 4 is 2, and half of height 1 is
  // 0.5, whose square is 0.25.
  EXPECT_FLOAT_EQ(floatOf("c[2]"), std::sqrt(2.0f * 2.0f + 0.25f));
}

TEST_F(MapsTest, EmptyMapHasNoBoundsPixelsOrRegion) {
  ok("m <- BitMap(0); b <- m.bounds();");
  EXPECT_EQ(intOf("b[0] + b[1] + b[2] + b[3]"), 0);
  EXPECT_EQ(intOf("m.area()"), 0);
  // Packed index 0 is a real cell, so "no cell" has to be -1; callers must test the sign, not
  // compare with zero.
  EXPECT_EQ(intOf("m.randomPixel()"), -1);
  // A map without cells counts as continuous, so a caller that needs a region must also check the
  // area.
  EXPECT_EQ(intOf("m.isContinuous() ? 1 : 0"), 1);
  EXPECT_EQ(intOf("m.findPixel(true)"), -1);
  EXPECT_EQ(intOf("m.findPixel(false)"), 0);
  EXPECT_EQ(intOf("BitMap(1).findPixel(false)"), -1);
  EXPECT_FLOAT_EQ(floatOf("m.boundingCircle()[2]"), 0.0f);
}

TEST_F(MapsTest, FindPixelScansRowsThenColumns) {
  ok("m <- BitMap(0); m.set(200, 3, true); m.set(7, 4, true);");
  // The lower row wins although its column is larger: (200, 3) packs to 968 and (7, 4) to 1031.
  EXPECT_EQ(intOf("m.findPixel(true)"), (3 << 8) | 200);
  ok("m <- BitMap(1); m.set(0, 0, false);");
  EXPECT_EQ(intOf("m.findPixel(false)"), 0);
}

TEST_F(MapsTest, RegionsJoinAcrossTheSeam) {
  // Two blobs that touch only between column 255 and column 0, and rows 255 and 0.
  ok("m <- BitMap(0); for (local z = 10; z < 15; ++z) { m.set(252, z, true); m.set(253, z, true);"
     "m.set(254, z, true); m.set(255, z, true); m.set(0, z, true); m.set(1, z, true); }"
     "for (local x = 100; x < 104; ++x) { m.set(x, 255, true); m.set(x, 0, true); m.set(x, 1, true); }");
  // The first blob is 6 columns by 5 rows and the second 4 columns by 3 rows.
  EXPECT_EQ(intOf("m.area()"), 30 + 12);
  EXPECT_EQ(intOf("m.floodFillMask(1, 12).area()"), 30);
  EXPECT_EQ(intOf("m.floodFillMask(101, 255).area()"), 12);
  EXPECT_EQ(intOf("m.isContinuous() ? 1 : 0"), 0);
  // This lays a corridor along row 12 from the first blob to column 101, then along that column to
  // row 2, where it meets the second blob's row 1.
  ok("for (local x = 2; x <= 101; ++x) m.set(x, 12, true); for (local z = 2; z <= 12; ++z) m.set(101, z, true);");
  EXPECT_EQ(intOf("m.isContinuous() ? 1 : 0"), 1);
  // A diagonal contact is not 4-connected.
  ok("d <- BitMap(0); d.set(255, 255, true); d.set(0, 0, true);");
  EXPECT_EQ(intOf("d.isContinuous() ? 1 : 0"), 0);
}

TEST_F(MapsTest, FloodFillOfAClearSeedFillsTheClearRegion) {
  // A ring of set cells round a 3 x 3 hole; a full row and a full column elsewhere.
  ok("m <- BitMap(0); for (local i = 0; i < 5; ++i) { m.set(50 + i, 50, true); m.set(50 + i, 54, true);"
     "m.set(50, 50 + i, true); m.set(54, 50 + i, true); }");
  // The fill follows the state of its seed. A clear seed inside the ring collects the 9 clear
  // cells of the hole, a clear seed outside collects the rest, and a seed on the ring collects its
  // 16 cells.
  EXPECT_EQ(intOf("m.floodFillMask(52, 52).area()"), 9);
  EXPECT_EQ(intOf("m.floodFillMask(0, 0).area()"), 65536 - 16 - 9);
  EXPECT_EQ(intOf("m.floodFillMask(50, 50).area()"), 16);
  ok("r <- BitMap(0); for (local x = 0; x < 256; ++x) r.set(x, 9, true); for (local z = 0; z < 256; ++z) r.set(9, z, true);");
  // The row and the column share cell (9, 9), so the cross has 256 + 256 - 1 cells.
  EXPECT_EQ(intOf("r.floodFillMask(100, 9).area()"), 511);
  EXPECT_EQ(intOf("r.isContinuous() ? 1 : 0"), 1);
  EXPECT_EQ(intOf("r.floodFillMask(0, 0).area()"), 65536 - 511);  // the clear rest wraps into one region
}

TEST_F(MapsTest, FloodFillMatchesAReferenceOnScatteredMaps) {
  BitMap* m = new_bit_map();
  scatter(*m, 7, 150);
  // Reference: breadth-first fill on the torus.
  int seed = m->findPixel(true);
  std::vector<uint8_t> seen(65536, 0);
  std::vector<int> queue{seed};
  seen[seed] = 1;
  // The queue grows while it is walked, so the loop uses an index and rereads the size; push_back
  // may move the storage. A cell is marked when it is queued, which keeps it from entering twice.
  for (size_t i = 0; i < queue.size(); ++i) {
    int x = queue[i] & 255, z = queue[i] >> 8;
    for (int n : {map_index(x + 1, z), map_index(x - 1, z), map_index(x, z + 1), map_index(x, z - 1)})
      if (!seen[n] && m->testIndex(n)) seen[n] = 1, queue.push_back(n);
  }
  BitMap* fill = m->floodFillMask(seed & 255, seed >> 8);
  for (int i = 0; i < 65536; ++i) ASSERT_EQ(fill->testIndex(i), seen[i] != 0) << i;
  dlfree(fill);
  dlfree(m);
}

TEST_F(MapsTest, CombinationCountsMatchThePlainCount) {
  BitMap* a = new_bit_map();
  BitMap* b = new_bit_map();
  scatter(*a, 1, 90);
  scatter(*b, 2, 60);
  // The shifts cover no move, moves within a word, exact multiples of 32, negative amounts and
  // amounts beyond the map size; 300 and 513 act as 44 and 1.
  const int shifts[][2] = {{0, 0}, {1, 0}, {-1, 3}, {37, -200}, {300, 513}, {-31, -33}, {32, 64}};
  for (auto& s : shifts)
    for (int op : {8, 14, 6, 2, 12, 1, 15, 9}) {
      int ref = count_cells([&](int x, int z) {
        // The operation is a four-entry truth table indexed by a + 2b, where b is read at the cell
        // minus the shift. A cell set in both maps has code 1 << 3, so 8 selects the intersection;
        // 6 holds codes 2 and 4, the cells set in exactly one map.
        int code = 1 << ((a->test(x, z) ? 1 : 0) + (b->test(x - s[0], z - s[1]) ? 2 : 0));
        return (op & code) != 0;
      });
      EXPECT_EQ(a->testMask(b, op, s[0], s[1]), ref) << op << " " << s[0] << "," << s[1];
      BitMap* r = a->bitwise(b, op, s[0], s[1]);
      EXPECT_EQ(r->getArea(), ref);
      dlfree(r);
    }
  EXPECT_EQ(a->testOverlap(b, 37, -200), a->testMask(b, 8, 37, -200));
  EXPECT_EQ(a->testOverlap(nullptr, 0, 0), 0);
  // A null map gives zero even for operation 15, which would otherwise count all 65536 cells.
  EXPECT_EQ(a->testMask(nullptr, 15, 0, 0), 0);
  EXPECT_EQ(a->bitwise(nullptr, 14, 0, 0), nullptr);
  dlfree(a);
  dlfree(b);
}

TEST_F(MapsTest, BitwiseWithItselfAndWithNull) {
  BitMap* a = new_bit_map();
  scatter(*a, 3, 100);
  BitMap* copy = a->bitwise(a, 8, 0, 0);
  EXPECT_EQ(std::memcmp(copy->bits, a->bits, sizeof(a->bits)), 0);
  // This is a copy by value, cells included, so it keeps the original pattern through the in-place
  // changes below.
  BitMap before = *a;
  a->bitwiseInplace(nullptr, 14, 0, 0);
  EXPECT_EQ(std::memcmp(before.bits, a->bits, sizeof(a->bits)), 0);
  // In place with itself shifted reads the original cells, not the ones just written.
  a->bitwiseInplace(a, 14, 1, 0);
  int ref = count_cells([&](int x, int z) { return before.test(x, z) || before.test(x - 1, z); });
  EXPECT_EQ(a->getArea(), ref);
  dlfree(copy);
  dlfree(a);
  // Operation 0 would clear the map if it were applied, so the unchanged area shows that a null
  // operand makes the in-place call do nothing.
  ok("m <- BitMap(1); m.bitwiseInplace(null, 0, 0, 0); r <- m.bitwise(null, 8, 0, 0);");
  EXPECT_EQ(intOf("m.area()"), 65536);
  EXPECT_TRUE(global("r").isNull());
  EXPECT_EQ(err("BitMap(0).bitwise(IntMap(0), 8, 0, 0)"), "getInst: invalid argument type");
}

TEST_F(MapsTest, ShiftedCopyMovesCellsRoundTheTorus) {
  ok("m <- BitMap(0); m.set(250, 3, true); m.set(0, 0, true); s <- m.shiftedCopy(10, -5);");
  EXPECT_EQ(intOf("s.area()"), 2);
  // Cell (250, 3) goes to column 260, which wraps to 4, and to row -2, which wraps to 254.
  EXPECT_NE(intOf("s.get(4, 254)"), 0);
  EXPECT_NE(intOf("s.get(10, 251)"), 0);
  EXPECT_EQ(intOf("s.get(250, 3)"), 0);
}

TEST_F(MapsTest, ErodeExpandAndInverseWrap) {
  ok("m <- BitMap(0); m.set(0, 0, true); e <- m.expand();");
  EXPECT_EQ(intOf("e.area()"), 5);
  for (const char* cell : {"e.get(255, 0)", "e.get(1, 0)", "e.get(0, 255)", "e.get(0, 1)"}) EXPECT_NE(intOf(cell), 0) << cell;
  // Expanding adds the four direct neighbours, so two steps from one cell give a diamond: 1 + 4 +
  // 8 = 13 cells.
  EXPECT_EQ(intOf("e.expand().area()"), 13);
  EXPECT_EQ(intOf("e.erode().area()"), 1);
  EXPECT_NE(intOf("e.erode().get(0, 0)"), 0);
  EXPECT_EQ(intOf("m.erode().area()"), 0);
  EXPECT_EQ(intOf("e.inverse().area()"), 65536 - 5);
  EXPECT_EQ(intOf("BitMap(1).erode().area()"), 65536);
  // A 3 x 3 block straddling the corner erodes to its centre.
  ok("b <- BitMap(0); for (local z = -1; z <= 1; ++z) for (local x = -1; x <= 1; ++x) b.set(x, z, true);");
  EXPECT_EQ(intOf("b.erode().area()"), 1);
  EXPECT_EQ(intOf("b.erode().findPixel(true)"), 0);
}

TEST_F(MapsTest, RandomPixelPicksTheKthSetCellWithOneDraw) {
  ok("m <- BitMap(0); m.set(3, 1, true); m.set(9, 2, true); m.set(200, 200, true);");
  for (int round = 0; round < 20; ++round) {
    // The seed is copied before the call, and the copy is advanced by one draw to predict both the
    // pick and the state left behind.
    uint64_t s = game_rnd_seed;
    uint32_t u = rnd_next(s);
    int expected[] = {(1 << 8) | 3, (2 << 8) | 9, (200 << 8) | 200};
    // Multiplying by the count and keeping the high 32 bits scales the draw to 0..2. With u =
    // 0x80000000 the product is 3 << 31, which shifts down to 1, the second cell in row order. The
    // product needs 64 bits.
    EXPECT_EQ(intOf("m.randomPixel()"), expected[(uint64_t(3) * u) >> 32]);
    EXPECT_EQ(game_rnd_seed, s);
  }
}

TEST_F(MapsTest, DumpTgaWritesSetCellsWhite) {
  std::string path = qmtest::make_temp_dir("bitmap") + "/m.tga";
  ok("m <- BitMap(0); m.set(5, 0, true); m.set(7, 200, true); m.dumpTga(\"" + path + "\")");
  int w = 0, h = 0;
  DynArray<unsigned> px;
  ASSERT_TRUE(load_tga(path.c_str(), w, h, px));
  ASSERT_EQ(w, 256);
  ASSERT_EQ(h, 256);
  // Rows come back in file order (written bottom-up): row z is file row 255 - z.
  EXPECT_EQ(px[(255 - 0) * 256 + 5], 0xFFFFFFFFu);
  EXPECT_EQ(px[(255 - 200) * 256 + 7], 0xFFFFFFFFu);
  EXPECT_EQ(px[(255 - 0) * 256 + 6], 0xFF000000u);
  ok("m.dumpTga(\"/nonexistent-dir/x/m.tga\")");  // the failed write is ignored
}

TEST_F(MapsTest, SavedStateKeepsCellsAndRecomputesTheCache) {
  // bounds() is called before saving so that the source has a filled cache; the loaded map must
  // still come back with valid at 0.
  ok("m <- BitMap(0); m.set(9, 2, true); m.set(255, 255, true); m.bounds();");
  sqbind::SqObject m = global("m");
  MemoryOutputStream out;
  ASSERT_TRUE(save_custom_script_instance(m, out));
  // One tag byte is followed by 65536 / 8 = 8192 bytes of cells; the cached bounds are not part of
  // the stream.
  ASSERT_EQ(out.data.size(), 1 + 8192);
  const uint8_t* d = reinterpret_cast<const uint8_t*>(out.data.data);
  EXPECT_EQ(d[0], 100);
  EXPECT_EQ(d[1 + 32 * 2 + 1], 1 << 1);    // cell (9, 2): byte 32z + (x >> 3), bit x & 7
  EXPECT_EQ(d[1 + 32 * 255 + 31], 0x80);   // cell (255, 255)
  // The tag is skipped here because the loader takes it as an argument and reads the cells alone
  // from the stream.
  MemoryInputStream in(out.data.data + 1, 8192);
  SQInteger top = sq_gettop(vm);
  ASSERT_TRUE(load_custom_script_instance(100, in, vm));
  ASSERT_EQ(sq_gettop(vm), top + 1);
  BitMap* loaded = sqbind::instance_ptr<BitMap>(vm, -1);
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(loaded->valid, 0);
  EXPECT_EQ(std::memcmp(loaded->bits, bits("m")->bits, sizeof(loaded->bits)), 0);
  sqbind::SqObject copy;
  // The handle is filled before the pop, since afterwards index -1 names another value.
  copy.fromStack(vm, -1);
  sq_pop(vm, 1);
  sqbind::setGlobal(vm, "l", copy);
  // Columns 255 and 9 span 255 through 0 to 9, 11 columns; rows 255 and 2 span 4.
  EXPECT_EQ(intOf("l.bounds()[0] * 1000 + l.bounds()[2]"), 255 * 1000 + 11);
  EXPECT_EQ(intOf("l.bounds()[1] * 1000 + l.bounds()[3]"), 255 * 1000 + 4);
}

TEST_F(MapsTest, SaveHooksLeaveOtherValuesAlone) {
  ok("i <- IntMap(0); t <- {};");
  MemoryOutputStream out;
  sqbind::SqObject i = global("i"), t = global("t");
  EXPECT_FALSE(save_custom_script_instance(i, out));
  EXPECT_FALSE(save_custom_script_instance(t, out));
  EXPECT_EQ(out.data.size(), 0);
  uint8_t byte = 7;
  MemoryInputStream in(&byte, 1);
  // The loader refuses a tag that is not its own before reading, so the stream position stays at
  // 0.
  EXPECT_FALSE(load_custom_script_instance(101, in, vm));
  EXPECT_EQ(in.getPos(), 0);
  // Truncated cells: the stream's error, nothing pushed.
  uint8_t part[100] = {};
  MemoryInputStream shortIn(part, sizeof(part));
  SQInteger top = sq_gettop(vm);
  EXPECT_THROW(load_custom_script_instance(100, shortIn, vm), InputStream::Exception);
  EXPECT_EQ(sq_gettop(vm), top);
}
