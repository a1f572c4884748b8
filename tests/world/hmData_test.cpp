// The world grid: the empty world, the world-data block round trip and its failed
// loads, marks on the torus, the whole-grid helpers and the height queries.
#include <cmath>
#include <climits>
#include <cstdio>
#include <functional>
#include <set>
#include <string>
#include <utility>

#include "core/streams.h"
#include "game/appWindow.h"
#include "gameobj_api/gameobjApi.h"
#include "test_env.h"
#include "world_fixture.h"

using namespace HeightmapData;

namespace {

// The same seed gives the same world, and different seeds let a test tell old contents from loaded
// ones.
void fill_random_world(uint64_t seed) {
  RandomGen g(seed);
  for (int i = 0; i < HMAP_CELLS; ++i) {
    hmap[i] = g.nextSigned() * 40;
    target_hmap[i] = g.nextSigned() * 40;
    surface[i] = {g.next(), g.next(), g.next()};
    water[i] = {g.nextSigned(), g.nextSigned(), g.nextSigned(), g.nextFloat()};
  }
}

std::string world_bytes() {
  MemoryOutputStream out;
  saveWorldData(out);
  return std::string(out.data.begin(), out.data.end());
}

// The first wrong cell ends the check, so a broken grid does not print a failure for each of its
// cells. Empty does not mean zero throughout: the surface keeps a grey, opaque colour and flags of
// 1.
void expect_empty_world() {
  for (int i = 0; i < HMAP_CELLS; ++i) {
    ASSERT_EQ(hmap[i], 0.0f) << i;
    ASSERT_EQ(target_hmap[i], 0.0f) << i;
    ASSERT_EQ(surface[i].color.u, 0xff808080u) << i;
    ASSERT_EQ(surface[i].topColor.u, 0u) << i;
    ASSERT_EQ(surface[i].flags, 1u) << i;
    ASSERT_TRUE(water[i].depth == 0 && water[i].vx == 0 && water[i].vz == 0 && water[i].foam == 0) << i;
  }
}

}  // namespace

TEST_F(WorldTest, ResetEmptiesEveryGridAndTheLandSoundBins) {
  fill_random_world(1);
  // Dirtied by hand, since fill_random_world leaves the sound bins alone and an untouched bin
  // would prove nothing.
  land_sound[3].channel = 77;
  land_sound[3].sum = v_make(1, 2, 3, 4);
  reset();
  expect_empty_world();
  EXPECT_EQ(land_sound[3].channel, 0u);
  EXPECT_EQ(v_getw(land_sound[3].sum), 0.0f);
}

TEST_F(WorldTest, WorldBlockHoldsTheFourGridsInOrder) {
  fill_random_world(2);
  std::string b = world_bytes();
  ASSERT_EQ(b.size(), size_t(WORLD_DATA_SIZE));
  // With 65536 cells, the two height grids take 4 bytes a cell, the surface 12 and the water 16:
  // 262144 * 2 + 786432 + 1048576.
  ASSERT_EQ(b.size(), 2359296u);
  EXPECT_EQ(std::memcmp(b.data(), hmap, 262144), 0);
  EXPECT_EQ(std::memcmp(b.data() + 262144, target_hmap, 262144), 0);
  EXPECT_EQ(std::memcmp(b.data() + 524288, surface, 786432), 0);
  EXPECT_EQ(std::memcmp(b.data() + 1310720, water, 1048576), 0);
  // A surface record is color, topColor, flags, little-endian.
  uint32_t w[3];
  // Cell 5 starts 60 bytes into the surface grid, which itself starts after the two height grids.
  std::memcpy(w, b.data() + 524288 + 12 * 5, 12);
  EXPECT_EQ(w[0], surface[5].color.u);
  EXPECT_EQ(w[2], surface[5].flags);
}

