// Shadow maps: quality to sizes, texture lifetime and resets, the light frame, the
// cascade fit for known light directions and cameras, the top-down map, and the
// device calls of the frame's pass.
#include <cmath>

#include "fixture.h"
#include "render/d3dRender.h"
#include "render/shadowMaps.h"
#include "world/sky.h"

namespace {

// Builds a camera-to-world matrix with unit axes from a view direction and a position. For forward
// (0, 0, 1) it gives right (1, 0, 0) and up (0, 1, 0). The w of the position is replaced by 1.
Matrix44 camera(vec4f forward, vec4f pos) {
  vec4f f = v_norm3(forward);
  // Looking along the y axis, a y reference would be parallel to forward and their cross product
  // zero, which can't be normalised. The z axis stands in for it there.
  vec4f ref = std::fabs(v_gety(f)) > 0.99f ? v_make(0, 0, 1, 0) : v_make(0, 1, 0, 0);
  vec4f right = v_norm3(v_cross(ref, f));
  vec4f up = v_cross(f, right);
  vec4float p = v_to_vec4float(pos);
  return tm_make(right, up, f, v_make(p.x, p.y, p.z, 1));
}

TEST(ShadowQuality, SizesFollowQuality) {
  struct Case {
    // The atlas side is 1024 shifted left by the quality, with the shift held between 0 and 20:
    // quality 2 gives 4096, -3 gives 1024, and 99 gives 1024 << 20 = 2^30, which still fits an
    // int. The top map has only two sizes.
    int q, atlas, top;
  } cases[] = {{-3, 1024, 256}, {0, 1024, 256}, {1, 2048, 512}, {2, 4096, 512}, {3, 8192, 512}, {99, 1024 << 20, 512}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.q);
    set_shadow_map_quality(c.q);
    EXPECT_EQ(shadow_atlas_size, c.atlas);
    EXPECT_EQ(shadow_top_size, c.top);
    EXPECT_EQ(shadow_atlas, nullptr);  // nothing is created before init
  }
  // The sizes are globals, so the quality goes back to 1 for the tests that follow.
  set_shadow_map_quality(1);
}

TEST(ShadowLight, ReferenceUpSwitchesAtPointNine) {
  struct Case {
    float x, y, z;
    float rx, ry, rz;  // expected right row
  } cases[] = {
      {0, 1, 0, -1, 0, 0},                           // straight down the y axis: up (0, 0, 1)
      {std::sqrt(1 - 0.81f), 0.9f, 0, -0.9f, std::sqrt(1 - 0.81f), 0},  // exactly 0.9: up (0, 0, 1)
      {std::sqrt(1 - 0.8f * 0.8f), 0.8f, 0, 0, 0, -1},                  // below: up (0, 1, 0)
      {0, 0.5f, std::sqrt(0.75f), 1, 0, 0},
  };
  // The expected rows are the normalised cross product of the chosen up and the direction. For
  // (0.6, 0.8, 0) with up (0, 1, 0) it is (0, 0, -0.6), so (0, 0, -1); for (0, 1, 0) with up (0,
  // 0, 1) it is (-1, 0, 0).
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << " " << c.y << " " << c.z);
    // The w values 7 and 0 are wrong for a direction and a point on purpose: the basis has to set
    // them to 0 and 1 itself, as checked below.
    Matrix44 l = shadow_light_basis(v_make(c.x, c.y, c.z, 7), v_make(1, 2, 3, 0));
    vec4float r = v_to_vec4float(l.right);
    EXPECT_NEAR(r.x, c.rx, 1e-5f);
    EXPECT_NEAR(r.y, c.ry, 1e-5f);
    EXPECT_NEAR(r.z, c.rz, 1e-5f);
    EXPECT_NEAR(v_getx(v_dot(l.right, l.up)), 0, 1e-5f);
    EXPECT_NEAR(v_getx(v_len3(l.up)), 1, 1e-5f);
    EXPECT_EQ(v_getw(l.forward), 0.0f);
    EXPECT_EQ(v_getw(l.pos), 1.0f);
  }
}

