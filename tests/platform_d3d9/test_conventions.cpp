// D3D9's conventions as the device reproduces them: exact full-screen copies, pixel
// centres on integers, row 0 at the top, clockwise front faces, fill rule, viewport.
#include <random>

#include "d3d9_fixture.h"

using namespace d3dtest;

namespace {

// The post-effect mapping: c16 = (0.5, -0.5, 0.5 + 0.5 / w, 0.5 + 0.5 / h).
const char* VS_COPY =
    "#version 450 core\n"
    "uniform vec4 vc[256];\n"
    "layout(location=0) in vec3 pos;\n"
    "out vec2 uv;\n"
    "void main() { gl_Position = vec4(pos, 1.0); uv = pos.xy * vc[16].xy + vc[16].zw; }\n";
const char* PS_COPY =
    "#version 450 core\n"
    "layout(binding=0) uniform sampler2D s0;\n"
    "in vec2 uv;\n"
    "layout(location=0) out vec4 col;\n"
    "void main() { col = texture(s0, uv); }\n";

class Conventions : public Device {};

TEST_F(Conventions, FullScreenPassCopiesATextureExactlyWithLinearFiltering) {
  const UINT w = 37, h = 23;  // odd sizes: any half-texel error shows
  IDirect3DTexture9* src = nullptr;
  ASSERT_EQ(dev->CreateTexture(w, h, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &src, nullptr), D3D_OK);
  keep(src);
  std::mt19937 rng(7);
  std::vector<uint32_t> pixels(w * h);
  for (uint32_t& p : pixels) p = rng();
  D3DLOCKED_RECT lr;
  ASSERT_EQ(src->LockRect(0, &lr, nullptr, 0), D3D_OK);
  for (UINT y = 0; y < h; y++) memcpy((uint8_t*)lr.pBits + y * lr.Pitch, &pixels[y * w], w * 4);
  src->UnlockRect(0);

  IDirect3DTexture9* dst = render_target(w, h);
  ASSERT_EQ(dev->BeginScene(), D3D_OK);
  set_target(dst);
  dev->SetVertexShader(vs(VS_COPY));
  dev->SetPixelShader(ps(PS_COPY));
  dev->SetTexture(0, src);
  for (D3DSAMPLERSTATETYPE s : {D3DSAMP_MINFILTER, D3DSAMP_MAGFILTER}) dev->SetSamplerState(0, s, D3DTEXF_LINEAR);
  dev->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
  dev->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
  float c16[4] = {0.5f, -0.5f, 0.5f + 0.5f / w, 0.5f + 0.5f / h};
  dev->SetVertexShaderConstantF(16, c16, 1);
  // the triangle strip of the post-effect quad
  Vertex3 quad[4] = {{-1, -1, 0}, {-1, 1, 0}, {1, -1, 0}, {1, 1, 0}};
  dev->SetFVF(D3DFVF_XYZ);
  ASSERT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(Vertex3)), D3D_OK);
  dev->EndScene();
  std::vector<uint32_t> out = read(dst);
  int wrong = 0;
  for (UINT i = 0; i < w * h; i++) wrong += out[i] != pixels[i];
  EXPECT_EQ(wrong, 0) << "first pixel " << std::hex << out[0] << " vs " << pixels[0];
}

// D3D9 puts pixel centres on integer coordinates: a varying that equals the pixel
// coordinate at the vertices reads exactly the pixel's index.
TEST_F(Conventions, PixelCentresLieOnIntegerCoordinates) {
  const char* vsx =
      "#version 450 core\n"
      "layout(location=0) in vec3 pos;\n"
      "out vec2 px;\n"
      "void main() { gl_Position = vec4(pos, 1.0); px = vec2(pos.x + 1.0, 1.0 - pos.y) * vec2(32.0, 24.0); }\n";
  const char* psx =
      "#version 450 core\n"
      "in vec2 px;\n"
      "layout(location=0) out vec4 col;\n"
      "void main() { col = vec4(px.x / 255.0, px.y / 255.0, 0.0, 1.0); }\n";
  ASSERT_EQ(dev->BeginScene(), D3D_OK);
  dev->SetVertexShader(vs(vsx));
  dev->SetPixelShader(ps(psx));
  draw_fullscreen();
  dev->EndScene();
  std::vector<uint32_t> out = read_back_buffer();
  for (UINT y = 0; y < H; y += 7)
    for (UINT x = 0; x < W; x += 5) {
      ASSERT_EQ(red(out[y * W + x]), x) << "x " << x << " y " << y;
      ASSERT_EQ(green(out[y * W + x]), y) << "x " << x << " y " << y;
    }
}

