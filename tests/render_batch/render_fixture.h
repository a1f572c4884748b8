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
#include "test_env.h"

namespace rtest {

namespace fs = std::filesystem;

class Renderer : public ::testing::Test {
 protected:
  static constexpr int W = 320, H = 240;
  static inline HWND window = nullptr;
  std::string dir;  // the program folder, with a trailing "/"

  static void SetUpTestSuite() {
    if (!window) window = d3d_create_test_window(W, H);
  }

  void SetUp() override {
    ASSERT_NE(window, nullptr);
    dir = qmtest::make_temp_dir("app") + "/";
    fs::create_directories(dir + "cache");
    fs::create_directories(dir + "shaders");
    fs::copy_file(std::string(QM_SOURCE_DIR) + "/data/font.sh", dir + "font.sh");
    fs::copy_file(std::string(QM_SOURCE_DIR) + "/data/shaders/common.sh", dir + "shaders/common.sh");
    fs::copy_file(std::string(QM_BIN_DIR) + "/font.tga", dir + "font.tga");
    set_compiler_present(true);
    std::snprintf(app_path, sizeof(app_path), "%s", dir.c_str());
    set_error_message(nullptr);
    clear_visual_log();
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
    std::snprintf(app_path, sizeof(app_path), "%s", dir.c_str());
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
  static std::vector<uint32_t> read_back_buffer() {
    IDirect3DSurface9* bb = nullptr;
    EXPECT_EQ(d3d->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &bb), D3D_OK);
    D3DSURFACE_DESC d;
    bb->GetDesc(&d);
    IDirect3DSurface9* sys = nullptr;
    EXPECT_EQ(d3d->CreateOffscreenPlainSurface(d.Width, d.Height, d.Format, D3DPOOL_SYSTEMMEM, &sys, nullptr), D3D_OK);
    EXPECT_EQ(d3d->GetRenderTargetData(bb, sys), D3D_OK);
    D3DLOCKED_RECT lr;
    EXPECT_EQ(sys->LockRect(&lr, nullptr, D3DLOCK_READONLY), D3D_OK);
    std::vector<uint32_t> px(size_t(d.Width) * d.Height);
    for (UINT y = 0; y < d.Height; y++)
      std::memcpy(&px[size_t(y) * d.Width], static_cast<uint8_t*>(lr.pBits) + size_t(y) * lr.Pitch, d.Width * 4);
    sys->UnlockRect();
    sys->Release();
    bb->Release();
    return px;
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
