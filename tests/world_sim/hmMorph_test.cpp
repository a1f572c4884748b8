// Land morphing toward the targets and the land-sound bins it feeds.
#include <cmath>

#include "sim_fixture.h"

using namespace HeightmapData;

namespace {

// Checks one step of the land's movement toward its targets and the eight sound bins filled by the
// same step. updateHmap moves hmap, clears and fills the bins and may draw from game_rnd_seed,
// while morphHmap writes a moved copy into a frame buffer and leaves hmap alone. The two have to
// agree on cells that really move, but differ on tiny offsets, which updateHmap leaves where they
// are. Cells are handled in groups of four along x.
struct MorphCase {
  const char* name;
  float h, target, dt, expected;
};

// A step is dt * |d| / 5 + dt, limited to the gap. For 0 to 10 at 0.05 that is 0.1 + 0.05 = 0.15;
// for 0 to 100 at 1 it is 20 + 1 = 21. The gap of 0.03 is smaller than its step and closes at
// once.
const MorphCase kMorphCases[] = {
    {"RisesAFifthPlusDt", 0, 10, 0.05f, 0.15f},
    {"SinksTheSameWay", 4, -6, 0.05f, 3.85f},
    {"SmallGapClosesInOneStep", 1, 1.03f, 0.05f, 1.03f},
    {"LongStepRateIsCapped", 0, 100, 1.0f, 21.0f},
    {"NeverOvershoots", 0, 3, 10.0f, 3.0f},
    {"StillAtTarget", 2, 2, 0.05f, 2.0f},
};

class MorphRule : public SimTest, public testing::WithParamInterface<MorphCase> {};

}  // namespace

TEST_P(MorphRule, OneStepOfUpdateAndFrameMorph) {
  const MorphCase& c = GetParam();
  setLand(8, 3, c.h);
  target(8, 3) = c.target;
  std::vector<float> frame(HMAP_CELLS);
  // Called before updateHmap, which changes the heights this reads.
  morphHmap(c.dt, frame.data());
  EXPECT_FLOAT_EQ(frame[hm_index(8, 3)], c.expected);
  EXPECT_EQ(land(8, 3), c.h) << "the frame morph leaves hmap alone";
  updateHmap(c.dt);
  EXPECT_FLOAT_EQ(land(8, 3), c.expected);
  // An exact comparison, where the ones with the expected value allow for rounding.
  EXPECT_EQ(land(8, 3), frame[hm_index(8, 3)]);
}

