// The sky: start-up and shut-down, the script's colours for the sun's elevation,
// the step snapshot and frame interpolation, the clamped light and the sky quad.
// Owns the sky globals declared in sky.h.
#include "world/sky.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/debug.h"
#include "misc/zu_utils.h"
#include "render/d3dRender.h"
#include "render/d3dSize.h"
#include "render/d3dVbuf.h"
#include "render/shaders.h"
#include "render/texture.h"

// Turns the sun's direction into ten colours by calling a script function with the elevation, or
// takes them from a built-in table when that fails. New colours go to sky_cur_colors, snapshot_sky
// keeps the step's old ones in sky_prev_colors, and update_sky blends the two into sky_colors and
// derives the two fog entries. The sun direction takes the same path into light_dir, from which
// the clamped direction follows. draw_sky sends the blended state to the pixel shader and needs
// the buffers made by init_sky.
char sky_name[SKY_NAME_MAX + 1];
vec4f sun_dir;
vec4f sky_prev_sun_dir;
vec4f light_dir;
vec4f clamped_light_dir;
float sun_params[3];
vec4f sky_cur_colors[SKY_COLORS];
vec4f sky_prev_colors[SKY_COLORS];
vec4f sky_colors[SKY_ALL_COLORS];

// Components are not limited to 0..1, as the 15 in entry 7 shows. Entry 2 supplies the exponents
// in calc_sky_fog_colors.
const float sky_builtin_palette[SKY_COLORS][3] = {
    {1, 1, 1},        {0, 0, 0}, {0.45f, 0.15f, 0.06f}, {0, 0, 0}, {1, 0, 0},
    {0.346021f, 0, 0}, {1, 0, 0}, {3, 6, 15},             {2, 0, 0}, {2, 0, 0},
};

SqReloadableVM sky_script_vm;
sqbind::SqFunc<sqbind::SqObject> sky_colors_func;
Texture* sky_noise_tex = nullptr;
Shader* sky_shader = nullptr;
VertexBuffer* sky_vb = nullptr;
IndexBuffer* sky_ib = nullptr;
IDirect3DVertexDeclaration9* sky_decl = nullptr;

static const double RAD_TO_DEG = 57.29577951308232;
static const float COS_20_DEG = 0.9396926f;

// Set once a failed evaluation was shown; cleared when the script is run again, so
// that a broken script shows one box, not one every step.
bool sky_error_shown = false;

float sun_band_cos() {
  float c = sun_params[0];
  // The negated test catches NaN, which fails every comparison: it enters the branch, is neither
  // above 1 nor below 0, and ends at the default. 1.5 gives 1 and -0.2 gives 0.
  if (!(c >= 0.0f && c <= 1.0f)) c = c > 1.0f ? 1.0f : c < 0.0f ? 0.0f : COS_20_DEG;  // NaN: the default
  return c;
}

static vec4f xyz_only(vec4f v) { return v_and(v, v_make_bits(~0u, ~0u, ~0u, 0)); }

static void write_builtin_palette(vec4f* out) {
  for (int i = 0; i < SKY_COLORS; i++)
    out[i] = v_make(sky_builtin_palette[i][0], sky_builtin_palette[i][1], sky_builtin_palette[i][2], 0);
}

