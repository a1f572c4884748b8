// The effect script "test/fx.nut": its reloadable VM, the per-step update_fx call,
// particle spawning from script tables and call_fx_script for gameobj.so. Nothing in
// the standard start-up opens this VM; its functions exist for a build that does.
#pragma once
#include <squirrel.h>

#include "core/color.h"
#include "core/vec4f.h"
#include "squirrel/sqFunc.h"
#include "squirrel/sqVMReload.h"

class ColorRamp;
class FloatRamp;

extern SqReloadableVM fx_script_vm;
extern sqbind::SqFunc<void> update_fx_func;  // the script's update_fx, null when missing

// Opens the VM, binds its functions and runs "test/fx.nut"; errors go to the error line.
void init_fx_script();
// Only when a file of the VM changed: clears the effects and re-runs the scripts.
void reload_fx_script();
void update_fx_script(float dt);
void close_fx_script();
// Calls the script's root function `name` with three new vec4f and f (exported). Does
// nothing while the VM is closed.
void call_fx_script(const char* name, vec4f a, vec4f b, vec4f c, float f);

// The effect VM's own functions: the ramp classes, the math, add_blend_particle and
// add_glow_particle.
void bind_fx_script_functions(SQVM* vm);

// One particle's spawn arguments as a script's params table gives them.
struct FxParticleArgs {
  vec4f pos, vel, accel;
  float life, delay, size;
  D3dColor color;
  float mapU, mapV, mapSize, startRoll, rollScale;
  ColorRamp* colorAnim;
  FloatRamp* sizeAnim;
  FloatRamp* rollAnim;
};
// Reads the params table; a missing key logs "getSlot '<key>' failed" and throws.
FxParticleArgs read_fx_particle_args(SQVM* vm, vec4f pos, vec4f vel, const sqbind::SqObject& params);
