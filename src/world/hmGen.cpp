// Terrain generators over the world grid: subdivision noise, craters, faults,
// fractal simplex noise and Voronoi hills and plateaus, with the checked entry
// points for untrusted arguments. Houses are in hmHouse.cpp.
#include "world/hmGen.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>

#include "cont/zu_tempData.h"
#include "core/debug.h"
#include "core/ramps.h"
#include "world/hmData.h"
#include "world/hmNoise.h"

using namespace HeightmapData;

namespace {

// Adds procedural relief to the 256 x 256 wrapping height grid, in part also painting the ground.
// Each generator works on the land already there, so the order of calls shapes the result;
// genCrater and genFault can work on another map instead of hmap. Random numbers come from
// game_rnd_seed, so the order and count of draws are part of the result too. The simplex and
// Voronoi fault fills first tabulate their noise axes in the shared octave_axes and then take four
// columns at a time, so they must not run at once. The Checked functions throw GenArgError on bad
// arguments before any cell or the seed changes.
inline float rnd() { return rnd_float(game_rnd_seed); }

inline int clamp_octaves(int octaves) {
  return octaves < 1 ? 1 : octaves > MAX_NOISE_OCTAVES ? MAX_NOISE_OCTAVES : octaves;
}

// Base-2 logarithm of a power of two, 8 giving 3. The builtin is undefined for 0, so tile must
// have passed its check.
inline int tile_level(int tile) { return __builtin_ctz(unsigned(tile)); }

inline bool is_power_of_two(int tile) { return tile > 0 && (unsigned(tile) & (unsigned(tile) - 1)) == 0; }

// Paints a cell toward a ramp sample: the colour with its alpha byte replaced, by
// the sample's own alpha as weight.
inline void paint(Surface& s, vec4f c, int alpha) { s.blendColor(D3dColor(vec4f_to_color(c), uint32_t(alpha)), v_getw(c)); }

// Cells of the disc of radius r round (cx, cz) with f(index, squared distance).
template <class F>
void for_disc(float cx, float cz, float r, F f) {
  int z0 = hm_ceil(cz - r), z1 = hm_floor(cz + r);
  int x0 = hm_ceil(cx - r), x1 = hm_floor(cx + r);
  float r2 = r * r;
  // 64-bit counters let the loop end even if the upper bound is the largest int.
  for (int64_t z = z0; z <= z1; ++z) {
    float dz = float(z) - cz;
    for (int64_t x = x0; x <= x1; ++x) {
      float dx = float(x) - cx;
      float q = dx * dx + dz * dz;
      // Cells at exactly r are left out. Indices wrap, so a disc wider than 256 passes the same
      // cell to f more than once.
      if (q < r2) f(hm_index(int(x), int(z)), q);
    }
  }
}

// The 256 Voronoi cell heights, drawn in index order.
void draw_cell_heights(float* heights, float min_ht, float max_ht) {
  // Draws all 256 whatever the tile count, so the seed advances equally for each tiling.
  for (int i = 0; i < 256; ++i) heights[i] = min_ht + (max_ht - min_ht) * rnd();
}

// Hashes the two cell coordinates packed in id. Callers index 256 heights with the result, so
// noise_perm must hold values of 0 to 255 and reach index 510. Different cells may share a height.
inline int cell_hash(int id) { return noise_perm[noise_perm[(id >> 16) & 255] + (id & 255)]; }

// Per octave, the tiled-noise circle of each grid coordinate: the first octave at
// v * scale with the given period, each further one at 2v + 0.5 and twice the period.
// Kept as separate cosine and sine rows so that four columns load at once.
struct OctaveAxes {
  alignas(16) float c[MAX_NOISE_OCTAVES][HMAP_SIZE];
  alignas(16) float s[MAX_NOISE_OCTAVES][HMAP_SIZE];
  // Callers pass scale = period / 256, so column 256 would land one full period after column 0 and
  // the noise closes at the seam; doubling both keeps that true for later octaves. Only the first
  // octaves rows are refreshed, and octaves must be clamped beforehand.
  void fill(int octaves, float scale, float period) {
    for (int v = 0; v < HMAP_SIZE; ++v) {
      float u = float(v) * scale, p = period;
      for (int k = 0; k < octaves; ++k) {
        if (k) {
          u = 2.0f * u + 0.5f;
          p *= 2.0f;
        }
        TiledAxis a = tiled_noise_axis(u, p);
        c[k][v] = a.c;
        s[k][v] = a.s;
      }
    }
  }
  // tiled_noise2 of columns x..x+3 (first axis) against row z, octave k.
  vec4f columns(int k, int x, int z) const {
    // Aligned loads: x must be a multiple of 4.
    return noise4_x4(v_ld(c[k] + x), v_splats(c[k][z]), v_ld(s[k] + x), v_splats(s[k][z]));
  }
  // The same with the axes swapped: row z as the first axis.
  vec4f columnsSwapped(int k, int x, int z) const {
    return noise4_x4(v_splats(c[k][z]), v_ld(c[k] + x), v_splats(s[k][z]), v_ld(s[k] + x));
  }
};

[[noreturn]] void arg_error(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void arg_error(const char* fmt, ...) {
  char text[256];
  va_list args;
  va_start(args, fmt);
  std::vsnprintf(text, sizeof(text), fmt, args);
  va_end(args);
  throw GenArgError(text);
}

void check_height_range(const char* fn, float min_ht, float max_ht) {
  // Written as a negated comparison so that a NaN fails too.
  if (!(min_ht <= max_ht)) arg_error("%s: min height %g is above max height %g", fn, min_ht, max_ht);
  if (!(min_ht >= 0)) arg_error("%s: min height %g is negative", fn, min_ht);
}

void check_tile(const char* fn, int tile) {
  if (!is_power_of_two(tile)) arg_error("%s: tile %d is not a power of two", fn, tile);
}

OctaveAxes octave_axes;  // 64 KiB, shared by the fills

}  // namespace

// Refines a 2 x 2 lattice to the full grid in seven passes, halving the spacing and scaling the
// random part by roughness each time. Every cell gets written, so out needs no initial content.
void HeightmapData::makeFastNoise(float* out, float amplitude, float roughness) {
  out[hm_index(0, 0)] = out[hm_index(128, 0)] = out[hm_index(0, 128)] = out[hm_index(128, 128)] = -0.5f;
  static float prev[128 * 128];  // the previous level's lattice
  float a = amplitude;
  for (int d = 128; d >= 2; d >>= 1, a *= roughness) {
    const int n = HMAP_SIZE / d, e = d / 2;
    // The new points overwrite the old lattice in place, so the old values are copied out first.
    // prev is static, which rules out concurrent calls.
    for (int j = 0; j < n; ++j)
      for (int i = 0; i < n; ++i) prev[j * n + i] = out[hm_index(i * d, j * d)];
    for (int j = 0; j < n; ++j) {
      const float* row0 = prev + j * n;
      const float* row1 = prev + ((j + 1) % n) * n;
      for (int i = 0; i < n; ++i) {
        int i1 = (i + 1) % n;
        float A = row0[i], B = row0[i1], C = row1[i], D = row1[i1];
        int x = i * d, z = j * d;
        // Each new point leans toward its nearest old corner with weights 9, 3, 3 and 1 out of 16.
        // Their sum of 1 keeps a flat lattice flat before the random part is added.
        out[hm_index(x, z)] = (9 * A + 3 * B + 3 * C + D) / 16 + a * rnd();
        out[hm_index(x + e, z)] = (9 * B + 3 * A + 3 * D + C) / 16 + a * rnd();
        out[hm_index(x, z + e)] = (9 * C + 3 * A + 3 * D + B) / 16 + a * rnd();
        out[hm_index(x + e, z + e)] = (9 * D + 3 * B + 3 * C + A) / 16 + a * rnd();
      }
    }
  }
}

void HeightmapData::addFastNoise(float min_ht, float max_ht, ColorRamp* ramp, int groundType, int alpha,
                                 float roughness) {
  G_ASSERT(min_ht<=max_ht);
  G_ASSERT(min_ht>=0);
  TempData<float, HMAP_CELLS * sizeof(float)> noise(true);
  makeFastNoise(noise, 1.0f, roughness);
  for (int i = 0; i < HMAP_CELLS; ++i) {
    float n = noise[i];
    if (ramp) paint(surface[i], ramp->get(n), alpha);
    if (groundType != GT_NONE) surface[i].setGroundType(groundType);
    // A null ramp or GT_NONE skips its part of the surface change, but the height is always added.
    hmap[i] += n * (max_ht - min_ht) + min_ht;
  }
}

void HeightmapData::genCrater(Point2 centre, float radius, float depth, float* map) {
  if (!map) map = hmap;
  // Infinite or NaN values would have no valid cell index, so the call does nothing.
  if (!std::isfinite(centre.x) || !std::isfinite(centre.z) || !std::isfinite(radius) || !std::isfinite(depth))
    return;
  const float R = f_min(radius, MAX_CRATER_RADIUS), k = depth, cx = centre.x, cz = centre.z;

  // The mean height of the disc is the crater's reference level. It must be complete before the
  // second pass starts lowering cells.
  double sum = 0;
  int count = 0;
  for_disc(cx, cz, R, [&](int i, float) {
    sum += map[i];
    ++count;
  });
  // A radius too small to hold a cell centre falls back to the nearest cell, avoiding a division
  // by 0.
  const float h = count ? float(sum / count) : map[hm_index(hm_nearest(cx), hm_nearest(cz))];
  const float rim = h - 1.5f * k;
  const float R2 = R * R, inner2 = (R - 1.5f) * (R - 1.5f), outer2 = (R + 1.5f) * (R + 1.5f);

  for_disc(cx, cz, 2 * R, [&](int i, float q) {
    float s = std::sqrt(q) - R;
    // Rounds the crease at the edge: w is 1 at distance R and 0 at 1.5 cells on either side, where
    // the blend toward rim ends.
    float w = 1 - (2 * s / 3) * (2 * s / 3);
    float& m = map[i];
    if (q < R2) {
      // A bowl R * k deep at its centre: h = 20, R = 10 and k = 0.5 reach down to 15. Land already
      // lower stays as it is.
      float v = h - std::sqrt(R2 - q) * k;
      if (q > inner2) v += w * (rim - v);
      if (v < m) m = v;
    } else {
      // Outside, the pull fades to nothing at 2R. With R = 10, h = 20 and k = 0.5, a cell of
      // height 19 at distance 15 has v = 17.5 and u = 0.5, so it sinks by a quarter of 1.5 to
      // 18.625.
      float u = 1 - s / R;
      float v = h - k * s;
      if (q < outer2) v += w * (rim - v);
      if (v < m) m += (v - m) * (u * u);
    }
  });
}

void HeightmapData::genFault(Point2 origin, Point2 dir, float height, float base, float noiseAmp,
                             ColorRamp* ramp, int groundType, int alpha, float* map) {
  if (!map) map = hmap;
  float len = std::sqrt(dir.x * dir.x + dir.z * dir.z);
  // A zero direction gives E = F = 0 everywhere, so g is 0 and the whole grid counts as the
  // fault's centre.
  float dx = len > 0 ? dir.x / len : 0.0f, dz = len > 0 ? dir.z / len : 0.0f;

  // The random offset picks a different stretch of noise for each fault.
  const float s0 = origin.z + origin.x + 256.0f * rnd();
  // Noise along the fault line, one sample per unit of F from -128 to 128: P is the broad course
  // and Q, at 16 times the frequency, the fine detail.
  float P[257], Q[257];
  for (int i = 0; i <= 256; ++i) {
    float t = s0 + 0.005f * float(i);
    float p = t, q = 16.0f * t, sp = 0, sq = 0, wk = 1;
    for (int k = 0; k < 4; ++k, wk *= 0.5f) {
      sp += wk * noise1(p);
      p = 2 * p + 0.5f;
      if (k < 3) {
        sq += wk * noise1(q);
        q = 2 * q + 0.5f;
      }
    }
    P[i] = sp;
    Q[i] = sq;
  }

  const float H = height;
  for (int z = 0; z < HMAP_SIZE; ++z)
    for (int x = 0; x < HMAP_SIZE; ++x) {
      float ux = wrap_torus(float(x) - origin.x), uz = wrap_torus(float(z) - origin.z);
      // E is the distance across the fault, along dir, and F the distance along its line. The area
      // touched is an ellipse reaching 64 cells in E and 128 in F.
      float E = dx * ux + dz * uz, F = dx * uz - dz * ux;
      float g = (E / 64) * (E / 64) + (F / 128) * (F / 128);
      if (!(g < 1)) continue;
      // |F| < 128 here; the rounded floor can still reach 128 just below it.
      int i = hm_floor(F);
      // Keeps i + 129 within the 257 samples.
      i = i < -128 ? -128 : i > 127 ? 127 : i;
      float f = F - float(i);
      float p = P[i + 128] + (P[i + 129] - P[i + 128]) * f;
      float q = Q[i + 128] + (Q[i + 129] - Q[i + 128]) * f;

      // The noise shifts the line and also varies the steepness: at q = 0 the slope rises 3.3 per
      // cell, so a height of 33 takes about 10 cells at full weight.
      float S = ((p + q / 16) * noiseAmp + E) * (4 - 0.7f * (1 - q));
      float gm = 1 - g;
      float w = (3 - 2 * gm) * gm * gm;
      float top = 0.75f * H * w, bottom = -0.25f * H * w;
      float delta;
      int c = hm_index(x, z);
      if (S > top) {
        delta = top;
      } else if (S < bottom) {
        delta = bottom;
      } else {
        delta = S;
        if (ramp) {
          // Only the slope between the two levels is painted, the ramp running from 0 at its foot
          // to 1 at its top. The surface grid is changed even when map is another one.
          paint(surface[c], ramp->get((S - bottom) / (top - bottom)), alpha);
          surface[c].clearSurfaceLayer();
        }
        if (groundType != GT_NONE) surface[c].setGroundType(groundType);
      }
      // For positive H the side dir points to moves by w * base * H and the other by w * (base -
      // 1) * H. So base 1 lifts one side and leaves the other, while base 0 only sinks the far
      // side.
      map[c] += w * (base - 0.75f) * H + delta;
    }
}

void HeightmapData::addSimplexNoise(float min_ht, float max_ht, int tile, int octaves, float persistence) {
  G_ASSERT(min_ht<=max_ht);
  G_ASSERT(min_ht>=0);
  G_ASSERT((tile&(tile-1))==0 && tile>0);
  octaves = clamp_octaves(octaves);
  OctaveAxes* axes = &octave_axes;
  axes->fill(octaves, float(tile) / 256.0f, float(tile));
  float weight[MAX_NOISE_OCTAVES];
  weight[0] = 1;
  for (int k = 1; k < octaves; ++k) weight[k] = weight[k - 1] * persistence;

  const vec4f range = v_splats(max_ht - min_ht), lo = v_splats(min_ht);
  for (int z = 0; z < HMAP_SIZE; ++z) {
    float* row = hmap + z * HMAP_SIZE;
    for (int x = 0; x < HMAP_SIZE; x += 4) {
      vec4f n = axes->columns(0, x, z);
      for (int k = 1; k < octaves; ++k) n = v_add(n, v_mul(v_splats(weight[k]), axes->columns(k, x, z)));
      // Noise 0 lands halfway between min_ht and max_ht. Only the lower end is clamped, so strong
      // peaks may pass max_ht.
      vec4f h = _mm_max_ps(v_zero(), v_add(v_mul(n, 0.286f), 0.5f));
      v_stu(row + x, v_add(v_ldu(row + x), v_add(v_mul(h, range), lo)));
    }
  }
}

void HeightmapData::addVoronoiHills(int tile, float min_ht, float max_ht, float radius) {
  G_ASSERT((tile&(tile-1))==0 && tile>0);
  const int level = tile_level(tile);
  float heights[256];
  draw_cell_heights(heights, min_ht, max_ht);
  const float scale = float(tile) / 256.0f, r2 = radius * radius;
  Point2 off[9];
  int ids[9];
  for (int z = 0; z < HMAP_SIZE; ++z)
    for (int x = 0; x < HMAP_SIZE; ++x) {
      tiled_voronoi_noise2_all9(float(x) * scale, float(z) * scale, level, off, ids);
      float best = 0;
      for (int c = 0; c < 9; ++c) {
        // A dome falling to 0 at radius, measured in Voronoi cells: with tile 8, radius 0.5 is 16
        // grid cells, and a height of 40 at offset 0.25 gives 30. Taking the largest of the nine
        // keeps overlapping hills from stacking.
        float m = 1 - (off[c].x * off[c].x + off[c].z * off[c].z) / r2;
        if (m > 0) best = f_max(best, heights[cell_hash(ids[c])] * m);
      }
      hmap[hm_index(x, z)] += best;
    }
}

void HeightmapData::genVoronoiFaults(int tile, float min_ht, float max_ht, float distortion, int freq,
                                     int octaves, float blend) {
  G_ASSERT((tile&(tile-1))==0 && tile>0);
  const int level = tile_level(tile);
  float heights[256];
  draw_cell_heights(heights, min_ht, max_ht);
  const float s = float(tile) / 256.0f;
  const float P = float(tile) * float(freq);
  const float o = P / 256.0f;
  const float W = blend / s;
  octaves = clamp_octaves(octaves);
  OctaveAxes* axes = &octave_axes;
  axes->fill(octaves, o, P);

  for (int z = 0; z < HMAP_SIZE; ++z)
    for (int x = 0; x < HMAP_SIZE; x += 4) {
      vec4f nx = v_zero(), nz = v_zero();
      float wk = 1;
      for (int k = 0; k < octaves; ++k, wk *= 0.5f) {
        nx = v_add(nx, v_mul(v_splats(wk), axes->columns(k, x, z)));
        // The second distortion is the first with its axes swapped, so one table serves both.
        nz = v_add(nz, v_mul(v_splats(wk), axes->columnsSwapped(k, x, z)));
      }
      alignas(16) float fx[4], fz[4];
      v_st(fx, nx);
      v_st(fz, nz);
      for (int lane = 0; lane < 4; ++lane) {
        float d2[4];
        int ids[4];
        tiled_voronoi_noise2_near4(float(x + lane) * s + distortion * fx[lane], float(z) * s + distortion * fz[lane],
                                   level, d2, ids, nullptr);
        float E = heights[cell_hash(ids[0])], I = heights[cell_hash(ids[1])];
        // The gap between the two nearest distances, scaled so that greater height differences get
        // wider slopes. With tile 8, blend 2 and heights 30 and 10, the slope ends at a gap of
        // 0.3125 cells. The floor of 0.1 avoids dividing by 0 for equal heights.
        float F = (std::sqrt(d2[1]) - std::sqrt(d2[0])) * W / f_max(f_abs(E - I), 0.1f);
        // On the border F is 0 and both sides give the mean of E and I, so the land joins without
        // a step; at F = 1 it reaches E.
        hmap[hm_index(x + lane, z)] += F > 1 ? E : ((E - I) * F + E + I) / 2;
      }
    }
}

void HeightmapData::addFastNoiseChecked(float min_ht, float max_ht, ColorRamp* ramp, int groundType, int alpha,
                                        float roughness) {
  check_height_range("add_fast_noise", min_ht, max_ht);
  addFastNoise(min_ht, max_ht, ramp, groundType, alpha, roughness);
}

void HeightmapData::addSimplexNoiseChecked(float min_ht, float max_ht, int tile, int octaves, float persistence) {
  check_height_range("add_simplex_noise", min_ht, max_ht);
  check_tile("add_simplex_noise", tile);
  addSimplexNoise(min_ht, max_ht, tile, octaves, persistence);
}

// Only the tile is checked here and in genVoronoiFaultsChecked: swapped heights merely reverse the
// range that is drawn from.
void HeightmapData::addVoronoiHillsChecked(int tile, float min_ht, float max_ht, float radius) {
  check_tile("add_voronoi_hills", tile);
  addVoronoiHills(tile, min_ht, max_ht, radius);
}

void HeightmapData::genVoronoiFaultsChecked(int tile, float min_ht, float max_ht, float distortion, int freq,
                                            int octaves, float blend) {
  check_tile("gen_voronoi_faults", tile);
  genVoronoiFaults(tile, min_ht, max_ht, distortion, freq, octaves, blend);
}
