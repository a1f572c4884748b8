// Vectors, matrices, packed colours, the game's random generator and the torus wrap.
#include <gtest/gtest.h>

#include <cmath>

#include "core/vecmath.h"

namespace {

constexpr float kPi = 3.14159265358979f;

// An eps of 0 asks for exact values, though -0 still passes for 0.
void expect_vec(vec4f v, float x, float y, float z, float w, float eps = 1e-5f) {
  EXPECT_NEAR(v_getx(v), x, eps);
  EXPECT_NEAR(v_gety(v), y, eps);
  EXPECT_NEAR(v_getz(v), z, eps);
  EXPECT_NEAR(v_getw(v), w, eps);
}

TEST(RandomGen, FollowsTheLcgFromStateZero) {
  struct Step {
    uint32_t out;
    uint64_t state;
  };
  // Each output is the upper 32 bits of the new state, as 0x14057B7E is of 0x14057B7EF767814F.
  // From state 0 the product is 0, so the first state is the increment alone.
  const Step steps[] = {{0x14057B7Eu, 0x14057B7EF767814Full},
                        {0x1A08EE11u, 0x1A08EE1184BA6D32ull},
                        {0x9AF67822u, 0x9AF678222E728119ull}};
  RandomGen r(0);
  game_rnd_seed = 0;
  for (const Step& s : steps) {
    EXPECT_EQ(r.next(), s.out);
    EXPECT_EQ(r.state, s.state);
    // The global seed walks the same sequence, since rnd_next updates its argument in place.
    EXPECT_EQ(rnd_next(game_rnd_seed), s.out);
  }
  EXPECT_EQ(game_rnd_seed, 0x9AF678222E728119ull);
}

TEST(RandomGen, FloatsDeriveFromTheOutput) {
  RandomGen r(0);
  EXPECT_FLOAT_EQ(r.nextFloat(), float(0x14057B7Eu / 4294967296.0));
  // Back to 0 so that the next call draws the same output, about 0.0782 as a fraction. Signed that
  // is about -0.8436, and between 10 and 20 it is about 10.782.
  r.state = 0;
  EXPECT_FLOAT_EQ(r.nextSigned(), float(0x14057B7Eu / 4294967296.0) * 2 - 1);
  r.state = 0;
  EXPECT_FLOAT_EQ(r.nextRange(10, 20), 10 + float(0x14057B7Eu / 4294967296.0) * 10);
}

TEST(RandomGen, LargestOutputStaysBelowOne) {
  // This state's next output is 0xFFFFFFFF, which a plain float conversion rounds to 1.
  RandomGen r(0x66F78D1121535015ull);
  float f = r.nextFloat();
  EXPECT_LT(f, 1.0f);
  EXPECT_GT(f, 0.9999f);
  r.state = 0x66F78D1121535015ull;
  EXPECT_LT(r.nextSigned(), 1.0f);
}

TEST(Matrix44, QuarterTurnRotationsMovePoints) {
  struct Case {
    const char* name;
    Matrix44 tm;
    vec4f in;
    float x, y, z, w;
  };
  // Points are row vectors. Each case carries one axis onto another by a quarter turn, and the
  // signs fix the direction of rotation.
  const Case cases[] = {
      {"x: y to -z", tm_rot_x(kPi / 2), v_make(0, 1, 0, 1), 0, 0, -1, 1},
      {"x: z to y", tm_rot_x(kPi / 2), v_make(0, 0, 1, 1), 0, 1, 0, 1},
      {"y: x to z", tm_rot_y(kPi / 2), v_make(1, 0, 0, 1), 0, 0, 1, 1},
      {"y: z to -x", tm_rot_y(kPi / 2), v_make(0, 0, 1, 1), -1, 0, 0, 1},
      {"z: x to -y", tm_rot_z(kPi / 2), v_make(1, 0, 0, 1), 0, -1, 0, 1},
      {"z: y to x", tm_rot_z(kPi / 2), v_make(0, 1, 0, 1), 1, 0, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    expect_vec(tm_transform(c.tm, c.in), c.x, c.y, c.z, c.w);
  }
}

TEST(Matrix44, PerspectiveMapsNearToZeroAndFarToOne) {
  // A 90 degree view gives 1 / tan(45 degrees) = 1 for y, divided by the aspect of 2 for x.
  Matrix44 p = tm_perspective(kPi / 2, 2, 1, 100);
  const float q = 100.0f / 99.0f;
  expect_vec(p.row[0], 0.5f, 0, 0, 0);
  expect_vec(p.row[1], 0, 1, 0, 0);
  expect_vec(p.row[2], 0, 0, q, 1);
  expect_vec(p.row[3], 0, 0, -q, 0);
  expect_vec(tm_transform(p, v_make(0, 0, 1, 1)), 0, 0, 0, 1);
  // 100q - q = 99q = 100 with w = 100, so the depth is 1 after the division by w. At the near
  // plane q - q = 0.
  expect_vec(tm_transform(p, v_make(0, 0, 100, 1)), 0, 0, 100, 100, 1e-4f);
}

TEST(Matrix44, ColumnAndNamedRows) {
  Matrix44 t = tm_make(v_make(1, 2, 3, 4), v_make(5, 6, 7, 8), v_make(9, 10, 11, 12), v_make(13, 14, 15, 16));
  expect_vec(tm_column(t, 2), 3, 7, 11, 15, 0);
  expect_vec(tm_column(t, 0), 1, 5, 9, 13, 0);
  expect_vec(t.pos, 13, 14, 15, 16, 0);
  EXPECT_EQ(t.m[1][3], 8);
}

TEST(Matrix44, ProductAppliesLeftFactorFirst) {
  Matrix44 move = tm_identity();
  move.pos = v_make(10, 0, 0, 1);
  Matrix44 turn = tm_rot_y(kPi / 2);  // x to z
  // Moved first, then turned: (1, 0, 0) -> (11, 0, 0) -> (0, 0, 11).
  expect_vec(tm_transform(move * turn, v_make(1, 0, 0, 1)), 0, 0, 11, 1);
  // Turned first: (1, 0, 0) -> (0, 0, 1), then moved to (10, 0, 1).
  expect_vec(tm_transform(turn * move, v_make(1, 0, 0, 1)), 10, 0, 1, 1);
  // A direction (w = 0) ignores the translation.
  expect_vec(tm_transform(move, v_make(1, 0, 0, 0)), 1, 0, 0, 0);
}

TEST(Matrix44, InverseRoundTripsToIdentity) {
  Matrix44 t = tm_mul(tm_mul(tm_rot_x(0.3f), tm_rot_y(1.1f)), tm_rot_z(-0.7f));
  t.row[0] = v_mul(t.row[0], 2.0f);
  t.pos = v_make(3, -4, 5, 1);
  t.m[0][3] = 0.25f;  // not affine, so every cofactor matters
  Matrix44 i = tm_inverse(t);
  // Multiplied in both orders, since an inverse must cancel from either side.
  for (const Matrix44& p : {t * i, i * t}) {
    for (int r = 0; r < 4; ++r)
      for (int c = 0; c < 4; ++c) EXPECT_NEAR(p.m[r][c], r == c ? 1.0f : 0.0f, 1e-5f) << r << "," << c;
  }
  vec4f pt = v_make(1, 2, 3, 1);
  expect_vec(tm_transform(i, tm_transform(t, pt)), 1, 2, 3, 1, 1e-4f);
}

TEST(D3dColor, ConvertsToAndFromVectors) {
  // Values are clamped to 0 to 1 first: 1.5 gives FF for red, -0.2 gives 00 for green, 0.5 gives
  // 80 for blue and 1 gives FF for alpha.
  EXPECT_EQ(vec4f_to_color(v_make(1.5f, -0.2f, 0.5f, 1)).u, 0xFFFF0080u);
  EXPECT_EQ(vec4f_to_color(v_make(0, 0, 0, 0)).u, 0u);
  // 0.5 * 255 = 127.5 rounds to even 128.
  EXPECT_EQ(vec4f_to_color(v_make(0, 0, 0, 0.5f)).u, 0x80000000u);
  vec4f v = color_to_vec4f(0x80FF0000u);
  EXPECT_EQ(v_getx(v), 1.0f);
  EXPECT_EQ(v_gety(v), 0.0f);
  EXPECT_EQ(v_getz(v), 0.0f);
  EXPECT_EQ(v_getw(v), 128.0f / 255.0f);
  expect_vec(color_to_vec4f(0x00123456u), 0x12 / 255.0f, 0x34 / 255.0f, 0x56 / 255.0f, 0, 0);
  // Every byte survives the round trip.
  for (uint32_t c : {0x00000000u, 0xFFFFFFFFu, 0x01020304u, 0x7F80FE81u})
    EXPECT_EQ(vec4f_to_color(color_to_vec4f(c)).u, c);
}

TEST(D3dColor, Constructors) {
  EXPECT_EQ(D3dColor(0x12345678u).u, 0x12345678u);
  EXPECT_EQ(D3dColor(0x12345678u, 0xABu).u, 0xAB345678u);
  EXPECT_EQ(D3dColor(0x1FF, 2, 3, 0x104).u, 0x04FF0203u);  // low 8 bits of each
  D3dColor c(0x11, 0x22, 0x33, 0x44);
  EXPECT_EQ(c.r(), 0x11);
  EXPECT_EQ(c.g(), 0x22);
  EXPECT_EQ(c.b(), 0x33);
  EXPECT_EQ(c.a(), 0x44);
  // In memory: blue, green, red, alpha.
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&c);
  EXPECT_EQ(bytes[0], 0x33);
  EXPECT_EQ(bytes[3], 0x44);
}

TEST(Torus, WrapsIntoHalfOpenRange) {
  struct Case {
    float in, out;
  };
  // The range runs from -128 to 128 with only 128 included, so -128 maps to 128. Otherwise a
  // multiple of 256 is added: 1000 - 1024 = -24. Floats near 1e12 are multiples of 65536, hence 0.
  const Case cases[] = {{128, 128}, {-128, 128}, {200, -56}, {-200, 56}, {0, 0},      {256, 0},
                        {384, 128}, {-384, 128}, {127.5f, 127.5f},       {-127.5f, -127.5f},
                        {1000, -24}, {1e12f, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_FLOAT_EQ(wrap_torus(c.in), c.out);
    // x and z wrap; y and w keep the value.
    expect_vec(wrap_torus(v_make(c.in, c.in, c.in, c.in)), c.out, c.in, c.out, c.in, 0);
  }
}

TEST(Torus, NearAndOffset) {
  // Gives the image of the first point nearest to the second: 250 - 2 = 248 wraps to -8, and 2 - 8
  // = -6. The offset is what was added, -6 - 250 = -256.
  expect_vec(torus_near(v_make(250, 5, 3, 0), v_make(2, 0, 0, 0)), -6, 5, 3, 0, 0);
  expect_vec(torus_offset(v_make(250, 5, 3, 7), v_make(2, 0, 0, 0)), -256, 0, 0, 0, 0);
  // Here x and z both wrap: -300 becomes -44, and 10 - 250 = -240 wraps to 16, giving 266.
  expect_vec(torus_near(v_make(-300, 1, 10, 2), v_make(0, 0, 250, 0)), -44, 1, 266, 2, 1e-4f);
  expect_vec(torus_offset(v_make(1, 2, 3, 4), v_make(0, 0, 0, 0)), 0, 0, 0, 0, 0);
}

TEST(Vec4f, NormalisingKeepsZeroAndDividesAllLanes) {
  // Dividing by the zero length would give NaN; the result must stay zero.
  expect_vec(v_norm3(v_zero()), 0, 0, 0, 0, 0);
  // The length comes from x, y and z only, 5 here, but w is divided as well: 10 / 5 = 2.
  expect_vec(v_norm3(v_make(3, 4, 0, 10)), 0.6f, 0.8f, 0, 2);
  expect_vec(v_norm3a(v_make(0, 0, 2, 0)), 0, 0, 1, 0, 1e-3f);
}

TEST(Vec4f, LengthsIgnoreTheFreeLanes) {
  // 4 + 9 + 36 = 49; the 100 in w must not count. The result fills all four lanes.
  vec4f v = v_make(2, 3, 6, 100);
  expect_vec(v_len3sq(v), 49, 49, 49, 49, 0);
  expect_vec(v_len3(v), 7, 7, 7, 7, 0);
  expect_vec(v_lenxz_sq(v_make(3, 100, 4, 100)), 25, 25, 25, 25, 0);
  expect_vec(v_lenxz(v_make(3, 100, 4, 100)), 5, 5, 5, 5, 0);
  expect_vec(v_dot(v_make(1, 2, 3, 4), v_make(5, 6, 7, 8)), 70, 70, 70, 70, 0);
  expect_vec(v_hadd(v_make(1, 2, 3, 4)), 10, 10, 10, 10, 0);
  expect_vec(v_hmax(v_make(1, 7, -3, 2)), 7, 7, 7, 7, 0);
  // All lanes are negative, so a maximum that started from 0 would be wrong.
  expect_vec(v_hmax(v_make(-5, -7, -3, -9)), -3, -3, -3, -3, 0);
}

TEST(Vec4f, CrossHasZeroW) {
  expect_vec(v_cross(v_make(1, 0, 0, 5), v_make(0, 1, 0, 7)), 0, 0, 1, 0, 0);
  expect_vec(v_cross(v_make(1, 2, 3, 1), v_make(4, 5, 6, 1)), -3, 6, -3, 0, 0);
}

TEST(Vec4f, MasksAndSelect) {
  vec4f a = v_make(1, 2, 3, 4);
  // Bit 0 is x and bit 3 is w: 1 < 2 and 3 < 5 hold, 2 < 2 and 4 < 0 do not, giving 0b0101.
  EXPECT_EQ(v_signmask(v_cmp_lt(a, v_make(2, 2, 5, 0))), 0b0101);
  EXPECT_EQ(v_signmask(v_cmp_le(a, 2.0f)), 0b0011);
  EXPECT_EQ(v_signmask(v_cmp_gt(a, 2.0f)), 0b1100);
  EXPECT_EQ(v_signmask(v_cmp_eq(a, 3.0f)), 0b0100);
  expect_vec(v_sel(v_cmp_gt(a, 2.0f), a, v_zero()), 0, 0, 3, 4, 0);
  // Clears the lanes where the mask is set, while v_sel above keeps a in those same lanes.
  expect_vec(v_andnot(v_cmp_gt(a, 2.0f), a), 1, 2, 0, 0, 0);
  expect_vec(v_saturate(v_make(-1, 0.5f, 2, 1)), 0, 0.5f, 1, 1, 0);
  // The patterns are IEEE single floats, 0x3F800000 being 1.
  vec4f bits = v_make_bits(0x3F800000u, 0, 0x40000000u, 0xBF800000u);
  expect_vec(bits, 1, 0, 2, -1, 0);
}

TEST(Vec4f, BuiltInOperatorsWorkLaneWise) {
  vec4f a = v_make(1, 2, 3, 4);
  a += v_splats(1);
  a *= 2.0f;
  a -= v_make(0, 0, 0, 10);
  a /= 2.0f;
  expect_vec(a, 2, 3, 4, 0, 0);
  expect_vec(v_neg(a), -2, -3, -4, 0, 0);
}

TEST(Vec4f, RoundingIsToNearestEven) {
  struct Case {
    float in;
    int round, trunc;
  };
  // Ties go to the even neighbour: 1.5 and 2.5 both round to 2, while truncation cuts toward zero.
  const Case cases[] = {{0.5f, 0, 0}, {1.5f, 2, 1}, {2.5f, 2, 2}, {-0.5f, 0, 0},
                        {-1.5f, -2, -1}, {-1.7f, -2, -1}, {2.49f, 2, 2}, {3.51f, 4, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(round_int(c.in), c.round);
    EXPECT_EQ(vi_get(v_to_int_round(v_splats(c.in)), 2), c.round);
    EXPECT_EQ(vi_get(v_to_int_trunc(v_splats(c.in)), 1), c.trunc);
  }
  expect_vec(v_from_int(vi_make(-3, 0, 7, 1 << 20)), -3, 0, 7, float(1 << 20), 0);
}

TEST(Vec4f, Interpolation) {
  vec4f a = v_make(0, 10, -4, 1), b = v_make(8, 20, 4, 1);
  expect_vec(v_lerp(a, b, 0.25f), 2, 12.5f, -2, 1);
  // s(0.25) = 2.5 * 0.0625 = 0.15625
  expect_vec(v_smooth_lerp(a, b, 0.25f), 1.25f, 11.5625f, -2.75f, 1);
  expect_vec(v_smooth_lerp(a, b, v_make(0, 1, 0.5f, 0)), 0, 20, 0, 1);
}

TEST(Vec4f, LoadStoreAndPlainForm) {
  // The aligned load below starts at f + 4, 16 bytes in and so still aligned; f + 1 is not and
  // takes v_ldu.
  alignas(16) float f[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  expect_vec(v_ld(f + 4), 5, 6, 7, 8, 0);
  expect_vec(v_ldu(f + 1), 2, 3, 4, 5, 0);
  v_stu(f + 3, v_make(9, 9, 9, 9));
  // The store covers f[3] to f[6], so the neighbours on both sides keep their values.
  EXPECT_EQ(f[2], 3);
  EXPECT_EQ(f[3], 9);
  EXPECT_EQ(f[7], 8);
  vec4float p = v_to_vec4float(v_make(1, 2, 3, 4));
  EXPECT_EQ(p.w, 4);
  expect_vec(v_ldu(p), 1, 2, 3, 4, 0);
  expect_vec(v_splat_z(v_make(1, 2, 3, 4)), 3, 3, 3, 3, 0);
  expect_vec(V_LAVA_ROCK_SURFACE, 0.04f, 0.04f, 0.04f, 0.5f, 0);
  expect_vec(V_LAVA_ROCK_GROUND, 0.01f, 0.01f, 0.01f, 0, 0);
}

TEST(Scalars, Helpers) {
  EXPECT_EQ(f_abs(-2.5f), 2.5f);
  EXPECT_EQ(f_min(1, -1), -1);
  EXPECT_EQ(f_max(1, -1), 1);
  // kPi / 2 as a float is not exactly half of pi, so the cosine need not come out as exactly 0.
  EXPECT_NEAR(f_cos(kPi / 2), 0, 1e-7f);
  EXPECT_EQ(f_sin(kPi / 2), 1.0f);
}

}  // namespace
