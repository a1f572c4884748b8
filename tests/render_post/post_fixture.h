// Fixture of the post-effect, overlay and screenshot tests: a program folder of its
// own (post-effect and font shaders, font.tga, the compiler), the device on a
// window of the window layer standing in for the main window, the bitmap font,
// the frame's globals saved and restored, and readers of the log and recorded calls.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/debug.h"
#include "core/paths.h"
#include "core/visualLog.h"
#include "d3d9/d3d9.h"
#include "game/appWindow.h"
#include "game/frameCompose.h"
#include "render/d3dDevice.h"
#include "render/d3dRender.h"
#include "render/dynVBWriter.h"
#include "render/font.h"
#include "render/postFx.h"
#include "render/renderTarget.h"
#include "render/shaders.h"
#include "render/texture.h"
#include "render_env.h"
#include "test_env.h"

namespace pftest {

namespace fs = std::filesystem;

inline LRESULT quiet_proc(HWND, UINT, WPARAM, LPARAM) { return 0; }

inline std::string log_text() {
  flush_debug_log();
  std::string path = get_appdata_folder_path("log.txt").c_str();
  return qmtest::file_exists(path) ? qmtest::read_file(path) : std::string();
}

inline int64_t surface_of(Texture* t) {
  IDirect3DSurface9* s = nullptr;
  if (!t || !t->tex || FAILED(t->tex->GetSurfaceLevel(0, &s))) return 0;
  s->Release();
  return int64_t(intptr_t(s));
}

inline int64_t back_buffer_handle() {
  IDirect3DSurface9* bb = nullptr;
  d3d->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &bb);
  bb->Release();
  return int64_t(intptr_t(bb));
}

inline std::pair<UINT, UINT> level0_size(Texture* t) {
  D3DSURFACE_DESC d{};
  if (!t || !t->tex || FAILED(t->tex->GetLevelDesc(0, &d))) return {0, 0};
  return {d.Width, d.Height};
}

class PostTest : public ::testing::Test {
 protected:
  static constexpr int W = 320, H = 200;
  HWND window = nullptr;
  std::string dir;
  size_t log_start = 0;
  // Frame globals the tests change.
  int saved_quality = 0;
  bool saved_ppaa = false, saved_postfx = true;

  // The window's client corner on the desktop; tests that capture the screen move it.
  virtual POINT window_corner() const { return POINT{40, 30}; }

  void SetUp() override {
    dir = rtenv::make_app_dir("post");
    rtenv::copy_data(dir, {"shaders/common.sh", "postfx_main.sh", "postfx_none.sh", "postfx_taa.sh", "font.sh"});
    rtenv::copy_bin(dir, {"font.tga"});
    rtenv::link_compiler(dir);
    rtenv::set_app_path(dir);
    set_error_message(nullptr);
    clear_visual_log();

    static bool registered = false;
    if (!registered) {
      WNDCLASSA wc{};
      wc.lpfnWndProc = quiet_proc;
      wc.lpszClassName = "PostTestWindow";
      registered = RegisterClassA(&wc) != 0;
    }
    POINT c = window_corner();
    window = CreateWindowExA(0, "PostTestWindow", "post", WS_POPUP | WS_VISIBLE, c.x, c.y, W, H, nullptr, nullptr,
                             nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    app_window = window;
    isFullscreen = false;
    d3d_limit_buffered_frames = false;
    log_start = log_text().size();
    ASSERT_TRUE(rtenv::open_device(window, W, H));
    init_font();

    saved_quality = gfx_quality;
    saved_ppaa = use_ppaa;
    saved_postfx = use_postfx;
    gfx_quality = 0;
    use_ppaa = false;
    use_postfx = true;
    use_wireframe = false;
    taa_jitter_weight = 1;
    frame_color_interp = v_zero();
    cur_view_itm = tm_identity();
    cur_glob_tm = tm_identity();
    taa_prev_glob_tm = tm_identity();
    taa_prev_cam_pos = v_zero();
  }

  void TearDown() override {
    rtenv::drop_recording();
    close_post_effects();
    for (Texture** t : {&scene_image, &taa_history}) {
      release_texture(*t);
      *t = nullptr;
    }
    close_font();
    common_vb_writer.release();
    free_all_textures();
    close_d3d();
    for (const Texture& t : textures) EXPECT_FALSE(t.used);
    EXPECT_EQ(new_log().find("object(s) still alive"), std::string::npos);
    if (window) DestroyWindow(window);
    app_window = nullptr;
    d3d_limit_buffered_frames = true;
    gfx_quality = saved_quality;
    use_ppaa = saved_ppaa;
    use_postfx = saved_postfx;
    use_wireframe = false;
  }

  std::string new_log() { return log_text().substr(log_start); }

  // The scene targets init_app makes.
  void make_scene_targets(bool high) {
    scene_image = create_render_target(0, 0, 1);
    ASSERT_NE(scene_image, nullptr);
    if (high) {
      taa_history = create_render_target(0, 0, 1);
      ASSERT_NE(taa_history, nullptr);
    }
  }

  static void start_recording() { rtenv::start_recording(); }

  // Index of the first record at or after `from` that matches; -1 when none.
  template <class P> static int find(int from, P pred) { return rtenv::find_record(from, pred); }
  static auto method(const char* m) { return rtenv::method_is(m); }
  static auto call(const char* m, int64_t a0, int64_t a1) {
    return [m, a0, a1](const D3dCallRecord& r) {
      return r.method == m && r.args.size() >= 2 && r.args[0] == a0 && r.args[1] == a1;
    };
  }
  // The last value given to a constant register in records [from, to).
  static std::vector<float> constant(const char* m, int reg, int from = 0, int to = 1 << 30) {
    std::vector<float> out;
    for (int i = from; i < int(d3d_recorded_calls.size()) && i < to; ++i) {
      const D3dCallRecord& r = d3d_recorded_calls[i];
      if (r.method != m || r.args.size() < 2) continue;
      int start = int(r.args[0]), count = int(r.args[1]);
      if (reg >= start && reg < start + count)
        out.assign(r.floats.begin() + (reg - start) * 4, r.floats.begin() + (reg - start) * 4 + 4);
    }
    return out;
  }
  // The last sampler state value in records [from, to); -1 when none.
  static int64_t sampler(int stage, int type, int from = 0, int to = 1 << 30) {
    int64_t v = -1;
    for (int i = from; i < int(d3d_recorded_calls.size()) && i < to; ++i) {
      const D3dCallRecord& r = d3d_recorded_calls[i];
      if (r.method == "SetSamplerState" && r.args[0] == stage && r.args[1] == type) v = r.args[2];
    }
    return v;
  }
};

inline void expect_row(const std::vector<float>& got, vec4f want, float eps = 1e-4f) {
  ASSERT_EQ(got.size(), 4u);
  EXPECT_NEAR(got[0], v_getx(want), eps);
  EXPECT_NEAR(got[1], v_gety(want), eps);
  EXPECT_NEAR(got[2], v_getz(want), eps);
  EXPECT_NEAR(got[3], v_getw(want), eps);
}

}  // namespace pftest
