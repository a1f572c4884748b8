// Frame composition: the mode's view and overlay, the error line, the visual log
// and the developer texts; the world view (camera, listener, projection, jitter,
// shadow maps) that leads into one of the scene paths; the scene grab.
#include "game/frameCompose.h"

#include <cmath>
#include <cstdio>

#include "audio/sound.h"
#include "audio/soundScript.h"
#include "core/debug.h"
#include "core/input.h"
#include "core/visualLog.h"
#include "game/appWindow.h"
#include "game/gameMode.h"
#include "game/universe.h"
#include "render/d3dRender.h"
#include "render/d3dSize.h"
#include "render/distFont.h"
#include "render/font.h"
#include "render/postFx.h"
#include "render/renderTarget.h"
#include "render/shaders.h"
#include "render/shadowMaps.h"
#include "render/statsOverlay.h"
#include "render/uiDraw.h"
#include "render/viewPlanes.h"
#include "world/hmRender.h"
#include "world/sky.h"

// Draws one frame from interpolated state. draw_game_frame lets the current mode render its view,
// then puts the overlay and any texts on the back buffer. Modes reach render_world_view, which
// builds the camera, feeds the listener, interpolates zoom, sky and flash colour, and publishes
// the view globals and shader constants before handing over to the deferred or forward scene path.
// Those globals must be set before the scene is drawn, so the order inside that function matters.
// The splash is separate: grab_scene_image supplies its background and draw_splash paints it with
// text and a progress bar.
StdRenderBatchState splash_image_state;

vec4f cur_glob_rk = {0, 0, 0, 0};
vec4f frame_color_interp = {0, 0, 0, 0};
int taa_jitter_index = 0;
float taa_jitter_weight = 1.0f;
Matrix44 deferred_proj_tm = tm_identity();
float deferred_far_dist = SCENE_FAR_DIST;
bool log_sound_events = false;
bool show_fps = false;
bool use_wireframe = false;
bool use_fog = true;
void (*frame_pass_hook)(const char* pass) = nullptr;

// Coordinates lie in 0..1 and are remapped to -taa_radius..taa_radius when used. The wrap of
// taa_jitter_index in render_world_view must match the table's length.
const float taa_jitter[64][2] = {
    {0.5f, 0.333333f},      {0.25f, 0.666667f},     {0.75f, 0.111111f},     {0.125f, 0.444444f},
    {0.625f, 0.777778f},    {0.375f, 0.222222f},    {0.875f, 0.555556f},    {0.0625f, 0.888889f},
    {0.5625f, 0.037037f},   {0.3125f, 0.37037f},    {0.8125f, 0.703704f},   {0.1875f, 0.148148f},
    {0.6875f, 0.481481f},   {0.4375f, 0.814815f},   {0.9375f, 0.259259f},   {0.03125f, 0.592593f},
    {0.53125f, 0.925926f},  {0.28125f, 0.074074f},  {0.78125f, 0.407407f},  {0.15625f, 0.740741f},
    {0.65625f, 0.185185f},  {0.40625f, 0.518519f},  {0.90625f, 0.851852f},  {0.09375f, 0.296296f},
    {0.59375f, 0.62963f},   {0.34375f, 0.962963f},  {0.84375f, 0.012346f},  {0.21875f, 0.345679f},
    {0.71875f, 0.679012f},  {0.46875f, 0.123457f},  {0.96875f, 0.45679f},   {0.015625f, 0.790123f},
    {0.515625f, 0.234568f}, {0.265625f, 0.567901f}, {0.765625f, 0.901235f}, {0.140625f, 0.049383f},
    {0.640625f, 0.382716f}, {0.390625f, 0.716049f}, {0.890625f, 0.160494f}, {0.078125f, 0.493827f},
    {0.578125f, 0.82716f},  {0.328125f, 0.271605f}, {0.828125f, 0.604938f}, {0.203125f, 0.938272f},
    {0.703125f, 0.08642f},  {0.453125f, 0.419753f}, {0.953125f, 0.753086f}, {0.046875f, 0.197531f},
    {0.546875f, 0.530864f}, {0.296875f, 0.864198f}, {0.796875f, 0.308642f}, {0.171875f, 0.641975f},
    {0.671875f, 0.975309f}, {0.421875f, 0.024691f}, {0.921875f, 0.358025f}, {0.109375f, 0.691358f},
    {0.609375f, 0.135802f}, {0.359375f, 0.469136f}, {0.859375f, 0.802469f}, {0.234375f, 0.246914f},
    {0.734375f, 0.580247f}, {0.484375f, 0.91358f},  {0.984375f, 0.061728f}, {0.007813f, 0.395062f},
};

