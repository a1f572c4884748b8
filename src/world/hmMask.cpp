// HmapMask: the mask block, its cell access and bilinear reading, the script-driven
// fills, the factories from noise, Voronoi patterns and the world grids, and the
// script class with the root functions of the masks.
#include "world/hmMask.h"

#include <cmath>
#include <cstring>

#include "core/allocator.h"
#include "core/ramps.h"
#include "fx/fxRamps.h"
#include "squirrel/sqbind.h"
#include "world/hmGen.h"
#include "world/hmNoise.h"
#include "world/scriptMath.h"

using namespace HeightmapData;
using sqbind::SqObject;
using sqbind::SquirrelError;

HmapMask* new_hmap_mask() {
  HmapMask* m = static_cast<HmapMask*>(dlmalloc(sizeof(HmapMask)));
  if (!m) throw SquirrelError("can't allocate HmapMask");
  std::memset(m->cells, 0, sizeof(m->cells));
  return m;
}

// ---- cells ----

float HmapMask::get(float x, float z) const {
  int x0 = hm_floor(x), z0 = hm_floor(z);
  float fx = x - float(x0), fz = z - float(z0);
  float a = getraw(x0, z0), b = getraw(x0 + 1, z0);
  float c = getraw(x0, z0 + 1), d = getraw(x0 + 1, z0 + 1);
  float top = a + (b - a) * fx;
  float bottom = c + (d - c) * fx;
  return top + (bottom - top) * fz;
}

void HmapMask::calcMinMax(float& lo, float& hi) const {
  lo = hi = cells[0];
  for (float v : cells) {
    lo = f_min(lo, v);
    hi = f_max(hi, v);
  }
}

SqObject HmapMask::scriptMinMax(SQVM* vm) {
  float lo, hi;
  calcMinMax(lo, hi);
  SqObject a = sqbind::newArray(vm, 2);
  sqbind::setArrayItem(vm, a, 0, lo);
  sqbind::setArrayItem(vm, a, 1, hi);
  return a;
}

// The inclusive cells of [a, b] with the grid's rounding, the whole range (the
// callback sees the unwrapped coordinates, so a span past one turn visits cells
// again); clipped to the coordinates a callback can receive, empty for NaN.
static void grid_span(float a, float b, int64_t& lo, int64_t& hi) {
  lo = 0;
  hi = -1;
  if (a != a || b != b) return;
  constexpr float LIMIT = 2147483520.0f;  // the largest float below 2^31
  lo = a < -LIMIT ? INT32_MIN : a > LIMIT ? int64_t(INT32_MAX) + 1 : hm_ceil(a);
  hi = b > LIMIT ? INT32_MAX : b < -LIMIT ? int64_t(INT32_MIN) - 1 : hm_floor(b);
}

void HmapMask::processRect(float x0, float z0, float x1, float z1, SqObject f) {
  sqbind::SqFunc<float> fn(f.vm, f);
  int64_t xa, xb, za, zb;
  grid_span(x0, x1, xa, xb);
  grid_span(z0, z1, za, zb);
  for (int64_t z = za; z <= zb; ++z)
    for (int64_t x = xa; x <= xb; ++x) {
      float& cell = cells[hm_index(int(x), int(z))];
      cell = fn.call(int(x), int(z), cell);
    }
}

void HmapMask::processAll(SqObject f) {
  sqbind::SqFunc<float> fn(f.vm, f);
  for (int z = 0; z < HMAP_SIZE; ++z)
    for (int x = 0; x < HMAP_SIZE; ++x) {
      float& cell = cells[hm_index(x, z)];
      cell = fn.call(x, z, cell);
    }
}

// ---- factories ----

namespace {

// Frees a new mask unless it reaches a script.
struct MaskHolder {
  HmapMask* m = new_hmap_mask();
  ~MaskHolder() {
    if (m) dlfree(m);
  }
  HmapMask* release() {
    HmapMask* r = m;
    m = nullptr;
    return r;
  }
};

bool is_power_of_two(int tile) { return tile > 0 && (unsigned(tile) & (unsigned(tile) - 1)) == 0; }

// The Voronoi generators add into HeightmapData::hmap; aimed at a zeroed mask for
// the call, they leave exactly their values in it.
struct HmapRedirect {
  float* saved;
  explicit HmapRedirect(float* grid) : saved(hmap) { hmap = grid; }
  ~HmapRedirect() { hmap = saved; }
  HmapRedirect(const HmapRedirect&) = delete;
  HmapRedirect& operator=(const HmapRedirect&) = delete;
};

}  // namespace

HmapMask* hmap_mask_fast_noise(float amplitude, float roughness) {
  MaskHolder h;
  makeFastNoise(h.m->cells, amplitude, roughness);
  return h.release();
}

HmapMask* hmap_mask_from_height() {
  MaskHolder h;
  std::memcpy(h.m->cells, hmap, sizeof(h.m->cells));
  return h.release();
}

