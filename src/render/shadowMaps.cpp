// Shadow maps: the two render targets and their quality, the cascade fitting
// (frustum slices, light view with a rotation search for the smallest box), the
// top-down map, and the device state around each caster pass.
#include "render/shadowMaps.h"

#include <cmath>

#include "core/debug.h"
#include "gameobj_api/gameobjApi.h"
#include "render/d3dDevice.h"
#include "render/d3dRender.h"
#include "render/renderTarget.h"
#include "render/shaders.h"
#include "render/texture.h"
#include "render/viewPlanes.h"
#include "world/sky.h"

// Draws the shadow casters once per frame into two targets: an atlas of four tiles, one for each
// slice of the camera frustum, and a top-down map around the camera. The calc_ functions only work
// out matrices; set_caster_pass sends them to the device and the game-object module draws. The
// texture matrices, scales and split distances are left in globals for the pass that reads the
// maps. init_shadow_maps must have run, and cur_view_itm and clamped_light_dir must be current
// before render_shadow_maps.
int shadow_atlas_size = 2048;
int shadow_top_size = 512;
Texture* shadow_atlas = nullptr;
Texture* shadow_top_map = nullptr;
Shader* shadow_clear_shader = nullptr;
vec4f shadow_light_dir = {0, 1, 0, 0};
float shadow_split_params[4] = {};
Matrix44 shadow_cascade_tms[4] = {tm_identity(), tm_identity(), tm_identity(), tm_identity()};
float shadow_cascade_scales[4][2] = {};
Matrix44 shadow_top_tm = tm_identity();
float shadow_top_scale[4] = {};

// With the 0.5 offset in ortho_depth_proj this maps light-space depths from -256 to 256 onto 0 to
// 1; a depth of 128 gives 0.75. The range is fixed, whatever the depth of the fitted box.
static const float DEPTH_SCALE = 1.0f / 512.0f;

void create_shadow_map_textures() {
  shadow_atlas = create_render_target(shadow_atlas_size, shadow_atlas_size, TEXFMT_A16B16G16R16F);
  shadow_top_map = create_render_target(shadow_top_size, shadow_top_size, TEXFMT_A16B16G16R16F);
  if (!shadow_atlas || !shadow_top_map) fatal("Can't create shadow map textures");
}

void release_shadow_map_textures() {
  if (shadow_atlas) release_texture(shadow_atlas);
  if (shadow_top_map) release_texture(shadow_top_map);
  shadow_atlas = shadow_top_map = nullptr;
}

void set_shadow_map_quality(int q) {
  if (q < 0) q = 0;
  // Larger values would overflow the shift; such sizes fail to create anyway.
  if (q > 20) q = 20;
  // Quality 0 gives 1024 and 256, quality 1 gives 2048 and 512; from 2 on only the atlas grows, as
  // the top map stops at 512.
  int atlas = 1024 << q;
  int top = 256 << q;
  if (top > 512) top = 512;
  if (atlas == shadow_atlas_size && top == shadow_top_size) return;
  shadow_atlas_size = atlas;
  shadow_top_size = top;
  // Before init_shadow_maps there is nothing to rebuild: the sizes are just stored, and the
  // textures are created with them later.
  if (shadow_atlas || shadow_top_map) {
    release_shadow_map_textures();
    create_shadow_map_textures();
  }
}

void init_shadow_maps() {
  create_shadow_map_textures();
  shadow_clear_shader = create_shader("clearShadow.sh", nullptr);
}

void close_shadow_maps() {
  destroy_shader(shadow_clear_shader);
  shadow_clear_shader = nullptr;
  release_shadow_map_textures();
}

void get_frustum_slice_corners(const Matrix44& proj, float znear, float zfar, vec4f corners[8]) {
  const Matrix44& c = cur_view_itm;
  // e and f are the half width and half height of the view at distance 1, so scaling a direction
  // by a distance lands on that plane. A znear of 0, as in the first cascade, puts all four near
  // corners at the camera.
  vec4f e = v_div(c.right, proj.m[0][0]);
  vec4f f = v_div(c.up, proj.m[1][1]);
  vec4f dirs[4] = {v_sub(v_sub(c.forward, e), f), v_sub(v_add(c.forward, e), f), v_add(v_sub(c.forward, e), f),
                   v_add(v_add(c.forward, e), f)};
  for (int i = 0; i < 4; i++) {
    corners[i] = v_add(c.pos, v_mul(dirs[i], znear));
    corners[i + 4] = v_add(c.pos, v_mul(dirs[i], zfar));
  }
}

float get_transformed_bounds(const vec4f pts[8], const Matrix44& tm, vec4f& bmin, vec4f& bmax) {
  bmin = bmax = tm_transform(tm, pts[0]);
  for (int i = 1; i < 8; i++) {
    vec4f p = tm_transform(tm, pts[i]);
    bmin = v_min(bmin, p);
    bmax = v_max(bmax, p);
  }
  // Depth is left out of the area because only the x-y extent decides how much of the tile the
  // slice fills.
  vec4f ext = v_sub(bmax, bmin);
  return v_getx(ext) * v_gety(ext);
}

