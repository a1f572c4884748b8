// Resources: vertex declarations (D3DCOLOR byte order, SHORT2, missing components),
// buffer and texture locks with discard, instancing through stream frequencies,
// compressed textures, copies, queries, format checks and the memory estimate.
#include <random>

#include "d3d9_fixture.h"

using namespace d3dtest;

namespace {

// Creates buffers, textures, declarations and queries, uses them in small draws and compares the
// pixels or return codes with D3D9's rules. decl and vbuffer build the inputs and hand them to the
// fixture, which releases them. The drawing tests put each expected result at a known pixel, so a
// wrong offset, stride or stale buffer shows as a lit or dark pixel. The remaining tests check
// sizes, pitches and refusals directly.
class Resources : public Device {
 protected:
  // The list is taken by value because the end marker is appended here; callers pass the elements
  // alone.
  IDirect3DVertexDeclaration9* decl(std::vector<D3DVERTEXELEMENT9> e) {
    e.push_back(D3DDECL_END());
    IDirect3DVertexDeclaration9* d = nullptr;
    EXPECT_EQ(dev->CreateVertexDeclaration(e.data(), &d), D3D_OK);
    return keep(d);
  }
  // Locks the whole buffer (offset 0, size 0) and copies the data in. D3DLOCK_DISCARD is valid for
  // dynamic buffers only, so others are locked without flags. A caller asking for D3DUSAGE_DYNAMIC
  // has to pass D3DPOOL_DEFAULT as well, since D3D9 allows no dynamic resources in the managed
  // pool.
  IDirect3DVertexBuffer9* vbuffer(const void* data, UINT bytes, DWORD usage = D3DUSAGE_WRITEONLY,
                                  D3DPOOL pool = D3DPOOL_MANAGED) {
    IDirect3DVertexBuffer9* vb = nullptr;
    EXPECT_EQ(dev->CreateVertexBuffer(bytes, usage, 0, pool, &vb, nullptr), D3D_OK);
    void* p = nullptr;
    EXPECT_EQ(vb->Lock(0, 0, &p, (usage & D3DUSAGE_DYNAMIC) ? D3DLOCK_DISCARD : 0), D3D_OK);
    memcpy(p, data, bytes);
    vb->Unlock();
    return keep(vb);
  }
};

// SHORT2 positions are whole pixels (not normalised), D3DCOLOR arrives as B, G, R, A
// bytes read into (r, g, b, a), a FLOAT2 read as vec4 has z = 0 and w = 1.
TEST_F(Resources, DeclarationsReadColourShortsAndMissingComponentsAsD3D9) {
  // 16 bytes without padding: the shorts at 0, the colour at 4 and the two floats at 8, which are
  // the offsets in the declaration.
  struct V {
    int16_t x, y;
    uint32_t color;
    float u, v;
  };
  // Maps pixels to clip space: x = 32 gives 32 / 32 - 1 = 0, the middle of the 64-pixel target.
  // Normalised shorts would come in near 0.001 and shrink the quad to nothing in the corner.
  const char* vsd =
      "#version 450 core\n"
      "layout(location=0) in vec2 pos;\n"
      "layout(location=4) in vec4 color;\n"
      "layout(location=6) in vec4 tc;\n"
      "out vec4 c; out vec4 t;\n"
      "void main() { gl_Position = vec4(pos.x / 32.0 - 1.0, 1.0 - pos.y / 24.0, 0.0, 1.0); c = color; t = tc; }\n";
  // Writes the colour to target 0 and the texture coordinates to target 1, so both inputs can be
  // read back from one draw.
  const char* psd =
      "#version 450 core\n"
      "in vec4 c; in vec4 t;\n"
      "layout(location=0) out vec4 col0;\n"
      "layout(location=1) out vec4 col1;\n"
      "void main() { col0 = c; col1 = vec4(t.x, t.y, t.z, t.w); }\n";
  // Position, colour and texture coordinate 0 arrive at shader locations 0, 4 and 6.
  IDirect3DVertexDeclaration9* d = decl({{0, 0, D3DDECLTYPE_SHORT2, 0, D3DDECLUSAGE_POSITION, 0},
                                         {0, 4, D3DDECLTYPE_D3DCOLOR, 0, D3DDECLUSAGE_COLOR, 0},
                                         {0, 8, D3DDECLTYPE_FLOAT2, 0, D3DDECLUSAGE_TEXCOORD, 0}});
  const uint32_t c = 0x80102030;  // A 0x80, R 0x10, G 0x20, B 0x30
  // a quad over pixels 0..31 x 0..23 (the top-left quarter), in SHORT2 pixels
  V q[6] = {{0, 0, c, 0.25f, 0.5f},  {32, 0, c, 0.25f, 0.5f},  {0, 24, c, 0.25f, 0.5f},
            {32, 0, c, 0.25f, 0.5f}, {32, 24, c, 0.25f, 0.5f}, {0, 24, c, 0.25f, 0.5f}};
  // Has the same size as the back buffer it is bound beside.
  IDirect3DTexture9* rt1 = render_target(W, H);
  dev->BeginScene();
  dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
  IDirect3DSurface9* s1;
  rt1->GetSurfaceLevel(0, &s1);
  dev->SetRenderTarget(1, s1);
  dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);  // clears both targets
  dev->SetVertexDeclaration(d);
  dev->SetVertexShader(vs(vsd));
  dev->SetPixelShader(ps(psd));
  ASSERT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, q, sizeof(V)), D3D_OK);
  dev->EndScene();
  // Unbound before it is read, and so that later work writes to target 0 alone.
  dev->SetRenderTarget(1, nullptr);
  s1->Release();
  std::vector<uint32_t> out = read_back_buffer();
  // The format has no alpha, so the top byte is masked off before comparing.
  EXPECT_EQ(out[5 * W + 5] & 0xFFFFFF, 0x102030u);  // X8R8G8B8 back buffer
  EXPECT_EQ(out[5 * W + 40], 0u);                    // outside the quad: SHORT2 was not normalised
  std::vector<uint32_t> t = read(rt1);
  // 0.25 * 255 = 63.75 rounds to 0x40 and 0.5 * 255 = 127.5 to 0x80. The missing z and w appear as
  // 0x00 in blue and 0xFF in alpha.
  EXPECT_EQ(t[5 * W + 5], 0xFF408000u);  // (0.25, 0.5, 0, 1)
}

