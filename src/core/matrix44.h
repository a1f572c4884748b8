// Matrix44: 4x4 float matrix whose rows are right, up, forward and position.
// Points are row vectors (p * M), so the translation is row 3 and points need w = 1.
#pragma once
#include <cmath>

#include "core/vec4f.h"

struct alignas(16) Matrix44 {
  union {
    vec4f row[4];
    struct {
      vec4f right, up, forward, pos;
    };
    float m[4][4];  // m[row][column]
  };
};

inline Matrix44 tm_make(vec4f r0, vec4f r1, vec4f r2, vec4f r3) {
  Matrix44 t;
  t.row[0] = r0;
  t.row[1] = r1;
  t.row[2] = r2;
  t.row[3] = r3;
  return t;
}

inline Matrix44 tm_identity() {
  return tm_make(v_make(1, 0, 0, 0), v_make(0, 1, 0, 0), v_make(0, 0, 1, 0), v_make(0, 0, 0, 1));
}

inline Matrix44 tm_rot_z(float a) {
  float c = f_cos(a), s = f_sin(a);
  return tm_make(v_make(c, -s, 0, 0), v_make(s, c, 0, 0), v_make(0, 0, 1, 0), v_make(0, 0, 0, 1));
}
inline Matrix44 tm_rot_x(float a) {
  float c = f_cos(a), s = f_sin(a);
  return tm_make(v_make(1, 0, 0, 0), v_make(0, c, -s, 0), v_make(0, s, c, 0), v_make(0, 0, 0, 1));
}
inline Matrix44 tm_rot_y(float a) {
  float c = f_cos(a), s = f_sin(a);
  return tm_make(v_make(c, 0, s, 0), v_make(0, 1, 0, 0), v_make(-s, 0, c, 0), v_make(0, 0, 0, 1));
}

// v.x * row0 + v.y * row1 + v.z * row2 + v.w * row3 (all four lanes of v are used).
inline vec4f tm_transform(const Matrix44& t, vec4f v) {
  vec4f r = _mm_mul_ps(v_splat_x(v), t.row[0]);
  r = _mm_add_ps(r, _mm_mul_ps(v_splat_y(v), t.row[1]));
  r = _mm_add_ps(r, _mm_mul_ps(v_splat_z(v), t.row[2]));
  return _mm_add_ps(r, _mm_mul_ps(v_splat_w(v), t.row[3]));
}

// A * B: a point transformed by the product goes through A first, then B.
inline Matrix44 tm_mul(const Matrix44& a, const Matrix44& b) {
  return tm_make(tm_transform(b, a.row[0]), tm_transform(b, a.row[1]), tm_transform(b, a.row[2]),
                 tm_transform(b, a.row[3]));
}
inline Matrix44 operator*(const Matrix44& a, const Matrix44& b) { return tm_mul(a, b); }

// The general inverse by cofactors: adjugate over determinant. A singular matrix
// gives infinite or NaN elements; callers pass invertible ones.
inline Matrix44 tm_inverse(const Matrix44& t) {
  const float(*a)[4] = t.m;
  auto minor3 = [a](int r, int c) {
    int rs[3], cs[3];
    for (int i = 0, k = 0; i < 4; ++i)
      if (i != r) rs[k++] = i;
    for (int j = 0, k = 0; j < 4; ++j)
      if (j != c) cs[k++] = j;
    auto e = [&](int i, int j) { return a[rs[i]][cs[j]]; };
    return e(0, 0) * (e(1, 1) * e(2, 2) - e(1, 2) * e(2, 1)) -
           e(0, 1) * (e(1, 0) * e(2, 2) - e(1, 2) * e(2, 0)) +
           e(0, 2) * (e(1, 0) * e(2, 1) - e(1, 1) * e(2, 0));
  };
  float cof[4][4];
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) cof[i][j] = ((i + j) & 1 ? -1.0f : 1.0f) * minor3(i, j);
  float det = a[0][0] * cof[0][0] + a[0][1] * cof[0][1] + a[0][2] * cof[0][2] + a[0][3] * cof[0][3];
  float inv = 1.0f / det;
  Matrix44 r;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) r.m[i][j] = cof[j][i] * inv;
  return r;
}

// Left-handed perspective projection; fov is the vertical angle in radians. View
// depth znear maps to 0 and zfar to 1.
inline Matrix44 tm_perspective(float fov, float aspect, float znear, float zfar) {
  float a = float(1.0 / std::tan(double(fov) * 0.5));
  float q = zfar / (zfar - znear);
  return tm_make(v_make(a / aspect, 0, 0, 0), v_make(0, a, 0, 0), v_make(0, 0, q, 1),
                 v_make(0, 0, -znear * q, 0));
}

// (row0[i], row1[i], row2[i], row3[i]); i from 0 to 3.
inline vec4f tm_column(const Matrix44& t, int i) {
  return v_make(t.m[0][i], t.m[1][i], t.m[2][i], t.m[3][i]);
}
