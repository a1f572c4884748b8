// The drawing layer: skipped empty draws, instancing frequencies, projection and
// view matrices, the named render-state modes, target binding, clears and copies.
#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

#include "device_fixture.h"
#include "render/d3dRender.h"
#include "render/d3dVbuf.h"

using rdtest::DeviceTest;
using rdtest::render_state;

namespace {

// The A8R8G8B8 pixel at (x, y) of a render target, read back through system memory.
uint32_t read_pixel(Texture* t, int x, int y) {
  // A render target is not read directly: its pixels are copied to a system-memory surface of the
  // same size and format, which can be locked. The size comes from the texture itself, since a
  // record's own width and height may be 0. If a step fails, the function returns 0xDEADBEEF,
  // which then fails the caller's comparison.
  IDirect3DSurface9 *rt = nullptr, *mem = nullptr;
  D3DSURFACE_DESC d{};
  t->tex->GetLevelDesc(0, &d);
  uint32_t v = 0xDEADBEEF;
  if (SUCCEEDED(t->tex->GetSurfaceLevel(0, &rt)) &&
      SUCCEEDED(d3d->CreateOffscreenPlainSurface(d.Width, d.Height, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &mem, nullptr)) &&
      SUCCEEDED(d3d->GetRenderTargetData(rt, mem))) {
    D3DLOCKED_RECT lr;
    if (SUCCEEDED(mem->LockRect(&lr, nullptr, D3DLOCK_READONLY))) {
      // Pitch is the length of a row in bytes and may exceed width times 4, so it is divided by 4
      // to step in pixels. With a pitch of 128, pixel (5, 5) is at index 5 * 32 + 5 = 165.
      v = static_cast<const uint32_t*>(lr.pBits)[y * (lr.Pitch / 4) + x];
      mem->UnlockRect();
    }
  }
  // Both calls above hand out a reference. One left over would keep the device alive at close and
  // block a reset. The pointers start as null, so this also works after an early failure.
  if (mem) mem->Release();
  if (rt) rt->Release();
  return v;
}

// Gives null when nothing is bound at the index. The pointer carries no reference, so callers may
// compare it but must not release it.
IDirect3DSurface9* bound_target(DWORD index) {
  IDirect3DSurface9* s = nullptr;
  d3d->GetRenderTarget(index, &s);
  if (s) s->Release();  // only compared, the device keeps it
  return s;
}

IDirect3DSurface9* bound_depth() {
  IDirect3DSurface9* s = nullptr;
  d3d->GetDepthStencilSurface(&s);
  if (s) s->Release();
  return s;
}

// The texture hands out the same surface object for its level 0 each time, so this pointer can be
// compared with the one that bound_target returns.
IDirect3DSurface9* level0(Texture* t) {
  IDirect3DSurface9* s = nullptr;
  t->tex->GetSurfaceLevel(0, &s);
  if (s) s->Release();
  return s;
}

TEST_F(DeviceTest, EmptyDrawsIssueNoDeviceCall) {
  start_recording();
  draw_indexed(D3DPT_TRIANGLELIST, 0, 0, 3, 0, 0);
  // A negative count must be caught as well as zero. The device takes the count as unsigned, where
  // -2 would turn into 4294967294 primitives.
  draw_indexed(D3DPT_TRIANGLELIST, 0, 0, 3, 0, -2);
  draw_prim(D3DPT_TRIANGLELIST, 0, 0);
  EXPECT_TRUE(d3d_recorded_calls.empty());
  // A draw the device refuses (nothing bound) is logged and ignored.
  draw_prim(D3DPT_TRIANGLELIST, 0, 1);
  // Here one primitive is asked for, so the call does reach the device, which tells a refused draw
  // from a skipped one.
  EXPECT_EQ(d3d_recorded("DrawPrimitive").size(), 1u);
}

TEST_F(DeviceTest, InstancingSetsStreamFrequencies) {
  start_recording();
  // Three instances: stream 0 holds the indexed mesh and is repeated 3 times, and stream 1 moves
  // on by one element for each instance. The call with 0 then puts both streams back to 1, the
  // device's default, so that later ordinary draws are not instanced.
  set_instancing(3);
  set_instancing(0);
  auto f = d3d_recorded("SetStreamSourceFreq");
  ASSERT_EQ(f.size(), 4u);
  EXPECT_EQ(f[0]->args, (std::vector<int64_t>{0, int64_t(D3DSTREAMSOURCE_INDEXEDDATA | 3u)}));
  EXPECT_EQ(f[1]->args, (std::vector<int64_t>{1, int64_t(D3DSTREAMSOURCE_INSTANCEDATA | 1u)}));
  EXPECT_EQ(f[2]->args, (std::vector<int64_t>{0, 1}));
  EXPECT_EQ(f[3]->args, (std::vector<int64_t>{1, 1}));
  UINT s0 = 0;
  d3d->GetStreamSourceFreq(0, &s0);
  EXPECT_EQ(s0, 1u);
}

TEST_F(DeviceTest, ProjectionAndGlobalMatrix) {
  // A 90 degree angle gives 1 / tan(45 degrees) = 1 for both scales. With znear 1 and zfar 100 the
  // depth terms are 100 / 99 and -100 / 99, and _34 = 1 copies the view-space z into w.
  set_proj_tm(float(M_PI / 2), 1.0f, 1.0f, 100.0f);
  D3DMATRIX p;
  d3d->GetTransform(D3DTS_PROJECTION, &p);
  EXPECT_NEAR(p._11, 1.0f, 1e-6);
  EXPECT_NEAR(p._22, 1.0f, 1e-6);
  EXPECT_NEAR(p._33, 100.0f / 99.0f, 1e-6);
  EXPECT_EQ(p._34, 1.0f);
  EXPECT_NEAR(p._43, -100.0f / 99.0f, 1e-5);
  EXPECT_EQ(p._44, 0.0f);
  EXPECT_EQ(p._12, 0.0f);

  set_proj_tm(1.0f, 2.0f, 0.5f, 50.0f);
  d3d->GetTransform(D3DTS_PROJECTION, &p);
  EXPECT_NEAR(p._11 * 2.0f, p._22, 1e-6);  // a / aspect

  // A point at znear and at zfar in front of a camera moved back by 10 maps to depth 0 and 1.
  Matrix44 view = tm_identity();
  // The view matrix adds 10 to z, so the point at z = -9 lands on 1, the near plane, and the one
  // at 90 lands on 100, the far plane.
  view.pos = v_make(0, 0, 10, 1);
  set_view_tm(view);
  set_proj_tm(float(M_PI / 2), 1.0f, 1.0f, 100.0f);
  Matrix44 glob;
  // Read only after both the view and the projection are set, as the result combines the two.
  get_glob_tm(glob);
  vec4f n = tm_transform(glob, v_make(0, 0, -9, 1));
  vec4f f = tm_transform(glob, v_make(0, 0, 90, 1));
  // The division by w gives the final depth. Near: (1 * 100 / 99 - 100 / 99) / 1 = 0. Far: (100 *
  // 100 / 99 - 100 / 99) / 100 = 1.
  EXPECT_NEAR(v_getz(n) / v_getw(n), 0.0f, 1e-5);
  EXPECT_NEAR(v_getz(f) / v_getw(f), 1.0f, 1e-5);
}

// One row of the table: a call that sets a mode and the device states it must lead to. The name
// appears in the failure message.
struct StateCase {
  const char* name;
  std::function<void()> apply;
  // Only the states listed here are checked, so a row says nothing about others that its call may
  // change.
  std::vector<std::pair<D3DRENDERSTATETYPE, DWORD>> expect;
  // States the mode must leave alone: they hold the expected value beforehand.
  std::vector<D3DRENDERSTATETYPE> kept = {};
};

TEST_F(DeviceTest, RenderStateModes) {
  // The cull rows show that set_cull_mode goes by sign: 0 culls nothing, 2 gives CCW and -5 gives
  // CW. A reference of 0 turns the alpha test off and a mask of 0 turns the stencil test off, in
  // both cases leaving the old reference value in place.
  const StateCase cases[] = {
      {"blend additive", set_blend_additive,
       {{D3DRS_ALPHABLENDENABLE, TRUE}, {D3DRS_SRCBLEND, D3DBLEND_ONE}, {D3DRS_DESTBLEND, D3DBLEND_ONE},
        {D3DRS_BLENDOP, D3DBLENDOP_ADD}}},
      {"blend none", set_blend_none, {{D3DRS_ALPHABLENDENABLE, FALSE}}},
      {"smooth add", set_blend_smooth_add,
       {{D3DRS_ALPHABLENDENABLE, TRUE}, {D3DRS_SRCBLEND, D3DBLEND_ONE}, {D3DRS_DESTBLEND, D3DBLEND_INVSRCCOLOR}}},
      {"alpha", set_blend_alpha, {{D3DRS_SRCBLEND, D3DBLEND_SRCALPHA}, {D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA}}},
      {"premultiplied", set_blend_prealpha, {{D3DRS_SRCBLEND, D3DBLEND_ONE}, {D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA}}},
      {"multiply", set_blend_multiply, {{D3DRS_SRCBLEND, D3DBLEND_DESTCOLOR}, {D3DRS_DESTBLEND, D3DBLEND_ZERO}}},
      {"min", set_blend_min, {{D3DRS_BLENDOP, D3DBLENDOP_MIN}, {D3DRS_ALPHABLENDENABLE, TRUE}}},
      {"max", set_blend_max, {{D3DRS_BLENDOP, D3DBLENDOP_MAX}, {D3DRS_DESTBLEND, D3DBLEND_ONE}}},
      {"alpha test on", [] { set_atest(128); },
       {{D3DRS_ALPHATESTENABLE, TRUE}, {D3DRS_ALPHAFUNC, D3DCMP_GREATEREQUAL}, {D3DRS_ALPHAREF, 128}}},
      {"alpha test off", [] { set_atest(0); }, {{D3DRS_ALPHATESTENABLE, FALSE}, {D3DRS_ALPHAREF, 128}}, {D3DRS_ALPHAREF}},
      {"cull none", [] { set_cull_mode(0); }, {{D3DRS_CULLMODE, D3DCULL_NONE}}},
      {"cull ccw", [] { set_cull_mode(2); }, {{D3DRS_CULLMODE, D3DCULL_CCW}}},
      {"cull cw", [] { set_cull_mode(-5); }, {{D3DRS_CULLMODE, D3DCULL_CW}}},
      {"z off", [] { set_zenable(false); }, {{D3DRS_ZENABLE, D3DZB_FALSE}}},
      {"z on", [] { set_zenable(true); }, {{D3DRS_ZENABLE, D3DZB_TRUE}}},
      {"z write off", [] { set_zwrite(false); }, {{D3DRS_ZWRITEENABLE, FALSE}}},
      {"colour mask", [] { set_color_write_mask(D3DCOLORWRITEENABLE_ALPHA); }, {{D3DRS_COLORWRITEENABLE, 8}}},
      {"wireframe", [] { set_wireframe(true); }, {{D3DRS_FILLMODE, D3DFILL_WIREFRAME}}},
      {"solid", [] { set_wireframe(false); }, {{D3DRS_FILLMODE, D3DFILL_SOLID}}},
      {"stencil on", [] { set_stencil_test(0xF0, 0x30, D3DCMP_EQUAL); },
       {{D3DRS_STENCILENABLE, TRUE}, {D3DRS_STENCILMASK, 0xF0}, {D3DRS_STENCILREF, 0x30},
        {D3DRS_STENCILFUNC, D3DCMP_EQUAL}}},
      {"stencil off keeps its other states", [] { set_stencil_test(0, 1, D3DCMP_ALWAYS); },
       {{D3DRS_STENCILENABLE, FALSE}, {D3DRS_STENCILREF, 0x30}}, {D3DRS_STENCILREF}},
      {"stencil replace", [] { set_stencil_replace_bits(0x0F); },
       {{D3DRS_STENCILWRITEMASK, 0x0F}, {D3DRS_STENCILFAIL, D3DSTENCILOP_KEEP}, {D3DRS_STENCILZFAIL, D3DSTENCILOP_KEEP},
        {D3DRS_STENCILPASS, D3DSTENCILOP_REPLACE}}},
      {"stencil keep", [] { set_stencil_replace_bits(0); },
       {{D3DRS_STENCILWRITEMASK, 0}, {D3DRS_STENCILPASS, D3DSTENCILOP_KEEP}}},
  };
  // Every case starts from other values in the states it checks, so that none passes
  // on what an earlier case left there.
  for (const StateCase& c : cases) {
    for (auto [state, value] : c.expect) {
      // In "alpha test off", for example, ALPHAREF starts at 128 and must still be 128, while
      // ALPHATESTENABLE starts at FALSE + 1 and must become FALSE.
      bool kept = std::find(c.kept.begin(), c.kept.end(), state) != c.kept.end();
      d3d->SetRenderState(state, kept ? value : value + 1);
    }
    c.apply();
    for (auto [state, value] : c.expect) EXPECT_EQ(render_state(state), value) << c.name << " state " << state;
  }
}

TEST_F(DeviceTest, TargetBindingWithAndWithoutDepth) {
  // Targets bound together must have the same size in Direct3D 9, and the depth surface must be at
  // least as large, which 320 by 200 is for 64 by 64.
  Texture* a = create_render_target(64, 64, 1);
  Texture* b = create_render_target(64, 64, 1);
  ASSERT_TRUE(a && b);
  set_render_target(a, 0, true);
  EXPECT_EQ(bound_target(0), level0(a));
  EXPECT_EQ(bound_depth(), scene_depth_surface);
  set_render_target(b, 1, true);
  EXPECT_EQ(bound_target(1), level0(b));
  set_render_target(nullptr, 1, true);  // unbinds the second target only
  EXPECT_EQ(bound_target(1), nullptr);
  EXPECT_EQ(bound_target(0), level0(a));
  EXPECT_EQ(bound_depth(), scene_depth_surface);
  // Binding without depth has to remove the depth surface that is still bound, not just leave it
  // alone.
  set_render_target(a, 0, false);
  EXPECT_EQ(bound_depth(), nullptr);
  D3DVIEWPORT9 vp{};
  d3d->GetViewport(&vp);
  EXPECT_EQ(vp.Width, 64u);  // binding target 0 resets the viewport to it

  set_back_buffer_target();
  IDirect3DSurface9* bb = nullptr;
  d3d->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &bb);
  EXPECT_EQ(bound_target(0), bb);
  // GetBackBuffer adds a reference, which must be given back before the device closes.
  bb->Release();
  EXPECT_EQ(bound_depth(), nullptr);

