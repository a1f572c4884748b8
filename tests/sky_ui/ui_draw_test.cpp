// UI primitives: the rounded box's quad and packed shape, lines, images, and a
// drawn box read back from the screen.
#include "render/uiDraw.h"

#include <cmath>

#include "render/d3dRender.h"
#include "render/distFont.h"
#include "render/shaders.h"
#include "sky_ui_fixture.h"

namespace {

struct Quad {
  vec4f rect;
  int bytes, prims;
  std::vector<RoundedBoxVertex> v;
};

// The last node added to the batch.
Quad last_box(RenderBatch& b) {
  RenderBatchNode* n = b.groups.back().last;
  Quad q{n->rect, n->bytes, n->prims, {}};
  q.v.resize(size_t(n->bytes) / sizeof(RoundedBoxVertex));
  std::memcpy(q.v.data(), n->vertexData(), q.v.size() * sizeof(RoundedBoxVertex));
  return q;
}

void expect_rect(vec4f r, float x0, float y0, float x1, float y1, const char* what) {
  EXPECT_NEAR(v_getx(r), x0, 1e-5f) << what;
  EXPECT_NEAR(v_gety(r), y0, 1e-5f) << what;
  EXPECT_NEAR(v_getz(r), x1, 1e-5f) << what;
  EXPECT_NEAR(v_getw(r), y1, 1e-5f) << what;
}

// The six vertices cover x0..x1, y0..y1 as TL, TR, BR, TL, BR, BL.
void expect_quad_corners(const std::vector<RoundedBoxVertex>& v, float x0, float y0, float x1, float y1,
                         const char* what) {
  ASSERT_EQ(v.size(), 6u) << what;
  const float want[6][2] = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y0}, {x1, y1}, {x0, y1}};
  for (int i = 0; i < 6; i++) {
    EXPECT_NEAR(v[i].x, want[i][0], 1e-5f) << what << " vertex " << i;
    EXPECT_NEAR(v[i].y, want[i][1], 1e-5f) << what << " vertex " << i;
  }
}

TEST(RoundedBox, QuadCoversEdgeAndOptionallyTheShiftedSpread) {
  struct Case {
    const char* what;
    float edge, ox, oy, spread, outline;
    float quad[4];
  } cases[] = {
      {"edge 0 acts as 0.5", 0, 30, 30, 5, -1, {9.5f, 19.5f, 40.5f, 60.5f}},
      {"soft edge", 4, 0, 0, 0, -1, {6, 16, 44, 64}},
      {"shadow offset right and down", 1, 6, 8, 2, 1, {9, 19, 49, 71}},
      {"outline around", 0.5f, 0, 0, 3, 2, {5, 15, 45, 65}},
      {"shadow inside the edge", 3, 1, 1, 0, 0, {7, 17, 43, 63}},
      {"shadow up and left", 0.5f, -20, -10, 0, 0, {-10, 10, 40.5f, 60.5f}},
  };
  for (const Case& c : cases) {
    RenderBatch b;
    render_rounded_box(b, v_make(10, 20, 40, 60), v_make(4, 4, 4, 4), 0xFF112233, c.edge, c.ox, c.oy, c.spread,
                       0x80000000, c.outline);
    Quad q = last_box(b);
    EXPECT_EQ(b.groups.back().state, &rounded_box_state);
    EXPECT_EQ(q.bytes, 264);
    EXPECT_EQ(q.prims, 2);
    expect_rect(q.rect, c.quad[0], c.quad[1], c.quad[2], c.quad[3], c.what);
    expect_quad_corners(q.v, c.quad[0], c.quad[1], c.quad[2], c.quad[3], c.what);
    for (const RoundedBoxVertex& v : q.v) {
      EXPECT_EQ(v.box[0], 25.0f);
      EXPECT_EQ(v.box[1], 40.0f);
      EXPECT_EQ(v.box[2], 30.0f);
      EXPECT_EQ(v.box[3], 40.0f);
      EXPECT_EQ(v.color.u, 0xFF112233u);
      EXPECT_EQ(v.color2.u, 0x80000000u);
      EXPECT_EQ(v.outline, c.outline);
      EXPECT_EQ(v.style.a(), int(std::nearbyint(std::max(c.edge, 0.5f)))) << c.what;
    }
  }
}

