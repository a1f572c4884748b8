// The two scene paths of the world view: forward at low quality (land, objects,
// fluids, sky, debug drawing, effects into scene_image), deferred at high quality
// (a G-buffer, screen-space sun shadows, light and final passes over the stencil).
#include <utility>

#include "core/randomGen.h"
#include "fx/commonFx.h"
#include "game/appWindow.h"
#include "game/frameCompose.h"
#include "gameobj_api/gameobjApi.h"
#include "render/d3dRender.h"
#include "render/d3dSize.h"
#include "render/debugDraw.h"
#include "render/postFx.h"
#include "render/shaders.h"
#include "render/shadowMaps.h"
#include "render/texture.h"
#include "world/hmRender.h"
#include "world/sky.h"

// Draws one frame's world through either of two routes that share the sky and light constants and
// end with the debug drawing and effects. Stencil values divide the screen: geometry writes 1, the
// deferred horizon writes 2, and 0 is left for the sky. The deferred route passes its results
// along in shared render targets, some of them reused within the frame, so the passes depend on
// their order.
enum { ADDR_WRAP = 0, ADDR_CLAMP = 1 };

static void set_vs_vec(int reg, vec4f v) {
  alignas(16) float f[4];
  v_st(f, v);
  set_vs_constants(reg, f, 1);
}

static void set_ps_vec(int reg, vec4f v) {
  alignas(16) float f[4];
  v_st(f, v);
  set_ps_constants(reg, f, 1);
}

static float fog_flag() { return use_fog ? 1.0f : 0.0f; }

// 30: light and sun cone, 31-42: the sky colours, 43: the clamped light.
static void set_light_constants() {
  // The fourth component carries sun_params[0], so direction and cone share one register.
  set_vs_vec(30, v_make(v_getx(light_dir), v_gety(light_dir), v_getz(light_dir), sun_params[0]));
  set_vs_constants(31, reinterpret_cast<const float*>(sky_colors), SKY_ALL_COLORS);
  set_vs_vec(43, clamped_light_dir);
}

static void stage_point_clamp(int stage, Texture* t) {
  set_texture(stage, t);
  set_texture_address(stage, ADDR_CLAMP);
  set_texture_filter(stage, false);
}

static void render_debug_and_fx(float t, float k, bool land_vis) {
  start_draw_debug_vis();
  gameobj::render_debug_vis_gameobj(t);
  if (land_vis) draw_land_debug_vis();
  end_draw_debug_vis();
  render_common_fx(t, k);
}

void render_scene_forward(float t, float k) {
  set_vs_vec(8, v_make(fog_flag(), 0, 0, 0));
  set_light_constants();

  set_render_target(scene_image, 0, true);
  set_zenable(true);
  set_zwrite(true);
  if (use_wireframe) {
    clear_view(D3dColor(0xB4B4B4B4u));
    set_wireframe(true);
  } else {
    // No colour clear is needed here: the sky later fills the pixels that the geometry left.
    // Wireframe draws no sky, so that branch clears the colour too.
    clear_view_z();
  }
  set_stencil_test(1, 1, D3DCMP_ALWAYS);
  set_stencil_replace_bits(1);

  mark_frame_pass("land");
  draw_land();
  mark_frame_pass("objects");
  gameobj::render_gameobj(t);
  mark_frame_pass("fluids");
  draw_lava(k);
  draw_water(k);

  // The sky pass needs depth and stencil writing off, so that it neither hides later effects nor
  // changes the mask it is tested against.
  set_stencil_test(0, 0, 0);
  set_wireframe(false);
  set_zenable(false);
  set_zwrite(false);
  set_stencil_replace_bits(0);

  if (!use_wireframe) {
    mark_frame_pass("sky");
    // Passes only where the stencil is still 0, that is, where no land, object or fluid was drawn.
    set_stencil_test(255, 0, D3DCMP_EQUAL);
    draw_sky();
    set_stencil_test(0, 0, 0);
  }

  set_zenable(true);
  set_zwrite(true);
  if (use_wireframe) set_wireframe(true);
  mark_frame_pass("debug and effects");
  render_debug_and_fx(t, k, false);
}

// Screen to texture mapping with the half-pixel offset.
static void set_screen_uv_constant() {
  // Maps clip x from -1..1 to 0..1 and flips y, as texture rows run downwards. The added half
  // pixel lines texels up with pixels, which Direct3D 9 does not do by itself.
  set_vs_vec(16, v_make(0.5f, -0.5f, 0.5f + 0.5f / float(d3d_wd), 0.5f + 0.5f / float(d3d_ht)));
}

