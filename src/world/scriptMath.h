// Script vector and colour math: the script class "vec4f", the vector, colour and
// random functions of a script VM, and the vector and colour argument forms that the
// math and the world generation functions read.
#pragma once
#include "core/vecmath.h"
#include "squirrel/sqbind.h"
#include "squirrel/sqVec4f.h"

// A vector argument: a vec4f instance (copied), a number (all four lanes) or an
// array whose elements 0 to 3 are numbers.
struct ScriptVec {
  float f[4];
  vec4f get() const { return v_ldu(f); }
};

// A colour argument: an integer is a packed 0xAARRGGBB; anything else reads as a
// vector argument (so a float is a grey level in all four lanes).
struct ScriptColor {
  float f[4];
  vec4f get() const { return v_ldu(f); }
};

namespace sqbind {
template <> struct StackValue<ScriptVec> {
  static ScriptVec read(SQVM* v, SQInteger idx);
};
template <> struct StackValue<ScriptColor> {
  static ScriptColor read(SQVM* v, SQInteger idx);
};
}  // namespace sqbind

// Registers "vec4f" and make4f, cross, dot3, len3Sq, len3, norm3, norm3a, getx, gety, getz.
void bind_vec4f(SQVM* vm);
// bind_vec4f, then the random, colour and math functions in their fixed order.
void bind_math_functions(SQVM* vm);

// Colour conversions (exported): hue in degrees, the other values in 0..1.
vec4f hsv2rgba(float h, float s, float v, float a);
vec4f rgb2hsv(vec4f rgb);  // (h, s, v, 0)
// CIE L*C*h (hue in degrees, D65) to gamma-encoded sRGB, not clamped.
vec4f lch2rgba(float L, float C, float h, float a);