TEST_F(WorldTest, SavedWorldReloadsByteIdenticalWithTmpwCopied) {
  fill_random_world(3);
  std::string saved = world_bytes();
  // Emptying the world first means that matching bytes can only come from the load.
  reset();
  // A pattern that differs from the water grid, so the comparison at the end passes only if the
  // load copies water into tmpw.
  std::memset(tmpw, 0x55, HMAP_CELLS * sizeof(Water));
  MemoryInputStream in(saved.data(), int(saved.size()));
  loadWorldData(in);
  EXPECT_EQ(in.getPos(), WORLD_DATA_SIZE);
  EXPECT_EQ(world_bytes(), saved);
  EXPECT_EQ(std::memcmp(tmpw, water, HMAP_CELLS * sizeof(Water)), 0);
}

TEST_F(WorldTest, TruncatedFileThrowsWithItsPositionAndLeavesAResetWorld) {
  fill_random_world(4);
  std::string saved = world_bytes();
  std::string path = qmtest::make_temp_dir("world") + "/w000";
  const int cut = 1000000;  // inside the surface records
  qmtest::write_file(path, saved.substr(0, cut));
  // Replaces the saved world with another one. The empty world expected below must then come from
  // the failed load and cannot be left over from before.
  fill_random_world(5);
  land_sound[0].channel = 9;

  FileInputStream in(path.c_str(), "rb");
  ASSERT_TRUE(in.file);
  // Neither a stream position nor a likely error value, so it shows when no exception arrived.
  int offset = -2;
  try {
    loadWorldData(in);
  } catch (const InputStream::Exception& e) {
    offset = e.offset;
  }
  // The file stream reads what is there before it fails, so the position is the end of the cut
  // file.
  EXPECT_EQ(offset, cut);
  expect_empty_world();
  EXPECT_EQ(land_sound[0].channel, 0u);
  // tmpw follows the water grid on the failed path too.
  EXPECT_EQ(std::memcmp(tmpw, water, HMAP_CELLS * sizeof(Water)), 0);
}

TEST_F(WorldTest, MemoryStreamShortByOneRecordFailsAtTheWaterGrid) {
  fill_random_world(6);
  std::string saved = world_bytes();
  // 16 bytes are one water record, so the first three grids are complete.
  MemoryInputStream in(saved.data(), int(saved.size()) - 16);
  int offset = -2;
  try {
    loadWorldData(in);
  } catch (const InputStream::Exception& e) {
    offset = e.offset;
  }
  // 1310720 is where the water grid starts. The memory stream refuses the whole block without
  // moving on, whereas the file stream above reports the end of its data.
  EXPECT_EQ(offset, 1310720);
  expect_empty_world();
}

// --- marks ---

namespace {

// A set drops repeats, so a shape that covers a cell twice after wrapping still compares equal.
typedef std::set<std::pair<int, int>> Cells;

Cells marked_cells(uint32_t bit) {
  Cells c;
  for (int z = 0; z < HMAP_SIZE; ++z)
    for (int x = 0; x < HMAP_SIZE; ++x)
      if (surface[hm_index(x, z)].marks() & bit) c.insert({x, z});
  return c;
}

Cells row_cells(int z, std::initializer_list<std::pair<int, int>> ranges) {
  Cells c;
  for (auto r : ranges)
    for (int x = r.first; x <= r.second; ++x) c.insert({x, z});
  return c;
}

// The expected result by brute force: test each point of a plane wider than the grid, then fold it
// with & 255, so -1 becomes 255 and 256 becomes 0. The comparison is strict, so a cell exactly r
// away is outside.
Cells disc_cells(float cx, float cz, float r) {
  Cells c;
  for (int z = -200; z < 456; ++z)
    for (int x = -200; x < 456; ++x)
      if ((x - cx) * (x - cx) + (z - cz) * (z - cz) < r * r) c.insert({x & 255, z & 255});
  return c;
}

// Both steps are stored as functions, so the marking of a case runs after the reset that precedes
// it.
struct MarkCase {
  const char* name;
  std::function<void()> mark;
  std::function<Cells()> expected;
};

}  // namespace

