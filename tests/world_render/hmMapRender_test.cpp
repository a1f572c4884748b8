// World map: which pixels the fluid pass tints around a wet cell corner, and the
// passes of one map refresh.
#include "land_fixture.h"
#include "surface_read.h"

using namespace lrtest;

namespace {

std::vector<uint32_t> read_map() {
  IDirect3DSurface9* s = nullptr;
  EXPECT_EQ(HeightmapRenderer::mapTex->tex->GetSurfaceLevel(0, &s), D3D_OK);
  std::vector<uint32_t> px = qmtest::read_surface(d3d, s);
  s->Release();
  return px;
}

std::vector<uint32_t> render_map() {
  d3d->BeginScene();
  render_map_texture();
  d3d->EndScene();
  return read_map();
}

// Pixels (x, z) of the map a corner's fluid reaches: the cells around the corner
// split from their (1, 0) to their (0, 1) corner, each pixel taking the corner's
// share at its centre (on whole pixel coordinates, as the device puts them); a
// share of 0 leaves the pixel as it was.
std::vector<std::pair<int, int>> reached_pixels(int cx, int cz) {
  std::vector<std::pair<int, int>> out;
  for (int pz = 0; pz < MAP_TEX_SIZE; pz++)
    for (int px = 0; px < MAP_TEX_SIZE; px++) {
      float u = px / 2.0f, v = pz / 2.0f;
      int x = int(u), z = int(v);
      float fu = u - x, fv = v - z;
      // barycentric weights of the cell's corners (0,0), (1,0), (0,1), (1,1)
      float w[4];
      if (fu + fv <= 1) {
        w[0] = 1 - fu - fv, w[1] = fu, w[2] = fv, w[3] = 0;
      } else {
        w[0] = 0, w[1] = 1 - fv, w[2] = 1 - fu, w[3] = fu + fv - 1;
      }
      float share = 0;
      for (int k = 0; k < 4; k++)
        if (((x + (k & 1)) & 255) == cx && ((z + (k >> 1)) & 255) == cz) share += w[k];
      if (share > 0) out.push_back({px, pz});
    }
  return out;
}

}  // namespace

struct MapCase {
  const char* name;
  int x, z;
  float depth;
  bool drawn;
};

TEST_F(LandRender, MapFluidTintsThePixelsAroundAWetCorner) {
  const MapCase cases[] = {
      {"inner water", 40, 30, 0.5f, true},  {"last corner", 255, 255, 0.5f, true},
      {"first corner", 0, 0, 0.5f, true},   {"thin lava", 40, 30, -0.02f, true},
      {"film", 40, 30, 0.01f, false},
  };
  init_land_render();
  HeightmapData::reset();
  std::vector<uint32_t> dry = render_map();
  for (const MapCase& c : cases) {
    HeightmapData::reset();
    HeightmapData::water[hm_index(c.x, c.z)].depth = c.depth;
    std::vector<uint32_t> wet = render_map();
    EXPECT_EQ(map_has_fluid, c.drawn) << c.name;
    std::vector<std::pair<int, int>> changed;
    for (int i = 0; i < MAP_TEX_SIZE * MAP_TEX_SIZE; i++)
      if (wet[i] != dry[i]) changed.push_back({i % MAP_TEX_SIZE, i / MAP_TEX_SIZE});
    std::vector<std::pair<int, int>> want = c.drawn ? reached_pixels(c.x, c.z) : std::vector<std::pair<int, int>>{};
    std::sort(changed.begin(), changed.end(), [](auto a, auto b) { return a.second != b.second ? a.second < b.second : a.first < b.first; });
    std::sort(want.begin(), want.end(), [](auto a, auto b) { return a.second != b.second ? a.second < b.second : a.first < b.first; });
    EXPECT_EQ(changed, want) << c.name;
    if (c.drawn && !want.empty()) {
      // the pixel on the corner: water turns it bluer, lava redder
      int px = 2 * c.x, pz = 2 * c.z;
      uint32_t a = dry[pz * MAP_TEX_SIZE + px], b = wet[pz * MAP_TEX_SIZE + px];
      int dr = int((b >> 16) & 255) - int((a >> 16) & 255), db = int(b & 255) - int(a & 255);
      if (c.depth > 0) EXPECT_GT(db, dr) << c.name;
      else EXPECT_GT(dr, db) << c.name;
    }
  }
}

TEST_F(LandRender, MapRefreshDrawsWaterOnlyWhenThereIsFluid) {
  init_land_render();
  start_recording();
  render_map_texture();
  d3d_recording = false;
  EXPECT_EQ(d3d_recorded("DrawPrimitiveUP").size(), 2u);  // surface and light
  EXPECT_FALSE(map_has_fluid);

  HeightmapData::water[hm_index(0, 0)].depth = 1.0f;
  start_recording();
  render_map_texture();
  d3d_recording = false;
  EXPECT_EQ(d3d_recorded("DrawPrimitiveUP").size(), 3u);  // surface, fluid, light
  EXPECT_TRUE(d3d_recorded("DrawIndexedPrimitive").empty());
  EXPECT_TRUE(map_has_fluid);
}

// Every cell's (depth, foam) texel; only a depth beyond 0.01 either way counts as
// fluid, whichever lane of the row it is in, and foam or NaN never does.
TEST_F(LandRender, MapFluidTexelsCarryDepthAndFoam) {
  init_land_render();
  struct Case {
    const char* name;
    int x;
    float depth, foam;
    bool fluid;
  };
  const Case cases[] = {
      {"dry with foam", 5, 0, 1, false},      {"film", 6, -0.01f, 0, false},
      {"NaN depth", 7, std::nanf(""), 0, false}, {"water, second lane", 1, 0.0101f, 0, true},
      {"lava, last cell", 255, -0.5f, 0, true},
  };
  for (const Case& c : cases) {
    HeightmapData::reset();
    for (int i = 0; i < HMAP_CELLS; ++i) HeightmapData::water[i].foam = float(i % 7) / 8;
    HeightmapData::water[hm_index(c.x, 9)].depth = c.depth;
    HeightmapData::water[hm_index(c.x, 9)].foam = c.foam;
    EXPECT_EQ(upload_map_fluid(), c.fluid) << c.name;
    int pitch = 0;
    auto* p = static_cast<uint8_t*>(lock_texture(map_fluid_tex, &pitch, false));
    ASSERT_NE(p, nullptr);
    int wrong = 0;
    for (int z = 0; z < HMAP_SIZE; ++z)
      for (int x = 0; x < HMAP_SIZE; ++x) {
        const float* t = reinterpret_cast<const float*>(p + size_t(z) * pitch) + 2 * x;
        const HeightmapData::Water& w = HeightmapData::water[hm_index(x, z)];
        wrong += std::memcmp(&t[0], &w.depth, 4) != 0 || std::memcmp(&t[1], &w.foam, 4) != 0;
      }
    unlock_texture(map_fluid_tex);
    EXPECT_EQ(wrong, 0) << c.name;
  }
}
