// Fixture of the deferred-path pixel tests: a program folder of its own (data/ shaders,
// generated textures, the compiler library), the device on a hidden window, the
// land renderer, sky and shadow maps at high quality, and the frame's targets.
#pragma once
#include <gtest/gtest.h>

#include <cfloat>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/paths.h"
#include "core/visualLog.h"
#include "game/appWindow.h"
#include "game/frameCompose.h"
#include "render/d3dDevice.h"
#include "render/d3dRender.h"
#include "render/dynVBWriter.h"
#include "render/postFx.h"
#include "render/renderTarget.h"
#include "render/shaders.h"
#include "render/shadowMaps.h"
#include "render/texture.h"
#include "render/viewPlanes.h"
#include "shader_compiler/shader_compiler.h"
#include "surface_read.h"
#include "test_env.h"
#include "world/hmData.h"
#include "world/hmGen.h"
#include "world/hmRender.h"
#include "world/sky.h"

namespace drtest {

namespace fs = std::filesystem;

constexpr float FAR_DIST = 512.0f;

class Deferred : public ::testing::Test {
 protected:
  static constexpr int W = 320, H = 240;
  static inline HWND window = nullptr;
  Matrix44 proj;

  static void SetUpTestSuite() {
    if (!window) window = d3d_create_test_window(W, H);
    gfx_quality = 1;
    alloc_heightmap_data();
  }

  void SetUp() override {
    ASSERT_NE(window, nullptr);
    std::string dir = qmtest::make_temp_dir("app") + "/";
    fs::create_directories(dir + "cache");
    fs::copy(std::string(QM_SOURCE_DIR) + "/data", dir, fs::copy_options::recursive | fs::copy_options::skip_existing);
    for (const char* f : {"detail.dds", "foam.dds", "lava.dds", "noise.dds", "font.tga"})
      if (fs::exists(std::string(QM_BIN_DIR) + "/" + f)) fs::copy_file(std::string(QM_BIN_DIR) + "/" + f, dir + f);
    fs::create_symlink(std::string(QM_BIN_DIR) + "/" + SHADER_COMPILER_LIBRARY, dir + SHADER_COMPILER_LIBRARY);
    std::snprintf(app_path, sizeof(app_path), "%s", dir.c_str());
    set_error_message(nullptr);
    clear_visual_log();
    ASSERT_TRUE(init_d3d(window, W, H));
    common_vb_writer.init(65536, 4);
    gfx_quality = 1;
    use_ppaa = false;
    use_shadows_taa = true;
    blur_shadows = false;
    use_wireframe = false;
    use_fog = true;
    HeightmapData::reset();
    std::memcpy(HeightmapData::tmpw, HeightmapData::water, HMAP_CELLS * sizeof(HeightmapData::Water));
    for (int i = 0; i < HMAP_CELLS; i++)
      HeightmapData::water_levels[i][0] = HeightmapData::water_levels[i][1] = {-FLT_MAX, -FLT_MAX};
    init_sky();
    init_shadow_maps();
    Texture** screen[] = {&post_rt_a, &post_rt_b, &post_rt_c, &post_rt_d};
    for (Texture** t : screen) *t = create_screen_render_target();
    Texture** frame[] = {&scene_image, &shadow_term, &taa_history, &shadow_history};
    for (Texture** t : frame) *t = create_render_target(0, 0, 1);
    for (Texture** t : screen) ASSERT_NE(*t, nullptr);
    for (Texture** t : frame) ASSERT_NE(*t, nullptr);
    postfx_taa_shader = create_shader("postfx_taa.sh", nullptr);
    dr_final_shader = create_shader("dr_final.sh", nullptr);
    dr_calc_light_shader = create_shader("dr_calc_light.sh", nullptr);
    dr_shadow_blur_shader = create_shader("dr_shadow_blur.sh", nullptr);
    dr_shadow_map_shader = create_shader("dr_shadow_map.sh", nullptr);
  }