TEST(ShadowCascades, LastCascadeEndFollowsPitch) {
  // Both cameras stand at the same place, so the pitch alone moves the end of the last cascade
  // from 128 to 192. The function reads cur_view_itm, which must be set first.
  cur_view_itm = camera(v_make(1, 0, 0, 0), v_make(0, 10, 0, 1));
  EXPECT_FLOAT_EQ(shadow_last_far(), 128.0f);
  cur_view_itm = camera(v_make(0, -1, 0, 0), v_make(0, 10, 0, 1));
  EXPECT_FLOAT_EQ(shadow_last_far(), 192.0f);
}

TEST(ShadowCascades, SliceCornersSpanTheFrustum) {
  // Looking along z with no tilt, right is world x and up is world y, so each corner can be worked
  // out by hand from the position (5, 1, 0).
  cur_view_itm = camera(v_make(0, 0, 1, 0), v_make(5, 1, 0, 1));
  Matrix44 proj = make_proj_tm(1.2915436f, 1.5f, 0.1f, 512);
  vec4f c[8];
  get_frustum_slice_corners(proj, 16, 32, c);
  // Near corner (-e-f) at distance 16 and far corner (+e+f) at 32.
  EXPECT_NEAR(v_getz(c[0]), 16, 1e-4f);
  // At distance d the frustum reaches d / m[0][0] to each side and d / m[1][1] up and down, hence
  // 16 over the scale for the near corner and 32 for the far one.
  EXPECT_NEAR(v_getx(c[0]), 5 - 16 / proj.m[0][0], 1e-3f);
  EXPECT_NEAR(v_gety(c[0]), 1 - 16 / proj.m[1][1], 1e-3f);
  EXPECT_NEAR(v_getx(c[7]), 5 + 32 / proj.m[0][0], 1e-3f);
  EXPECT_NEAR(v_gety(c[7]), 1 + 32 / proj.m[1][1], 1e-3f);
  EXPECT_NEAR(v_getz(c[7]), 32, 1e-4f);
}

// Every corner of the slice lands inside its atlas quadrant with a depth inside
// the stored range, for a table of light directions and cameras.
TEST(ShadowCascades, SliceFitsItsQuadrant) {
  // The directions cover both sides of the switch at 0.9 and the value itself, a light straight
  // overhead and a low one.
  struct Light {
    float x, y, z;
  } lights[] = {{0, 1, 0}, {0.3f, 0.9539392f, 0}, {std::sqrt(1 - 0.81f), 0.9f, 0}, {0.6f, 0.5f, 0.6244998f},
                {-0.9f, 0.2f, 0.3872983f}};
  struct Cam {
    float fx, fy, fz, px, py, pz;
  } cams[] = {{1, 0, 0, 0, 20, 0}, {0.3f, -0.8f, 0.5f, 100, 40, -70}, {0, -1, 0.01f, -3.5f, 60, 12.25f}};
  // The size is set directly, as the fit is pure arithmetic and needs no textures. Quadrants of
  // 1024 texels then each take half of the 0 to 1 range.
  shadow_atlas_size = 2048;
  Matrix44 proj = make_proj_tm(1.2915436f, 16.0f / 9, 0.1f, 512);
  for (const Light& l : lights)
    for (const Cam& c : cams) {
      SCOPED_TRACE(testing::Message() << "light " << l.x << "," << l.y << "," << l.z << " cam " << c.fx << ","
                                      << c.fy << "," << c.fz);
      // The cascade code takes the light and the camera from globals, so both are set before any
      // of the calls below, including shadow_last_far in the slice table.
      shadow_light_dir = v_norm3(v_make(l.x, l.y, l.z, 0));
      cur_view_itm = camera(v_make(c.fx, c.fy, c.fz, 0), v_make(c.px, c.py, c.pz, 1));
      const float slices[4][2] = {{0, 16}, {16, 32}, {32, 64}, {64, shadow_last_far()}};
      for (int i = 0; i < 4; i++) {
        // Bit 0 of i picks the column and bit 1 the row. Cascade 2 gets x = 0, y = 1024, so its u
        // must lie in 0 to 0.5 and its v in 0.5 to 1.
        int h = 1024, x = (i & 1) * h, y = (i >> 1) * h;
        ShadowCascade s = calc_shadow_cascade(proj, slices[i][0], slices[i][1], x, y, h, h);
        vec4f corners[8];
        get_frustum_slice_corners(proj, slices[i][0], slices[i][1], corners);
        for (vec4f p : corners) {
          // The w of 1 is put in so that the matrix's translation applies to the corner.
          vec4float t = v_to_vec4float(tm_transform(s.texTm, v_make(v_getx(p), v_gety(p), v_getz(p), 1)));
          EXPECT_GE(t.x, x / 2048.0f);
          EXPECT_LE(t.x, (x + h) / 2048.0f);
          EXPECT_GE(t.y, y / 2048.0f);
          EXPECT_LE(t.y, (y + h) / 2048.0f);
          // The near cascades' depths stay inside the stored range of +-256.
          if (i < 3) {
            EXPECT_LT(std::fabs(t.z), 256.0f);
          }
          // The light's projection is orthographic: w stays 1, and the coordinates can be used
          // without a divide.
          EXPECT_NEAR(t.w, 1.0f, 1e-5f);
        }
        // Moving along the light changes only the depth, one unit per unit.
        vec4f p0 = v_make(c.px, c.py, c.pz, 1);
        vec4f d = tm_transform(s.texTm, v_add(p0, shadow_light_dir));
        vec4f e = tm_transform(s.texTm, p0);
        EXPECT_NEAR(v_getx(d), v_getx(e), 1e-4f);
        EXPECT_NEAR(v_gety(d), v_gety(e), 1e-4f);
        // The texture matrix keeps depth in world units, growing along the light direction, and
        // does not squeeze it into 0 to 1.
        EXPECT_NEAR(v_getz(d) - v_getz(e), 1.0f, 1e-4f);
        // Clip space is 2 wide and the quadrant covers h / 2048 = 0.5 of the atlas, so one
        // light-space unit is 0.5 * m[0][0] / 2 in texture coordinates.
        EXPECT_FLOAT_EQ(s.scale[0], (h / 2048.0f) * s.proj.m[0][0] / 2);
        EXPECT_FLOAT_EQ(s.scale[1], (h / 2048.0f) * s.proj.m[1][1] / 2);
        // Device depth is z / 512 + 0.5, so -256 maps to 0 and 256 to 1. That is the range the
        // near cascades are held to above.
        EXPECT_FLOAT_EQ(s.proj.m[2][2], 1.0f / 512);
        EXPECT_FLOAT_EQ(s.proj.m[3][2], 0.5f);
      }
    }
}

