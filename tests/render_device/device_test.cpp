// The device's life: creation and shut-down, frames and present, the forced lost
// state and its recovery, resets with and without leaked resources, the window
// mode switch, format codes and display modes.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "core/paths.h"
#include "device_fixture.h"
#include "render/dynVBWriter.h"
#include "render/font.h"
#include "render/d3dVbuf.h"
#include "render/renderTarget.h"
#include "render/shaders.h"

using rdtest::DeviceTest;
using rdtest::render_state;
using rdtest::sampler_state;

namespace {

// The search resumes one character past each match, so overlapping matches count too: "aa" is
// found twice in "aaa". A text without a match gives 0.
int count_of(const std::string& text, const std::string& what) {
  int n = 0;
  for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) n++;
  return n;
}

// The fixture's SetUp has already created the device, so this test only inspects what init_d3d
// left behind.
TEST_F(DeviceTest, CreationMakesDepthSurfaceQueriesAndSamplerDefaults) {
  EXPECT_NE(direct3d, nullptr);
  EXPECT_EQ(d3d_wd, W);
  EXPECT_EQ(d3d_ht, H);
  ASSERT_NE(scene_depth_surface, nullptr);
  D3DSURFACE_DESC desc{};
  ASSERT_EQ(scene_depth_surface->GetDesc(&desc), D3D_OK);
  EXPECT_EQ(desc.Format, D3DFMT_D24S8);
  EXPECT_EQ(int(desc.Width), W);
  EXPECT_EQ(int(desc.Height), H);
  EXPECT_NE(frame_queries[0], nullptr);
  EXPECT_NE(frame_queries[1], nullptr);
  EXPECT_NE(flush_query, nullptr);
  // Direct3D 9 has sixteen pixel samplers, 0 to 15. The first, a middle one and the last stand for
  // the whole range, so a loop over the stages that ends too early shows up here.
  for (DWORD s : {0u, 7u, 15u}) {
    EXPECT_EQ(sampler_state(s, D3DSAMP_MINFILTER), DWORD(D3DTEXF_LINEAR));
    EXPECT_EQ(sampler_state(s, D3DSAMP_MIPFILTER), DWORD(D3DTEXF_LINEAR));
    EXPECT_EQ(sampler_state(s, D3DSAMP_ADDRESSU), DWORD(D3DTADDRESS_CLAMP));
    EXPECT_EQ(sampler_state(s, D3DSAMP_ADDRESSW), DWORD(D3DTADDRESS_CLAMP));
  }
  // log_start was taken just before init_d3d, so these lines must come from this device's start
  // and not from an earlier test in the same log.
  std::string log = new_log();
  EXPECT_NE(log.find("close d3d\n"), std::string::npos);  // init starts clean
  EXPECT_NE(log.find("starting d3d in 320x200\n"), std::string::npos);
  EXPECT_NE(log.find("init d3d ok (320x200)\n"), std::string::npos);
}

// Without a device the frame, check and resize calls must each return false instead of using the
// null d3d pointer, and a later init_d3d must work as if nothing had been open.
TEST_F(DeviceTest, CloseTwiceAndInitAgainStartClean) {
  Texture* rt = create_render_target(0, 0, 1);
  ASSERT_NE(rt, nullptr);
  close_d3d();
  EXPECT_EQ(d3d, nullptr);
  EXPECT_EQ(direct3d, nullptr);
  EXPECT_EQ(scene_depth_surface, nullptr);
  EXPECT_FALSE(rt->used);  // close releases what code created directly
  // This call finds d3d already null, so closing has to tolerate having nothing to release.
  // TearDown relies on the same when a test has closed the device itself.
  close_d3d();
  EXPECT_FALSE(draw_frame(0));
  EXPECT_FALSE(check_device_lost());
  EXPECT_FALSE(resize_d3d(100, 100, false, true));
  ASSERT_TRUE(init_d3d(window, W, H));
  EXPECT_TRUE(draw_frame(0));
  present_frame();
}