// 128 for a level view, rising to 192 when looking straight up or down.
float shadow_last_far() { return (std::fabs(v_gety(cur_view_itm.forward)) * 0.5f + 1.0f) * 128.0f; }

static vec4f with_w(vec4f v, float w) {
  vec4float f = v_to_vec4float(v);
  return v_make(f.x, f.y, f.z, w);
}

static Matrix44 ortho_depth_proj(float sx, float sy) {
  return tm_make(v_make(sx, 0, 0, 0), v_make(0, sy, 0, 0), v_make(0, 0, DEPTH_SCALE, 0), v_make(0, 0, 0.5f, 1));
}

Matrix44 shadow_light_basis(vec4f lightDir, vec4f pos) {
  vec4f dir = with_w(lightDir, 0.0f);
  // With a nearly vertical light, the cross product with (0, 1, 0) would shrink towards zero and
  // leave no usable right axis. lightDir must have unit length, since up2 is not normalised.
  vec4f up = std::fabs(v_gety(dir)) >= 0.9f ? v_make(0, 0, 1, 0) : v_make(0, 1, 0, 0);
  vec4f right = v_norm3(v_cross(up, dir));
  vec4f up2 = v_cross(dir, right);
  return tm_make(right, up2, dir, with_w(pos, 1.0f));
}

ShadowCascade calc_shadow_cascade(const Matrix44& proj, float znear, float zfar, int x, int y, int w, int h) {
  vec4f corners[8];
  get_frustum_slice_corners(proj, znear, zfar, corners);
  for (vec4f& p : corners) p = with_w(p, 1.0f);

  // The basis maps light space to world space; its inverse is the light view, with the camera at
  // the origin.
  Matrix44 best = tm_inverse(shadow_light_basis(shadow_light_dir, cur_view_itm.pos));

  vec4f bmin, bmax;
  float area = get_transformed_bounds(corners, best, bmin, bmax);
  const Matrix44 v0 = best;
  // Turning the box by 90 degrees only swaps its width and height, so 10 to 80 covers all the
  // useful angles. Each try starts from v0, so the angles do not add up, and on a tie the earlier
  // one stays.
  for (int deg = 10; deg <= 80; deg += 10) {
    Matrix44 v = v0 * tm_rot_z(float(deg * M_PI / 180.0));
    vec4f mn, mx;
    float a = get_transformed_bounds(corners, v, mn, mx);
    if (a < area) {
      area = a;
      best = v;
      bmin = mn;
      bmax = mx;
    }
  }

  ShadowCascade out;
  vec4f ext = v_sub(bmax, bmin);
  // The box is widened by 1% plus one unit: an extent of 100 becomes 102. This absorbs the shift
  // of up to half a unit from rounding the centre below, and keeps the divisor above zero for an
  // empty extent.
  float sx = 2.0f / (v_getx(ext) * 1.01f + 1.0f);
  float sy = 2.0f / (v_gety(ext) * 1.01f + 1.0f);
  out.proj = ortho_depth_proj(sx, sy);
  // The centre is rounded to whole light-space units, so the box moves in steps rather than
  // sliding with every small camera movement. Its depth is subtracted as well, which puts the
  // slice around the middle of the fixed depth range.
  vec4f centre = v_from_int(v_to_int_round(v_mul(v_add(bmin, bmax), 0.5f)));
  best.pos = v_sub(best.pos, with_w(centre, 0.0f));
  out.view = best;

  float S = float(shadow_atlas_size);
  float tw = float(w) / S, th = float(h) / S;
  float a = tw * sx / 2, b = th * sy / 2;
  // Centre of the tile in texture coordinates, plus half a texel for Direct3D 9 sampling. For x =
  // w = 1024 in a 2048 atlas: 0.5 + 0.25 + 0.00024. In the matrix, b is negated because v runs
  // down while light-space y runs up, and depth stays in light-space units.
  float ou = float(x) / S + tw / 2 + 0.5f / S;
  float ov = float(y) / S + th / 2 + 0.5f / S;
  out.texTm = best * tm_make(v_make(a, 0, 0, 0), v_make(0, -b, 0, 0), v_make(0, 0, 1, 0), v_make(ou, ov, 0, 1));
  out.scale[0] = a;
  out.scale[1] = b;
  return out;
}

ShadowCascade calc_top_shadow_map() {
  // Whole-unit steps keep the map from crawling as the camera moves. It spans 256 units, so at 256
  // or 512 texels one step is exactly one or two texels.
  float cx = float(round_int(v_getx(cur_view_itm.pos)));
  float cz = float(round_int(v_getz(cur_view_itm.pos)));
  ShadowCascade out;
  // Swaps the axes: view x is world z - cz, view y is world x - cx, and depth is the world height
  // itself, not relative to the camera.
  out.view = tm_make(v_make(0, 1, 0, 0), v_make(0, 0, 1, 0), v_make(1, 0, 0, 0), v_make(-cz, -cx, 0, 1));
  out.proj = ortho_depth_proj(1.0f / 128, 1.0f / 128);
  float o = 0.5f + 0.5f / float(shadow_top_size);
  out.texTm = out.view * tm_make(v_make(1.0f / 256, 0, 0, 0), v_make(0, -1.0f / 256, 0, 0), v_make(0, 0, 1, 0),
                                 v_make(o, o, 0, 1));
  out.scale[0] = out.scale[1] = 1.0f / 256;
  return out;
}

