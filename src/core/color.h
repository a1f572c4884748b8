// D3dColor: the packed 32-bit colour 0xAARRGGBB (bytes blue, green, red, alpha in
// memory) and its conversions to and from vec4f colours in 0..1.
#pragma once
#include <cstdint>

#include "core/vec4f.h"

struct D3dColor {
  uint32_t u;

  D3dColor() = default;  // uninitialised, as a plain 32-bit value
  constexpr D3dColor(uint32_t c) : u(c) {}
  // c with its top byte replaced by alpha.
  constexpr D3dColor(uint32_t c, uint32_t alpha) : u((c & 0x00FFFFFFu) | ((alpha & 0xFFu) << 24)) {}
  constexpr D3dColor(int r, int g, int b, int a)
      : u((uint32_t(a & 0xFF) << 24) | (uint32_t(r & 0xFF) << 16) | (uint32_t(g & 0xFF) << 8) |
          uint32_t(b & 0xFF)) {}
  constexpr operator uint32_t() const { return u; }

  constexpr int r() const { return int((u >> 16) & 0xFF); }
  constexpr int g() const { return int((u >> 8) & 0xFF); }
  constexpr int b() const { return int(u & 0xFF); }
  constexpr int a() const { return int(u >> 24); }
};
static_assert(sizeof(D3dColor) == 4, "D3dColor is one 32-bit value");

// (R, G, B, A) / 255.
inline vec4f color_to_vec4f(D3dColor c) {
  vec4i bytes = _mm_and_si128(_mm_setr_epi32(int(c.u >> 16), int(c.u >> 8), int(c.u), int(c.u >> 24)),
                              _mm_set1_epi32(0xFF));
  return _mm_div_ps(_mm_cvtepi32_ps(bytes), _mm_set1_ps(255.0f));
}

// Each lane clamped to 0..1, times 255, rounded to nearest with ties to even.
inline D3dColor vec4f_to_color(vec4f v) {
  vec4i i = _mm_cvtps_epi32(_mm_mul_ps(v_saturate(v), _mm_set1_ps(255.0f)));
  return D3dColor(vi_get(i, 0), vi_get(i, 1), vi_get(i, 2), vi_get(i, 3));
}
