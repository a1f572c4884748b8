// Post effects: the screen targets and shaders and their survival of a reset, the
// last pass's shader choice, the TAA pass order, targets and image rotation, the
// torus-wrapped reprojection and weight, and the shaders' pixels on llvmpipe.
#include <cmath>
#include <functional>
#include <set>

#include "post_fixture.h"

using namespace pftest;

namespace {

// A lockable A8R8G8B8 image filled by fn(x, y) -> 0xAARRGGBB.
Texture* make_image(const std::function<uint32_t(int, int)>& fn, int w, int h) {
  Texture* t = create_dynamic_texture(w, h, TEXFMT_A8R8G8B8);
  EXPECT_NE(t, nullptr);
  int pitch = 0;
  auto* p = static_cast<uint8_t*>(lock_texture(t, &pitch, true));
  EXPECT_NE(p, nullptr);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint32_t c = fn(x, y);
      std::memcpy(p + size_t(y) * pitch + size_t(x) * 4, &c, 4);
    }
  unlock_texture(t);
  return t;
}

using rtenv::read_surface;

std::vector<uint32_t> read_back_buffer() {
  IDirect3DSurface9* bb = nullptr;
  d3d->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &bb);
  std::vector<uint32_t> px = read_surface(bb);
  // GetBackBuffer adds a reference. Kept, it would make a later device reset fail.
  bb->Release();
  return px;
}

std::vector<uint32_t> read_target(Texture* t) {
  IDirect3DSurface9* s = nullptr;
  t->tex->GetSurfaceLevel(0, &s);
  // The surface is a counted reference into the texture, so it is read and given back at once.
  std::vector<uint32_t> px = read_surface(s);
  s->Release();
  return px;
}

// Compares the three colours and leaves alpha out. The tolerance covers rounding in the shader and
// in the 8-bit target.
void expect_rgb(uint32_t px, int r, int g, int b, int tol = 2) {
  EXPECT_NEAR(int((px >> 16) & 255), r, tol);
  EXPECT_NEAR(int((px >> 8) & 255), g, tol);
  EXPECT_NEAR(int(px & 255), b, tol);
}

void draw_frame_end() {
  // A failed assertion here leaves only this helper, not the calling test.
  ASSERT_EQ(d3d->BeginScene(), D3D_OK);
  render_post_effects();
  d3d->EndScene();
}

// The translation is in the last row, so x, y and z can be read back as m[3][0] to m[3][2].
Matrix44 translation(float x, float y, float z) {
  Matrix44 m = tm_identity();
  m.pos = v_make(x, y, z, 1);
  return m;
}

// Recorded calls keep their arguments as 64-bit integers, so a shader is recognised by the address
// of its device vertex shader.
int64_t vs_of(Shader* s) { return int64_t(intptr_t(s->vs)); }

TEST_F(PostTest, InitMakesScreenTargetsAndShadersAndCloseReleasesThem) {
  init_post_effects();
  Texture* rts[] = {post_rt_a, post_rt_b, post_rt_c, post_rt_d};
  for (Texture* t : rts) {
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->width, 0);  // follows the back buffer
    EXPECT_EQ(t->format, D3DFMT_A8R8G8B8);
    EXPECT_EQ(t->usage, D3DUSAGE_RENDERTARGET);
    EXPECT_EQ(level0_size(t), std::make_pair(UINT(W), UINT(H)));
  }
  // A set drops duplicates, so a size of 4 proves that no two names share a target.
  EXPECT_EQ(std::set<Texture*>(std::begin(rts), std::end(rts)).size(), 4u);
  bool fp = is_blendable_rt_format(TEXFMT_A16B16G16R16F);
  // The floating-point target is optional: it exists exactly when the format can be blended, and
  // the log line must agree with that.
  EXPECT_EQ(fx_fp_target != nullptr, fp);
  EXPECT_EQ(new_log().find("using FP blending for effects!") != std::string::npos, fp);
  if (fx_fp_target) {
    EXPECT_EQ(fx_fp_target->format, D3DFMT_A16B16G16R16F);
  }
  ASSERT_NE(postfx_main_shader, nullptr);
  ASSERT_NE(postfx_none_shader, nullptr);
  ASSERT_NE(postfx_taa_shader, nullptr);
  EXPECT_STREQ(postfx_taa_shader->name, "postfx_taa.sh");
  EXPECT_STREQ(splash_text, "Compiling post-effect shaders");

  close_post_effects();
  // The saved pointers are read after the close, which relies on a released Texture record staying
  // in its table with only the used flag cleared.
  for (Texture* t : rts) EXPECT_FALSE(t->used);
  EXPECT_EQ(post_rt_a, nullptr);
  EXPECT_EQ(post_rt_d, nullptr);
  EXPECT_EQ(fx_fp_target, nullptr);
  EXPECT_EQ(postfx_main_shader, nullptr);
  EXPECT_EQ(postfx_taa_shader, nullptr);
}