TEST(RoundedBox, RadiiAndStylePackWithRoundingAndSaturation) {
  struct Case {
    vec4f radii;
    float edge, ox, oy, spread;
    uint32_t radiiWord, styleWord;
  } cases[] = {
      // red = x, green = y, blue = z, alpha = w
      {v_make(1, 2, 3, 4), 0.5f, 0, 0, 0, 0x04010203u, 0x00808080u},  // 127.5 rounds to 128 (even)
      {v_make(300, -5, 2.5f, 3.5f), 2.5f, 1, -1, 0.5f, 0x04FF0002u, 0x02807E80u},
      {v_make(1e9f, 0, 0, 255.4f), 400, 200, -200, -127.5f, 0xFFFF0000u, 0xFFFF0000u},
  };
  // The second case: radii 300 -> 255, -5 -> 0, 2.5 -> 2, 3.5 -> 4; style 128.5 -> 128,
  // 126.5 -> 126, 128 -> 128, edge 2.5 -> 2.
  for (const Case& c : cases) {
    RenderBatch b;
    render_rounded_box(b, v_make(0, 0, 10, 10), c.radii, 0, c.edge, c.ox, c.oy, c.spread, 0, -1);
    Quad q = last_box(b);
    EXPECT_EQ(q.v[0].radii.u, c.radiiWord) << std::hex << q.v[0].radii.u;
    EXPECT_EQ(q.v[0].style.u, c.styleWord) << std::hex << q.v[0].style.u;
  }
}

TEST(UiLine, QuadFollowsTheLineWithItsWidth) {
  struct Case {
    float x0, y0, x1, y1, width;
    float corners[4][2];  // start minus, end minus, end plus, start plus
    float rect[4];
  } cases[] = {
      {0, 0, 10, 0, 2, {{0, -1}, {10, -1}, {10, 1}, {0, 1}}, {-0.5f, -1.5f, 10.5f, 1.5f}},
      {5, 5, 5, 1, 4, {{3, 5}, {3, 1}, {7, 1}, {7, 5}}, {2.5f, 0.5f, 7.5f, 5.5f}},
      {0, 0, 3, 4, 10, {{4, -3}, {7, 1}, {-1, 7}, {-4, 3}}, {-4.5f, -3.5f, 7.5f, 7.5f}},
  };
  for (const Case& c : cases) {
    RenderBatch b;
    render_ui_line(b, v_make(c.x0, c.y0, c.x1, c.y1), c.width, 0xFFFFFFFF);
    Quad q = last_box(b);
    EXPECT_EQ(q.bytes, 264);
    EXPECT_EQ(q.prims, 2);
    expect_rect(q.rect, c.rect[0], c.rect[1], c.rect[2], c.rect[3], "line rect");
    const int order[6] = {0, 1, 2, 0, 2, 3};
    for (int i = 0; i < 6; i++) {
      EXPECT_NEAR(q.v[i].x, c.corners[order[i]][0], 1e-4f) << c.x1 << " vertex " << i;
      EXPECT_NEAR(q.v[i].y, c.corners[order[i]][1], 1e-4f) << c.x1 << " vertex " << i;
    }
    const float ex = (c.rect[2] - c.rect[0] - 1) / 2, ey = (c.rect[3] - c.rect[1] - 1) / 2;
    EXPECT_NEAR(q.v[0].box[0], (c.x0 + c.x1) / 2, 1e-5f);
    EXPECT_NEAR(q.v[0].box[2], 3 * ex, 1e-4f);
    EXPECT_NEAR(q.v[0].box[3], 3 * ey, 1e-4f);
    EXPECT_EQ(q.v[0].radii.u, 0u);
    EXPECT_EQ(q.v[0].style.u, 0x00808080u);
    EXPECT_EQ(q.v[0].color2.u, 0u);
    EXPECT_EQ(q.v[0].outline, 0.0f);
  }
}

TEST(UiLine, ZeroLengthOrNonFiniteLinesAddNothing) {
  const float ends[][4] = {{5, 5, 5, 5}, {0, 0, NAN, 1}, {0, 0, INFINITY, 0}};
  for (const auto& e : ends) {
    RenderBatch b;
    render_ui_line(b, v_make(e[0], e[1], e[2], e[3]), 2, 0xFFFFFFFF);
    EXPECT_EQ(b.groups.size(), 0) << e[0] << "," << e[1] << " to " << e[2] << "," << e[3];
  }
  RenderBatch b;
  render_ui_line(b, v_make(5, 5, 5.5f, 5), 2, 0xFFFFFFFF);  // short but not empty
  EXPECT_EQ(b.groups.size(), 1);
}

