// Frame composition on a device with call recording: the mode's view then its
// overlay on the back buffer, the world view's camera and projection, the order
// of the forward and deferred scene paths, the jitter, the target rotation, the
// scene grab and the warp frames.
#include <cmath>
#include <utility>

#include "core/debug.h"
#include "core/paths.h"
#include "d3d9/d3d9.h"
#include "game_modes_fixture.h"
#include "render/d3dDevice.h"
#include "render/dynVBWriter.h"
#include "render/renderTarget.h"
#include "render/texture.h"
#include "render_env.h"
#include "test_env.h"

using namespace gmtest;

namespace {

// Appends a record that has only a name, so callbacks of the module and of a mode can be placed by
// index among the device calls. It writes whether or not recording is on, so the caller has to
// check that.
void push_marker(const std::string& name) {
  D3dCallRecord r;
  r.method = name;
  d3d_recorded_calls.push_back(r);
}

// A module function that leaves its mark among the device calls.
template <int F>
void mark(float) {
  // Without this check, frames drawn outside a recording would leave marks in the list and shift
  // what the searches find.
  if (d3d_recording) push_marker(std::string("module:") + gameobj_func_names[F]);
}

// Runs the mode fixture on a real device in a small test window. The tests draw one or more frames
// while calls are recorded, then search the records for their order or for the shader constants in
// force at some point.
class FrameTest : public ModesTest {
 protected:
  static constexpr int W = 320, H = 200;
  HWND window = nullptr;
  int saved_quality = 0;
  bool saved_ppaa = false, saved_shadows_taa = false, saved_blur = false;
  float saved_radius = 1;

  void SetUp() override {
    ModesTest::SetUp();
    isFullscreen = false;
    d3d_limit_buffered_frames = false;
    window = d3d_create_test_window(W, H);
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(rtenv::open_device(window, W, H));
    // These settings are globals shared with the other tests, so they are kept here and put back
    // in TearDown.
    saved_quality = gfx_quality;
    saved_ppaa = use_ppaa;
    saved_shadows_taa = use_shadows_taa;
    saved_blur = blur_shadows;
    saved_radius = taa_radius;
    // The baseline is quality 0, which takes the forward path. Tests of the deferred path or the
    // jitter raise it through high_quality_targets().
    gfx_quality = 0;
    use_ppaa = false;
    use_shadows_taa = false;
    blur_shadows = false;
    use_wireframe = true;  // no sky: the scene paths stand on their own
    // These two replace the recorders that ModesTest::SetUp installed, so the base SetUp has to
    // run first. Their calls now show up among the device records and no longer in module_calls.
    gameobj::set<GF_render_gameobj>(&mark<GF_render_gameobj>);
    gameobj::set<GF_render_debug_vis_gameobj>(&mark<GF_render_debug_vis_gameobj>);
    scene_image = create_render_target(0, 0, 1);
    ASSERT_NE(scene_image, nullptr);
  }

  void TearDown() override {
    rtenv::drop_recording();
    // The list holds the addresses of the globals, not their textures, because a frame may swap
    // textures between the globals. What each one holds at the end is what gets released.
    Texture** targets[] = {&scene_image, &shadow_term, &taa_history, &shadow_history,
                           &post_rt_a,   &post_rt_b,   &post_rt_c,   &post_rt_d};
    for (Texture** t : targets) {
      release_texture(*t);
      *t = nullptr;
    }
    // Device resources go before the device, and the device goes before the window it draws to.
    common_vb_writer.release();
    free_all_textures();
    close_d3d();
    d3d_destroy_test_window(window);
    d3d_limit_buffered_frames = true;
    gfx_quality = saved_quality;
    use_ppaa = saved_ppaa;
    use_shadows_taa = saved_shadows_taa;
    blur_shadows = saved_blur;
    taa_radius = saved_radius;
    use_wireframe = false;
    // The base runs last because it restores the d3d_wd and d3d_ht that were saved before the
    // device was opened.
    ModesTest::TearDown();
  }

  // Switches to quality 1 and creates the seven extra targets that path draws into; scene_image
  // already exists from SetUp. Call it before start_recording() so that creating the targets adds
  // nothing to the records.
  void high_quality_targets() {
    gfx_quality = 1;
    Texture** targets[] = {&shadow_term, &taa_history, &shadow_history, &post_rt_a, &post_rt_b, &post_rt_c, &post_rt_d};
    for (Texture** t : targets) {
      *t = create_render_target(0, 0, 1);
      // A failed assertion returns from this helper but does not end the test that called it.
      ASSERT_NE(*t, nullptr);
    }
  }

