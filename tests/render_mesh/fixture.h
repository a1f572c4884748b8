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
#include "render_env.h"
#include "test_env.h"

namespace mtest {

namespace fs = std::filesystem;

inline std::string log_text() {
  flush_debug_log();
  std::string path = get_appdata_folder_path("log.txt").c_str();
  return qmtest::file_exists(path) ? qmtest::read_file(path) : std::string();
}

class DeviceFixture : public rtenv::HiddenWindowTest<320, 240> {
 protected:
  void SetUp() override {
    ASSERT_NE(window, nullptr);
    dir = rtenv::make_app_dir("app");
    rtenv::copy_data(dir, {"clearShadow.sh", "distfont.sh", "disticon.sh", "roundedBox.sh", "shaders/common.sh"});
    fs::copy(std::string(QM_BIN_DIR) + "/fonts", dir + "fonts");
    fs::copy(std::string(QM_BIN_DIR) + "/meshes", dir + "meshes");
    rtenv::link_compiler(dir);
    rtenv::set_app_path(dir);
    isFullscreen = false;
    ASSERT_TRUE(rtenv::open_device(window, W, H));
  }

  void TearDown() override {
    rtenv::drop_recording();
    rtenv::close_device(true);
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