TEST_F(Resources, DeclarationsOutsideTheInputTableAreRefused) {
  D3DVERTEXELEMENT9 fog[] = {{0, 0, D3DDECLTYPE_FLOAT1, 0, D3DDECLUSAGE_FOG, 0}, D3DDECL_END()};
  // The two elements claim the same shader input: texture coordinates start at location 6, so
  // index 2 lands on 8, where position 10 goes too, as the instancing shaders below show.
  D3DVERTEXELEMENT9 clash[] = {{0, 0, D3DDECLTYPE_FLOAT2, 0, D3DDECLUSAGE_TEXCOORD, 2},
                               {1, 0, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_POSITION, 10}, D3DDECL_END()};
  D3DVERTEXELEMENT9 unused[] = {{0, 0, D3DDECLTYPE_UNUSED, 0, D3DDECLUSAGE_POSITION, 0}, D3DDECL_END()};
  IDirect3DVertexDeclaration9* d = nullptr;
  EXPECT_EQ(dev->CreateVertexDeclaration(fog, &d), D3DERR_INVALIDCALL);
  EXPECT_EQ(dev->CreateVertexDeclaration(clash, &d), D3DERR_INVALIDCALL);
  EXPECT_EQ(dev->CreateVertexDeclaration(unused, &d), D3DERR_INVALIDCALL);
  // the instance elements of a mesh fit beside its own elements
  IDirect3DVertexDeclaration9* inst = decl({{0, 0, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_POSITION, 0},
                                            {0, 12, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_NORMAL, 0},
                                            {0, 24, D3DDECLTYPE_FLOAT2, 0, D3DDECLUSAGE_TEXCOORD, 0},
                                            {0, 32, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_TANGENT, 0},
                                            {1, 0, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_POSITION, 10},
                                            {1, 12, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_POSITION, 11},
                                            {1, 24, D3DDECLTYPE_FLOAT4, 0, D3DDECLUSAGE_POSITION, 12},
                                            {1, 40, D3DDECLTYPE_FLOAT4, 0, D3DDECLUSAGE_POSITION, 13},
                                            {1, 56, D3DDECLTYPE_D3DCOLOR, 0, D3DDECLUSAGE_NORMAL, 10},
                                            {1, 60, D3DDECLTYPE_D3DCOLOR, 0, D3DDECLUSAGE_NORMAL, 11},
                                            {1, 64, D3DDECLTYPE_D3DCOLOR, 0, D3DDECLUSAGE_COLOR, 10},
                                            {1, 68, D3DDECLTYPE_D3DCOLOR, 0, D3DDECLUSAGE_COLOR, 11}});
  UINT n = 0;
  // With a null array GetDeclaration only reports the count.
  ASSERT_EQ(inst->GetDeclaration(nullptr, &n), D3D_OK);
  // The 12 elements plus the end marker.
  EXPECT_EQ(n, 13u);
}