  void start_recording() { rtenv::start_recording(); }

  // Gives the address of the top surface as an integer, the form in which the records hold pointer
  // arguments. The reference is given back at once because the number serves only as an identity,
  // and the texture keeps its surface alive.
  static int64_t surface_of(Texture* t) {
    IDirect3DSurface9* s = nullptr;
    t->tex->GetSurfaceLevel(0, &s);
    s->Release();
    return int64_t(intptr_t(s));
  }

  // Index of the first record at or after `from` that matches; -1 when none.
  template <class P> static int find(int from, P pred) { return rtenv::find_record(from, pred); }
  static auto method(const char* m) { return rtenv::method_is(m); }
  static auto render_state(int state, int value) {
    return [=](const D3dCallRecord& r) {
      return r.method == "SetRenderState" && r.args.size() == 2 && r.args[0] == state && r.args[1] == value;
    };
  }
  // Matches a Clear that touches the colour target. A clear of depth or stencil alone also carries
  // a colour argument, so the flag is tested as well. The cast compares the low 32 bits, whatever
  // sign the stored value has.
  static auto clear_color(uint32_t color) {
    return [=](const D3dCallRecord& r) {
      return r.method == "Clear" && r.args.size() >= 3 && (r.args[1] & D3DCLEAR_TARGET) && uint32_t(r.args[2]) == color;
    };
  }
  static auto target(int index, int64_t surface) {
    return [=](const D3dCallRecord& r) {
      return r.method == "SetRenderTarget" && r.args[0] == index && r.args[1] == surface;
    };
  }
  // The last value written to a constant register before record `before`.
  static std::vector<float> constant(const char* which, int reg, int before = 1 << 30) {
    // The scan runs on after a hit, so a later write replaces an earlier one. The result stays
    // empty when the register was not written, which expect_row() reports as a failure.
    std::vector<float> v;
    for (int i = 0; i < int(d3d_recorded_calls.size()) && i < before; ++i) {
      const D3dCallRecord& r = d3d_recorded_calls[i];
      if (r.method != which || r.floats.empty()) continue;
      int start = int(r.args[0]), count = int(r.args[1]);
      // One call can set several registers of four floats each. For a write with start 4 and count
      // 4, register 6 is covered and its values are floats 8 to 11.
      if (reg >= start && reg < start + count) v.assign(r.floats.begin() + 4 * (reg - start), r.floats.begin() + 4 * (reg - start) + 4);
    }
    return v;
  }
  static void expect_row(const std::vector<float>& got, vec4f want, float eps = 1e-5f) {
    // This has to be an assertion, since an empty vector must not reach the indexing below.
    ASSERT_EQ(got.size(), 4u);
    EXPECT_NEAR(got[0], v_getx(want), eps);
    EXPECT_NEAR(got[1], v_gety(want), eps);
    EXPECT_NEAR(got[2], v_getz(want), eps);
    EXPECT_NEAR(got[3], v_getw(want), eps);
  }
};

TEST_F(FrameTest, ProjectionSpansNearToFarAndZoomNarrowsTheView) {
  Matrix44 p = make_scene_proj(1, 1.6f);
  // Depth after the division by w runs from 0 at the near distance 0.1 to 1 at the far distance
  // 512.
  vec4f n = tm_transform(p, v_make(0, 0, 0.1f, 1)), f = tm_transform(p, v_make(0, 0, 512, 1));
  EXPECT_NEAR(v_getz(n) / v_getw(n), 0, 1e-5f);
  EXPECT_NEAR(v_getz(f) / v_getw(f), 1, 1e-5f);
  EXPECT_FLOAT_EQ(p.m[1][1], float(1 / std::tan(BASE_FOV / 2)));
  // The aspect ratio narrows the horizontal scale alone; the vertical one depends on the angle and
  // the zoom.
  EXPECT_FLOAT_EQ(p.m[0][0], p.m[1][1] / 1.6f);
  // Zoom divides the angle, not the scale: at zoom 8 the full angle is BASE_FOV / 8, so its half
  // is BASE_FOV / 16.
  EXPECT_FLOAT_EQ(make_scene_proj(8, 1.6f).m[1][1], float(1 / std::tan(BASE_FOV / 16)));
}

TEST_F(FrameTest, WorldViewTakesTheCameraAtTheFrameTime) {
  // The two targets are the ends of one update step. Time 0 gives the previous one, and 0.05, a
  // whole step, gives the current one.
  camera_prev_target = v_make(10, 5, 10, 1);
  camera_target = v_make(11, 5, 12, 1);
  camera_yaw = 0.3f;
  render_world_view(0);
  expect_vec(cur_view_itm.pos, 10, 5, 10, 1);
  render_world_view(0.05f);
  expect_vec(cur_view_itm.pos, 11, 5, 12, 1);
  // The view matrix and cur_view_itm must stay inverses of each other, so their product is the
  // identity.
  Matrix44 id = cur_view_tm * cur_view_itm;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) EXPECT_NEAR(id.m[i][j], i == j ? 1 : 0, 1e-5f);
}