TEST(UiImage, QuadCarriesTextureCornersAndColour) {
  StdRenderBatchState state;
  Shader fake{};
  init_ui_image_state(state, nullptr, &fake);
  EXPECT_EQ(state.shader, &fake);
  EXPECT_EQ(state.stride, 20);
  RenderBatch b;
  render_ui_image(b, state, v_make(1, 2, 11, 22), 0x80FF0000, v_make(0, 0.25f, 0.5f, 1));
  RenderBatchNode* n = b.groups.back().first;
  EXPECT_EQ(b.groups.back().state, &state);
  EXPECT_EQ(n->bytes, 120);
  EXPECT_EQ(n->prims, 2);
  expect_rect(n->rect, 1, 2, 11, 22, "image rect");
  const UiImageVertex* v = static_cast<const UiImageVertex*>(n->vertexData());
  const float want[6][4] = {{1, 2, 0, 0.25f}, {11, 2, 0.5f, 0.25f}, {11, 22, 0.5f, 1},
                            {1, 2, 0, 0.25f}, {11, 22, 0.5f, 1},   {1, 22, 0, 1}};
  for (int i = 0; i < 6; i++) {
    EXPECT_EQ(v[i].x, want[i][0]) << i;
    EXPECT_EQ(v[i].y, want[i][1]) << i;
    EXPECT_EQ(v[i].u, want[i][2]) << i;
    EXPECT_EQ(v[i].v, want[i][3]) << i;
    EXPECT_EQ(v[i].color.u, 0x80FF0000u);
  }
}

class UiDraw : public skytest::DeviceTest {};

TEST_F(UiDraw, ShadersCompileAndStatesGetTheirDeclarations) {
  init_rounded_box_render();
  init_ui_image_render();
  EXPECT_NE(rounded_box_state.shader, nullptr);
  EXPECT_NE(rounded_box_state.decl, nullptr);
  EXPECT_EQ(rounded_box_state.stride, 44);
  StdRenderBatchState state;
  init_ui_image_state(state, nullptr, nullptr);
  EXPECT_EQ(state.shader, ui_image_shader);
  EXPECT_NE(state.decl, nullptr);
  EXPECT_EQ(state.decl, ui_image_decl);
  destroy_shader(ui_image_shader);
  ui_image_shader = nullptr;
  destroy_shader(rounded_box_state.shader);
  rounded_box_state.reset();
}

using rtenv::read_back_buffer;

TEST_F(UiDraw, RoundedBoxDrawsItsRoundedCornersAndShadow) {
  init_rounded_box_render();
  d3d->BeginScene();
  clear_view(0xFF000000);
  // The state the UI draws under: premultiplied blending, pixel coordinates.
  start_dist_font_render();
  RenderBatch b;
  // A red box 100..200 x 50..150 with 30-pixel corners and a green shadow 20 right.
  render_rounded_box(b, v_make(100, 50, 200, 150), v_make(30, 30, 30, 30), 0xFFFF0000, 0.5f, 20, 0, 0, 0xFF00FF00, 1);
  // An opaque orange box 220..300 x 160..230 with an 8-pixel soft edge and no second layer.
  render_rounded_box(b, v_make(220, 160, 300, 230), v_make(0, 0, 0, 0), 0xFFFF8000, 8, 0, 0, 0, 0, -1);
  b.render();
  end_dist_font_render();
  d3d->EndScene();
  std::vector<uint32_t> px = read_back_buffer();
  auto at = [&](int x, int y) { return px[size_t(y) * W + x] & 0x00FFFFFF; };
  auto channel = [&](int x, int y, int shift) { return int((at(x, y) >> shift) & 0xFF); };
  EXPECT_GT(channel(150, 100, 16), 240);  // inside: red
  EXPECT_LT(channel(150, 100, 8), 16);
  EXPECT_LT(channel(102, 52, 16), 16);    // cut off by the rounded top-left corner
  EXPECT_GT(channel(104, 100, 16), 240);  // the straight left edge is filled
  EXPECT_GT(channel(210, 100, 8), 240);   // the shadow shows right of the box
  EXPECT_EQ(at(215, 40), 0u);             // above everything
  EXPECT_EQ(at(90, 100), 0u);             // left of the box, the shadow is shifted away
  // The soft edge fades out: outside the box the colour weakens with the coverage
  // and is gone beyond half the edge width (no full-colour fringe).
  EXPECT_GT(channel(260, 195, 16), 240);   // inside: full red
  EXPECT_LT(channel(217, 195, 16), 110);   // 2.5 px outside: under half coverage
  EXPECT_LT(channel(302, 195, 16), 110);
  EXPECT_LT(channel(260, 157, 16), 110);
  EXPECT_LT(channel(215, 195, 16), 8);     // 4.5 px outside: nothing
  EXPECT_GT(channel(221, 195, 16), 110);   // just inside: more than half
  destroy_shader(rounded_box_state.shader);
  rounded_box_state.reset();
}

}  // namespace
