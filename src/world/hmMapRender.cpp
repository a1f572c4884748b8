// World map renderer: the surface colours, the fluid squares and the land's light,
// painted into the 512 x 512 map texture at every full refresh of the terrain.
#include "world/hmMapRender.h"

#include <cmath>
#include <cstring>

#include "core/debug.h"
#include "render/d3dDevice.h"
#include "render/d3dRender.h"
#include "render/d3dVbuf.h"
#include "render/renderTarget.h"
#include "render/shaders.h"
#include "render/texture.h"
#include "world/hmData.h"
#include "world/hmRender.h"

using namespace HeightmapData;
using namespace HeightmapRenderer;

Shader *map_surf_shader, *map_water_shader, *map_light_shader;
VertexBuffer* map_water_vb;
IndexBuffer* map_water_ib;
IDirect3DVertexDeclaration9* map_water_decl;
int map_water_k1, map_water_k2;

#pragma pack(push, 1)
struct MapWaterVertex {
  int16_t x, z;
  float depth, foam;
};
#pragma pack(pop)
static_assert(sizeof(MapWaterVertex) == 12, "map water vertex");

static const VsdElement map_water_vsd[] = {VSD_ELEM(0, 0, VSDT_SHORT2, VSDU_POSITION, 0),
                                           VSD_ELEM(4, 0, VSDT_FLOAT2, VSDU_TEXCOORD, 0), VSD_END};

void init_map_render() {
  map_water_decl = get_vertex_decl(map_water_vsd);
  mapTex = create_render_target(MAP_TEX_SIZE, MAP_TEX_SIZE, TEXFMT_A8R8G8B8);
  if (!mapTex || !mapTex->tex) fatal("can't create world map texture");
  map_water_vb = create_vertex_buffer(MAP_VERTS * MAP_VERTS * sizeof(MapWaterVertex), BUF_DYNAMIC);
  if (!map_water_vb) fatal("Can't create map water VB");
  map_water_ib = create_index_buffer(MAP_WATER_IB_SIZE, BUF_DYNAMIC);
  if (!map_water_ib) fatal("Can't create map water IB");
  map_surf_shader = create_shader("map_surf.sh", nullptr);
  map_water_shader = create_shader("map_water.sh", nullptr);
  map_light_shader = create_shader(land_render_hq ? "map_light.sh" : "map_light_low.sh", nullptr);
}

void close_map_render() {
  Shader** shaders[] = {&map_surf_shader, &map_water_shader, &map_light_shader};
  for (Shader** s : shaders) {
    if (*s) destroy_shader(*s);
    *s = nullptr;
  }
  if (map_water_vb) release_vertex_buffer(map_water_vb);
  if (map_water_ib) release_index_buffer(map_water_ib);
  if (mapTex) release_texture(mapTex);
  map_water_vb = nullptr;
  map_water_ib = nullptr;
  mapTex = nullptr;
  map_water_decl = nullptr;
  map_water_k1 = map_water_k2 = 0;
}

static bool wet(int x, int z) { return std::fabs(water[hm_index(x, z)].depth) > 0.01f; }

void build_map_water_indices(uint16_t* out, int& k1, int& k2) {
  k1 = k2 = 0;
  uint16_t* ip = out;
  for (int group = 0; group < 2; group++) {
    int z0 = group ? 254 : 0, z1 = group ? 256 : 254;
    for (int z = z0; z < z1; z++) {
      int base = group ? MAP_VERTS * (z - 254) : MAP_VERTS * z;
      for (int x = 0; x < HMAP_SIZE; x++) {
        if (!wet(x, z) && !wet(x + 1, z) && !wet(x, z + 1) && !wet(x + 1, z + 1)) continue;
        int v = base + x;
        const uint16_t tri[6] = {uint16_t(v),     uint16_t(v + 1),   uint16_t(v + MAP_VERTS),
                                 uint16_t(v + 1), uint16_t(v + MAP_VERTS + 1), uint16_t(v + MAP_VERTS)};
        std::memcpy(ip, tri, sizeof(tri));
        ip += 6;
        (group ? k2 : k1)++;
      }
    }
  }
}

static const float map_uv_tm[4] = {0.5f, -0.5f, 0.501953125f, 0.501953125f};
static const float map_full_quad[4] = {1, 1, 0, 0};

void render_map_texture() {
  if (!mapTex) return;
  set_render_target(mapTex, 0, false);
  set_blend_none();
  set_shader(map_surf_shader);
  set_texture(0, colrTex);
  set_texture(1, topcTex);
  set_texture(2, detailTex);
  for (int s = 0; s < 3; s++) set_texture_address(s, 0);
  set_vs_constants(17, map_uv_tm, 1);
  set_vs_constants(16, map_full_quad, 1);
  draw_postfx();

  uint16_t* ip = static_cast<uint16_t*>(lock_index_buffer(map_water_ib, 0, 0));
  G_ASSERT(ip);
  build_map_water_indices(ip, map_water_k1, map_water_k2);
  unlock_index_buffer(map_water_ib);
  if (map_water_k1 || map_water_k2) {
    MapWaterVertex* vp = static_cast<MapWaterVertex*>(lock_vertex_buffer(map_water_vb, 0, 0));
    G_ASSERT(vp);
    for (int z = 0; z < MAP_VERTS; z++)
      for (int x = 0; x < MAP_VERTS; x++) {
        const Water& w = water[hm_index(x, z)];
        *vp++ = MapWaterVertex{int16_t(x), int16_t(z), w.depth, w.foam};
      }
    unlock_vertex_buffer(map_water_vb);
    set_blend_alpha();
    set_vertex_decl(map_water_decl);
    set_shader(map_water_shader);
    set_vertex_buffer(0, map_water_vb, 0, sizeof(MapWaterVertex));
    set_index_buffer(map_water_ib);
    if (map_water_k1) draw_indexed(D3DPT_TRIANGLELIST, 0, 0, MAP_VERTS * MAP_VERTS, 0, 2 * map_water_k1);
    if (map_water_k2)
      draw_indexed(D3DPT_TRIANGLELIST, MAP_SECOND_BASE, 0, 3 * MAP_VERTS, 6 * map_water_k1, 2 * map_water_k2);
  }

  set_shader(map_light_shader);
  set_texture(0, land_render_hq ? aperRt[aperCur] : normRt[normCur]);
  set_texture_address(0, 0);
  set_blend_multiply();
  draw_postfx();
  set_blend_none();
}
