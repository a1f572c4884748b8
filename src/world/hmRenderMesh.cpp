// Terrain renderer, meshes round the camera: the frame's fluid levels, the patch
// instances and land squares of the 256 x 256 grid centred on the camera cell, the
// horizon ring and the water and lava lists. Positions are unwrapped, cells wrap.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <vector>

#include "core/debug.h"
#include "gameobj_api/gameobjApi.h"
#include "render/d3dRender.h"
#include "render/d3dVbuf.h"
#include "render/viewPlanes.h"
#include "world/hmData.h"
#include "world/hmRender.h"

using namespace HeightmapData;
using namespace HeightmapRenderer;

static constexpr float NO_FLUID = -FLT_MAX;

void calc_frame_water_levels(float a) {
  int cur = water_levels_toggle & 1;
  for (int i = 0; i < HMAP_CELLS; i++) {
    const FluidLevels& p = water_levels[i][cur ^ 1];
    const FluidLevels& n = water_levels[i][cur];
    FluidLevels& o = frame_water_levels[i];
    o.water = p.water == NO_FLUID ? n.water : n.water == NO_FLUID ? p.water : p.water + (n.water - p.water) * a;
    o.lava = p.lava == NO_FLUID ? n.lava : n.lava == NO_FLUID ? p.lava : p.lava + (n.lava - p.lava) * a;
  }
}

void land_grid_origin(float camX, float camZ, int& cx, int& cz, int& ox, int& oz) {
  cx = hm_floor(camX + 0.5f);
  cz = hm_floor(camZ + 0.5f);
  ox = cx - 128;
  oz = cz - 128;
}

// House cells as bits, gathered in one pass over the grid each frame: the meshes
// visit cells nearest first, and reading the surface records in that order misses
// the cache at almost every cell.
static uint32_t house_bits[HMAP_CELLS / 32];

static void gather_house_cells() {
  for (int w = 0; w < HMAP_CELLS / 32; w++) {
    uint32_t m = 0;
    for (int b = 0; b < 32; b++) m |= uint32_t(surface[w * 32 + b].groundType() == GT_HOUSE) << b;
    house_bits[w] = m;
  }
}

static bool is_house(int x, int z) {
  int i = hm_index(x, z);
  return house_bits[i >> 5] >> (i & 31) & 1;
}

static void render_building(int x, int z) {
  gameobj::render_building(&surface[hm_index(x, z)], x, z);
}

static bool in_inst_block(int i, int l) {
  return i >= INST_FIRST && i < INST_FIRST + INST_SIZE && l >= INST_FIRST && l < INST_FIRST + INST_SIZE;
}

static uint16_t* put_quad(uint16_t* ip, int w, int stride) {
  ip[0] = uint16_t(w);
  ip[1] = uint16_t(w + stride);
  ip[2] = uint16_t(w + 1);
  ip[3] = uint16_t(w + 1);
  ip[4] = uint16_t(w + stride);
  ip[5] = uint16_t(w + stride + 1);
  return ip + 6;
}

static bool in_disc(int i, int l) {
  int a = 2 * i - 255, b = 2 * l - 255;
  return a * a + b * b <= 67600;
}

// The squares of the instanced block and of the land list round it, nearest to the
// camera first (it stands at the grid's centre), so that the depth test rejects the
// land behind the near hills before it is shaded. The land list goes by blocks of
// 8 x 8 squares, each in row order, so that neighbouring squares that share
// vertices follow one another.
struct GridCell {
  uint8_t i, l;
};
struct NearFirstOrder {
  static constexpr int BLOCK = 8;
  std::vector<GridCell> inst, land;
  NearFirstOrder() {
    for (int l = 0; l < HMAP_SIZE - 1; l++)
      for (int i = 0; i < HMAP_SIZE - 1; i++)
        if (in_inst_block(i, l)) inst.push_back({uint8_t(i), uint8_t(l)});
    std::stable_sort(inst.begin(), inst.end(), [](GridCell a, GridCell b) { return ring(a) < ring(b); });
    std::vector<GridCell> blocks;
    for (int bl = 0; bl < HMAP_SIZE; bl += BLOCK)
      for (int bi = 0; bi < HMAP_SIZE; bi += BLOCK) blocks.push_back({uint8_t(bi), uint8_t(bl)});
    auto centre_ring = [](GridCell b) { return ring({uint8_t(b.i + BLOCK / 2), uint8_t(b.l + BLOCK / 2)}); };
    std::stable_sort(blocks.begin(), blocks.end(),
                     [&](GridCell a, GridCell b) { return centre_ring(a) < centre_ring(b); });
    for (GridCell b : blocks)
      for (int l = b.l; l < b.l + BLOCK && l < HMAP_SIZE - 1; l++)
        for (int i = b.i; i < b.i + BLOCK && i < HMAP_SIZE - 1; i++)
          if (!in_inst_block(i, l) && in_disc(i, l)) land.push_back({uint8_t(i), uint8_t(l)});
  }
  static int ring(GridCell c) {
    int a = 2 * c.i - 255, b = 2 * c.l - 255;
    return a * a + b * b;
  }
};
static const NearFirstOrder& near_first() {
  static const NearFirstOrder order;
  return order;
}

