// The 256 x 256 toroidal world grid (namespace HeightmapData): heights, morph targets,
// fluid and surface cells, the one heap block they live in, the world-data block of
// saved games, placement marks and the height queries over the land.
#pragma once
#include <cstdint>

#include "core/vecmath.h"

class InputStream;
class OutputStream;

constexpr int HMAP_SIZE = 256;
constexpr int HMAP_SIZE_SHIFT = 8;
constexpr int HMAP_MASK = HMAP_SIZE - 1;
constexpr int HMAP_CELLS = HMAP_SIZE * HMAP_SIZE;

// Ground types (bits 0-3 of Surface::flags); GT_NONE is only an argument value.
enum { GT_NONE = -1, GT_HOUSE = 0, GT_ROCK = 1, GT_SAND = 2, GT_SOIL = 3 };
// Surface types (bits 4-7).
enum { ST_NONE = 0, ST_OPEN = 0, ST_GRASS = 1, ST_ASH = 2, ST_SNOW = 3, ST_ROAD = 4 };
// Mark bits (bits 24-31).
enum : uint32_t { MARK_OBJ = 1, MARK_PLACE = 2, MARK_HOUSE = 4, MARK_WATER = 8, MARK_PLACEMENT = 7 };

// Cell index of (x, z); any integer wraps round the torus.
inline int hm_index(int x, int z) { return ((z & HMAP_MASK) << HMAP_SIZE_SHIFT) | (x & HMAP_MASK); }

// The grid's rounding: floor and ceiling through round-to-nearest (halves to even)
// of v -/+ 0.49999988, nearest as round-to-nearest.
inline int hm_floor(float v) { return round_int(v - 0.49999988f); }
inline int hm_ceil(float v) { return round_int(v + 0.49999988f); }
inline int hm_nearest(float v) { return round_int(v); }

namespace HeightmapData {

struct Water {
  float depth;  // > 0 water, < 0 lava (magnitude its depth), 0 dry
  float vx, vz;
  float foam;  // 0..1
};
static_assert(sizeof(Water) == 16, "Water is four floats");

// Packed colours: old + (new - old) * weight per channel, clamped, rounded, repacked.
inline D3dColor blend_colors(D3dColor from, D3dColor to, float weight) {
  vec4f a = color_to_vec4f(from);
  return vec4f_to_color(v_add(a, v_mul(v_sub(color_to_vec4f(to), a), weight)));
}

struct Surface {
  D3dColor color;     // ground colour
  D3dColor topColor;  // surface-layer colour, 0 when there is none
  uint32_t flags;     // 0-3 ground, 4-7 surface, 8-10 house digit, 11-23 house tile, 24-31 marks

  int groundType() const { return int(flags & 15); }
  int surfaceType() const { return int((flags >> 4) & 15); }
  int houseDigit() const { return int((flags >> 8) & 7); }
  int houseTile() const { return int((flags >> 11) & 0x1FFF); }
  uint32_t marks() const { return flags >> 24; }

  void setGroundType(int type) { flags = (flags & ~15u) | (uint32_t(type) & 15); }
  void clearSurfaceLayer() {
    topColor = 0;
    flags &= ~0xF0u;
  }
  void setSurfaceLayer(D3dColor c, int type) {
    topColor = c;
    flags = (flags & ~0xF0u) | ((uint32_t(type) & 15) << 4);
  }
  void blendSurfaceLayer(D3dColor c, float weight, int type) {
    topColor = blend_colors(topColor, c, weight);
    if (weight >= 0.5f) flags = (flags & ~0xF0u) | ((uint32_t(type) & 15) << 4);
  }
  void blendColor(D3dColor c, float weight) { color = blend_colors(color, c, weight); }
};
static_assert(sizeof(Surface) == 12, "Surface is three 32-bit words");

// One of the eight land-moving sound bins: sum.xyz = amount * position, sum.w = amount.
struct LandSoundGroup {
  vec4f sum;
  uint32_t channel;  // audio channel, 0 when none
};

// Fluid surface levels of one vertex; the lowest finite float means no fluid.
struct FluidLevels {
  float water, lava;
};
// Texture coordinates of one flow layer.
struct FlowCoord {
  float u, v;
};

extern float* hmap;         // current land height
extern float* target_hmap;  // height the land morphs toward
extern Water* water;        // current fluid grid
extern Water* tmpw;         // the fluid step's second grid
extern Surface* surface;
extern LandSoundGroup land_sound[8];

// Carved from the same block for the fluid step and the terrain renderer.
extern FluidLevels (*water_levels)[2];  // per cell, two steps
extern FluidLevels* frame_water_levels;
extern FlowCoord (*flow_coords[2])[2];  // two fields, per cell two layers

constexpr int WORLD_DATA_SIZE = HMAP_CELLS * (4 + 4 + 12 + 16);

void reset();
// The world-data block: hmap, target_hmap, surface, water. Stream errors are thrown
// unchanged; a failed load leaves a reset world before the error goes on.
void saveWorldData(OutputStream& s);
void loadWorldData(InputStream& s);

// Fades out and stops the land-sound channels over 10 ms; handles and sums stay.
void stopSounds();

void calcHtRange(float& lo, float& hi);
// Centres the heights on 0 (not the targets); returns half the range.
float recenterHt();
void addWaterEverywhere(float amount);
// Highest land (plus |depth| with includeFluid) over the square of half-size radius
// round pos, minus pos.y, in all lanes.
vec4f calcSquareDepth(vec4f pos, float radius, bool includeFluid);
// Lava turned to land gives off vapour at high quality.
void water_vapor_fx(int x, int z, float surfaceHeight, float amount);

}  // namespace HeightmapData

namespace HeightmapRenderer {
extern float* curh;  // the frame's land heights
}

// Carves the world block; the first call allocates it, later calls do nothing.
void alloc_heightmap_data();

// Placement marks on the top byte of Surface::flags. Rectangles are inclusive and
// wrap; a span of 256 or more covers each row or column once. marks := bits OR
// (marks AND NOT clear), low 8 bits of bits and clear.
void mark_rect(int x0, int z0, int x1, int z1, uint32_t bits, uint32_t clear);
bool test_rect_mark(int x0, int z0, int x1, int z1, uint32_t mask, uint32_t value);
// Discs: r <= 1 is the nearest cell, otherwise cells with distance < r.
void mark_circle(float cx, float cz, float r, uint32_t bits, uint32_t clear);
bool test_circle_mark(float cx, float cz, float r, uint32_t mask, uint32_t value);
// Cells whose fluid depth is greater than level.
void mark_water(float level, uint32_t bits, uint32_t clear);

// Marches from origin along dir up to parameter t; on the first sample at or below
// the land sets t to it and returns true.
bool trace_hmap_ray(vec4f origin, vec4f dir, float& t);