TEST_F(FrameTest, FrameColourIsInterpolatedForThePostEffects) {
  prev_frame_color = v_make(0, 0, 0, 0);
  cur_frame_color = v_make(1, 0.5f, 0, 0.8f);
  // 0.0125 is a quarter of the 0.05 step, so each channel goes a quarter of the way from 0: 0.5
  // becomes 0.125 and 0.8 becomes 0.2.
  render_world_view(0.0125f);
  expect_vec(frame_color_interp, 0.25f, 0.125f, 0, 0.2f);
}

TEST_F(FrameTest, ForwardPathDrawsLandObjectsThenDebugOverAGreyWireframeClear) {
  // Both ends are equal, so the position is the same at each frame time; the negative pitch looks
  // down at the land.
  camera_target = camera_prev_target = v_make(100, 30, 100, 1);
  camera_pitch = -0.4f;
  start_recording();
  render_world_view(0.02f);
  d3d_recording = false;

  // Each search starts at the previous hit, which makes the chain follow the order of the frame. A
  // step that is not found gives -1 and then fails its comparison with the step before it.
  int rt = find(0, target(0, surface_of(scene_image)));
  int clear = find(rt, clear_color(0xB4B4B4B4u));
  int wire = find(clear, render_state(D3DRS_FILLMODE, D3DFILL_WIREFRAME));
  int stencil = find(wire, render_state(D3DRS_STENCILFUNC, D3DCMP_ALWAYS));
  int objects = find(stencil, method("module:render_gameobj"));
  int off = find(objects, render_state(D3DRS_STENCILENABLE, FALSE));
  int debug = find(off, method("module:render_debug_vis_gameobj"));
  EXPECT_GE(rt, 0);
  EXPECT_GT(clear, rt);
  EXPECT_GT(wire, clear);
  EXPECT_GT(stencil, wire);
  EXPECT_GT(objects, stencil);
  EXPECT_GT(off, objects);
  EXPECT_GT(debug, off);
  // Wireframe: no sky quad is drawn.
  EXPECT_TRUE(d3d_recorded("DrawPrimitive").empty());
  EXPECT_TRUE(d3d_recorded("DrawIndexedPrimitive").empty());

  // Constants 0-3 the unjittered view-projection, 4-7 the camera, 8 the fog flag.
  for (int i = 0; i < 4; ++i) {
    // Passing objects as the limit reads the constants as they stood when the module drew, before
    // later passes could change them.
    expect_row(constant("SetVertexShaderConstantF", i, objects), cur_glob_tm.row[i]);
    expect_row(constant("SetVertexShaderConstantF", 4 + i, objects), cur_view_itm.row[i]);
  }
  expect_row(constant("SetVertexShaderConstantF", 8, objects), v_make(1, 0, 0, 0));
  // Builds the same matrix by another route, from the camera matrix and an aspect of 320 / 200 =
  // 1.6. Here no limit is passed, so the last write of the frame has to hold it too.
  Matrix44 g = tm_inverse(get_camera_matrix(0.02f)) * make_scene_proj(1, float(W) / float(H));
  for (int i = 0; i < 4; ++i) expect_row(constant("SetVertexShaderConstantF", i), g.row[i], 1e-4f);
}

