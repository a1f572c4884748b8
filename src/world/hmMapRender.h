// The world map renderer: paints the whole world (ground and surface colours, fluid
// areas, the land's light) into HeightmapRenderer::mapTex. Owns the map's shaders and
// its water vertex and index buffers.
#pragma once
#include <cstdint>

struct Shader;
struct VertexBuffer;
struct IndexBuffer;
struct IDirect3DVertexDeclaration9;

constexpr int MAP_TEX_SIZE = 512;
constexpr int MAP_VERTS = 257;  // the map's cell corners per row, the last repeating the first
constexpr int MAP_WATER_IB_SIZE = 393216;
constexpr int MAP_SECOND_BASE = 254 * MAP_VERTS;  // base vertex of the rows 254 and 255

extern Shader *map_surf_shader, *map_water_shader, *map_light_shader;
extern VertexBuffer* map_water_vb;
extern IndexBuffer* map_water_ib;
extern IDirect3DVertexDeclaration9* map_water_decl;
// Fluid squares of the last refresh: rows 0..253 and rows 254..255.
extern int map_water_k1, map_water_k2;

void init_map_render();
void close_map_render();
void render_map_texture();
// Writes the kept fluid squares' indices (both groups, first then second) into
// out (room for MAP_WATER_IB_SIZE) and their counts.
void build_map_water_indices(uint16_t* out, int& k1, int& k2);