TEST_F(PostTest, TargetsFollowAResetAndKeepTheirRecords) {
  init_post_effects();
  make_scene_targets(false);
  Texture* a = post_rt_a;
  draw_frame_end();
  ASSERT_TRUE(resize_d3d(400, 300, false, true));
  EXPECT_EQ(post_rt_a, a);
  for (Texture* t : {post_rt_a, post_rt_b, post_rt_c, post_rt_d, fx_fp_target}) {
    // fx_fp_target is null where the format can't be blended, so it is passed over.
    if (!t) continue;
    EXPECT_EQ(level0_size(t), std::make_pair(400u, 300u));
  }
  // The pass runs on the new targets; the fixture's close finds nothing left alive.
  start_recording();
  draw_frame_end();
  d3d_recording = false;
  EXPECT_EQ(d3d_recorded("DrawPrimitiveUP").size(), 1u);
  // The constant turns clip space into texture coordinates, with y flipped and half a texel added.
  // The added part must follow the new size: 0.5 + 0.5 / 400 = 0.50125.
  expect_row(constant("SetVertexShaderConstantF", 16), v_make(0.5f, -0.5f, 0.5f + 0.5f / 400, 0.5f + 0.5f / 300));
}

// Two switches and the expected choice: main is true when the main shader must draw, false when
// the plain one must.
struct ShaderCase {
  bool postfx, wireframe, main;
};

TEST_F(PostTest, LastPassUsesTheMainShaderOnlyWithPostEffectsAndNoWireframe) {
  init_post_effects();
  make_scene_targets(false);
  frame_color_interp = v_make(0.25f, 0.5f, 0.75f, 0.125f);
  const ShaderCase cases[] = {{true, false, true}, {true, true, false}, {false, false, false}, {false, true, false}};
  for (const ShaderCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "postfx " << c.postfx << " wireframe " << c.wireframe);
    use_postfx = c.postfx;
    use_wireframe = c.wireframe;
    Texture* scene = scene_image;
    start_recording();
    draw_frame_end();
    d3d_recording = false;
    auto draws = d3d_recorded("DrawPrimitiveUP");
    ASSERT_EQ(draws.size(), 1u);
    // The index of the draw is the upper bound for the lookups below; state set after it would
    // have no effect on the picture.
    int draw = find(0, method("DrawPrimitiveUP"));
    // Fill mode must be solid even in wireframe mode, or the full-screen shape would be drawn as
    // lines and the scene would not be shown.
    EXPECT_GE(find(0, [](const D3dCallRecord& r) {
                return r.method == "SetRenderState" && r.args[0] == D3DRS_FILLMODE && r.args[1] == D3DFILL_SOLID;
              }),
              0);
    int rt = find(0, call("SetRenderTarget", 0, back_buffer_handle()));
    EXPECT_GE(rt, 0);
    EXPECT_LT(rt, draw);
    int64_t want_vs = vs_of(c.main ? postfx_main_shader : postfx_none_shader);
    int vs = find(0, [&](const D3dCallRecord& r) { return r.method == "SetVertexShader" && r.args[0] == want_vs; });
    EXPECT_GE(vs, 0);
    EXPECT_LT(vs, draw);
    EXPECT_GE(find(0, call("SetTexture", 0, int64_t(intptr_t(scene->tex)))), 0);
    expect_row(constant("SetPixelShaderConstantF", 1, 0, draw), frame_color_interp);
    expect_row(constant("SetVertexShaderConstantF", 16, 0, draw),
               v_make(0.5f, -0.5f, 0.5f + 0.5f / W, 0.5f + 0.5f / H));
    if (c.main) {
      // The main shader also gets the texel size and the screen size, which it needs to reach
      // neighbouring pixels.
      expect_row(constant("SetPixelShaderConstantF", 0, 0, draw), v_make(1.0f / W, 1.0f / H, W, H));
      EXPECT_EQ(sampler(0, D3DSAMP_ADDRESSU, 0, draw), -1);  // addressing left as it was
    } else {
      // The plain path sets clamping itself, so reads at the screen's edge don't wrap to the other
      // side.
      EXPECT_EQ(sampler(0, D3DSAMP_ADDRESSU, 0, draw), D3DTADDRESS_CLAMP);
      EXPECT_EQ(sampler(0, D3DSAMP_ADDRESSV, 0, draw), D3DTADDRESS_CLAMP);
    }
    EXPECT_EQ(scene_image, scene);  // low quality: nothing rotates
  }
}

