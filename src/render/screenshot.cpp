// Screenshots: the front-buffer capture into a desktop-sized scratch surface, the
// in-place conversion to opaque R, G, B, A and the PNG file (stb_image_write).
#include "render/screenshot.h"

#include <cstdio>
#include <cstdlib>

#include "core/debug.h"
#include "core/paths.h"
#include "core/timer.h"
#include "game/appWindow.h"
#include "render/d3dDevice.h"
#include "system/system.h"

#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STBI_WRITE_NO_STDIO
#include <stb/stb_image_write.h>

// Saves the visible part of the window as a PNG in the per-user folder. take_screenshot() captures
// the front buffer, builds the path, converts the pixels in place and writes the file. The pixels
// live in this locked surface, so it must stay until the file is written and be released on every
// way out after a successful capture.
static IDirect3DSurface9* screenshot_surface = nullptr;  // locked while it exists

void release_screenshot_surface() {
  if (!screenshot_surface) return;
  screenshot_surface->UnlockRect();
  screenshot_surface->Release();
  screenshot_surface = nullptr;
}

void* capture_front_buffer(int* w, int* h, int* pitch) {
  release_screenshot_surface();
  if (!direct3d || !d3d) return nullptr;
  D3DDISPLAYMODE mode;
  if (FAILED(direct3d->GetAdapterDisplayMode(D3DADAPTER_DEFAULT, &mode))) return nullptr;

  // The front buffer is addressed in screen coordinates, so the client area's corner is converted
  // first.
  POINT corner{0, 0};
  ClientToScreen(get_app_window(), &corner);
  int x = corner.x, y = corner.y, cw = d3d_wd, ch = d3d_ht;
  // Trims the part hanging off the desktop: a window 800 wide at x = -100 becomes 700 wide at x =
  // 0. Nothing visible ends the capture.
  if (x < 0) cw += x, x = 0;
  if (y < 0) ch += y, y = 0;
  if (x + cw > int(mode.Width)) cw = int(mode.Width) - x;
  if (y + ch > int(mode.Height)) ch = int(mode.Height) - y;
  if (cw <= 0 || ch <= 0) return nullptr;

  IDirect3DSurface9* surface = nullptr;
  // GetFrontBufferData delivers the whole screen, so the surface has the display mode's size and
  // not the window's.
  if (FAILED(d3d->CreateOffscreenPlainSurface(mode.Width, mode.Height, D3DFMT_A8R8G8B8, D3DPOOL_SCRATCH, &surface,
                                              nullptr)))
    return nullptr;
  RECT rect{x, y, x + cw, y + ch};
  D3DLOCKED_RECT locked;
  // Locking just the window's rectangle makes pBits point at its top left pixel, while the pitch
  // remains that of the full-width surface.
  if (FAILED(d3d->GetFrontBufferData(0, surface)) || FAILED(surface->LockRect(&locked, &rect, D3DLOCK_READONLY))) {
    surface->Release();
    return nullptr;
  }
  screenshot_surface = surface;
  *w = cw;
  *h = ch;
  *pitch = locked.Pitch;
  return locked.pBits;
}

bool save_png(const char* path, int w, int h, int components, const void* pixels, int pitch) {
  int len = 0;
  unsigned char* png =
      stbi_write_png_to_mem(static_cast<const unsigned char*>(pixels), pitch, w, h, components, &len);
  if (!png) return false;
  bool ok = false;
  if (FILE* f = std::fopen(make_full_path(path), "wb")) {
    ok = std::fwrite(png, 1, size_t(len), f) == size_t(len);
    // fclose is called first so the file is closed even after a short write; its result counts
    // because buffered data can still fail to reach the disk.
    ok = std::fclose(f) == 0 && ok;
  }
  STBIW_FREE(png);
  return ok;
}

TempString<64> screenshot_name(const std::tm* t) {
  if (!t) return TempString<64>("shots/shot.png");
  char name[64];
  // tm_year counts from 1900 and tm_mon from 0, hence the two additions.
  std::snprintf(name, sizeof(name), "shots/shot%4u_%02u_%02u_%02u_%02u_%02u.png", unsigned(t->tm_year + 1900),
                unsigned(t->tm_mon + 1), unsigned(t->tm_mday), unsigned(t->tm_hour), unsigned(t->tm_min),
                unsigned(t->tm_sec));
  return TempString<64>(name);
}

// B, G, R, A rows into opaque R, G, B, A.
static void make_opaque_rgba(void* pixels, int w, int h, int pitch) {
  for (int y = 0; y < h; ++y) {
    // Steps by pitch, as a row in memory is usually longer than w * 4 bytes.
    unsigned char* p = static_cast<unsigned char*>(pixels) + size_t(y) * size_t(pitch);
    for (int x = 0; x < w; ++x, p += 4) {
      unsigned char b = p[0];
      p[0] = p[2];
      p[2] = b;
      p[3] = 255;
    }
  }
}

void take_screenshot() {
  int64_t start = get_ref_time();
  debug("screenshot...");
  int w = 0, h = 0, pitch = 0;
  void* pixels = capture_front_buffer(&w, &h, &pitch);
  // A failed capture leaves no surface behind, so there is nothing to release here.
  if (!pixels) return;

  std::time_t now = std::time(nullptr);
  std::tm local;
  TempString<64> name = screenshot_name(localtime_r(&now, &local));
  TempString<260> path = get_appdata_folder_path(name);
  if (!path.str[0]) {
    release_screenshot_surface();
    debug("failed to save screenshot: the path of the per-user folder is too long");
    return;
  }
  // Opening a file does not create its folder, so this has to come before save_png.
  sys::make_directory(get_appdata_folder_path("shots"));

  make_opaque_rgba(pixels, w, h, pitch);
  bool ok = save_png(path, w, h, 4, pixels, pitch);
  release_screenshot_surface();
  if (ok)
    debug("screenshot captured to '%s' in %d ms", path.c_str(), get_time_msec(get_ref_time() - start));
  else
    debug("failed to save screenshot to '%s'", path.c_str());
}
