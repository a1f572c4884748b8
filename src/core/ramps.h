// ColorRamp and FloatRamp: a colour or a value over t in [0, 1] as 257 samples
// (sample i at t = i / 256), read by linear interpolation and clamped at the ends.
#pragma once
#include "core/color.h"
#include "core/vec4f.h"

constexpr int RAMP_SAMPLES = 257;

class ColorRamp {
 public:
  vec4f samples[RAMP_SAMPLES];

  ColorRamp();  // all samples zero
  // Fades from a to b over [0, fadeIn), holds b, then fades to c over (1 - fadeOut, 1].
  ColorRamp(vec4f a, vec4f b, vec4f c, float fadeIn, float fadeOut);
  ColorRamp(D3dColor a, D3dColor b, D3dColor c, float fadeIn, float fadeOut);

  void makeFadeInOut(vec4f a, vec4f b, vec4f c, float fadeIn, float fadeOut);

  vec4f get(float t) const {
    float x = t * 256.0f;
    if (!(x > 0.0f)) return samples[0];  // NaN reads the first sample too
    if (x >= 256.0f) return samples[256];
    int i = int(x);
    return v_lerp(samples[i], samples[i + 1], x - float(i));
  }

  // Writes the ramp to the debug log as source text that defines it.
  void dump(const char* name) const;
};

class FloatRamp {
 public:
  float samples[RAMP_SAMPLES];

  FloatRamp();  // all samples zero
  FloatRamp(float a, float b) { makeLinear(a, b); }

  void makeConstant(float v);
  void makeLinear(float a, float b);
  void makeFadeInOut(float a, float b, float c, float fadeIn, float fadeOut);

  float get(float t) const {
    float x = t * 256.0f;
    if (!(x > 0.0f)) return samples[0];
    if (x >= 256.0f) return samples[256];
    int i = int(x);
    return samples[i] + (samples[i + 1] - samples[i]) * (x - float(i));
  }

  void dump(const char* name) const;
};
