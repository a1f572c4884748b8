// Terrain renderer, GPU maps: uploads of the grid into the height and colour
// textures, the normal and aperture passes, the sun-shadow update and the
// interpolation of ping-pong results for the frame.
#include <emmintrin.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "core/debug.h"
#include "game/appWindow.h"
#include "render/d3dRender.h"
#include "render/renderTarget.h"
#include "render/shaders.h"
#include "render/texture.h"
#include "world/hmData.h"
#include "world/hmRender.h"
#include "world/sky.h"

using namespace HeightmapData;
using namespace HeightmapRenderer;

// Inlined into the upload loop, which converts two values a cell every step.
static inline __attribute__((always_inline)) uint16_t half_bits(float v) {
  uint32_t b;
  std::memcpy(&b, &v, 4);
  uint16_t sign = uint16_t((b >> 16) & 0x8000);
  uint32_t mag = b & 0x7fffffffu;
  if (mag > 0x477fe000u) return uint16_t(sign | 0x7bff);  // beyond 65504 (and NaN): the largest half
  if (mag < 0x38800000u) {                                 // below the smallest normal half
    float f;
    std::memcpy(&f, &mag, 4);
    // Subnormals are multiples of 2^-24; nearest even through the FPU's rounding.
    return uint16_t(sign | uint16_t(std::nearbyint(f * 16777216.0f)));
  }
  uint32_t e = (mag >> 23) - 112;  // rebias 127 -> 15
  uint32_t m = mag & 0x7fffff;
  uint32_t h = (e << 10) | (m >> 13);
  uint32_t rest = m & 0x1fff;
  if (rest > 0x1000 || (rest == 0x1000 && (h & 1))) h++;  // carries into the exponent as it should
  return uint16_t(sign | h);
}

uint16_t float_to_half(float v) { return half_bits(v); }

// half_bits on four lanes in integer operations, the result in each lane's low 16
// bits: the same three ranges, the subnormal one through the same multiply and the
// current rounding mode, nearest even of the rest by adding 0xfff and the kept odd bit.
static inline __m128i half_bits4(__m128 v) {
  __m128i b = _mm_castps_si128(v);
  __m128i sign = _mm_and_si128(_mm_srli_epi32(b, 16), _mm_set1_epi32(0x8000));
  __m128i mag = _mm_and_si128(b, _mm_set1_epi32(0x7fffffff));
  __m128i odd = _mm_and_si128(_mm_srli_epi32(mag, 13), _mm_set1_epi32(1));
  __m128i rounded = _mm_add_epi32(_mm_add_epi32(mag, _mm_set1_epi32(0xfff)), odd);
  __m128i h = _mm_sub_epi32(_mm_srli_epi32(rounded, 13), _mm_set1_epi32(112 << 10));
  __m128i sub = _mm_cvtps_epi32(_mm_mul_ps(_mm_castsi128_ps(mag), _mm_set1_ps(16777216.0f)));
  __m128i isSub = _mm_cmplt_epi32(mag, _mm_set1_epi32(0x38800000));
  __m128i isBig = _mm_cmpgt_epi32(mag, _mm_set1_epi32(0x477fe000));
  h = _mm_or_si128(_mm_and_si128(isSub, sub), _mm_andnot_si128(isSub, h));
  h = _mm_or_si128(_mm_and_si128(isBig, _mm_set1_epi32(0x7bff)), _mm_andnot_si128(isBig, h));
  return _mm_or_si128(h, sign);
}

// The depths of four consecutive fluid cells.
static inline __m128 depths4(const Water* w) {
  __m128 a = _mm_unpacklo_ps(_mm_loadu_ps(&w[0].depth), _mm_loadu_ps(&w[1].depth));
  __m128 b = _mm_unpacklo_ps(_mm_loadu_ps(&w[2].depth), _mm_loadu_ps(&w[3].depth));
  return _mm_movelh_ps(a, b);
}