TEST_F(WorldTest, MarksWrapRoundTheTorus) {
  // Rectangle ends are inclusive: 250 to 260 gives 250..255 and 0..4. A radius of up to 1 marks
  // the nearest cell alone, even when its centre lies outside the circle: from (10.6, 20.4) cell
  // (11, 20) is about 0.57 away with a radius of 0.5. Halves go to the even number, so (3.5, 4.5)
  // gives (4, 4).
  const MarkCase cases[] = {
      {"rect across the x seam", [] { mark_rect(250, 0, 260, 0, 4, 0); },
       [] { return row_cells(0, {{250, 255}, {0, 4}}); }},
      {"rect of negative coordinates", [] { mark_rect(-3, -1, -1, -1, 4, 0); },
       [] { return row_cells(255, {{253, 255}}); }},
      {"rect with x1 < x0 is empty", [] { mark_rect(10, 0, 9, 0, 4, 0); }, [] { return Cells(); }},
      {"rect spanning all ints covers the row once",
       [] { mark_rect(INT_MIN, 7, INT_MAX, 7, 4, 0); }, [] { return row_cells(7, {{0, 255}}); }},
      {"small circle is the nearest cell", [] { mark_circle(10.6f, 20.4f, 0.5f, 4, 0); },
       [] { return Cells{{11, 20}}; }},
      {"radius 1 is one cell", [] { mark_circle(3.5f, 4.5f, 1.0f, 4, 0); }, [] { return Cells{{4, 4}}; }},
      {"radius 2 excludes the cells at distance 2", [] { mark_circle(10, 10, 2, 4, 0); },
       [] { return disc_cells(10, 10, 2); }},
      {"radius 1.5 at the corner wraps", [] { mark_circle(0, 0, 1.5f, 4, 0); },
       [] {
         // The diagonal neighbours are about 1.41 away and so inside 1.5, while cells two steps
         // off are outside.
         return Cells{{255, 255}, {0, 255}, {1, 255}, {255, 0}, {0, 0}, {1, 0}, {255, 1}, {0, 1}, {1, 1}};
       }},
      {"circle across the seam", [] { mark_circle(254.3f, 128.0f, 5.2f, 4, 0); },
       [] { return disc_cells(254.3f, 128.0f, 5.2f); }},
      {"wide circle wraps onto itself", [] { mark_circle(30, 40, 140, 4, 0); },
       [] { return disc_cells(30, 40, 140); }},
      {"huge circle marks every cell once", [] { mark_circle(1, 2, 1e9f, 4, 0); },
       [] { return disc_cells(0, 0, 1000); }},
      {"circle far outside int range marks nothing", [] { mark_circle(1e30f, 0, 50, 4, 0); },
       [] { return Cells(); }},
  };
  // Checks the reference itself: the 3 by 3 block is inside, and the four cells at distance 2 are
  // not.
  EXPECT_EQ(disc_cells(10, 10, 2).size(), 9u);
  for (const MarkCase& c : cases) {
    reset();
    c.mark();
    EXPECT_EQ(marked_cells(4), c.expected()) << c.name;
  }
}

TEST_F(WorldTest, MarkingSetsAndClearsOnlyTheMarkByte) {
  surface[hm_index(5, 5)].flags = 0x0A123456;  // marks 0x0A
  // 0x0A is 8 + 2. Clearing 2 leaves 8 and setting 4 gives 0x0C; the lower 24 bits of flags stay
  // as they are.
  mark_rect(5, 5, 5, 5, 0x104, 0x302);          // low byte only: set 4, clear 2
  EXPECT_EQ(surface[hm_index(5, 5)].flags, 0x0C123456u);
  mark_rect(5, 5, 5, 5, 4, 0);  // idempotent
  EXPECT_EQ(surface[hm_index(5, 5)].flags, 0x0C123456u);
  mark_circle(5, 5, 0.5f, 0, 0xFF);
  EXPECT_EQ(surface[hm_index(5, 5)].flags, 0x00123456u);
}