TEST(ShadowTopMap, CentresOnRoundedCamera) {
  shadow_top_size = 512;
  cur_view_itm = camera(v_make(1, 0, 0, 0), v_make(10.5f, 30, -20.6f, 1));
  ShadowCascade s = calc_top_shadow_map();
  // The view's translation shows the centre: the camera at x 10.5, z -20.6 is rounded to 10 and
  // -21. The axes are swapped and negated in the view, so z appears in x.
  vec4float r = v_to_vec4float(s.view.pos);
  EXPECT_EQ(r.x, 21.0f);  // -c.z with c.z = -21
  EXPECT_EQ(r.y, -10.0f);  // -c.x with c.x = 10 (half to even)
  // The centre maps to the middle of the map (plus half a texel), height to depth.
  vec4float t = v_to_vec4float(tm_transform(s.texTm, v_make(10, 7, -21, 1)));
  // Half a texel of the 512 map is added to the middle, giving 0.5009765625.
  float o = 0.5f + 0.5f / 512;
  EXPECT_FLOAT_EQ(t.x, o);
  EXPECT_FLOAT_EQ(t.y, o);
  EXPECT_FLOAT_EQ(t.z, 7);
  // 128 units along x move v by half the map, so the map spans 256 world units; 64 units along z
  // are a quarter of it.
  vec4float u = v_to_vec4float(tm_transform(s.texTm, v_make(10 + 128, 0, -21 + 64, 1)));
  EXPECT_FLOAT_EQ(u.x, o + 0.25f);  // world z goes to u
  EXPECT_FLOAT_EQ(u.y, o - 0.5f);   // world x goes to -v
}

class ShadowPass : public mtest::DeviceFixture {
 protected:
  void SetUp() override {
    DeviceFixture::SetUp();
    // The quality is set before the maps are created, so each test starts with a 2048 atlas and a
    // 512 top map.
    set_shadow_map_quality(1);
    init_shadow_maps();
  }
  void TearDown() override {
    // The maps and the shader live on the device, so they are released before the base class takes
    // it down.
    close_shadow_maps();
    set_shadow_map_quality(1);
    DeviceFixture::TearDown();
  }
};

