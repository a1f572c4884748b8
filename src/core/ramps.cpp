// Building and dumping colour and value ramps; lookups are inline in ramps.h.
#include "core/ramps.h"

#include "core/debug.h"

// Fills the 257-entry sample tables that the inline get() lookups read, and prints them as source
// text. Both ramp types share one fade routine and pass in their own blend, so their timing is the
// same. smooth_step shapes the fades: it maps 0 to 0 and 1 to 1 with a flat slope at both ends,
// for example 0.25 to 0.15625.
static float smooth_step(float u) { return (3.0f - 2.0f * u) * u * u; }

// Both tests are strict: a zero fade never divides, and fade-in wins where both hold.
template <class T, class Lerp>
static void fill_fade_in_out(T* samples, T a, T b, T c, float fadeIn, float fadeOut, Lerp lerp) {
  for (int i = 0; i < RAMP_SAMPLES; ++i) {
    // Dividing by 256 puts the last of the 257 samples at exactly t = 1.
    float t = float(i) / 256.0f;
    // With fadeIn 0.25 and fadeOut 0.5, samples 0 to 63 run from a towards b, 64 to 128 hold b,
    // and 129 to 256 run on to c. With fadeIn 0, sample 0 is already b.
    if (t < fadeIn)
      samples[i] = lerp(a, b, smooth_step(t / fadeIn));
    else if (t > 1.0f - fadeOut)
      samples[i] = lerp(b, c, smooth_step((t - (1.0f - fadeOut)) / fadeOut));
    else
      samples[i] = b;
  }
}

ColorRamp::ColorRamp() {
  for (vec4f& s : samples) s = v_zero();
}

ColorRamp::ColorRamp(vec4f a, vec4f b, vec4f c, float fadeIn, float fadeOut) {
  makeFadeInOut(a, b, c, fadeIn, fadeOut);
}

ColorRamp::ColorRamp(D3dColor a, D3dColor b, D3dColor c, float fadeIn, float fadeOut) {
  makeFadeInOut(color_to_vec4f(a), color_to_vec4f(b), color_to_vec4f(c), fadeIn, fadeOut);
}

void ColorRamp::makeFadeInOut(vec4f a, vec4f b, vec4f c, float fadeIn, float fadeOut) {
  fill_fade_in_out(samples, a, b, c, fadeIn, fadeOut,
                   [](vec4f p, vec4f q, float s) { return v_lerp(p, q, s); });
}

void ColorRamp::dump(const char* name) const {
  debug_("\nstatic ColorRamp %s=\n{\n ", name);
  for (int i = 0; i < RAMP_SAMPLES; ++i) {
    vec4f s = samples[i];
    debug_(" make4f(%g, %g, %g, %g),", v_getx(s), v_gety(s), v_getz(s), v_getw(s));
    // Four colours go on a line; sample 256 is left alone on the last one.
    if ((i & 3) == 3) debug_("\n ");
  }
  debug("\n};\n");
}

FloatRamp::FloatRamp() {
  for (float& s : samples) s = 0.0f;
}

void FloatRamp::makeConstant(float v) {
  for (float& s : samples) s = v;
}

void FloatRamp::makeLinear(float a, float b) {
  // From 0 to 10, sample 64 is 10 * 64 / 256 = 2.5.
  for (int i = 0; i < RAMP_SAMPLES; ++i) samples[i] = a + (b - a) * float(i) / 256.0f;
}

void FloatRamp::makeFadeInOut(float a, float b, float c, float fadeIn, float fadeOut) {
  fill_fade_in_out(samples, a, b, c, fadeIn, fadeOut,
                   [](float p, float q, float s) { return p + (q - p) * s; });
}

void FloatRamp::dump(const char* name) const {
  debug_("\nstatic FloatRamp %s=\n{\n ", name);
  for (int i = 0; i < RAMP_SAMPLES; ++i) {
    debug_(" %g,", samples[i]);
    if ((i & 7) == 7) debug_("\n ");
  }
  debug("\n};\n");
}