// A dynamic buffer relocked with DISCARD after a draw leaves that draw's data intact.
TEST_F(Resources, DiscardLockDoesNotDisturbAnEarlierDraw) {
  Vertex3 left[6] = {{-1, 1, 0}, {0, 1, 0}, {-1, -1, 0}, {0, 1, 0}, {0, -1, 0}, {-1, -1, 0}};
  Vertex3 right[6];
  // Adding 1 in clip space moves the rectangle by half the width, 32 pixels, into the right half.
  for (int i = 0; i < 6; i++) right[i] = {left[i].x + 1, left[i].y, 0};
  IDirect3DVertexBuffer9* vb = vbuffer(left, sizeof left, D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY, D3DPOOL_DEFAULT);
  // One target per draw, so the two results can be read separately after both draws were issued.
  IDirect3DTexture9 *a = render_target(W, H), *b = render_target(W, H);
  dev->BeginScene();
  dev->SetVertexShader(vs(VS_POS));
  dev->SetPixelShader(ps(PS_PC0));
  set_pc0(1, 1, 1, 1);
  dev->SetFVF(D3DFVF_XYZ);
  dev->SetStreamSource(0, vb, 0, sizeof(Vertex3));
  set_target(a);
  dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
  ASSERT_EQ(dev->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 2), D3D_OK);
  void* p;
  // The GPU may not have run the first draw yet, so the discarding lock must hand out other memory
  // than the draw reads from.
  ASSERT_EQ(vb->Lock(0, 0, &p, D3DLOCK_DISCARD), D3D_OK);
  memcpy(p, right, sizeof right);
  vb->Unlock();
  set_target(b);
  dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
  ASSERT_EQ(dev->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 2), D3D_OK);
  dev->EndScene();
  std::vector<uint32_t> pa = read(a), pb = read(b);
  // Column 5 lies in the left half and column 50 in the right. If the second copy had overwritten
  // the first draw's vertices, the first target would show the right half lit.
  EXPECT_NE(pa[10 * W + 5], 0u);
  EXPECT_EQ(pa[10 * W + 50], 0u);
  EXPECT_EQ(pb[10 * W + 5], 0u);
  EXPECT_NE(pb[10 * W + 50], 0u);
}

// More discards in one frame than the buffer has generations: it grows, then takes
// fresh storage, and every draw still reads its own data.
TEST_F(Resources, ManyDiscardsInOneFrameKeepEveryDrawsData) {
  // A buffer of 1 MB although each draw uses 72 bytes: 32 discards ask for 32 MB in all.
  IDirect3DVertexBuffer9* vb = nullptr;
  ASSERT_EQ(dev->CreateVertexBuffer(1 << 20, D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY, 0, D3DPOOL_DEFAULT, &vb, nullptr),
            D3D_OK);
  keep(vb);
  dev->BeginScene();
  dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
  dev->SetVertexShader(vs(VS_POS));
  dev->SetPixelShader(ps(PS_PC0));
  set_pc0(1, 1, 1, 1);
  dev->SetFVF(D3DFVF_XYZ);
  dev->SetStreamSource(0, vb, 0, sizeof(Vertex3));
  for (UINT i = 0; i < W / 2; i++) {  // one-pixel columns 0, 2, 4, ...
    // For i = 1 the column runs from 4 / 64 - 1 = -0.9375 to -0.90625, which is pixel 2.
    float x0 = (2 * i) * 2.0f / W - 1, x1 = x0 + 2.0f / W;
    Vertex3 v[6] = {{x0, 1, 0}, {x1, 1, 0}, {x0, -1, 0}, {x1, 1, 0}, {x1, -1, 0}, {x0, -1, 0}};
    void* p;
    ASSERT_EQ(vb->Lock(0, 0, &p, D3DLOCK_DISCARD), D3D_OK);
    memcpy(p, v, sizeof v);
    vb->Unlock();
    ASSERT_EQ(dev->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 2), D3D_OK);
  }
  dev->EndScene();
  std::vector<uint32_t> out = read_back_buffer();
  // Each even column depends on its own draw, so a draw that read another one's vertices would
  // leave its column dark.
  for (UINT x = 0; x < W; x++) EXPECT_EQ(out[10 * W + x] != 0, x % 2 == 0) << x;
}

TEST_F(Resources, StaticBufferLockReadsBackWhatWasWritten) {
  uint8_t data[256];
  // 7 is odd, so the 256 values are all different and a lock at a wrong offset cannot compare
  // equal by chance.
  for (int i = 0; i < 256; i++) data[i] = (uint8_t)(i * 7);
  // Usage 0 instead of the default write-only, because the contents are read back.
  IDirect3DVertexBuffer9* vb = vbuffer(data, sizeof data, 0);
  void* p;
  ASSERT_EQ(vb->Lock(16, 32, &p, D3DLOCK_READONLY), D3D_OK);
  // The returned pointer already points at byte 16, the start of the locked range.
  EXPECT_EQ(memcmp(p, data + 16, 32), 0);
  vb->Unlock();
  EXPECT_EQ(vb->Lock(250, 10, &p, 0), D3DERR_INVALIDCALL);  // past the end
  // The refused lock (250 + 10 = 260, past 256) left the buffer unlocked, so there is nothing to
  // unlock.
  EXPECT_EQ(vb->Unlock(), D3DERR_INVALIDCALL);
}