// What the height and colour textures were last given, texel by texel: an upload
// that changes no texel is left out, and the map passes learn which inputs moved.
// `known` is false until a copy holds a first upload (after init and lost
// contents); `stale` asks for the next upload even when nothing moved.
namespace {
struct TexelCopy {
  bool known = false;
  bool stale = true;
  // Whether to upload, given whether a texel moved; the texture holds the copy after.
  bool due(bool moved) {
    bool put = moved || !known || stale;
    known = true;
    stale = false;
    return put;
  }
};
std::vector<uint32_t> hmap_texels, topc_texels;
std::vector<uint16_t> colr_texels;
TexelCopy hmap_copy, color_copy;

// Copies rows of packed texels into a locked texture and uploads them; a texture
// that can't be locked is tried again at the next upload.
void put_texels(Texture* t, TexelCopy& copy, const void* src, int row_bytes) {
  int pitch = 0;
  uint8_t* p = static_cast<uint8_t*>(lock_texture(t, &pitch, true));
  if (!p) {
    copy.stale = true;
    return;
  }
  for (int z = 0; z < HMAP_SIZE; z++)
    std::memcpy(p + size_t(z) * pitch, static_cast<const uint8_t*>(src) + size_t(z) * row_bytes, row_bytes);
  unlock_texture(t);
}
}  // namespace

void forget_uploaded_texels(bool contents_lost) {
  for (TexelCopy* c : {&hmap_copy, &color_copy}) {
    c->stale = true;
    if (contents_lost) c->known = false;
  }
}

// Per cell (land + fluid magnitude, land) as two halves, four cells at a time,
// compared with what the texture holds as they are made.
unsigned upload_hmap_tex() {
  hmap_texels.resize(HMAP_CELLS);
  const __m128 absMask = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
  __m128i diff = _mm_setzero_si128();
  for (int z = 0; z < HMAP_SIZE; z++) {
    __m128i* kept = reinterpret_cast<__m128i*>(&hmap_texels[hm_index(0, z)]);
    const float* h = &hmap[hm_index(0, z)];
    const Water* w = &water[hm_index(0, z)];
    for (int x = 0; x < HMAP_SIZE; x += 4) {
      __m128 land = _mm_loadu_ps(h + x);
      __m128 top = _mm_add_ps(land, _mm_and_ps(depths4(w + x), absMask));
      __m128i pair = _mm_or_si128(half_bits4(top), _mm_slli_epi32(half_bits4(land), 16));
      diff = _mm_or_si128(diff, _mm_xor_si128(_mm_loadu_si128(kept + x / 4), pair));
      _mm_storeu_si128(kept + x / 4, pair);
    }
  }
  // Bytes 0-1 of each texel are the top half, bytes 2-3 the land half.
  unsigned same = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi16(diff, _mm_setzero_si128())));
  unsigned moved = (same & 0xcccc) != 0xcccc ? HMAP_LAND_MOVED : 0;
  moved |= (same & 0x3333) != 0x3333 ? HMAP_TOP_MOVED : 0;
  if (!hmap_copy.known) moved = HMAP_LAND_MOVED | HMAP_TOP_MOVED;
  if (hmap_copy.due(moved != 0)) put_texels(hmapTex, hmap_copy, hmap_texels.data(), HMAP_SIZE * 4);
  return moved;
}

// Words 3k and 3k + 1 of four surface cells from s: their colours and top colours.
static inline void surface_words4(const Surface* s, __m128i& color, __m128i& top) {
  const float* f = reinterpret_cast<const float*>(s);
  __m128 X = _mm_loadu_ps(f), Y = _mm_loadu_ps(f + 4), Z = _mm_loadu_ps(f + 8);
  __m128 yz = _mm_shuffle_ps(Y, Z, _MM_SHUFFLE(1, 1, 2, 2));  // Y2 Y2 Z1 Z1
  color = _mm_castps_si128(_mm_shuffle_ps(X, yz, _MM_SHUFFLE(2, 0, 3, 0)));
  __m128 xy = _mm_shuffle_ps(X, Y, _MM_SHUFFLE(0, 0, 1, 1));  // X1 X1 Y0 Y0
  __m128 yz2 = _mm_shuffle_ps(Y, Z, _MM_SHUFFLE(2, 2, 3, 3));  // Y3 Y3 Z2 Z2
  top = _mm_castps_si128(_mm_shuffle_ps(xy, yz2, _MM_SHUFFLE(2, 0, 2, 0)));
}

