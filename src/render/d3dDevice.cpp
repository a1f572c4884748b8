// The Direct3D device: creation for the game window, the shared depth surface,
// the frame queries that keep the GPU at most two frames behind, scenes and
// presentation, the lost-device check, the reset sequence and shut-down.
#include "render/d3dDevice.h"

#include "core/debug.h"
#include "game/frameCompose.h"
#include "game/mainLoop.h"
#include "render/d3dVbuf.h"
#include "render/shaders.h"
#include "render/texture.h"

// Owns the program's one Direct3D 9 device and carries it from creation through frames, loss and
// reset to release. init_d3d and resize_d3d run the same helpers for present parameters, depth
// surface, queries and sampler states, and these helpers read d3d_wd, d3d_ht and isFullscreen, so
// the globals must be right beforehand. A failed reset sets d3d_reset_pending, which stops
// draw_frame until check_device_lost gets a reset through. close_d3d undoes it all and also clears
// up after a failed init_d3d.
IDirect3D9* direct3d = nullptr;
IDirect3DDevice9* d3d = nullptr;
D3DFORMAT back_buffer_format = D3DFMT_UNKNOWN;
bool d3d_limit_buffered_frames = true;
IDirect3DSurface9* scene_depth_surface = nullptr;
IDirect3DQuery9* frame_queries[2] = {nullptr, nullptr};
int frame_query_index = 0;
IDirect3DQuery9* flush_query = nullptr;
bool d3d_reset_pending = false;

bool d3d_multisample_enabled = false;
bool d3d_no_scene_surface = false;

static HWND d3d_window = nullptr;
static char d3d_init_failure[160] = "";

// Why the last init_d3d failed, for the fatal message of start-up.
static bool init_failed(const char* what, HRESULT hr) {
  if (hr)
    std::snprintf(d3d_init_failure, sizeof(d3d_init_failure), "%s (code 0x%08X)", what, unsigned(hr));
  else
    std::snprintf(d3d_init_failure, sizeof(d3d_init_failure), "%s", what);
  debug("init d3d failed: %s", d3d_init_failure);
  // The text is formatted first and close_d3d leaves it alone, so d3d_init_error can still return
  // it once the partly built device is gone.
  close_d3d();
  return false;
}

template <class T>
static void release_ptr(T*& p) {
  if (p) p->Release();
  p = nullptr;
}

// The code indexes the table directly, so the order must follow the TEXFMT_ values: code 8 yields
// D3DFMT_A16B16G16R16F. Entry 0 is a filler that the range check never reaches.
D3DFORMAT get_d3d_format(int code) {
  static const D3DFORMAT formats[] = {
      D3DFMT_UNKNOWN,      D3DFMT_A8R8G8B8, D3DFMT_A4R4G4B4, D3DFMT_A1R5G5B5, D3DFMT_R5G6B5,        D3DFMT_G16R16,
      D3DFMT_R16F,         D3DFMT_G16R16F,  D3DFMT_A16B16G16R16F, D3DFMT_R32F, D3DFMT_G32R32F,
      D3DFMT_A32B32G32R32F,
  };
  if (code < 1 || code >= int(sizeof(formats) / sizeof(formats[0]))) return D3DFMT_UNKNOWN;
  return formats[code];
}

bool is_blendable_rt_format(int code) {
  if (!direct3d) return false;
  return SUCCEEDED(direct3d->CheckDeviceFormat(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, back_buffer_format,
                                               D3DUSAGE_RENDERTARGET | D3DUSAGE_QUERY_POSTPIXELSHADER_BLENDING,
                                               D3DRTYPE_TEXTURE, get_d3d_format(code)));
}

// Sizes already in the caller's array count as known too, so a second call adds no duplicates. A
// 1920x1080 mode offered at 60 and 144 Hz is appended once.
void get_d3d_modes(DynArray<D3dMode>& modes) {
  if (!direct3d) return;
  D3DDISPLAYMODE cur;
  D3DFORMAT format = D3DFMT_X8R8G8B8;
  if (SUCCEEDED(direct3d->GetAdapterDisplayMode(D3DADAPTER_DEFAULT, &cur))) format = cur.Format;
  UINT n = direct3d->GetAdapterModeCount(D3DADAPTER_DEFAULT, format);
  for (UINT i = 0; i < n; i++) {
    D3DDISPLAYMODE m;
    if (FAILED(direct3d->EnumAdapterModes(D3DADAPTER_DEFAULT, format, i, &m))) continue;
    bool known = false;
    for (const D3dMode& k : modes)
      if (k.width == int(m.Width) && k.height == int(m.Height)) known = true;
    if (!known) modes.push_back(D3dMode{int(m.Width), int(m.Height)});
  }
}