// A rectangle whose edges lie on pixel centres covers exactly the pixels from its
// top-left corner up to (not including) its bottom-right one, the top row included.
TEST_F(Conventions, EdgesOnPixelCentresFollowTheTopLeftRule) {
  ASSERT_EQ(dev->BeginScene(), D3D_OK);
  dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
  dev->SetVertexShader(vs(VS_POS));
  dev->SetPixelShader(ps(PS_PC0));
  set_pc0(1, 1, 1, 1);
  auto nx = [](float px) { return px * 2.0f / W - 1; };
  auto ny = [](float py) { return 1 - py * 2.0f / H; };
  draw_rect(nx(10), ny(9), nx(13), ny(5));  // pixels x 10..12, rows 5..8
  draw_fullscreen();                        // then over everything: row 0 and column 0 too
  dev->EndScene();
  std::vector<uint32_t> out = read_back_buffer();
  int unset = 0;
  for (uint32_t p : out) unset += p != 0xFFFFFFFF;
  EXPECT_EQ(unset, 0);

  ASSERT_EQ(dev->BeginScene(), D3D_OK);
  dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
  draw_rect(nx(10), ny(9), nx(13), ny(5));
  dev->EndScene();
  out = read_back_buffer();
  for (UINT y = 0; y < H; y++)
    for (UINT x = 0; x < W; x++) {
      bool inside = x >= 10 && x < 13 && y >= 5 && y < 9;
      ASSERT_EQ(out[y * W + x] != 0, inside) << "x " << x << " y " << y;
    }
}

TEST_F(Conventions, UpperHalfOfClipSpaceIsTheTopRowsAndTextureRowZeroIsTheTop) {
  ASSERT_EQ(dev->BeginScene(), D3D_OK);
  dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF0000FF, 1.0f, 0);
  dev->SetVertexShader(vs(VS_POS));
  dev->SetPixelShader(ps(PS_PC0));
  set_pc0(1, 0, 0, 1);
  draw_rect(-1, 0, 1, 1);
  dev->EndScene();
  std::vector<uint32_t> out = read_back_buffer();
  EXPECT_EQ(out[0], 0xFFFF0000u);                 // row 0 red
  EXPECT_EQ(out[(H - 1) * W], 0xFF0000FFu);       // bottom row blue

  // The presented frame keeps that orientation.
  ASSERT_EQ(dev->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
  D3DDISPLAYMODE mode;
  ASSERT_EQ(d3d->GetAdapterDisplayMode(0, &mode), D3D_OK);
  IDirect3DSurface9* front = nullptr;
  ASSERT_EQ(dev->CreateOffscreenPlainSurface(mode.Width, mode.Height, D3DFMT_A8R8G8B8, D3DPOOL_SCRATCH, &front, nullptr),
            D3D_OK);
  keep(front);
  ASSERT_EQ(dev->GetFrontBufferData(0, front), D3D_OK);
  D3DLOCKED_RECT lr;
  RECT client = {0, 0, (LONG)W, (LONG)H};  // the test window sits at (0, 0)
  ASSERT_EQ(front->LockRect(&lr, &client, D3DLOCK_READONLY), D3D_OK);
  EXPECT_EQ(*(uint32_t*)lr.pBits & 0xFFFFFF, 0xFF0000u);
  EXPECT_EQ(*(uint32_t*)((uint8_t*)lr.pBits + (H - 1) * lr.Pitch) & 0xFFFFFF, 0x0000FFu);
  front->UnlockRect();
}