// The view's side planes, each turned outward by a few degrees so that the frame's
// sub-pixel jitter cannot uncover a square that was left out. A square is left out
// when its four corners lie beyond one plane: its triangles, and the bilinear patch
// of an instance, stay inside the hull of those corners. Planes of all zeros (no
// view set yet) leave everything in.
struct SquareCull {
  vec4f a, b, c, d;  // the four planes' x, y, z and constant terms, one plane per lane

  SquareCull() {
    vec4f f = cur_view_itm.forward, p = cur_view_itm.pos;
    float pl[4][4];
    for (int i = 0; i < 4; i++) {
      const vec4float& q = cur_clip_planes[i];
      vec4f n = v_make(q.x, q.y, q.z, 0);
      // n - k f still passes through the camera; k = 0.05 widens by about 3 degrees.
      if (v_getx(v_len3sq(n)) > 0) n = v_sub(n, v_mul(f, 0.05f));
      pl[0][i] = v_getx(n);
      pl[1][i] = v_gety(n);
      pl[2][i] = v_getz(n);
      pl[3][i] = -(pl[0][i] * v_getx(p) + pl[1][i] * v_gety(p) + pl[2][i] * v_getz(p));
    }
    a = v_ldu(pl[0]);
    b = v_ldu(pl[1]);
    c = v_ldu(pl[2]);
    d = v_ldu(pl[3]);
  }

  // Corner heights h00 (x, z), h10 (x + 1, z), h01 (x, z + 1), h11 (x + 1, z + 1).
  bool outside(int x, int z, float h00, float h10, float h01, float h11) const {
    vec4f ex = v_add(v_mul(a, v_splats(float(x))), v_add(v_mul(c, v_splats(float(z))), d));
    vec4f ex1 = v_add(ex, a), ez1 = v_add(ex, c), ex1z1 = v_add(ex1, c);
    vec4f m = v_cmp_gt(v_add(ex, v_mul(b, v_splats(h00))), v_zero());
    m = v_and(m, v_cmp_gt(v_add(ex1, v_mul(b, v_splats(h10))), v_zero()));
    m = v_and(m, v_cmp_gt(v_add(ez1, v_mul(b, v_splats(h01))), v_zero()));
    m = v_and(m, v_cmp_gt(v_add(ex1z1, v_mul(b, v_splats(h11))), v_zero()));
    return v_signmask(m) != 0;
  }
};

// A triangle of the land lists faces up, so the device, culling counter-clockwise
// triangles, keeps it where the eye e sees it from its front: dot(n, e - a) > 0 for
// its normal n and its first vertex a. A square goes only when both of its
// triangles fail by more than a rounding margin. Over a grid square of side s with
// corner heights h00 (x, z), h10 (x + s, z), h01 (x, z + s), h11 (x + s, z + s), the
// triangles (x, z), (x, z + s), (x + s, z) and (x + s, z), (x, z + s), (x + s, z + s)
// have the normals (h00 - h10, s, h00 - h01) and (h01 - h11, s, h10 - h11), the
// cross products of their edges divided by s.
static float facing(float ex, float ey, float ez, float ax, float ay, float az, float nx, float ny, float nz) {
  float dx = ex - ax, dy = ey - ay, dz = ez - az;
  float d = nx * dx + ny * dy + nz * dz;
  float margin = 1e-4f * (std::fabs(nx) + std::fabs(ny) + std::fabs(nz)) * (std::fabs(dx) + std::fabs(dy) + std::fabs(dz));
  return d + margin;
}