  set_viewport(4, 8, 16, 20);
  d3d->GetViewport(&vp);
  EXPECT_EQ(vp.X, 4u);
  EXPECT_EQ(vp.Height, 20u);
  EXPECT_EQ(vp.MinZ, 0.0f);
  EXPECT_EQ(vp.MaxZ, 1.0f);
}

TEST_F(DeviceTest, ClearsAndCopies) {
  Texture* a = create_render_target(32, 32, 1);
  Texture* b = create_render_target(32, 32, 1);
  ASSERT_TRUE(a && b);
  set_render_target(a, 0, true);
  clear_view(0xFF336699u);
  EXPECT_EQ(read_pixel(a, 5, 5), 0xFF336699u);
  clear_view_z();
  EXPECT_EQ(read_pixel(a, 5, 5), 0xFF336699u);  // colour untouched
  // Recording starts only now, so the two records belong to the next two calls, one Clear for
  // each.
  start_recording();
  clear_view_color(0x80102030u);
  clear_view_z();
  auto clears = d3d_recorded("Clear");
  ASSERT_EQ(clears.size(), 2u);
  // The last pixel of the 32 by 32 target, to show that the clear reaches the far corner.
  EXPECT_EQ(read_pixel(a, 31, 31), 0x80102030u);

  copy_texture(a, b);
  EXPECT_EQ(read_pixel(b, 0, 0), 0x80102030u);

  set_back_buffer_target();
  clear_view_color(0xFF00FF00u);
  ASSERT_TRUE(copy_back_buffer_to_texture(b));
  // The alpha byte is masked out, as the back buffer need not store one. What remains of
  // 0xFF00FF00 is 0x0000FF00.
  EXPECT_EQ(read_pixel(b, 10, 10) & 0x00FFFFFFu, 0x0000FF00u);
  // A missing destination is an ordinary failure here, whereas copy_texture treats it as fatal.
  EXPECT_FALSE(copy_back_buffer_to_texture(nullptr));
}