// Covers three kinds of texture: a managed one and a dynamic one can be locked, a default-pool one
// without the dynamic usage cannot. The managed one is created with 0 levels, which asks for the
// whole chain down to 1x1.
TEST_F(Resources, TextureLocksFollowPoolRules) {
  IDirect3DTexture9 *managed = nullptr, *dynamic = nullptr, *plain = nullptr;
  ASSERT_EQ(dev->CreateTexture(8, 8, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &managed, nullptr), D3D_OK);
  ASSERT_EQ(dev->CreateTexture(8, 8, 1, D3DUSAGE_DYNAMIC, D3DFMT_R5G6B5, D3DPOOL_DEFAULT, &dynamic, nullptr), D3D_OK);
  ASSERT_EQ(dev->CreateTexture(8, 8, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &plain, nullptr), D3D_OK);
  keep(managed), keep(dynamic), keep(plain);
  EXPECT_EQ(managed->GetLevelCount(), 4u);  // 8, 4, 2, 1
  D3DLOCKED_RECT lr;
  EXPECT_EQ(plain->LockRect(0, &lr, nullptr, 0), D3DERR_INVALIDCALL);
  ASSERT_EQ(dynamic->LockRect(0, &lr, nullptr, D3DLOCK_DISCARD), D3D_OK);
  // 8 texels of 2 bytes; the managed texture below has 8 of 4 bytes, 32.
  EXPECT_EQ(lr.Pitch, 16);
  dynamic->UnlockRect(0);
  ASSERT_EQ(managed->LockRect(0, &lr, nullptr, 0), D3D_OK);
  EXPECT_EQ(lr.Pitch, 32);
  // The pitch equals the row size, so one running index covers the whole level and each texel
  // holds its own number.
  for (int i = 0; i < 64; i++) ((uint32_t*)lr.pBits)[i] = 0xFF000000u | i;
  managed->UnlockRect(0);
  // a rectangle lock sees the earlier contents and changes only its rectangle
  RECT r = {2, 3, 4, 5};
  // The rectangle is left 2, top 3, right 4, bottom 5, with right and bottom excluded. pBits
  // points at its first texel, number 3 * 8 + 2 = 26.
  ASSERT_EQ(managed->LockRect(0, &lr, &r, 0), D3D_OK);
  EXPECT_EQ(((uint32_t*)lr.pBits)[0], 0xFF000000u | (3 * 8 + 2));
  ((uint32_t*)lr.pBits)[0] = 0xFFABCDEF;
  managed->UnlockRect(0);
  ASSERT_EQ(managed->LockRect(0, &lr, nullptr, D3DLOCK_READONLY), D3D_OK);
  EXPECT_EQ(((uint32_t*)lr.pBits)[3 * 8 + 2], 0xFFABCDEFu);
  // Texel 27 also lies in the locked rectangle but was not written, so it must keep its number.
  EXPECT_EQ(((uint32_t*)lr.pBits)[3 * 8 + 3], 0xFF000000u | (3 * 8 + 3));
  EXPECT_EQ(managed->LockRect(0, &lr, nullptr, 0), D3DERR_INVALIDCALL);  // locked already
  // The refused second lock did not end the first one, which is released here.
  managed->UnlockRect(0);
  ASSERT_EQ(managed->LockRect(3, &lr, nullptr, 0), D3D_OK);  // the 1x1 level
  managed->UnlockRect(3);
}