// Reads the script's result: an array whose elements 0..9 are [r, g, b] arrays of numbers.
static void read_script_colors(SQVM* vm, const sqbind::SqObject& result, vec4f* out) {
  using sqbind::SquirrelError;
  // The array pushed next is never popped by hand, and a throw can leave an element and a
  // component above it, so the stack is left to this guard.
  sqbind::StackRestore restore(vm);
  sq_pushobject(vm, result.object);
  if (sq_gettype(vm, -1) != OT_ARRAY) throw SquirrelError("get_sky_colors must return an array");
  // Longer arrays pass; elements from the eleventh on are ignored.
  if (sq_getsize(vm, -1) < SKY_COLORS) throw SquirrelError("get_sky_colors must return 10 colours");
  for (int i = 0; i < SKY_COLORS; i++) {
    sq_pushinteger(vm, i);
    // The index just pushed is on top, so the array is at -2. The type is asked only after sq_get
    // succeeded, because a failed get pushes no value.
    if (SQ_FAILED(sq_get(vm, -2)) || sq_gettype(vm, -1) != OT_ARRAY || sq_getsize(vm, -1) < 3)
      throw SquirrelError("sky colour must be an array [r, g, b]");
    float c[3];
    for (int k = 0; k < 3; k++) {
      sq_pushinteger(vm, k);
      // The numeric bit is set for integers and floats alike, so a script may write 1 or 1.0;
      // sq_getfloat converts either.
      if (SQ_FAILED(sq_get(vm, -2)) || !(sq_gettype(vm, -1) & SQOBJECT_NUMERIC))
        throw SquirrelError("sky colour components must be numbers");
      SQFloat f;
      sq_getfloat(vm, -1, &f);
      c[k] = sqbind::finite_float(f);
      sq_pop(vm, 1);
    }
    out[i] = v_make(c[0], c[1], c[2], 0);
    sq_pop(vm, 1);
  }
}

// Fills all ten entries of out whether the script answers, is missing its function or fails with a
// SquirrelError. The script gets degrees: y = 0.5 becomes 30.
void eval_sky_colors(vec4f* out, vec4f dir) {
  double y = v_gety(dir);
  // Rounding can leave a normalised y just beyond 1, where asin would return NaN.
  y = y < -1 ? -1 : y > 1 ? 1 : y;
  float elevation = float(std::asin(y) * RAD_TO_DEG);
  if (sky_colors_func.isNull()) {
    write_builtin_palette(out);
    return;
  }
  try {
    // Collected locally first, so out receives a script palette only after all ten colours were
    // read.
    vec4f colors[SKY_COLORS];
    sqbind::SqObject result = sky_colors_func.call(elevation, static_cast<const char*>(sky_name));
    read_script_colors(sky_colors_func.vm, result, colors);
    std::memcpy(out, colors, sizeof(colors));
  } catch (const sqbind::SquirrelError& e) {
    if (!sky_error_shown) {
      TempString<1024> text;
      error_message(text.format("Error in sky script:\n%s", e.message));
      sky_error_shown = true;
    }
    write_builtin_palette(out);
  }
}

// Computes c0 + c1 * exp(-c2 * d) per component, with d = 5 for entry 10 and d = 1 for entry 11. A
// c2 component of 0.45 keeps about 0.105 of c1 in the first and 0.638 in the second. Entries 0 to
// 2 must be up to date before the call.
void calc_sky_fog_colors() {
  const vec4f c0 = sky_colors[0], c1 = sky_colors[1], c2 = sky_colors[2];
  alignas(16) float k[4];
  v_st(k, c2);
  vec4f nearFog = v_make(std::exp(-k[0] / 0.2f), std::exp(-k[1] / 0.2f), std::exp(-k[2] / 0.2f), std::exp(-k[3] / 0.2f));
  vec4f farFog = v_make(std::exp(-k[0]), std::exp(-k[1]), std::exp(-k[2]), std::exp(-k[3]));
  sky_colors[10] = v_add(c0, v_mul(c1, nearFog));
  sky_colors[11] = v_add(c0, v_mul(c1, farFog));
}

// Making both ends of the blend equal means a later update_sky gives these colours for any f, with
// no fade from the old ones.
static void snap_sky() {
  for (int i = 0; i < SKY_COLORS; i++) {
    sky_colors[i] = sky_cur_colors[i];
    sky_prev_colors[i] = sky_cur_colors[i];
  }
  calc_sky_fog_colors();
}