// The developer texts: camera position, world clock, statistics.
static void draw_dev_texts() {
  const D3dColor white(0xFFFFFFFFu);
  char text[64];
  int h = font_cell_ht * font_scale;
  int y = d3d_ht * 945 / 1000 - h;
  vec4float p = v_to_vec4float(cur_view_itm.pos);
  std::snprintf(text, sizeof(text), "(%+07.2f %+07.2f %+07.2f)", p.x, p.y, p.z);
  draw_text(text, -1, h, y, -1, -1, white);
  // The clock runs at 20 ticks per second, 1200 per minute: world_time 2500 gives 2 minutes and
  // 125 - 120 = 5 seconds, shown as 2:05.
  int minutes = world_time / 1200;
  int seconds = world_time / 20 - minutes * 60;
  std::snprintf(text, sizeof(text), "%3d:%02d", minutes, seconds);
  draw_text(text, -1, h, y - 3 * h / 2, -1, -1, white);
  draw_frame_stats();
}

// Matches the conditions under which DevGameMode::update turns the sun, so the angle shows while
// the right button is steering it.
static bool show_sun_angle() {
  return cur_game_mode == dev_mode && getKeyState(VK_RBUTTON) && isAppActive && isMouseOver();
}

static void draw_sun_angle() {
  char text[16];
  // Angle between light_dir and the vertical axis, which relies on light_dir having unit length: y
  // = 1 gives 0 degrees, y = 0 gives 90.
  int deg = int(std::lround(std::acos(double(v_gety(light_dir))) * 57.29577951308232));
  std::snprintf(text, sizeof(text), "%3d", deg);
  draw_text(text, -1, 0, d3d_ht, -1, 1, D3dColor(0xFFFFFFFFu));
}

bool draw_game_frame(float t) {
  if (cur_game_mode) cur_game_mode->render(t);
  mark_frame_pass("overlay");
  set_back_buffer_target();
  if (cur_game_mode) cur_game_mode->draw_overlay(t);
  // Evaluated once, so the test that opens the text pass and the draw inside it agree even if the
  // button changes meanwhile.
  bool sun_angle = show_sun_angle();
  // The text pass only when it has something to show.
  if (has_error_message() || visual_log_lines.size() > 0 || show_fps || sun_angle) {
    start_draw_text();
    draw_error_message();
    draw_visual_log();
    if (show_fps) draw_dev_texts();
    if (sun_angle) draw_sun_angle();
    end_draw_text();
  }
  return true;
}

Matrix44 make_scene_proj(float zoom, float aspect) {
  // Zoom divides the angle, not its tangent: zoom 2 turns about 74 degrees into 37, and f becomes
  // 1 / tan(18.5 degrees), about 2.99.
  double fy = BASE_FOV / double(zoom);
  float f = float(1.0 / std::tan(fy / 2));
  // Vectors are rows, so the 1 in the third row copies view z into w. The two depth constants map
  // z = 0.1 to 0 and z = 512 to 1 after the divide; changing either plane means recomputing both.
  return tm_make(v_make(f / aspect, 0, 0, 0), v_make(0, f, 0, 0), v_make(0, 0, 1.0001953840255737f, 1),
                 v_make(0, 0, -0.10001953691244125f, 0));
}

