// A device on a hidden test window for the renderer's device tests, the new part
// of the debug log since the test began, and small readers of device state.
#pragma once
#include <gtest/gtest.h>

#include <string>

#include "core/debug.h"
#include "core/paths.h"
#include "d3d9/d3d9.h"
#include "render/d3dDevice.h"
#include "render/texture.h"
#include "test_env.h"

namespace rdtest {

inline std::string log_text() {
  flush_debug_log();
  std::string path = get_appdata_folder_path("log.txt").c_str();
  return qmtest::file_exists(path) ? qmtest::read_file(path) : std::string();
}

inline DWORD render_state(D3DRENDERSTATETYPE s) {
  DWORD v = 0xDEADBEEF;
  d3d->GetRenderState(s, &v);
  return v;
}

inline DWORD sampler_state(DWORD stage, D3DSAMPLERSTATETYPE s) {
  DWORD v = 0xDEADBEEF;
  d3d->GetSamplerState(stage, s, &v);
  return v;
}

// The size of a texture record's level 0 as the device made it.
inline std::pair<UINT, UINT> level0_size(Texture* t) {
  D3DSURFACE_DESC d{};
  if (!t || !t->tex || FAILED(t->tex->GetLevelDesc(0, &d))) return {0, 0};
  return {d.Width, d.Height};
}

class DeviceTest : public ::testing::Test {
 protected:
  static constexpr int W = 320, H = 200;
  HWND window = nullptr;
  size_t log_start = 0;

  void SetUp() override {
    isFullscreen = false;
    // Frames must not depend on how fast the GPU catches up; one test turns it back on.
    d3d_limit_buffered_frames = false;
    window = d3d_create_test_window(W, H);
    ASSERT_NE(window, nullptr);
    log_start = log_text().size();
    ASSERT_TRUE(init_d3d(window, W, H));
  }

  void TearDown() override {
    d3d_recording = false;
    d3d_recorded_calls.clear();
    free_all_textures();
    close_d3d();
    for (const Texture& t : textures) EXPECT_FALSE(t.used);
    // The device closed with nothing of the program's left alive.
    EXPECT_EQ(new_log().find("object(s) still alive"), std::string::npos);
    d3d_destroy_test_window(window);
    isFullscreen = false;
    d3d_limit_buffered_frames = true;
  }

  std::string new_log() { return log_text().substr(log_start); }
  void start_recording() {
    d3d_recorded_calls.clear();
    d3d_recording = true;
  }
};

}  // namespace rdtest
