// Storage of the world grid: the one heap block carved into the grids, the reset of
// a world, the world-data block of saved games and the whole-grid height helpers.
#include "world/hmData.h"

#include <cstring>

#include "audio/sound.h"
#include "core/allocator.h"
#include "core/streams.h"
#include "game/appWindow.h"
#include "gameobj_api/gameobjApi.h"

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "world data is written as memory images");

namespace HeightmapData {
// These pointers are null until alloc_heightmap_data runs and then point into one shared block, so
// none of them may be freed alone.
float* hmap = nullptr;
float* target_hmap = nullptr;
Water* water = nullptr;
Water* tmpw = nullptr;
Surface* surface = nullptr;
LandSoundGroup land_sound[8] = {};
FluidLevels (*water_levels)[2] = nullptr;
FluidLevels* frame_water_levels = nullptr;
FlowCoord (*flow_coords[2])[2] = {nullptr, nullptr};
}  // namespace HeightmapData

float* HeightmapRenderer::curh = nullptr;

using namespace HeightmapData;

// Each array starts 64 bytes after the end of the previous one. The flow fields are
// carved at every quality so that a quality change cannot reach past the block.
void alloc_heightmap_data() {
  // A repeated call changes nothing, so pointers already taken into the grids stay valid.
  if (hmap) return;
  constexpr size_t GAP = 64;
  // The order here must match the p[] assignments below; a new grid needs an entry in both places.
  constexpr size_t sizes[] = {
      HMAP_CELLS * sizeof(float),               // hmap
      HMAP_CELLS * sizeof(float),               // target_hmap
      HMAP_CELLS * sizeof(Water),               // water
      HMAP_CELLS * sizeof(Water),               // tmpw
      HMAP_CELLS * sizeof(Surface),             // surface
      HMAP_CELLS * 2 * sizeof(FluidLevels),     // water_levels
      HMAP_CELLS * sizeof(FluidLevels),         // frame_water_levels
      HMAP_CELLS * sizeof(float),               // curh
      HMAP_CELLS * 2 * sizeof(FlowCoord),       // flow_coords[0]
      HMAP_CELLS * 2 * sizeof(FlowCoord),       // flow_coords[1]
  };
  constexpr int n = sizeof(sizes) / sizeof(sizes[0]);
  size_t total = 0;
  // Gaps lie only between arrays, so the first adds none. The carving loop below must use the same
  // rule or the last array would run past the block.
  for (int i = 0; i < n; ++i) total += sizes[i] + (i ? GAP : 0);
  uint8_t* block = static_cast<uint8_t*>(dlmalloc(total));
  std::memset(block, 0, total);

  uint8_t* p[n];
  size_t at = 0;
  for (int i = 0; i < n; ++i) {
    if (i) at += GAP;
    p[i] = block + at;
    at += sizes[i];
  }
  hmap = reinterpret_cast<float*>(p[0]);
  target_hmap = reinterpret_cast<float*>(p[1]);
  water = reinterpret_cast<Water*>(p[2]);
  tmpw = reinterpret_cast<Water*>(p[3]);
  surface = reinterpret_cast<Surface*>(p[4]);
  water_levels = reinterpret_cast<FluidLevels(*)[2]>(p[5]);
  frame_water_levels = reinterpret_cast<FluidLevels*>(p[6]);
  HeightmapRenderer::curh = reinterpret_cast<float*>(p[7]);
  flow_coords[0] = reinterpret_cast<FlowCoord(*)[2]>(p[8]);
  flow_coords[1] = reinterpret_cast<FlowCoord(*)[2]>(p[9]);
}

// Channel 0 means no sound is playing. The channel numbers are kept, so callers that start a new
// world zero them afterwards.
void HeightmapData::stopSounds() {
  for (LandSoundGroup& g : land_sound)
    if (g.channel) fade_out_and_stop_sound(g.channel, 10);
}

static void clear_land_sounds() {
  // Must come before the loop, which erases the channel numbers needed for the fade.
  stopSounds();
  for (LandSoundGroup& g : land_sound) {
    g.sum = v_zero();
    g.channel = 0;
  }
}

// Needs the grids allocated. It leaves tmpw alone, so a caller that needs both water grids equal
// copies water afterwards, as loadWorldData does.
void HeightmapData::reset() {
  stopSounds();
  std::memset(hmap, 0, HMAP_CELLS * sizeof(float));
  std::memset(target_hmap, 0, HMAP_CELLS * sizeof(float));
  for (int i = 0; i < HMAP_CELLS; ++i) {
    surface[i].color = 0xff808080u;
    surface[i].topColor = 0;
    surface[i].flags = GT_ROCK;
  }
  std::memset(water, 0, HMAP_CELLS * sizeof(Water));
  for (LandSoundGroup& g : land_sound) {
    g.sum = v_zero();
    g.channel = 0;
  }
}

// The order and the raw struct layouts are the saved format: loadWorldData reads the same four
// blocks, so a change to Surface or Water also changes saved games.
void HeightmapData::saveWorldData(OutputStream& s) {
  s.write(hmap, HMAP_CELLS * sizeof(float));
  s.write(target_hmap, HMAP_CELLS * sizeof(float));
  s.write(surface, HMAP_CELLS * sizeof(Surface));
  s.write(water, HMAP_CELLS * sizeof(Water));
}

void HeightmapData::loadWorldData(InputStream& s) {
  // Sounds of the old world end before its grids are overwritten, whether or not the read
  // succeeds.
  clear_land_sounds();
  try {
    s.read(hmap, HMAP_CELLS * sizeof(float));
    s.read(target_hmap, HMAP_CELLS * sizeof(float));
    s.read(surface, HMAP_CELLS * sizeof(Surface));
    s.read(water, HMAP_CELLS * sizeof(Water));
  } catch (...) {
    // Never leave a half-read world behind.
    reset();
    std::memcpy(tmpw, water, HMAP_CELLS * sizeof(Water));
    // The caller still learns of the failure, but finds an empty, consistent world.
    throw;
  }
  // tmpw is not saved, so it is rebuilt to start equal to the loaded water.
  std::memcpy(tmpw, water, HMAP_CELLS * sizeof(Water));
}

void HeightmapData::calcHtRange(float& lo, float& hi) {
  // Starting from a real cell keeps the range right when heights are all negative or all positive.
  float a = hmap[0], b = hmap[0];
  for (int i = 1; i < HMAP_CELLS; ++i) {
    a = f_min(a, hmap[i]);
    b = f_max(b, hmap[i]);
  }
  lo = a;
  hi = b;
}

// Shifts hmap so that its lowest and highest points lie equally far from zero, and returns that
// distance: heights from -10 to 30 move by -10 to -20 to 20, and the result is 20. target_hmap is
// not shifted.
float HeightmapData::recenterHt() {
  float lo, hi;
  calcHtRange(lo, hi);
  float shift = -(lo + hi) * 0.5f;
  for (int i = 0; i < HMAP_CELLS; ++i) hmap[i] += shift;
  return (hi - lo) * 0.5f;
}

// Changes the depth in water only; tmpw keeps its old values.
void HeightmapData::addWaterEverywhere(float amount) {
  for (int i = 0; i < HMAP_CELLS; ++i) water[i].depth += amount;
}

void HeightmapData::water_vapor_fx(int x, int z, float surfaceHeight, float amount) {
  // At other quality settings the call has no effect.
  if (gfx_quality == 1) gameobj::spawn_water_vapor_fx(x, z, surfaceHeight, amount);
}
