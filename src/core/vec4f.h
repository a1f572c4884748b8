// vec4f: four floats in one SSE register (lanes x, y, z, w) and its inline lane-wise
// operations; vec4float is the plain unaligned form. GCC's built-in vector operators
// (+ - * / and += -= *= /=, with a vector or a scalar) work on vec4f as well.
#pragma once
#include <cmath>
#include <cstdint>
#include <emmintrin.h>
#include <xmmintrin.h>

typedef __m128 vec4f;
typedef __m128i vec4i;

struct vec4float {
  float x, y, z, w;
};

// Making, loading and storing.
inline vec4f v_make(float x, float y, float z, float w) { return _mm_setr_ps(x, y, z, w); }
inline vec4f v_splats(float a) { return _mm_set1_ps(a); }
inline vec4f v_zero() { return _mm_setzero_ps(); }
// Lanes from four 32-bit integer bit patterns (x first).
inline vec4f v_make_bits(uint32_t x, uint32_t y, uint32_t z, uint32_t w) {
  return _mm_castsi128_ps(_mm_setr_epi32(int(x), int(y), int(z), int(w)));
}
inline vec4f v_ld(const float* p) { return _mm_load_ps(p); }    // p 16-byte aligned
inline vec4f v_ldu(const float* p) { return _mm_loadu_ps(p); }
inline void v_st(float* p, vec4f v) { _mm_store_ps(p, v); }     // p 16-byte aligned
inline void v_stu(float* p, vec4f v) { _mm_storeu_ps(p, v); }
inline vec4f v_ldu(const vec4float& f) { return _mm_loadu_ps(&f.x); }
inline vec4float v_to_vec4float(vec4f v) {
  vec4float f;
  _mm_storeu_ps(&f.x, v);
  return f;
}

// Lanes.
inline float v_getx(vec4f v) { return _mm_cvtss_f32(v); }
inline float v_gety(vec4f v) { return _mm_cvtss_f32(_mm_shuffle_ps(v, v, _MM_SHUFFLE(1, 1, 1, 1))); }
inline float v_getz(vec4f v) { return _mm_cvtss_f32(_mm_shuffle_ps(v, v, _MM_SHUFFLE(2, 2, 2, 2))); }
inline float v_getw(vec4f v) { return _mm_cvtss_f32(_mm_shuffle_ps(v, v, _MM_SHUFFLE(3, 3, 3, 3))); }
inline vec4f v_splat_x(vec4f v) { return _mm_shuffle_ps(v, v, _MM_SHUFFLE(0, 0, 0, 0)); }
inline vec4f v_splat_y(vec4f v) { return _mm_shuffle_ps(v, v, _MM_SHUFFLE(1, 1, 1, 1)); }
inline vec4f v_splat_z(vec4f v) { return _mm_shuffle_ps(v, v, _MM_SHUFFLE(2, 2, 2, 2)); }
inline vec4f v_splat_w(vec4f v) { return _mm_shuffle_ps(v, v, _MM_SHUFFLE(3, 3, 3, 3)); }

// Arithmetic; the float overloads splat the scalar.
inline vec4f v_add(vec4f a, vec4f b) { return _mm_add_ps(a, b); }
inline vec4f v_sub(vec4f a, vec4f b) { return _mm_sub_ps(a, b); }
inline vec4f v_mul(vec4f a, vec4f b) { return _mm_mul_ps(a, b); }
inline vec4f v_div(vec4f a, vec4f b) { return _mm_div_ps(a, b); }
inline vec4f v_add(vec4f a, float b) { return _mm_add_ps(a, _mm_set1_ps(b)); }
inline vec4f v_sub(vec4f a, float b) { return _mm_sub_ps(a, _mm_set1_ps(b)); }
inline vec4f v_mul(vec4f a, float b) { return _mm_mul_ps(a, _mm_set1_ps(b)); }
inline vec4f v_div(vec4f a, float b) { return _mm_div_ps(a, _mm_set1_ps(b)); }
inline vec4f v_neg(vec4f a) { return _mm_sub_ps(_mm_setzero_ps(), a); }
inline vec4f v_sqrt(vec4f a) { return _mm_sqrt_ps(a); }
inline vec4f v_rsqrt(vec4f a) { return _mm_rsqrt_ps(a); }  // approximate, about 12 bits
inline vec4f v_abs(vec4f a) { return _mm_andnot_ps(_mm_set1_ps(-0.0f), a); }

