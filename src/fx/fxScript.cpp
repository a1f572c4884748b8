// The effect script host: its VM over "test/fx.nut", the bound particle spawners
// that read script parameter tables, the per-step call and the exported call by name.
// Errors never stop the game: they are shown as "Error in fx script:\n%s".
#include "fx/fxScript.h"

#include <cstdio>
#include <exception>

#include "core/debug.h"
#include "core/visualLog.h"
#include "fx/commonFx.h"
#include "fx/fxRamps.h"
#include "misc/zu_utils.h"
#include "squirrel/sqbind.h"
#include "world/scriptMath.h"

using sqbind::SqObject;
using sqbind::SquirrelError;

// The VM is defined before the handle, so that at exit the handle goes first.
SqReloadableVM fx_script_vm;
// Stays null until a script run succeeds and update_fx is found. update_fx_script tests for that,
// so the per-step call does nothing before then.
sqbind::SqFunc<void> update_fx_func;

static const char* const FX_SCRIPT = "test/fx.nut";

static void show_fx_error(const std::exception& e) {
  // The functions below that run script code catch std::exception and end here, so a script error
  // becomes a message on screen and the caller carries on.
  TempString<1024> text;
  set_error_message(text.format("Error in fx script:\n%s", e.what()));
}

// ---- particles from script tables ----

FxParticleArgs read_fx_particle_args(SQVM* vm, vec4f pos, vec4f vel, const SqObject& params) {
  auto num = [&](const char* key) { return sqbind::getSlot<float>(vm, params, key); };
  FxParticleArgs a;
  a.pos = pos;
  a.vel = vel;
  a.accel = sqbind::getSlot<vec4f>(vm, params, "accel");
  a.life = num("life");
  a.delay = num("delay");
  a.size = num("size");
  a.mapU = num("mapU");
  a.mapV = num("mapV");
  a.mapSize = num("mapSize");
  a.startRoll = num("startRoll");
  a.rollScale = num("rollScale");
  // These are plain pointers to ramps owned by script instances, and no reference is taken here,
  // so the ramps have to outlive the particles that use them.
  a.colorAnim = sqbind::getSlot<SqColorRamp*>(vm, params, "colorAnim");
  a.sizeAnim = sqbind::getSlot<SqFloatRamp*>(vm, params, "sizeAnim");
  a.rollAnim = sqbind::getSlot<SqFloatRamp*>(vm, params, "rollAnim");
  // The colour is fetched as an untyped object because script_color_to_d3dcolor does the
  // conversion and needs the VM for it.
  a.color = sqbind::script_color_to_d3dcolor(vm, sqbind::getSlot<SqObject>(vm, params, "color"));
  return a;
}

static void script_add_blend_particle(vec4f pos, vec4f vel, SqObject params, SQVM* vm) {
  // A missing key throws here, before the pool is touched, so an incomplete table spawns nothing.
  FxParticleArgs a = read_fx_particle_args(vm, pos, vel, params);
  add_blend_particle(a.pos, a.vel, a.accel, a.life, a.delay, a.size, a.color, a.mapU, a.mapV, a.mapSize,
                     a.startRoll, a.rollScale, a.colorAnim, a.sizeAnim, a.rollAnim);
}

static void script_add_glow_particle(vec4f pos, vec4f vel, SqObject params, SQVM* vm) {
  FxParticleArgs a = read_fx_particle_args(vm, pos, vel, params);
  add_glow_particle(a.pos, a.vel, a.accel, a.life, a.delay, a.size, a.color, a.mapU, a.mapV, a.mapSize,
                    a.startRoll, a.rollScale, a.colorAnim, a.sizeAnim, a.rollAnim);
}

void bind_fx_script_functions(SQVM* vm) {
  bind_color_ramp(vm);
  bind_float_ramp(vm);
  bind_math_functions(vm);
  sqbind::bind_global(vm, &script_add_blend_particle, "add_blend_particle");
  sqbind::bind_global(vm, &script_add_glow_particle, "add_glow_particle");
}

// ---- the VM ----

void init_fx_script() {
  // Failing to create the VM is fatal, unlike errors in the script itself, which are only shown.
  if (!fx_script_vm.init(1024)) fatal("error creating fx script VM");
  SQVM* vm = fx_script_vm.vm;
  try {
    // Binding comes before the include because the script's top-level code may already use these
    // names.
    bind_fx_script_functions(vm);
    // A failed run is reported by the VM's own error output.
    if (fx_script_vm.include(FX_SCRIPT)) update_fx_func.bind(vm, "update_fx");
  } catch (const std::exception& e) {
    show_fx_error(e);
  }
}

void reload_fx_script() {
  SQVM* vm = fx_script_vm.vm;
  if (!vm || !fx_script_vm.needsReload()) return;
  // The old message is cleared first, so that whatever is shown afterwards belongs to this reload.
  set_error_message(nullptr);
  // Live particles may point at ramps owned by script objects, so they are dropped before the
  // scripts run again and replace those objects.
  reset_common_fx();
  try {
    // The VM's last error is reset so that the SquirrelError built from the VM below cannot report
    // a stale one.
    sq_reseterror(vm);
    if (!fx_script_vm.reload(true)) throw SquirrelError(vm);
    // The handle still refers to the function from the previous run, so it is bound again. After a
    // failed reload this is skipped and the earlier binding stays.
    update_fx_func.bind(vm, "update_fx");
  } catch (const std::exception& e) {
    show_fx_error(e);
  }
}

void update_fx_script(float dt) {
  if (update_fx_func.isNull()) return;
  try {
    update_fx_func.call(dt);
  } catch (const std::exception& e) {
    show_fx_error(e);
  }
}

void close_fx_script() {
  // The handle refers to an object inside the VM, so it is released while the VM is still open.
  update_fx_func.release();
  fx_script_vm.close();
}

void call_fx_script(const char* name, vec4f a, vec4f b, vec4f c, float f) {
  SQVM* vm = fx_script_vm.vm;
  if (!vm || !name) return;
  sqbind::SqFunc<void> fn;
  try {
    fn.bind(vm, name);
    // A name that is not found leaves the handle null. Throwing here sends that case down the same
    // reporting path as an error inside the call.
    if (fn.func.isNull()) {
      TempString<300> text;
      throw SquirrelError(text.format("No '%s' function in script", name));
    }
    fn.call(a, b, c, f);
  } catch (const std::exception& e) {
    show_fx_error(e);
  }
  // Reached after success and after a caught error alike, so the function reference is dropped
  // either way.
  fn.release();
}
