// Houses: every house cell becomes one building piece, chosen by its tile, turned by
// its digit and fitted between the lowest and highest of its four corner heights
// (the land round it meets those corners). The pieces' models load on first use.
#include "buildings.h"

#include <cmath>
#include <cstdio>

#include "render/renderInst.h"
#include "world/hmData.h"
#include "world/hmRender.h"

namespace {

// A tile past the table (a damaged world) still gets a piece: a plain block.
constexpr int FALLBACK_TILE = 1;
// Nearly flat cells get a slab this thick under their top.
constexpr float MIN_PIECE_HEIGHT = 0.5f;
// The pieces reach from 0.35 below their foot to 0.15 above their top (in piece
// heights); the culling sphere round the cell's centre at the foot covers them.
constexpr float PIECE_REACH = 1.5f;

BuildingInstRender* piece_renderer(int tile) {
  using namespace HeightmapRenderer;
  if (tile < 0 || tile >= num_house_tiles) tile = FALLBACK_TILE;
  BuildingInstRender* r = house_tile_info[tile];
  if (!r->mesh) {
    char path[96];
    std::snprintf(path, sizeof(path), "meshes/%s.r3d", house_tile_names[tile]);
    r->init(path);
  }
  return r;
}

}  // namespace

void render_building(HeightmapData::Surface* cell, int x, int z) {
  const float* h = HeightmapRenderer::curh;
  if (!cell || !h) return;
  float c[4] = {h[hm_index(x, z)], h[hm_index(x + 1, z)], h[hm_index(x, z + 1)], h[hm_index(x + 1, z + 1)]};
  float lo = c[0], hi = c[0];
  for (float v : c) {
    if (!std::isfinite(v)) return;  // no shape to fit
    lo = std::fmin(lo, v), hi = std::fmax(hi, v);
  }
  float scale = std::fmax(hi - lo, MIN_PIECE_HEIGHT);
  BuildingInstRender* r = piece_renderer(cell->houseTile());
  add_building_inst(*r, x, z, hi - scale, cell->houseDigit() & 3, scale, D3dColor(0xFFFFFFFFu),
                    0.75f + PIECE_REACH * scale);
}
