// Fixture of the sky, view-plane and UI drawing tests: a program folder of its own
// with the shipped shaders, the device on a hidden window and the shared vertex
// stream, plus helpers for script files, the log and recorded draws.
#pragma once
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/paths.h"
#include "core/visualLog.h"
#include "render/d3dDevice.h"
#include "render/dynVBWriter.h"
#include "render/shaders.h"
#include "render_env.h"
#include "script_env.h"
#include "test_env.h"

namespace skytest {

namespace fs = std::filesystem;

class DeviceTest : public rtenv::HiddenWindowTest<320, 240> {
 protected:
  void SetUp() override {
    ASSERT_NE(window, nullptr);
    dir = rtenv::make_app_dir("skyui");
    rtenv::copy_data(dir, {"shaders/common.sh", "sky.sh", "roundedBox.sh", "uiImage.sh", "debug_vis.sh"});
    rtenv::link_compiler(dir);
    rtenv::set_app_path(dir);
    set_error_message(nullptr);
    ASSERT_TRUE(rtenv::open_device(window, W, H));
  }

  void TearDown() override {
    rtenv::drop_recording();
    rtenv::close_device();
  }

  void write(const std::string& rel, const std::string& text) const { qmtest::write_file(dir + rel, text); }
  // Moves a file's modification time to now + seconds.
  void set_time(const std::string& rel, int seconds) const {
    fs::last_write_time(dir + rel, fs::file_time_type::clock::now() + std::chrono::seconds(seconds));
  }
};

using qmscript::captured;

inline int count_of(const std::string& text, const std::string& what) {
  int n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
  return n;
}

// The vertices of recorded draws as records of type V, in order.
template <class V> std::vector<V> vertices_of(const D3dCallRecord* d) {
  std::vector<V> out(d->vertices.size() / sizeof(V));
  std::memcpy(out.data(), d->vertices.data(), out.size() * sizeof(V));
  return out;
}

}  // namespace skytest