TEST_F(ShadowPass, TexturesFollowQualityAndSurviveReset) {
  ASSERT_TRUE(shadow_atlas && shadow_top_map && shadow_clear_shader);
  EXPECT_EQ(shadow_atlas->format, D3DFMT_A16B16G16R16F);
  EXPECT_EQ(shadow_atlas->width, 2048);
  EXPECT_EQ(shadow_top_map->width, 512);
  Texture* atlas = shadow_atlas;
  IDirect3DTexture9* tex = atlas->tex;
  set_shadow_map_quality(1);  // unchanged: nothing recreated
  EXPECT_EQ(shadow_atlas, atlas);
  EXPECT_EQ(shadow_atlas->tex, tex);

  set_shadow_map_quality(0);
  ASSERT_TRUE(shadow_atlas && shadow_top_map);
  EXPECT_EQ(shadow_atlas->width, 1024);
  EXPECT_EQ(shadow_top_map->width, 256);

  // A reset must keep the Texture record, as other code holds pointers to it, and give it a usable
  // device texture again.
  Texture* before = shadow_atlas;
  ASSERT_TRUE(resize_d3d(400, 300, false, false));
  EXPECT_EQ(shadow_atlas, before);
  ASSERT_NE(shadow_atlas->tex, nullptr);
  D3DSURFACE_DESC d{};
  // The size is asked of the device texture itself; the record's width would read 1024 even if the
  // texture had been made with another size.
  shadow_atlas->tex->GetLevelDesc(0, &d);
  EXPECT_EQ(d.Width, 1024u);

  close_shadow_maps();
  EXPECT_EQ(shadow_atlas, nullptr);
  EXPECT_EQ(shadow_top_map, nullptr);
  EXPECT_EQ(shadow_clear_shader, nullptr);
  // Opens the maps again after a full close, which also leaves the fixture's TearDown in its usual
  // state.
  init_shadow_maps();
}

TEST_F(ShadowPass, FramePassSetsQuadrantsConstantsAndState) {
  clamped_light_dir = v_norm3(v_make(0.3f, 0.8f, 0.2f, 0));
  cur_view_itm = camera(v_make(0, 0, 1, 0), v_make(10.5f, 30, -20.6f, 1));
  Matrix44 proj = make_proj_tm(1.2915436f, 4.0f / 3, 0.1f, 512);
  ASSERT_EQ(d3d->BeginScene(), D3D_OK);
  start_recording();
  render_shadow_maps(proj, 0.02f, 512);
  d3d_recording = false;
  d3d->EndScene();

  std::vector<std::vector<int64_t>> viewports;
  // Only the first four arguments, x, y, width and height, are compared; the depth range is left
  // out.
  for (const D3dCallRecord* r : d3d_recorded("SetViewport")) viewports.push_back({r->args.begin(), r->args.begin() + 4});
  std::vector<std::vector<int64_t>> want = {{0, 0, 1024, 1024}, {1024, 0, 1024, 1024}, {0, 1024, 1024, 1024},
                                            {1024, 1024, 1024, 1024}};
  ASSERT_GE(viewports.size(), 4u);
  // The four cascades' viewports in order, somewhere among the pass's viewport calls.
  bool found = false;
  // Slides a window of four over the calls, because the pass also sets viewports for other work.
  // The cascades must be consecutive and in order.
  for (size_t i = 0; i + 4 <= viewports.size(); i++)
    if (std::vector<std::vector<int64_t>>(viewports.begin() + i, viewports.begin() + i + 4) == want) found = true;
  EXPECT_TRUE(found);
  EXPECT_EQ(d3d_recorded("ClearFloat").size(), 2u);  // one clear per map

  // Split distances are stored as fractions of the far distance 512: 16 / 512 = 0.03125 and 64 /
  // 512 = 0.125. The camera is level, so the last one ends at 128, which is 0.25.
  EXPECT_FLOAT_EQ(shadow_split_params[0], 16.0f / 512);
  EXPECT_FLOAT_EQ(shadow_split_params[2], 64.0f / 512);
  EXPECT_FLOAT_EQ(shadow_split_params[3], 128.0f / 512);
  EXPECT_EQ(v_getx(shadow_light_dir), v_getx(clamped_light_dir));
  EXPECT_FLOAT_EQ(shadow_top_scale[0], 1.0f / 256);
  ShadowCascade top = calc_top_shadow_map();
  // The comparison is bit by bit. It holds because the same function runs again on the same
  // globals, so the pass must leave the camera and the light as they were.
  EXPECT_EQ(std::memcmp(&shadow_top_tm, &top.texTm, sizeof(Matrix44)), 0);
  float lastFar = shadow_last_far();
  const float slices[4][2] = {{0, 16}, {16, 32}, {32, 64}, {64, lastFar}};
  for (int i = 0; i < 4; i++) {
    ShadowCascade c = calc_shadow_cascade(proj, slices[i][0], slices[i][1], (i & 1) * 1024, (i >> 1) * 1024, 1024, 1024);
    EXPECT_EQ(std::memcmp(&shadow_cascade_tms[i], &c.texTm, sizeof(Matrix44)), 0) << i;
    EXPECT_EQ(shadow_cascade_scales[i][1], c.scale[1]);
  }
  // With MAX blending a texel keeps the largest depth drawn to it. The clear value of -256 is the
  // bottom of the range, so it gives way to any caster inside it.
  bool maxBlend = false;
  for (const D3dCallRecord* r : d3d_recorded("SetRenderState"))
    if (r->args.size() >= 2 && r->args[0] == D3DRS_BLENDOP && r->args[1] == D3DBLENDOP_MAX) maxBlend = true;
  EXPECT_TRUE(maxBlend);
  // Blending must be off again after the pass, or the draws that follow would be combined with
  // what is already in their target.
  DWORD blend = 0;
  d3d->GetRenderState(D3DRS_ALPHABLENDENABLE, &blend);
  EXPECT_EQ(blend, DWORD(FALSE));
}

