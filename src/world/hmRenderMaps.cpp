// Terrain renderer, GPU maps: uploads of the grid into the height and colour
// textures, the normal and aperture passes, the sun-shadow update and the
// interpolation of ping-pong results for the frame.
#include <cmath>
#include <cstring>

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

void upload_hmap_tex() {
  int pitch = 0;
  uint8_t* p = static_cast<uint8_t*>(lock_texture(hmapTex, &pitch, true));
  if (!p) return;
  for (int z = 0; z < HMAP_SIZE; z++) {
    uint16_t* row = reinterpret_cast<uint16_t*>(p + size_t(z) * pitch);
    for (int x = 0; x < HMAP_SIZE; x++) {
      int i = hm_index(x, z);
      row[2 * x] = half_bits(hmap[i] + std::fabs(water[i].depth));
      row[2 * x + 1] = half_bits(hmap[i]);
    }
  }
  unlock_texture(hmapTex);
}

void upload_color_textures() {
  int pitch = 0;
  uint8_t* p = static_cast<uint8_t*>(lock_texture(colrTex, &pitch, true));
  if (p) {
    for (int z = 0; z < HMAP_SIZE; z++) {
      uint16_t* row = reinterpret_cast<uint16_t*>(p + size_t(z) * pitch);
      for (int x = 0; x < HMAP_SIZE; x++) {
        uint32_t c = surface[hm_index(x, z)].color.u;
        row[x] = uint16_t(((c >> 8) & 0xf800) | ((c >> 5) & 0x07e0) | ((c >> 3) & 0x001f));
      }
    }
    unlock_texture(colrTex);
  }
  p = static_cast<uint8_t*>(lock_texture(topcTex, &pitch, true));
  if (p) {
    for (int z = 0; z < HMAP_SIZE; z++) {
      uint32_t* row = reinterpret_cast<uint32_t*>(p + size_t(z) * pitch);
      for (int x = 0; x < HMAP_SIZE; x++) row[x] = surface[hm_index(x, z)].topColor.u;
    }
    unlock_texture(topcTex);
  }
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
