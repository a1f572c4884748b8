// The world generation API of the world script: thin entries into the grid, the
// terrain generators and the noise, the service functions of the game, and
// generate_new_world. Arguments the generators cannot work with are script errors.
#include "world/worldScriptApi.h"

#include "audio/soundScript.h"
#include "core/ramps.h"
#include "gameobj_api/gameobjServices.h"
#include "game/universe.h"
#include "gui/controls.h"
#include "render/font.h"
#include "squirrel/sqVM.h"
#include "world/hmData.h"
#include "world/hmGen.h"
#include "world/hmNoise.h"
#include "world/scriptMath.h"
#include "world/sky.h"
#include "world/worldScript.h"

using namespace HeightmapData;

namespace {

// The cast neither converts nor checks anything: the binding's type is only another name for the
// same address, so the pointer must refer to a real ColorRamp. Null stays null.
ColorRamp* ramp_of(SqColorRamp* r) { return reinterpret_cast<ColorRamp*>(r); }
FloatRamp* ramp_of(SqFloatRamp* r) { return reinterpret_cast<FloatRamp*>(r); }

// Like the other terrain entries, it fixes the target to the global hmap, so scripts have no grid
// argument to pass.
void script_place_house(int x, int z, int variant) { placeHouse(x, z, variant, hmap, false); }

// Parameter types here are also the script's contract, since the binding is made from this
// function's pointer; changing one changes what scripts must pass.
void script_add_fast_noise(float min, float max, SqColorRamp* ramp, int groundType, int alpha, float roughness) {
  addFastNoiseChecked(min, max, ramp_of(ramp), groundType, alpha, roughness);
}

void script_add_simplex_noise(float min, float max, int tile, int octaves, float persistence) {
  addSimplexNoiseChecked(min, max, tile, octaves, persistence);
}

void script_gen_fault(float x0, float z0, float x1, float z1, float a, float b, float c, SqColorRamp* ramp,
                      int groundType) {
  // Packs the loose coordinates into points, as scripts pass plain numbers. The 255 and the grid
  // are fixed here and cannot be set by a script.
  genFault(Point2(x0, z0), Point2(x1, z1), a, b, c, ramp_of(ramp), groundType, 255, hmap);
}

void script_gen_crater(float x, float z, float radius, float depth) { genCrater(Point2(x, z), radius, depth, hmap); }

void script_add_voronoi_hills(int tile, float min, float max, float radius) {
  addVoronoiHillsChecked(tile, min, max, radius);
}

void script_gen_voronoi_faults(int tile, float min, float max, float distortion, int frequency, int octaves,
                               float blend) {
  genVoronoiFaultsChecked(tile, min, max, distortion, frequency, octaves, blend);
}

float script_recenter_hmap() { return recenterHt(); }

// Passing false makes the colours and light snap, so a world that sets its sun does not fade in
// from the previous one. The colours come from the sky's own VM, not from the one making this
// call.
void script_set_sun_dir(ScriptVec dir) { set_sun_direction(dir.get(), false); }

// The sky's name buffer holds 255 characters; longer names are cut there.
void script_set_sky_name(const char* name) {
  TempString<256> text;
  set_sky_name(text.format("%.255s", name));
}

void script_flatten_circle(float x, float z, float radius, float target, float strength, float exponent) {
  flatten_circle(x, z, radius, target, strength, exponent, hmap);
}

float script_get_average_circle_height(float x, float z, float radius) {
  return get_average_circle_height(x, z, radius, hmap);
}

// Script integers are signed, while marks are 32-bit patterns. The casts keep the bits, so -1 from
// a script means all 32 of them; the mark functions below rely on the same conversion.
void script_mark_rect(int x0, int z0, int x1, int z1, int bits, int clear) {
  mark_rect(x0, z0, x1, z1, uint32_t(bits), uint32_t(clear));
}
void script_mark_circle(float x, float z, float radius, int bits, int clear) {
  mark_circle(x, z, radius, uint32_t(bits), uint32_t(clear));
}
void script_mark_water(float level, int bits, int clear) { mark_water(level, uint32_t(bits), uint32_t(clear)); }
bool script_test_rect_mark(int x0, int z0, int x1, int z1, int mask, int value) {
  return test_rect_mark(x0, z0, x1, z1, uint32_t(mask), uint32_t(value));
}
bool script_test_circle_mark(float x, float z, float radius, int mask, int value) {
  return test_circle_mark(x, z, radius, uint32_t(mask), uint32_t(value));
}

void script_reseed_noise() { reseed_noise(); }
float script_noise1(float x) { return noise1(x); }
// The script's argument order differs from the native one: x comes first here but third in
// calc_fractal_noise1. Keep the reordering when changing either side.
float script_fractal_noise1(float x, int octaves, SqFloatRamp* ramp, float persistence) {
  return calc_fractal_noise1(octaves, ramp_of(ramp), x, persistence);
}
float script_tiled_noise2(float x, float z, float period) { return tiled_noise2(x, z, period); }
// The period is a whole number here, unlike in tiled_noise2, and is widened only for the call. The
// coordinates again move behind the octaves and the ramp.
float script_tiled_fractal_noise2(float x, float z, int period, int octaves, SqFloatRamp* ramp, float persistence) {
  return calc_tiled_fractal_noise2(octaves, ramp_of(ramp), x, z, float(period), persistence);
}
int script_get_noise_hash1(int x) { return get_noise_hash1(x); }
int script_get_noise_hash2(int x, int z) { return get_noise_hash2(x, z); }

// Only stores the position; no existing player is moved. The value also survives
// close_world_script, so it holds until a script sets another.
void script_set_player_pos(ScriptVec pos) { player_start_pos = pos.get(); }

unsigned script_play_sound_event(const char* name) { return play_sound_event(name); }
// An unknown class and a spell without an icon both give the empty string, so the script need not
// handle null. Otherwise the pointer is the spell info's own text, not a copy made here.
const char* script_get_spell_icon_name(const char* className) {
  const SpellInfo* s = get_spell_info(className);
  return s && s->iconName ? s->iconName : "";
}
// Uses a visible "?" instead of an empty string when the class or its title is missing.
const char* script_get_spell_title(const char* className) {
  const SpellInfo* s = get_spell_info(className);
  return s && s->title ? s->title : "?";
}
int script_get_glob_res_amount(const char* name) { return get_glob_res_amount(name); }

const char* script_get_assigned_button_name(int button) {
  // Static because the returned pointer must outlive the call. Each call overwrites the same
  // buffer, so C++ code that calls this twice must copy the first name before asking for the
  // second.
  static TempString<260> name;
  name = get_button_key_name(button);
  return name.str;
}

// The splash line holds 255 characters; longer texts are cut there.
void script_show_splash(const char* text, float progress) {
  TempString<256> line;
  show_splash(line.format("%.255s", text), progress);
}

void script_debug_object(sqbind::SqObject value) { sq_debug_object(&value.object); }

// No check for nesting is made here: generate_world itself raises the script error when a world
// generation is already running.
void script_generate_new_world(const char* name) { generate_world(name); }

}  // namespace