// Has to run after creation and after each reset, since both leave the samplers at Direct3D's
// defaults of point filtering and wrapped addressing.
void set_default_sampler_states() {
  G_ASSERT(d3d);
  for (DWORD s = 0; s < 16; s++) {
    d3d->SetSamplerState(s, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
    d3d->SetSamplerState(s, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
    d3d->SetSamplerState(s, D3DSAMP_MIPFILTER, D3DTEXF_LINEAR);
    d3d->SetSamplerState(s, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
    d3d->SetSamplerState(s, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
    d3d->SetSamplerState(s, D3DSAMP_ADDRESSW, D3DTADDRESS_CLAMP);
  }
}

// wd and ht go in and out: in full screen, if either is below 1, both become the desktop's, so 0x0
// on a 1920x1080 desktop comes back as 1920x1080. In a window they stay as passed and the back
// buffer size stays 0, which makes CreateDevice use the client area.
void fill_present_params(D3DPRESENT_PARAMETERS& params, int& wd, int& ht) {
  params = D3DPRESENT_PARAMETERS{};
  params.SwapEffect = D3DSWAPEFFECT_DISCARD;
  params.Windowed = !isFullscreen;
  params.PresentationInterval = app_use_vsync ? D3DPRESENT_INTERVAL_ONE : D3DPRESENT_INTERVAL_IMMEDIATE;
  params.BackBufferFormat = D3DFMT_UNKNOWN;
  params.EnableAutoDepthStencil = FALSE;
  params.MultiSampleType = D3DMULTISAMPLE_NONE;
  params.BackBufferCount = 0;
  params.hDeviceWindow = d3d_window;

  D3DDISPLAYMODE mode;
  if (direct3d && SUCCEEDED(direct3d->GetAdapterDisplayMode(D3DADAPTER_DEFAULT, &mode))) {
    params.BackBufferFormat = mode.Format;
    if (isFullscreen) {
      if (wd < 1 || ht < 1) {
        wd = int(mode.Width);
        ht = int(mode.Height);
      }
      params.BackBufferWidth = UINT(wd);
      params.BackBufferHeight = UINT(ht);
    }
  }
}

// Overwrites scene_depth_surface without releasing it, so release_scene_surfaces has to come
// first. The surface is only created here, not bound to the device.
bool create_scene_surfaces() {
  G_ASSERT(d3d);
  HRESULT hr = d3d->CreateDepthStencilSurface(UINT(d3d_wd), UINT(d3d_ht), D3DFMT_D24S8, D3DMULTISAMPLE_NONE, 0, FALSE,
                                              &scene_depth_surface, nullptr);
  if (FAILED(hr)) {
    scene_depth_surface = nullptr;
    debug("FAILED to create scene z-buffer surface (code 0x%08X)", unsigned(hr));
    return false;
  }
  return true;
}

void release_scene_surfaces() { release_ptr(scene_depth_surface); }

void create_frame_queries() {
  G_ASSERT(d3d);
  for (IDirect3DQuery9*& q : frame_queries) {
    if (FAILED(d3d->CreateQuery(D3DQUERYTYPE_EVENT, &q))) q = nullptr;
    // Ended once at creation, so that the first draw_frame to poll it finds an event to complete.
    // flush_query needs no such start because flush_gpu issues it before waiting.
    if (q) q->Issue(D3DISSUE_END);
  }
  if (FAILED(d3d->CreateQuery(D3DQUERYTYPE_EVENT, &flush_query))) flush_query = nullptr;
}

void release_frame_queries() {
  release_ptr(flush_query);
  release_ptr(frame_queries[0]);
  release_ptr(frame_queries[1]);
}

// The full-screen window shows the back buffer at its own size, as a display mode would.
static void sync_window_fullscreen_size() {
  if (isFullscreen && d3d_window) window_set_fullscreen_size(d3d_window, d3d_wd, d3d_ht);
}

// The device layer's diagnostics go to the debug log like the renderer's own.
static void log_d3d_layer_line(const char* line) { debug("d3d9: %s", line); }

// Each failure leaves through init_failed, so a false return means that the device is closed again
// and d3d_init_error has the reason.
bool init_d3d(HWND window, int wd, int ht) {
  close_d3d();
  if (!d3d_log_hook) d3d_log_hook = log_d3d_layer_line;
  d3d_init_failure[0] = 0;
  d3d_window = window;
  direct3d = Direct3DCreate9(D3D_SDK_VERSION);
  if (!direct3d) return init_failed("no Direct3D (the video system cannot be started)", 0);

  D3DPRESENT_PARAMETERS params;
  fill_present_params(params, wd, ht);
  HRESULT hr =
      direct3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, window, D3DCREATE_HARDWARE_VERTEXPROCESSING, &params, &d3d);
  if (FAILED(hr)) {
    debug("failed HARDWARE_VERTEXPROCESSING, trying software one");
    // CreateDevice may write back into the parameters, so the second attempt starts from a fresh
    // set.
    fill_present_params(params, wd, ht);
    hr = direct3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, window, D3DCREATE_SOFTWARE_VERTEXPROCESSING,
                                &params, &d3d);
    if (FAILED(hr)) {
      // init_failed runs close_d3d, which releases any non-null device, so the pointer is cleared
      // first.
      d3d = nullptr;
      return init_failed("the adapter refused the device for the window", hr);
    }
  }
  // A windowed back buffer of no given size takes the window's; keep what was chosen.
  if (wd < 1 || ht < 1) {
    wd = int(params.BackBufferWidth);
    ht = int(params.BackBufferHeight);
  }
  d3d_wd = wd;
  d3d_ht = ht;
  back_buffer_format = params.BackBufferFormat;
  d3d_reset_pending = false;
  frame_query_index = 0;
  debug("starting d3d in %dx%d", wd, ht);

  if (!create_scene_surfaces()) return init_failed("no depth surface of the back buffer's size", 0);
  create_frame_queries();
  set_default_sampler_states();
  init_shader_compiler();
  sync_window_fullscreen_size();
  debug("init d3d ok (%dx%d)", wd, ht);
  return true;
}

const char* d3d_init_error() { return d3d_init_failure; }

void start_d3d(HWND window, int wd, int ht) {
  if (!init_d3d(window, wd, ht)) fatal("Can't create the Direct3D device: %s", d3d_init_failure);
}

// Resources go before the device, so that the count returned by its Release can reveal leaks.
// init_d3d starts with this call, so it must also work with nothing open.
void close_d3d() {
  debug("close d3d");
  release_frame_queries();
  release_all_textures();
  release_all_buffers();
  release_vertex_decls();
  close_shaders();
  release_scene_surfaces();
  if (d3d) {
    // Everything of the program's is released by now; what is left leaked.
    ULONG alive = d3d->Release();
    if (alive) debug("d3d device closed with %u object(s) still alive", unsigned(alive));
    d3d = nullptr;
  }
  release_ptr(direct3d);
  d3d_reset_pending = false;
}

bool draw_frame(float t) {
  if (!d3d || d3d_reset_pending) return false;
  if (d3d_limit_buffered_frames && frame_queries[frame_query_index]) {
    // This query was ended two drawn frames ago: frame 2 polls query 0, ended after frame 0, while
    // frame 1 may still be running. S_FALSE means the GPU has not got that far, and the frame is
    // skipped instead of blocking the caller.
    HRESULT hr = frame_queries[frame_query_index]->GetData(nullptr, 0, D3DGETDATA_FLUSH);
    if (hr == S_FALSE || hr == D3DERR_DEVICELOST) return false;
  } else if (FAILED(d3d->TestCooperativeLevel())) {
    // Without the query nothing else notices a lost device; the main loop's check resets it.
    return false;
  }
  if (FAILED(d3d->BeginScene())) return false;

  d3d->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
  d3d->SetRenderState(D3DRS_LIGHTING, FALSE);
  d3d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
  d3d->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  d3d->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
  d3d->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
  d3d->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
  d3d->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);

  draw_game_frame(t);

  d3d->EndScene();
  if (frame_queries[frame_query_index]) frame_queries[frame_query_index]->Issue(D3DISSUE_END);
  // Only a drawn frame moves on; after an early return the next call polls the same query again.
  frame_query_index = (frame_query_index + 1) % 2;
  return true;
}

void present_frame() {
  if (d3d) d3d->Present(nullptr, nullptr, nullptr, nullptr);
}

// True means the device can be drawn on, if need be after a reset made here. While it reports
// D3DERR_DEVICELOST it cannot be reset yet, so the caller has to ask again later.
bool check_device_lost() {
  if (!d3d) return false;
  HRESULT hr = d3d->TestCooperativeLevel();
  if (hr == D3D_OK && !d3d_reset_pending) return true;
  // Forced, because size and mode are unchanged and resize_d3d could otherwise return without
  // resetting.
  if (hr == D3D_OK || hr == D3DERR_DEVICENOTRESET) return resize_d3d(d3d_wd, d3d_ht, isFullscreen, true);
  return false;
}

// Back buffer as target 0, no other targets and no depth surface, so that the
// device holds no reference on a resource the reset has to release.
static void unbind_targets() {
  IDirect3DSurface9* bb = nullptr;
  if (SUCCEEDED(d3d->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &bb)) && bb) {
    d3d->SetRenderTarget(0, bb);
    // GetBackBuffer added a reference, and Reset fails while one is still held.
    bb->Release();
  }
  for (DWORD i = 1; i < D3D_MAX_RENDER_TARGETS; i++) d3d->SetRenderTarget(i, nullptr);
  d3d->SetDepthStencilSurface(nullptr);
}

