// The world map renderer: paints the whole world (ground and surface colours, fluid
// areas, the land's light) into HeightmapRenderer::mapTex. Owns the map's shaders and
// the fluid texture its water pass reads.
#pragma once
#include <cstdint>

struct Shader;
struct Texture;

constexpr int MAP_TEX_SIZE = 512;

extern Shader *map_surf_shader, *map_water_shader, *map_light_shader;
// Depth and foam of every cell corner (G32R32F, 256 x 256), read by the water pass.
extern Texture* map_fluid_tex;
// Whether the last refresh found fluid on the map (and so drew the water pass).
extern bool map_has_fluid;

void init_map_render();
void close_map_render();
void render_map_texture();
// Writes the depth and foam of every cell into map_fluid_tex; true if any cell holds
// enough fluid (more than 0.01 deep) for the squares around it to be drawn.
bool upload_map_fluid();