INSTANTIATE_TEST_SUITE_P(Cases, MorphRule, testing::ValuesIn(kMorphCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SimTest, ReachedTargetIsExact) {
  setLand(5, 5, 0.1f);
  target(5, 5) = 0.1234567f;
  updateHmap(0.05f);
  EXPECT_EQ(land(5, 5), 0.1234567f);
}

TEST_F(SimTest, SettledGroupKeepsTinyOffsetsUntilANeighbourMoves) {
  // Cells 0 to 3 form one group, and 0.0005 is too small to set it moving.
  for (int x = 0; x < 4; ++x) target(x, 7) = 0.0005f;
  for (int s = 0; s < 50; ++s) updateHmap(0.05f);
  for (int x = 0; x < 4; ++x) EXPECT_EQ(land(x, 7), 0.0f) << x;
  // The next group is separate: its movement does not wake this one.
  target(4, 7) = 1;
  updateHmap(0.05f);
  for (int x = 0; x < 4; ++x) EXPECT_EQ(land(x, 7), 0.0f) << x;
  target(2, 7) = 1;
  updateHmap(0.05f);
  // Once one cell moves, the whole group is stepped, and the small gaps close fully.
  EXPECT_EQ(land(0, 7), 0.0005f);
  EXPECT_EQ(land(1, 7), 0.0005f);
  EXPECT_EQ(land(3, 7), 0.0005f);
  // 0.05 * 1 / 5 + 0.05 = 0.06.
  EXPECT_FLOAT_EQ(land(2, 7), 0.06f);
}

TEST_F(SimTest, FrameMorphHasNoSettleThreshold) {
  target(0, 0) = 0.0005f;
  std::vector<float> frame(HMAP_CELLS);
  morphHmap(0.01f, frame.data());
  EXPECT_EQ(frame[0], 0.0005f);
}

namespace {

struct BinCase {
  const char* name;
  float camX, camZ;  // camera position
  int x, z;          // first cell of the moving group (x a multiple of 4)
  int bin;
  float posX, posZ;  // expected mean position
};

// The bin adds 1 for a negative x offset from the camera, 2 for a negative z offset and 4 if |z|
// is greater than |x|. From (10, 30) to (8, 20) the offset is (-2, -10), so 1 + 2 + 4 = 7. An
// offset of -129 wraps to 127, so the position is 129 + 127 = 256, not 0.
const BinCase kBinCases[] = {
    {"EastFeedsBin0", 0, 0, 8, 0, 0, 8, 0},
    {"WestFeedsBin1", 20, 0, 8, 0, 1, 8, 0},
    {"NorthWestSteepFeedsBin7", 10, 30, 8, 20, 7, 8, 20},
    {"SouthSteepFeedsBin4", 8, 0, 8, 5, 4, 8, 5},
    {"DiagonalStaysInXBins", 0, 0, 4, 4, 0, 4, 4},
    {"HalfWayRoundCountsPlus128", 0, 0, 128, 0, 0, 128, 0},
    {"Minus129WrapsToPlus127", 129, 0, 0, 0, 0, 256, 0},
    {"CameraRoundsToNearestCell", 11.6f, 0.4f, 8, 0, 1, 8, 0},
};

class LandSoundBins : public SimTest, public testing::WithParamInterface<BinCase> {};

}  // namespace

TEST_P(LandSoundBins, MovementLandsInItsBinAtItsPosition) {
  const BinCase& c = GetParam();
  cur_view_itm.pos = v_make(c.camX, 50, c.camZ, 1);
  // The moving cells are the second and third of the group, while the expected position is that of
  // its first cell.
  setLand(c.x + 1, c.z, 2.0f);
  target(c.x + 1, c.z) = 5.0f;  // |d| = 3
  target(c.x + 2, c.z) = 1.0f;  // height 0
  updateHmap(0.05f);
  for (int b = 0; b < 8; ++b) {
    vec4f s = land_sound[b].sum;
    if (b != c.bin) {
      EXPECT_EQ(v_getw(s), 0.0f) << "bin " << b;
      continue;
    }
    EXPECT_FLOAT_EQ(v_getw(s), 3.0f) << "amount is the group's greatest difference";
    EXPECT_FLOAT_EQ(v_getx(s) / 3, c.posX);
    EXPECT_FLOAT_EQ(v_gety(s) / 3, 2.0f) << "height is the group's greatest before the step";
    EXPECT_FLOAT_EQ(v_getz(s) / 3, c.posZ);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, LandSoundBins, testing::ValuesIn(kBinCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SimTest, BinsSumWeightedPositionsAndClearEachStep) {
  target(8, 0) = 1;   // bin 0, amount 1
  target(16, 0) = 3;  // bin 0, amount 3
  updateHmap(0.05f);
  EXPECT_FLOAT_EQ(v_getw(land_sound[0].sum), 4.0f);
  // (8 * 1 + 16 * 3) / 4 = 14.
  EXPECT_FLOAT_EQ(v_getx(land_sound[0].sum) / 4, 14.0f);
  for (int s = 0; s < 200; ++s) updateHmap(0.05f);
  for (int b = 0; b < 8; ++b) EXPECT_EQ(v_getw(land_sound[b].sum), 0.0f) << b;
}

TEST_F(SimTest, EachBusyBinWithoutAPlayingChannelDrawsOneSeekPoint) {
  target(8, 0) = 1;   // bin 0
  target(8, 20) = 1;  // bin 4
  uint64_t before = game_rnd_seed;
  updateHmap(0.05f);
  // A copy of the seed is advanced by two draws, one for each busy bin.
  uint64_t expect = before;
  rnd_next(expect);
  rnd_next(expect);
  EXPECT_EQ(game_rnd_seed, expect);
  for (int s = 0; s < 200; ++s) updateHmap(0.05f);
  before = game_rnd_seed;
  updateHmap(0.05f);
  EXPECT_EQ(game_rnd_seed, before) << "no movement, no new channel";
}
