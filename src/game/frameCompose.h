// Frame composition: the current mode's 3-D view and overlay, the error line, the
// visual log and the developer texts; the world view with its camera, projection
// and jitter; the forward and deferred scene paths; the scene grab behind the
// splash; the keys every mode shares.
#pragma once
#include "core/vecmath.h"
#include "render/renderBatch.h"

struct Texture;
struct Shader;

extern StdRenderBatchState splash_image_state;

// Scene targets and deferred shaders, created by init_app. The pointers rotate
// between frames (shadow smoothing, deferred pass end, post effects).
extern Texture* scene_image;
extern Texture* shadow_term;
extern Texture* taa_history;
extern Texture* shadow_history;
extern Shader* dr_final_shader;
extern Shader* dr_calc_light_shader;
extern Shader* dr_shadow_blur_shader;
extern Shader* dr_shadow_map_shader;

// cur_view_tm, cur_view_itm and cur_glob_tm are the renderer's view globals.
extern vec4f cur_glob_rk;         // sum of |row| over the first three rows of cur_glob_tm
extern vec4f frame_color_interp;  // the frame's flash colour, read by the post effects
extern const float taa_jitter[64][2];  // Halton (2, 3) for indices 1..64
extern int taa_jitter_index;
extern float taa_jitter_weight;
extern Matrix44 deferred_proj_tm;
extern float deferred_far_dist;
extern bool log_sound_events;
extern bool show_fps;
extern bool use_wireframe;
extern bool use_fog;

// Told the name of each pass of the frame as it begins; null unless a benchmark
// times the passes.
extern void (*frame_pass_hook)(const char* pass);
inline void mark_frame_pass(const char* pass) {
  if (frame_pass_hook) frame_pass_hook(pass);
}

// Field of view at zoom 1, radians.
constexpr double BASE_FOV = 1.2915436464758039;
constexpr float SCENE_FAR_DIST = 512.0f;

// The body of a drawn frame (inside the device's scene); t is the interpolation time.
bool draw_game_frame(float t);
// The projection of a frame: near 0.1, far 512, vertical fov BASE_FOV / zoom.
Matrix44 make_scene_proj(float zoom, float aspect);
void render_world_view(float t);
void render_scene_forward(float t, float k);
void render_scene_deferred(float t, float k, const Matrix44& proj, float far);
// The back buffer into scene_image, shown behind the splash.
void grab_scene_image();
// The splash screen, drawn by the device's splash redraw.
void draw_splash();

void handle_common_keys();
void handle_dev_keys();