TEST_F(WorldTest, MarkTests) {
  mark_rect(20, 20, 29, 29, MARK_OBJ, 0);
  mark_rect(25, 25, 25, 25, MARK_WATER, 0);
  // The last two arguments are a mask and a value: the test holds if the masked marks of each cell
  // looked at equal the value.
  EXPECT_TRUE(test_rect_mark(20, 20, 29, 29, MARK_OBJ, MARK_OBJ));
  EXPECT_FALSE(test_rect_mark(20, 20, 30, 29, MARK_OBJ, MARK_OBJ));
  // Mask 15 also sees the water mark at (25, 25), so that cell no longer equals MARK_OBJ alone.
  // Stopping at x 24 avoids it in the next check.
  EXPECT_FALSE(test_rect_mark(20, 20, 29, 29, 15, MARK_OBJ));
  EXPECT_TRUE(test_rect_mark(20, 20, 24, 29, 15, MARK_OBJ));
  EXPECT_TRUE(test_rect_mark(30, 0, 10, 0, 15, 7)) << "x1 < x0 looks at no cell";
  EXPECT_TRUE(test_rect_mark(INT_MIN, 0, INT_MAX, 5, 15, 0));
  // The full-width rows now reach down to 25 and meet the marked square, which starts at row 20.
  EXPECT_FALSE(test_rect_mark(INT_MIN, 0, INT_MAX, 25, 15, 0));
  EXPECT_TRUE(test_circle_mark(25, 25, 4.9f, MARK_OBJ, MARK_OBJ));
  // 5.1 reaches x 30, one column past the marked square; 4.9 ends within it.
  EXPECT_FALSE(test_circle_mark(25, 25, 5.1f, MARK_OBJ, MARK_OBJ));
  EXPECT_FALSE(test_circle_mark(25.2f, 24.8f, 0.7f, MARK_WATER, 0));
  // A small circle looks at its nearest cell, here (26, 25), so the water mark next to it does not
  // count.
  EXPECT_TRUE(test_circle_mark(26.2f, 24.8f, 0.7f, MARK_WATER, 0));
  EXPECT_FALSE(test_circle_mark(0, 0, 1e9f, MARK_WATER, 0));
}

TEST_F(WorldTest, MarkWaterTakesWaterAboveTheLevelAndLavaOnlyBelowZero) {
  water[hm_index(1, 1)].depth = 0.5f;
  water[hm_index(2, 1)].depth = -0.5f;
  water[hm_index(3, 1)].depth = 0.05f;
  mark_water(0, MARK_WATER, 0);
  EXPECT_EQ(marked_cells(MARK_WATER), (Cells{{1, 1}, {3, 1}}));
  mark_water(-1, MARK_OBJ, 0);
  // Above -1 lie the dry cells with depth 0 and the -0.5 one as well, hence the whole grid.
  EXPECT_EQ(marked_cells(MARK_OBJ).size(), size_t(HMAP_CELLS));
}

// --- whole-grid helpers and queries ---

TEST_F(WorldTest, RecenterCentresHeightsButNotTargets) {
  hmap[10] = -2;
  hmap[20] = 6;
  target_hmap[10] = 5;
  float lo, hi;
  calcHtRange(lo, hi);
  EXPECT_EQ(lo, -2.0f);
  EXPECT_EQ(hi, 6.0f);
  // The range -2 to 6 has its middle at 2, which is taken off each height. The return value is
  // half the range, 4, and not the shift.
  EXPECT_EQ(recenterHt(), 4.0f);
  calcHtRange(lo, hi);
  EXPECT_EQ(lo, -4.0f);
  EXPECT_EQ(hi, 4.0f);
  EXPECT_EQ(hmap[0], -2.0f);
  EXPECT_EQ(target_hmap[10], 5.0f);
  addWaterEverywhere(0.25f);
  EXPECT_EQ(water[HMAP_CELLS - 1].depth, 0.25f);
}

