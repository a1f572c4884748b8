// The Direct3D object: SDL's video subsystem behind it, the adapter's display modes,
// format checks, and the window hooks (resolver, test windows, log).
#include <SDL.h>

#include <algorithm>
#include <cstdio>

#include "d3d9_gl.h"

// Answers adapter queries from SDL's display 0 and passes device creation on to create_device with
// an SDL window. Direct3DCreate9 takes one reference on SDL's video subsystem and lastRelease
// gives it back; a test window holds a reference of its own, so either can go first. Window
// handles go through window_of, which tries the test windows, then the resolver hook, then the
// linked window layer, and last a plain cast. Failure messages go through log to d3d_log_hook, or
// to stderr when no hook is set.
SDL_Window* (*d3d_window_resolver)(HWND window) = nullptr;
// Present when the window layer is linked into the program.
extern SDL_Window* window_sdl_handle(HWND hwnd) __attribute__((weak));
void (*d3d_log_hook)(const char* line) = nullptr;

namespace d3d9gl {

HRESULT create_device(IDirect3D9* d3d, SDL_Window* window, DWORD flags, D3DPRESENT_PARAMETERS* pp,
                      IDirect3DDevice9** out);

// Messages longer than 1023 characters are cut. The hook gets a pointer into this stack frame, so
// it must copy the line if it wants to keep it.
void log(const char* fmt, ...) {
  char line[1024];
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(line, sizeof line, fmt, ap);
  va_end(ap);
  if (d3d_log_hook)
    d3d_log_hook(line);
  else
    fprintf(stderr, "d3d9: %s\n", line);
}

namespace {
// Their HWND is the SDL_Window pointer itself, so window_of has to look here before it asks a
// resolver that may not know them.
std::vector<SDL_Window*> test_windows;

// Goes by colour depth alone: 24 and 32 bits both end up as X8R8G8B8.
D3DFORMAT mode_format(Uint32 sdlFormat) {
  switch (SDL_BITSPERPIXEL(sdlFormat)) {
    case 15: return D3DFMT_X1R5G5B5;
    case 16: return D3DFMT_R5G6B5;
    default: return D3DFMT_X8R8G8B8;
  }
}

bool adapter_format_ok(D3DFORMAT f) {
  return f == D3DFMT_X8R8G8B8 || f == D3DFMT_A8R8G8B8 || f == D3DFMT_R5G6B5 || f == D3DFMT_X1R5G5B5;
}
}  // namespace

SDL_Window* window_of(HWND h) {
  SDL_Window* w = (SDL_Window*)h;
  if (std::find(test_windows.begin(), test_windows.end(), w) != test_windows.end()) return w;
  if (d3d_window_resolver) return d3d_window_resolver(h);
  // A weak symbol that was not linked has a null address, hence the test before the call.
  if (window_sdl_handle) return window_sdl_handle(h);
  return w;
}

}  // namespace d3d9gl

using namespace d3d9gl;

IDirect3D9* Direct3DCreate9(UINT sdkVersion) {
  if (sdkVersion != D3D_SDK_VERSION) return nullptr;
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    log("SDL video unavailable: %s", SDL_GetError());
    return nullptr;
  }
  return new IDirect3D9();
}

void IDirect3D9::lastRelease() {
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
  delete this;
}

UINT IDirect3D9::GetAdapterCount() { return 1; }

HRESULT IDirect3D9::GetAdapterDisplayMode(UINT adapter, D3DDISPLAYMODE* mode) {
  if (adapter != 0 || !mode) return D3DERR_INVALIDCALL;
  SDL_DisplayMode m;
  if (SDL_GetDesktopDisplayMode(0, &m) != 0) return D3DERR_NOTAVAILABLE;
  *mode = {(UINT)m.w, (UINT)m.h, (UINT)m.refresh_rate, mode_format(m.format)};
  return D3D_OK;
}