TEST_F(DeviceTest, CopyFromTextureWithoutImageIsFatal) {
  Texture* a = create_render_target(8, 8, 1);
  // A valid record whose texture pointer is null, so the assertion must look at the image and not
  // just at the record's address.
  Texture none{};
  // The exit happens in a child process, so the second check still runs. The line number is
  // matched by a pattern, which lets the source move without breaking the test.
  EXPECT_EXIT(copy_texture(&none, a), ::testing::ExitedWithCode(100), "d3d_render\\([0-9]+\\): failed ASSERT\\(fromTex\\)");
  EXPECT_EXIT(copy_texture(a, nullptr), ::testing::ExitedWithCode(100), "failed ASSERT\\(toTex\\)");
}

TEST_F(DeviceTest, PostFxQuadIsOneStripOfTwoTriangles) {
  start_recording();
  draw_postfx();
  auto fvf = d3d_recorded("SetFVF");
  ASSERT_EQ(fvf.size(), 1u);
  // Position only, three floats or 12 bytes for each vertex. A strip of 2 triangles needs 4
  // vertices, hence the 48 bytes checked below.
  EXPECT_EQ(fvf[0]->args[0], D3DFVF_XYZ);
  auto draws = d3d_recorded("DrawPrimitiveUP");
  ASSERT_EQ(draws.size(), 1u);
  EXPECT_EQ(draws[0]->args[0], D3DPT_TRIANGLESTRIP);
  EXPECT_EQ(draws[0]->args[1], 2);
  EXPECT_EQ(draws[0]->stride, 12u);
  ASSERT_EQ(draws[0]->vertices.size(), 48u);
  const float* v = reinterpret_cast<const float*>(draws[0]->vertices.data());
  // The corners of the whole clip-space square: bottom left, top left, bottom right, top right. In
  // a strip the first three form one triangle and the last three the other, so changing the order
  // would leave part of the screen uncovered.
  const float expect[12] = {-1, -1, 0, -1, 1, 0, 1, -1, 0, 1, 1, 0};
  for (int i = 0; i < 12; i++) EXPECT_EQ(v[i], expect[i]) << i;
}

}  // namespace