TEST_F(FrameTest, JitterAdvancesOnlyWithAntialiasingAtHighQuality) {
  high_quality_targets();
  taa_radius = 0.5f;
  // An arbitrary entry away from both ends: two frames without antialiasing must leave it at 7.
  taa_jitter_index = 7;
  use_ppaa = false;
  start_recording();
  render_world_view(0.02f);
  render_world_view(0.03f);
  EXPECT_EQ(taa_jitter_index, 7);
  // Without the random pair the shadow pass reads the table entry.
  expect_row(constant("SetPixelShaderConstantF", 15), v_make(taa_jitter[7][0], taa_jitter[7][1], 0, 0));

  use_ppaa = true;
  // Starts at the last entry, so one frame has to use entry 63 and then wrap the index to 0.
  taa_jitter_index = 63;
  // Drops the two earlier frames so that constant() finds values of the next frame alone.
  d3d_recorded_calls.clear();
  render_world_view(0.02f);
  EXPECT_EQ(taa_jitter_index, 0);
  d3d_recording = false;
  // Maps a table value v to (2v - 1) times the radius 0.5, so 0.5 gives no shift and 1 gives 0.5.
  // The 0.25 in the weight is the radius squared: the weight is 1 at the centre and about 0.0058
  // at a distance of one radius.
  float jx = (2 * taa_jitter[63][0] - 1) * 0.5f, jy = (2 * taa_jitter[63][1] - 1) * 0.5f;
  EXPECT_FLOAT_EQ(taa_jitter_weight, std::exp(-5.1525f * (jx * jx + jy * jy) / 0.25f));
  // The shaders get the jittered matrix; cur_glob_tm stays as it was.
  Matrix44 p = make_scene_proj(1, float(W) / float(H));
  // Row 2 is multiplied by the view depth, which is also w, so the division by w leaves the same
  // screen shift at each depth. Clip space is 2 wide over W pixels, so jx / W moves the image by
  // jx / 2 pixels.
  p.m[2][0] += jx / W;
  p.m[2][1] += jy / H;
  Matrix44 g = cur_view_tm * p;
  for (int i = 0; i < 4; ++i) expect_row(constant("SetVertexShaderConstantF", i), g.row[i], 1e-4f);
  Matrix44 u = cur_view_tm * make_scene_proj(1, float(W) / float(H));
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) EXPECT_NEAR(cur_glob_tm.m[i][j], u.m[i][j], 1e-5f);
}

TEST_F(FrameTest, ZeroJitterRadiusGivesAFullWeightSample) {
  high_quality_targets();
  use_ppaa = true;
  // The weight divides by the radius squared, which would be 0 / 0 here, so a zero radius needs
  // its own case that yields 1.
  taa_radius = 0;
  render_world_view(0.02f);
  EXPECT_FLOAT_EQ(taa_jitter_weight, 1);
}

TEST_F(FrameTest, DeferredPathFillsTheGBufferBeforeItsLightPasses) {
  high_quality_targets();
  start_recording();
  render_world_view(0.02f);
  d3d_recording = false;
  int gbuf = find(0, target(0, surface_of(post_rt_d)));
  // The clear is expected before targets 1 and 2 are bound, because a Direct3D 9 Clear writes to
  // all bound colour targets.
  int clear = find(gbuf, clear_color(0x00FFFFFFu));
  int rt1 = find(clear, target(1, surface_of(post_rt_b)));
  int rt2 = find(rt1, target(2, surface_of(post_rt_a)));
  int objects = find(rt2, method("module:render_gameobj"));
  int shadow = find(objects, target(0, surface_of(shadow_term)));
  int light = find(shadow, target(0, surface_of(post_rt_c)));
  int scene = find(light, target(0, surface_of(scene_image)));
  int debug = find(scene, method("module:render_debug_vis_gameobj"));
  EXPECT_GE(gbuf, 0);
  EXPECT_GT(clear, gbuf);
  EXPECT_GT(rt1, clear);
  EXPECT_GT(rt2, rt1);
  EXPECT_GT(objects, rt2);
  EXPECT_GT(shadow, objects);
  EXPECT_GT(light, shadow);
  EXPECT_GT(scene, light);
  EXPECT_GT(debug, scene);
  // The depth scale has to agree with the far distance of the projection, which is 512 as well.
  EXPECT_FLOAT_EQ(deferred_far_dist, 512);
  // Linear depth: the view's third column over the far distance.
  expect_row(constant("SetVertexShaderConstantF", 9), v_div(tm_column(cur_view_tm, 2), 512.0f));
}

