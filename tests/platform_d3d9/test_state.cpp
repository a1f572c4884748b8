// Device state: D3D9's defaults after creation and after every reset, the register
// files across shader changes, the emulated alpha test and call recording.
#include "d3d9_fixture.h"

using namespace d3dtest;

namespace {

// A render state and the value it must have on a fresh or reset device.
struct RsDefault {
  D3DRENDERSTATETYPE state;
  DWORD value;
};
// A state belongs here only if its default does not depend on the presentation parameters. The
// depth test is off because that default follows whether an automatic depth buffer was requested.
const RsDefault render_defaults[] = {
    {D3DRS_ZENABLE, D3DZB_FALSE},  // no automatic depth buffer
    {D3DRS_ZWRITEENABLE, TRUE},
    {D3DRS_ZFUNC, D3DCMP_LESSEQUAL},
    {D3DRS_CULLMODE, D3DCULL_CCW},
    {D3DRS_FILLMODE, D3DFILL_SOLID},
    {D3DRS_ALPHABLENDENABLE, FALSE},
    {D3DRS_SRCBLEND, D3DBLEND_ONE},
    {D3DRS_DESTBLEND, D3DBLEND_ZERO},
    {D3DRS_BLENDOP, D3DBLENDOP_ADD},
    {D3DRS_ALPHATESTENABLE, FALSE},
    {D3DRS_ALPHAFUNC, D3DCMP_ALWAYS},
    {D3DRS_ALPHAREF, 0},
    {D3DRS_STENCILENABLE, FALSE},
    {D3DRS_STENCILFUNC, D3DCMP_ALWAYS},
    {D3DRS_STENCILPASS, D3DSTENCILOP_KEEP},
    {D3DRS_STENCILMASK, 0xFFFFFFFF},
    {D3DRS_STENCILWRITEMASK, 0xFFFFFFFF},
    {D3DRS_COLORWRITEENABLE, 0xF},
    {D3DRS_SCISSORTESTENABLE, FALSE},
    {D3DRS_LIGHTING, TRUE},
    {D3DRS_SEPARATEALPHABLENDENABLE, FALSE},
};

struct SampDefault {
  D3DSAMPLERSTATETYPE state;
  DWORD value;
};
// These values hold for each sampler separately; expect_defaults reads them back from several.
const SampDefault sampler_defaults[] = {
    {D3DSAMP_ADDRESSU, D3DTADDRESS_WRAP}, {D3DSAMP_ADDRESSV, D3DTADDRESS_WRAP}, {D3DSAMP_ADDRESSW, D3DTADDRESS_WRAP},
    {D3DSAMP_MAGFILTER, D3DTEXF_POINT},   {D3DSAMP_MINFILTER, D3DTEXF_POINT},   {D3DSAMP_MIPFILTER, D3DTEXF_NONE},
    {D3DSAMP_MAXANISOTROPY, 1},           {D3DSAMP_BORDERCOLOR, 0},
};

class State : public Device {
 protected:
  // Uses EXPECT throughout, so one wrong default does not hide the others. It reads the size from
  // pp, which must therefore describe the device's current back buffer.
  void expect_defaults() {
    for (const RsDefault& d : render_defaults) {
      // No expected value equals this marker, so a getter that writes nothing is caught.
      DWORD v = 0xDEAD;
      dev->GetRenderState(d.state, &v);
      EXPECT_EQ(v, d.value) << "render state " << d.state;
    }
    // The first, a middle and the last of the sixteen pixel samplers stand for the whole range.
    for (DWORD s : {0u, 7u, 15u})
      for (const SampDefault& d : sampler_defaults) {
        DWORD v = 0xDEAD;
        dev->GetSamplerState(s, d.state, &v);
        EXPECT_EQ(v, d.value) << "sampler " << s << " state " << d.state;
      }
    // Stage 0 modulates by default and the later stages are disabled, so both kinds are checked.
    DWORD op;
    dev->GetTextureStageState(0, D3DTSS_COLOROP, &op);
    EXPECT_EQ(op, (DWORD)D3DTOP_MODULATE);
    dev->GetTextureStageState(1, D3DTSS_COLOROP, &op);
    EXPECT_EQ(op, (DWORD)D3DTOP_DISABLE);
    D3DVIEWPORT9 vp;
    dev->GetViewport(&vp);
    EXPECT_EQ(vp.Width, pp.BackBufferWidth);
    EXPECT_EQ(vp.Height, pp.BackBufferHeight);
    // Register 255 is the last of the 256 vertex constants. The array starts at 1 so that the zero
    // has to come from the device.
    float c[4] = {1, 1, 1, 1};
    dev->GetVertexShaderConstantF(255, c, 1);
    EXPECT_EQ(c[0], 0.0f);
    // A non-null dummy pointer, never dereferenced, shows that GetTexture writes null for an empty
    // stage.
    IDirect3DBaseTexture9* t = (IDirect3DBaseTexture9*)1;
    dev->GetTexture(0, &t);
    EXPECT_EQ(t, nullptr);
  }
};

TEST_F(State, DefaultsAreD3D9sAfterCreationAndAfterReset) {
  expect_defaults();
  // Each value set from here to the reset differs from its default, and samplers 7 and 0 and
  // register 255 are ones that expect_defaults reads. A state that survived the reset would
  // therefore show.
  dev->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  dev->SetRenderState(D3DRS_ZFUNC, D3DCMP_ALWAYS);
  dev->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
  dev->SetSamplerState(7, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
  dev->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
  float c[4] = {3, 3, 3, 3};
  dev->SetVertexShaderConstantF(255, c, 1);
  // The new size goes into the fixture's own pp, because the viewport check compares against it:
  // after the reset it must be 40 by 30 without a SetViewport call.
  pp = params(40, 30);
  ASSERT_EQ(dev->Reset(&pp), D3D_OK);
  expect_defaults();
}

TEST_F(State, OutOfRangeStatesAndRegistersAreRefused) {
  float c[4] = {};
  // Registers 255 and 256 are asked for, but the vertex file ends at 255, so a range that is only
  // partly valid is refused. The pixel file has 224 registers, which makes 224 the first index
  // past its end.
  EXPECT_EQ(dev->SetVertexShaderConstantF(255, c, 2), D3DERR_INVALIDCALL);
  EXPECT_EQ(dev->SetPixelShaderConstantF(224, c, 1), D3DERR_INVALIDCALL);
  EXPECT_EQ(dev->SetSamplerState(16, D3DSAMP_MINFILTER, D3DTEXF_LINEAR), D3DERR_INVALIDCALL);
  // Vertex texture samplers are numbered in a separate range above the pixel samplers, so a large
  // index is not wrong by itself.
  EXPECT_EQ(dev->SetSamplerState(D3DVERTEXTEXTURESAMPLER0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR), D3D_OK);
  EXPECT_EQ(dev->SetTexture(31, nullptr), D3DERR_INVALIDCALL);
  // Render target 0 must always be bound; D3D9 lets only the higher targets be cleared with null.
  EXPECT_EQ(dev->SetRenderTarget(0, nullptr), D3DERR_INVALIDCALL);
}

// Shader A reads vc[5] and pc[3]; shader B reads vc[5] and pc[200]. Registers written
// once reach every shader that is set later.
TEST_F(State, RegisterFilesPersistAcrossShaderChanges) {
  const char* vsa =
      "#version 450 core\nuniform vec4 vc[256];\nlayout(location=0) in vec3 pos;\nout vec4 v;\n"
      "void main() { gl_Position = vec4(pos, 1.0); v = vc[5]; }\n";
  // The product with zero makes this shader read vc[0] without moving the vertices, so the two
  // vertex shaders use different sets of registers.
  const char* vsb =
      "#version 450 core\nuniform vec4 vc[256];\nlayout(location=0) in vec3 pos;\nout vec4 v;\n"
      "void main() { gl_Position = vec4(pos, 1.0) + vec4(vc[0].xyz * 0.0, 0.0); v = vc[5]; }\n";
  const char* psa =
      "#version 450 core\nuniform vec4 pc[224];\nin vec4 v;\nlayout(location=0) out vec4 col;\n"
      "void main() { col = vec4(v.x, pc[3].y, 0.0, 1.0); }\n";
  // Blue is 1 here and 0 in the other pixel shader, so the result also tells which of them ran.
  const char* psb =
      "#version 450 core\nuniform vec4 pc[224];\nin vec4 v;\nlayout(location=0) out vec4 col;\n"
      "void main() { col = vec4(v.x, pc[200].y, 1.0, 1.0); }\n";
  IDirect3DVertexShader9 *a = vs(vsa), *b = vs(vsb);
  IDirect3DPixelShader9 *pa = ps(psa), *pb = ps(psb);
  // Multiples of 1/255 come back from an 8-bit target as the same whole numbers: 64 is 0x40, 128
  // is 0x80 and 32 is 0x20.
  float v5[4] = {64 / 255.0f, 0, 0, 0}, p3[4] = {0, 128 / 255.0f, 0, 0}, p200[4] = {0, 32 / 255.0f, 0, 0};
  // Draws the whole target with the given pair and returns its first pixel. It sets no constants,
  // so the colours depend on what the device kept.
  auto frame = [&](IDirect3DVertexShader9* v, IDirect3DPixelShader9* p) {
    dev->BeginScene();
    dev->SetVertexShader(v);
    dev->SetPixelShader(p);
    draw_fullscreen();
    dev->EndScene();
    return read_back_buffer()[0];
  };
  // The constants are written before either shader is bound, so they have to be held by the device
  // rather than by a shader.
  dev->SetVertexShaderConstantF(5, v5, 1);
  dev->SetPixelShaderConstantF(3, p3, 1);
  dev->SetPixelShaderConstantF(200, p200, 1);
  // Red 0x40 comes from vc[5] and green 0x80 from pc[3]. The next pair keeps that red but takes
  // green 0x20 from pc[200] and adds full blue.
  EXPECT_EQ(frame(a, pa), 0xFF408000u);
  EXPECT_EQ(frame(b, pb), 0xFF4020FFu);
  v5[0] = 16 / 255.0f;
  dev->SetVertexShaderConstantF(5, v5, 1);  // while B is set
  EXPECT_EQ(frame(a, pa), 0xFF108000u);
  // A pairing not drawn before, B's vertex shader with A's pixel shader, must also see the new
  // 0x10 in vc[5] and the old pc[3].
  EXPECT_EQ(frame(b, pa), 0xFF108000u);
}

// The reference is on the 0 to 255 scale, while alpha is the shader's float output; drawn says
// whether the pixel should survive.
struct AlphaCase {
  DWORD func, ref;
  float alpha;
  bool drawn;
};

class AlphaTest : public Device, public ::testing::WithParamInterface<AlphaCase> {};

TEST_P(AlphaTest, DiscardsPixelsFailingTheComparison) {
  const AlphaCase& c = GetParam();
  dev->BeginScene();
  // The target starts black and the quad is white, so red is 255 exactly where the pixel was not
  // discarded.
  dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
  dev->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
  dev->SetRenderState(D3DRS_ALPHAFUNC, c.func);
  dev->SetRenderState(D3DRS_ALPHAREF, c.ref);
  dev->SetVertexShader(vs(VS_POS));
  dev->SetPixelShader(ps(PS_PC0));
  set_pc0(1, 1, 1, c.alpha);
  draw_fullscreen();
  dev->EndScene();
  EXPECT_EQ(red(read_back_buffer()[W + 1]) == 255, c.drawn);
}

// Several cases sit on the boundary. Alpha 128/255 against 128 fails GREATER because they are
// equal, 64/255 against 64 passes EQUAL, and 127/255 fails GREATEREQUAL by a single step. A
// comparison with rounding errors would get these wrong.
INSTANTIATE_TEST_SUITE_P(
    Funcs, AlphaTest,
    ::testing::Values(AlphaCase{D3DCMP_GREATEREQUAL, 1, 1 / 255.0f, true}, AlphaCase{D3DCMP_GREATEREQUAL, 1, 0.0f, false},
                      AlphaCase{D3DCMP_GREATEREQUAL, 128, 127 / 255.0f, false},
                      AlphaCase{D3DCMP_GREATER, 128, 128 / 255.0f, false}, AlphaCase{D3DCMP_LESS, 128, 0.25f, true},
                      AlphaCase{D3DCMP_EQUAL, 64, 64 / 255.0f, true}, AlphaCase{D3DCMP_NEVER, 0, 1.0f, false},
                      AlphaCase{D3DCMP_ALWAYS, 255, 0.0f, true}));

// The same shaders drawn with the test on, off and on again in one scene: the pair
// is built with and without the test, and each draw gets the one its state asks for.
TEST_F(State, AlphaTestFollowsItsStateBetweenDrawsOfOneShaderPair) {
  dev->BeginScene();
  dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
  dev->SetVertexShader(vs(VS_POS));
  dev->SetPixelShader(ps(PS_PC0));
  dev->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATER);
  dev->SetRenderState(D3DRS_ALPHAREF, 128);
  struct Draw {
    BOOL test;
    float red, alpha;
    int x0;  // the draw's quarter of the target, from the left
  };
  // With GREATER and 128, alpha 0.25 is about 64 and fails, while 0.75 is about 191 and passes.
  // The second draw repeats the first one's colour and alpha with the test off, so only the state
  // can explain a different result.
  const Draw draws[] = {{TRUE, 1, 0.25f, 0}, {FALSE, 1, 0.25f, 1}, {TRUE, 1, 0.75f, 2}, {TRUE, 0.5f, 0.25f, 3}};
  for (const Draw& d : draws) {
    dev->SetRenderState(D3DRS_ALPHATESTENABLE, d.test);
    set_pc0(d.red, 0, 0, d.alpha);
    // Clip space is 2 wide, so a quarter is 0.5: x0 of 0 covers -1 to -0.5, and 3 covers 0.5 to 1.
    float x = -1 + 0.5f * float(d.x0);
    draw_rect(x, -1, x + 0.5f, 1);
  }
  dev->EndScene();
  std::vector<uint32_t> px = read_back_buffer();
  int y = H / 2;
  // The samples at odd eighths of the width lie in the middle of each quarter, away from the edges
  // between draws.
  EXPECT_EQ(red(px[y * W + W / 8]), 0) << "failing the test";
  EXPECT_EQ(red(px[y * W + 3 * W / 8]), 255) << "test off";
  EXPECT_EQ(red(px[y * W + 5 * W / 8]), 255) << "passing the test";
  EXPECT_EQ(red(px[y * W + 7 * W / 8]), 0) << "failing again";
}

TEST_F(State, RecordingKeepsCallsAndTheGeometryDrawsRead) {
  // Calls are recorded only while this flag is set, so it is turned off again before the results
  // are examined.
  d3d_recording = true;
  dev->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  dev->BeginScene();
  dev->SetVertexShader(vs(VS_POS));
  dev->SetPixelShader(ps(PS_PC0));
  draw_rect(-0.5f, -0.5f, 0.5f, 0.25f);

  IDirect3DVertexBuffer9* vb = nullptr;
  IDirect3DIndexBuffer9* ib = nullptr;
  // Four vertices of three floats, 12 bytes each, and below it six 16-bit indices.
  ASSERT_EQ(dev->CreateVertexBuffer(4 * 12, D3DUSAGE_WRITEONLY, 0, D3DPOOL_MANAGED, &vb, nullptr), D3D_OK);
  ASSERT_EQ(dev->CreateIndexBuffer(6 * 2, D3DUSAGE_WRITEONLY, D3DFMT_INDEX16, D3DPOOL_MANAGED, &ib, nullptr), D3D_OK);
  keep(vb), keep(ib);
  Vertex3 quad[4] = {{-1, 1, 0}, {1, 1, 0}, {-1, -1, 0}, {1, -1, 0}};
  uint16_t idx[6] = {0, 1, 2, 2, 1, 3};
  void* p;
  vb->Lock(0, 0, &p, 0), memcpy(p, quad, sizeof quad), vb->Unlock();
  ib->Lock(0, 0, &p, 0), memcpy(p, idx, sizeof idx), ib->Unlock();
  dev->SetStreamSource(0, vb, 0, 12);
  dev->SetIndices(ib);
  // Starting at index 1, one triangle reads 1, 2, 2. The declared vertex range begins at 1 and
  // holds 3 vertices. The triangle has no area, which does not matter because only the recording
  // is checked.
  dev->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 1, 3, 1, 1);
  dev->EndScene();
  d3d_recording = false;

