// The effect ramps: the standard ramps, the script classes ColorRamp and FloatRamp
// (constructors from functions, static builders, get and dump) and their errors.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "mask_fixture.h"

namespace {

using masktest::ScriptVmTest;

// The first test reads the standard ramps natively after init_fx_ramps has filled them, and the
// others build ramps from script text. A script case binds the ramp to r, reads it at one position
// into v, and compares v with the expected value here. A ramp holds 257 samples at steps of 1/256
// and blends between neighbours, so positions that fall on a sample can be compared exactly and
// others need a tolerance. The error tests check the message that reaches the script, and the last
// test passes a script ramp to a native painter.
void expect_vec(vec4f v, float x, float y, float z, float w, const std::string& what, float tolerance = 1e-6f) {
  EXPECT_NEAR(v_getx(v), x, tolerance) << what;
  EXPECT_NEAR(v_gety(v), y, tolerance) << what;
  EXPECT_NEAR(v_getz(v), z, tolerance) << what;
  EXPECT_NEAR(v_getw(v), w, tolerance) << what;
}

// t as script text that reads back as the same float.
std::string script_float(float t) {
  char text[32];
  // Nine significant digits are enough to restore a float. Whole numbers print without a decimal
  // point, so 1.0f reaches the script as the integer 1 and get must accept integers too.
  std::snprintf(text, sizeof(text), "%.9g", double(t));
  return text;
}

// The curve is flat at both ends and symmetric: smooth(u) + smooth(1 - u) is 1, and the middle
// value is 0.5.
float smooth(float u) { return (3 - 2 * u) * u * u; }

TEST(StandardRamps, HaveTheirShapes) {
  // The ramps are filled at run time, so this call has to come before the first read.
  init_fx_ramps();
  expect_vec(glow_std_fade_anim.get(0), 0, 0, 0, 0, "glow 0");
  expect_vec(glow_std_fade_anim.get(1), 0, 0, 0, 0, "glow 1");
  // t = 0.1 lies between samples 25 and 26, just either side of the peak.
  expect_vec(glow_std_fade_anim.get(0.1f), 1, 1, 1, 1, "glow 0.1", 1e-3f);
  expect_vec(blend_std_fade_anim.get(0), 1, 1, 1, 0, "blend 0");
  expect_vec(blend_std_fade_anim.get(0.1f), 1, 1, 1, 1, "blend 0.1", 1e-3f);
  // The fade covers 0.1 to 1, a length of 0.9, and t = 0.5 is 0.4 into it. That gives u of about
  // 0.444, smooth(u) of about 0.417 and an alpha of about 0.583.
  expect_vec(blend_std_fade_anim.get(0.5f), 1, 1, 1, 1 - smooth(0.4f / 0.9f), "blend 0.5");  // fading out after 0.1
  // Samples 26 to 230 are those lying between 0.1 and 0.9, since 0.1 * 256 = 25.6 and 0.9 * 256 =
  // 230.4. Each of them must be fully opaque.
  for (int i = 26; i <= 230; ++i) expect_vec(blend_end_fade_anim.get(float(i) / 256), 1, 1, 1, 1, "end");
  expect_vec(blend_end_fade_anim.get(1), 1, 1, 1, 0, "end 1");
  expect_vec(blend_rev_fade_anim.get(0.5f), 1, 1, 1, smooth(0.5f / 0.9f), "rev 0.5");  // fading in until 0.9
  EXPECT_FLOAT_EQ(size_05_4_anim.get(0), 0.5f);
  // The size grows in a straight line from 0.5 to 4, so halfway it is 0.5 + 3.5 / 2 = 2.25.
  EXPECT_FLOAT_EQ(size_05_4_anim.get(0.5f), 2.25f);
  EXPECT_FLOAT_EQ(size_05_4_anim.get(1), 4.0f);
  EXPECT_FLOAT_EQ(size_05_2_anim.get(0.5f), 1.25f);
  EXPECT_FLOAT_EQ(size_05_2_anim.get(1), 2.0f);
  for (float s : std_roll_anim.samples) ASSERT_EQ(s, 0.0f);
}

class RampScriptTest : public ScriptVmTest {};

TEST_F(RampScriptTest, ColorRampsFromFunctionsAndBuilders) {
  // The type of a script value decides its meaning. An integer is a packed colour with alpha in
  // the top byte and blue in the lowest, so 0x80FF0000 is red 1 with alpha 128 / 255; a float
  // fills the four components, and an array or a vec4f gives them one by one. Positions outside
  // 0..1 take the nearer end: -3 reads the start and 7 the end.
  struct Case {
    const char* make;
    float t;
    float x, y, z, w;
  } cases[] = {
      {"ColorRamp(function(t) { return 0xFF0000FF })", 0.37f, 0, 0, 1, 1},
      {"ColorRamp(function(t) { return 1.0 })", 0.9f, 1, 1, 1, 1},
      {"ColorRamp(function(t) { return [t, 0, 1 - t, 1] })", 0.25f, 0.25f, 0, 0.75f, 1},
      {"ColorRamp(function(t) { return vec4f(2) })", 1.0f, 2, 2, 2, 2},
      {"ColorRamp.fadeInOut(0, 0xFFFFFFFF, 0, 0.5, 0.5)", 0.5f, 1, 1, 1, 1},
      {"ColorRamp.fadeInOut(0, 0xFFFFFFFF, 0, 0.5, 0.5)", 0.25f, 0.5f, 0.5f, 0.5f, 0.5f},
      {"ColorRamp.fadeInOut(0, 0xFFFFFFFF, 0, 0.5, 0.5)", 1.0f, 0, 0, 0, 0},
      {"ColorRamp.constRamp(0x80FF0000)", 0.6f, 1, 0, 0, 128.0f / 255},
      {"ColorRamp.linear(0xFF000000, [1, 0.5, 0, 1])", 0.5f, 0.5f, 0.25f, 0, 1},
      {"ColorRamp.linear(0, 1)", -3.0f, 0, 0, 0, 0},
      {"ColorRamp.linear(0, 1.0)", 7.0f, 1, 1, 1, 1},
  };
  for (const Case& c : cases) {
    std::string text = std::string("r <- ") + c.make + "\nv <- r.get(" + script_float(c.t) + ")";
    ok(text.c_str());
    expect_vec(inst<SqVec4f>("v")->v, c.x, c.y, c.z, c.w, c.make);
  }
}

TEST_F(RampScriptTest, FadeInOutPeaksOnlyInTheMiddle) {
  ok("r <- ColorRamp.fadeInOut(0, 0xFFFFFFFF, 0, 0.5, 0.5)");
  const ColorRamp* r = inst<SqColorRamp>("r");
  // The fades meet at t = 0.5, which is sample 128 exactly. Its neighbours are already below 1, so
  // a peak that was shifted or widened by one sample would fail here.
  for (int i = 0; i < RAMP_SAMPLES; ++i) EXPECT_EQ(v_getw(r->samples[i]) == 1.0f, i == 128) << i;
}

TEST_F(RampScriptTest, FloatRampsFromFunctionsAndBuilders) {
  // The position 1 / 512 lies halfway between samples 0 and 1, so that case passes only if get
  // blends them. In the fades, 0.125 is half of the fade-in of 0.25 and gives 2, half of the way
  // from 0 to 4. Fade lengths of zero must give the middle value already at t = 0.
  struct Case {
    const char* make;
    float t, expected;
  } cases[] = {
      {"FloatRamp(function(t) { return t * t })", 0.5f, 0.25f},
      {"FloatRamp(function(t) { return 3 })", 0.1f, 3.0f},
      {"FloatRamp.linear(0, 1)", 1.0f / 512, 1.0f / 512},
      {"FloatRamp.linear(2, -2)", 0.75f, -1.0f},
      {"FloatRamp.constRamp(1.5)", 0.3f, 1.5f},
      {"FloatRamp.fadeInOut(0, 4, 1, 0.25, 0.25)", 0.125f, 2.0f},
      {"FloatRamp.fadeInOut(0, 4, 1, 0.25, 0.25)", 0.5f, 4.0f},
      {"FloatRamp.fadeInOut(0, 4, 1, 0.25, 0.25)", 1.0f, 1.0f},
      {"FloatRamp.fadeInOut(0, 4, 1, 0, 0)", 0.0f, 4.0f},  // no fade at either end
  };
  for (const Case& c : cases) {
    std::string text = std::string("r <- ") + c.make + "\nv <- r.get(" + script_float(c.t) + ")";
    ok(text.c_str());
    EXPECT_FLOAT_EQ(global("v").toFloat(), c.expected) << c.make;
  }
}

TEST_F(RampScriptTest, ConstructorSamplesAtEachStepInOrder) {
  ok("ts <- []\n"
     "r <- FloatRamp(function(t) { ts.append(t); return 0 })");
  // There are 256 steps and so 257 samples, which gives t = 1 a sample of its own. Multiples of
  // 1/256 are exact in a float, so plain equality holds.
  EXPECT_EQ(num("ts.len()"), 257.0f);
  EXPECT_EQ(num("ts[0]"), 0.0f);
  EXPECT_EQ(num("ts[1]"), 1.0f / 256);
  EXPECT_EQ(num("ts[256]"), 1.0f);
}

TEST_F(RampScriptTest, ConstructorErrorsReachTheScript) {
  // Return values are checked strictly: the string "1" is not converted to a number. An error
  // thrown by the callback arrives as the wrapper's own message, not as the thrown text, even when
  // half of the samples were already taken.
  struct Case {
    const char* text;
    const char* message;
  } cases[] = {
      {"r <- ColorRamp(function(t) { return \"red\" })", "getInst: invalid argument type"},
      {"r <- ColorRamp(function(t) { return null })", "getInst: invalid argument type"},
      {"r <- FloatRamp(function(t) { return \"1\" })", "sq_get*() failed (type error)"},
      {"r <- FloatRamp(function(t) { if (t > 0.5) throw \"late\"; return t })", "SqFunc<> call failed"},
      {"r <- ColorRamp(null)", "SqFunc<> call failed"},
      {"r <- ColorRamp.linear(\"a\", 0)", "getInst: invalid argument type"},
      {"r <- FloatRamp.linear(\"a\", 0)", "sq_get*() failed (type error)"},
      {"r <- FloatRamp.constRamp(1).get(\"x\")", "sq_get*() failed (type error)"},
      {"r <- ColorRamp.get.call(FloatRamp.constRamp(1), 0)", "invalid 'this' in C++ method call"},
  };
  for (const Case& c : cases) EXPECT_EQ(err(c.text), c.message) << c.text;
}

TEST_F(RampScriptTest, ConstructorsCalledOnForeignInstancesAreScriptErrors) {
  ok("v <- vec4f(1); m <- HmapMask(0.25); f <- FloatRamp.linear(0, 1); c <- ColorRamp(function(t) { return vec4f(t) })");
  const char* calls[] = {
      "ColorRamp.constructor.call(v, function(t) { return vec4f(t) })",
      "ColorRamp.constructor.call(f, function(t) { return vec4f(t) })",
      "FloatRamp.constructor.call(m, function(t) { return t })",
      "FloatRamp.constructor.call(c, function(t) { return t })",
  };
  // The instance's class is checked before its memory is written. The values read afterwards show
  // that the vector and the mask kept their contents.
  for (const char* code : calls) EXPECT_EQ(err(code), "invalid 'this' in C++ constructor call") << code;
  EXPECT_EQ(num("v[1]"), 1.0f);
  EXPECT_EQ(num("m.getraw(3, 3)"), 0.25f);
}

TEST_F(RampScriptTest, DumpWritesSourceText) {
  ok("c <- ColorRamp.linear(0, 0xFFFFFFFF); f <- FloatRamp.linear(0, 256)");
  std::string colour = masktest::captured([&] { ok("c.dump(\"sky\")"); });
  std::string value = masktest::captured([&] { ok("f.dump(\"size\")"); });
  // Sample 1 of a ramp from 0 to 1 is 1 / 256 = 0.00390625, which prints without rounding.
  EXPECT_NE(colour.find("static ColorRamp sky=\n{\n  make4f(0, 0, 0, 0), make4f(0.00390625,"), std::string::npos)
      << colour;
  EXPECT_NE(colour.find("make4f(1, 1, 1, 1),\n};"), std::string::npos) << colour;
  // A ramp from 0 to 256 makes sample i equal to i, so the text shows both the order and the break
  // after eight values.
  EXPECT_NE(value.find("static FloatRamp size=\n{\n  0, 1, 2, 3, 4, 5, 6, 7,\n  8,"), std::string::npos) << value;
}

TEST_F(RampScriptTest, ScriptRampsPaintTheLand) {
  // A script ramp handed to a native painter is used as the native ramp.
  ok("r <- ColorRamp.linear(0xFF000000, 0xFF0000FF)");
  // The height of a cell is its row number, so row 0 is the lowest land and row 255 the highest.
  // The two ends of the ramp must appear exactly on those rows.
  for (int i = 0; i < HMAP_CELLS; ++i) HeightmapData::hmap[i] = float(i >> 8);
  recolor_by_height(*inst<SqColorRamp>("r"), nullptr);
  EXPECT_EQ(uint32_t(HeightmapData::surface[hm_index(3, 255)].color), 0xFF0000FFu);
  EXPECT_EQ(uint32_t(HeightmapData::surface[hm_index(3, 0)].color), 0xFF000000u);
}

}  // namespace
