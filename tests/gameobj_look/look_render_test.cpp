// The module's objects on llvmpipe: its instance renderers set up and let go, a tree
// made through the module drawn in both scene paths (where without it the view shows
// the sky), and the tree's height written into the top-down shadow map.
#include <cmath>
#include <filesystem>

#include "deferred_fixture.h"
#include "game/gameobjLink.h"
#include "gameobj_api/gameobjApi.h"
#include "render/mesh.h"
#include "render/renderInst.h"

using namespace drtest;

namespace {

constexpr int CLS_TREE = 77;  // TreeObject

class Look : public Deferred {
 protected:
  void SetUp() override {
    Deferred::SetUp();
    if (HasFatalFailure()) return;
    std::filesystem::create_directory_symlink(std::string(QM_BIN_DIR) + "/meshes", std::string(app_path) + "meshes");
    ASSERT_TRUE(load_gameobj_dll(QM_BIN_DIR "/gameobj.so"));
    gameobj::init_gameobj();
  }
  void TearDown() override {
    gameobj::remove_all_gameobj();
    gameobj::close_inst_render();
    unload_gameobj_dll_and_sources();
    free_all_meshes();
    Deferred::TearDown();
  }

  // A level view along +z from (x, y, z).
  void look_level(float x, float y, float z) {
    cur_view_itm = tm_make(v_make(1, 0, 0, 0), v_make(0, 1, 0, 0), v_make(0, 0, 1, 0), v_make(x, y, z, 1));
    cur_view_tm = tm_inverse(cur_view_itm);
    proj = make_proj_tm(1.2915436f, float(W) / H, 0.1f, FAR_DIST);
    cur_glob_tm = cur_view_tm * proj;
  }

  uint32_t pixel_of(const std::vector<uint32_t>& px, vec4f p) const {
    vec4f clip = v_add(v_add(v_add(v_mul(cur_glob_tm.row[0], v_getx(p)), v_mul(cur_glob_tm.row[1], v_gety(p))),
                             v_mul(cur_glob_tm.row[2], v_getz(p))),
                       cur_glob_tm.row[3]);
    float w = v_getw(clip);
    int sx = int((v_getx(clip) / w * 0.5f + 0.5f) * W), sy = int((0.5f - v_gety(clip) / w * 0.5f) * H);
    EXPECT_TRUE(w > 0 && sx >= 0 && sy >= 0 && sx < W && sy < H);
    return px[size_t(sy) * W + sx];
  }
};

bool sky_like(uint32_t p) {
  int r = (p >> 16) & 255, g = (p >> 8) & 255, b = p & 255;
  return b > r + 12 && b >= g && r + g + b > 400;
}

float half_to_float(uint16_t h) {
  int e = (h >> 10) & 31, m = h & 1023;
  float v = e ? std::ldexp(1.0f + m / 1024.0f, e - 15) : std::ldexp(m / 1024.0f, -14);
  return h & 0x8000 ? -v : v;
}

// The top-down shadow map's value under world (x, z).
float top_shadow_at(float x, float z) {
  vec4f uv = v_add(v_add(v_mul(shadow_top_tm.row[0], x), v_mul(shadow_top_tm.row[2], z)), shadow_top_tm.row[3]);
  int n = shadow_top_map->width;
  int tx = int(v_getx(uv) * n), ty = int(v_gety(uv) * n);
  EXPECT_TRUE(tx >= 0 && ty >= 0 && tx < n && ty < n) << tx << " " << ty;
  IDirect3DSurface9 *surf = nullptr, *sys = nullptr;
  EXPECT_EQ(shadow_top_map->tex->GetSurfaceLevel(0, &surf), D3D_OK);
  EXPECT_EQ(d3d->CreateOffscreenPlainSurface(n, n, D3DFMT_A16B16G16R16F, D3DPOOL_SYSTEMMEM, &sys, nullptr), D3D_OK);
  EXPECT_EQ(d3d->GetRenderTargetData(surf, sys), D3D_OK);
  D3DLOCKED_RECT lr;
  EXPECT_EQ(sys->LockRect(&lr, nullptr, D3DLOCK_READONLY), D3D_OK);
  uint16_t h = reinterpret_cast<const uint16_t*>(static_cast<uint8_t*>(lr.pBits) + ty * lr.Pitch)[4 * tx];
  sys->UnlockRect();
  sys->Release();
  surf->Release();
  return half_to_float(h);
}

}  // namespace