// Under the discarding swap effect the front copy is the presented frame until the
// next present, whatever is drawn in between, and the back buffer still reads as
// the presented frame until it is drawn into.
TEST_F(Conventions, FrontCopyHoldsThePresentedFrameWhileTheNextIsDrawn) {
  D3DDISPLAYMODE mode;
  ASSERT_EQ(d3d->GetAdapterDisplayMode(0, &mode), D3D_OK);
  IDirect3DSurface9* front = nullptr;
  ASSERT_EQ(dev->CreateOffscreenPlainSurface(mode.Width, mode.Height, D3DFMT_A8R8G8B8, D3DPOOL_SCRATCH, &front, nullptr),
            D3D_OK);
  keep(front);
  auto front_pixel = [&] {
    EXPECT_EQ(dev->GetFrontBufferData(0, front), D3D_OK);
    D3DLOCKED_RECT lr;
    RECT client = {0, 0, (LONG)W, (LONG)H};
    EXPECT_EQ(front->LockRect(&lr, &client, D3DLOCK_READONLY), D3D_OK);
    uint32_t v = *(uint32_t*)((uint8_t*)lr.pBits + (H / 2) * lr.Pitch + (W / 2) * 4) & 0xFFFFFF;
    front->UnlockRect();
    return v;
  };
  for (D3DCOLOR c : {0xFFFF0000u, 0xFF00FF00u}) {
    ASSERT_EQ(dev->BeginScene(), D3D_OK);
    dev->Clear(0, nullptr, D3DCLEAR_TARGET, c, 1.0f, 0);
    dev->EndScene();
    ASSERT_EQ(dev->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    EXPECT_EQ(read_back_buffer()[(H / 2) * W + W / 2] & 0xFFFFFF, c & 0xFFFFFF);
  }
  ASSERT_EQ(dev->BeginScene(), D3D_OK);
  dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF0000FF, 1.0f, 0);
  dev->EndScene();
  EXPECT_EQ(front_pixel(), 0x00FF00u);
  EXPECT_EQ(read_back_buffer()[(H / 2) * W + W / 2] & 0xFFFFFF, 0x0000FFu);
  ASSERT_EQ(dev->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
  EXPECT_EQ(front_pixel(), 0x0000FFu);
}

struct CullCase {
  DWORD cull;
  bool clockwiseDrawn, counterClockwiseDrawn;
};

class Culling : public Device, public ::testing::WithParamInterface<CullCase> {};

TEST_P(Culling, ClockwiseTrianglesAreFrontFaces) {
  const CullCase& c = GetParam();
  ASSERT_EQ(dev->BeginScene(), D3D_OK);
  dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
  dev->SetRenderState(D3DRS_CULLMODE, c.cull);
  dev->SetVertexShader(vs(VS_POS));
  dev->SetPixelShader(ps(PS_PC0));
  set_pc0(1, 1, 1, 1);
  dev->SetFVF(D3DFVF_XYZ);
  // left half: clockwise on screen (top-left, top-right, bottom-left); right half: reversed
  Vertex3 cw[3] = {{-1, 1, 0}, {-0.1f, 1, 0}, {-1, -1, 0}};
  Vertex3 ccw[3] = {{0.1f, 1, 0}, {0.1f, -1, 0}, {1, 1, 0}};
  dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, cw, sizeof(Vertex3));
  dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, ccw, sizeof(Vertex3));
  dev->EndScene();
  std::vector<uint32_t> out = read_back_buffer();
  EXPECT_EQ(out[2 * W + 2] != 0, c.clockwiseDrawn);
  EXPECT_EQ(out[2 * W + W / 2 + 6] != 0, c.counterClockwiseDrawn);
}

INSTANTIATE_TEST_SUITE_P(CullModes, Culling,
                         ::testing::Values(CullCase{D3DCULL_CCW, true, false}, CullCase{D3DCULL_CW, false, true},
                                           CullCase{D3DCULL_NONE, true, true}));

TEST_F(Conventions, ViewportPlacesClipSpaceFromTheTopLeftAndClearsStayInside) {
  ASSERT_EQ(dev->BeginScene(), D3D_OK);
  dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
  D3DVIEWPORT9 vp = {8, 4, 16, 10, 0, 1};
  ASSERT_EQ(dev->SetViewport(&vp), D3D_OK);
  dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF00FF00, 1.0f, 0);
  dev->EndScene();
  std::vector<uint32_t> out = read_back_buffer();
  for (UINT y = 0; y < H; y++)
    for (UINT x = 0; x < W; x++) {
      bool inside = x >= 8 && x < 24 && y >= 4 && y < 14;
      ASSERT_EQ(out[y * W + x], inside ? 0xFF00FF00u : 0u) << "x " << x << " y " << y;
    }
  // binding target 0 gives back the whole target
  IDirect3DSurface9* bb = nullptr;
  dev->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &bb);
  dev->SetRenderTarget(0, bb);
  bb->Release();
  dev->GetViewport(&vp);
  EXPECT_EQ(vp.X, 0u);
  EXPECT_EQ(vp.Width, W);
  EXPECT_EQ(vp.Height, H);
}

}  // namespace