// Below the lowest light elevation + 20 deg the elevation E is raised by half its
// shortfall: E' = E + (L - (E - 20)) / 2, keeping the azimuth. Done with angles so
// that it stays continuous for a sun far below the horizon.
vec4f calc_clamped_light_dir(vec4f dir) {
  double s = v_gety(dir);
  s = s < -1 ? -1 : s > 1 ? 1 : s;
  const double elevation = std::asin(s);
  const double band = std::acos(double(sun_band_cos()));  // 20 deg
  const double lowest = std::atan(double(sun_params[1]));
  // With the values from init_sky, lowest is about -8.05 deg, so only elevations below 11.95 are
  // raised: 0 becomes about 5.98. At the limit the shortfall is 0, so there is no jump.
  if (!(elevation - band < lowest)) return dir;
  const double raised = elevation + (lowest - (elevation - band)) * 0.5;
  const double horiz = std::sqrt(1.0 - s * s);
  // A vertical direction has no azimuth and would divide by zero; its horizontal part stays 0.
  double hx = 0, hz = 0;
  if (horiz > 0) {
    hx = v_getx(dir) / horiz;
    hz = v_getz(dir) / horiz;
  }
  const double c = std::cos(raised);
  return v_norm3(v_make(float(hx * c), float(std::sin(raised)), float(hz * c), 0));
}

void init_sky() {
  std::snprintf(sky_name, sizeof(sky_name), "normal");
  light_dir = v_norm3(v_make(0, 1, 3, 0));
  sun_params[0] = COS_20_DEG;
  sun_dir = sky_prev_sun_dir = light_dir;
  sun_params[2] = -0.14f;
  // The tangent of the elevation whose sine is -0.14, as s / sqrt(1 - s * s) with 1 - 0.0196 =
  // 0.9804. It must be set before calc_clamped_light_dir reads it below.
  sun_params[1] = float(-0.14 / std::sqrt(0.9804));
  clamped_light_dir = calc_clamped_light_dir(light_dir);

  static const VsdElement decl[] = {VSD_ELEM(0, 0, VSDT_FLOAT3, VSDU_POSITION, 0), VSD_END};
  sky_decl = get_vertex_decl(decl);
  sky_vb = create_vertex_buffer(4 * 12, BUF_DYNAMIC);
  sky_ib = create_index_buffer(6, BUF_STATIC);
  G_ASSERT(sky_vb && sky_ib);
  uint16_t* ip = static_cast<uint16_t*>(lock_index_buffer(sky_ib, 0, 0));
  G_ASSERT(ip);
  // Both triangles share the edge 1-2 and wind the same way, given draw_sky's corner order: bit 0
  // selects right, bit 1 selects up.
  static const uint16_t indices[6] = {0, 2, 1, 1, 2, 3};
  std::memcpy(ip, indices, sizeof(indices));
  unlock_index_buffer(sky_ib);
  sky_shader = create_shader("sky.sh", nullptr);
  sky_noise_tex = get_texture("noise.dds", false);

  sky_error_shown = false;
  if (!sky_script_vm.init(1024)) fatal("error creating sky script VM");
  // A script that fails at start-up is fatal, unlike a failed reload. A script that merely lacks
  // get_sky_colors is accepted and leaves the built-in palette in use.
  if (!sky_script_vm.include("sky.nut")) fatal("error in sky script");

  sky_colors_func.bind(sky_script_vm.vm, "get_sky_colors");
  eval_sky_colors(sky_cur_colors, light_dir);
  snap_sky();
}

void close_sky() {
  // The handle refers to an object inside the VM, so it goes before the VM closes.
  sky_colors_func.release();
  sky_script_vm.close();
  release_vertex_buffer(sky_vb);
  release_index_buffer(sky_ib);
  sky_vb = nullptr;
  sky_ib = nullptr;
  destroy_shader(sky_shader);
  sky_shader = nullptr;
  free_texture(sky_noise_tex);
  sky_noise_tex = nullptr;
}