// One row of settings with the number of full-screen draws they must cause, and whether the scene
// and history targets change places.
struct QualityCase {
  int quality;
  bool ppaa;
  size_t draws;
  bool rotates;
};

TEST_F(PostTest, TaaRunsOnlyAtHighQualityWithAntialiasingAndHistoryRotatesEveryHighQualityFrame) {
  init_post_effects();
  make_scene_targets(true);
  const QualityCase cases[] = {{0, false, 1, false}, {0, true, 1, false}, {1, false, 1, true}, {1, true, 2, true}};
  for (const QualityCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "quality " << c.quality << " ppaa " << c.ppaa);
    gfx_quality = c.quality;
    use_ppaa = c.ppaa;
    // The pointers are read again in each round, because a high-quality round leaves them rotated
    // for the next.
    Texture *scene = scene_image, *history = taa_history, *b = post_rt_b;
    // The current matrices differ from the cleared previous ones in every axis, so the checks
    // below can tell whether the frame was remembered. The previous values are cleared each round
    // because the last one may have changed them.
    cur_glob_tm = translation(1, 2, 3);
    cur_view_itm = translation(4, 5, 6);
    taa_prev_glob_tm = tm_identity();
    taa_prev_cam_pos = v_zero();
    start_recording();
    draw_frame_end();
    d3d_recording = false;
    EXPECT_EQ(d3d_recorded("DrawPrimitiveUP").size(), c.draws);
    // At low quality nothing moves: the targets stay and the previous camera keeps its zero, so no
    // history is built.
    if (!c.rotates) {
      EXPECT_EQ(scene_image, scene);
      EXPECT_EQ(taa_history, history);
      EXPECT_FLOAT_EQ(v_getx(taa_prev_cam_pos), 0);
      continue;
    }
    if (c.ppaa) {
      // TAA wrote into post_rt_b, which is shown and kept as the history.
      EXPECT_EQ(taa_history, b);
      EXPECT_EQ(post_rt_b, scene);
    } else {
      // Without TAA the finished scene itself becomes the history, a plain swap of two targets
      // that leaves post_rt_b out.
      EXPECT_EQ(taa_history, scene);
      EXPECT_EQ(post_rt_b, b);
    }
    // In both cases the old history is free to be drawn over and becomes the next scene target.
    // With TAA the three targets go round: output to history, history to scene, scene to
    // post_rt_b.
    EXPECT_EQ(scene_image, history);
    EXPECT_FLOAT_EQ(taa_prev_glob_tm.m[3][1], 2);
    EXPECT_FLOAT_EQ(v_getz(taa_prev_cam_pos), 6);
  }
}