// Uses the same filter as EnumAdapterModes, so indices 0 to count - 1 are the ones accepted there.
// An SDL error gives a negative n, and the result is 0.
UINT IDirect3D9::GetAdapterModeCount(UINT adapter, D3DFORMAT format) {
  if (adapter != 0) return 0;
  int n = SDL_GetNumDisplayModes(0), count = 0;
  for (int i = 0; i < n; i++) {
    SDL_DisplayMode m;
    if (SDL_GetDisplayMode(0, i, &m) == 0 && mode_format(m.format) == format) count++;
  }
  return count;
}

HRESULT IDirect3D9::EnumAdapterModes(UINT adapter, D3DFORMAT format, UINT mode, D3DDISPLAYMODE* out) {
  if (adapter != 0 || !out) return D3DERR_INVALIDCALL;
  int n = SDL_GetNumDisplayModes(0);
  UINT k = 0;
  for (int i = 0; i < n; i++) {
    SDL_DisplayMode m;
    if (SDL_GetDisplayMode(0, i, &m) != 0 || mode_format(m.format) != format) continue;
    // k advances only on modes of the wanted format. With depths 32, 16, 32 and X8R8G8B8 asked
    // for, mode 1 is SDL's mode 2.
    if (k++ == mode) {
      *out = {(UINT)m.w, (UINT)m.h, (UINT)m.refresh_rate, format};
      return D3D_OK;
    }
  }
  return D3DERR_INVALIDCALL;
}

HRESULT IDirect3D9::CheckDeviceFormat(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat, DWORD usage,
                                      D3DRESOURCETYPE rtype, D3DFORMAT checkFormat) {
  if (adapter != 0 || !adapter_format_ok(adapterFormat)) return D3DERR_INVALIDCALL;
  if (rtype != D3DRTYPE_TEXTURE && rtype != D3DRTYPE_SURFACE) return D3DERR_NOTAVAILABLE;
  const FormatInfo* fi = format_info(checkFormat);
  if (!fi) return D3DERR_NOTAVAILABLE;
  if (usage & (D3DUSAGE_QUERY_SRGBREAD | D3DUSAGE_QUERY_SRGBWRITE)) return D3DERR_NOTAVAILABLE;
  // Depth formats leave here when depth usage is asked for, and only as surfaces; the next check
  // refuses them for other usages, so the tests below see colour formats only.
  if (usage & D3DUSAGE_DEPTHSTENCIL) return fi->depth && rtype == D3DRTYPE_SURFACE ? D3D_OK : D3DERR_NOTAVAILABLE;
  if (fi->depth) return D3DERR_NOTAVAILABLE;
  if ((usage & (D3DUSAGE_RENDERTARGET | D3DUSAGE_QUERY_POSTPIXELSHADER_BLENDING)) && !fi->renderable)
    return D3DERR_NOTAVAILABLE;
  if ((usage & D3DUSAGE_AUTOGENMIPMAP) && fi->compressed) return D3DERR_NOTAVAILABLE;
  return D3D_OK;
}

HRESULT IDirect3D9::CreateDevice(UINT adapter, D3DDEVTYPE type, HWND focusWindow, DWORD flags,
                                 D3DPRESENT_PARAMETERS* params, IDirect3DDevice9** device) {
  if (!device || !params || adapter != 0) return D3DERR_INVALIDCALL;
  *device = nullptr;
  // The device window takes precedence; the focus window is used only when that one is null.
  HWND h = params->hDeviceWindow ? params->hDeviceWindow : focusWindow;
  SDL_Window* w = h ? window_of(h) : nullptr;
  if (!w) return D3DERR_INVALIDCALL;
  return create_device(this, w, flags, params, device);
}

HWND d3d_create_test_window(int w, int h) {
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return nullptr;
  SDL_Window* win = SDL_CreateWindow("d3d9 test", 0, 0, w, h, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
  if (!win) {
    log("can't create test window: %s", SDL_GetError());
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return nullptr;
  }
  test_windows.push_back(win);
  return (HWND)win;
}

void d3d_destroy_test_window(HWND window) {
  auto it = std::find(test_windows.begin(), test_windows.end(), (SDL_Window*)window);
  // An unknown or already destroyed handle is ignored, so the SDL reference is given back once per
  // window.
  if (it == test_windows.end()) return;
  test_windows.erase(it);
  SDL_DestroyWindow((SDL_Window*)window);
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
}