// 17-19: the corner rays that rebuild world positions from linear depth.
static void set_corner_rays(const Matrix44& q, float e, float far) {
  set_vs_vec(17, v_mul(q.row[0], far));
  set_vs_vec(18, v_mul(q.row[1], far));
  set_vs_vec(19, v_add(v_mul(q.row[2], e), v_mul(q.row[3], far)));
}

// Scales by 2^32, so 2147483648 gives 0.5.
static float rnd_unit() { return float(double(rnd_next(game_rnd_seed)) / 4294967296.0); }

void render_scene_deferred(float t, float k, const Matrix44& proj, float far) {
  deferred_proj_tm = proj;
  deferred_far_dist = far;
  // The third view column yields view depth; divided by far it becomes a fraction, such as 0.5 for
  // depth 250 with far at 500.
  set_vs_vec(9, v_div(tm_column(cur_view_tm, 2), far));
  set_light_constants();

  // G-buffer: colour with depth, then two more targets.
  mark_frame_pass("g-buffer land");
  set_render_target(post_rt_d, 0, true);
  set_zenable(true);
  set_zwrite(true);
  set_wireframe(use_wireframe);
  // Cleared before targets 1 and 2 are bound, because a Direct3D clear reaches every bound colour
  // target.
  clear_view(D3dColor(0x00FFFFFFu));
  set_render_target(post_rt_b, 1, false);
  set_render_target(post_rt_a, 2, false);
  set_stencil_test(1, 1, D3DCMP_ALWAYS);
  set_stencil_replace_bits(1);

  draw_land();
  mark_frame_pass("g-buffer objects");
  gameobj::render_gameobj(t);
  mark_frame_pass("g-buffer fluids");
  draw_lava(k);
  // The water pass gets a copy of the colour so far, with land, objects and lava in it, because a
  // target cannot be sampled while it is drawn to. Unbinding target 2 leaves post_rt_a as it was
  // before the water.
  copy_texture(post_rt_d, post_rt_c);
  stage_point_clamp(8, post_rt_c);
  set_render_target(nullptr, 2, false);
  draw_water(k);
  set_render_target(nullptr, 1, false);

  set_texture(10, post_rt_a);
  for (int s = 9; s <= 11; ++s) {
    set_texture_address(s, ADDR_CLAMP);
    set_texture_filter(s, false);
  }
  set_wireframe(false);
  set_stencil_test(0, 0, 0);
  set_zenable(false);
  set_zwrite(false);
  set_stencil_replace_bits(0);
  // From here the full-screen passes touch only pixels where geometry was drawn.
  set_stencil_test(255, 0, D3DCMP_NOTEQUAL);

  mark_frame_pass("shadow term");
  set_render_target(shadow_term, 0, true);
  set_screen_uv_constant();
  // Maps clip space back to world space; the shadow, light and final passes all rely on rays built
  // from it.
  Matrix44 q = tm_inverse(cur_view_tm * proj);
  float e = far - proj.m[3][2] / proj.m[2][2];
  set_corner_rays(q, e, far);
  if (use_ppaa || use_shadows_taa) {
    // Two named draws fix their order. Inside one call's argument list C++ leaves the order open,
    // and the random sequence could differ between builds.
    float first = rnd_unit();
    float second = rnd_unit();
    set_ps_vec(15, v_make(second, first, 0, 0));
  } else {
    set_ps_vec(15, v_make(taa_jitter[taa_jitter_index][0], taa_jitter[taa_jitter_index][1], 0, 0));
  }
  vec4f cam_pos = cur_view_itm.pos;
  set_ps_vec(16, cam_pos);
  set_ps_constants(17, shadow_split_params, 1);
  // Four matrices of four registers each fill 18 to 33, which is why the top matrix starts at 34.
  for (int i = 0; i < 4; ++i) set_ps_constants(18 + 4 * i, &shadow_cascade_tms[i].m[0][0], 4);
  set_ps_constants(34, &shadow_top_tm.m[0][0], 4);
  set_ps_constants(38, &shadow_cascade_scales[0][0], 2);
  set_ps_constants(40, shadow_top_scale, 1);
  set_texture(0, HeightmapRenderer::sunMap);
  set_texture_address(0, ADDR_WRAP);
  set_texture(4, sky_noise_tex);
  set_texture_filter(4, false);
  set_texture_address(4, ADDR_WRAP);
  set_texture(11, shadow_atlas);
  set_texture(12, shadow_top_map);
  set_texture_filter(12, false);
  set_texture_address(12, ADDR_WRAP);
  set_shader(dr_shadow_map_shader);
  draw_postfx();
  set_texture_filter(4, true);

  // scene_image serves as scratch space here, as its real contents are drawn later. After the swap
  // shadow_term names the smoothed result, so the passes below need not know whether smoothing
  // ran. post_rt_c must still hold the colour copy at this point.
  if (use_shadows_taa) {
    mark_frame_pass("shadow smoothing");
    set_render_target(scene_image, 0, true);
    render_taa(shadow_term, post_rt_c, shadow_history, 0.1f);
    std::swap(scene_image, shadow_term);
  }

  set_screen_uv_constant();
  set_corner_rays(q, e, far);
  float w = float(d3d_wd), h = float(d3d_ht);
  set_vs_vec(20, v_make(1 / w, 1 / h, 0, 0));
  set_ps_vec(16, cam_pos);
  set_ps_vec(17, v_make(w, h, 1 / w, 1 / h));

  // A two-step blur: along x into post_rt_c, then along y back into shadow_term, with offsets of 1
  // to 4 pixels. This overwrites the colour copy in post_rt_c.
  if (blur_shadows) {
    mark_frame_pass("shadow blur");
    set_render_target(post_rt_c, 0, true);
    set_texture(11, shadow_term);
    set_texture_filter(11, false);
    set_shader(dr_shadow_blur_shader);
    set_ps_vec(18, v_make(1 / w, 0, 2 / w, 0));
    set_ps_vec(19, v_make(3 / w, 0, 4 / w, 0));
    draw_postfx();
    set_render_target(shadow_term, 0, false);
    set_texture(11, post_rt_c);
    set_ps_vec(18, v_make(0, 1 / h, 0, 2 / h));
    set_ps_vec(19, v_make(0, 3 / h, 0, 4 / h));
    draw_postfx();
  }

  mark_frame_pass("light");
  // Stages 8 and 11 may still hold post_rt_c, which becomes the target of this pass, so both are
  // rebound before the draw.
  set_texture(0, HeightmapRenderer::aperTex);
  set_texture(1, HeightmapRenderer::hmapTex);
  set_texture(8, post_rt_d);
  set_texture(9, post_rt_b);
  set_render_target(post_rt_c, 0, true);
  set_texture(11, shadow_term);
  set_stencil_test(255, 0, D3DCMP_NOTEQUAL);
  set_ps_constants(1, reinterpret_cast<const float*>(sky_colors), SKY_ALL_COLORS);
  set_ps_vec(13, clamped_light_dir);
  set_shader(dr_calc_light_shader);
  draw_postfx();

  mark_frame_pass("horizon and sky");
  set_render_target(scene_image, 0, true);
  if (use_wireframe) {
    clear_view_color(D3dColor(0xB4B4B4B4u));
    set_wireframe(true);
  }
  // Only the depth test comes back on; depth writing stays off, so the horizon is hidden by nearer
  // geometry but leaves the depth buffer alone.
  set_zenable(true);
  set_stencil_test(255, 2, D3DCMP_ALWAYS);
  // On empty background the horizon leaves 2. That is non-zero, so the sky skips it, and its low
  // bit is clear, so the final pass, which tests bit 1, skips it too.
  set_stencil_replace_bits(2);
  draw_horizon();
  set_wireframe(false);
  set_zenable(false);
  set_stencil_replace_bits(0);
  if (!use_wireframe) {
    set_stencil_test(255, 0, D3DCMP_EQUAL);
    draw_sky();
  }

  mark_frame_pass("final");  // land and objects only
  set_texture(0, HeightmapRenderer::aperTex);
  set_texture(1, sky_noise_tex);
  set_texture_filter(1, false);
  // The light pass result is now the input, combined into scene_image.
  set_texture(11, post_rt_c);
  set_texture_filter(11, false);
  set_corner_rays(q, e, far);
  set_ps_vec(16, cam_pos);
  set_ps_vec(17, v_make(fog_flag(), 0, 0, 0));
  set_shader(dr_final_shader);
  set_stencil_test(1, 1, D3DCMP_EQUAL);
  draw_postfx();
  set_texture_filter(1, true);
  set_stencil_test(0, 0, 0);

  set_vs_vec(8, v_make(fog_flag(), 0, 0, 0));
  set_zenable(true);
  set_zwrite(true);
  if (use_wireframe) set_wireframe(true);
  mark_frame_pass("debug and effects");
  render_debug_and_fx(t, k, true);

  // Hands this frame's smoothed shadows to the next frame as its history.
  if (use_shadows_taa) std::swap(shadow_term, shadow_history);
}