// Runs in the WSB_GENERATION stage for each new VM, before the script is included. The strings are
// the names scripts call, so changing one breaks scripts, while a wrapper can be renamed freely.
// The script_ prefix keeps wrappers such as script_mark_rect apart from the native functions of
// the same name that they call.
void bind_world_gen_functions(SQVM* vm) {
  using sqbind::bind_global;
  bind_global(vm, &script_place_house, "place_house");
  bind_global(vm, &script_add_fast_noise, "add_fast_noise");
  bind_global(vm, &script_add_simplex_noise, "add_simplex_noise");
  bind_global(vm, &script_gen_fault, "gen_fault");
  bind_global(vm, &script_gen_crater, "gen_crater");
  bind_global(vm, &script_add_voronoi_hills, "add_voronoi_hills");
  bind_global(vm, &script_gen_voronoi_faults, "gen_voronoi_faults");
  // One of the few terrain entries that return something: the script receives the float from
  // recenterHt.
  bind_global(vm, &script_recenter_hmap, "recenter_hmap");
  bind_global(vm, &script_set_sun_dir, "set_sun_dir");
  bind_global(vm, &script_set_sky_name, "set_sky_name");
  bind_global(vm, &script_flatten_circle, "flatten_circle");
  bind_global(vm, &script_get_average_circle_height, "get_average_circle_height");
  bind_global(vm, &script_mark_rect, "mark_rect");
  bind_global(vm, &script_mark_circle, "mark_circle");
  bind_global(vm, &script_mark_water, "mark_water");
  bind_global(vm, &script_test_rect_mark, "test_rect_mark");
  bind_global(vm, &script_test_circle_mark, "test_circle_mark");
  bind_global(vm, &script_reseed_noise, "reseed_noise");
  bind_global(vm, &script_noise1, "noise1");
  // Scripts see the wrapper's argument order, x first, not that of the native noise function.
  bind_global(vm, &script_fractal_noise1, "fractal_noise1");
  bind_global(vm, &script_tiled_noise2, "tiled_noise2");
  bind_global(vm, &script_tiled_fractal_noise2, "tiled_fractal_noise2");
  bind_global(vm, &script_get_noise_hash1, "get_noise_hash1");
  bind_global(vm, &script_get_noise_hash2, "get_noise_hash2");
  bind_global(vm, &script_set_player_pos, "set_player_pos");
  bind_global(vm, &script_play_sound_event, "play_sound_event");
  bind_global(vm, &script_get_spell_icon_name, "get_spell_icon_name");
  bind_global(vm, &script_get_spell_title, "get_spell_title");
  bind_global(vm, &script_get_glob_res_amount, "get_glob_res_amount");
  bind_global(vm, &script_get_assigned_button_name, "get_assigned_button_name");
  bind_global(vm, &script_show_splash, "show_splash");
  bind_global(vm, &script_debug_object, "debug_object");
  // With "game" as the name, this starts the same generation as the reload check does outside the
  // universe mode.
  bind_global(vm, &script_generate_new_world, "generate_new_world");
}
