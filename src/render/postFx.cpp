// Post effects: the screen targets and shaders, the TAA reprojection blend and the
// last pass of a frame from scene_image onto the back buffer.
#include "render/postFx.h"

#include <algorithm>
#include <utility>

#include "core/debug.h"
#include "core/torus.h"
#include "game/appWindow.h"
#include "game/frameCompose.h"
#include "render/d3dDevice.h"
#include "render/d3dRender.h"
#include "render/font.h"
#include "render/shaders.h"
#include "render/texture.h"

// Creates and frees the post-effect targets and shaders, and ends a frame in one or two passes.
// render_post_effects blends the scene with the history image if the settings ask for it, then
// draws scene_image to the back buffer. At quality 1 it also keeps the image, matrix and camera
// position, from which the next frame's reprojection starts. Images change roles by swapping
// pointers, so nothing is copied.
bool use_postfx = true;
Shader* postfx_main_shader = nullptr;
Shader* postfx_none_shader = nullptr;
Shader* postfx_taa_shader = nullptr;
Texture* post_rt_a = nullptr;
Texture* post_rt_b = nullptr;
Texture* post_rt_c = nullptr;
Texture* post_rt_d = nullptr;
Texture* fx_fp_target = nullptr;
Matrix44 taa_prev_glob_tm = tm_identity();
vec4f taa_prev_cam_pos = {0, 0, 0, 0};

enum { ADDR_WRAP = 0, ADDR_CLAMP = 1 };

void init_post_effects() {
  show_splash("Creating post-effect textures", -1);
  post_rt_a = create_screen_render_target();
  post_rt_b = create_screen_render_target();
  post_rt_c = create_screen_render_target();
  post_rt_d = create_screen_render_target();
  if (!post_rt_a || !post_rt_b || !post_rt_c || !post_rt_d) fatal("can't create textures for post-effect");
  // This target is optional: if the format is not supported or creation fails, the pointer stays
  // null and loading goes on.
  if (is_blendable_rt_format(TEXFMT_A16B16G16R16F)) {
    fx_fp_target = create_render_target(0, 0, TEXFMT_A16B16G16R16F);
    if (fx_fp_target) debug("using FP blending for effects!");
  }
  show_splash("Compiling post-effect shaders", -1);
  postfx_main_shader = create_shader("postfx_main.sh", nullptr);
  postfx_none_shader = create_shader("postfx_none.sh", nullptr);
  postfx_taa_shader = create_shader("postfx_taa.sh", nullptr);
}

void close_post_effects() {
  // The list holds the addresses of the globals so that each can be nulled after release;
  // render_post_effects tests the shader pointer before drawing.
  for (Shader** s : {&postfx_main_shader, &postfx_none_shader, &postfx_taa_shader}) {
    destroy_shader(*s);
    *s = nullptr;
  }
  for (Texture** t : {&post_rt_a, &post_rt_b, &post_rt_c, &post_rt_d, &fx_fp_target}) {
    release_texture(*t);
    *t = nullptr;
  }
}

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

// Clip space to texture coordinates with the half-texel offset.
static void set_screen_uv_constant() {
  // y is negated because clip space points up while texture rows run down. At a width of 100, x =
  // -1 gives u = 0.005, the centre of the first texel.
  set_vs_vec(16, v_make(0.5f, -0.5f, 0.5f + 0.5f / float(d3d_wd), 0.5f + 0.5f / float(d3d_ht)));
}

static void bind_stage(int stage, Texture* t, bool linear) {
  set_texture(stage, t);
  set_texture_filter(stage, linear);
  set_texture_address(stage, ADDR_CLAMP);
}

vec4f taa_camera_move() { return wrap_torus(v_sub(cur_view_itm.pos, taa_prev_cam_pos)); }

