// Effects; filled in with the effects.
#include "fx/commonFx.h"

#include "fx/fxRamps.h"

void init_common_fx() { init_fx_ramps(); }
void update_common_fx(float dt) {}
void reset_common_fx() {}

void add_blend_particle(vec4f, vec4f, vec4f, float, float, float, D3dColor, float, float, float, float, float,
                        ColorRamp*, FloatRamp*, FloatRamp*) {}
void add_glow_particle(vec4f, vec4f, vec4f, float, float, float, D3dColor, float, float, float, float, float,
                       ColorRamp*, FloatRamp*, FloatRamp*) {}
