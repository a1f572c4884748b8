// Fixture of the renderer tests: a program folder of its own per test (shader
// sources, font.tga, the compiler library, "cache/"), the device on a hidden
// window, the shared vertex stream, and helpers for files, times and recorded draws.
#pragma once
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/paths.h"
#include "core/visualLog.h"
#include "render/d3dDevice.h"
#include "render/dynVBWriter.h"
#include "render/font.h"
#include "render/shaders.h"
#include "render_env.h"
#include "test_env.h"

namespace rtest {

namespace fs = std::filesystem;

class Renderer : public rtenv::HiddenWindowTest<320, 240> {
 protected:
  void SetUp() override {
    ASSERT_NE(window, nullptr);
    dir = rtenv::make_app_dir("app");
    rtenv::copy_data(dir, {"font.sh", "shaders/common.sh"});
    rtenv::copy_bin(dir, {"font.tga"});
    set_compiler_present(true);
    rtenv::set_app_path(dir);
    set_error_message(nullptr);
    clear_visual_log();
    ASSERT_TRUE(rtenv::open_device(window, W, H));
  }

  void TearDown() override {
    rtenv::drop_recording();
    rtenv::close_device();
  }

  // The compiler library is found in the program folder, or not.
  void set_compiler_present(bool present) {
    std::string lib = dir + SHADER_COMPILER_LIBRARY;
    std::error_code ec;
    fs::remove(lib, ec);
    if (present) fs::create_symlink(std::string(QM_BIN_DIR) + "/" + SHADER_COMPILER_LIBRARY, lib);
  }
  // Unloads the compiler and loads it again as init_d3d does (shaders stay). The
  // folder moves first: the loader would find a library again by its old path.
  void reload_compiler(bool present) {
    if (shader_compiler_lib) free_library(shader_compiler_lib);
    shader_compiler_lib = nullptr;
    d3d_compile = nullptr;
    d3d_disassemble = nullptr;
    std::string moved = dir.substr(0, dir.size() - 1) + "m/";
    fs::rename(dir, moved);
    dir = moved;
    rtenv::set_app_path(dir);
    set_compiler_present(present);
    init_shader_compiler();
  }

  std::string path(const std::string& rel) const { return dir + rel; }
  void write(const std::string& rel, const std::string& text) const { qmtest::write_file(dir + rel, text); }
  std::string read(const std::string& rel) const { return qmtest::read_file(dir + rel); }
  // Sets a file's modification time to now + seconds.
  void set_time(const std::string& rel, int seconds) const {
    fs::last_write_time(dir + rel, fs::file_time_type::clock::now() + std::chrono::seconds(seconds));
  }

  // A8R8G8B8 pixels of the back buffer, top row first, as 0xAARRGGBB.
  static std::vector<uint32_t> read_back_buffer() { return rtenv::read_back_buffer(); }
};

// The font vertices of recorded draws, in order.
inline std::vector<FontVertex> font_vertices(const std::vector<const D3dCallRecord*>& draws) {
  std::vector<FontVertex> out;
  for (const D3dCallRecord* d : draws) {
    size_t n = d->vertices.size() / sizeof(FontVertex);
    size_t at = out.size();
    out.resize(at + n);
    std::memcpy(out.data() + at, d->vertices.data(), n * sizeof(FontVertex));
  }
  return out;
}

}  // namespace rtest