Matrix44 taa_reprojection_tm() {
  vec4f d = v_sub(cur_view_itm.pos, taa_prev_cam_pos);
  // Zero unless wrapping changed the move. In a world 2048 wide, going from 2040 to 10 gives d =
  // -2030, wrapped to 18, so off = 2048.
  vec4f off = v_sub(wrap_torus(d), d);
  Matrix44 tm = taa_prev_glob_tm;
  // Changing the translation row this way acts as if each position were moved by off before the
  // old matrix is applied, which brings it to the old camera's side of the world's seam.
  tm.row[3] = v_add(tm.row[3], tm_transform(taa_prev_glob_tm, off));
  return tm;
}

float taa_final_weight(vec4f move, float jitter_weight) {
  float dist = v_getx(v_len3(move));
  float k = (1.0f - jitter_weight) * 0.1f;
  // The weight grows with the camera's move and stops at 0.5. With jitter_weight 0, k is 0.1: a
  // still camera gives 0.1, a move of 0.1 gives 0.1 + 0.2 * 0.9 = 0.28, and a move of 0.25 reaches
  // the limit.
  return std::min(k + 2.0f * dist * (1.0f - k), 0.5f);
}

void render_taa(Texture* current, Texture* aux, Texture* history, float weight) {
  Matrix44 reproj = taa_reprojection_tm();
  float w = float(d3d_wd), h = float(d3d_ht);

  set_shader(postfx_taa_shader);
  bind_stage(0, current, false);
  bind_stage(1, aux, false);
  bind_stage(2, history, true);
  set_screen_uv_constant();
  // Corner rays: world position = camera + linear depth x ray.
  float far = deferred_far_dist;
  // Dividing by the projection scale gives half the view's width at the far distance: far = 1000
  // and a scale of 2 give 500. The next line does the same for the height.
  set_vs_vec(17, v_mul(cur_view_itm.right, far / deferred_proj_tm.m[0][0]));
  set_vs_vec(18, v_mul(cur_view_itm.up, far / deferred_proj_tm.m[1][1]));
  set_vs_vec(19, v_mul(cur_view_itm.forward, far));
  set_ps_vec(16, cur_view_itm.pos);
  set_ps_vec(17, v_make(0.5f / w, 0.5f / h, 0, weight));
  set_ps_constants(18, &reproj.m[0][0], 4);
  draw_postfx();

  // Puts the three stages back to wrapping and linear filtering, so that later draws do not
  // inherit the clamping and point sampling.
  for (int s = 0; s < 3; ++s) {
    set_texture_address(s, ADDR_WRAP);
    set_texture_filter(s, true);
  }
}

void render_post_effects() {
  set_wireframe(false);

  if (gfx_quality == 1 && use_ppaa) {
    float weight = taa_final_weight(taa_camera_move(), taa_jitter_weight);
    // A separate target is needed because the pass reads scene_image. The swap then makes the
    // blended result the scene for the final pass, and the old scene texture becomes post_rt_b.
    set_render_target(post_rt_b, 0, false);
    render_taa(scene_image, post_rt_d, taa_history, weight);
    std::swap(scene_image, post_rt_b);
  }

  set_back_buffer_target();
  float w = float(d3d_wd), h = float(d3d_ht);
  Shader* shader;
  if (use_postfx && !use_wireframe) {
    shader = postfx_main_shader;
    set_ps_vec(0, v_make(1 / w, 1 / h, w, h));
    set_texture(0, scene_image);
  } else {
    shader = postfx_none_shader;
    set_texture(0, scene_image);
    set_texture_address(0, ADDR_CLAMP);
  }
  set_screen_uv_constant();
  set_ps_vec(1, frame_color_interp);
  // Before init_post_effects there is nothing to draw with.
  if (shader) {
    set_shader(shader);
    draw_postfx();
  }

  // Runs even when use_ppaa is off, so a history is there once it is turned on. Matrix, position
  // and image must come from the same frame, or the reprojection would look in the wrong place.
  // The old history texture becomes scene_image.
  if (gfx_quality == 1) {
    taa_prev_glob_tm = cur_glob_tm;
    std::swap(scene_image, taa_history);
    taa_prev_cam_pos = cur_view_itm.pos;
  }
}