// With interpolate, only the targets change here; light_dir and sky_colors follow in update_sky,
// starting from the last snapshot.
void set_sun_direction(vec4f dir, bool interpolate) {
  sun_params[0] = sun_band_cos();  // a loaded world brings its own
  sun_dir = v_norm3(xyz_only(dir));
  eval_sky_colors(sky_cur_colors, sun_dir);
  if (!interpolate) {
    snap_sky();
    // The previous direction is set too, or the next update_sky would sweep the light from the old
    // sun.
    light_dir = sky_prev_sun_dir = sun_dir;
    clamped_light_dir = calc_clamped_light_dir(light_dir);
  }
}

void set_sky_name(const char* text) {
  std::snprintf(sky_name, sizeof(sky_name), "%s", text ? text : "");
  eval_sky_colors(sky_cur_colors, light_dir);
  snap_sky();
}

const char* get_sky_name() { return sky_name; }

// Taken after a change instead of before it, both ends of the blend would match and the frame
// would jump to the new state.
void snapshot_sky(float) {
  for (int i = 0; i < SKY_COLORS; i++) sky_prev_colors[i] = sky_cur_colors[i];
  sky_prev_sun_dir = sun_dir;
}

void update_sky(float f) {
  // Blending two unit vectors shortens them, to about 0.707 halfway between directions 90 deg
  // apart, hence the normalisation.
  light_dir = v_norm3(v_lerp(sky_prev_sun_dir, sun_dir, f));
  clamped_light_dir = calc_clamped_light_dir(light_dir);
  for (int i = 0; i < SKY_COLORS; i++) sky_colors[i] = v_lerp(sky_prev_colors[i], sky_cur_colors[i], f);
  // Derived from the blended colours, because the exponential is not linear; it must follow the
  // loop.
  calc_sky_fog_colors();
}

void draw_sky() {
  const Matrix44& cam = cur_view_itm;
  const float aspect = d3d_ht ? float(d3d_wd) / float(d3d_ht) : 1.0f;
  float* vp = static_cast<float*>(lock_vertex_buffer(sky_vb, 0, 0));
  G_ASSERT(vp);
  // The quad stands 10 units ahead and reaches 10 up and down, which fills a vertical view of up
  // to 90 deg. At 1920x1080 it reaches about 17.8 to each side.
  const vec4f centre = v_add(cam.pos, v_mul(cam.forward, 10.0f));
  for (int i = 0; i < 4; i++) {
    float a = (i & 1 ? 10.0f : -10.0f) * aspect;
    float b = i & 2 ? 10.0f : -10.0f;
    vec4f p = v_add(centre, v_add(v_mul(cam.right, a), v_mul(cam.up, b)));
    vp[i * 3 + 0] = v_getx(p);
    vp[i * 3 + 1] = v_gety(p);
    vp[i * 3 + 2] = v_getz(p);
  }
  unlock_vertex_buffer(sky_vb);

  set_vertex_decl(sky_decl);
  set_index_buffer(sky_ib);
  set_vertex_buffer(0, sky_vb, 0, 12);
  set_shader(sky_shader);
  set_texture(0, sky_noise_tex);
  set_texture_filter(0, false);
  alignas(16) float light[4];
  v_st(light, light_dir);
  // The unused fourth component carries the band cosine, saving a constant; the twelve colours
  // then take constants 1 to 12.
  light[3] = sun_params[0];
  set_ps_constants(0, light, 1);
  set_ps_constants(1, reinterpret_cast<const float*>(sky_colors), SKY_ALL_COLORS);
  draw_indexed(D3DPT_TRIANGLELIST, 0, 0, 4, 0, 2);
  // Undoes the setting made above for stage 0, which later draws would otherwise inherit.
  set_texture_filter(0, true);
}

void reload_sky_script_if_changed() {
  if (!sky_script_vm.vm || !sky_script_vm.needsReload()) return;
  sky_script_vm.reload(false);  // a failed run is in the log; the sky goes on
  sky_error_shown = false;
  // Running the script again defines a new function, so the handle must be looked up afresh before
  // the colours are evaluated.
  sky_colors_func.bind(sky_script_vm.vm, "get_sky_colors");
  eval_sky_colors(sky_cur_colors, light_dir);
  snap_sky();
}