TEST_F(PostTest, TaaBlendsSceneAuxAndHistoryIntoRtBThenShowsTheResult) {
  init_post_effects();
  make_scene_targets(true);
  gfx_quality = 1;
  use_ppaa = true;
  Texture *scene = scene_image, *history = taa_history, *b = post_rt_b, *aux = post_rt_d;
  start_recording();
  draw_frame_end();
  d3d_recording = false;

  // The search for the TAA pass starts where post_rt_b becomes the target, so calls made earlier
  // can't be taken for it.
  int rt_b = find(0, call("SetRenderTarget", 0, surface_of(b)));
  ASSERT_GE(rt_b, 0);
  auto shader_call = [](Shader* s) {
    return [s](const D3dCallRecord& r) { return r.method == "SetVertexShader" && r.args[0] == vs_of(s); };
  };
  int taa = find(rt_b, shader_call(postfx_taa_shader));
  int draw1 = find(taa, method("DrawPrimitiveUP"));
  ASSERT_GE(draw1, 0);
  auto tex = [](Texture* t) { return int64_t(intptr_t(t->tex)); };
  // The stages are fixed by the shader: scene in 0, aux in 1, history in 2. Each must be bound
  // between the target change and the draw.
  for (auto [stage, t] : {std::pair{0, scene}, std::pair{1, aux}, std::pair{2, history}}) {
    int at = find(rt_b, call("SetTexture", stage, tex(t)));
    EXPECT_GE(at, 0) << stage;
    EXPECT_LT(at, draw1) << stage;
  }
  // Point, point and linear, all clamped; then back to wrap and linear.
  EXPECT_EQ(sampler(0, D3DSAMP_MINFILTER, rt_b, draw1), D3DTEXF_POINT);
  EXPECT_EQ(sampler(1, D3DSAMP_MAGFILTER, rt_b, draw1), D3DTEXF_POINT);
  // The history is read at reprojected positions that fall between texels, so it is filtered; the
  // scene and aux are read at their own pixels.
  EXPECT_EQ(sampler(2, D3DSAMP_MINFILTER, rt_b, draw1), D3DTEXF_LINEAR);
  for (int s = 0; s < 3; ++s) {
    EXPECT_EQ(sampler(s, D3DSAMP_ADDRESSU, rt_b, draw1), D3DTADDRESS_CLAMP) << s;
    // The main shader's pass leaves addressing alone, so wrapping has to be restored by the TAA
    // pass itself after its draw.
    EXPECT_EQ(sampler(s, D3DSAMP_ADDRESSV, draw1), D3DTADDRESS_WRAP) << s;
    EXPECT_EQ(sampler(s, D3DSAMP_MINFILTER, draw1), D3DTEXF_LINEAR) << s;
  }

  // Each search starts at the previous hit, so the chain also proves the order: back buffer, main
  // shader, draw.
  int bb = find(draw1, call("SetRenderTarget", 0, back_buffer_handle()));
  int main = find(bb, shader_call(postfx_main_shader));
  int draw2 = find(main, method("DrawPrimitiveUP"));
  ASSERT_GE(draw2, 0);
  EXPECT_GE(find(bb, call("SetTexture", 0, tex(b))), 0);  // the TAA output is shown
  EXPECT_LT(find(bb, call("SetTexture", 0, tex(b))), draw2);
}