TEST_F(WorldTest, SquareDepthFindsTheHighestSurface) {
  hmap[hm_index(10, 20)] = 7;
  water[hm_index(10, 20)].depth = -2;  // lava counts by magnitude
  vec4f at = v_make(10, 1, 20, 1);
  // The result is relative to the height of the point: land at 7 less the point's 1 gives 6. With
  // the flag set, the last lane adds the lava's 2 and gives 8.
  EXPECT_EQ(v_getx(calcSquareDepth(at, 0, false)), 6.0f);
  EXPECT_EQ(v_getw(calcSquareDepth(at, 0, true)), 8.0f);
  // Between cells the corners interpolate; a peak inside the square counts whole.
  EXPECT_FLOAT_EQ(v_getx(calcSquareDepth(v_make(10.5f, 0, 20, 1), 0, false)), 3.5f);
  // The square runs from 5.3 to 11.3 and from 18.6 to 24.6, so the peak at (10, 20) is inside and
  // counts at its full height.
  EXPECT_EQ(v_getx(calcSquareDepth(v_make(8.3f, 0, 21.6f, 1), 3, false)), 7.0f);
  EXPECT_EQ(v_getx(calcSquareDepth(v_make(6.3f, 0, 21.6f, 1), 1, false)), 0.0f);
  // The square ends at 9.3, before the peak, so its corner at (9.3, 20.6) gives the highest value:
  // weight 0.3 in x and 0.4 in z.
  EXPECT_NEAR(v_getx(calcSquareDepth(v_make(8.3f, 0, 21.6f, 1), 1, false)), 7 * 0.3f * 0.4f, 1e-5f);
  // The square wraps and a huge one is the whole grid.
  hmap[hm_index(255, 0)] = 9;
  // A reach of 2 around (1, 1) starts at -1, which is column 255 on the torus.
  EXPECT_EQ(v_getx(calcSquareDepth(v_make(1, 0, 1, 1), 2, false)), 9.0f);
  EXPECT_EQ(v_getx(calcSquareDepth(v_make(100, 0, 100, 1), 1e9f, false)), 9.0f);
}

namespace {
// Land that jumps from 0 to 10 at x = 5, so the cell where a ray must stop is known exactly.
float step_land(vec4f p) { return v_getx(p) >= 5.0f ? 10.0f : 0.0f; }
}  // namespace

TEST_F(WorldTest, RayMarchStopsAtTheFirstSampleUnderTheLand) {
  // The function table is shared by the process, so the old entry is kept and put back before the
  // grid is used.
  void* saved = gameobj_funcs[GF_get_land_height_at];
  gameobj::set<GF_get_land_height_at>(&step_land);
  float t = 20;
  // At height 5 the ray is above the land until x = 5. It samples once per cell, so the fifth step
  // is the first hit.
  EXPECT_TRUE(trace_hmap_ray(v_make(0, 5, 0, 1), v_make(1, 0, 0, 0), t));
  EXPECT_EQ(t, 5.0f);
  t = 4.5f;
  EXPECT_FALSE(trace_hmap_ray(v_make(0, 5, 0, 1), v_make(1, 0, 0, 0), t));
  // On a miss t keeps the length passed in; on a hit it becomes the distance.
  EXPECT_EQ(t, 4.5f);
  t = -1;
  // A negative length tests nothing, not even an origin that is below the land.
  EXPECT_FALSE(trace_hmap_ray(v_make(6, 5, 0, 1), v_make(1, 0, 0, 0), t));
  // Shorter than a cell: only the origin is tested.
  t = 0.5f;
  EXPECT_TRUE(trace_hmap_ray(v_make(6, 5, 0, 1), v_make(1, 0, 0, 0), t));
  EXPECT_EQ(t, 0.0f);
  // A ray of a billion cells ends in bounded time.
  t = 1e9f;
  EXPECT_FALSE(trace_hmap_ray(v_make(0, 50, 0, 1), v_make(1, 0, 0, 0), t));
  EXPECT_EQ(t, 1e9f);
  gameobj_funcs[GF_get_land_height_at] = saved;

  // Without the module the march reads the grid.
  hmap[hm_index(3, 0)] = 10;
  t = 10;
  // The grid has a single peak of 10 at x = 3, above the ray's height of 5.
  EXPECT_TRUE(trace_hmap_ray(v_make(0, 5, 0, 1), v_make(1, 0, 0, 0), t));
  EXPECT_EQ(t, 3.0f);
}