// Without casters the maps hold the clear value everywhere.
TEST_F(ShadowPass, ClearFillsTheMapsWithMinus256) {
  set_shadow_map_quality(0);
  clamped_light_dir = v_make(0, 1, 0, 0);
  cur_view_itm = camera(v_make(1, 0, 0, 0), v_make(0, 10, 0, 1));
  // A small viewport is set first to show that the pass sets its own: drawing and clearing in
  // Direct3D are limited to the current viewport, and a leftover one would leave most of the map
  // uncleared.
  set_viewport(0, 0, 7, 7);
  ASSERT_EQ(d3d->BeginScene(), D3D_OK);
  render_shadow_maps(make_proj_tm(1.2f, 1, 0.1f, 512), 0, 512);
  d3d->EndScene();
  for (Texture* t : {shadow_top_map, shadow_atlas}) {
    IDirect3DSurface9 *rt = nullptr, *sys = nullptr;
    ASSERT_EQ(t->tex->GetSurfaceLevel(0, &rt), D3D_OK);
    D3DSURFACE_DESC d;
    rt->GetDesc(&d);
    // A default-pool render target can't be locked for reading here, so it is copied to a system
    // memory surface, which must have the same size and format.
    ASSERT_EQ(d3d->CreateOffscreenPlainSurface(d.Width, d.Height, d.Format, D3DPOOL_SYSTEMMEM, &sys, nullptr), D3D_OK);
    ASSERT_EQ(d3d->GetRenderTargetData(rt, sys), D3D_OK);
    D3DLOCKED_RECT lr;
    ASSERT_EQ(sys->LockRect(&lr, nullptr, D3DLOCK_READONLY), D3D_OK);
    int wrong = 0;
    // Steps of 17 and 13 sample the whole map without reading each texel, and land on differing
    // columns and rows of any block pattern.
    for (UINT y = 0; y < d.Height; y += 17)
      for (UINT x = 0; x < d.Width; x += 13) {
        // The pitch is in bytes, so the row is found on a byte pointer first; a pixel is then four
        // 16-bit values.
        const uint16_t* px = reinterpret_cast<const uint16_t*>(static_cast<uint8_t*>(lr.pBits) + y * lr.Pitch) + 4 * x;
        // The bits are a sign of 1, an exponent of 23 - 15 = 8 and no fraction, hence -2^8. All
        // four channels must match.
        for (int c = 0; c < 4; c++) wrong += px[c] != 0xDC00;  // -256 as a half float
      }
    EXPECT_EQ(wrong, 0) << d.Width;
    sys->UnlockRect();
    sys->Release();
    rt->Release();
  }
}

}  // namespace