// Compares give all-ones / all-zeros lane masks.
inline vec4f v_cmp_eq(vec4f a, vec4f b) { return _mm_cmpeq_ps(a, b); }
inline vec4f v_cmp_lt(vec4f a, vec4f b) { return _mm_cmplt_ps(a, b); }
inline vec4f v_cmp_le(vec4f a, vec4f b) { return _mm_cmple_ps(a, b); }
inline vec4f v_cmp_gt(vec4f a, vec4f b) { return _mm_cmpgt_ps(a, b); }
inline vec4f v_cmp_ge(vec4f a, vec4f b) { return _mm_cmpge_ps(a, b); }
inline vec4f v_cmp_eq(vec4f a, float b) { return _mm_cmpeq_ps(a, _mm_set1_ps(b)); }
inline vec4f v_cmp_lt(vec4f a, float b) { return _mm_cmplt_ps(a, _mm_set1_ps(b)); }
inline vec4f v_cmp_le(vec4f a, float b) { return _mm_cmple_ps(a, _mm_set1_ps(b)); }
inline vec4f v_cmp_gt(vec4f a, float b) { return _mm_cmpgt_ps(a, _mm_set1_ps(b)); }
inline vec4f v_cmp_ge(vec4f a, float b) { return _mm_cmpge_ps(a, _mm_set1_ps(b)); }
inline vec4f v_and(vec4f a, vec4f b) { return _mm_and_ps(a, b); }
inline vec4f v_or(vec4f a, vec4f b) { return _mm_or_ps(a, b); }
inline vec4f v_xor(vec4f a, vec4f b) { return _mm_xor_ps(a, b); }
// (not a) and b, as the SSE instruction.
inline vec4f v_andnot(vec4f a, vec4f b) { return _mm_andnot_ps(a, b); }
// mask ? a : b, lane by lane.
inline vec4f v_sel(vec4f mask, vec4f a, vec4f b) {
  return _mm_or_ps(_mm_and_ps(mask, a), _mm_andnot_ps(mask, b));
}
// Bit i set when lane i's sign bit is set (all lanes of a compare mask).
inline int v_signmask(vec4f a) { return _mm_movemask_ps(a); }
inline vec4f v_min(vec4f a, vec4f b) { return _mm_min_ps(a, b); }
inline vec4f v_max(vec4f a, vec4f b) { return _mm_max_ps(a, b); }
inline vec4f v_saturate(vec4f a) { return _mm_min_ps(_mm_max_ps(a, _mm_setzero_ps()), _mm_set1_ps(1.0f)); }
// Largest of the four lanes, splatted.
inline vec4f v_hmax(vec4f a) {
  vec4f m = _mm_max_ps(a, _mm_shuffle_ps(a, a, _MM_SHUFFLE(2, 3, 0, 1)));
  return _mm_max_ps(m, _mm_shuffle_ps(m, m, _MM_SHUFFLE(1, 0, 3, 2)));
}

// Smallest of the four lanes, splatted.
inline vec4f v_hmin(vec4f a) {
  vec4f m = _mm_min_ps(a, _mm_shuffle_ps(a, a, _MM_SHUFFLE(2, 3, 0, 1)));
  return _mm_min_ps(m, _mm_shuffle_ps(m, m, _MM_SHUFFLE(1, 0, 3, 2)));
}

// Conversions between float and int32 lanes.
inline vec4i v_to_int_trunc(vec4f a) { return _mm_cvttps_epi32(a); }
inline vec4i v_to_int_round(vec4f a) { return _mm_cvtps_epi32(a); }  // nearest, ties to even
inline vec4f v_from_int(vec4i a) { return _mm_cvtepi32_ps(a); }
inline vec4i vi_make(int x, int y, int z, int w) { return _mm_setr_epi32(x, y, z, w); }
inline int vi_get(vec4i a, int lane) {
  alignas(16) int32_t l[4];
  _mm_store_si128(reinterpret_cast<__m128i*>(l), a);
  return l[lane & 3];
}