// A window the adapter cannot draw to: no device, and start-up stops with why.
TEST(DeviceStartDeathTest, ADeviceThatCannotBeCreatedIsFatalAndSaysWhy) {
  // This test has no fixture, so it sets the window mode and makes and destroys its window itself.
  isFullscreen = false;
  EXPECT_FALSE(init_d3d(nullptr, 64, 64));
  EXPECT_EQ(d3d, nullptr);
  EXPECT_EQ(direct3d, nullptr);
  EXPECT_STREQ(d3d_init_error(), "the adapter refused the device for the window (code 0x8876086C)");
  // EXPECT_EXIT runs the call in a child process, so the exit with code 100 does not end the test
  // run and this process keeps its state. The expected text is a regular expression, which is why
  // its parentheses are escaped.
  EXPECT_EXIT(start_d3d(nullptr, 64, 64), testing::ExitedWithCode(100),
              "Can't create the Direct3D device: the adapter refused the device for the window \\(code 0x8876086C\\)");
  HWND window = d3d_create_test_window(64, 64);
  ASSERT_NE(window, nullptr);
  start_d3d(window, 64, 64);
  EXPECT_NE(d3d, nullptr);
  // A successful start must also clear the reason that the failed attempt above left behind.
  EXPECT_STREQ(d3d_init_error(), "");
  close_d3d();
  d3d_destroy_test_window(window);
}

// The buffer is created straight on the device, so the program has no record of it and close_d3d
// cannot release it. It can only report the count.
TEST_F(DeviceTest, CloseLogsObjectsLeftAlive) {
  IDirect3DVertexBuffer9* leak = nullptr;
  ASSERT_EQ(d3d->CreateVertexBuffer(64, 0, 0, D3DPOOL_MANAGED, &leak, nullptr), D3D_OK);
  close_d3d();
  EXPECT_NE(new_log().find("d3d device closed with 1 object(s) still alive\n"), std::string::npos);
  leak->Release();  // the last object takes the device with it
  // Moves the start of the new log past the message just provoked. Otherwise TearDown, which fails
  // on any "object(s) still alive" in the new log, would fail this test.
  log_start = rdtest::log_text().size();
}

TEST_F(DeviceTest, FrameSetsPerFrameDefaultsAndIssuesAlternatingQueries) {
  // Both states are set to values that differ from the expected ones, so the checks below pass
  // only if draw_frame writes them itself.
  d3d->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  d3d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_DISABLE);
  // The index is 0 or 1, so 1 - first is the other query. After two frames it must be back at
  // first.
  int first = frame_query_index;
  d3d_limit_buffered_frames = true;
  flush_gpu();  // the frame two back has surely finished
  start_recording();
  ASSERT_TRUE(draw_frame(0.01f));
  present_frame();
  EXPECT_EQ(render_state(D3DRS_CULLMODE), DWORD(D3DCULL_CCW));
  EXPECT_EQ(render_state(D3DRS_LIGHTING), DWORD(FALSE));
  DWORD op = 0;
  d3d->GetTextureStageState(0, D3DTSS_COLOROP, &op);
  EXPECT_EQ(op, DWORD(D3DTOP_MODULATE));
  EXPECT_EQ(frame_query_index, 1 - first);
  // Flushed again ahead of the second frame, for the same reason as ahead of the first.
  flush_gpu();
  ASSERT_TRUE(draw_frame(0.02f));
  EXPECT_EQ(frame_query_index, first);

  // flush_gpu issues a query of its own through the same method. The first argument of a record is
  // the query's address, so records of flush_query can be left out and only the per-frame ones
  // remain, in call order.
  std::vector<const D3dCallRecord*> issues;
  for (const D3dCallRecord* r : d3d_recorded("Query::Issue"))
    if (r->args[0] != int64_t(intptr_t(flush_query))) issues.push_back(r);
  ASSERT_EQ(issues.size(), 2u);
  EXPECT_EQ(issues[0]->args[0], int64_t(intptr_t(frame_queries[first])));
  EXPECT_EQ(issues[1]->args[0], int64_t(intptr_t(frame_queries[1 - first])));
  EXPECT_EQ(d3d_recorded("BeginScene").size(), 2u);
  // The second frame is never presented, so two EndScene calls beside one Present show that
  // draw_frame closes its scene without waiting for present_frame.
  EXPECT_EQ(d3d_recorded("EndScene").size(), 2u);
  EXPECT_EQ(d3d_recorded("Present").size(), 1u);
}

