// The GPU activity probe: the statistics file is found when the probe opens and only
// read afterwards.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "core/gpuActivity.h"
#include "test_env.h"

namespace {

class GpuActivity : public ::testing::Test {
 protected:
  std::string dir = qmtest::make_temp_dir("gpu");
  std::string pattern = dir + "/card*/gpu_busy_percent";
  void SetUp() override {
    close_gpu_activity();
    gpu_activity_pattern = pattern.c_str();
  }
  void TearDown() override {
    close_gpu_activity();
    std::filesystem::remove_all(dir);
  }
  void card(const char* name, const char* text) { qmtest::write_file(dir + "/" + name + "/gpu_busy_percent", text); }
};

TEST_F(GpuActivity, FileIsFoundOnceAtOpenAndReadEveryFrame) {
  card("card1", "37\n");
  ASSERT_TRUE(init_gpu_activity());
  int v = -1;
  ASSERT_TRUE(get_gpu_activity(&v));
  EXPECT_EQ(v, 37);
  card("card1", "250\n");  // the figure is read anew, and kept in 0..100
  ASSERT_TRUE(get_gpu_activity(&v));
  EXPECT_EQ(v, 100);
  // A card that appears later is not searched for: the frames read the file found.
  card("card0", "5\n");
  std::remove((dir + "/card1/gpu_busy_percent").c_str());
  EXPECT_FALSE(get_gpu_activity(&v));
  EXPECT_TRUE(init_gpu_activity()) << "already open";
  EXPECT_FALSE(get_gpu_activity(&v));
}

TEST_F(GpuActivity, NoReadableFileMeansNoFigure) {
  card("card0", "busy\n");
  EXPECT_FALSE(init_gpu_activity());
  EXPECT_FALSE(get_gpu_activity(nullptr));
  card("card1", "12\n");
  ASSERT_TRUE(init_gpu_activity());
  int v = -1;
  ASSERT_TRUE(get_gpu_activity(&v));
  EXPECT_EQ(v, 12);
}

}  // namespace