// Instancing: stream 0 holds one quad, stream 1 one x offset per instance.
TEST_F(Resources, StreamFrequenciesDrawInstances) {
  // Position index 10 of the declaration arrives at location 8. The stream holds one float per
  // instance, so only offset.x is used.
  const char* vsi =
      "#version 450 core\n"
      "layout(location=0) in vec3 pos;\n"
      "layout(location=8) in vec4 offset;\n"
      "void main() { gl_Position = vec4(pos.x + offset.x, pos.y, 0.0, 1.0); }\n";
  // 0.25 wide in clip space, which is 8 of the 64 pixels. Offsets 0.5 and 1.5 move the quad by 16
  // and 48 pixels.
  Vertex3 quad[4] = {{-1, 1, 0}, {-0.75f, 1, 0}, {-1, -1, 0}, {-0.75f, -1, 0}};
  float offsets[3] = {0.0f, 0.5f, 1.5f};
  // Both triangles run clockwise, so the default culling keeps them.
  uint16_t idx[6] = {0, 1, 2, 2, 1, 3};
  IDirect3DVertexBuffer9* geo = vbuffer(quad, sizeof quad);
  IDirect3DVertexBuffer9* inst = vbuffer(offsets, sizeof offsets);
  IDirect3DIndexBuffer9* ib = nullptr;
  ASSERT_EQ(dev->CreateIndexBuffer(sizeof idx, D3DUSAGE_WRITEONLY, D3DFMT_INDEX16, D3DPOOL_MANAGED, &ib, nullptr), D3D_OK);
  keep(ib);
  void* p;
  ib->Lock(0, 0, &p, 0), memcpy(p, idx, sizeof idx), ib->Unlock();
  dev->SetVertexDeclaration(decl({{0, 0, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_POSITION, 0},
                                  {1, 0, D3DDECLTYPE_FLOAT1, 0, D3DDECLUSAGE_POSITION, 10}}));
  dev->SetStreamSource(0, geo, 0, sizeof(Vertex3));
  dev->SetStreamSource(1, inst, 0, 4);
  dev->SetIndices(ib);
  // Stream 0 carries the count, 3 instances; stream 1 advances by one element per instance.
  ASSERT_EQ(dev->SetStreamSourceFreq(0, D3DSTREAMSOURCE_INDEXEDDATA | 3), D3D_OK);
  ASSERT_EQ(dev->SetStreamSourceFreq(1, D3DSTREAMSOURCE_INSTANCEDATA | 1), D3D_OK);
  // Stream 0 cannot hold instance data. The refusal must leave its earlier setting in place, or
  // the draw below would not produce three quads.
  EXPECT_EQ(dev->SetStreamSourceFreq(0, D3DSTREAMSOURCE_INSTANCEDATA | 1), D3DERR_INVALIDCALL);
  dev->BeginScene();
  dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
  dev->SetVertexShader(vs(vsi));
  dev->SetPixelShader(ps(PS_PC0));
  set_pc0(1, 1, 1, 1);
  ASSERT_EQ(dev->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, 0, 2), D3D_OK);
  dev->EndScene();
  std::vector<uint32_t> out = read_back_buffer();
  // quads at x pixels 0..7, 16..23 and 48..55
  for (UINT x : {3u, 19u, 51u}) EXPECT_NE(out[20 * W + x], 0u) << x;
  for (UINT x : {11u, 35u, 60u}) EXPECT_EQ(out[20 * W + x], 0u) << x;
}

