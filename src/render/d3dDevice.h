// The Direct3D device of the program: creation for the game window, the shared
// depth surface, the two-frame GPU limit, scenes and presentation, lost-device
// checks and the reset sequence, shut-down, format codes and display modes.
#pragma once
#include "cont/zu_dynArray.h"
#include "d3d9/d3d9.h"
#include "render/d3dSize.h"

extern IDirect3D9* direct3d;                     // null when closed
extern IDirect3DDevice9* d3d;                    // null when closed
extern D3DFORMAT back_buffer_format;             // adapter format, also the back buffer's
extern bool isFullscreen;                        // presentation mode (defined with the main window)
extern bool app_use_vsync;                       // read when present parameters are built
extern bool d3d_limit_buffered_frames;           // at most two frames in flight (initially true)
extern IDirect3DSurface9* scene_depth_surface;   // the shared D24S8 depth-stencil surface
extern IDirect3DQuery9* frame_queries[2];        // one event query per buffered frame
extern int frame_query_index;                    // the query the next frame waits on, then issues
extern IDirect3DQuery9* flush_query;             // flush_gpu's event query
// Set when a reset failed: the next check_device_lost retries it even while the
// device itself reports no loss.
extern bool d3d_reset_pending;

extern bool d3d_multisample_enabled;  // multisampling of the back buffer
extern bool d3d_no_scene_surface;     // leave out the separate scene render-target surface

// Texture format codes 1..11 of textures and render targets.
enum {
  TEXFMT_A8R8G8B8 = 1,
  TEXFMT_A4R4G4B4 = 2,
  TEXFMT_A1R5G5B5 = 3,
  TEXFMT_R5G6B5 = 4,
  TEXFMT_G16R16 = 5,
  TEXFMT_R16F = 6,
  TEXFMT_G16R16F = 7,
  TEXFMT_A16B16G16R16F = 8,
  TEXFMT_R32F = 9,
  TEXFMT_G32R32F = 10,
  TEXFMT_A32B32G32R32F = 11,
};
D3DFORMAT get_d3d_format(int code);  // D3DFMT_UNKNOWN for any other code
bool is_blendable_rt_format(int code);

struct D3dMode {
  int width, height;
};
// Appends the adapter's distinct display sizes (refresh rates collapse).
void get_d3d_modes(DynArray<D3dMode>& modes);

bool init_d3d(HWND window, int wd, int ht);
const char* d3d_init_error();  // why the last init_d3d failed, "" after success
// Start-up's init_d3d: without a device nothing can go on, so a failure is fatal
// ("Can't create the Direct3D device: " and why).
void start_d3d(HWND window, int wd, int ht);
void close_d3d();
bool resize_d3d(int wd, int ht, bool fullscreen, bool forced);
bool check_device_lost();
bool draw_frame(float t);  // calls draw_game_frame(t) inside a scene
void present_frame();
void redraw_splash();      // pumps messages, draws draw_splash() and presents at once
void set_default_sampler_states();

// Steps shared by creation and reset.
void fill_present_params(D3DPRESENT_PARAMETERS& params, int& wd, int& ht);
bool create_scene_surfaces();
void release_scene_surfaces();
void create_frame_queries();
void release_frame_queries();