void render_world_view(float t) {
  // Simulation steps last 0.05 s, so k runs from 0 at the previous step to 1 at the current one; t
  // = 0.025 gives 0.5.
  float k = 20.0f * t;
  Matrix44 c = get_camera_matrix(t);
  cur_view_tm = tm_inverse(c);
  cur_view_itm = c;

  // Displacement over one step times 20 gives units per second. Wrapping the difference first
  // keeps a crossing of the world's edge from looking like a huge jump in speed.
  vec4f vel = v_mul(wrap_torus(v_sub(camera_target, camera_prev_target)), 20.0f);
  set_listener_pos(c.pos, vel, c.forward, c.up);
  update_music_chaining();
  apply_3d_sound();

  float zoom = (1 - k) * camera_prev_zoom + k * camera_zoom;
  // A zero height would divide by zero, so the aspect falls back to 1.
  float aspect = d3d_ht ? float(d3d_wd) / float(d3d_ht) : 1.0f;
  Matrix44 proj = make_scene_proj(zoom, aspect);

  update_sky(k);
  frame_color_interp = v_add(prev_frame_color, v_mul(v_sub(cur_frame_color, prev_frame_color), k));

  cur_glob_tm = cur_view_tm * proj;
  // Bounds how far each clip coordinate can move for an offset of up to one unit along every axis.
  cur_glob_rk = v_add(v_add(v_abs(cur_glob_tm.row[0]), v_abs(cur_glob_tm.row[1])), v_abs(cur_glob_tm.row[2]));
  // A separate copy for the shaders: jitter below changes glob and proj, while cur_glob_tm and
  // cur_glob_rk stay unjittered.
  Matrix44 glob = cur_glob_tm;

  if (gfx_quality == 1) {
    if (use_ppaa) {
      int i = taa_jitter_index;
      float jx = (2 * taa_jitter[i][0] - 1) * taa_radius;
      float jy = (2 * taa_jitter[i][1] - 1) * taa_radius;
      taa_jitter_index = (i + 1) % 64;
      // "taa_blur" 0 means no jitter: a full-weight sample, not 0 / 0.
      float r2 = taa_radius * taa_radius;
      // Gaussian weight by distance from the pixel centre, relative to the radius. Entry 0 has jx
      // = 0 and jy = -r/3, so the weight is exp(-5.1525 / 9), about 0.56 for any nonzero radius.
      taa_jitter_weight = r2 > 0 ? std::exp(-5.1525f * (jx * jx + jy * jy) / r2) : 1.0f;
      // Since w equals view z, an offset in the third row becomes a constant screen shift after
      // the divide, the same at every depth. Clip space is 2 wide, so jx / d3d_wd moves the image
      // by jx / 2 pixels.
      proj.m[2][0] += jx / float(d3d_wd);
      proj.m[2][1] += jy / float(d3d_ht);
      glob = cur_view_tm * proj;
    }
    mark_frame_pass("shadow maps");
    render_shadow_maps(proj, t, SCENE_FAR_DIST);
  }

  set_frustum_planes(c, proj);
  mark_frame_pass("land update");
  update_land_render(t);

  // Registers 0 to 3 take the possibly jittered view-projection, 4 to 7 the camera matrix.
  set_vs_constants(0, &glob.m[0][0], 4);
  set_vs_constants(4, &cur_view_itm.m[0][0], 4);

  // The deferred path draws into the post-effect targets; without them (post
  // effects not set up) the frame takes the forward path.
  if (gfx_quality == 1 && post_rt_a && post_rt_b && post_rt_c && post_rt_d)
    render_scene_deferred(t, k, proj, SCENE_FAR_DIST);
  else
    render_scene_forward(t, k);
}

void grab_scene_image() {
  if (!copy_back_buffer_to_texture(scene_image)) debug("error: scene image grab failed!");
  // A non-null texture here makes draw_splash show the image instead of clearing to a plain
  // colour.
  splash_image_state.texture = scene_image;
}

// Until the distance-field font has a page, the splash is the bitmap font's.
void draw_splash() {
  if (!default_font.page) {
    draw_bitmap_splash();
    return;
  }
  const float W = float(d3d_wd), H = float(d3d_ht);
  set_back_buffer_target();
  start_dist_font_render();
  gui_batch.clear();
  if (splash_image_state.texture) {
    set_blend_none();
    render_ui_image(gui_batch, splash_image_state, v_make(-0.25f, -0.25f, W - 0.25f, H - 0.25f),
                    D3dColor(0xFFFFFFFFu), v_make(0, 0, 1, 1));
    // The image is flushed while blending is still off; left in the batch, it would be drawn later
    // with the text's premultiplied blending.
    gui_batch.render();
    gui_batch.clear();
    set_blend_prealpha();
  } else {
    clear_view_color(D3dColor(0x00001133u));
  }
  default_font.renderText(gui_batch, v_make(0, 0.9f * H, W, H), 4, D3dColor(0xFFCCCCCCu), 0.03f * H,
                          splash_text.c_str(), -1, 0, 2, 2, 4, D3dColor(0x88000000u), nullptr);
  // Negative progress means no bar. At 1920x1080 the track spans x 720 to 1200 and y 1020 to 1052,
  // and progress 0.5 fills it to x = 960. The fill is not clamped, so a value above 1 would run
  // past the track.
  if (splash_progress >= 0) {
    int b = d3d_wd / 4;
    int x0 = (d3d_wd - b) / 2;
    int bh = round_int(0.03f * H);
    int y0 = round_int(1.5f * float(bh) + 0.9f * H);
    vec4f radii = v_splats(0.015f * H);
    render_rounded_box(gui_batch, v_make(float(x0), float(y0), float(x0 + b), float(y0 + bh)), radii,
                       D3dColor(0x88000000u), 0, 0, 0, 0, D3dColor(0x88000000u), 0.003f * H);
    render_rounded_box(gui_batch, v_make(float(x0), float(y0), float(x0) + float(b) * splash_progress, float(y0 + bh)),
                       radii, D3dColor(0xFFCCCCCCu), 0, 0, 0, 0, D3dColor(0), -1);
  }
  gui_batch.render();
  end_dist_font_render();
}