// 565 of four packed colours, sign-extended from bit 15 so that a signed pack keeps the bits.
static inline __m128i color565x4(__m128i c) {
  __m128i r = _mm_and_si128(_mm_srli_epi32(c, 8), _mm_set1_epi32(0xf800));
  r = _mm_or_si128(r, _mm_and_si128(_mm_srli_epi32(c, 5), _mm_set1_epi32(0x07e0)));
  r = _mm_or_si128(r, _mm_and_si128(_mm_srli_epi32(c, 3), _mm_set1_epi32(0x001f)));
  return _mm_srai_epi32(_mm_slli_epi32(r, 16), 16);
}

static inline bool any_bits(__m128i v) {
  return _mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_setzero_si128())) != 0xffff;
}

// Both colour textures from one pass over the surface; each is uploaded when one
// of its texels changed.
void upload_color_textures() {
  colr_texels.resize(HMAP_CELLS);
  topc_texels.resize(HMAP_CELLS);
  __m128i dc = _mm_setzero_si128(), dt = _mm_setzero_si128();
  __m128i c0, c1, t0, t1;
  for (int z = 0; z < HMAP_SIZE; z++) {
    const Surface* s = &surface[hm_index(0, z)];
    __m128i* colr = reinterpret_cast<__m128i*>(&colr_texels[hm_index(0, z)]);
    __m128i* topc = reinterpret_cast<__m128i*>(&topc_texels[hm_index(0, z)]);
    for (int x = 0; x < HMAP_SIZE; x += 8) {
      surface_words4(s + x, c0, t0);
      surface_words4(s + x + 4, c1, t1);
      __m128i packed = _mm_packs_epi32(color565x4(c0), color565x4(c1));
      __m128i* kc = colr + x / 8;
      __m128i* kt = topc + x / 4;
      dc = _mm_or_si128(dc, _mm_xor_si128(_mm_loadu_si128(kc), packed));
      dt = _mm_or_si128(dt, _mm_xor_si128(_mm_loadu_si128(kt), t0));
      dt = _mm_or_si128(dt, _mm_xor_si128(_mm_loadu_si128(kt + 1), t1));
      _mm_storeu_si128(kc, packed);
      _mm_storeu_si128(kt, t0);
      _mm_storeu_si128(kt + 1, t1);
    }
  }
  bool all = color_copy.due(false);
  if (all || any_bits(dc)) put_texels(colrTex, color_copy, colr_texels.data(), HMAP_SIZE * 2);
  if (all || any_bits(dt)) put_texels(topcTex, color_copy, topc_texels.data(), HMAP_SIZE * 4);
}

static const float map_uv_tm[4] = {0.5f, -0.5f, 0.501953125f, 0.501953125f};

// One full-screen pass into target over the map rectangle (x0, z0, nx, nz).
static void map_pass(Shader* shader, Texture* target, int x0, int z0, int nx, int nz) {
  set_render_target(target, 0, false);
  set_shader(shader);
  set_texture(0, hmapTex);
  set_texture_address(0, 0);
  set_vs_constants(17, map_uv_tm, 1);
  const float pc0[4] = {1.0f / 256, 1.0f / 256, 0, 0};
  set_ps_constants(0, pc0, 1);
  const float vc16[4] = {nx / 256.0f, nz / 256.0f, (2.0f * x0 - 256 + nx) / 256.0f, -(2.0f * z0 - 256 + nz) / 256.0f};
  set_vs_constants(16, vc16, 1);
  draw_postfx();
}

void calc_hm_normals(int x0, int z0, int nx, int nz) {
  G_ASSERT_FILE(nx > 0 && nz > 0, "hmRender");
  G_ASSERT_FILE(x0 >= 0 && z0 >= 0 && x0 + nx <= HMAP_SIZE && z0 + nz <= HMAP_SIZE, "hmRender");
  normCur ^= 1;
  map_pass(normShader, normRt[normCur], x0, z0, nx, nz);
}

void calc_hm_aperture(int x0, int z0, int nx, int nz) {
  G_ASSERT_FILE(nx > 0 && nz > 0, "hmRender");
  G_ASSERT_FILE(x0 >= 0 && z0 >= 0 && x0 + nx <= HMAP_SIZE && z0 + nz <= HMAP_SIZE, "hmRender");
  aperCur ^= 1;
  int q = land_shadow_quality < 0 ? 0 : land_shadow_quality > 2 ? 2 : land_shadow_quality;
  map_pass(aperShader[q], aperRt[aperCur], x0, z0, nx, nz);
}

