// The frame benchmark's scenes rendered headless and compared with reference
// images: the main menu's fly-over and a player's eye in a sandbox world, at both
// qualities. The references (refs/*.png) were made by this test before the frame
// was sped up; QM_WRITE_FRAME_REFS=1 writes them anew.
#define STB_IMAGE_IMPLEMENTATION
#include <stb/stb_image.h>
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_WRITE_STATIC
#include <stb/stb_image_write.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "frameScenes.h"
#include "render_env.h"
#include "test_env.h"

namespace {

constexpr int W = 640, H = 360;
// A channel may differ by this much anywhere (rounding of reordered arithmetic)...
constexpr int CHANNEL_TOLERANCE = 6;
// ...and this share of the pixels by more (edges rasterised a little differently).
constexpr double OUTLIER_SHARE = 0.002;

struct Case {
  int quality;
  frame_scenes::Scene scene;
};

std::string ref_name(const Case& c) {
  return std::string(c.quality ? "high_" : "low_") + frame_scenes::scene_names[c.scene] + ".png";
}

// RGB rows, top first, of the back buffer after the scene's frames.
std::vector<uint8_t> render_scene(const Case& c) {
  std::string dir = rtenv::make_app_dir("frames", false);
  for (const std::filesystem::directory_entry& e : std::filesystem::directory_iterator(QM_BIN_DIR))
    if (e.path().filename() != "cache") std::filesystem::create_symlink(e.path(), dir + e.path().filename().string());
  d3d_limit_buffered_frames = false;
  EXPECT_TRUE(frame_scenes::start_game(c.quality, W, H, dir.c_str()));
  frame_scenes::enter_scene(c.scene);
  // Frames at three times of one step; the shadow smoothing gets a history.
  std::vector<uint32_t> px;
  for (int i = 0; i < 6; ++i) {
    draw_frame(0.05f * float(i % 3) / 3.0f);
    if (i == 5) px = rtenv::read_back_buffer();
    present_frame();
  }
  frame_scenes::stop_game();
  std::vector<uint8_t> rgb(px.size() * 3);
  for (size_t i = 0; i < px.size(); ++i) {
    rgb[3 * i] = uint8_t(px[i] >> 16);
    rgb[3 * i + 1] = uint8_t(px[i] >> 8);
    rgb[3 * i + 2] = uint8_t(px[i]);
  }
  return rgb;
}

class FramePixels : public ::testing::TestWithParam<Case> {};

TEST_P(FramePixels, SceneMatchesTheReferenceImage) {
  const Case& c = GetParam();
  std::vector<uint8_t> got = render_scene(c);
  ASSERT_EQ(got.size(), size_t(W) * H * 3);
  std::string path = std::string(QM_FRAME_REFS) + ref_name(c);
  if (const char* w = std::getenv("QM_WRITE_FRAME_REFS"); w && *w == '1') {
    ASSERT_TRUE(stbi_write_png(path.c_str(), W, H, 3, got.data(), W * 3));
    GTEST_SKIP() << "wrote " << path;
  }
  int w = 0, h = 0, n = 0;
  uint8_t* ref = stbi_load(path.c_str(), &w, &h, &n, 3);
  ASSERT_NE(ref, nullptr) << path;
  ASSERT_EQ(w, W);
  ASSERT_EQ(h, H);
  int outliers = 0, worst = 0;
  for (int i = 0; i < W * H; ++i) {
    int d = 0;
    for (int k = 0; k < 3; ++k) d = std::max(d, std::abs(int(got[3 * i + k]) - int(ref[3 * i + k])));
    worst = std::max(worst, d);
    if (d > CHANNEL_TOLERANCE) ++outliers;
  }
  stbi_image_free(ref);
  if (outliers > OUTLIER_SHARE * W * H) {
    std::string out = ::testing::TempDir() + "got_" + ref_name(c);
    stbi_write_png(out.c_str(), W, H, 3, got.data(), W * 3);
    ADD_FAILURE() << outliers << " pixels differ by more than " << CHANNEL_TOLERANCE << " (worst " << worst
                  << "); the frame is in " << out;
  }
}

INSTANTIATE_TEST_SUITE_P(Scenes, FramePixels,
                         ::testing::Values(Case{0, frame_scenes::MENU}, Case{0, frame_scenes::WORLD},
                                           Case{1, frame_scenes::MENU}, Case{1, frame_scenes::WORLD}),
                         [](const ::testing::TestParamInfo<Case>& i) {
                           return std::string(i.param.quality ? "High" : "Low") +
                                  (i.param.scene == frame_scenes::MENU ? "Menu" : "World");
                         });

}  // namespace
