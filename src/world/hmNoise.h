// Coherent noise of the world: 1-D gradient noise, 4-D simplex noise, 2-D noise that
// tiles with any period, tiled Voronoi queries and fractal sums, all over one
// permutation and one point table reseeded from the game random generator; and the
// map-grid walk that visits the world in square cells.
#pragma once
#include <cstdint>

#include "core/vecmath.h"

class FloatRamp;

extern uint8_t noise_perm[512];    // a permutation of 0..255 and a copy of it
extern Point2 noise_points[256];   // feature-point jitter of a Voronoi cell, in [0, 1)

// Fractal sums and the generators read at most this many octaves.
constexpr int MAX_NOISE_OCTAVES = 32;

void reseed_noise();
float noise1(float x);
float noise4(float x, float y, float z, float w);
// Four noise4 at once, lane for lane the same values.
vec4f noise4_x4(vec4f x, vec4f y, vec4f z, vec4f w);
float tiled_noise2(float x, float z, float period);
float old_tiled_noise2(float x, float z, int period);

// One axis of tiled_noise2: the point (R cos a, R sin a) of the circle for v.
struct TiledAxis {
  float c, s;
};
TiledAxis tiled_noise_axis(float v, float period);
inline float tiled_noise2(TiledAxis x, TiledAxis z) { return noise4(x.c, z.c, x.s, z.s); }

// The nine candidate feature points round (x, z) for the period 2^level: dz outer,
// dx inner, each -1..1. Offsets are from the sample; ids (cellZ << 16) | cellX.
void tiled_voronoi_noise2_all9(float x, float z, int level, Point2* offsets, int* ids);
// The four nearest of them, by ascending squared distance. Any output may be null.
void tiled_voronoi_noise2_near4(float x, float z, int level, float* dist2, int* ids, Point2* offsets);

float calc_fractal_noise1(int octaves, FloatRamp* ramp, float x, float persistence);
float calc_tiled_fractal_noise2(int octaves, FloatRamp* ramp, float x, float z, float period,
                                float persistence);

inline int get_noise_hash1(int a) { return noise_perm[a & 255]; }
inline int get_noise_hash2(int a, int b) { return noise_perm[(a & 255) + noise_perm[b & 255]]; }

class IWalkMapGrid {
 public:
  virtual void on_map_grid_walk(float x, float z, float cellSize) = 0;

 protected:
  ~IWalkMapGrid() = default;
};

// Visits the map in cells of 2^level units, rows outer. Levels above 8 act as 8;
// levels below -4 act as -4 (cells of 1/16, 16.7 million visits).
void walk_map_grid(int level, IWalkMapGrid& visitor);

// The receiver of scattered points; its first virtual operation takes the point.
class IMapPointSink {
 public:
  virtual void addPoint(float x, float z) = 0;

 protected:
  ~IMapPointSink() = default;
};

class GenMapCellPoints : public IWalkMapGrid {
 public:
  IMapPointSink* sink;
  int32_t pointsPerCell;

  GenMapCellPoints(IMapPointSink* s, int n) : sink(s), pointsPerCell(n) {}
  // pointsPerCell random points of the cell, two draws each (x first).
  void on_map_grid_walk(float x, float z, float cellSize) override;
};