TEST_F(DeviceTest, SplashRedrawPresentsAtOnce) {
  // The splash draws with the program's font and vertex stream, as at start-up; the
  // compiler is loaded from the program folder, so that the font's shader is compiled
  // when no earlier test has left it in the cache.
  std::snprintf(app_path, sizeof(app_path), "%s/", QM_BIN_DIR);
  // The order matters: app_path has to be set before this call, and the compiler has to be loaded
  // before init_font may need to compile the font's shader.
  init_shader_compiler();
  ASSERT_NE(d3d_compile, nullptr);
  common_vb_writer.init(65536, 4);
  init_font();
  // Leaves a wrong cull mode behind, to see that the splash sets its own state and does not
  // inherit what was there.
  d3d->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  start_recording();
  redraw_splash();
  std::vector<std::string> frame;
  // Minus one means no cull mode seen yet. Only the first write is kept, since later ones could
  // come from the drawing itself and would hide a missing default.
  int first_cull = -1;
  for (size_t i = 0; i < d3d_recorded_calls.size(); i++) {
    const D3dCallRecord& r = d3d_recorded_calls[i];
    if (r.method == "BeginScene" || r.method == "EndScene" || r.method == "Present") frame.push_back(r.method);
    if (first_cull < 0 && r.method == "SetRenderState" && r.args[0] == D3DRS_CULLMODE) first_cull = int(r.args[1]);
  }
  EXPECT_EQ(frame, (std::vector<std::string>{"BeginScene", "EndScene", "Present"}));
  EXPECT_EQ(first_cull, int(D3DCULL_CCW));
  // Inside an open scene the splash cannot begin one, but still presents.
  d3d->BeginScene();
  // This also drops the test's own BeginScene, so the counts below belong to the second redraw
  // alone.
  d3d_recorded_calls.clear();
  redraw_splash();
  // The splash may not end a scene that it did not begin. The one opened above stays open until
  // the test ends it.
  EXPECT_EQ(d3d_recorded("EndScene").size(), 0u);
  EXPECT_EQ(d3d_recorded("Present").size(), 1u);
  d3d->EndScene();
  // Both are released by hand while the device is open, before TearDown closes it and looks for
  // objects left alive.
  close_font();
  common_vb_writer.release();
}

// A reset that failed released the buffers the splash draws with: it retries the
// reset and draws nothing (no assertion) until the device is back.
TEST_F(DeviceTest, SplashAfterAFailedResetDrawsOnlyOnceTheResetSucceeds) {
  std::snprintf(app_path, sizeof(app_path), "%s/", QM_BIN_DIR);
  init_shader_compiler();
  common_vb_writer.init(65536, 4);
  init_font();
  // A default-pool resource that the program does not know of. Direct3D 9 refuses Reset while one
  // exists, which makes the failure repeatable.
  IDirect3DTexture9* leak = nullptr;
  ASSERT_EQ(d3d->CreateTexture(8, 8, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &leak, nullptr), D3D_OK);
  EXPECT_FALSE(resize_d3d(400, 300, false, true));
  ASSERT_TRUE(d3d_reset_pending);
  start_recording();
  redraw_splash();
  EXPECT_TRUE(d3d_recorded("BeginScene").empty());
  EXPECT_TRUE(d3d_recorded("Present").empty());
  EXPECT_EQ(d3d_recorded("Reset").size(), 1u) << "the reset is tried again";
  // With the leak gone, the next redraw does everything in one call: its retry of the reset
  // succeeds, the pending flag is cleared, and it goes on to draw and present once.
  leak->Release();
  d3d_recorded_calls.clear();
  redraw_splash();
  EXPECT_FALSE(d3d_reset_pending);
  EXPECT_EQ(d3d_recorded("BeginScene").size(), 1u);
  EXPECT_EQ(d3d_recorded("Present").size(), 1u);
  close_font();
  common_vb_writer.release();
}