static void clear_shadow(float a, float b) {
  set_render_target(curSunMap, 0, false);
  set_shader(clearShadowShader);
  const float pc16[4] = {a, b, 0, 0};
  set_ps_constants(16, pc16, 1);
  draw_postfx();
}

SunShadowBand calc_sun_shadow_band(vec4f light, float& u, float& v, float& dx, float& dz) {
  // Beyond this slope the band's end is the zenith (or the nadir).
  constexpr float MAX_SLOPE = 1.0e4f;
  const float alpha = std::acos(sun_band_cos());
  const float W = std::tan(alpha);
  const float lx = v_getx(light), ly = v_gety(light), lz = v_getz(light);
  u = v = dx = dz = 0;
  if (std::fabs(ly) >= std::cos(alpha * 0.5f)) return SUN_SHADOW_NONE;
  const float hl = std::sqrt(lx * lx + lz * lz);
  if (!(hl > 0.0f)) return SUN_SHADOW_NONE;  // no direction at all
  dx = lx / hl;
  dz = lz / hl;
  const float s = ly / hl;
  // tan(E - alpha) and tan(E + alpha). Within alpha of the zenith the sum formula
  // wraps past 90 deg to a negative slope (the whole land in shadow): the upper end
  // is the zenith then, and likewise the lower end the nadir.
  const float below = 1.0f + s * W, above = 1.0f - s * W;
  u = below > 0.0f ? (s - W) / below : -MAX_SLOPE;
  v = above > 0.0f ? (s + W) / above : MAX_SLOPE;
  if (u < sun_params[1]) u = sun_params[1];
  if (v < sun_params[1]) v = sun_params[1];
  if (v - u <= 0.001f) return SUN_SHADOW_ALL;
  const float au = std::atan(u), av = std::atan(v);
  if (av - au > alpha) {
    const float half = (av - au - alpha) * 0.5f;
    u = std::tan(au + half);
    v = std::tan(av - half);
  }
  return SUN_SHADOW_BAND;
}

void update_sun_shadow() {
  Texture* t = prevSunMap;
  prevSunMap = curSunMap;
  curSunMap = t;
  float u, v, dx, dz;
  switch (calc_sun_shadow_band(light_dir, u, v, dx, dz)) {
    case SUN_SHADOW_NONE: clear_shadow(-65000.0f, -64000.0f); return;
    case SUN_SHADOW_ALL: clear_shadow(64000.0f, 65000.0f); return;
    case SUN_SHADOW_BAND: break;
  }
  set_render_target(sunMap, 0, false);
  set_shader(sunShadowShader);
  set_texture(0, hmapTex);
  set_texture_address(0, 0);
  // Both passes cover the whole map, whatever rectangle the last map pass drew.
  const float full_map[4] = {1, 1, 0, 0};
  set_vs_constants(16, full_map, 1);
  set_vs_constants(17, map_uv_tm, 1);
  const float pc0[4] = {dx / 256, dz / 256, v, u};
  set_ps_constants(0, pc0, 1);
  draw_postfx();
  set_render_target(curSunMap, 0, false);
  set_shader(blurShadowShader);
  set_texture(0, sunMap);
  const float pc0b[4] = {-dz / 256, dx / 256, 0, 0};
  set_ps_constants(0, pc0b, 1);
  draw_postfx();
}

void interp_tex_pass(Texture* dest, Texture* prev, Texture* cur, float weight, int size) {
  set_render_target(dest, 0, false);
  set_shader(interpShader);
  set_texture(0, prev);
  set_texture(1, cur);
  set_texture_address(0, 0);
  set_texture_address(1, 0);
  const float vc16[4] = {0.5f, -0.5f, 0.5f / size + 0.5f, 0.5f / size + 0.5f};
  set_vs_constants(16, vc16, 1);
  const float pc0[4] = {weight, weight, weight, weight};
  set_ps_constants(0, pc0, 1);
  draw_postfx();
}
