// Height masks: HmapMask, a 256 x 256 float grid in the layout of the height grid
// that the world script builds from functions, noise, Voronoi patterns or the world's
// heights, slope and water, and applies to the heights and the water or uses to
// recolour the land; the script class and its root functions.
#pragma once
#include <squirrel.h>

#include "squirrel/sqObject.h"
#include "world/hmData.h"

class ColorRamp;
class FloatRamp;

// Cell (x, z) at index z * 256 + x; coordinates wrap round the torus.
struct HmapMask {
  float cells[HMAP_CELLS];

  float getraw(int x, int z) const { return cells[hm_index(x, z)]; }
  void set(int x, int z, float value) { cells[hm_index(x, z)] = value; }
  // Bilinear between the four cells round (x, z); wraps in both directions.
  float get(float x, float z) const;
  void calcMinMax(float& lo, float& hi) const;

  // Script methods. Callbacks run with the root table as environment; an error stops
  // at that cell (cells written before keep their values) and goes to the caller.
  sqbind::SqObject scriptMinMax(SQVM* vm);
  // cell = f(x, z, old) for z = ceil(z0)..floor(z1), x = ceil(x0)..floor(x1); f sees
  // the unwrapped coordinates and visits a cell again for every turn of the span.
  void processRect(float x0, float z0, float x1, float z1, sqbind::SqObject f);
  void processAll(sqbind::SqObject f);
};

// A new zero-filled mask from the general allocator; throws SquirrelError when no
// block can be had. Scripts own it once pushed (release_hmap_mask frees it).
HmapMask* new_hmap_mask();

// Factories (the static members of the script class). The Voronoi ones throw
// SquirrelError for a tile that is not a power of 2.
HmapMask* hmap_mask_fast_noise(float amplitude, float roughness);
HmapMask* hmap_mask_from_height();
HmapMask* hmap_mask_from_slope();  // flatness: 1 on flat land, towards 0 on steep slopes
HmapMask* hmap_mask_from_water();
HmapMask* hmap_mask_from_simplex_noise(float amplitude, float tile, int octaves, FloatRamp* ramp,
                                       float persistence);
HmapMask* hmap_mask_from_voronoi_hills(int tile, float minHeight, float maxHeight, float radius);
HmapMask* hmap_mask_from_voronoi_faults(int tile, float minHeight, float maxHeight, float distortion, int frequency,
                                        int octaves, float blend);

// Recolouring the land (HeightmapData::surface). Each sets the surface-layer colour
// to 0, ground type GT_SOIL and surface type 0, keeping the other flag bits.
// recolor_by_height: colour from the ramp by the cell's place between the lowest and
// the highest value of mask (the heights when null); all values equal: the ramp's
// first sample.
void recolor_by_height(const ColorRamp& ramp, const HmapMask* mask);
// Mixes c0..c3 by the channels of each cell's colour.
void recolor_land4(vec4f c0, vec4f c1, vec4f c2, vec4f c3);

// Registers the class "HmapMask" and apply_height_mask, apply_water_mask,
// repaint_land, recolor_by_height and recolor_land4 (the world script's maps stage).
void bind_hmap_mask(SQVM* vm);
// The root functions alone (part of bind_hmap_mask).
void bind_hmap_mask_functions(SQVM* vm);