static bool grid_square_faces_away(float ex, float ey, float ez, float x, float z, float s, float h00, float h10,
                                   float h01, float h11) {
  return facing(ex, ey, ez, x, h00, z, h00 - h10, s, h00 - h01) < 0 &&
         facing(ex, ey, ez, x + s, h10, z, h01 - h11, s, h10 - h11) < 0;
}

// (w, w + 256, w + 1) and (w + 1, w + 256, w + 257) of put_quad
bool land_square_faces_away(float ex, float ey, float ez, int x, int z, float h00, float h10, float h01, float h11) {
  return grid_square_faces_away(ex, ey, ez, float(x), float(z), 1.0f, h00, h10, h01, h11);
}

// The same for the 32 triangles of a near cell's patch, its 5 x 5 vertices on the
// bilinear surface over the corners as the instanced shader places them.
bool land_patch_faces_away(float ex, float ey, float ez, int x, int z, float h00, float h10, float h01, float h11) {
  float hv[5][5];
  for (int j = 0; j < 5; j++) {
    float w = float(j) * 0.25f;
    for (int i = 0; i < 5; i++) {
      float u = float(i) * 0.25f;
      hv[j][i] = (h00 * (1 - u) + h10 * u) * (1 - w) + (h01 * (1 - u) + h11 * u) * w;
    }
  }
  float fx = float(x), fz = float(z);
  for (int r = 0; r < 4; r++)
    for (int c = 0; c < 4; c++)
      if (!grid_square_faces_away(ex, ey, ez, fx + float(c) * 0.25f, fz + float(r) * 0.25f, 0.25f, hv[r][c],
                                  hv[r][c + 1], hv[r + 1][c], hv[r + 1][c + 1]))
        return false;
  return true;
}

// Vertices that a square of this frame's lists uses: bit 0 the water's, bit 1 the
// lava's (the land list, built first, uses bit 0 too). Only those are written.
static uint8_t used_vertex[HMAP_CELLS];
static uint8_t used_row[HMAP_SIZE];

static void mark_quad(uint8_t bit, int w) {
  used_vertex[w] |= bit;
  used_vertex[w + 1] |= bit;
  used_vertex[w + 256] |= bit;
  used_vertex[w + 257] |= bit;
  used_row[w >> 8] |= bit;
  used_row[(w >> 8) + 1] |= bit;
}

static void clear_used() {
  std::memset(used_vertex, 0, sizeof(used_vertex));
  std::memset(used_row, 0, sizeof(used_row));
}

void build_land_mesh(int cx, int cz, float) {
  const SquareCull cull;
  int ox = cx - 128, oz = cz - 128;
  float ex = v_getx(cur_view_itm.pos), ey = v_gety(cur_view_itm.pos), ez = v_getz(cur_view_itm.pos);
  clear_house_pieces();
  gather_house_cells();
  // Instances of the near block, houses handed to the module.
  PatchInstance* v = static_cast<PatchInstance*>(lock_vertex_buffer(instVb, 0, 0));
  G_ASSERT_FILE(v, "hmRender");
  int n = 0;
  for (const GridCell& g : near_first().inst) {
    int x = ox + g.i, z = oz + g.l;
    if (is_house(x, z)) {
      render_building(x, z);
      continue;
    }
    float h00 = curh[hm_index(x, z)], h10 = curh[hm_index(x + 1, z)];
    float h01 = curh[hm_index(x, z + 1)], h11 = curh[hm_index(x + 1, z + 1)];
    if (cull.outside(x, z, h00, h10, h01, h11) ||
        (land_skip_back_squares && land_patch_faces_away(ex, ey, ez, x, z, h00, h10, h01, h11)))
      continue;
    PatchInstance& p = v[n++];
    p.x = int16_t(x);
    p.z = int16_t(z);
    p.h[0] = h00;
    p.h[1] = h10;
    p.h[2] = h01;
    p.h[3] = h11;
  }
  unlock_vertex_buffer(instVb);
  numInstances = n;

  clear_used();
  uint16_t* ip = static_cast<uint16_t*>(lock_index_buffer(landIb, 0, 0));
  G_ASSERT_FILE(ip, "hmRender");
  uint16_t* start = ip;
  for (const GridCell& g : near_first().land) {
    int x = ox + g.i, z = oz + g.l;
    if (is_house(x, z)) {
      render_building(x, z);
      continue;
    }
    float h00 = curh[hm_index(x, z)], h10 = curh[hm_index(x + 1, z)];
    float h01 = curh[hm_index(x, z + 1)], h11 = curh[hm_index(x + 1, z + 1)];
    if (cull.outside(x, z, h00, h10, h01, h11) ||
        (land_skip_back_squares && land_square_faces_away(ex, ey, ez, x, z, h00, h10, h01, h11)))
      continue;
    int w = 256 * g.l + g.i;
    ip = put_quad(ip, w, 256);
    mark_quad(1, w);
  }
  unlock_index_buffer(landIb);
  numLandQuads = int(ip - start) / 6;

  LandVertex* vp = static_cast<LandVertex*>(lock_vertex_buffer(landVb, 0, 0));
  G_ASSERT_FILE(vp, "hmRender");
  for (int k = 0; k < HMAP_SIZE; k++) {
    if (!used_row[k]) continue;
    for (int i = 0; i < HMAP_SIZE; i++) {
      int w = 256 * k + i;
      if (!used_vertex[w]) continue;
      int x = ox + i, z = oz + k;
      vp[w] = LandVertex{int16_t(x), int16_t(z), curh[hm_index(x, z)]};
    }
  }
  unlock_vertex_buffer(landVb);
}

