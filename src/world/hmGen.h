// Terrain generators (namespace HeightmapData): houses, subdivision noise, craters,
// faults, fractal simplex noise and Voronoi hills and plateaus. Each works on
// HeightmapData::hmap unless a grid is passed (a null grid means hmap too); all
// random numbers are drawn from game_rnd_seed in a fixed order.
//
// The native calls stop the program through G_ASSERT on arguments they cannot work
// with. Callers with untrusted arguments (the world script's bindings) use the
// *Checked forms, which throw GenArgError instead and change nothing.
#pragma once
#include <stdexcept>

#include "core/vecmath.h"

class ColorRamp;

namespace HeightmapData {

class GenArgError : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

struct HouseTemplate {
  int w, h;
  float heightScale;
  const char* heights;  // (w + 1) x (h + 1) vertex digits, first row the greatest z
  const char* tiles;    // w x h: "a".."s" a house tile, "." none
  const char* digits;   // w x h house digits
};
constexpr int NUM_HOUSE_TEMPLATES = 5;
extern const HouseTemplate house_templates[NUM_HOUSE_TEMPLATES];

// Crater radii beyond this act as this (the carved disc is twice as wide).
constexpr float MAX_CRATER_RADIUS = 256.0f;

// Variant -1 the castle, -2 the tower, v >= 0 template 2 + v mod 3 (unsigned).
// Variants >= 0 are only placed on land without marks 1-8; all add MARK_HOUSE.
void placeHouse(int x, int z, int variant, float* map, bool keepVolume);
void makeFastNoise(float* out, float amplitude, float roughness);
void addFastNoise(float min_ht, float max_ht, ColorRamp* ramp, int groundType, int alpha, float roughness);
void genCrater(Point2 centre, float radius, float depth, float* map);
void genFault(Point2 origin, Point2 dir, float height, float base, float noiseAmp, ColorRamp* ramp,
              int groundType, int alpha, float* map);
void addSimplexNoise(float min_ht, float max_ht, int tile, int octaves, float persistence);
void addVoronoiHills(int tile, float min_ht, float max_ht, float radius);
void genVoronoiFaults(int tile, float min_ht, float max_ht, float distortion, int freq, int octaves,
                      float blend);

// Throw GenArgError for what the native forms assert on.
void addFastNoiseChecked(float min_ht, float max_ht, ColorRamp* ramp, int groundType, int alpha,
                         float roughness);
void addSimplexNoiseChecked(float min_ht, float max_ht, int tile, int octaves, float persistence);
void addVoronoiHillsChecked(int tile, float min_ht, float max_ht, float radius);
void genVoronoiFaultsChecked(int tile, float min_ht, float max_ht, float distortion, int freq,
                             int octaves, float blend);

}  // namespace HeightmapData
