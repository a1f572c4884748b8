// Fixture of the terrain-renderer tests: a program folder of its own (the shaders of
// data/, the generated textures, the compiler library, "cache/"), the device on a
// hidden window, the world block, a camera, and recorded house calls.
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
#include "gameobj_api/gameobjApi.h"
#include "render/d3dDevice.h"
#include "render/d3dRender.h"
#include "render/d3dVbuf.h"
#include "render/dynVBWriter.h"
#include "render/shaders.h"
#include "render_env.h"
#include "render/texture.h"
#include "shader_compiler/shader_compiler.h"
#include "test_env.h"
#include "world/hmData.h"
#include "world/hmMapRender.h"
#include "world/hmRender.h"
#include "world/sky.h"

namespace lrtest {

namespace fs = std::filesystem;

struct HouseCall {
  const HeightmapData::Surface* cell;
  int x, z;
};
inline std::vector<HouseCall> house_calls;
inline void record_building(HeightmapData::Surface* cell, int x, int z) { house_calls.push_back({cell, x, z}); }

// Resources in use, to compare before init and after close.
struct ResourceCount {
  int textures = 0, vbs = 0, ibs = 0, shaders = 0, cached = 0;
  bool operator==(const ResourceCount&) const = default;
};
inline ResourceCount count_resources() {
  ResourceCount c;
  for (const Texture& t : textures) c.textures += t.used;
  for (const VertexBuffer& b : vertex_buffers) c.vbs += b.used;
  for (const IndexBuffer& b : index_buffers) c.ibs += b.used;
  for (const Shader& s : shader_table) c.shaders += s.vs != nullptr;
  c.cached = texture_cache.size();
  return c;
}

class LandRender : public rtenv::HiddenWindowTest<320, 240> {
 protected:
  static void SetUpTestSuite() {
    HiddenWindowTest::SetUpTestSuite();
    gfx_quality = 1;  // the world block carries the flow fields
    alloc_heightmap_data();
  }

  void SetUp() override {
    ASSERT_NE(window, nullptr);
    dir = rtenv::make_app_dir("app", false);
    fs::copy(std::string(QM_SOURCE_DIR) + "/data", dir, fs::copy_options::recursive | fs::copy_options::skip_existing);
    for (const char* f : {"detail.dds", "foam.dds", "lava.dds", "noise.dds", "font.tga"})
      if (fs::exists(std::string(QM_BIN_DIR) + "/" + f)) fs::copy_file(std::string(QM_BIN_DIR) + "/" + f, dir + f);
    rtenv::link_compiler(dir);
    rtenv::set_app_path(dir);
    set_error_message(nullptr);
    clear_visual_log();
    ASSERT_TRUE(rtenv::open_device(window, W, H));
    gfx_quality = 1;
    HeightmapData::reset();
    std::memcpy(HeightmapData::tmpw, HeightmapData::water, HMAP_CELLS * sizeof(HeightmapData::Water));
    house_calls.clear();
    gameobj::set<GF_render_building>(&record_building);
    set_camera(128.0f, 20.0f, 128.0f);
    set_day_sky();
  }

  void TearDown() override {
    rtenv::drop_recording();
    close_land_render();
    gameobj_funcs[GF_render_building] = nullptr;
    rtenv::close_device();
  }

  // A camera at (x, y, z) looking down 45 degrees toward +z; its view and
  // projection go into the globals and vertex constants 0-3 as the frame sets them.
  static void set_camera(float x, float y, float z) {
    const float c = 0.70710678f;
    Matrix44 itm = tm_make(v_make(1, 0, 0, 0), v_make(0, c, c, 0), v_make(0, -c, c, 0), v_make(x, y, z, 1));
    cur_view_itm = itm;
    cur_view_tm = tm_inverse(itm);
    Matrix44 g = cur_view_tm * make_proj_tm(1.0f, float(W) / H, 0.5f, 1000.0f);
    cur_glob_tm = g;
    if (d3d) set_vs_constants(0, reinterpret_cast<const float*>(&g), 4);
  }

  // The sky's start light (the sun 18.4 degrees up) and a mid-morning palette.
  static void set_day_sky() {
    light_dir = clamped_light_dir = v_make(0, 0.3162278f, 0.9486833f, 0);
    sun_params[0] = 0.9396926f;
    sun_params[1] = -0.1413925f;
    sun_params[2] = -0.14f;
    static const float day[SKY_ALL_COLORS][3] = {
        {0.7f, 0.75f, 0.85f}, {0.2f, 0.15f, 0.1f}, {0.45f, 0.15f, 0.06f}, {0.25f, 0.45f, 0.85f},
        {0.75f, 0.8f, 0.9f},  {0.8f, 0.6f, 0.4f},  {6, 5, 4},             {1.6f, 1.45f, 1.3f},
        {0.45f, 0.5f, 0.6f},  {0.2f, 0.18f, 0.15f}, {0.7f, 0.75f, 0.85f}, {0.8f, 0.85f, 0.9f}};
    for (int i = 0; i < SKY_ALL_COLORS; i++) sky_colors[i] = v_make(day[i][0], day[i][1], day[i][2], 0);
  }

  // Every level of both steps to no fluid.
  static void clear_levels() {
    for (int i = 0; i < HMAP_CELLS; i++)
      HeightmapData::water_levels[i][0] = HeightmapData::water_levels[i][1] = {-FLT_MAX, -FLT_MAX};
  }

  // A8R8G8B8 pixels of the back buffer, top row first, as 0xAARRGGBB.
  static std::vector<uint32_t> read_back_buffer() { return rtenv::read_back_buffer(); }
};

}  // namespace lrtest