// Large triangle lists go to GL in pieces with flushes between: with alpha blending
// (the order shows) the picture is the same whatever the piece size, for a plain
// list with start index and base vertex and for instances split between pieces.
TEST_F(Resources, DrawsInPiecesGiveTheWholeDrawsPicture) {
  // Both declarations feed the same shader: extra comes per vertex in the plain draw and per
  // instance in the instanced one. Its xy moves the triangle and its zw gives the colour; alpha is
  // 0.5, so overlapping triangles depend on their order.
  const char* vsc =
      "#version 450 core\n"
      "layout(location=0) in vec3 pos;\n"
      "layout(location=8) in vec4 extra;\n"
      "out vec4 c;\n"
      "void main() { gl_Position = vec4(pos.xy * 0.8 + extra.xy * 0.2, 0.0, 1.0); c = vec4(extra.zw, 1.0 - extra.z, 0.5); }\n";
  const char* psc =
      "#version 450 core\nin vec4 c;\nlayout(location=0) out vec4 col;\nvoid main() { col = c; }\n";
  // Three floats of position and four for extra, which therefore starts at byte 12 in the plain
  // declaration.
  struct V {
    float x, y, z, e[4];
  };
  // The fixed seed gives the same geometry in each run.
  std::mt19937 rng(11);
  std::uniform_real_distribution<float> u(-1.0f, 1.0f), c01(0.0f, 1.0f);
  std::vector<V> verts(300);
  // The first two extra values are 0, so the plain draw has no offset, only a colour per vertex.
  for (V& v : verts) v = {u(rng), u(rng), 0, {0, 0, c01(rng), c01(rng)}};
  std::vector<uint16_t> idx(3 * 90);
  // Indices stay below 290, so with base vertex 5 the highest vertex read is 294 of the 300.
  for (uint16_t& i : idx) i = uint16_t(rng() % 290);
  float inst[7][4];
  for (auto& r : inst) r[0] = u(rng), r[1] = u(rng), r[2] = c01(rng), r[3] = c01(rng);
  IDirect3DVertexBuffer9* geo = vbuffer(verts.data(), UINT(verts.size() * sizeof(V)));
  IDirect3DVertexBuffer9* per = vbuffer(inst, sizeof inst);
  IDirect3DIndexBuffer9* ib = nullptr;
  ASSERT_EQ(dev->CreateIndexBuffer(UINT(idx.size() * 2), D3DUSAGE_WRITEONLY, D3DFMT_INDEX16, D3DPOOL_MANAGED, &ib,
                                   nullptr),
            D3D_OK);
  keep(ib);
  void* p;
  ib->Lock(0, 0, &p, 0), memcpy(p, idx.data(), idx.size() * 2), ib->Unlock();
  IDirect3DVertexDeclaration9* plain = decl({{0, 0, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_POSITION, 0},
                                             {0, 12, D3DDECLTYPE_FLOAT4, 0, D3DDECLUSAGE_POSITION, 10}});
  IDirect3DVertexDeclaration9* instanced = decl({{0, 0, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_POSITION, 0},
                                                 {1, 0, D3DDECLTYPE_FLOAT4, 0, D3DDECLUSAGE_POSITION, 10}});
  IDirect3DVertexShader9* v = vs(vsc);
  IDirect3DPixelShader9* f = ps(psc);
  // Draws the same scene with a given piece size and returns the back buffer. It sets the states
  // it needs itself and puts the stream frequencies, blending and culling back, so that each call
  // starts alike.
  auto picture = [&](UINT piece) {
    d3d_draw_piece_triangles = piece;
    dev->BeginScene();
    dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
    dev->SetVertexShader(v);
    dev->SetPixelShader(f);
    // Random triangles have either winding, and culling would drop about half of them.
    dev->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    dev->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    dev->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    dev->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    dev->SetIndices(ib);
    dev->SetVertexDeclaration(plain);
    dev->SetStreamSource(0, geo, 0, sizeof(V));
    // Base vertex 5 and start index 6 skip the first 5 vertices and 2 triangles; 80 triangles then
    // use indices 6 to 245 of the 270.
    EXPECT_EQ(dev->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 5, 0, 295, 6, 80), D3D_OK);
    // the first 5 triangles of the list, 7 instances with their own offset and colour
    dev->SetVertexDeclaration(instanced);
    dev->SetStreamSource(1, per, 0, sizeof inst[0]);
    dev->SetStreamSourceFreq(0, D3DSTREAMSOURCE_INDEXEDDATA | 7);
    dev->SetStreamSourceFreq(1, D3DSTREAMSOURCE_INSTANCEDATA | 1);
    EXPECT_EQ(dev->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 290, 0, 5), D3D_OK);
    // Without this the plain draw of the next picture would still run as 7 instances.
    dev->SetStreamSourceFreq(0, 1);
    dev->SetStreamSourceFreq(1, 1);
    dev->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    dev->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
    dev->EndScene();
    return read_back_buffer();
  };
  UINT saved = d3d_draw_piece_triangles;
  // Piece size 0 gives the reference picture of the undivided draws.
  std::vector<uint32_t> whole = picture(0);
  int lit = 0;
  for (uint32_t px : whole) lit += (px & 0xFFFFFF) != 0;
  // At least a quarter of the 3072 pixels must be lit, so that two empty pictures cannot pass as
  // equal.
  EXPECT_GT(lit, int(W * H) / 4);
  // One triangle at a time, a size that does not divide 80 (11 pieces and 3 left over), and one
  // that cuts the plain draw once, 64 + 16.
  for (UINT piece : {1u, 7u, 64u}) EXPECT_EQ(picture(piece), whole) << "pieces of " << piece;
  // A global setting, so it is put back for the tests that follow. The checks before it are
  // EXPECTs, which do not leave the test early.
  d3d_draw_piece_triangles = saved;
}

// A DXT1 block whose two colours are pure red shows red wherever it is sampled.
TEST_F(Resources, CompressedTexturesUploadBlocksAsTheyAre) {
  IDirect3DTexture9* t = nullptr;
  ASSERT_EQ(dev->CreateTexture(8, 8, 1, 0, D3DFMT_DXT1, D3DPOOL_MANAGED, &t, nullptr), D3D_OK);
  keep(t);
  D3DLOCKED_RECT lr;
  ASSERT_EQ(t->LockRect(0, &lr, nullptr, 0), D3D_OK);
  EXPECT_EQ(lr.Pitch, 16);  // two 8-byte blocks per block row
  // The first two colour words are little-endian RGB565: 0xF800 has the five red bits set and
  // nothing else. The last four bytes hold the 2-bit texel indices, and 0 picks the first colour.
  const uint8_t block[8] = {0x00, 0xF8, 0x00, 0xF8, 0, 0, 0, 0};
  // An 8x8 texture has 2 x 2 blocks, and with a pitch of 16 they follow each other without gaps.
  for (int i = 0; i < 4; i++) memcpy((uint8_t*)lr.pBits + i * 8, block, 8);
  t->UnlockRect(0);
  const char* psx =
      "#version 450 core\nlayout(binding=0) uniform sampler2D s0;\nlayout(location=0) out vec4 col;\n"
      "void main() { col = texture(s0, vec2(0.7, 0.3)); }\n";
  dev->BeginScene();
  dev->SetVertexShader(vs(VS_POS));
  dev->SetPixelShader(ps(psx));
  dev->SetTexture(0, t);
  draw_fullscreen();
  dev->EndScene();
  EXPECT_EQ(read_back_buffer()[0] & 0xFFFFFF, 0xFF0000u);
}