TEST_F(PostTest, CameraCrossingTheWorldEdgeCountsTheShortWayAndShiftsTheReprojection) {
  init_post_effects();
  make_scene_targets(true);
  gfx_quality = 1;
  use_ppaa = true;
  taa_jitter_weight = 1;
  deferred_proj_tm = make_scene_proj(1, float(W) / H);
  deferred_far_dist = 512;
  // The previous view-projection is the inverse of the camera matrix times the projection. Both
  // cameras have the same rotation, so only the position differs between the frames.
  Matrix44 prev = tm_inverse(tm_mul(tm_rot_y(0.3f), translation(10, 5, 20))) * deferred_proj_tm;
  taa_prev_glob_tm = prev;
  taa_prev_cam_pos = v_make(10, 5, 20, 1);
  // The world repeats every 256 units. From 10 to 265.5 is 255.5 the long way, but -0.5 after
  // taking off one world size.
  cur_view_itm = tm_mul(tm_rot_y(0.3f), translation(265.5f, 5, 20));

  vec4f move = taa_camera_move();
  EXPECT_NEAR(v_getx(move), -0.5f, 1e-4f);
  EXPECT_NEAR(v_getz(move), 0, 1e-4f);
  Matrix44 reproj = taa_reprojection_tm();
  float shifted[4];
  // A point at x near the new camera was at x - 256 for the old one. As (x - 256) * row0 = x *
  // row0 - 256 * row0, the shift can go into the translation row, and the other three rows stay
  // unchanged.
  v_stu(shifted, v_sub(prev.row[3], v_mul(prev.row[0], 256)));
  for (int c = 0; c < 4; ++c) {
    EXPECT_NEAR(reproj.m[3][c], shifted[c], 1e-3f) << c;
    for (int r = 0; r < 3; ++r) EXPECT_FLOAT_EQ(reproj.m[r][c], prev.m[r][c]);
  }

  start_recording();
  draw_frame_end();
  d3d_recording = false;
  int draw1 = find(0, method("DrawPrimitiveUP"));
  ASSERT_GE(draw1, 0);
  // The half texel comes first and the blend weight last. The move of 0.5 units is past the point
  // where the weight stops, so it is 0.5; the unwrapped 255.5 would hide behind the same limit,
  // which is why the move is checked separately above.
  expect_row(constant("SetPixelShaderConstantF", 17, 0, draw1), v_make(0.5f / W, 0.5f / H, 0, 0.5f));
  expect_row(constant("SetPixelShaderConstantF", 16, 0, draw1), v_make(265.5f, 5, 20, 1));
  for (int r = 0; r < 4; ++r)
    expect_row(constant("SetPixelShaderConstantF", 18 + r, 0, draw1), reproj.row[r], 1e-3f);
  // The three vertex constants span the far plane: half its width along right, half its height
  // along up, and 512 along forward. From them the shader can find the ray through a pixel.
  expect_row(constant("SetVertexShaderConstantF", 17, 0, draw1),
             v_mul(cur_view_itm.right, 512 / deferred_proj_tm.m[0][0]));
  expect_row(constant("SetVertexShaderConstantF", 18, 0, draw1),
             v_mul(cur_view_itm.up, 512 / deferred_proj_tm.m[1][1]));
  expect_row(constant("SetVertexShaderConstantF", 19, 0, draw1), v_mul(cur_view_itm.forward, 512), 1e-3f);
  // The frame is remembered for the next one.
  EXPECT_FLOAT_EQ(v_getx(taa_prev_cam_pos), 265.5f);
}

struct WeightCase {
  float move_x, jitter_weight, weight;
};

TEST(TaaWeight, StillCameraFollowsTheJitterWeightAndMovementSaturatesAtOneHalf) {
  // The rows fit a start of 0.1 * (1 - jitter weight), moved towards 1 by twice the distance and
  // cut off at 0.5. For a move of 0.1 and jitter weight 0 that is 0.1 + 0.9 * 0.2 = 0.28; for 0.25
  // it would be 0.55, so 0.5.
  const WeightCase cases[] = {
      {0, 1, 0}, {0, 0, 0.1f}, {0.25f, 1, 0.5f}, {0.25f, 0, 0.5f}, {3, 0.5f, 0.5f}, {0.1f, 1, 0.2f}, {0.1f, 0, 0.28f},
  };
  for (const WeightCase& c : cases)
    EXPECT_NEAR(taa_final_weight(v_make(c.move_x, 0, 0, 0), c.jitter_weight), c.weight, 1e-6f)
        << c.move_x << " " << c.jitter_weight;
  // The length counts x, y and z.
  EXPECT_NEAR(taa_final_weight(v_make(0.03f, 0.04f, 0, 7), 1), 0.1f, 1e-6f);
}

TEST_F(PostTest, PlainAndMainPassesCopyAFlatSceneAndMixTheFlashColour) {
  init_post_effects();
  // 0xC86432 is 200, 100, 50. A flat image must also come through the sharpening main shader
  // unchanged, as no pixel differs from its neighbours.
  scene_image = make_image([](int, int) { return 0x00C86432u; }, W, H);  // alpha 0 in the scene
  for (bool postfx : {false, true}) {
    SCOPED_TRACE(postfx ? "main" : "plain");
    use_postfx = postfx;
    frame_color_interp = v_zero();
    draw_frame_end();
    std::vector<uint32_t> px = read_back_buffer();
    for (int at : {0, W / 2 + H / 2 * W, W * H - 1}) expect_rgb(px[at], 200, 100, 50);
    // The scene's alpha is 0, yet the back buffer must end up opaque.
    EXPECT_EQ(px[W * 3 + 5] >> 24, 255u);
    frame_color_interp = v_make(0, 0, 1, 0.5f);
    draw_frame_end();
    // The w of 0.5 mixes half of the flash colour in: 200 and 100 are halved, and blue becomes 25
    // + 127.5 = 152.5.
    expect_rgb(read_back_buffer()[W * 7 + 9], 100, 50, 152);
  }
}