TEST_F(DeviceTest, ForcedLostDeviceDrawsNothingUntilItCanBeReset) {
  // A screen-sized target and a dynamic buffer, which must both have their device objects again
  // after each recovery.
  Texture* rt = create_render_target(0, 0, 1);
  VertexBuffer* dyn = create_vertex_buffer(256, BUF_DYNAMIC);
  ASSERT_TRUE(rt && dyn);

  // Found through the frame query, and without it (limit off) as well.
  for (bool limit : {true, false}) {
    SCOPED_TRACE(limit ? "frame limit on" : "frame limit off");
    d3d_limit_buffered_frames = limit;
    // Each pass looks only at its own part of the log. Otherwise the resize lines of the first
    // pass would break the "no reset" check of the second and satisfy its "resized" check too
    // early.
    log_start = rdtest::log_text().size();
    d3d_test_lose_device();
    // Drawing and checking are repeated to show that the lost state holds: neither call recovers
    // by itself while a reset is not allowed.
    EXPECT_FALSE(draw_frame(0));
    EXPECT_FALSE(check_device_lost());
    EXPECT_FALSE(draw_frame(0));
    EXPECT_FALSE(check_device_lost());
    EXPECT_EQ(new_log().find("=== resizing"), std::string::npos);  // no reset while lost

    d3d_test_allow_reset();
    // Even when a reset has become possible, draw_frame only refuses the frame. It is
    // check_device_lost that performs the reset, so the main loop must call it to get going again.
    EXPECT_FALSE(draw_frame(0));
    EXPECT_TRUE(check_device_lost());
    EXPECT_NE(new_log().find("resized d3d to 320x200 windowed\n"), std::string::npos);
    EXPECT_NE(rt->tex, nullptr);
    EXPECT_NE(dyn->buffer, nullptr);
    flush_gpu();
    EXPECT_TRUE(draw_frame(0));
    present_frame();
    EXPECT_TRUE(check_device_lost());
  }
  release_vertex_buffer(dyn);
}

TEST_F(DeviceTest, ResetRecreatesDefaultPoolAndKeepsManagedResources) {
  // A size of 0 by 0 makes the target follow the screen, while the 64 by 32 one must keep its size
  // through the reset.
  Texture* screen = create_render_target(0, 0, 1);
  Texture* fixed = create_render_target(64, 32, 8);
  Texture* dyn_tex = create_dynamic_texture(16, 16, 1);
  Texture* managed = create_managed_texture(8, 8);
  VertexBuffer* stat = create_vertex_buffer(64, BUF_STATIC);
  VertexBuffer* dyn = create_vertex_buffer(64, BUF_DYNAMIC);
  IndexBuffer* dyn_ib = create_index_buffer(12, BUF_DYNAMIC);
  ASSERT_TRUE(screen && fixed && dyn_tex && managed && stat && dyn && dyn_ib);
  uint8_t* p = static_cast<uint8_t*>(lock_vertex_buffer(stat, 0, 0));
  ASSERT_NE(p, nullptr);
  // The bytes run from 0 to 189 in steps of 3 without wrapping, so each of the 64 differs and lost
  // or shifted data is noticed below.
  for (int i = 0; i < 64; i++) p[i] = uint8_t(i * 3);
  unlock_vertex_buffer(stat);
  // Kept to show that the managed texture is still the same object afterwards and was not made
  // anew.
  IDirect3DTexture9* managed_tex = managed->tex;
  set_render_target(screen, 0, true);  // bound targets must not block the reset
  set_texture(0, fixed);
  set_vertex_buffer(0, dyn, 0, 16);
  set_index_buffer(dyn_ib);
  // A non-default filter, so that the check after the reset proves the sampler defaults are in
  // force again.
  d3d->SetSamplerState(3, D3DSAMP_MAGFILTER, D3DTEXF_POINT);

  // The reset is not forced here. The changed size alone is enough to trigger it.
  ASSERT_TRUE(resize_d3d(400, 300, false, false));
  EXPECT_EQ(d3d_wd, 400);
  EXPECT_EQ(d3d_ht, 300);
  EXPECT_EQ(rdtest::level0_size(screen), std::make_pair(400u, 300u));
  // The record keeps its zeros although the texture is now 400 by 300. Storing the real size here
  // would stop it from following the next resize.
  EXPECT_EQ(screen->width, 0);
  EXPECT_EQ(screen->height, 0);
  EXPECT_EQ(rdtest::level0_size(fixed), std::make_pair(64u, 32u));
  EXPECT_NE(dyn_tex->tex, nullptr);
  EXPECT_EQ(managed->tex, managed_tex);
  D3DSURFACE_DESC desc{};
  scene_depth_surface->GetDesc(&desc);
  EXPECT_EQ(desc.Width, 400u);
  EXPECT_EQ(sampler_state(3, D3DSAMP_MAGFILTER), DWORD(D3DTEXF_LINEAR));

  // The static buffer keeps its data; the dynamic handles stay and lock again.
  void* read = nullptr;
  ASSERT_EQ(stat->buffer->Lock(0, 0, &read, D3DLOCK_READONLY), D3D_OK);
  for (int i = 0; i < 64; i++) ASSERT_EQ(static_cast<uint8_t*>(read)[i], uint8_t(i * 3)) << i;
  stat->buffer->Unlock();
  EXPECT_EQ(dyn, &vertex_buffers[dyn - vertex_buffers]);
  EXPECT_TRUE(dyn->used);
  EXPECT_NE(lock_vertex_buffer(dyn, 0, 0), nullptr);
  unlock_vertex_buffer(dyn);
  EXPECT_NE(lock_index_buffer(dyn_ib, 0, 0), nullptr);
  unlock_index_buffer(dyn_ib);
  EXPECT_TRUE(draw_frame(0));
}