TEST_F(Look, ModuleSetsUpEveryNamedRendererAndLetsThemGo) {
  gfx_quality = 1;
  gameobj::init_inst_render();
  for (InstRender* r : named_inst_renderers) {
    ASSERT_NE(r->mesh, nullptr);
    EXPECT_NE(r->shader, nullptr);
    EXPECT_NE(r->shadowShader, nullptr);
  }
  EXPECT_STREQ(castle_wall3_inst.mesh->renderClass.data, "Building");
  EXPECT_NE(std::string(tree1_inst.mesh->path.data).find("tree1.r3d"), std::string::npos);
  ASSERT_EQ(managed_inst_renderers.size(), 1);  // the portal's arch
  Mesh* tree = tree1_inst.mesh;
  EXPECT_EQ(tree->refcount, 1);
  gameobj::init_inst_render();  // again: the earlier setup is let go first
  EXPECT_EQ(tree1_inst.mesh->refcount, 1);
  EXPECT_EQ(managed_inst_renderers.size(), 1);

  gameobj::close_inst_render();
  for (InstRender* r : named_inst_renderers) {
    EXPECT_EQ(r->mesh, nullptr);
    EXPECT_EQ(r->shader, nullptr);
  }
  EXPECT_EQ(managed_inst_renderers.size(), 0);
  EXPECT_EQ(mesh_cache.size(), 0);  // nothing left for shut-down to free under them
}

class LookPixels : public Look, public ::testing::WithParamInterface<int> {};

TEST_P(LookPixels, TreeIsDrawnWhereTheSkyWas) {
  gfx_quality = GetParam();
  make_world(false);
  set_day_light();
  init_land_render();
  gameobj::init_inst_render();
  ASSERT_NE(gameobj::new_gameobj_by_id(CLS_TREE), nullptr);  // at the origin, scale 1
  look_level(0.0f, 1.0f, -8.0f);
  const vec4f leaves = v_make(0, 1.6f, 0, 1), beside = v_make(3.0f, 1.6f, 0, 1);
  auto frame = [&] {
    if (GetParam())
      draw_deferred_frame();
    else
      draw_forward_frame();
    return read_target(scene_image);
  };
  std::vector<uint32_t> with = frame();
  uint32_t p = pixel_of(with, leaves);
  int r = (p >> 16) & 255, g = (p >> 8) & 255, b = p & 255;
  EXPECT_FALSE(sky_like(p)) << std::hex << p;
  EXPECT_GT(g, r) << std::hex << p;
  EXPECT_GT(g, b) << std::hex << p;
  EXPECT_TRUE(sky_like(pixel_of(with, beside))) << std::hex << pixel_of(with, beside);

  gameobj::remove_all_gameobj();
  std::vector<uint32_t> without = frame();
  EXPECT_TRUE(sky_like(pixel_of(without, leaves))) << std::hex << pixel_of(without, leaves);
}

INSTANTIATE_TEST_SUITE_P(ScenePath, LookPixels, ::testing::Values(0, 1),
                         [](const testing::TestParamInfo<int>& p) { return p.param ? "Deferred" : "Forward"; });

// The shadow pass draws the casters with their shadow shaders: the top-down map
// keeps the highest point over each texel (the tree's top, about 3 units up).
TEST_F(Look, TreeCastsItsHeightIntoTheTopShadowMap) {
  gfx_quality = 1;
  make_world(false);
  set_day_light();
  init_land_render();
  gameobj::init_inst_render();
  ASSERT_NE(gameobj::new_gameobj_by_id(CLS_TREE), nullptr);
  look_level(0.0f, 1.0f, -8.0f);
  draw_deferred_frame();
  float top = top_shadow_at(0.1f, 0.1f);
  EXPECT_GT(top, 2.0f);
  EXPECT_LT(top, 3.1f);
  EXPECT_EQ(top_shadow_at(20.0f, 10.0f), -256.0f);  // nothing there: the clear value
  EXPECT_FALSE(InstRender::renderShadow);           // switched back after the pass

  gameobj::remove_all_gameobj();
  draw_deferred_frame();
  EXPECT_EQ(top_shadow_at(0.1f, 0.1f), -256.0f);
}
