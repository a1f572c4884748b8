// World map: which fluid squares are drawn and in which of the two index groups,
// and the passes of one map refresh.
#include "land_fixture.h"

using namespace lrtest;

namespace {

struct Square {
  int x, z;
  bool operator==(const Square&) const = default;
};

// The squares of the map water index list, decoded from each square's first index.
std::vector<Square> map_squares(int& k1, int& k2) {
  std::vector<uint16_t> ix(MAP_WATER_IB_SIZE);
  build_map_water_indices(ix.data(), k1, k2);
  std::vector<Square> out;
  for (int q = 0; q < k1 + k2; q++) {
    int v = ix[6 * q];
    EXPECT_EQ(ix[6 * q + 1], v + 1);
    EXPECT_EQ(ix[6 * q + 2], v + 257);
    EXPECT_EQ(ix[6 * q + 4], v + 258);
    out.push_back(q < k1 ? Square{v % 257, v / 257} : Square{v % 257, v / 257 + 254});
  }
  return out;
}

}  // namespace

struct MapCase {
  const char* name;
  int x, z;
  float depth;
  int k1, k2;
  std::vector<Square> squares;
};

TEST_F(LandRender, MapFluidSquaresAndGroups) {
  const MapCase cases[] = {
      {"dry", 0, 0, 0.0f, 0, 0, {}},
      {"last cell", 255, 255, 0.5f, 0, 4, {{254, 254}, {255, 254}, {254, 255}, {255, 255}}},
      {"first cell", 0, 0, 0.5f, 2, 2, {{0, 0}, {255, 0}, {0, 255}, {255, 255}}},
      {"thin lava", 40, 30, -0.02f, 4, 0, {{39, 29}, {40, 29}, {39, 30}, {40, 30}}},
      {"film", 40, 30, 0.01f, 0, 0, {}},
  };
  for (const MapCase& c : cases) {
    HeightmapData::reset();
    HeightmapData::water[hm_index(c.x, c.z)].depth = c.depth;
    int k1 = -1, k2 = -1;
    std::vector<Square> sq = map_squares(k1, k2);
    EXPECT_EQ(k1, c.k1) << c.name;
    EXPECT_EQ(k2, c.k2) << c.name;
    EXPECT_EQ(sq, c.squares) << c.name;
  }
}

TEST_F(LandRender, MapRefreshDrawsWaterOnlyWhenThereIsFluid) {
  init_land_render();
  start_recording();
  render_map_texture();
  d3d_recording = false;
  EXPECT_EQ(d3d_recorded("DrawPrimitiveUP").size(), 2u);  // surface and light
  EXPECT_TRUE(d3d_recorded("DrawIndexedPrimitive").empty());

  HeightmapData::water[hm_index(0, 0)].depth = 1.0f;
  start_recording();
  render_map_texture();
  auto draws = stop_recording("DrawIndexedPrimitive");
  ASSERT_EQ(draws.size(), 2u);
  EXPECT_EQ(draws[0]->args[0], D3DPT_TRIANGLELIST);
  EXPECT_EQ(draws[0]->indices.size(), 12u);
  EXPECT_EQ(draws[1]->indices.size(), 12u);
  EXPECT_EQ(draws[1]->args[1], MAP_SECOND_BASE);  // the second group's base vertex
  EXPECT_EQ(map_water_k1, 2);
  EXPECT_EQ(map_water_k2, 2);
}