  auto rs = d3d_recorded("SetRenderState");
  // Exactly one entry is expected, so state the device sets up for itself must not appear as a
  // call.
  ASSERT_EQ(rs.size(), 1u);
  EXPECT_EQ(rs[0]->args, (std::vector<int64_t>{D3DRS_CULLMODE, D3DCULL_NONE}));
  auto up = d3d_recorded("DrawPrimitiveUP");
  ASSERT_EQ(up.size(), 1u);
  EXPECT_EQ(up[0]->stride, 12u);
  // A rectangle is drawn as two triangles of six vertices, so 72 bytes were captured. The first
  // vertex is the top left corner, -0.5 and 0.25.
  ASSERT_EQ(up[0]->vertices.size(), 6u * 12);
  Vertex3 first;
  memcpy(&first, up[0]->vertices.data(), 12);
  EXPECT_EQ(first.x, -0.5f);
  EXPECT_EQ(first.y, 0.25f);
  auto ix = d3d_recorded("DrawIndexedPrimitive");
  ASSERT_EQ(ix.size(), 1u);
  // The recorded indices are widened to 32 bits but keep their original values; they are not
  // rebased to the captured vertices.
  EXPECT_EQ(ix[0]->indices, (std::vector<uint32_t>{1, 2, 2}));
  ASSERT_EQ(ix[0]->vertices.size(), 3u * 12);  // vertices 1..3
  memcpy(&first, ix[0]->vertices.data(), 12);
  // The capture begins at vertex 1 of the quad, whose position is 1, 1. Vertex 0 would have given
  // x as -1.
  EXPECT_EQ(first.x, 1.0f);
  EXPECT_EQ(first.y, 1.0f);
  EXPECT_EQ(d3d_recorded("Present").size(), 0u);
}

}  // namespace

