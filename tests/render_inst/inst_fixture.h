// Fixture of the instance-renderer tests: a program folder of its own (the mesh
// shaders, the generated meshes, the compiler library, "cache/"), the device on a
// hidden window and the shared vertex stream.
#pragma once
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "core/paths.h"
#include "d3d9/d3d9.h"
#include "render/d3dDevice.h"
#include "render/dynVBWriter.h"
#include "render/texture.h"
#include "shader_compiler/shader_compiler.h"
#include "test_env.h"

namespace itest {

namespace fs = std::filesystem;

class DeviceFixture : public ::testing::Test {
 protected:
  static constexpr int W = 320, H = 240;
  // Shared by the whole test program and created by whichever suite comes first; the device, in
  // contrast, is made and closed for each test.
  static inline HWND window = nullptr;
  std::string dir;

  static void SetUpTestSuite() {
    if (!window) window = d3d_create_test_window(W, H);
  }

  void SetUp() override {
    ASSERT_NE(window, nullptr);
    // The closing slash matters, because file names are appended to dir directly.
    dir = qmtest::make_temp_dir("app") + "/";
    fs::create_directories(dir + "cache");
    // Has to exist before the copy loop, which puts three files into it.
    fs::create_directories(dir + "shaders");
    const std::string src = std::string(QM_SOURCE_DIR) + "/data/";
    for (const char* f : {"mesh.sh", "dr_mesh.sh", "building.sh", "dr_building.sh", "spline.sh", "dr_spline.sh",
                          "morph.sh", "dr_morph.sh", "shaders/mesh_body.sh", "shaders/gbuffer.sh", "shaders/common.sh"})
      fs::copy_file(src + f, dir + f);
    fs::copy(std::string(QM_BIN_DIR) + "/meshes", dir + "meshes");
    fs::create_symlink(std::string(QM_BIN_DIR) + "/" + SHADER_COMPILER_LIBRARY, dir + SHADER_COMPILER_LIBRARY);
    std::snprintf(app_path, sizeof(app_path), "%s", dir.c_str());
    isFullscreen = false;
    ASSERT_TRUE(init_d3d(window, W, H));
    // Needs the device, so it follows init_d3d. The 65536 bytes decide how many records fit into
    // one draw.
    common_vb_writer.init(65536, 4);
  }

  void TearDown() override {
    // Recording stops first, so the calls made while cleaning up are not recorded.
    d3d_recording = false;
    d3d_recorded_calls.clear();
    // A non-null startPtr means the stream is still being written; it is flushed before its buffer
    // is released. Textures go next and the device last.
    if (common_vb_writer.startPtr) common_vb_writer.flush(true);
    common_vb_writer.release();
    free_all_textures();
    close_d3d();
  }

  void start_recording() {
    d3d_recorded_calls.clear();
    d3d_recording = true;
  }
};

}  // namespace itest