// A unit that held a texture of one level (sampled without the mip filter) takes up
// the mip filter again for a texture with levels: an 8x8 texture drawn over 4x4
// pixels reads its second level.
TEST_F(Resources, MipFilterFollowsTheBoundTexturesLevels) {
  // Makes an 8x8 texture whose levels each have one colour, so the colour read shows which level
  // was sampled.
  auto filled = [&](UINT levels, const uint32_t* colours) {
    IDirect3DTexture9* t = nullptr;
    EXPECT_EQ(dev->CreateTexture(8, 8, levels, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t, nullptr), D3D_OK);
    for (UINT l = 0; l < levels; l++) {
      D3DLOCKED_RECT lr;
      EXPECT_EQ(t->LockRect(l, &lr, nullptr, 0), D3D_OK);
      // Level 0 is 8 texels wide and level 1 is 4.
      UINT side = 8 >> l;
      for (UINT y = 0; y < side; y++)
        for (UINT x = 0; x < side; x++) static_cast<uint32_t*>(lr.pBits)[y * (lr.Pitch / 4) + x] = colours[l];
      t->UnlockRect(l);
    }
    return keep(t);
  };
  const uint32_t mipColours[2] = {0xFFFF0000u, 0xFF00FF00u}, flatColour[1] = {0xFF0000FFu};
  IDirect3DTexture9 *mip = filled(2, mipColours), *flat = filled(1, flatColour);
  IDirect3DTexture9* target = render_target(4, 4);
  // The coordinates run from 0 to 1 over the target, so 8 texels fall on 4 pixels. Two texels per
  // pixel means level 1, the green one.
  dev->SetVertexShader(vs("#version 450 core\n"
                          "layout(location=0) in vec3 pos;\n"
                          "layout(location=0) out vec2 uv;\n"
                          "void main() { uv = pos.xy * 0.5 + 0.5; gl_Position = vec4(pos, 1.0); }\n"));
  dev->SetPixelShader(ps("#version 450 core\n"
                         "layout(binding=0) uniform sampler2D s0;\n"
                         "layout(location=0) in vec2 uv;\n"
                         "layout(location=0) out vec4 col;\n"
                         "void main() { col = texture(s0, uv); }\n"));
  for (D3DSAMPLERSTATETYPE f : {D3DSAMP_MINFILTER, D3DSAMP_MAGFILTER, D3DSAMP_MIPFILTER})
    dev->SetSamplerState(0, f, D3DTEXF_LINEAR);
  // The single-level texture comes before and after the mipmapped one, so the unit has to switch
  // both ways. If the mip filter stayed off after the first draw, the second would read the red
  // level 0.
  IDirect3DTexture9* order[3] = {flat, mip, flat};
  const uint32_t expected[3] = {0xFF0000FFu, 0xFF00FF00u, 0xFF0000FFu};
  for (int k = 0; k < 3; k++) {
    dev->BeginScene();
    set_target(target);
    dev->SetTexture(0, order[k]);
    draw_fullscreen();
    dev->EndScene();
    EXPECT_EQ(read(target)[5], expected[k]) << "draw " << k;
  }
  dev->SetTexture(0, nullptr);
}

TEST_F(Resources, StretchRectCopiesAndScalesBetweenTargets) {
  IDirect3DTexture9 *a = render_target(8, 8), *b = render_target(16, 16);
  IDirect3DSurface9 *sa, *sb;
  a->GetSurfaceLevel(0, &sa);
  b->GetSurfaceLevel(0, &sb);
  dev->BeginScene();
  set_target(a);
  dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF112233, 1.0f, 0);
  // Rows 0 and 1 become red, the rest of the target keeps the first colour.
  D3DRECT top = {0, 0, 8, 2};
  dev->Clear(1, &top, D3DCLEAR_TARGET, 0xFFFF0000, 1.0f, 0);
  dev->EndScene();
  // The point filter doubles each row without mixing, so the edge between source rows 1 and 2
  // falls sharply between rows 3 and 4.
  ASSERT_EQ(dev->StretchRect(sa, nullptr, sb, nullptr, D3DTEXF_POINT), D3D_OK);
  std::vector<uint32_t> out = read(b);
  EXPECT_EQ(out[0], 0xFFFF0000u);
  EXPECT_EQ(out[3 * 16 + 15], 0xFFFF0000u);  // rows 0..3 come from rows 0..1
  EXPECT_EQ(out[4 * 16], 0xFF112233u);
  // a plain texture is not a destination; a size mismatch is refused by GetRenderTargetData
  IDirect3DTexture9* plain = nullptr;
  dev->CreateTexture(16, 16, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &plain, nullptr);
  keep(plain);
  IDirect3DSurface9* sp;
  plain->GetSurfaceLevel(0, &sp);
  EXPECT_EQ(dev->StretchRect(sa, nullptr, sp, nullptr, D3DTEXF_POINT), D3DERR_INVALIDCALL);
  IDirect3DSurface9* sys = nullptr;
  dev->CreateOffscreenPlainSurface(4, 4, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &sys, nullptr);
  // This copy does not scale: 8x8 does not fit into 4x4.
  EXPECT_EQ(dev->GetRenderTargetData(sa, sys), D3DERR_INVALIDCALL);
  // These surfaces were fetched by hand and are not in the fixture's list, so the test has to
  // release them, or the device's reference count may not reach zero.
  sys->Release();
  sp->Release();
  sa->Release();
  sb->Release();
}

