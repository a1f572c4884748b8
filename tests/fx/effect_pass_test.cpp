// The effect pass on the device: the order of targets, shaders, textures and draws
// in both target modes, and the composite's pixels over the scene image.
#include <algorithm>

#include "fx/commonFx.h"
#include "fx/lightning.h"
#include "fx/trailFx.h"
#include "fx_fixture.h"
#include "game/frameCompose.h"
#include "render/postFx.h"
#include "render/renderTarget.h"
#include "render/shaders.h"
#include "render/texture.h"
#include "render_env.h"
#include "surface_read.h"

namespace {

namespace fs = std::filesystem;

// Each test gets its own device over a hidden 160 by 120 window, with the effect targets and the
// scene image held in globals that the pass reads. SetUp leaves a scene open with BeginScene and
// TearDown ends it, so test bodies draw straight away. SetUp doesn't create fx_fp_target, so tests
// start with two targets; a test that wants the single-target mode creates it before
// init_common_fx and then checks single_target_fx.
class EffectPass : public rtenv::HiddenWindowTest<160, 120> {
 protected:
  void SetUp() override {
    ASSERT_NE(window, nullptr);
    dir = rtenv::make_app_dir("fx");
    rtenv::copy_data(dir, {"shaders/common.sh", "shaders/fx_out.sh", "shaders/fx_particle.sh", "effect.sh",
                           "blendPart.sh", "glowPart.sh", "postBlend.sh"});
    rtenv::copy_bin(dir, {"blendfx.dds", "glowfx.dds", "lightning.dds"});
    rtenv::link_compiler(dir);
    rtenv::set_app_path(dir);
    ASSERT_TRUE(rtenv::open_device(window, W, H));
    post_rt_a = create_screen_render_target();
    post_rt_b = create_screen_render_target();
    scene_image = create_render_target(0, 0, 1);
    ASSERT_TRUE(post_rt_a && post_rt_b && scene_image);
    d3d->BeginScene();
  }

  // The device goes last, because the textures and the vertex buffer belong to it. fx_fp_target is
  // in the list although only some tests create it, hence the null check. Each global is nulled
  // because the next test shares it and must not see a released texture.
  void TearDown() override {
    rtenv::drop_recording();
    d3d->EndScene();
    for (Texture** t : {&post_rt_a, &post_rt_b, &scene_image, &fx_fp_target}) {
      if (*t) release_texture(*t);
      *t = nullptr;
    }
    free_all_textures();
    common_vb_writer.release();
    close_d3d();
  }

  // Camera at (10, 5, 10) looking along +z, its matrices in c0-c7 as the frame sets them.
  static void set_camera() {
    // The view axis runs through (10, 5, z), so a particle at (10, 5, 20) is 10 units ahead and
    // lands in the middle of the image, while one with z below 10 is behind the camera. The tests
    // choose their positions by this.
    fxtest::place_camera(10, 5, 10);
    Matrix44 g = cur_view_tm * make_proj_tm(1.0f, float(W) / H, 0.1f, 512.0f);
    set_vs_constants(0, &g.m[0][0], 4);
    set_vs_constants(4, &cur_view_itm.m[0][0], 4);
  }

  // Gives the address of the level 0 surface as a number, to be compared with the recorded
  // SetRenderTarget arguments. The reference is dropped at once: the texture keeps its surface
  // alive, and only the address is used.
  static int64_t surface_of(Texture* t) {
    IDirect3DSurface9* s = nullptr;
    get_d3d_texture(t)->GetSurfaceLevel(0, &s);
    s->Release();
    return int64_t(intptr_t(s));
  }

  // Returns the scene image as W * H packed ARGB values, top row first. The target is copied to a
  // system memory surface for locking, and GetRenderTargetData needs both surfaces to have the
  // same size and format, so scene_image has to match the W, H and A8R8G8B8 given here.
  static std::vector<uint32_t> read_scene() {
    IDirect3DSurface9* rt = nullptr;
    get_d3d_texture(scene_image)->GetSurfaceLevel(0, &rt);
    IDirect3DSurface9* sys = nullptr;
    EXPECT_EQ(d3d->CreateOffscreenPlainSurface(W, H, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &sys, nullptr), D3D_OK);
    EXPECT_EQ(d3d->GetRenderTargetData(rt, sys), D3D_OK);
    D3DLOCKED_RECT lr;
    EXPECT_EQ(sys->LockRect(&lr, nullptr, D3DLOCK_READONLY), D3D_OK);
    std::vector<uint32_t> px(size_t(W) * H);
    // Rows are copied one by one because the pitch may be larger than the 640 bytes of a 160 pixel
    // row.
    for (int y = 0; y < H; y++)
      std::memcpy(&px[size_t(y) * W], static_cast<uint8_t*>(lr.pBits) + size_t(y) * lr.Pitch, W * 4);
    sys->UnlockRect();
    sys->Release();
    rt->Release();
    return px;
  }

