// House cells through the real module on llvmpipe: render_building queues each cell
// into its tile's piece, and a castle on flat land comes out drawn in both scene
// paths where, without the module's pieces, the view looks through to the sky.
#include <cmath>
#include <filesystem>

#include "deferred_fixture.h"
#include "gameobj_api/gameobjApi.h"
#include "game/gameobjLink.h"
#include "render/renderInst.h"

using namespace drtest;
using namespace HeightmapRenderer;

namespace {

class Houses : public Deferred {
 protected:
  void SetUp() override {
    Deferred::SetUp();
    if (HasFatalFailure()) return;
    std::filesystem::create_directory_symlink(std::string(QM_BIN_DIR) + "/meshes", std::string(app_path) + "meshes");
    ASSERT_TRUE(load_gameobj_dll(QM_BIN_DIR "/gameobj.so"));
  }
  void TearDown() override {
    unload_gameobj_dll_and_sources();
    Deferred::TearDown();
  }

  static int queued(BuildingInstRender* r) { return r->instances.total / int(sizeof(BuildingInstData)); }
  static int queued_everywhere() {
    int n = 0;
    for (BuildingInstRender* r : house_tile_info) n += queued(r);
    return n;
  }
};

}  // namespace

TEST_F(Houses, ModuleQueuesEachHouseCellIntoItsPieceTurnedAndFitted) {
  gfx_quality = 0;
  set_camera(128.0f, 20.0f, 100.0f);
  set_frustum_planes(cur_view_itm, proj);
  struct Case {
    int tile, digit;
    float h[4];  // curh at (x, z), (x + 1, z), (x, z + 1), (x + 1, z + 1)
    BuildingInstRender* piece;
    int turn;
    float height, scaleY;
  } cases[] = {
      {13, 6, {2, 2, 6.5f, 5}, &castle_slant1_inst, 2, 2, 4.5f},  // spans the lowest to the highest corner
      {0, 5, {3, 3, 3, 3}, &roof_corner_inst, 1, 2.5f, 0.5f},     // flat: a slab under the top
      {18, 7, {1, 1.2f, 1, 1}, &castle_corner2_inst, 3, 0.7f, 0.5f},
      {4, 0, {-2, 0, -1, 4}, &castle_walk_inst, 0, -2, 6},
      {500, 0, {0, 0, 0, 8}, &tower_corner_inst, 0, 0, 8},  // a tile past the table: a plain block
  };
  for (const Case& c : cases) {
    const int x = 128, z = 130;
    HeightmapData::Surface cell = {};
    cell.flags = uint32_t(GT_HOUSE) | uint32_t(c.digit) << 8 | uint32_t(c.tile) << 11;
    curh[hm_index(x, z)] = c.h[0];
    curh[hm_index(x + 1, z)] = c.h[1];
    curh[hm_index(x, z + 1)] = c.h[2];
    curh[hm_index(x + 1, z + 1)] = c.h[3];
    gameobj::render_building(&cell, x + 256, z - 256);  // unwrapped: the copy near the camera
    ASSERT_EQ(queued(c.piece), 1) << "tile " << c.tile;
    ASSERT_EQ(queued_everywhere(), 1) << "tile " << c.tile;
    ASSERT_NE(c.piece->mesh, nullptr);
    const BuildingInstData& d = *static_cast<const BuildingInstData*>(c.piece->instances.first->data);
    EXPECT_EQ(d.x, x);
    EXPECT_EQ(d.z, z);
    EXPECT_EQ(d.turn, float(c.turn)) << "tile " << c.tile;
    EXPECT_FLOAT_EQ(d.height, c.height) << "tile " << c.tile;
    EXPECT_FLOAT_EQ(d.scaleY, c.scaleY) << "tile " << c.tile;
    clear_house_pieces();
  }

  // Cells without finite heights, behind the camera or without a record queue nothing.
  HeightmapData::Surface cell = {};
  cell.flags = uint32_t(GT_HOUSE) | 9u << 11;
  curh[hm_index(128, 130)] = NAN;
  gameobj::render_building(&cell, 128, 130);
  curh[hm_index(128, 130)] = 0;
  gameobj::render_building(&cell, 128, 60);
  gameobj::render_building(static_cast<HeightmapData::Surface*>(nullptr), 128, 130);
  EXPECT_EQ(queued_everywhere(), 0);
}

namespace {

// Sky in these frames is bright and blue over red; lit stone and roof tiles are not,
// nor are the bluish shadows of the deferred light.
bool sky_like(uint32_t p) {
  int r = (p >> 16) & 255, g = (p >> 8) & 255, b = p & 255;
  return b > r + 12 && b >= g && r + g + b > 450;
}

struct CastleView {
  int samples = 0, sky = 0;
};

}  // namespace

class HousePixels : public Houses, public ::testing::WithParamInterface<int> {
 protected:
  // The frame's image at the centre of every house cell, halfway up its corners (where
  // the land would be): how many of those pixels show the sky.
  CastleView look_at_castle() {
    if (GetParam())
      draw_deferred_frame();
    else
      draw_forward_frame();
    std::vector<uint32_t> px = read_target(scene_image);
    CastleView v;
    for (int z = 0; z < HMAP_SIZE; z++)
      for (int x = 0; x < HMAP_SIZE; x++) {
        if (HeightmapData::surface[hm_index(x, z)].groundType() != GT_HOUSE) continue;
        const float* h = HeightmapData::hmap;
        float c[4] = {h[hm_index(x, z)], h[hm_index(x + 1, z)], h[hm_index(x, z + 1)], h[hm_index(x + 1, z + 1)]};
        float y = 0.5f * (std::fmin(std::fmin(c[0], c[1]), std::fmin(c[2], c[3])) +
                          std::fmax(std::fmax(c[0], c[1]), std::fmax(c[2], c[3]))) - 0.01f;
        vec4f clip = v_add(v_add(v_add(v_mul(cur_glob_tm.row[0], x + 0.5f), v_mul(cur_glob_tm.row[1], y)),
                                 v_mul(cur_glob_tm.row[2], z + 0.5f)),
                           cur_glob_tm.row[3]);
        float w = v_getw(clip);
        int sx = int((v_getx(clip) / w * 0.5f + 0.5f) * W), sy = int((0.5f - v_gety(clip) / w * 0.5f) * H);
        if (w <= 0 || sx < 0 || sy < 0 || sx >= W || sy >= H) continue;
        v.samples++;
        v.sky += sky_like(px[size_t(sy) * W + sx]);
      }
    return v;
  }
};

TEST_P(HousePixels, CastleCellsAreDrawnNotSky) {
  gfx_quality = GetParam();
  make_world(false);
  HeightmapData::placeHouse(128, 138, -1, nullptr, false);
  std::memcpy(HeightmapData::target_hmap, HeightmapData::hmap, HMAP_CELLS * sizeof(float));
  set_day_light();
  init_land_render();
  set_camera(128.0f, 22.0f, 112.0f);

  CastleView drawn = look_at_castle();
  EXPECT_GT(drawn.samples, 200);  // nearly all of the castle's 264 cells in view
  EXPECT_EQ(drawn.sky, 0) << drawn.samples;

  // Without the pieces the same cells are holes: the sky, or land far behind.
  gameobj::set<GF_render_building>(nullptr);
  CastleView holes = look_at_castle();
  EXPECT_GT(holes.sky, holes.samples / 3) << holes.samples;
}

INSTANTIATE_TEST_SUITE_P(ScenePath, HousePixels, ::testing::Values(0, 1),
                         [](const testing::TestParamInfo<int>& p) { return p.param ? "Deferred" : "Forward"; });
