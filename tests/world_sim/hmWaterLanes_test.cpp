// The fluid step's four-lane form (machines without AVX2) against its eight-lane
// form, to the bit, on random worlds with fluid of both kinds and velocities from
// still to wild. The eight-lane form is held to the plain form elsewhere.
#include <cstring>
#include <vector>

#include "core/randomGen.h"
#include "fluid_worlds.h"
#include "sim_fixture.h"
#include "world/hmWater.h"

using namespace HeightmapData;

namespace {

TEST_F(SimTest, FourAndEightLanesStepAlike) {
  const float speeds[] = {0.0f, 0.5f, 20.0f, 3000.0f, 1e11f};
  uint64_t rs = 0x9e3779b97f4a7c15ull;
  for (float speed : speeds) {
    fluidtest::make_world(rs, speed, 80, 24);
    fluidtest::Snapshot start;
    set_sim_water_wide_lanes(false);
    for (int s = 0; s < 5; ++s) simWater(0.05f);
    fluidtest::Snapshot narrow;
    start.restore();
    set_sim_water_wide_lanes(true);
    for (int s = 0; s < 5; ++s) simWater(0.05f);
    EXPECT_TRUE(fluidtest::Snapshot().same(narrow)) << "speed " << speed;
  }
}

}  // namespace