  // Leaves the scene image bound as target 0. The pass doesn't depend on that, since it binds its
  // own targets and then the scene for the composite.
  static void clear_scene(uint32_t color) {
    set_render_target(scene_image, 0, true);
    clear_view(D3dColor(color));
  }

  static std::vector<uint32_t> read_target(Texture* t) {
    IDirect3DSurface9* rt = nullptr;
    get_d3d_texture(t)->GetSurfaceLevel(0, &rt);
    std::vector<uint32_t> px = qmtest::read_surface(d3d, rt);
    rt->Release();
    return px;
  }
};

TEST_F(EffectPass, DrawsParticlesTrailsAndLightningThenComposites) {
  // The two-target mode has to come first: once fx_fp_target exists it stays until TearDown, and
  // init_common_fx then picks the single-target mode.
  for (bool single : {false, true}) {
    SCOPED_TRACE(single ? "single target" : "two targets");
    if (single) {
      fx_fp_target = create_render_target(0, 0, 8);
      ASSERT_NE(fx_fp_target, nullptr);
    }
    init_common_fx();
    ASSERT_EQ(single_target_fx, single);
    set_camera();
    add_blend_particle(v_make(10, 5, 20, 0), v_zero(), v_zero(), 1, 0, 1, D3dColor(0xFFFFFFFFu), 0, 0, 64, 0, 0,
                       nullptr, nullptr, nullptr);
    // Two glow particles against one blend particle, so that the instance counts checked at the
    // end tell the two passes apart.
    for (int i = 0; i < 2; i++)
      add_glow_particle(v_make(10, 5, 20, 0), v_zero(), v_zero(), 1, 0, 1, D3dColor(0xFFFFFFFFu), 0, 64, 64, 0, 0,
                        nullptr, nullptr, nullptr);
    // Two trail points make one ribbon segment, which is the "tris 2" in the expected sequence;
    // the bolt is the "tris 4".
    int t = add_trail_fx(v_make(9, 5, 20, 0), v_zero(), v_make(0, 0.2f, 0, 0), 0, D3dColor(0xFFFFFFFFu));
    add_trail_point(t, v_make(11, 5, 20, 0), v_zero(), v_make(0, 0.2f, 0, 0));
    add_lightning_fx(v_make(8, 5, 20, 0), v_make(12, 5, 20, 0), v_zero(), 0.3f, 1, 0.5f, 1, D3dColor(0xFFFFFFFFu), 3);

    Shader* const* sh = fx_shaders[single ? 1 : 0];
    const std::pair<int64_t, const char*> names[] = {
        {int64_t(intptr_t(sh[0]->ps)), "effect"},       {int64_t(intptr_t(sh[1]->ps)), "blendPart"},
        {int64_t(intptr_t(sh[2]->ps)), "glowPart"},     {int64_t(intptr_t(sh[3]->ps)), "postBlend"},
        {int64_t(intptr_t(blend_fx_tex->tex)), "blendfx"}, {int64_t(intptr_t(glow_fx_tex->tex)), "glowfx"},
        {int64_t(intptr_t(lightning_fx_tex->tex)), "lightning"},
        {surface_of(post_rt_a), "rt_a"},               {surface_of(post_rt_b), "rt_b"},
        {surface_of(scene_image), "scene"},            {0, "none"}};
    // Turns a recorded handle into a readable name. A target shows up as a surface in
    // SetRenderTarget and as a texture in SetTexture, and both give the same name. A null handle
    // is "none", and an unknown one becomes "?", which fails the comparison visibly.
    auto name = [&](int64_t h) -> std::string {
      if (fx_fp_target && h == surface_of(fx_fp_target)) return "fp";
      if (fx_fp_target && h == int64_t(intptr_t(fx_fp_target->tex))) return "fp";
      if (h == int64_t(intptr_t(post_rt_a->tex))) return "rt_a";
      if (h == int64_t(intptr_t(post_rt_b->tex))) return "rt_b";
      for (auto& n : names)
        if (n.first == h) return n.second;
      return "?";
    };

    d3d_recorded_calls.clear();
    d3d_recording = true;
    render_common_fx(0.025f, 0.5f);
    d3d_recording = false;
    std::vector<std::string> seq;
    // Keeps only targets, clears, pixel shaders, textures of stages 0 and 1, and draws. Other
    // state calls are ignored, so changing them doesn't break the expected sequence.
    for (const D3dCallRecord& r : d3d_recorded_calls) {
      if (r.method == "SetRenderTarget") seq.push_back("rt" + std::to_string(r.args[0]) + "=" + name(r.args[1]));
      if (r.method == "Clear") seq.push_back("clear");
      if (r.method == "SetPixelShader") seq.push_back("ps=" + name(r.args[0]));
      if (r.method == "SetTexture" && r.args[0] <= 1) seq.push_back("t" + std::to_string(r.args[0]) + "=" + name(r.args[1]));
      // Arguments 3 and 5 are the vertex and primitive counts of one instance, so a particle pass
      // reads "inst 4v 2t" however many particles it draws.
      if (r.method == "DrawIndexedPrimitive")
        seq.push_back("inst " + std::to_string(r.args[3]) + "v " + std::to_string(r.args[5]) + "t");
      if (r.method == "DrawPrimitive") seq.push_back("tris " + std::to_string(r.args[2]));
      if (r.method == "DrawPrimitiveUP") seq.push_back("quad");
    }
    std::vector<std::string> want;
    if (single)
      want = {"rt0=fp", "clear"};
    else
      want = {"rt0=rt_b", "rt1=rt_a", "clear"};
    // No texture is bound between "ps=effect" and "tris 2", so the trail draws with glowfx still
    // on stage 0. "rt1=none" has to come before the composite, which reads rt_a as a texture and
    // so can't have it bound as a target.
    for (const char* s : {"ps=blendPart", "t0=blendfx", "inst 4v 2t", "ps=glowPart", "t0=glowfx", "inst 4v 2t",
                          "ps=effect", "tris 2", "t0=lightning", "tris 4", "rt0=scene", "rt1=none", "ps=postBlend"})
      want.push_back(s);
    if (single) {
      want.push_back("t0=fp");
    } else {
      want.push_back("t0=rt_b");
      want.push_back("t1=rt_a");
    }
    want.push_back("quad");
    EXPECT_EQ(seq, want);

    // One instance per drawn particle: the blend pass draws 1, the glow pass 2.
    std::vector<int64_t> freqs;
    // In Direct3D 9 a stream 0 frequency of INDEXEDDATA | n draws the indexed geometry n times,
    // and 1 is the ordinary setting that draws without instancing need.
    for (const D3dCallRecord* r : d3d_recorded("SetStreamSourceFreq"))
      if (r->args[0] == 0) freqs.push_back(r->args[1]);
    ASSERT_GE(freqs.size(), 3u);
    EXPECT_EQ(freqs[0], int64_t(D3DSTREAMSOURCE_INDEXEDDATA | 1u));
    EXPECT_EQ(freqs[1], int64_t(D3DSTREAMSOURCE_INDEXEDDATA | 2u));
    EXPECT_EQ(freqs.back(), 1) << "instancing off for the ribbons";
    EXPECT_EQ(common_vb_writer.startPtr, nullptr) << "the writer is idle after the pass";
    free_all_textures();
  }
}

// The previous frame's composite leaves stage 0 clamped; trails and bolts, whose u
// runs past 1, draw with it wrapping in every frame.
TEST_F(EffectPass, RibbonsDrawWithStageZeroWrapping) {
  init_common_fx();
  set_camera();
  int t = add_trail_fx(v_make(9, 5, 20, 0), v_zero(), v_make(0, 0.2f, 0, 0), 0, D3dColor(0xFFFFFFFFu));
  add_trail_point(t, v_make(11, 5, 20, 0), v_zero(), v_make(0, 0.2f, 0, 0));
  add_lightning_fx(v_make(8, 5, 20, 0), v_make(12, 5, 20, 0), v_zero(), 0.3f, 1, 0.5f, 1, D3dColor(0xFFFFFFFFu), 3);
  render_common_fx(0.025f, 0.5f);  // ends with stage 0 clamped
  d3d_recorded_calls.clear();
  d3d_recording = true;
  render_common_fx(0.025f, 0.5f);
  d3d_recording = false;
  // Starting from clamp makes the test fail if the pass sets no address mode at all. The loop
  // replays the sampler calls in order, so each draw is checked against the state in force at that
  // moment.
  DWORD address[2] = {D3DTADDRESS_CLAMP, D3DTADDRESS_CLAMP};  // u, v as the last frame left them
  int draws = 0;
  for (const D3dCallRecord& r : d3d_recorded_calls) {
    if (r.method == "SetSamplerState" && r.args[0] == 0 && (r.args[1] == D3DSAMP_ADDRESSU || r.args[1] == D3DSAMP_ADDRESSV))
      address[r.args[1] == D3DSAMP_ADDRESSU ? 0 : 1] = DWORD(r.args[2]);
    // With no particles added, these are the ribbon draws alone; the composite's quad goes through
    // DrawPrimitiveUP and isn't counted.
    if (r.method == "DrawPrimitive") {
      ++draws;
      EXPECT_EQ(address[0], DWORD(D3DTADDRESS_WRAP)) << "draw " << draws;
      EXPECT_EQ(address[1], DWORD(D3DTADDRESS_WRAP)) << "draw " << draws;
    }
  }
  EXPECT_EQ(draws, 2) << "the trail and the bolt";
  free_all_textures();
}

// One lost target is enough to skip the pass. The check is for no recorded device call whatsoever,
// so not even a target change or a clear may happen before the pass gives up.
TEST_F(EffectPass, WithoutEffectTargetsNothingIsDrawn) {
  init_common_fx();
  release_texture(post_rt_a);
  post_rt_a = nullptr;
  set_camera();
  add_glow_particle(v_make(10, 5, 20, 0), v_zero(), v_zero(), 1, 0, 1, D3dColor(0xFFFFFFFFu), 0, 64, 64, 0, 0,
                    nullptr, nullptr, nullptr);
  d3d_recorded_calls.clear();
  d3d_recording = true;
  render_common_fx(0.0f, 0.0f);
  d3d_recording = false;
  EXPECT_TRUE(d3d_recorded_calls.empty());
}

// The composite covers only the rectangle round the particles; what they drew into
// the effect targets lies inside it. A particle at the camera, or a ribbon, takes
// the whole screen; one wholly behind the camera adds nothing to the rectangle.
TEST_F(EffectPass, CompositeIsLimitedToTheParticlesRectangle) {
  init_common_fx();
  struct Case {
    vec4f pos;
    float size;
    // "limited" tells whether a scissor rectangle is expected. The particle at z 10.2 is only 0.2
    // ahead of the camera, less than its size of 1, so it needs the whole screen.
    bool trail, limited, behindToo;
  } cases[] = {{v_make(12, 6, 20, 0), 1.5f, false, true, false},
               {v_make(8, 4, 30, 0), 3.0f, false, true, false},
               {v_make(12, 6, 20, 0), 1.5f, false, true, true},
               {v_make(10, 5, 10.2f, 0), 1.0f, false, false, false},
               {v_make(12, 6, 20, 0), 1.5f, true, false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "particle at z " << v_getz(c.pos) << (c.trail ? " with a trail" : "")
                                    << (c.behindToo ? " and one behind the camera" : ""));
    reset_common_fx();
    set_camera();
    clear_scene(0xFF000000u);
    // A glow and a blend particle share the place, so that both effect targets receive pixels.
    add_glow_particle(c.pos, v_zero(), v_zero(), 1, 0, c.size, D3dColor(0xFFFFFFFFu), 0, 64, 64, 0.7f, 0, nullptr,
                      nullptr, nullptr);
    add_blend_particle(c.pos, v_zero(), v_zero(), 1, 0, c.size, D3dColor(0xFFFFFFFFu), 0, 0, 64, 0.3f, 0, nullptr,
                       nullptr, nullptr);
    if (c.behindToo)
      add_glow_particle(v_make(10, 5, 0, 0), v_zero(), v_zero(), 1, 0, 2.0f, D3dColor(0xFFFFFFFFu), 0, 64, 64, 0, 0,
                        nullptr, nullptr, nullptr);
    if (c.trail) {
      int t = add_trail_fx(v_make(9, 5, 20, 0), v_zero(), v_make(0, 0.2f, 0, 0), 0, D3dColor(0xFFFFFFFFu));
      add_trail_point(t, v_make(11, 5, 20, 0), v_zero(), v_make(0, 0.2f, 0, 0));
    }
    d3d_recorded_calls.clear();
    d3d_recording = true;
    render_common_fx(0.0f, 0.0f);
    d3d_recording = false;
    auto rects = d3d_recorded("SetScissorRect");
    if (!c.limited) {
      EXPECT_TRUE(rects.empty());
      continue;
    }
    ASSERT_EQ(rects.size(), 1u);
    // The arguments are left, top, right and bottom, with right and bottom exclusive, hence the >=
    // in the count below. The area must stay under 9600, half of 160 * 120.
    const auto& r = rects[0]->args;
    EXPECT_LT((r[2] - r[0]) * (r[3] - r[1]), int64_t(W) * H / 2) << "well inside the screen";
    int drawn = 0, outside = 0;
    for (Texture* t : {post_rt_a, post_rt_b}) {
      std::vector<uint32_t> px = read_target(t);
      for (int y = 0; y < H; y++)
        for (int x = 0; x < W; x++) {
          // A non-zero pixel counts as drawn. The test doesn't clear these targets between cases,
          // so pixels left over from an earlier case outside the present rectangle would be
          // counted as well.
          if (!px[size_t(y) * W + x]) continue;
          drawn++;
          outside += x < r[0] || x >= r[2] || y < r[1] || y >= r[3];
        }
    }
    // Guards against an empty result, with which the check for pixels outside would pass without
    // proving anything.
    EXPECT_GT(drawn, 20);
    EXPECT_EQ(outside, 0);
  }
  free_all_textures();
}

// The floating-point target is cleared and drawn only within the rectangle: what
// it held before the pass, zero or not, never reaches the scene.
TEST_F(EffectPass, OldContentsOfTheFloatTargetDoNotReachTheScene) {
  fx_fp_target = create_render_target(0, 0, 8);
  ASSERT_NE(fx_fp_target, nullptr);
  init_common_fx();
  ASSERT_TRUE(single_target_fx);
  struct Case {
    const char* what;
    vec4f pos;
  } cases[] = {{"a particle in view", v_make(12, 6, 20, 0)}, {"one behind the camera", v_make(10, 5, 0, 0)}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint32_t> scenes[2];
    // The same case runs over a float target filled with zeros and then with white; "old" is also
    // the index of the resulting scene. The two images must be equal in every pixel.
    for (uint32_t old : {0u, 1u}) {
      reset_common_fx();
      set_camera();
      set_render_target(fx_fp_target, 0, false);
      clear_view_color(D3dColor(old ? 0xFFFFFFFFu : 0u));
      clear_scene(0xFF204060u);
      add_glow_particle(c.pos, v_zero(), v_zero(), 1, 0, 1.5f, D3dColor(0xFFFFFFFFu), 0, 64, 64, 0.7f, 0, nullptr,
                        nullptr, nullptr);
      render_common_fx(0.0f, 0.0f);
      scenes[old] = read_scene();
    }
    EXPECT_TRUE(scenes[0] == scenes[1]);
    int changed = 0;
    // The scene colour must survive exactly, so even a difference of one level counts as a change.
    // The particle behind the camera has to leave all pixels alone.
    for (uint32_t px : scenes[0]) changed += px != 0xFF204060u;
    if (v_getz(c.pos) > 10)
      EXPECT_GT(changed, 20);
    else
      EXPECT_EQ(changed, 0);
  }
}

TEST_F(EffectPass, CompositeAddsGlowAndCoversWithBlend) {
  struct Case {
    bool glow;
    uint32_t scene, color;
    // White glow over black must brighten. Black blend over white must darken, which shows
    // covering, as adding black would leave white as it was.
    bool brighter;
  } cases[] = {{true, 0xFF000000u, 0xFFFFFFFFu, true}, {false, 0xFFFFFFFFu, 0xFF000000u, false}};
  init_common_fx();
  for (const Case& c : cases) {
    reset_common_fx();
    set_camera();
    clear_scene(c.scene);
    if (c.glow)
      add_glow_particle(v_make(10, 5, 20, 0), v_zero(), v_zero(), 1, 0, 2.0f, D3dColor(c.color), 0, 64, 64, 0, 0,
                        nullptr, nullptr, nullptr);
    else
      add_blend_particle(v_make(10, 5, 20, 0), v_zero(), v_zero(), 1, 0, 2.0f, D3dColor(c.color), 0, 0, 64, 0, 0,
                         nullptr, nullptr, nullptr);
    render_common_fx(0.0f, 0.0f);
    auto px = read_scene();
    // The lowest byte is blue, which is enough because the colours here are greys. With a margin
    // of 100, the centre must end above 100 on the black scene and below 155 on the white one.
    int centre = int(px[size_t(H / 2) * W + W / 2] & 0xFF), corner = int(px[0] & 0xFF);
    int sceneLevel = int(c.scene & 0xFF);
    EXPECT_EQ(corner, sceneLevel) << "untouched away from the particle";
    if (c.brighter)
      EXPECT_GT(centre, sceneLevel + 100);
    else
      EXPECT_LT(centre, sceneLevel - 100);
  }
}

}  // namespace