TEST_F(FrameTest, ShadowSmoothingRotatesTheTargets) {
  high_quality_targets();
  use_shadows_taa = true;
  // Keeps the pointers from before the frame. The three textures then change places: the scene
  // takes the old shadow term, the shadow term the old history, and the history the old scene. A
  // texture pointer read from these globals before a frame may thus have another role after it.
  Texture *s = scene_image, *t = shadow_term, *h = shadow_history;
  render_world_view(0.02f);
  EXPECT_EQ(scene_image, t);
  EXPECT_EQ(shadow_term, h);
  EXPECT_EQ(shadow_history, s);
}

// A mode that leaves marks in the records in place of drawing, with empty enter, leave and update.
struct OrderMode : GameMode {
  void enter(GameMode*) override {}
  void leave(GameMode*) override {}
  void update(float) override {}
  void render(float t) override {
    push_marker("mode:render");
    // Leaves another target bound on purpose, so the test passes only if the frame code binds the
    // back buffer itself before the overlay.
    set_render_target(scene_image, 0, true);
  }
  void draw_overlay(float t) override { push_marker("mode:overlay"); }
};

TEST_F(FrameTest, FrameDrawsTheViewThenTheOverlayOnTheBackBuffer) {
  OrderMode m;
  // Set directly, without set_game_mode(), so no enter or leave runs. The mode lives on the stack,
  // which is why the pointer is cleared before the test returns.
  cur_game_mode = &m;
  IDirect3DSurface9* bb = nullptr;
  d3d->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &bb);
  bb->Release();
  start_recording();
  EXPECT_TRUE(draw_game_frame(0.01f));
  d3d_recording = false;
  int r = find(0, method("mode:render"));
  int back = find(r, target(0, int64_t(intptr_t(bb))));
  int o = find(back, method("mode:overlay"));
  EXPECT_GE(r, 0);
  EXPECT_GT(back, r);
  EXPECT_GT(o, back);
  cur_game_mode = nullptr;
}

std::string log_text() {
  // Lines may still be buffered, so they are written out before the file is read.
  flush_debug_log();
  std::string path = get_appdata_folder_path("log.txt").c_str();
  return qmtest::file_exists(path) ? qmtest::read_file(path) : std::string();
}

TEST_F(FrameTest, SceneGrabFeedsTheSplashAndLogsAFailure) {
  // The log may hold lines from earlier tests, so both searches begin at its length before the
  // first grab.
  size_t start = log_text().size();
  grab_scene_image();
  EXPECT_EQ(splash_image_state.texture, scene_image);
  EXPECT_EQ(log_text().find("error: scene image grab failed!", start), std::string::npos);
  Texture* keep = scene_image;
  // A missing scene image provokes the failure. The pointer is kept and put back so that TearDown
  // can release the texture.
  scene_image = nullptr;
  grab_scene_image();
  EXPECT_NE(log_text().find("error: scene image grab failed!", start), std::string::npos);
  EXPECT_EQ(splash_image_state.texture, nullptr);
  scene_image = keep;
}

TEST_F(FrameTest, WarpFramesAdvanceTheEffectInStepsOfAtLeastTenMilliseconds) {
  set_game_mode(warp_mode);
  warp_mode->render(0.02f);  // the first frame draws the world and keeps it
  EXPECT_FALSE(warp_mode->first_frame);
  start_recording();
  warp_mode->render(0.03f);
  // The row holds the step and the running total. A step of 0.03 shows that the first frame at
  // 0.02 left last_time at 0.
  expect_row(constant("SetPixelShaderConstantF", 1), v_make(0.03f, 0.03f, 0, 0));
  d3d_recorded_calls.clear();
  warp_mode->render(0.035f);
  // Only 0.005 has passed since 0.03, less than the 0.01 minimum, so the step is 0 and both the
  // total and last_time stay at 0.03. The short time is not lost: it counts towards the next
  // frame.
  expect_row(constant("SetPixelShaderConstantF", 1), v_make(0, 0.03f, 0, 0));
  // Scale and offset from clip space to texture space, with y flipped. The extra half texel lines
  // texels up with pixels in Direct3D 9; for a width of 320 the x offset is 0.5015625.
  expect_row(constant("SetVertexShaderConstantF", 16),
             v_make(0.5f, -0.5f, 0.5f + 0.5f / W, 0.5f + 0.5f / H));
  EXPECT_EQ(d3d_recorded("DrawPrimitiveUP").size(), 1u);
  d3d_recording = false;
  EXPECT_FLOAT_EQ(warp_mode->last_time, 0.03f);
  EXPECT_EQ(splash_image_state.texture, scene_image);
  set_game_mode(nullptr);
}

}  // namespace