namespace {

class OutputMerger : public Device {
 protected:
  // Covers the full height between x0 and x1 at one depth, so a test can divide the target into
  // halves and choose what lies in front.
  void quad_at_depth(float x0, float x1, float z) {
    Vertex3 v[6] = {{x0, 1, z}, {x1, 1, z}, {x0, -1, z}, {x1, 1, z}, {x1, -1, z}, {x0, -1, z}};
    dev->SetFVF(D3DFVF_XYZ);
    EXPECT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, v, sizeof(Vertex3)), D3D_OK);
  }
};

TEST_F(OutputMerger, DepthAndStencilTestsUseTheBoundSurface) {
  IDirect3DSurface9* ds = nullptr;
  ASSERT_EQ(dev->CreateDepthStencilSurface(W, H, D3DFMT_D24S8, D3DMULTISAMPLE_NONE, 0, FALSE, &ds, nullptr), D3D_OK);
  keep(ds);
  // The default parameters bring no automatic depth buffer, so the test has to bind its own before
  // clearing depth and stencil.
  dev->SetDepthStencilSurface(ds);
  dev->BeginScene();
  dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, 0, 1.0f, 0);
  dev->SetVertexShader(vs(VS_POS));
  dev->SetPixelShader(ps(PS_PC0));
  dev->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
  dev->SetRenderState(D3DRS_STENCILENABLE, TRUE);
  dev->SetRenderState(D3DRS_STENCILFUNC, D3DCMP_ALWAYS);
  dev->SetRenderState(D3DRS_STENCILREF, 1);
  dev->SetRenderState(D3DRS_STENCILPASS, D3DSTENCILOP_REPLACE);
  set_pc0(1, 0, 0, 1);
  // Depth 0.5 passes the default LESSEQUAL against the cleared 1.0, so the stencil pass operation
  // runs and writes the reference value 1.
  quad_at_depth(-1, 0, 0.5f);  // left half: red, depth 0.5, stencil 1
  // Without going back to KEEP, the green quad would also write 1 on the right half, and the blue
  // quad would then cover both.
  dev->SetRenderState(D3DRS_STENCILPASS, D3DSTENCILOP_KEEP);
  set_pc0(0, 1, 0, 1);
  quad_at_depth(-1, 1, 0.7f);  // behind on the left: green only on the right
  // With the depth test off, the blue quad at 0.9 is not rejected by the 0.5 stored on the left,
  // and the stencil alone decides. The reference is still 1.
  dev->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
  dev->SetRenderState(D3DRS_STENCILFUNC, D3DCMP_EQUAL);
  set_pc0(0, 0, 1, 1);
  quad_at_depth(-1, 1, 0.9f);  // stencil 1 only: blue on the left
  dev->EndScene();
  std::vector<uint32_t> out = read_back_buffer();
  EXPECT_EQ(out[20 * W + 10] & 0xFFFFFF, 0x0000FFu);
  EXPECT_EQ(out[20 * W + 50] & 0xFFFFFF, 0x00FF00u);
  // Unbinds the surface so that the device no longer uses it when the test ends.
  dev->SetDepthStencilSurface(nullptr);
}