TEST_F(DeviceTest, ResizeSkipsUnchangedSizeUnlessForcedAndKeepsSizeForZeroClient) {
  start_recording();
  EXPECT_TRUE(resize_d3d(W, H, false, false));
  // A client area of 0 by 0, as a minimised window has, means "keep the current size" in windowed
  // mode. It therefore counts as unchanged and causes no reset.
  EXPECT_TRUE(resize_d3d(0, 0, false, false));
  EXPECT_TRUE(d3d_recorded("Reset").empty());
  EXPECT_EQ(d3d_wd, W);
  EXPECT_EQ(d3d_ht, H);
  EXPECT_TRUE(resize_d3d(W, H, false, true));
  ASSERT_EQ(d3d_recorded("Reset").size(), 1u);
  EXPECT_EQ(d3d_recorded("Reset")[0]->args[0], W);
  EXPECT_EQ(d3d_recorded("Reset")[0]->args[1], H);
  // Exactly one line since before the device was made: neither init_d3d nor the two skipped calls
  // may log a resize.
  EXPECT_EQ(count_of(new_log(), "=== resizing d3d to 320x200 windowed\n"), 1);
}

TEST_F(DeviceTest, LeakedDefaultPoolResourceFailsResetUntilReleased) {
  Texture* rt = create_render_target(0, 0, 1);
  ASSERT_NE(rt, nullptr);
  IDirect3DTexture9* leak = nullptr;
  ASSERT_EQ(d3d->CreateTexture(8, 8, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &leak, nullptr), D3D_OK);

  EXPECT_FALSE(resize_d3d(400, 300, false, true));
  EXPECT_NE(new_log().find("Reset failed (code 0x8876086C)\n"), std::string::npos);
  EXPECT_TRUE(d3d_reset_pending);
  EXPECT_EQ(d3d_wd, W);  // the old size stays until a reset succeeds
  // The program's own default-pool objects are released before Reset is tried. After a failure the
  // records therefore remain, but their device pointers are null until a later reset succeeds.
  EXPECT_EQ(rt->tex, nullptr);
  EXPECT_EQ(scene_depth_surface, nullptr);
  EXPECT_FALSE(draw_frame(0));
  EXPECT_FALSE(check_device_lost());  // the retry fails again while the leak lives

  leak->Release();
  // No new resize_d3d call is needed; the check itself repeats the pending reset and recreates the
  // target and the depth surface.
  EXPECT_TRUE(check_device_lost());
  EXPECT_FALSE(d3d_reset_pending);
  EXPECT_NE(rt->tex, nullptr);
  EXPECT_NE(scene_depth_surface, nullptr);
  EXPECT_TRUE(draw_frame(0));
  present_frame();

  // A pending reset (a failed recreation after Reset itself succeeded) stops frames
  // and is retried by the next check even though the device reports no loss.
  d3d_reset_pending = true;
  EXPECT_FALSE(draw_frame(0));
  start_recording();
  EXPECT_TRUE(check_device_lost());
  EXPECT_EQ(d3d_recorded("Reset").size(), 1u);
  EXPECT_TRUE(draw_frame(0));
}

// In Direct3D 9 a texture's surface shares the texture's reference count, so holding the surface
// keeps the texture alive after the program has released its own reference.
TEST_F(DeviceTest, HeldSurfaceOfRenderTargetIsALeakToo) {
  Texture* rt = create_render_target(32, 32, 1);
  ASSERT_NE(rt, nullptr);
  IDirect3DSurface9* held = nullptr;
  ASSERT_EQ(rt->tex->GetSurfaceLevel(0, &held), D3D_OK);
  // The size is unchanged, so without the last argument the call would return true and never reach
  // Reset.
  EXPECT_FALSE(resize_d3d(W, H, false, true));
  held->Release();
  EXPECT_TRUE(check_device_lost());
  EXPECT_EQ(rdtest::level0_size(rt), std::make_pair(32u, 32u));
}

