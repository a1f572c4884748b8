// The house tiles' building pieces: the table in tile order, and the generated
// models fitting every cell of every house template once turned by the cell's digit.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "render/renderInst.h"
#include "world/hmGen.h"
#include "world/hmRender.h"

using namespace HeightmapRenderer;

namespace {

// What the tests need of a ".r3d" model: its names and vertex positions.
struct PieceModel {
  std::string shader, cls;
  std::vector<float> xyz;
  bool ok = false;
};

PieceModel read_piece(const char* name) {
  PieceModel m;
  std::ifstream f(std::string(QM_BIN_DIR) + "/meshes/" + name + ".r3d", std::ios::binary);
  std::vector<uint8_t> b((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  size_t at = 8;
  auto need = [&](size_t n) { return at + n <= b.size(); };
  auto u8 = [&]() { return need(1) ? b[at++] : 0; };
  auto i32 = [&]() {
    int32_t v = 0;
    if (need(4)) std::memcpy(&v, &b[at], 4), at += 4;
    return v;
  };
  auto str = [&]() {
    size_t n = u8();
    std::string s = need(n + 1) ? std::string(reinterpret_cast<const char*>(&b[at]), n) : "";
    at += n + 1;
    return s;
  };
  if (b.size() < 8) return m;
  m.shader = str();
  m.cls = str();
  for (int t = u8(); t > 0; t--) str();
  at += 16 * size_t(u8()) + 16;
  at += 6 * size_t(u8());
  int stride = i32(), count = i32();
  i32();  // triangles
  if (stride < 12 || count <= 0 || !need(size_t(stride) * size_t(count))) return m;
  for (int v = 0; v < count; v++) {
    float p[3];
    std::memcpy(p, &b[at + size_t(v) * stride], 12);
    m.xyz.insert(m.xyz.end(), p, p + 3);
  }
  m.ok = true;
  return m;
}

}  // namespace

TEST(HouseTiles, TableHoldsTheBuildingRenderersInTileOrder) {
  ASSERT_EQ(num_house_tiles, 19);
  // The building renderers are the last 19 named ones, constructed in tile order.
  for (int i = 0; i < num_house_tiles; i++) {
    EXPECT_EQ(static_cast<InstRender*>(house_tile_info[i]), named_inst_renderers[NAMED_INST_RENDERERS - 19 + i]) << i;
    EXPECT_EQ(house_tile_info[i]->getInstStride(), int(sizeof(BuildingInstData)));
    PieceModel m = read_piece(house_tile_names[i]);
    ASSERT_TRUE(m.ok) << house_tile_names[i];
    EXPECT_EQ(m.cls, "Building") << house_tile_names[i];
    EXPECT_EQ(m.shader, "building.sh") << house_tile_names[i];
  }
  EXPECT_STREQ(house_tile_names[0], "roof_corner");
  EXPECT_STREQ(house_tile_names[9], "castle_wall1");
  EXPECT_STREQ(house_tile_names[18], "castle_corner2");
}

// A piece spans y 0 (the cell's lowest corner) to 1 (its highest). Turned by the
// low two bits of the cell's digit as the building shader turns it, its top must
// reach every corner of the land round the cell (else the cell shows a notch or a
// hole), follow the land where it stays below 1 (roofs, slants) and reach below 0.
TEST(HouseTiles, EveryTemplateCellIsCoveredByItsTurnedPiece) {
  std::vector<PieceModel> pieces;
  for (int i = 0; i < num_house_tiles; i++) pieces.push_back(read_piece(house_tile_names[i]));
  for (const PieceModel& p : pieces) ASSERT_TRUE(p.ok);
  int cells = 0;
  for (int t = 0; t < HeightmapData::NUM_HOUSE_TEMPLATES; t++) {
    const HeightmapData::HouseTemplate& ht = HeightmapData::house_templates[t];
    auto vertex = [&](int i, int j) { return float(ht.heights[(ht.h - i) * (ht.w + 1) + j] - '0'); };
    for (int i = 0; i < ht.h; i++)
      for (int j = 0; j < ht.w; j++) {
        int at = (ht.h - i - 1) * ht.w + j;
        if (ht.tiles[at] == '.') continue;
        int tile = ht.tiles[at] - 'a', turn = (ht.digits[at] - '0') & 3;
        ASSERT_GE(tile, 0);
        ASSERT_LT(tile, num_house_tiles);
        float c[2][2] = {{vertex(i, j), vertex(i + 1, j)}, {vertex(i, j + 1), vertex(i + 1, j + 1)}};  // [x][z]
        float lo = std::fmin(std::fmin(c[0][0], c[0][1]), std::fmin(c[1][0], c[1][1]));
        float hi = std::fmax(std::fmax(c[0][0], c[0][1]), std::fmax(c[1][0], c[1][1]));
        float range = hi > lo ? hi - lo : 1.0f;
        const PieceModel& m = pieces[size_t(tile)];
        float cs = std::round(std::cos(turn * 1.5707963f)), sn = std::round(std::sin(turn * 1.5707963f));
        float top[2][2] = {{-1e9f, -1e9f}, {-1e9f, -1e9f}}, bottom = 1e9f, highest = -1e9f;  // [local x][local z]
        for (size_t v = 0; v < m.xyz.size(); v += 3) {
          float x = m.xyz[v], y = m.xyz[v + 1], z = m.xyz[v + 2];
          bottom = std::fmin(bottom, y);
          highest = std::fmax(highest, y);
          if (std::fabs(std::fabs(x) - 0.5f) > 1e-4f || std::fabs(std::fabs(z) - 0.5f) > 1e-4f) continue;
          float& corner = top[x > 0][z > 0];
          corner = std::fmax(corner, y);
        }
        for (int lx = 0; lx < 2; lx++)
          for (int lz = 0; lz < 2; lz++) {
            float x = lx ? 0.5f : -0.5f, z = lz ? 0.5f : -0.5f;
            float wx = cs * x + sn * z, wz = -sn * x + cs * z;  // the shader's turn
            float land = hi > lo ? (c[wx > 0][wz > 0] - lo) / range : 1.0f;
            const char* tag = lz ? "inner" : "outer";
            EXPECT_GE(top[lx][lz], land - 1e-3f)
                << "template " << t << " cell (" << j << ", " << i << ") tile " << ht.tiles[at] << " " << tag << " " << lx;
            // On the inside, below its top, the piece follows the land (roofs, slants).
            if (lz && top[lx][lz] < 1.0f - 1e-3f) {
              EXPECT_NEAR(top[lx][lz], land, 1e-3f)
                  << "template " << t << " cell (" << j << ", " << i << ") tile " << ht.tiles[at] << " " << lx;
            }
          }
        EXPECT_LT(bottom, 0.0f) << ht.tiles[at];
        EXPECT_LE(highest, 1.2f) << ht.tiles[at];  // battlements at most
        cells++;
      }
  }
  EXPECT_EQ(cells, 264 + 16 + 16 + 40 + 40);  // the castle, the tower twice, the two halls
}
