// Wrap-around of positions on the 256 x 256 world torus: x and z repeat every 256
// units, y and w are never wrapped.
#pragma once
#include "core/vec4f.h"

constexpr float TORUS_SIZE = 256.0f;

// One coordinate brought into (-128, 128] by whole multiples of 256.
inline float wrap_torus(float c) {
  float f = c * (1.0f / 256.0f);
  f = (f - std::trunc(f)) * 256.0f;
  if (f > 128.0f) f -= 256.0f;
  if (f <= -128.0f) f += 256.0f;
  return f;
}

// x and z into (-128, 128]; y and w unchanged.
inline vec4f wrap_torus(vec4f v) {
  const vec4f xz = _mm_castsi128_ps(_mm_setr_epi32(-1, 0, -1, 0));
  vec4f f = _mm_mul_ps(v, _mm_set1_ps(1.0f / 256.0f));
  // Truncation through int32 only where it fits; beyond 2^23 a float is integral.
  vec4f small = _mm_cmplt_ps(v_abs(f), _mm_set1_ps(8388608.0f));
  vec4f t = v_sel(small, _mm_cvtepi32_ps(_mm_cvttps_epi32(f)), f);
  f = _mm_mul_ps(_mm_sub_ps(f, t), _mm_set1_ps(256.0f));
  f = _mm_sub_ps(f, _mm_and_ps(_mm_cmpgt_ps(f, _mm_set1_ps(128.0f)), _mm_set1_ps(256.0f)));
  f = _mm_add_ps(f, _mm_and_ps(_mm_cmple_ps(f, _mm_set1_ps(-128.0f)), _mm_set1_ps(256.0f)));
  return v_sel(xz, f, v);
}

// The multiple of 256 in x and z (0 in y and w) that brings a next to b.
inline vec4f torus_offset(vec4f a, vec4f b) {
  vec4f d = _mm_sub_ps(a, b);
  return _mm_sub_ps(wrap_torus(d), d);
}

// The copy of a nearest to b: x and z within (-128, 128] of b's.
inline vec4f torus_near(vec4f a, vec4f b) { return _mm_add_ps(wrap_torus(_mm_sub_ps(a, b)), b); }