// Geometry; results are splatted to all lanes.
inline vec4f v_hadd(vec4f a) {
  vec4f s = _mm_add_ps(a, _mm_shuffle_ps(a, a, _MM_SHUFFLE(2, 3, 0, 1)));
  return _mm_add_ps(s, _mm_shuffle_ps(s, s, _MM_SHUFFLE(1, 0, 3, 2)));
}
inline vec4f v_dot(vec4f a, vec4f b) { return v_hadd(_mm_mul_ps(a, b)); }
inline vec4f v_len3sq(vec4f a) {
  vec4f sq = _mm_mul_ps(a, a);
  vec4f s = _mm_add_ss(_mm_add_ss(sq, _mm_shuffle_ps(sq, sq, _MM_SHUFFLE(1, 1, 1, 1))),
                       _mm_shuffle_ps(sq, sq, _MM_SHUFFLE(2, 2, 2, 2)));
  return _mm_shuffle_ps(s, s, _MM_SHUFFLE(0, 0, 0, 0));
}
inline vec4f v_len3(vec4f a) { return _mm_sqrt_ps(v_len3sq(a)); }
// a / len3(a) in all four lanes; the zero vector when the length is 0.
inline vec4f v_norm3(vec4f a) {
  vec4f len = v_len3(a);
  return _mm_andnot_ps(_mm_cmpeq_ps(len, _mm_setzero_ps()), _mm_div_ps(a, len));
}
// Approximate and without the zero test: the zero vector gives infinite lanes.
inline vec4f v_norm3a(vec4f a) { return _mm_mul_ps(a, _mm_rsqrt_ps(v_len3sq(a))); }
// Cross product of x, y, z; w = 0.
inline vec4f v_cross(vec4f a, vec4f b) {
  vec4f a_yzx = _mm_shuffle_ps(a, a, _MM_SHUFFLE(3, 0, 2, 1));
  vec4f b_yzx = _mm_shuffle_ps(b, b, _MM_SHUFFLE(3, 0, 2, 1));
  vec4f c = _mm_sub_ps(_mm_mul_ps(a, b_yzx), _mm_mul_ps(a_yzx, b));
  c = _mm_shuffle_ps(c, c, _MM_SHUFFLE(3, 0, 2, 1));
  return _mm_castsi128_ps(_mm_and_si128(_mm_castps_si128(c), _mm_setr_epi32(-1, -1, -1, 0)));
}
// Ground-plane length: x*x + z*z and its square root, splatted.
inline vec4f v_lenxz_sq(vec4f a) {
  vec4f sq = _mm_mul_ps(a, a);
  vec4f s = _mm_add_ss(sq, _mm_shuffle_ps(sq, sq, _MM_SHUFFLE(2, 2, 2, 2)));
  return _mm_shuffle_ps(s, s, _MM_SHUFFLE(0, 0, 0, 0));
}
inline vec4f v_lenxz(vec4f a) { return _mm_sqrt_ps(v_lenxz_sq(a)); }

// Interpolation: a + (b - a) * t, and with the smooth step (3 - 2t) * t * t.
inline vec4f v_lerp(vec4f a, vec4f b, vec4f t) { return _mm_add_ps(a, _mm_mul_ps(_mm_sub_ps(b, a), t)); }
inline vec4f v_lerp(vec4f a, vec4f b, float t) { return v_lerp(a, b, _mm_set1_ps(t)); }
inline vec4f v_smooth_lerp(vec4f a, vec4f b, vec4f t) {
  vec4f s = _mm_mul_ps(_mm_sub_ps(_mm_set1_ps(3.0f), _mm_add_ps(t, t)), _mm_mul_ps(t, t));
  return v_lerp(a, b, s);
}
inline vec4f v_smooth_lerp(vec4f a, vec4f b, float t) { return v_smooth_lerp(a, b, _mm_set1_ps(t)); }

// Scalar helpers.
inline float f_abs(float a) { return std::fabs(a); }
inline float f_sin(float a) { return float(std::sin(double(a))); }
inline float f_cos(float a) { return float(std::cos(double(a))); }
inline float f_min(float a, float b) { return a < b ? a : b; }
inline float f_max(float a, float b) { return a > b ? a : b; }
// To nearest int, ties to even (the SSE default rounding mode).
inline int round_int(float a) { return _mm_cvtss_si32(_mm_set_ss(a)); }