  void TearDown() override {
    Shader** shaders[] = {&postfx_taa_shader, &dr_final_shader, &dr_calc_light_shader, &dr_shadow_blur_shader,
                          &dr_shadow_map_shader};
    for (Shader** s : shaders) {
      destroy_shader(*s);
      *s = nullptr;
    }
    Texture** targets[] = {&post_rt_a,   &post_rt_b,   &post_rt_c,   &post_rt_d,
                           &scene_image, &shadow_term, &taa_history, &shadow_history};
    for (Texture** t : targets) {
      if (*t) release_texture(*t);
      *t = nullptr;
    }
    close_land_render();
    close_shadow_maps();
    close_sky();
    if (common_vb_writer.startPtr) common_vb_writer.flush(true);
    common_vb_writer.release();
    close_d3d();
  }

  // A hilly grass world, or a flat one at height 0.
  static void make_world(bool hills) {
    if (hills) HeightmapData::addSimplexNoise(0.0f, 6.0f, 4, 4, 0.5f);
    else
      for (int i = 0; i < HMAP_CELLS; i++) HeightmapData::hmap[i] = 0.0f;
    std::memcpy(HeightmapData::target_hmap, HeightmapData::hmap, HMAP_CELLS * sizeof(float));
    for (int i = 0; i < HMAP_CELLS; i++) HeightmapData::surface[i].setSurfaceLayer(0xFF20A020u, ST_GRASS);
  }

  // The sun 18.4 degrees up behind the camera's right shoulder, the palette of sky.nut.
  static void set_day_light() {
    set_sun_direction(v_norm3(v_make(0.3f, 0.35f, -0.9f, 0)), false);
  }

  // A camera at (x, y, z) looking down 45 degrees toward +z, with the frame's
  // projection (near 0.1, far 512); view, projection and constants as the world view sets them.
  void set_camera(float x, float y, float z) {
    const float c = 0.70710678f;
    cur_view_itm = tm_make(v_make(1, 0, 0, 0), v_make(0, c, c, 0), v_make(0, -c, c, 0), v_make(x, y, z, 1));
    cur_view_tm = tm_inverse(cur_view_itm);
    proj = make_proj_tm(1.2915436f, float(W) / H, 0.1f, FAR_DIST);
    cur_glob_tm = cur_view_tm * proj;
    set_vs_constants(0, reinterpret_cast<const float*>(&cur_glob_tm), 4);
    set_vs_constants(4, reinterpret_cast<const float*>(&cur_view_itm), 4);
  }

  // One high-quality frame's scene up to the deferred path's end.
  void draw_deferred_frame() {
    ASSERT_EQ(d3d->BeginScene(), D3D_OK);
    update_sky(1.0f);
    render_shadow_maps(proj, 0.0f, FAR_DIST);
    set_frustum_planes(cur_view_itm, proj);
    update_land_render(0.0f);
    set_vs_constants(0, reinterpret_cast<const float*>(&cur_glob_tm), 4);
    set_vs_constants(4, reinterpret_cast<const float*>(&cur_view_itm), 4);
    render_scene_deferred(0.0f, 0.0f, proj, FAR_DIST);
    d3d->EndScene();
  }

  // The same view through the forward path, for comparison.
  void draw_forward_frame() {
    ASSERT_EQ(d3d->BeginScene(), D3D_OK);
    update_sky(1.0f);
    set_frustum_planes(cur_view_itm, proj);
    update_land_render(0.0f);
    set_vs_constants(0, reinterpret_cast<const float*>(&cur_glob_tm), 4);
    set_vs_constants(4, reinterpret_cast<const float*>(&cur_view_itm), 4);
    render_scene_forward(0.0f, 0.0f);
    d3d->EndScene();
  }

  // A8R8G8B8 pixels of a render target, top row first, as 0xAARRGGBB.
  static std::vector<uint32_t> read_target(Texture* t) {
    IDirect3DSurface9* rt = nullptr;
    EXPECT_EQ(t->tex->GetSurfaceLevel(0, &rt), D3D_OK);
    std::vector<uint32_t> px = qmtest::read_surface(d3d, rt);
    rt->Release();
    return px;
  }
};

}  // namespace drtest
