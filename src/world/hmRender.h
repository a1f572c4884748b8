// The terrain renderer: the per-step GPU maps of the world (heights, normals, sky
// aperture, sun shadow, colours), the per-frame land, water, lava and horizon meshes
// round the camera, and their draw passes. Owns the HeightmapRenderer globals.
#pragma once
#include <cstdint>

#include "core/vec4f.h"

struct Texture;
struct Shader;
struct VertexBuffer;
struct IndexBuffer;
struct IDirect3DVertexDeclaration9;
class BuildingInstRender;
namespace HeightmapData {
struct Surface;
}

// Set by init, by request_hm_refresh and by the fluid levels' step: the next frame
// re-uploads the grid and recomputes the derived maps.
extern bool hm_full_refresh;
// The fluid levels' double buffer and flow fields: which pair / field was written
// last (0 or 1) and the flow counter (0..39). The fluid step advances them.
extern int water_levels_toggle;
extern int flow_coords_toggle;
extern int flow_counter;
// High quality (gfx_quality 1) as of the last init_land_render.
extern bool land_render_hq;
// The land lists leave out the squares and patches the device would cull as
// back-facing (on by default; off, it gets them and drops them).
extern bool land_skip_back_squares;

namespace HeightmapRenderer {

constexpr int INST_SIZE = 64;  // the instanced block of cells round the camera
constexpr int INST_FIRST = 95;  // its first row and column in the 256 x 256 grid
constexpr int MAX_INSTANCES = INST_SIZE * INST_SIZE;
constexpr int HORIZON_SIZE = 192;
constexpr int LAND_IB_SIZE = 365574;
constexpr int FLUID_IB_SIZE = 390150;
constexpr int RING_IB_SIZE = 218886;
constexpr int NORMAL_MAP_SIZE = 1024;

extern Texture* hmapTex;  // G16R16F: land + |fluid|, land
extern Texture* colrTex;  // R5G6B5 ground colours
extern Texture* topcTex;  // A8R8G8B8 surface-layer colours
extern Texture* normTex;  // the frame's normals (1024 x 1024)
extern Texture* normRt[2];
extern Texture* aperTex;  // the frame's aperture (high quality)
extern Texture* aperRt[2];
extern Texture* sunMap;  // scratch, then the frame's sun shadow
extern Texture* prevSunMap;
extern Texture* curSunMap;
extern Texture* detailTex;
extern Texture* foamTex;
extern Texture* lavaTex;
extern Texture* mapTex;  // the world map (hmMapRender)

extern int normCur, aperCur;  // which of the pair holds the current result

extern Shader *landShader, *landInstShader, *waterShader, *lavaShader, *normShader;
extern Shader* aperShader[3];
extern Shader *sunShadowShader, *blurShadowShader, *clearShadowShader, *interpShader, *horizonShader;

extern VertexBuffer *landVb, *instVb, *horizonVb, *waterVb, *lavaVb, *patchVb;
extern IndexBuffer *landIb, *ringIb, *waterIb, *lavaIb, *patchIb;
extern IDirect3DVertexDeclaration9 *landDecl, *instDecl, *fluidDecl;

// What the last update wrote.
extern int numInstances, numLandQuads, numRingQuads, numWaterQuads, numLavaQuads;
extern int cameraCellX, cameraCellZ;  // (cx, cz) of the last update

#pragma pack(push, 1)
struct LandVertex {
  int16_t x, z;
  float h;
};
struct PatchInstance {
  int16_t x, z;
  float h[4];  // (x, z), (x + 1, z), (x, z + 1), (x + 1, z + 1)
};
struct FluidVertexHigh {
  int16_t x, z;
  float level;
  float flow[4];
  int16_t foam, speed;  // lava: 1024 * depth over land instead of foam
};
struct FluidVertexLow {
  int16_t x, z;
  float level;
  float extra;  // water: foam, lava: depth over land
};
#pragma pack(pop)
static_assert(sizeof(LandVertex) == 8 && sizeof(PatchInstance) == 20, "land records");
static_assert(sizeof(FluidVertexHigh) == 28 && sizeof(FluidVertexLow) == 12, "fluid records");

// The building piece of each house tile ("a" .. "s"), and the model each one draws
// ("meshes/%s.r3d"). The module loads the pieces and queues the house cells into
// them while the land mesh is built; draw_land draws them.
constexpr int NUM_HOUSE_TILES = 19;
extern const int num_house_tiles;
extern BuildingInstRender* const house_tile_info[NUM_HOUSE_TILES];
extern const char* const house_tile_names[NUM_HOUSE_TILES];

}  // namespace HeightmapRenderer