TEST_F(PostTest, MainPassSharpensAnEdge) {
  init_post_effects();
  scene_image = make_image([](int x, int) { return x < W / 2 ? 0x00404040u : 0x00C0C0C0u; }, W, H);
  draw_frame_end();
  std::vector<uint32_t> px = read_back_buffer();
  int y = H / 2;
  EXPECT_LT(int(px[y * W + W / 2 - 1] & 255), 0x40 - 4);  // the dark side darker at the edge
  // The bright side must overshoot as well, so the step across the edge grows in both directions.
  EXPECT_GT(int(px[y * W + W / 2] & 255), 0xC0 + 4);
  // Ten pixels from the left border there is no edge nearby, so the value must be untouched.
  expect_rgb(px[y * W + 10], 0x40, 0x40, 0x40);
}

TEST_F(PostTest, TaaReprojectsTheHistoryThroughTheCameraMove) {
  init_post_effects();
  // Checkerboard current image: every neighbourhood spans 0..1, so no history is clamped.
  Texture* cur = make_image([](int x, int y) { return (x + y) & 1 ? 0xFFFFFFFFu : 0xFF000000u; }, W, H);
  Texture* aux = make_image([](int, int) { return 0x00200000u; }, W, H);  // linear depth 32 / 255
  // 0x33 is 51 / 255 = 0.2 and 0xCC is 204 / 255 = 0.8. The step in the middle shows how far the
  // history was moved.
  Texture* hist = make_image([](int x, int) { return x < W / 2 ? 0xFF333333u : 0xFFCCCCCCu; }, W, H);
  Texture* out = create_render_target(0, 0, 1);
  ASSERT_NE(out, nullptr);

  deferred_proj_tm = make_scene_proj(1, float(W) / H);
  deferred_far_dist = 512;
  // The camera matrix at the origin is the identity, so the view-projection is the projection
  // alone.
  taa_prev_glob_tm = deferred_proj_tm;  // the previous camera at the origin, looking along z
  taa_prev_cam_pos = v_make(0, 0, 0, 1);
  cur_view_itm = translation(8, 0, 0);  // moved 8 units right

  ASSERT_EQ(d3d->BeginScene(), D3D_OK);
  set_render_target(out, 0, false);
  render_taa(cur, aux, hist, 0.5f);
  d3d->EndScene();
  std::vector<uint32_t> px = read_target(out);

  // A point at depth z seen now at pixel x was at x + 8 m00 / z x W / 2 before.
  float z = 32.0f / 255.0f * 512.0f;
  float shift = 8 * deferred_proj_tm.m[0][0] / z * W / 2;
  // The range keeps the shift large enough to be told from no shift, and small enough for the
  // sample positions below to stay on their intended sides.
  ASSERT_GT(shift, 12);
  ASSERT_LT(shift, 30);
  int y = H / 3;
  auto expected = [&](int x) {
    float h = x + shift < W / 2 ? 0.2f : 0.8f;
    float c = (x + y) & 1 ? 1.0f : 0.0f;
    // With weight 0.5, a white pixel over history 0.2 gives 0.6, so 153, and a black one over 0.8
    // gives 0.4, so 102.
    return int(std::lround(255 * (0.5f * h + 0.5f * c)));
  };
  // The second position lies between the moved edge and the middle: it gets 0.8 only if the
  // history was reprojected, and 0.2 otherwise. The others stay clear of the edge, where linear
  // filtering would mix both values.
  for (int x : {W / 2 - int(shift) - 8, W / 2 - int(shift / 2), W / 2 + 10, 20}) {
    SCOPED_TRACE(x);
    int want = expected(x);
    expect_rgb(px[y * W + x], want, want, want, 4);
  }
  // These four textures belong to the test and not to the post effects, so it releases them
  // itself.
  for (Texture* t : {cur, aux, hist, out}) release_texture(t);
}

}  // namespace