TEST_F(OutputMerger, BlendingScissorAndColourMask) {
  dev->BeginScene();
  dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF404040, 1.0f, 0);
  dev->SetVertexShader(vs(VS_POS));
  dev->SetPixelShader(ps(PS_PC0));
  dev->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
  dev->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
  dev->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
  set_pc0(1, 0, 0, 0.5f);
  // Red is half of 255 plus half of 64, about 160, and green is half of 64, which is 32. The
  // checks allow a difference of 1 for rounding.
  draw_rect(-1, -1, 0, 1);  // left half: halfway to red
  dev->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
  dev->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
  // MAX ignores the blend factors: green becomes the larger of 0x40 and 0xFF, while the write mask
  // leaves red and blue at 0x40. That gives 40FF40 inside the rectangle.
  dev->SetRenderState(D3DRS_BLENDOP, D3DBLENDOP_MAX);
  dev->SetRenderState(D3DRS_COLORWRITEENABLE, D3DCOLORWRITEENABLE_GREEN);
  dev->SetRenderState(D3DRS_SCISSORTESTENABLE, TRUE);
  // Left, top, right, bottom, with the last two exclusive: columns 40 to 47 and rows 0 to 7.
  RECT sc = {40, 0, 48, 8};
  dev->SetScissorRect(&sc);
  set_pc0(1, 1, 1, 1);
  draw_fullscreen();  // only green, only inside the scissor rectangle
  sc = {40, 8, 48, 16};
  dev->SetScissorRect(&sc);
  // The mask still allows only green, yet the expected pixel is pure blue, so a clear must ignore
  // the colour mask while obeying the scissor.
  dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF0000FF, 1.0f, 0);  // the scissor limits clears too
  dev->EndScene();
  std::vector<uint32_t> out = read_back_buffer();
  uint32_t half = out[30 * W + 5];
  EXPECT_NEAR(red(half), 160, 1);
  EXPECT_NEAR(green(half), 32, 1);
  EXPECT_EQ(out[30 * W + 42] & 0xFFFFFF, 0x404040u);
  EXPECT_EQ(out[4 * W + 42] & 0xFFFFFF, 0x40FF40u);
  EXPECT_EQ(out[12 * W + 42] & 0xFFFFFF, 0x0000FFu);
  // Column 50 lies to the right of both rectangles and row 20 below them, so these pixels still
  // show the first clear.
  EXPECT_EQ(out[4 * W + 50] & 0xFFFFFF, 0x404040u);
  EXPECT_EQ(out[20 * W + 42] & 0xFFFFFF, 0x404040u);
}