void fill_ring_indices() {
  uint16_t* ip = static_cast<uint16_t*>(lock_index_buffer(ringIb, 0, 0));
  G_ASSERT_FILE(ip, "hmRender");
  uint16_t* start = ip;
  for (int j = 0; j < HORIZON_SIZE - 1; j++)
    for (int i = 0; i < HORIZON_SIZE - 1; i++) {
      int a = 2 * i - 191, b = 2 * j - 191;
      if (a * a + b * b >= 3844) ip = put_quad(ip, HORIZON_SIZE * j + i, HORIZON_SIZE);
    }
  unlock_index_buffer(ringIb);
  numRingQuads = int(ip - start) / 6;
}

// Multiples of 4 at or below v.
static int floor4(int v) { return v & ~3; }

void build_horizon_mesh(int cx, int cz, float camX, float camZ) {
  int x0 = floor4(cx - 383), z0 = floor4(cz - 383);
  LandVertex* vp = static_cast<LandVertex*>(lock_vertex_buffer(horizonVb, 0, 0));
  G_ASSERT_FILE(vp, "hmRender");
  for (int j = 0; j < HORIZON_SIZE; j++)
    for (int i = 0; i < HORIZON_SIZE; i++) {
      int x = x0 + 4 * i, z = z0 + 4 * j;
      int c = hm_index(x, z);
      float h = curh[c];
      if (frame_water_levels[c].water > h) h = frame_water_levels[c].water;
      if (frame_water_levels[c].lava > h) h = frame_water_levels[c].lava;
      float ddx = x - camX, ddz = z - camZ;
      float d = std::sqrt(ddx * ddx + ddz * ddz);
      if (d > 128.0f) {
        float e = (d - 128.0f) / 256.0f;
        h -= 128.0f * e * e;
      }
      *vp++ = LandVertex{int16_t(x), int16_t(z), h};
    }
  unlock_vertex_buffer(horizonVb);
}

int16_t hm_round_i16(float v) {
  if (v != v) return 0;
  float r = std::nearbyint(v);
  return int16_t(r > 32767.0f ? 32767.0f : r < -32768.0f ? -32768.0f : r);
}

