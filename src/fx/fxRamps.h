// The effect ramps: the standard ramps exported for the effect functions, and the
// script classes ColorRamp and FloatRamp (SqColorRamp, SqFloatRamp) through which
// scripts build their own ramps for particles and terrain colouring.
#pragma once
#include <squirrel.h>

#include "core/ramps.h"

// A script instance's ramp: the native ramp itself, owned by the instance.
struct SqColorRamp : ColorRamp {};
struct SqFloatRamp : FloatRamp {};
static_assert(sizeof(SqColorRamp) == sizeof(ColorRamp) && sizeof(SqFloatRamp) == sizeof(FloatRamp),
              "script ramps share the native layout");

// Standard ramps (exported); filled by init_fx_ramps. std_roll_anim stays zero.
extern ColorRamp glow_std_fade_anim;   // transparent black -> opaque white -> transparent black
extern ColorRamp blend_std_fade_anim;  // white, alpha 0 -> 1 -> 0, fades 0.1 / 0.9
extern ColorRamp blend_end_fade_anim;  // the same, fades 0.1 / 0.1
extern ColorRamp blend_rev_fade_anim;  // the same, fades 0.9 / 0.1
extern FloatRamp size_05_2_anim;       // 0.5 .. 2.0
extern FloatRamp size_05_4_anim;       // 0.5 .. 4.0
extern FloatRamp std_roll_anim;

// Builds the standard ramps and lists the ramp classes in the world script's
// bindings (ramps stage). Part of the effects' start-up.
void init_fx_ramps();

// The script classes with their constructors, get, dump and the static builders
// fadeInOut, constRamp and linear.
void bind_color_ramp(SQVM* vm);
void bind_float_ramp(SQVM* vm);
// Both, in that order (the world script's ramps stage).
void bind_ramp_classes(SQVM* vm);

// A new ramp block from the general allocator; running out is fatal.
SqColorRamp* new_color_ramp();
SqFloatRamp* new_float_ramp();