void init_land_render();
void close_land_render();
void request_hm_refresh();
// The derived maps' contents are gone (device reset): the next refresh draws them all.
void forget_hm_map_inputs();
void update_land_render(float t);
// The per-step part of update_land_render: when a refresh is due, the uploads and
// the map passes (first in every update; benches time it alone).
void refresh_land_maps();
// Brings the world map texture up to date with the last refresh (when shown); true
// when it drew into it, which leaves the map texture as the render target.
bool update_map_texture();
void draw_land();
void draw_lava(float f);
void draw_water(float f);
void draw_horizon();
void draw_land_debug_vis();

// Steps of the refresh and of the frame (hmRenderMaps.cpp, hmRenderMesh.cpp).
// The height upload's result: which halves of the texels (land, land + fluid) differ
// from the last upload's, both after init or lost contents. An upload that changes
// no texel is skipped, as is a colour texture's.
enum { HMAP_LAND_MOVED = 1, HMAP_TOP_MOVED = 2 };
unsigned upload_hmap_tex();
void upload_color_textures();
// The next uploads are made in full; with contents_lost, as if nothing were uploaded.
void forget_uploaded_texels(bool contents_lost);
void calc_hm_normals(int x0, int z0, int nx, int nz);
void calc_hm_aperture(int x0, int z0, int nx, int nz);
void update_sun_shadow();
// The sun-shadow pass's band for the light direction: all lit (the sun near the
// zenith), all in shadow, or the tangents u < v of the occluder slopes between which
// the land shades, at most 20 deg apart, and the light's horizontal direction.
enum SunShadowBand { SUN_SHADOW_NONE, SUN_SHADOW_ALL, SUN_SHADOW_BAND };
SunShadowBand calc_sun_shadow_band(vec4f light, float& u, float& v, float& dx, float& dz);
// A fluid vertex's 16-bit value: nearest, limited to the type's range; NaN gives 0.
int16_t hm_round_i16(float v);
void interp_tex_pass(Texture* dest, Texture* prev, Texture* cur, float weight, int size);
// Half float of v, nearest even; magnitudes beyond the range give the largest finite half.
uint16_t float_to_half(float v);
void calc_frame_water_levels(float a);
// Camera cell and grid origin from a camera position.
void land_grid_origin(float camX, float camZ, int& cx, int& cz, int& ox, int& oz);
// Whether both triangles of the land square at (x, z) with corner heights h00 (x, z),
// h10 (x + 1, z), h01 (x, z + 1), h11 (x + 1, z + 1) turn their backs on an eye at
// (ex, ey, ez) by a clear margin: the device culls them, so the list leaves them out.
bool land_square_faces_away(float ex, float ey, float ez, int x, int z, float h00, float h10, float h01, float h11);
// The same for all 32 triangles of the cell's instanced patch.
bool land_patch_faces_away(float ex, float ey, float ez, int x, int z, float h00, float h10, float h01, float h11);
// Fill the vertex and index lists round the camera cell (cx, cz).
void build_land_mesh(int cx, int cz, float a);
void build_horizon_mesh(int cx, int cz, float camX, float camZ);
void build_fluid_mesh(int cx, int cz, float a);
void fill_ring_indices();
// House pieces (hmRenderHouse.cpp): drop what is queued, draw what is queued (and
// empty the queues), and release the pieces' models and shaders.
void clear_house_pieces();
void draw_house_pieces();
void close_house_pieces();
