// Reset and the lost state: a reset is refused while default-pool resources live (the
// device's own bindings count), managed resources survive it, and the test hook
// walks the device through lost and not-reset.
#include "d3d9_fixture.h"

using namespace d3dtest;

namespace {

// Drives the device through successful and refused resets and checks that the result of Reset,
// TestCooperativeLevel, Present and the log agree. The refusal tests share one pattern: cause a
// refusal, remove its cause, then reset again and expect success. ResetLeak repeats this for each
// entry of the leaks table. The forced loss goes through two states, lost and then not reset,
// before a Reset is accepted.
class Reset : public Device {};

TEST_F(Reset, ResizesTheBackBufferWhenNothingLeaks) {
  // Stays alive across both resets to show that a managed texture does not block them and keeps
  // its texels.
  IDirect3DTexture9* managed = nullptr;
  ASSERT_EQ(dev->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &managed, nullptr), D3D_OK);
  keep(managed);
  D3DLOCKED_RECT lr;
  managed->LockRect(0, &lr, nullptr, 0);
  ((uint32_t*)lr.pBits)[5] = 0xFF123456;
  managed->UnlockRect(0);

  D3DPRESENT_PARAMETERS p = params(0, 0);  // windowed 0 x 0: the window's size
  ASSERT_EQ(dev->Reset(&p), D3D_OK);
  // Reset writes the values it chose back into the structure: the zero size becomes the window's
  // 64 and the unknown format X8R8G8B8.
  EXPECT_EQ(p.BackBufferWidth, W);
  EXPECT_EQ(p.BackBufferFormat, D3DFMT_X8R8G8B8);
  p = params(100, 20);
  ASSERT_EQ(dev->Reset(&p), D3D_OK);
  EXPECT_EQ(dev->TestCooperativeLevel(), D3D_OK);
  IDirect3DSurface9* bb = nullptr;
  dev->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &bb);
  D3DSURFACE_DESC d;
  bb->GetDesc(&d);
  // A reference to the back buffer held any longer would make a later Reset fail, as the "back
  // buffer reference" case below shows.
  bb->Release();
  EXPECT_EQ(d.Width, 100u);
  EXPECT_EQ(d.Height, 20u);
  ASSERT_EQ(managed->LockRect(0, &lr, nullptr, D3DLOCK_READONLY), D3D_OK);
  EXPECT_EQ(((uint32_t*)lr.pBits)[5], 0xFF123456u);
  managed->UnlockRect(0);
}

// A 16-bit desktop gives the device a 16-bit back-buffer format: the formats
// Direct3D 9 takes for a back buffer are accepted; others are refused with a log line.
struct BackBufferFormatCase {
  D3DFORMAT format;
  bool accepted;
};
// A4R4G4B4 has 16 bits like R5G6B5 but is refused, so the bit depth alone does not decide.
const BackBufferFormatCase back_buffer_formats[] = {
    {D3DFMT_X8R8G8B8, true}, {D3DFMT_A8R8G8B8, true}, {D3DFMT_R5G6B5, true},
    {D3DFMT_X1R5G5B5, true}, {D3DFMT_A1R5G5B5, true}, {D3DFMT_A4R4G4B4, false},
    {D3DFMT_R8G8B8, false},
};

TEST_F(Reset, BackBufferFormatsOfDirect3D9AreAcceptedAndARefusalNamesItself) {
  for (const BackBufferFormatCase& c : back_buffer_formats) {
    SCOPED_TRACE(testing::Message() << "format " << int(c.format));
    // Emptied for each format, so that the single line expected after a refusal belongs to this
    // case.
    logged().clear();
    D3DPRESENT_PARAMETERS p = params(W, H);
    p.BackBufferFormat = c.format;
    HRESULT hr = dev->Reset(&p);
    if (c.accepted) {
      EXPECT_EQ(hr, D3D_OK);
      EXPECT_TRUE(logged().empty());
    } else {
      EXPECT_EQ(hr, D3DERR_INVALIDCALL);
      ASSERT_EQ(logged().size(), 1u);
      // The log names the format by its decimal enum value.
      EXPECT_NE(logged()[0].find("back-buffer format " + std::to_string(int(c.format))), std::string::npos)
          << logged()[0];
      // After a refusal the device is brought back with the default format before the next one is
      // tried.
      p = params(W, H);
      ASSERT_EQ(dev->Reset(&p), D3D_OK);
    }
  }
}

// The function pointer takes captureless lambdas. make pushes the references the test must release
// onto held, and what labels a failure.
struct Leak {
  const char* what;
  void (*make)(IDirect3DDevice9* dev, std::vector<IUnknown*>& held);
};