TEST(SurfaceCell, LayerAndColourOperations) {
  Surface s{0xff808080u, 0, 0xAB000003u};
  s.setSurfaceLayer(0x80ffffffu, ST_SNOW);
  // The layer type sits in the second lowest hex digit; the ground type below it and the marks at
  // the top are kept.
  EXPECT_EQ(s.flags, 0xAB000033u);
  s.blendSurfaceLayer(0x00000000u, 0.25f, ST_ASH);  // below half: type kept
  // Each channel moves a quarter of the way to 0: 0x80 becomes 0x60 and 0xff becomes 0xbf.
  EXPECT_EQ(s.topColor.u, 0x60bfbfbfu);
  EXPECT_EQ(s.surfaceType(), ST_SNOW);
  s.blendSurfaceLayer(0x00000000u, 0.5f, ST_ASH);
  // A weight of exactly one half is enough to change the type.
  EXPECT_EQ(s.surfaceType(), ST_ASH);
  s.clearSurfaceLayer();
  EXPECT_EQ(s.topColor.u, 0u);
  EXPECT_EQ(s.flags, 0xAB000003u);
  s.setGroundType(GT_SAND);
  EXPECT_EQ(s.flags, 0xAB000002u);
  // Alpha blends like the colour channels; weights beyond 1 clamp per channel.
  s.blendColor(0x00ff0000u, 0.5f);
  // Halfway between the two colours, rounded to nearest: alpha 255 and 0 give 0x80, red 0x80 and
  // 0xff give 0xc0, and the other two fall to 0x40.
  EXPECT_EQ(s.color.u, 0x80c04040u);
  s.blendColor(0xffffffffu, 3.0f);
  EXPECT_EQ(s.color.u, 0xffffffffu);
}

namespace {
// The hook is a plain function pointer and cannot capture, so the call is recorded in globals.
int vapor_calls = 0;
float vapor_args[4];
void record_vapor(int x, int z, float h, float a) {
  ++vapor_calls;
  vapor_args[0] = float(x), vapor_args[1] = float(z), vapor_args[2] = h, vapor_args[3] = a;
}
}  // namespace

TEST(WaterVapor, OnlyAtHighQuality) {
  void* saved = gameobj_funcs[GF_spawn_water_vapor_fx];
  // Quality and hook are both global settings and are restored at the end, so other tests see what
  // they had before.
  int quality = gfx_quality;
  gameobj::set<GF_spawn_water_vapor_fx>(&record_vapor);
  gfx_quality = 0;
  water_vapor_fx(1, 2, 3, 4);
  EXPECT_EQ(vapor_calls, 0);
  gfx_quality = 1;
  water_vapor_fx(5, 6, 7.5f, 0.25f);
  EXPECT_EQ(vapor_calls, 1);
  EXPECT_EQ(vapor_args[0], 5.0f);
  EXPECT_EQ(vapor_args[1], 6.0f);
  EXPECT_EQ(vapor_args[2], 7.5f);
  EXPECT_EQ(vapor_args[3], 0.25f);
  gfx_quality = quality;
  gameobj_funcs[GF_spawn_water_vapor_fx] = saved;
}
