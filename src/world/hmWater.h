// Water and lava: the fluid step over the world grid, the cell operations that add
// or remove fluid (shared with gameobj.so in this form), and the fluid levels and
// flow coordinates the terrain renderer draws from.
#pragma once
#include <algorithm>
#include <cfloat>
#include <cmath>

#include "world/hmData.h"
#include "world/hmNoise.h"

namespace HeightmapData {
// One step: velocities and foam from tmpw into water, then transport in place.
void simWater(float dt);
}  // namespace HeightmapData

// Whether the step may use its eight-lane form where the processor has it (on by
// default; tests compare it with the four-lane form).
void set_sim_water_wide_lanes(bool on);

// Levels and flow coordinates for the renderer; flips the toggles and asks for a refresh.
void update_water_levels(float dt);
// Every level to "no fluid", toggle 0, refresh requested.
void reset_water_levels();

// The toggles and the flow counter these advance are the renderer's (hmRender.h).
constexpr float NO_FLUID_LEVEL = -FLT_MAX;

// Fixed roughness of lava in a cell, 0.15..1.
inline float lava_factor(int x, int z) {
  return float(noise_perm[noise_perm[x & HMAP_MASK] + (z & HMAP_MASK)]) / 255.0f * 0.85f + 0.15f;
}

// Packed colour moved toward a colour in floats by weight.
inline D3dColor blend_color_toward(D3dColor from, vec4f to, float weight) {
  vec4f a = color_to_vec4f(from);
  return vec4f_to_color(v_add(a, v_mul(v_sub(to, a), weight)));
}

// a units of lava turn to land (and target land) and blacken the cell.
inline void solidify_lava(int cell, float a) {
  using namespace HeightmapData;
  hmap[cell] += a;
  target_hmap[cell] += a;
  float w = std::min(1.0f, 100.0f * a);
  Surface& s = surface[cell];
  D3dColor top = blend_color_toward(s.topColor, V_LAVA_ROCK_SURFACE, w);
  if (w >= 0.5f)
    s.setSurfaceLayer(top, ST_ASH);
  else
    s.topColor = top;
  s.color = blend_color_toward(s.color, V_LAVA_ROCK_GROUND, w);
}

// Water into a cell turns lava there to land; a negative amount only drains water.
inline void add_water(int cell, float a) {
  HeightmapData::Water& c = HeightmapData::water[cell];
  if (a > 0) {
    if (c.depth < 0) {
      float s = std::min(a, -c.depth);
      solidify_lava(cell, s);
      HeightmapData::water_vapor_fx(cell & HMAP_MASK, cell >> HMAP_SIZE_SHIFT,
                                    std::fabs(c.depth + a) + HeightmapData::hmap[cell], s);
    }
    c.depth += a;
  } else if (c.depth > 0) {
    float d = c.depth + a;
    c.depth = d > 0 ? d : 0.0f;
  }
}

// Lava into a cell turns water there to land; a negative amount only drains lava.
inline void add_lava(int cell, float a) {
  HeightmapData::Water& c = HeightmapData::water[cell];
  if (a > 0) {
    if (c.depth > 0) {
      float s = std::min(a, c.depth);
      if (a > c.depth) c.vx = c.vz = 0;
      solidify_lava(cell, s);
      HeightmapData::water_vapor_fx(cell & HMAP_MASK, cell >> HMAP_SIZE_SHIFT,
                                    std::fabs(c.depth - a) + HeightmapData::hmap[cell], s);
    }
    c.depth -= a;
  } else if (c.depth < 0) {
    float d = c.depth - a;
    c.depth = d < 0 ? d : 0.0f;
  }
}