// Each entry leaves exactly one default-pool resource alive, which is the count the test expects
// in the log line.
const Leak leaks[] = {
    {"render target", [](IDirect3DDevice9* d, std::vector<IUnknown*>& held) {
       IDirect3DTexture9* t = nullptr;
       d->CreateTexture(8, 8, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &t, nullptr);
       held.push_back(t);
     }},
    {"dynamic vertex buffer", [](IDirect3DDevice9* d, std::vector<IUnknown*>& held) {
       IDirect3DVertexBuffer9* vb = nullptr;
       d->CreateVertexBuffer(64, D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY, 0, D3DPOOL_DEFAULT, &vb, nullptr);
       held.push_back(vb);
     }},
    {"depth surface", [](IDirect3DDevice9* d, std::vector<IUnknown*>& held) {
       IDirect3DSurface9* s = nullptr;
       d->CreateDepthStencilSurface(8, 8, D3DFMT_D24S8, D3DMULTISAMPLE_NONE, 0, FALSE, &s, nullptr);
       held.push_back(s);
     }},
    {"back buffer reference", [](IDirect3DDevice9* d, std::vector<IUnknown*>& held) {
       IDirect3DSurface9* s = nullptr;
       // Creates nothing: the extra reference to the device's own back buffer is enough to block
       // the reset.
       d->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &s);
       held.push_back(s);
     }},
    // released by the program but still bound to a stage: the device keeps it alive
    {"texture still bound", [](IDirect3DDevice9* d, std::vector<IUnknown*>& held) {
       IDirect3DTexture9* t = nullptr;
       d->CreateTexture(8, 8, 1, D3DUSAGE_DYNAMIC, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &t, nullptr);
       // Stage 3 has to match the stage the test unbinds before it tries again.
       d->SetTexture(3, t);
       t->Release();
       held.push_back(nullptr);  // released by unbinding the stage
     }},
};

class ResetLeak : public Device, public ::testing::WithParamInterface<Leak> {};

TEST_P(ResetLeak, FailsWhileADefaultPoolResourceLivesAndRetriesAfterRelease) {
  std::vector<IUnknown*> held;
  GetParam().make(dev, held);
  D3DPRESENT_PARAMETERS p = params(32, 32);
  EXPECT_EQ(dev->Reset(&p), D3DERR_INVALIDCALL) << GetParam().what;
  EXPECT_EQ(logged().back(), "Reset refused: 1 default-pool resource(s) still alive");
  // A refused reset leaves the device in the not-reset state, so Present fails too until a later
  // Reset succeeds.
  EXPECT_EQ(dev->TestCooperativeLevel(), D3DERR_DEVICENOTRESET);
  EXPECT_EQ(dev->Present(nullptr, nullptr, nullptr, nullptr), D3DERR_DEVICELOST);
  for (IUnknown* u : held)
    if (u) u->Release();
  // Drops the last reference in the "texture still bound" case; for the other entries the stage is
  // empty already.
  dev->SetTexture(3, nullptr);
  EXPECT_EQ(dev->Reset(&p), D3D_OK) << GetParam().what;
  EXPECT_EQ(dev->TestCooperativeLevel(), D3D_OK);
}

INSTANTIATE_TEST_SUITE_P(Leaks, ResetLeak, ::testing::ValuesIn(leaks));

TEST_F(Reset, ForcedLostDeviceWaitsUntilItMayBeReset) {
  IDirect3DQuery9* q = nullptr;
  ASSERT_EQ(dev->CreateQuery(D3DQUERYTYPE_EVENT, &q), D3D_OK);
  keep(q);
  // Issued before the loss, so GetData below has to report the lost device instead of a pending
  // result.
  q->Issue(D3DISSUE_END);
  d3d_test_lose_device();
  EXPECT_EQ(dev->TestCooperativeLevel(), D3DERR_DEVICELOST);
  EXPECT_EQ(dev->Present(nullptr, nullptr, nullptr, nullptr), D3DERR_DEVICELOST);
  EXPECT_EQ(q->GetData(nullptr, 0, D3DGETDATA_FLUSH), D3DERR_DEVICELOST);
  // drawing while lost is accepted and does nothing
  ASSERT_EQ(dev->BeginScene(), D3D_OK);
  dev->SetVertexShader(vs(VS_POS));
  dev->SetPixelShader(ps(PS_PC0));
  draw_fullscreen();
  ASSERT_EQ(dev->EndScene(), D3D_OK);
  D3DPRESENT_PARAMETERS p = params(W, H);
  // While the device is lost even a Reset with good parameters is refused; d3d_test_allow_reset
  // moves it on to the not-reset state.
  EXPECT_EQ(dev->Reset(&p), D3DERR_DEVICELOST);
  d3d_test_allow_reset();
  EXPECT_EQ(dev->TestCooperativeLevel(), D3DERR_DEVICENOTRESET);
  // The event query is still held here and does not block the reset.
  ASSERT_EQ(dev->Reset(&p), D3D_OK);
  EXPECT_EQ(dev->TestCooperativeLevel(), D3D_OK);
  EXPECT_EQ(dev->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
}

// Outside a scene, drawing and EndScene are refused. Inside one, a second BeginScene and a Present
// are refused, and the same draw that failed before now succeeds.
TEST_F(Reset, DrawsNeedAScene) {
  dev->SetVertexShader(vs(VS_POS));
  dev->SetPixelShader(ps(PS_PC0));
  Vertex3 v[3] = {{-1, 1, 0}, {1, 1, 0}, {-1, -1, 0}};
  dev->SetFVF(D3DFVF_XYZ);
  EXPECT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, v, sizeof(Vertex3)), D3DERR_INVALIDCALL);
  EXPECT_EQ(dev->EndScene(), D3DERR_INVALIDCALL);
  ASSERT_EQ(dev->BeginScene(), D3D_OK);
  EXPECT_EQ(dev->BeginScene(), D3DERR_INVALIDCALL);
  EXPECT_EQ(dev->Present(nullptr, nullptr, nullptr, nullptr), D3DERR_INVALIDCALL);
  EXPECT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, v, sizeof(Vertex3)), D3D_OK);
  EXPECT_EQ(dev->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 1.0f, 0), D3DERR_INVALIDCALL);  // no depth surface bound
  dev->EndScene();
}

}  // namespace
