// The program's effects: particle pools, trails and lightning, stepped and drawn.
#pragma once
#include "core/color.h"
#include "core/vec4f.h"

class ColorRamp;
class FloatRamp;

void init_common_fx();
void update_common_fx(float dt);
void reset_common_fx();

// Spawn one particle into the blend or the glow pool.
void add_blend_particle(vec4f pos, vec4f vel, vec4f accel, float life, float delay, float size, D3dColor color,
                        float mapU, float mapV, float mapSize, float startRoll, float rollScale,
                        ColorRamp* colorAnim, FloatRamp* sizeAnim, FloatRamp* rollAnim);
void add_glow_particle(vec4f pos, vec4f vel, vec4f accel, float life, float delay, float size, D3dColor color,
                       float mapU, float mapV, float mapSize, float startRoll, float rollScale,
                       ColorRamp* colorAnim, FloatRamp* sizeAnim, FloatRamp* rollAnim);