TEST_F(Resources, EventQueriesSignalOnceTheGpuGetsThere) {
  IDirect3DQuery9* q = nullptr;
  // With a null result pointer CreateQuery creates nothing and only tells whether the type is
  // supported.
  EXPECT_EQ(dev->CreateQuery(D3DQUERYTYPE_EVENT, nullptr), D3D_OK);
  EXPECT_EQ(dev->CreateQuery(D3DQUERYTYPE_OCCLUSION, nullptr), D3DERR_NOTAVAILABLE);
  ASSERT_EQ(dev->CreateQuery(D3DQUERYTYPE_EVENT, &q), D3D_OK);
  keep(q);
  dev->BeginScene();
  dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFFFFFFFF, 1.0f, 0);
  dev->EndScene();
  ASSERT_EQ(q->Issue(D3DISSUE_END), D3D_OK);
  HRESULT hr;
  // The bound turns a query that never signals into a failed test instead of an endless loop. The
  // flush flag in the loop makes sure the commands before the query are sent to the GPU.
  int spins = 0;
  while ((hr = q->GetData(nullptr, 0, D3DGETDATA_FLUSH)) == S_FALSE && spins < 10000000) spins++;
  EXPECT_EQ(hr, S_OK);
  BOOL done = FALSE;
  // A query that has signalled can be read again, this time with its BOOL result.
  EXPECT_EQ(q->GetData(&done, sizeof done, D3DGETDATA_FLUSH), S_OK);
  EXPECT_TRUE(done);
}

TEST_F(Resources, FormatChecksAndMemoryEstimate) {
  // Asks about the first adapter with an X8R8G8B8 display format; usage, resource type and format
  // vary.
  auto check = [&](DWORD usage, D3DRESOURCETYPE t, D3DFORMAT f) {
    return d3d->CheckDeviceFormat(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, usage, t, f);
  };
  // These have to work as render targets that can also be blended into.
  for (D3DFORMAT f : {D3DFMT_A8R8G8B8, D3DFMT_A4R4G4B4, D3DFMT_A1R5G5B5, D3DFMT_R5G6B5, D3DFMT_G16R16, D3DFMT_R16F,
                      D3DFMT_G16R16F, D3DFMT_A16B16G16R16F, D3DFMT_R32F, D3DFMT_G32R32F, D3DFMT_A32B32G32R32F})
    EXPECT_EQ(check(D3DUSAGE_RENDERTARGET | D3DUSAGE_QUERY_POSTPIXELSHADER_BLENDING, D3DRTYPE_TEXTURE, f), D3D_OK) << f;
  EXPECT_EQ(check(0, D3DRTYPE_TEXTURE, D3DFMT_DXT5), D3D_OK);
  // The compressed formats can be sampled but not drawn into.
  EXPECT_EQ(check(D3DUSAGE_RENDERTARGET, D3DRTYPE_TEXTURE, D3DFMT_DXT1), D3DERR_NOTAVAILABLE);
  EXPECT_EQ(check(D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE, D3DFMT_D24S8), D3D_OK);
  EXPECT_EQ(check(0, D3DRTYPE_TEXTURE, (D3DFORMAT)12345), D3DERR_NOTAVAILABLE);

  UINT before = dev->GetAvailableTextureMem();
  EXPECT_GT(before, 64u << 20);
  // The estimate is reported in whole megabytes.
  EXPECT_EQ(before % (1u << 20), 0u);
  render_target(2048, 2048, D3DFMT_A16B16G16R16F);  // 32 MB
  // Asks for a drop of 31 MB instead of the full 32, which leaves one megabyte for rounding.
  EXPECT_LE(dev->GetAvailableTextureMem(), before - (31u << 20));
}

}  // namespace
