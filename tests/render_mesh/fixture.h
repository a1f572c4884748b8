// Fixture of the mesh, shadow-map and distance-field tests: a program folder of its
// own (shaders, generated fonts and meshes, the compiler library, "cache/"), the
// device on a hidden window, the shared vertex stream, and a little-endian writer.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/debug.h"
#include "core/paths.h"
#include "render/d3dDevice.h"
#include "render/dynVBWriter.h"
#include "render/shaders.h"
#include "render/texture.h"
#include "test_env.h"

namespace mtest {

namespace fs = std::filesystem;

inline std::string log_text() {
  flush_debug_log();
  std::string path = get_appdata_folder_path("log.txt").c_str();
  return qmtest::file_exists(path) ? qmtest::read_file(path) : std::string();
}

class DeviceFixture : public ::testing::Test {
 protected:
  static constexpr int W = 320, H = 240;
  static inline HWND window = nullptr;
  std::string dir;

  static void SetUpTestSuite() {
    if (!window) window = d3d_create_test_window(W, H);
  }

  void SetUp() override {
    ASSERT_NE(window, nullptr);
    dir = qmtest::make_temp_dir("app") + "/";
    fs::create_directories(dir + "cache");
    fs::create_directories(dir + "shaders");
    const std::string src = std::string(QM_SOURCE_DIR) + "/data/";
    for (const char* f : {"clearShadow.sh", "distfont.sh", "disticon.sh", "roundedBox.sh", "shaders/common.sh"})
      fs::copy_file(src + f, dir + f);
    fs::copy(std::string(QM_BIN_DIR) + "/fonts", dir + "fonts");
    fs::copy(std::string(QM_BIN_DIR) + "/meshes", dir + "meshes");
    fs::create_symlink(std::string(QM_BIN_DIR) + "/" + SHADER_COMPILER_LIBRARY, dir + SHADER_COMPILER_LIBRARY);
    std::snprintf(app_path, sizeof(app_path), "%s", dir.c_str());
    isFullscreen = false;
    ASSERT_TRUE(init_d3d(window, W, H));
    common_vb_writer.init(65536, 4);
  }

  void TearDown() override {
    d3d_recording = false;
    d3d_recorded_calls.clear();
    if (common_vb_writer.startPtr) common_vb_writer.flush(true);
    common_vb_writer.release();
    free_all_textures();
    close_d3d();
  }

  void start_recording() {
    d3d_recorded_calls.clear();
    d3d_recording = true;
  }
  std::vector<const D3dCallRecord*> stop_recording(const char* method) {
    d3d_recording = false;
    return d3d_recorded(method);
  }
};

// Little-endian bytes, as the binary files hold them.
struct Bytes {
  std::vector<uint8_t> b;
  Bytes& u8(int v) {
    b.push_back(uint8_t(v));
    return *this;
  }
  Bytes& u16(int v) { return u8(v).u8(v >> 8); }
  Bytes& u32(uint32_t v) { return u16(int(v & 0xFFFF)).u16(int(v >> 16)); }
  Bytes& f32(float f) {
    uint32_t v;
    std::memcpy(&v, &f, 4);
    return u32(v);
  }
  Bytes& str(const std::string& s) {
    u8(int(s.size()));
    b.insert(b.end(), s.begin(), s.end());
    return u8(0);
  }
  Bytes& raw(const std::vector<uint8_t>& o) {
    b.insert(b.end(), o.begin(), o.end());
    return *this;
  }
  std::string text() const { return std::string(b.begin(), b.end()); }
};

}  // namespace mtest
