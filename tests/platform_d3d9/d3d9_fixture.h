// Test fixture of the device layer: a device on a hidden offscreen window, GLSL
// shaders from strings, render targets read back through system memory.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "d3d9/d3d9.h"
#include "surface_read.h"

namespace d3dtest {

// Position only; the pixel shader writes pc[0].
inline const char* VS_POS =
    "#version 450 core\n"
    "layout(location=0) in vec3 pos;\n"
    "void main() { gl_Position = vec4(pos, 1.0); }\n";
// The array matches the 224 float constants of a D3D9 pixel shader; set_pc0 fills element 0.
inline const char* PS_PC0 =
    "#version 450 core\n"
    "uniform vec4 pc[224];\n"
    "layout(location=0) out vec4 col;\n"
    "void main() { col = pc[0]; }\n";

// Three packed floats, 12 bytes, the layout that D3DFVF_XYZ describes; its size serves as the
// vertex stride.
struct Vertex3 {
  float x, y, z;
};

// Gives each test a fresh device on a window that is shared by the suites. Objects passed through
// keep are released in TearDown before the device, whose reference count must then be zero, so a
// test that forgets to release a surface it fetched by hand can fail there.
class Device : public ::testing::Test {
 protected:
  // Window and back buffer share this size, so pixel (x, y) of read_back_buffer is element y * W +
  // x until a test resets the device to another size.
  static constexpr UINT W = 64, H = 48;
  static HWND window;
  IDirect3D9* d3d = nullptr;
  IDirect3DDevice9* dev = nullptr;
  D3DPRESENT_PARAMETERS pp{};
  std::vector<IUnknown*> owned;  // released before the device

  // A function-local static, so that the hook, a lambda without captures, can reach it. SetUp
  // empties it for each test.
  static std::vector<std::string>& logged() {
    static std::vector<std::string> lines;
    return lines;
  }
  static void SetUpTestSuite() {
    if (!window) window = d3d_create_test_window(W, H);
    d3d_log_hook = [](const char* line) { logged().push_back(line); };
  }

  void SetUp() override {
    logged().clear();
    ASSERT_NE(window, nullptr);
    d3d = Direct3DCreate9(D3D_SDK_VERSION);
    ASSERT_NE(d3d, nullptr);
    pp = params(W, H);
    ASSERT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, window, D3DCREATE_HARDWARE_VERTEXPROCESSING, &pp, &dev), D3D_OK);
    // Recording starts switched off and empty, so calls made while creating the device are not
    // counted.
    d3d_recording = false;
    d3d_recorded_calls.clear();
  }

  void TearDown() override {
    d3d_recording = false;
    // Newest first, and before the device, because a live resource may still hold a reference to
    // it.
    for (auto it = owned.rbegin(); it != owned.rend(); ++it) (*it)->Release();
    owned.clear();
    if (dev) {
      EXPECT_EQ(dev->Release(), 0u);
    }
    if (d3d) d3d->Release();
  }

  // Fields not set here stay zero, which leaves the back-buffer format D3DFMT_UNKNOWN for the
  // device to fill in. The immediate interval keeps Present from waiting for the vertical blank.
  static D3DPRESENT_PARAMETERS params(UINT w, UINT h) {
    D3DPRESENT_PARAMETERS p{};
    p.BackBufferWidth = w;
    p.BackBufferHeight = h;
    p.SwapEffect = D3DSWAPEFFECT_DISCARD;
    p.Windowed = TRUE;
    p.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
    return p;
  }

  // Returns its argument so that a creation can be wrapped in it. Null is not stored, so TearDown
  // can release each entry without a check.
  template <class T>
  T* keep(T* object) {
    if (object) owned.push_back(object);
    return object;
  }

  // The D3D9 signature takes shader tokens, so the GLSL text is passed through a cast. The fixture
  // owns the result; do not release it in the test.
  IDirect3DVertexShader9* vs(const char* glsl) {
    IDirect3DVertexShader9* s = nullptr;
    EXPECT_EQ(dev->CreateVertexShader((const DWORD*)glsl, &s), D3D_OK);
    return keep(s);
  }
  IDirect3DPixelShader9* ps(const char* glsl) {
    IDirect3DPixelShader9* s = nullptr;
    EXPECT_EQ(dev->CreatePixelShader((const DWORD*)glsl, &s), D3D_OK);
    return keep(s);
  }

  // Lives in the default pool, so while it is kept it stands in the way of a Reset.
  IDirect3DTexture9* render_target(UINT w, UINT h, D3DFORMAT f = D3DFMT_A8R8G8B8) {
    IDirect3DTexture9* t = nullptr;
    EXPECT_EQ(dev->CreateTexture(w, h, 1, D3DUSAGE_RENDERTARGET, f, D3DPOOL_DEFAULT, &t, nullptr), D3D_OK);
    return keep(t);
  }

  void set_target(IDirect3DTexture9* t) {
    IDirect3DSurface9* s = nullptr;
    ASSERT_EQ(t->GetSurfaceLevel(0, &s), D3D_OK);
    ASSERT_EQ(dev->SetRenderTarget(0, s), D3D_OK);
    // GetSurfaceLevel added a reference for the caller; the device holds its own while the surface
    // is bound.
    s->Release();
  }

  // A8R8G8B8 pixels of a surface, row 0 (the top) first, as 0xAARRGGBB.
  std::vector<uint32_t> read(IDirect3DSurface9* s) { return qmtest::read_surface(dev, s); }
  std::vector<uint32_t> read(IDirect3DTexture9* t) {
    IDirect3DSurface9* s = nullptr;
    t->GetSurfaceLevel(0, &s);
    std::vector<uint32_t> px = read(s);
    s->Release();
    return px;
  }
  std::vector<uint32_t> read_back_buffer() {
    IDirect3DSurface9* s = nullptr;
    dev->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &s);
    std::vector<uint32_t> px = read(s);
    s->Release();
    return px;
  }

  void set_pc0(float r, float g, float b, float a) {
    float c[4] = {r, g, b, a};
    dev->SetPixelShaderConstantF(0, c, 1);
  }

  // Two triangles covering clip space [x0,x1] x [y0,y1], as a triangle list in D3D9's
  // clockwise order (y up in clip space).
  void draw_rect(float x0, float y0, float x1, float y1) {
    // Top-left, top-right, bottom-left, then top-right, bottom-right, bottom-left: both triangles
    // run clockwise and survive the default culling.
    Vertex3 v[6] = {{x0, y1, 0}, {x1, y1, 0}, {x0, y0, 0}, {x1, y1, 0}, {x1, y0, 0}, {x0, y0, 0}};
    dev->SetFVF(D3DFVF_XYZ);
    EXPECT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, v, sizeof(Vertex3)), D3D_OK);
  }
  void draw_fullscreen() { draw_rect(-1, -1, 1, 1); }
};

inline HWND Device::window = nullptr;

// Colours are 0xAARRGGBB: for 0x80102030 red is 0x10, green 0x20, blue 0x30 and alpha 0x80.
inline uint8_t red(uint32_t c) { return (c >> 16) & 255; }
inline uint8_t green(uint32_t c) { return (c >> 8) & 255; }
inline uint8_t blue(uint32_t c) { return c & 255; }
inline uint8_t alpha(uint32_t c) { return c >> 24; }

}  // namespace d3dtest