// In a window, a 0 in either dimension keeps the current size for both, so 0x600 means d3d_wd by
// d3d_ht. Without forced, a request that changes nothing returns true at once.
bool resize_d3d(int wd, int ht, bool fullscreen, bool forced) {
  if (!d3d) return false;
  if ((wd == 0 || ht == 0) && !fullscreen) {
    wd = d3d_wd;
    ht = d3d_ht;
  }
  if (!forced && !d3d_reset_pending && wd == d3d_wd && ht == d3d_ht && fullscreen == isFullscreen) return true;
  debug("=== resizing d3d to %dx%d %s", wd, ht, fullscreen ? "fullscreen" : "windowed");

  // Reset fails while default-pool resources are alive, and a bound one is kept alive by the
  // device. That is why the unbinding comes first and the releases follow, all ahead of Reset.
  unbind_targets();
  release_dynamic_buffers();
  release_default_pool_textures();
  release_frame_queries();
  release_scene_surfaces();

  // fill_present_params reads this global, so the mode has to change before that call.
  isFullscreen = fullscreen;
  D3DPRESENT_PARAMETERS params;
  fill_present_params(params, wd, ht);
  params.BackBufferWidth = UINT(wd);
  params.BackBufferHeight = UINT(ht);
  HRESULT hr = d3d->Reset(&params);
  if (FAILED(hr)) {
    debug("Reset failed (code 0x%08X)", unsigned(hr));
    // What was released above stays released, so the flag keeps draw_frame out until
    // check_device_lost has retried the reset.
    d3d_reset_pending = true;
    return false;
  }

  // The new size is stored only after a successful Reset, and before create_scene_surfaces, which
  // reads it.
  d3d_wd = wd;
  d3d_ht = ht;
  back_buffer_format = params.BackBufferFormat;
  recreate_default_pool_textures();
  recreate_dynamic_buffers();
  if (!create_scene_surfaces()) {
    debug("failed to recreate scene RT");
    d3d_reset_pending = true;
    return false;
  }
  create_frame_queries();
  frame_query_index = 0;
  set_default_sampler_states();
  d3d_reset_pending = false;
  sync_window_fullscreen_size();

  debug("resized d3d to %dx%d %s", wd, ht, fullscreen ? "fullscreen" : "windowed");
  after_device_reset();
  return true;
}

void redraw_splash() {
  app_pump_messages();
  if (!d3d) return;
  // After a failed reset the dynamic buffers and targets are released: retry the
  // reset, and draw nothing while the device is not usable.
  if ((d3d_reset_pending || FAILED(d3d->TestCooperativeLevel())) && !check_device_lost()) return;
  if (SUCCEEDED(d3d->BeginScene())) {
    d3d->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
    draw_splash();
    d3d->EndScene();
  }
  d3d->Present(nullptr, nullptr, nullptr, nullptr);
}