TEST_F(DeviceTest, WindowModeSwitchUsesDesktopSizeForFullScreenWithoutSize) {
  D3DDISPLAYMODE desktop{};
  ASSERT_EQ(direct3d->GetAdapterDisplayMode(0, &desktop), D3D_OK);
  Texture* screen = create_screen_render_target();
  ASSERT_NE(screen, nullptr);

  // In full screen a zero size stands for the desktop's size, unlike in windowed mode, where it
  // keeps the current one.
  ASSERT_TRUE(resize_d3d(0, 0, true, true));
  EXPECT_TRUE(isFullscreen);
  EXPECT_EQ(d3d_wd, int(desktop.Width));
  EXPECT_EQ(d3d_ht, int(desktop.Height));
  EXPECT_EQ(rdtest::level0_size(screen), std::make_pair(desktop.Width, desktop.Height));
  EXPECT_TRUE(draw_frame(0));
  present_frame();

  ASSERT_TRUE(resize_d3d(W, H, false, true));
  EXPECT_FALSE(isFullscreen);
  EXPECT_EQ(d3d_wd, W);
  EXPECT_EQ(rdtest::level0_size(screen), std::make_pair(UINT(W), UINT(H)));
  EXPECT_NE(new_log().find("resized d3d to 320x200 windowed\n"), std::string::npos);
}

TEST_F(DeviceTest, FlushWaitsAndReturnsWithoutItsQuery) {
  // Gives the GPU some work for flush_gpu to wait on.
  d3d->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0);
  flush_gpu();
  BOOL done = FALSE;
  // With no flush flag GetData only asks, and S_OK means the query has already finished. This
  // shows that flush_gpu waited and did not merely issue it.
  EXPECT_EQ(flush_query->GetData(&done, sizeof(done), 0), S_OK);
  release_frame_queries();
  flush_gpu();  // returns instead of stopping
  EXPECT_TRUE(draw_frame(0));  // frames do not need the queries either
}

TEST(DeviceFormats, CodeTable) {
  // The position in this table is the format code, so code 1 is A8R8G8B8 and code 11 is the last
  // valid one. Reordering the codes would change what existing callers get.
  const D3DFORMAT expect[] = {D3DFMT_UNKNOWN,       D3DFMT_A8R8G8B8, D3DFMT_A4R4G4B4, D3DFMT_A1R5G5B5,
                              D3DFMT_R5G6B5,        D3DFMT_G16R16,   D3DFMT_R16F,     D3DFMT_G16R16F,
                              D3DFMT_A16B16G16R16F, D3DFMT_R32F,     D3DFMT_G32R32F,  D3DFMT_A32B32G32R32F};
  for (int code = 0; code < 12; code++) EXPECT_EQ(get_d3d_format(code), expect[code]) << code;
  // Just below the range, just above it, and far outside. They give the same result as code 0, so
  // a caller cannot tell an invalid code from the unknown format.
  for (int code : {-1, 12, 100}) EXPECT_EQ(get_d3d_format(code), D3DFMT_UNKNOWN) << code;
}

TEST_F(DeviceTest, BlendableFormatsAndDisplayModes) {
  EXPECT_TRUE(is_blendable_rt_format(TEXFMT_A16B16G16R16F));
  EXPECT_TRUE(is_blendable_rt_format(TEXFMT_A8R8G8B8));
  EXPECT_FALSE(is_blendable_rt_format(0));

  DynArray<D3dMode> modes;
  // An invented size placed in the list first shows that get_d3d_modes adds to what is there and
  // neither clears nor reorders it.
  modes.push_back(D3dMode{12345, 678});
  get_d3d_modes(modes);
  ASSERT_GE(modes.size(), 1);
  EXPECT_EQ(modes[0].width, 12345);
  // An adapter can report one size several times, for example once for each refresh rate, so each
  // pair is compared to show that a size is listed once.
  for (int i = 0; i < modes.size(); i++)
    for (int j = i + 1; j < modes.size(); j++)
      EXPECT_FALSE(modes[i].width == modes[j].width && modes[i].height == modes[j].height) << i << " " << j;
  // A second pass over the same list adds nothing: known sizes take part in the test.
  int n = modes.size();
  get_d3d_modes(modes);
  EXPECT_EQ(modes.size(), n);
}

}  // namespace