void build_fluid_mesh(int cx, int cz, float a) {
  const SquareCull cull;
  int ox = cx - 128, oz = cz - 128;
  bool hq = land_render_hq;
  bool flows = flow_coords[0] && flow_coords[1];
  int stride = hq ? int(sizeof(FluidVertexHigh)) : int(sizeof(FluidVertexLow));

  clear_used();
  uint16_t* ip = static_cast<uint16_t*>(lock_index_buffer(waterIb, 0, 0));
  G_ASSERT_FILE(ip, "hmRender");
  uint16_t* lp = static_cast<uint16_t*>(lock_index_buffer(lavaIb, 0, 0));
  G_ASSERT_FILE(lp, "hmRender");
  uint16_t *w0 = ip, *l0 = lp;
  for (int l = 0; l < HMAP_SIZE - 1; l++)
    for (int i = 0; i < HMAP_SIZE - 1; i++) {
      if (!in_disc(i, l)) continue;
      int x = ox + i, z = oz + l;
      const FluidLevels& a0 = frame_water_levels[hm_index(x, z)];
      const FluidLevels& a1 = frame_water_levels[hm_index(x + 1, z)];
      const FluidLevels& a2 = frame_water_levels[hm_index(x, z + 1)];
      const FluidLevels& a3 = frame_water_levels[hm_index(x + 1, z + 1)];
      int w = 256 * l + i;
      if (a0.water != NO_FLUID && a1.water != NO_FLUID && a2.water != NO_FLUID && a3.water != NO_FLUID &&
          !cull.outside(x, z, a0.water, a1.water, a2.water, a3.water)) {
        ip = put_quad(ip, w, 256);
        mark_quad(1, w);
      }
      if (a0.lava != NO_FLUID && a1.lava != NO_FLUID && a2.lava != NO_FLUID && a3.lava != NO_FLUID &&
          !cull.outside(x, z, a0.lava, a1.lava, a2.lava, a3.lava)) {
        lp = put_quad(lp, w, 256);
        mark_quad(2, w);
      }
    }
  unlock_index_buffer(waterIb);
  unlock_index_buffer(lavaIb);
  numWaterQuads = int(ip - w0) / 6;
  numLavaQuads = int(lp - l0) / 6;

  uint8_t* vp = static_cast<uint8_t*>(lock_vertex_buffer(waterVb, 0, 0));
  G_ASSERT_FILE(vp, "hmRender");
  uint8_t* lv = static_cast<uint8_t*>(lock_vertex_buffer(lavaVb, 0, 0));
  G_ASSERT_FILE(lv, "hmRender");
  int fc = flow_coords_toggle & 1;
  for (int k = 0; k < HMAP_SIZE; k++) {
    if (!used_row[k]) continue;
    for (int i = 0; i < HMAP_SIZE; i++) {
      int w = 256 * k + i;
      uint8_t use = used_vertex[w];
      if (!use) continue;
      int x = ox + i, z = oz + k;
      int c = hm_index(x, z);
      const FluidLevels& fl = frame_water_levels[c];
      float over = fl.lava - curh[c];
      if (!(over > 0.0f)) over = 0.0f;
      uint8_t* wd = vp + size_t(w) * stride;
      uint8_t* ld = lv + size_t(w) * stride;
      if (hq) {
        float flow[4] = {0, 0, 0, 0};
        if (flows) {
          const FlowCoord* p = flow_coords[fc ^ 1][c];
          const FlowCoord* n = flow_coords[fc][c];
          flow[0] = p[0].u + (n[0].u - p[0].u) * a;
          flow[1] = p[0].v + (n[0].v - p[0].v) * a;
          flow[2] = p[1].u + (n[1].u - p[1].u) * a;
          flow[3] = p[1].v + (n[1].v - p[1].v) * a;
        }
        const Water& t0 = tmpw[c];
        const Water& t1 = water[c];
        float foam = t0.foam + (t1.foam - t0.foam) * a;
        float s0 = t0.vx * t0.vx + t0.vz * t0.vz, s1 = t1.vx * t1.vx + t1.vz * t1.vz;
        int16_t speed = hm_round_i16(256.0f * (s0 + (s1 - s0) * a));
        if (use & 1) {
          FluidVertexHigh wv{int16_t(x), int16_t(z), fl.water, {flow[0], flow[1], flow[2], flow[3]},
                             hm_round_i16(256.0f * foam), speed};
          std::memcpy(wd, &wv, sizeof(wv));
        }
        if (use & 2) {
          FluidVertexHigh lava{int16_t(x), int16_t(z), fl.lava, {flow[0], flow[1], flow[2], flow[3]},
                               hm_round_i16(1024.0f * over), speed};
          std::memcpy(ld, &lava, sizeof(lava));
        }
      } else {
        if (use & 1) {
          float foam = tmpw[c].foam + (water[c].foam - tmpw[c].foam) * a;
          FluidVertexLow wv{int16_t(x), int16_t(z), fl.water, foam};
          std::memcpy(wd, &wv, sizeof(wv));
        }
        if (use & 2) {
          FluidVertexLow lava{int16_t(x), int16_t(z), fl.lava, over};
          std::memcpy(ld, &lava, sizeof(lava));
        }
      }
    }
  }
  unlock_vertex_buffer(waterVb);
  unlock_vertex_buffer(lavaVb);
}
