// The post-effect passes that finish the scene (TAA, the main effect or a plain
// copy onto the back buffer); owns their shaders and the screen-sized targets the
// deferred scene pass and the effects share.
#pragma once
#include "core/matrix44.h"

struct Texture;
struct Shader;

extern bool use_postfx;
extern Shader* postfx_main_shader;
extern Shader* postfx_none_shader;
extern Shader* postfx_taa_shader;
// Back-buffer-sized A8R8G8B8 targets; post_rt_b is the TAA output, post_rt_d its aux input.
extern Texture* post_rt_a;
extern Texture* post_rt_b;
extern Texture* post_rt_c;
extern Texture* post_rt_d;
// Back-buffer-sized A16B16G16R16F target, null when the device cannot blend into it.
extern Texture* fx_fp_target;
extern Matrix44 taa_prev_glob_tm;  // the previous high-quality frame's cur_glob_tm
extern vec4f taa_prev_cam_pos;     // and its camera position

void init_post_effects();
void close_post_effects();
// One reprojection blend into the bound target.
void render_taa(Texture* current, Texture* aux, Texture* history, float weight);
// The scene image onto the back buffer (end of a frame's view).
void render_post_effects();

// The camera's movement since the previous frame, the short way round the torus.
vec4f taa_camera_move();
// The previous view-projection shifted by the wrap that moved the camera.
Matrix44 taa_reprojection_tm();
// The final pass's TAA weight for a wrapped camera movement.
float taa_final_weight(vec4f move, float jitter_weight);
