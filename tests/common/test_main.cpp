// Test entry: runs every suite headless with a private per-user folder.
#include <gtest/gtest.h>

#include <cstdlib>

#include "test_env.h"

int main(int argc, char** argv) {
  setenv("SDL_VIDEODRIVER", "offscreen", 0);
  setenv("ALSOFT_DRIVERS", "null", 0);
  setenv("XDG_DATA_HOME", qmtest::data_home().c_str(), 1);
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::GTEST_FLAG(death_test_style) = "threadsafe";
  return RUN_ALL_TESTS();
}
