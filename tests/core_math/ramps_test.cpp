// Colour and value ramps: lookup with clamping, the fade-in-out shape and the dump text.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "core/ramps.h"

namespace {

TEST(FloatRamp, LookupClampsAndInterpolates) {
  FloatRamp r(0, 1);
  struct Case {
    float t, value;
  };
  // Samples 0 to 256 cover t from 0 to 1, so t = 1/512 lies halfway between samples 0 and 1, whose
  // values are 0 and 1/256. Outside 0 to 1 the end samples are used.
  const Case cases[] = {{-1, 0}, {0, 0}, {1, 1}, {5, 1}, {0.5f, 0.5f}, {1.0f / 512, 1.0f / 512},
                        {0.999f, 0.999f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.t);
    EXPECT_FLOAT_EQ(r.get(c.t), c.value);
  }
  // A NaN parameter (0 / 0 lifetimes) reads the first sample, not outside the table.
  r.makeLinear(3, 4);
  EXPECT_EQ(r.get(std::nanf("")), 3.0f);
}

TEST(FloatRamp, Makers) {
  FloatRamp r;
  EXPECT_EQ(r.samples[100], 0.0f);
  r.makeConstant(2.5f);
  EXPECT_EQ(r.samples[0], 2.5f);
  EXPECT_EQ(r.samples[256], 2.5f);
  EXPECT_EQ(r.get(0.3f), 2.5f);
  r.makeLinear(-2, 2);
  EXPECT_EQ(r.samples[0], -2.0f);
  // A quarter of the way up: -2 + 4 * 64 / 256 = -1.
  EXPECT_EQ(r.samples[64], -1.0f);
  EXPECT_EQ(r.samples[256], 2.0f);
}

TEST(FloatRamp, FadeInOutShape) {
  FloatRamp r;
  // A fade of 0.25 spans 64 of the 256 steps: 1 to 5 over samples 0 to 64, 5 held up to 192, then
  // 5 to 3. Each fade follows s(u) = u * u * (3 - 2 * u), which is 0.5 halfway.
  r.makeFadeInOut(1, 5, 3, 0.25f, 0.25f);
  EXPECT_EQ(r.samples[0], 1.0f);
  for (int i = 64; i <= 192; ++i) ASSERT_EQ(r.samples[i], 5.0f) << i;
  EXPECT_EQ(r.samples[256], 3.0f);
  EXPECT_FLOAT_EQ(r.samples[32], 1 + (5 - 1) * 0.5f);
  EXPECT_FLOAT_EQ(r.samples[224], 5 + (3 - 5) * 0.5f);
  // s(0.25) = 0.15625 at sample 16.
  EXPECT_FLOAT_EQ(r.samples[16], 1 + 4 * 0.15625f);

  // Zero fades hold b at both ends and never divide by zero.
  r.makeFadeInOut(1, 5, 3, 0, 0);
  EXPECT_EQ(r.samples[0], 5.0f);
  EXPECT_EQ(r.samples[256], 5.0f);

  // Overlapping fades: the fade-in wins where both hold.
  r.makeFadeInOut(0, 1, 0, 0.8f, 0.8f);
  // At t = 0.5 the fade-in has gone 0.5 / 0.8 = 0.625 of its way, giving about 0.684.
  EXPECT_FLOAT_EQ(r.samples[128], (3 - 2 * 0.625f) * 0.625f * 0.625f);
}

TEST(ColorRamp, FadeInOutFromVectorsAndPackedColours) {
  vec4f a = v_make(0, 0, 0, 0), b = v_make(1, 0.5f, 0.25f, 1), c = v_make(0, 1, 0, 0.5f);
  ColorRamp r(a, b, c, 0.25f, 0.25f);
  EXPECT_EQ(v_signmask(v_cmp_eq(r.samples[0], a)), 15);
  EXPECT_EQ(v_signmask(v_cmp_eq(r.samples[128], b)), 15);
  EXPECT_EQ(v_signmask(v_cmp_eq(r.samples[256], c)), 15);
  EXPECT_FLOAT_EQ(v_getx(r.samples[32]), 0.5f);
  EXPECT_FLOAT_EQ(v_gety(r.samples[32]), 0.25f);

  // Halfway between samples 128 and 129, both in the held part, so the result is still b.
  vec4f mid = r.get(0.5f + 0.5f / 256);
  EXPECT_FLOAT_EQ(v_getz(mid), 0.25f);
  vec4f end = r.get(3);
  EXPECT_EQ(v_getw(end), 0.5f);

  // The two fades meet in the middle, so sample 128 is where the second colour is reached. The
  // packed form is alpha, red, green, blue from the top byte, while x, y, z, w are red, green,
  // blue, alpha.
  ColorRamp p(D3dColor(0xFF000000u), D3dColor(0x80FF0000u), D3dColor(0x0000FF00u), 0.5f, 0.5f);
  EXPECT_EQ(v_getw(p.samples[0]), 1.0f);
  EXPECT_EQ(v_getx(p.samples[128]), 1.0f);
  EXPECT_EQ(v_getw(p.samples[128]), 128.0f / 255.0f);
  EXPECT_EQ(v_gety(p.samples[256]), 1.0f);
}

bool starts_with(const std::string& s, const std::string& p) { return s.compare(0, p.size(), p) == 0; }
bool ends_with(const std::string& s, const std::string& p) {
  // The size check comes first because the subtraction would wrap for a shorter s.
  return s.size() >= p.size() && s.compare(s.size() - p.size(), p.size(), p) == 0;
}

TEST(RampDump, WritesDefiningSourceText) {
  FloatRamp f(0, 1);
  testing::internal::CaptureStdout();
  f.dump("lin");
  std::string out = testing::internal::GetCapturedStdout();
  // Eight values a line with six significant digits, so 3/256 = 0.01171875 prints as 0.0117188. As
  // 257 = 32 * 8 + 1, the last value has a line of its own.
  EXPECT_TRUE(starts_with(out,
                          "\nstatic FloatRamp lin=\n{\n  0, 0.00390625, 0.0078125, 0.0117188, 0.015625, "
                          "0.0195312, 0.0234375, 0.0273438,\n  0.03125,"))
      << out.substr(0, 200);
  EXPECT_TRUE(ends_with(out, " 0.996094,\n  1,\n};\n\n")) << out.substr(out.size() - 40);

  ColorRamp c(v_make(1, 0.5f, 0, 1), v_make(1, 0.5f, 0, 1), v_make(1, 0.5f, 0, 1), 0, 0);
  testing::internal::CaptureStdout();
  c.dump("flat");
  out = testing::internal::GetCapturedStdout();
  const std::string one = " make4f(1, 0.5, 0, 1),";
  // Four colours a line: 257 = 64 * 4 + 1, so again one stands alone at the end.
  EXPECT_TRUE(starts_with(out, "\nstatic ColorRamp flat=\n{\n " + one + one + one + one + "\n " + one))
      << out.substr(0, 200);
  EXPECT_TRUE(ends_with(out, one + "\n " + one + "\n};\n\n")) << out.substr(out.size() - 60);
  size_t n = 0;
  for (size_t p = out.find("make4f("); p != std::string::npos; p = out.find("make4f(", p + 1)) ++n;
  EXPECT_EQ(n, 257u);
}

}  // namespace
