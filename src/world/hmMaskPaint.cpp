// Applying height masks to the world: masks and script functions over the heights
// and the water depth, and the recolouring of the land by a script function, by
// height through a ramp, or by mixing four colours.
#include <cstdio>

#include "core/ramps.h"
#include "fx/fxRamps.h"
#include "squirrel/sqbind.h"
#include "world/hmMask.h"
#include "world/scriptMath.h"

using namespace HeightmapData;
using sqbind::SqObject;
using sqbind::SquirrelError;

namespace {

// The cells of the surface keep their house and mark bits.
inline void set_ground(Surface& s, D3dColor color, D3dColor top, int groundType, int surfaceType) {
  s.color = color;
  s.topColor = top;
  s.flags = (s.flags & ~0xFFu) | (uint32_t(groundType) & 15) | ((uint32_t(surfaceType) * 16) & 255);
}

// grid = grid + mask, f(grid, mask) or f(grid), in index order. `Cell` gives the
// value of cell i by reference.
template <class Cell>
void apply_mask(const HmapMask* mask, const SqObject& f, const char* fnName, Cell cell) {
  if (!mask && f.isNull()) {
    char text[80];
    std::snprintf(text, sizeof(text), "no mask and no func in %s()", fnName);
    throw SquirrelError(text);
  }
  if (f.isNull()) {
    for (int i = 0; i < HMAP_CELLS; ++i) cell(i) += mask->cells[i];
    return;
  }
  sqbind::SqFunc<float> fn(f.vm, f);
  if (mask) {
    for (int i = 0; i < HMAP_CELLS; ++i) cell(i) = fn.call(cell(i), mask->cells[i]);
  } else {
    for (int i = 0; i < HMAP_CELLS; ++i) cell(i) = fn.call(cell(i));
  }
}

void script_apply_height_mask(HmapMask* mask, SqObject f) {
  apply_mask(mask, f, "apply_height_mask", [](int i) -> float& { return hmap[i]; });
}

void script_apply_water_mask(HmapMask* mask, SqObject f) {
  apply_mask(mask, f, "apply_water_mask", [](int i) -> float& { return water[i].depth; });
}

// f(x, z, colour, top) returns [colour, groundType] or [colour, groundType,
// topColour, surfaceType]; colours are packed integers or vectors.
void script_repaint_land(SqObject f) {
  if (f.isNull()) throw SquirrelError("null function in repaint_land()");
  SQVM* vm = f.vm;
  sqbind::SqFunc<SqObject> fn(vm, f);
  for (int z = 0; z < HMAP_SIZE; ++z)
    for (int x = 0; x < HMAP_SIZE; ++x) {
      Surface& s = surface[hm_index(x, z)];
      SqObject r = fn.call(x, z, color_to_vec4f(s.color), color_to_vec4f(s.topColor));
      if (!r.isArray()) throw SquirrelError("the function of repaint_land() must return an array");
      D3dColor color = sqbind::script_color_to_d3dcolor(vm, r[0]);
      int groundType = r.getSlot<int>(1);
      if (r.len() == 2) {
        set_ground(s, color, 0, groundType, 0);
      } else {
        D3dColor top = sqbind::script_color_to_d3dcolor(vm, r[2]);
        set_ground(s, color, top, groundType, r.getSlot<int>(3));
      }
    }
}

void script_recolor_by_height(SqColorRamp* ramp, HmapMask* mask) {
  if (!ramp) throw SquirrelError("null ramp in recolor_by_height()");
  recolor_by_height(*ramp, mask);
}

void script_recolor_land4(ScriptColor c0, ScriptColor c1, ScriptColor c2, ScriptColor c3) {
  recolor_land4(c0.get(), c1.get(), c2.get(), c3.get());
}

}  // namespace

void recolor_by_height(const ColorRamp& ramp, const HmapMask* mask) {
  const float* v = mask ? mask->cells : hmap;
  float lo = v[0], hi = v[0];
  for (int i = 0; i < HMAP_CELLS; ++i) {
    lo = f_min(lo, v[i]);
    hi = f_max(hi, v[i]);
  }
  // All values equal: no place on the ramp; every cell reads the first sample.
  const float scale = hi > lo ? 1.0f / (hi - lo) : 0.0f;
  for (int i = 0; i < HMAP_CELLS; ++i) {
    float u = scale * (v[i] - lo) * 256.0f;
    vec4f c;
    if (!(u > 0.0f)) {
      c = ramp.samples[0];
    } else if (u >= 256.0f) {
      c = ramp.samples[256];
    } else {
      int k = int(u);
      c = v_lerp(ramp.samples[k], ramp.samples[k + 1], u - float(k));
    }
    set_ground(surface[i], vec4f_to_color(c), 0, GT_SOIL, 0);
  }
}

void recolor_land4(vec4f c0, vec4f c1, vec4f c2, vec4f c3) {
  for (int i = 0; i < HMAP_CELLS; ++i) {
    vec4float w = v_to_vec4float(color_to_vec4f(surface[i].color));
    vec4f sum = v_add(v_add(v_add(v_mul(c0, w.x), v_mul(c1, w.y)), v_mul(c2, w.z)), v_mul(c3, w.w));
    alignas(16) float lane[4];
    v_st(lane, v_div(sum, v_splats(w.x + w.y + w.z + w.w)));
    // Upper limit first: a black transparent cell divides 0 by 0 and becomes 1.
    for (float& l : lane) {
      l = l < 1.0f ? l : 1.0f;
      l = l > 0.0f ? l : 0.0f;
    }
    set_ground(surface[i], vec4f_to_color(v_ld(lane)), 0, GT_SOIL, 0);
  }
}

void bind_hmap_mask_functions(SQVM* vm) {
  using sqbind::bind_global;
  bind_global(vm, &script_apply_height_mask, "apply_height_mask");
  bind_global(vm, &script_apply_water_mask, "apply_water_mask");
  bind_global(vm, &script_repaint_land, "repaint_land");
  bind_global(vm, &script_recolor_by_height, "recolor_by_height");
  bind_global(vm, &script_recolor_land4, "recolor_land4");
}
