// Recolouring the land: repaint_land by a script function (ground and surface types
// by height and slope), recolor_by_height through a ramp and recolor_land4.
#include <gtest/gtest.h>

#include <string>

#include "mask_fixture.h"

namespace {

using namespace HeightmapData;
using masktest::ScriptVmTest;

class LandPaintTest : public ScriptVmTest {
 protected:
  void SetUp() override {
    ScriptVmTest::SetUp();
    resetSurface();
  }
  // Gives each cell a known colour, cover and flags, so that a test can tell both what was
  // rewritten and what was left alone. Tests with several cases call it again before each one.
  void resetSurface() {
    for (int i = 0; i < HMAP_CELLS; ++i) {
      surface[i].color = 0xFF336699u;
      surface[i].topColor = 0x80FFFFFFu;
      // ground 1, surface 2, house bits and a mark that must survive
      surface[i].flags = GT_ROCK | (ST_ASH << 4) | (5u << 8) | (uint32_t(MARK_HOUSE) << 24);
    }
  }
  // The flag bits above the low byte, which repainting must preserve. They have to match the
  // values set in resetSurface.
  static constexpr uint32_t KEPT = (5u << 8) | (uint32_t(MARK_HOUSE) << 24);
};

// The returned array is colour, ground type, top colour and surface type. With two elements the
// last two count as 0, which clears the old cover; a fifth is ignored. Types are cut to four bits:
// 0x13 & 15 = 3, and 0x1F * 16 = 0x1F0, cut to 0xF0. A colour may be an integer, a vector or an
// array of four numbers, where [0, 0, 1, 0.5] packs to 0x800000FF.
TEST_F(LandPaintTest, RepaintSetsColoursAndTypesFromTheResult) {
  struct Case {
    const char* result;
    uint32_t color, top, low;
  } cases[] = {
      {"[0xFF102030, GT_SAND]", 0xFF102030u, 0, GT_SAND},
      {"[0xFF102030, 0x13]", 0xFF102030u, 0, 3},  // ground type AND 15
      {"[vec4f(1, 0, 0, 1), GT_SOIL, 0x40FFFFFF, ST_GRASS]", 0xFFFF0000u, 0x40FFFFFFu, GT_SOIL | (ST_GRASS << 4)},
      {"[0xFF000000, GT_ROCK, [0, 0, 1, 0.5], ST_SNOW]", 0xFF000000u, 0x800000FFu, GT_ROCK | (ST_SNOW << 4)},
      {"[0, 2, 0, 0x1F]", 0, 0, 2 | 0xF0},  // surface type * 16 AND 255
      {"[0, GT_SOIL, 0, ST_ROAD, \"extra\"]", 0, 0, GT_SOIL | (ST_ROAD << 4)},
  };
  for (const Case& c : cases) {
    resetSurface();
    std::string text = std::string("repaint_land(function(x, z, colour, top) { return ") + c.result + " })";
    ok(text.c_str());
    for (int i = 0; i < HMAP_CELLS; i += 1021) {
      EXPECT_EQ(uint32_t(surface[i].color), c.color) << c.result;
      EXPECT_EQ(uint32_t(surface[i].topColor), c.top) << c.result;
      EXPECT_EQ(surface[i].flags & 0xFF, c.low) << c.result;
      // The low byte holds the ground type in bits 0 to 3 and the surface type in bits 4 to 7;
      // everything above it must be unchanged.
      EXPECT_EQ(surface[i].flags & ~0xFFu, KEPT) << c.result;
    }
  }
}

TEST_F(LandPaintTest, RepaintPassesCoordinatesAndColoursInIndexOrder) {
  // One cell gets a colour of its own, so the script sees different values for colour and top and
  // a mix-up would show.
  surface[hm_index(7, 3)].color = 0x80FF0000u;
  ok("calls <- 0; seen <- null\n"
     "repaint_land(function(x, z, colour, top) {\n"
     "  if (calls++ != z * 256 + x) throw \"order\"\n"
     "  if (x == 7 && z == 3) seen = [colour, top]\n"
     "  return [colour, GT_SOIL, top, ST_ASH]\n"
     "})");
  // The script throws on the first call out of index order, so the full count also proves the
  // order.
  EXPECT_EQ(num("calls"), float(HMAP_CELLS));
  // Colours arrive as vectors with red first and alpha last: 0x80FF0000 gives red 1.0 and alpha
  // 128 / 255.
  EXPECT_FLOAT_EQ(num("seen[0][0]"), 1.0f);
  EXPECT_FLOAT_EQ(num("seen[0][3]"), 128.0f / 255.0f);
  EXPECT_FLOAT_EQ(num("seen[1][3]"), 128.0f / 255.0f);
  // The colours come back unchanged through the vector packing.
  EXPECT_EQ(uint32_t(surface[hm_index(7, 3)].color), 0x80FF0000u);
  EXPECT_EQ(uint32_t(surface[5].topColor), 0x80FFFFFFu);
}

TEST_F(LandPaintTest, RepaintErrorsStopAtThatCell) {
  // An array longer than two elements must also supply index 3: a top colour without a surface
  // type is an error, not a default.
  struct Case {
    const char* result;
    const char* message;
  } cases[] = {
      {"[0xFF00FF00, GT_SOIL, 0]", "the index '3' does not exist"},  // a missing element
      {"[0xFF00FF00]", "the index '1' does not exist"},
      {"0xFF00FF00", "the function of repaint_land() must return an array"},
      {"[\"green\", GT_SOIL]", "getInst: invalid argument type"},
  };
  for (const Case& c : cases) {
    resetSurface();
    // Cells 0 to 299 get a valid result, and the bad one first appears at cell 300, which is row
    // 1, column 44.
    std::string text = std::string("repaint_land(function(x, z, colour, top) { return z * 256 + x < 300 ? [0xFF00FF00, "
                                   "GT_SAND] : ") +
                       c.result + " })";
    EXPECT_EQ(err(text.c_str()), c.message) << c.result;
    EXPECT_EQ(uint32_t(surface[299].color), 0xFF00FF00u) << c.result;
    // In the two cases with too few elements the returned colour was valid, yet cell 300 keeps its
    // old one, so the whole array is read before the cell is written.
    EXPECT_EQ(uint32_t(surface[300].color), 0xFF336699u) << c.result;
    EXPECT_EQ(surface[300].groundType(), GT_ROCK) << c.result;
  }
}

TEST_F(LandPaintTest, RepaintByHeightAndSlope) {
  // A cliff along x = 100..104 between two flat terraces, a sea below height 1.
  for (int z = 0; z < HMAP_SIZE; ++z)
    for (int x = 0; x < HMAP_SIZE; ++x) {
      // Columns 100 to 104 rise by 5 per cell from 0 to 20, with flat ground on both sides.
      float h = x < 100 ? 0.0f : x > 104 ? 20.0f : float(x - 100) * 5.0f;
      hmap[hm_index(x, z)] = h;
    }
  // The slope test comes first, so steep cells become rock whatever their height. The limit 0.6
  // corresponds to a rise of about 1.33 per cell; column 102 rises by 5 and has 1 / sqrt(26),
  // about 0.2. The checked columns 50 and 150 lie well away from the cliff and from the seam where
  // height 20 meets 0.
  ok("h <- HmapMask.fromHeight(); f <- HmapMask.fromSlope()\n"
     "repaint_land(function(x, z, colour, top) {\n"
     "  if (f.getraw(x, z) < 0.6) return [0xFF777777, GT_ROCK]\n"
     "  if (h.getraw(x, z) < 1) return [0xFFCCBB88, GT_SAND]\n"
     "  return [0xFF665533, GT_SOIL, 0xFF33AA33, ST_GRASS]\n"
     "})");
  for (int z = 0; z < HMAP_SIZE; z += 51) {
    EXPECT_EQ(surface[hm_index(50, z)].groundType(), GT_SAND);
    // The sand branch returns two elements, so the ash set by resetSurface is cleared.
    EXPECT_EQ(surface[hm_index(50, z)].surfaceType(), ST_NONE);
    EXPECT_EQ(surface[hm_index(102, z)].groundType(), GT_ROCK);
    EXPECT_EQ(surface[hm_index(150, z)].groundType(), GT_SOIL);
    EXPECT_EQ(surface[hm_index(150, z)].surfaceType(), ST_GRASS);
    EXPECT_EQ(uint32_t(surface[hm_index(150, z)].topColor), 0xFF33AA33u);
  }
}

TEST_F(LandPaintTest, RecolorByHeightPlacesCellsOnTheRamp) {
  for (int i = 0; i < HMAP_CELLS; ++i) hmap[i] = float(i & 255) * 0.5f - 10.0f;  // -10 .. 117.5 by column
  ok("r <- ColorRamp.linear(0xFF000000, 0xFFFFFFFF)\n"
     "recolor_by_height(r, null)");
  // The ramp is stretched over the range actually found, so the lowest value, -10, takes its first
  // colour and the highest, 117.5, its last.
  EXPECT_EQ(uint32_t(surface[hm_index(0, 9)].color), 0xFF000000u);
  EXPECT_EQ(uint32_t(surface[hm_index(255, 9)].color), 0xFFFFFFFFu);
  EXPECT_EQ(surface[hm_index(51, 0)].color.r(), 51);  // u = 51 * 256 / 255, sample about 51.2
  // Recolouring also removes the top colour and sets the type byte to plain soil, while the higher
  // flag bits stay.
  EXPECT_EQ(uint32_t(surface[7].topColor), 0u);
  EXPECT_EQ(surface[7].flags, KEPT | GT_SOIL);

  // A mask in place of the heights: by rows.
  ok("m <- HmapMask(function(x, z) { return z })\n"
     "recolor_by_height(ColorRamp.linear(0xFF0000FF, 0xFFFF0000), m)");
  // The range now comes from the mask, 0 to 255 by row, so a column that would get a fixed shade
  // from the heights runs through the whole ramp.
  EXPECT_EQ(uint32_t(surface[hm_index(9, 0)].color), 0xFF0000FFu);
  EXPECT_EQ(uint32_t(surface[hm_index(9, 255)].color), 0xFFFF0000u);

  // All values equal: no place on the ramp, every cell the first sample.
  ok("recolor_by_height(ColorRamp.linear(0xFF00FF00, 0xFFFF0000), HmapMask(4.0))");
  for (int i = 0; i < HMAP_CELLS; i += 997) EXPECT_EQ(uint32_t(surface[i].color), 0xFF00FF00u);
}

// The cell's channels are weights divided by their sum: red weighs the first colour, green the
// second and alpha the fourth. For 0x00FFFF00 the first two get one half each: alpha (255 + 128) /
// 2 = 191.5 rounds to C0, and red and green 127.5 round to 80.
TEST_F(LandPaintTest, RecolorLand4MixesByTheCellsChannels) {
  struct Case {
    uint32_t cell, expected;
  } cases[] = {
      {0xFF000000u, 0xFF112233u},  // alpha only: c3
      {0x00FF0000u, 0xFFFF0000u},  // red only: c0
      {0x0000FF00u, 0x8000FF00u},  // green only: c1
      {0x00000000u, 0xFFFFFFFFu},  // 0 / 0, the upper limit first
      {0x00FFFF00u, 0xC0808000u},  // half red, half green
  };
  for (const Case& c : cases) {
    resetSurface();
    // Overwrites the colour after the reset, so the weights come from the case while flags and top
    // colour still hold the values the call has to replace.
    for (int i = 0; i < HMAP_CELLS; ++i) surface[i].color = c.cell;
    ok("recolor_land4(0xFFFF0000, 0x8000FF00, 0x400000FF, 0xFF112233)");
    EXPECT_EQ(uint32_t(surface[3].color), c.expected) << std::hex << c.cell;
    EXPECT_EQ(surface[3].flags, KEPT | GT_SOIL);
    EXPECT_EQ(uint32_t(surface[3].topColor), 0u);
  }
}

}  // namespace