// View, projection and the caster constants of one pass.
static void set_caster_pass(const ShadowCascade& c, vec4f c30, vec4f c43) {
  set_proj_tm(c.proj);
  set_view_tm(c.view);
  Matrix44 glob;
  // Reads back the combined matrix, so the projection and view must be set before this.
  get_glob_tm(glob);
  set_vs_constants(0, &glob.m[0][0], 4);
  set_ortho_planes(glob);
  // The view's third column: its dot product with a world position gives the light-space depth
  // before DEPTH_SCALE is applied.
  vec4float depth = v_to_vec4float(tm_column(c.view, 2));
  set_vs_constants(9, &depth.x, 1);
  vec4float f30 = v_to_vec4float(c30), f43 = v_to_vec4float(c43);
  set_vs_constants(30, &f30.x, 1);
  set_vs_constants(43, &f43.x, 1);
}

void render_shadow_cascade(const Matrix44& proj, float t, float znear, float zfar, int index, int x, int y, int w,
                           int h) {
  ShadowCascade c = calc_shadow_cascade(proj, znear, zfar, x, y, w, h);
  shadow_cascade_tms[index] = c.texTm;
  shadow_cascade_scales[index][0] = c.scale[0];
  shadow_cascade_scales[index][1] = c.scale[1];
  set_caster_pass(c, with_w(light_dir, sun_params[0]), clamped_light_dir);
  set_viewport(x, y, w, h);
  gameobj::render_gameobj_shadow_map(t);
}

void render_top_shadow_map(float t) {
  ShadowCascade c = calc_top_shadow_map();
  set_caster_pass(c, v_make(0, 1, 0, sun_params[0]), v_make(0, 1, 0, 0));
  gameobj::render_gameobj_shadow_map(t);
  shadow_top_tm = c.texTm;
  shadow_top_scale[0] = shadow_top_scale[1] = 1.0f / 256;
  shadow_top_scale[2] = shadow_top_scale[3] = 0;
}

// The clear value over the bound target: the device's fill, far cheaper than a quad
// on a software rasteriser; the quad of the clear shader where the fill is refused.
static void clear_shadow_target(Texture* target) {
  set_render_target(target, 0, false);
  // This state serves the fallback quad, which must overwrite every texel with no test or blending
  // in the way. It is set up front because a refused fill shows only in the result of the call.
  set_shader(shadow_clear_shader);
  const float v[4] = {SHADOW_CLEAR_VALUE, SHADOW_CLEAR_VALUE, SHADOW_CLEAR_VALUE, SHADOW_CLEAR_VALUE};
  set_ps_constants(16, v, 1);
  set_stencil_replace_bits(0);
  set_stencil_test(0, 0, D3DCMP_ALWAYS);
  set_zenable(false);
  set_zwrite(false);
  set_blend_none();
  if (FAILED(d3d_clear_targets_float(v))) draw_postfx();
}

static void set_caster_state() {
  set_zenable(false);
  set_zwrite(false);
  // Stands in for the depth test: each texel keeps the greatest value drawn, whatever the order of
  // the casters. That works only over a target already cleared to the low end of the range.
  set_blend_max();
}

void render_shadow_maps(const Matrix44& proj, float t, float farDist) {
  // Must precede the cascades, as calc_shadow_cascade takes its light direction from this global.
  shadow_light_dir = clamped_light_dir;
  clear_shadow_target(shadow_atlas);
  set_caster_state();
  set_texture(4, sky_noise_tex);
  set_texture_filter(4, false);
  set_texture_address(4, 0);

  float lastFar = shadow_last_far();
  // The far end of each slice as a fraction of farDist, which must not be zero. With farDist 512
  // and a level view: 0.03125, 0.0625, 0.125 and 0.25. The distances must match those passed to
  // the cascades below.
  shadow_split_params[0] = 16 / farDist;
  shadow_split_params[1] = 32 / farDist;
  shadow_split_params[2] = 64 / farDist;
  shadow_split_params[3] = lastFar / farDist;

  int h = shadow_atlas_size / 2;
  // Each cascade gets a quarter of the atlas and starts at the distance where the one before it
  // ends, so the slices leave no gap.
  render_shadow_cascade(proj, t, 0, 16, 0, 0, 0, h, h);
  render_shadow_cascade(proj, t, 16, 32, 1, h, 0, h, h);
  render_shadow_cascade(proj, t, 32, 64, 2, 0, h, h, h);
  render_shadow_cascade(proj, t, 64, lastFar, 3, h, h, h, h);

  clear_shadow_target(shadow_top_map);
  // clear_shadow_target switched blending off, so MAX has to be set again; depth test and depth
  // writes are already off.
  set_blend_max();
  render_top_shadow_map(t);

  set_texture_address(0, 0);
  set_texture_filter(4, true);
  set_blend_none();
}