HmapMask* hmap_mask_from_slope() {
  MaskHolder h;
  auto ht = [](int x, int z) { return hmap[hm_index(x, z)]; };
  for (int z = 0; z < HMAP_SIZE; ++z)
    for (int x = 0; x < HMAP_SIZE; ++x) {
      float gx = 2 * (ht(x - 1, z) - ht(x + 1, z)) + ht(x - 1, z + 1) + ht(x - 1, z - 1) - ht(x + 1, z + 1) -
                 ht(x + 1, z - 1);
      float gz = 2 * (ht(x, z - 1) - ht(x, z + 1)) + ht(x - 1, z - 1) + ht(x + 1, z - 1) - ht(x + 1, z + 1) -
                 ht(x - 1, z + 1);
      h.m->cells[hm_index(x, z)] = 8.0f / std::sqrt(gx * gx + 64.0f + gz * gz);
    }
  return h.release();
}

HmapMask* hmap_mask_from_water() {
  MaskHolder h;
  for (int i = 0; i < HMAP_CELLS; ++i) h.m->cells[i] = water[i].depth;
  return h.release();
}

HmapMask* hmap_mask_from_simplex_noise(float amplitude, float tile, int octaves, FloatRamp* ramp,
                                       float persistence) {
  MaskHolder h;
  for (int z = 0; z < HMAP_SIZE; ++z)
    for (int x = 0; x < HMAP_SIZE; ++x)
      h.m->cells[hm_index(x, z)] =
          amplitude * calc_tiled_fractal_noise2(octaves, ramp, float(x) * tile / 256.0f, float(z) * tile / 256.0f,
                                                tile, persistence);
  return h.release();
}

HmapMask* hmap_mask_from_voronoi_hills(int tile, float minHeight, float maxHeight, float radius) {
  if (!is_power_of_two(tile)) throw SquirrelError("tile must be power of 2 in fromVoronoiHills()");
  MaskHolder h;
  HmapRedirect into(h.m->cells);
  addVoronoiHills(tile, minHeight, maxHeight, radius);
  return h.release();
}

HmapMask* hmap_mask_from_voronoi_faults(int tile, float minHeight, float maxHeight, float distortion, int frequency,
                                        int octaves, float blend) {
  if (!is_power_of_two(tile)) throw SquirrelError("tile must be power of 2 in fromVoronoiFaults()");
  MaskHolder h;
  HmapRedirect into(h.m->cells);
  genVoronoiFaults(tile, minHeight, maxHeight, distortion, frequency, octaves, blend);
  return h.release();
}

// ---- the script class ----

namespace {

// HmapMask(number) fills every cell with it; HmapMask(f) sets each cell to f(x, z).
// Called again on a live instance, the constructor refills that instance's block.
void mask_ctor(SQVM* vm, SqObject arg) {
  MaskHolder h;
  if (arg.isNumeric()) {
    float v = sqbind::finite_float(arg.toFloat());
    for (float& c : h.m->cells) c = v;
  } else {
    sqbind::SqFunc<float> fn(vm, arg);
    for (int z = 0; z < HMAP_SIZE; ++z)
      for (int x = 0; x < HMAP_SIZE; ++x) h.m->cells[hm_index(x, z)] = fn.call(x, z);
  }
  if (HmapMask* held = sqbind::constructed_instance<HmapMask>(vm)) {
    std::memcpy(held->cells, h.m->cells, sizeof(h.m->cells));
    return;
  }
  sqbind::init_script_instance(h.m, vm);
  h.release();
}

HmapMask* script_from_simplex_noise(float amplitude, float tile, int octaves, SqFloatRamp* ramp, float persistence) {
  return hmap_mask_from_simplex_noise(amplitude, tile, octaves, ramp, persistence);
}

}  // namespace

void bind_hmap_mask(SQVM* vm) {
  sqbind::SqClassDef<HmapMask>(vm, "HmapMask")
      .ctor(&mask_ctor)
      .method(&HmapMask::getraw, "getraw")
      .method(&HmapMask::get, "get")
      .method(&HmapMask::set, "set")
      .method(&HmapMask::scriptMinMax, "calcMinMax")
      .method(&HmapMask::processRect, "processRect")
      .method(&HmapMask::processAll, "processAll")
      .staticMethod(&hmap_mask_fast_noise, "fastNoise")
      .staticMethod(&hmap_mask_from_height, "fromHeight")
      .staticMethod(&hmap_mask_from_slope, "fromSlope")
      .staticMethod(&hmap_mask_from_water, "fromWater")
      .staticMethod(&script_from_simplex_noise, "fromSimplexNoise")
      .staticMethod(&hmap_mask_from_voronoi_hills, "fromVoronoiHills")
      .staticMethod(&hmap_mask_from_voronoi_faults, "fromVoronoiFaults");
  bind_hmap_mask_functions(vm);
}
