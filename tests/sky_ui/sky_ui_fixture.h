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
#include "test_env.h"

namespace skytest {

namespace fs = std::filesystem;

class DeviceTest : public ::testing::Test {
 protected:
  static constexpr int W = 320, H = 240;
  static inline HWND window = nullptr;
  std::string dir;

  static void SetUpTestSuite() {
    if (!window) window = d3d_create_test_window(W, H);
  }

  void SetUp() override {
    ASSERT_NE(window, nullptr);
    dir = qmtest::make_temp_dir("skyui") + "/";
    fs::create_directories(dir + "cache");
    fs::create_directories(dir + "shaders");
    const std::string data = std::string(QM_SOURCE_DIR) + "/data/";
    fs::copy_file(data + "shaders/common.sh", dir + "shaders/common.sh");
    for (const char* f : {"sky.sh", "roundedBox.sh", "uiImage.sh", "debug_vis.sh"}) fs::copy_file(data + f, dir + f);
    fs::create_symlink(std::string(QM_BIN_DIR) + "/" + SHADER_COMPILER_LIBRARY, dir + SHADER_COMPILER_LIBRARY);
    std::snprintf(app_path, sizeof(app_path), "%s", dir.c_str());
    set_error_message(nullptr);
    ASSERT_TRUE(init_d3d(window, W, H));
    common_vb_writer.init(65536, 4);
  }

  void TearDown() override {
    d3d_recording = false;
    d3d_recorded_calls.clear();
    if (common_vb_writer.startPtr) common_vb_writer.flush(true);
    common_vb_writer.release();
    close_d3d();
  }

  void write(const std::string& rel, const std::string& text) const { qmtest::write_file(dir + rel, text); }
  // Moves a file's modification time to now + seconds.
  void set_time(const std::string& rel, int seconds) const {
    fs::last_write_time(dir + rel, fs::file_time_type::clock::now() + std::chrono::seconds(seconds));
  }

  static void start_recording() {
    d3d_recorded_calls.clear();
    d3d_recording = true;
  }
  static std::vector<const D3dCallRecord*> stop_recording(const char* method) {
    d3d_recording = false;
    return d3d_recorded(method);
  }
};

// What is written to the log (standard output) while fn runs.
template <class Fn> std::string captured(Fn&& fn) {
  std::fflush(stdout);
  testing::internal::CaptureStdout();
  fn();
  std::fflush(stdout);
  return testing::internal::GetCapturedStdout();
}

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