// Present turns the scissor test off for its copy; a draw after it with the test still
// enabled is limited to the rectangle again. A copying swap effect keeps the back
// buffer's pixels outside the rectangle over the present.
TEST_F(OutputMerger, ScissorTestStaysOnAfterPresent) {
  D3DPRESENT_PARAMETERS copying = params(W, H);
  copying.SwapEffect = D3DSWAPEFFECT_COPY;
  // The reset goes before the state setup because it puts states back to their defaults.
  ASSERT_EQ(dev->Reset(&copying), D3D_OK);
  dev->SetVertexShader(vs(VS_POS));
  dev->SetPixelShader(ps(PS_PC0));
  dev->BeginScene();
  dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF404040, 1.0f, 0);
  dev->SetRenderState(D3DRS_SCISSORTESTENABLE, TRUE);
  RECT sc = {40, 0, 48, 8};
  dev->SetScissorRect(&sc);
  set_pc0(1, 1, 1, 1);
  draw_fullscreen();  // applies the scissor state before Present
  dev->EndScene();
  ASSERT_EQ(dev->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
  dev->BeginScene();
  // Green differs from the white of the first draw, so the pixel inside the rectangle proves that
  // the second draw took effect. The grey one outside proves that it did not spill.
  set_pc0(0, 1, 0, 1);
  draw_fullscreen();  // no state changed since: still only inside the rectangle
  dev->EndScene();
  std::vector<uint32_t> out = read_back_buffer();
  EXPECT_EQ(out[4 * W + 42] & 0xFFFFFF, 0x00FF00u);
  EXPECT_EQ(out[30 * W + 10] & 0xFFFFFF, 0x404040u) << "outside the rectangle";
}

}  // namespace
