// The standard effect ramps and the script classes ColorRamp and FloatRamp: their
// blocks, constructors from script functions and static builders.
#include "fx/fxRamps.h"

#include <new>

#include "core/allocator.h"
#include "core/debug.h"
#include "squirrel/sqbind.h"
#include "world/scriptMath.h"
#include "world/worldScript.h"

using sqbind::SqObject;

// Prepares ramps in two ways: init_fx_ramps fills the fixed global ramps at start-up, and the
// script classes let scripts make ramps of their own. Script ramps live in blocks that
// new_ramp_block allocates. A static builder fills such a block and returns it, while a
// constructor goes through construct_ramp, which calls a script function for each sample before it
// touches the instance. init_fx_ramps also lists bind_ramp_classes among the world script's
// bindings.
ColorRamp glow_std_fade_anim;
ColorRamp blend_std_fade_anim;
ColorRamp blend_end_fade_anim;
ColorRamp blend_rev_fade_anim;
FloatRamp size_05_2_anim;
FloatRamp size_05_4_anim;
FloatRamp std_roll_anim;

void init_fx_ramps() {
  const vec4f clear = color_to_vec4f(0x00000000u), white = color_to_vec4f(0xFFFFFFFFu),
              clearWhite = color_to_vec4f(0x00FFFFFFu);
  // The glow ramp falls to zero in all four channels. The blend ramps below end in clearWhite
  // instead, so only alpha changes during a fade and the colour does not darken on the way.
  glow_std_fade_anim.makeFadeInOut(clear, white, clear, 0.1f, 0.9f);
  blend_std_fade_anim.makeFadeInOut(clearWhite, white, clearWhite, 0.1f, 0.9f);
  blend_end_fade_anim.makeFadeInOut(clearWhite, white, clearWhite, 0.1f, 0.1f);
  blend_rev_fade_anim.makeFadeInOut(clearWhite, white, clearWhite, 0.9f, 0.1f);
  size_05_2_anim.makeLinear(0.5f, 2.0f);
  size_05_4_anim.makeLinear(0.5f, 4.0f);
  add_world_script_binding(WSB_RAMPS, bind_ramp_classes);
}

// ---- blocks ----

template <class T> static T* new_ramp_block() {
  // The block is raw dlmalloc memory with the object placed in it, so it has to be released with
  // dlfree, as construct_ramp does, and not with delete.
  void* p = dlmalloc(sizeof(T));
  G_ASSERT_FILE(p, "squirrel/sqbind");
  return new (p) T;
}

SqColorRamp* new_color_ramp() { return new_ramp_block<SqColorRamp>(); }
SqFloatRamp* new_float_ramp() { return new_ramp_block<SqFloatRamp>(); }

// Sample i stands for t = i / 256: sample 64 is taken at t = 0.25 and sample 128 at t = 0.5.
static float sample_t(int i) { return float(i) / 256.0f; }

// The constructor: fill a new block from f(t); on a script error the block is
// dropped and the instance keeps what it had. Called again on a live instance, the
// constructor refills that instance's block.
template <class T, class Fill> static void construct_ramp(SQVM* vm, Fill fill) {
  T* block = new_ramp_block<T>();
  try {
    fill(*block);
  } catch (...) {
    dlfree(block);
    throw;
  }
  T* held = nullptr;
  try {
    held = sqbind::constructed_instance<T>(vm);
  } catch (...) {
    dlfree(block);
    throw;
  }
  // A live instance gets the samples copied into the block it already has, so pointers to its ramp
  // stay valid; the new block is then spare.
  if (held) {
    *held = *block;
    dlfree(block);
    return;
  }
  try {
    // Once this succeeds the instance owns the block, so only the throwing path may free it.
    sqbind::init_script_instance(block, vm);
  } catch (...) {
    dlfree(block);
    throw;
  }
}

// ---- ColorRamp ----

static void color_ramp_ctor(SQVM* vm, SqObject f) {
  construct_ramp<SqColorRamp>(vm, [&](SqColorRamp& r) {
    sqbind::SqFunc<SqObject> fn(vm, f);
    // One script call per sample, in rising t. A throw from the call or from the colour conversion
    // leaves through construct_ramp, which frees the block.
    for (int i = 0; i < RAMP_SAMPLES; ++i) r.samples[i] = sqbind::script_color_to_vec4f(vm, fn.call(sample_t(i)));
  });
}

static SqColorRamp* color_fade_in_out(ScriptColor a, ScriptColor b, ScriptColor c, float fadeIn, float fadeOut) {
  SqColorRamp* r = new_color_ramp();
  r->makeFadeInOut(a.get(), b.get(), c.get(), fadeIn, fadeOut);
  // The block is handed over unfreed; the script instance made for the result owns it.
  return r;
}

static SqColorRamp* color_const(ScriptColor c) {
  SqColorRamp* r = new_color_ramp();
  for (vec4f& s : r->samples) s = c.get();
  return r;
}

static SqColorRamp* color_linear(ScriptColor a, ScriptColor b) {
  SqColorRamp* r = new_color_ramp();
  vec4f d = v_sub(b.get(), a.get());
  // Gives a + (b - a) * i / 256 in each component, without clamping: from 0 to 1, sample 64 holds
  // 0.25. Dividing by a power of two adds no rounding error of its own.
  for (int i = 0; i < RAMP_SAMPLES; ++i) r->samples[i] = v_add(a.get(), v_div(v_mul(d, float(i)), v_splats(256.0f)));
  return r;
}

void bind_color_ramp(SQVM* vm) {
  sqbind::SqClassDef<SqColorRamp>(vm, "ColorRamp")
      .ctor(&color_ramp_ctor)
      .method(&ColorRamp::get, "get")
      .method(&ColorRamp::dump, "dump")
      .staticMethod(&color_fade_in_out, "fadeInOut")
      .staticMethod(&color_const, "constRamp")
      .staticMethod(&color_linear, "linear");
}

// ---- FloatRamp ----

static void float_ramp_ctor(SQVM* vm, SqObject f) {
  construct_ramp<SqFloatRamp>(vm, [&](SqFloatRamp& r) {
    sqbind::SqFunc<float> fn(vm, f);
    for (int i = 0; i < RAMP_SAMPLES; ++i) r.samples[i] = fn.call(sample_t(i));
  });
}

static SqFloatRamp* float_fade_in_out(float a, float b, float c, float fadeIn, float fadeOut) {
  SqFloatRamp* r = new_float_ramp();
  r->makeFadeInOut(a, b, c, fadeIn, fadeOut);
  return r;
}

static SqFloatRamp* float_const(float v) {
  SqFloatRamp* r = new_float_ramp();
  r->makeConstant(v);
  return r;
}

static SqFloatRamp* float_linear(float a, float b) {
  SqFloatRamp* r = new_float_ramp();
  r->makeLinear(a, b);
  return r;
}

void bind_float_ramp(SQVM* vm) {
  sqbind::SqClassDef<SqFloatRamp>(vm, "FloatRamp")
      .ctor(&float_ramp_ctor)
      .method(&FloatRamp::get, "get")
      .method(&FloatRamp::dump, "dump")
      .staticMethod(&float_fade_in_out, "fadeInOut")
      .staticMethod(&float_const, "constRamp")
      .staticMethod(&float_linear, "linear");
}

void bind_ramp_classes(SQVM* vm) {
  bind_color_ramp(vm);
  bind_float_ramp(vm);
}
