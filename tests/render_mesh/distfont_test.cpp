// Distance-field fonts and icons: descriptor parsing (runs, kerning groups, bad
// lines), text boxes, the quads and style words of text and icons, and the splash.
#include <string>
#include <cmath>

#include "fixture.h"
#include "render/d3dRender.h"
#include "render/distFont.h"
#include "render/distIcons.h"
#include "render/font.h"
#include "render/uiDraw.h"
#include "game/frameCompose.h"

namespace {

// An 8 x 8 L8 DDS page.
std::string tiny_page() {
  mtest::Bytes b;
  b.u32(0x20534444u).u32(124).u32(0x1 | 0x2 | 0x4 | 0x1000).u32(8).u32(8).u32(0).u32(0).u32(1);
  for (int i = 0; i < 11; i++) b.u32(0);
  b.u32(32).u32(0x20000).u32(0).u32(8).u32(0xFF).u32(0).u32(0).u32(0).u32(0x1000);
  for (int i = 0; i < 4; i++) b.u32(0);
  for (int i = 0; i < 64; i++) b.u8(i * 4);
  return b.text();
}

// Glyphs: A (65), B, C, F (70), space (32, empty); kerning A-B -2, A-C 1, B-A 3 and
// from the unlisted code 200 to A: 5.
const char* small_font =
    "info face=\"Test\" size=20 spread=2\n"
    "common lineHeight=24 base=0 scaleW=256 scaleH=128\n"
    "page id=0 file=\"page\"\n"
    "chars count=5\n"
    "char id=65 x=0 y=0 width=14 height=18 xoffset=-1 yoffset=16 xadvance=12\n"
    "char id=66 x=16 y=0 width=12 height=18 xoffset=-1 yoffset=16 xadvance=10\n"
    "char id=67 x=32 y=0 width=12 height=18 xoffset=0 yoffset=16 xadvance=11\n"
    "char id=70 x=48 y=8 width=10 height=18 xoffset=-1 yoffset=16 xadvance=9\n"
    "char id=32 x=0 y=0 width=0 height=0 xoffset=0 yoffset=0 xadvance=6\n"
    "kernings count=4\n"
    "kerning first=65 second=66 amount=-2\n"
    "kerning first=65 second=67 amount=1\n"
    "kerning first=66 second=65 amount=3\n"
    "kerning first=200 second=65 amount=5\n";

struct Quad {
  float x0, y0, x1, y1, u0, v0, u1, v1;
};

class DistFontTest : public mtest::DeviceFixture {
 protected:
  DistFont font;
  RenderBatch batch{0x8000};
  StdRenderBatchState probe;  // a state of our own: layout tests need no shader

  void SetUp() override {
    DeviceFixture::SetUp();
    qmtest::write_file(dir + "page.dds", tiny_page());
    qmtest::write_file(dir + "small.fnt", small_font);
  }
  void TearDown() override {
    font.clear();
    default_font.clear();
    ui_icons.clear();
    close_dist_fonts();
    close_dist_icons();
    DeviceFixture::TearDown();
  }
  template <class V>
  std::vector<V> batch_vertices() {
    std::vector<V> out;
    for (const RenderBatchGroup& g : batch.groups)
      for (RenderBatchNode* n = g.first; n; n = n->next) {
        const V* v = static_cast<const V*>(n->vertexData());
        out.insert(out.end(), v, v + n->bytes / sizeof(V));
      }
    return out;
  }
  std::vector<Quad> text_quads() {
    std::vector<Quad> q;
    auto v = batch_vertices<DistTextVertex>();
    for (size_t i = 0; i + 6 <= v.size(); i += 6) q.push_back({v[i].x, v[i].y, v[i + 2].x, v[i + 2].y, v[i].u, v[i].v, v[i + 2].u, v[i + 2].v});
    return q;
  }
};

TEST_F(DistFontTest, LoadsRunsKerningGroupsAndPage) {
  ASSERT_TRUE(font.load("small.fnt"));
  EXPECT_EQ(font.size, 20);
  EXPECT_EQ(font.spread, 2);
  EXPECT_EQ(font.lineHeight, 24);
  EXPECT_FLOAT_EQ(font.invScaleH, 1.0f / 128);
  ASSERT_NE(font.page, nullptr);
  EXPECT_EQ(font.state, nullptr);  // no shader yet
  ASSERT_EQ(font.ranges.size(), 3);
  auto r = [&](int i) { return std::vector<int>{font.ranges[i].first, font.ranges[i].end, font.ranges[i].index}; };
  EXPECT_EQ(r(0), (std::vector<int>{65, 68, 0}));
  EXPECT_EQ(r(1), (std::vector<int>{70, 71, 3}));
  EXPECT_EQ(r(2), (std::vector<int>{32, 33, 4}));
  ASSERT_EQ(font.kerningRanges.size(), 3);
  EXPECT_EQ(font.kerningRanges[0].first, 65);
  EXPECT_EQ(font.kerningRanges[0].index, 0);
  EXPECT_EQ(font.kerningRanges[0].count, 2);
  EXPECT_EQ(font.kerningRanges[1].first, 66);
  EXPECT_EQ(font.kerningRanges[1].index, 2);
  EXPECT_EQ(font.kerningRanges[1].count, 1);
  EXPECT_FLOAT_EQ(font.chars[3].v, 8.0f / 128);
  EXPECT_FLOAT_EQ(font.getKerning(65, 67), 1);
  EXPECT_FLOAT_EQ(font.getKerning(67, 65), 0);
  EXPECT_EQ(font.getChar(68), nullptr);

  init_dist_fonts();
  ASSERT_TRUE(font.load("small.fnt"));  // loading again replaces everything
  EXPECT_EQ(font.chars.size(), 5);
  ASSERT_NE(font.state, nullptr);
  EXPECT_EQ(font.state->stride, 28);
  EXPECT_EQ(font.state->texture, font.page);
}

TEST_F(DistFontTest, BadDescriptorsFail) {
  std::string good = small_font;
  auto replace = [&](const std::string& from, const std::string& to) {
    std::string s = good;
    s.replace(s.find(from), from.size(), to);
    return s;
  };
  struct Case {
    const char* name;
    std::string text;
  } cases[] = {
      {"base not 0", replace("base=0", "base=2")},
      {"short char line", replace(" xadvance=9", "")},
      {"fewer chars than counted", replace("chars count=5", "chars count=6")},
      {"kernings missing", good.substr(0, good.find("kernings"))},
      {"negative count", replace("chars count=5", "chars count=-1")},
      {"missing page", replace("file=\"page\"", "file=\"nopage\"")},
      {"wrong keyword", replace("info face", "info  fac")},
      {"id past the character codes", replace("char id=70", "char id=2147483647")},
      {"negative id", replace("char id=70", "char id=-1")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    qmtest::write_file(dir + "bad.fnt", c.text);
    EXPECT_FALSE(font.load("bad.fnt"));
    EXPECT_EQ(font.page, nullptr);
  }
  ASSERT_TRUE(font.load("small.fnt"));
  EXPECT_FALSE(font.load("missing.fnt"));
  EXPECT_NE(font.page, nullptr);  // a missing file leaves the font as it was
}

TEST_F(DistFontTest, TextBoxes) {
  ASSERT_TRUE(font.load("small.fnt"));
  int vis = -1;
  __m128 b = font.calcTextBox("\n\n\n", -1, &vis);
  EXPECT_EQ(vis, 0);
  EXPECT_EQ(_mm_movemask_ps(_mm_cmpeq_ps(b, _mm_setzero_ps())), 15);
  // "AB": A at xoffset -1 (box from -1 to 13), B at 12 - 2 - 1 = 9 .. 21; y from -16 to 2;
  // then shrunk by the spread.
  vec4float ab = v_to_vec4float(font.calcTextBox("AB", -1, &vis));
  EXPECT_EQ(vis, 2);
  EXPECT_FLOAT_EQ(ab.x, -1 + 2);
  EXPECT_FLOAT_EQ(ab.y, -16 + 2);
  EXPECT_FLOAT_EQ(ab.z, 21 - 2);
  EXPECT_FLOAT_EQ(ab.w, 2 - 2);
  // A space advances without a quad; an unlisted code neither draws nor advances but
  // is the previous character for kerning.
  vec4float sp = v_to_vec4float(font.calcTextBox(" A", 2, &vis));
  EXPECT_EQ(vis, 1);
  EXPECT_FLOAT_EQ(sp.z, 6 - 1 + 14 - 2);
  vec4float k = v_to_vec4float(font.calcTextBox("\xC8" "A", -1, &vis));
  EXPECT_EQ(vis, 1);
  EXPECT_FLOAT_EQ(k.z, 5 - 1 + 14 - 2);
  // A second line starts at 0 again, lineHeight lower.
  vec4float two = v_to_vec4float(font.calcTextBox("AB\nA", -1, &vis));
  EXPECT_EQ(vis, 3);
  EXPECT_FLOAT_EQ(two.w, 24 + 2 - 2);
}

TEST_F(DistFontTest, RenderTextPlacesScaledQuadsByAlignment) {
  ASSERT_TRUE(font.load("small.fnt"));
  // Size 40 is scale 2. Align 5: the box's left edge at x0 and its top at y0.
  font.renderText(batch, v_make(100, 50, 300, 150), 5, D3dColor(0xFF112233u), 40, "AB", -1, 0, 2, 2, 4,
                  D3dColor(0x88000000u), &probe);
  auto q = text_quads();
  ASSERT_EQ(q.size(), 2u);
  float ox = 100 - 2 * 1, oy = 50 - 2 * (-14);  // rect minus the scaled box corner
  EXPECT_FLOAT_EQ(q[0].x0, ox - 2);
  EXPECT_FLOAT_EQ(q[0].y0, oy - 32);
  EXPECT_FLOAT_EQ(q[0].x1, ox - 2 + 28);
  EXPECT_FLOAT_EQ(q[0].y1, oy - 32 + 36);
  EXPECT_FLOAT_EQ(q[1].x0, ox + (12 - 2 - 1) * 2);
  EXPECT_FLOAT_EQ(q[0].u1, 14.0f / 256);
  EXPECT_FLOAT_EQ(q[1].u0, 16.0f / 256);
  // The visible box's left and top edges sit on the rectangle.
  EXPECT_FLOAT_EQ(q[0].x0 + 2 * 2, 100);
  EXPECT_FLOAT_EQ(q[0].y0 + 2 * 2, 50);
  auto v = batch_vertices<DistTextVertex>();
  EXPECT_EQ(v[0].color.u, 0xFF112233u);
  EXPECT_EQ(v[5].color2.u, 0x88000000u);
  // L = 4: alpha (1 - 0.5 / 4) / 2 = 0.4375 -> 112; red (1 - 64 x 2 x 20 x 0.01 / 256) / 2
  // = 0.45 -> 115; green with 1/128: 0.4 -> 102; blue (1 - 5 x 0.5 / 4) / 2 = 0.1875 -> 48.
  EXPECT_EQ(v[0].style.u, 0x70736630u);
  // Corners in the order TL, TR, BR, TL, BR, BL.
  EXPECT_EQ(v[1].x, v[2].x);
  EXPECT_EQ(v[1].y, v[0].y);
  EXPECT_EQ(v[5].x, v[0].x);
  EXPECT_EQ(v[5].y, v[2].y);
  ASSERT_EQ(batch.groups.size(), 1);
  EXPECT_EQ(batch.groups[0].first->prims, 4);
}

TEST_F(DistFontTest, CentredTextCentresEachLine) {
  ASSERT_TRUE(font.load("small.fnt"));
  // Align 0: both axes centred, lines centred in the block.
  font.renderText(batch, v_make(0, 0, 200, 100), 0, D3dColor(0xFFFFFFFFu), 20, "AB\nC", -1, 0, 0, 0, 0,
                  D3dColor(0u), &probe);
  auto q = text_quads();
  ASSERT_EQ(q.size(), 3u);
  // Block box x 1..19 (after the spread), so the origin is (0 - 1 + 200 - 19) / 2 = 90;
  // the second line ("C", 8 wide) starts (18 - 8) / 2 further in.
  EXPECT_FLOAT_EQ(q[0].x0, 90 - 1);
  EXPECT_FLOAT_EQ(q[1].x0, 90 + 12 - 2 - 1);
  EXPECT_FLOAT_EQ(q[2].x0, 90 + 5);
  EXPECT_FLOAT_EQ(q[2].y0 - q[0].y0, 24);
}

TEST_F(DistFontTest, NothingDrawnWithoutStateOrGlyphs) {
  ASSERT_TRUE(font.load("small.fnt"));
  font.renderText(batch, v_make(0, 0, 10, 10), 5, D3dColor(0u), 20, "AB", -1, 0, 0, 0, 0, D3dColor(0u), nullptr);
  font.renderText(batch, v_make(0, 0, 10, 10), 5, D3dColor(0u), 20, "\n ", -1, 0, 0, 0, 0, D3dColor(0u), &probe);
  EXPECT_EQ(batch.groups.size(), 0);
}

TEST_F(DistFontTest, GeneratedFontCoversLatin1) {
  ASSERT_TRUE(default_font.load("fonts/sans.fnt"));
  EXPECT_EQ(default_font.ranges.size(), 2);
  EXPECT_EQ(default_font.ranges[0].first, 32);
  EXPECT_EQ(default_font.ranges[0].end, 127);
  EXPECT_EQ(default_font.ranges[1].first, 160);
  EXPECT_EQ(default_font.ranges[1].end, 256);
  EXPECT_EQ(default_font.getChar(' ')->width, 0);
  EXPECT_GT(default_font.getChar('W')->xadvance, default_font.getChar('i')->xadvance);
  ASSERT_NE(default_font.page, nullptr);
  EXPECT_EQ(default_font.page->format, D3DFMT_L8);
}

TEST_F(DistFontTest, IconsByNameAndTurnedQuads) {
  init_dist_icons();
  ASSERT_TRUE(ui_icons.load("fonts/icons.txt"));
  ASSERT_NE(ui_icons.state, nullptr);
  EXPECT_EQ(ui_icons.state->stride, 40);
  int star = ui_icons.getIconId("star");
  ASSERT_GE(star, 0);
  EXPECT_EQ(ui_icons.getIconId("Star"), -1);
  EXPECT_GT(ui_icons.getOrgW(star), 0);
  EXPECT_EQ(ui_icons.getOrgW(-1), 0);
  EXPECT_EQ(ui_icons.getOrgH(ui_icons.icons.size()), 0);

  const DistIcon& ic = ui_icons.icons[star];
  ui_icons.renderIcon(batch, v_make(100, 100, 0, 1), 2, star, 0, 0, 0, 0, D3dColor(1u), D3dColor(2u), D3dColor(3u),
                      D3dColor(4u), D3dColor(5u), &probe);
  ui_icons.renderIcon(batch, v_make(100, 100, 1, 0), 2, 999, 0, 0, 0, 0, 0u, 0u, 0u, 0u, 0u, &probe);
  auto v = batch_vertices<DistIconVertex>();
  ASSERT_EQ(v.size(), 6u);
  // A quarter turn: (lx, ly) -> (100 - ly, 100 + lx).
  float left = 2 * ic.xoffset, top = -2 * ic.yoffset;
  EXPECT_FLOAT_EQ(v[0].x, 100 - top);
  EXPECT_FLOAT_EQ(v[0].y, 100 + left);
  EXPECT_FLOAT_EQ(v[2].x, 100 - 2 * (ic.height - ic.yoffset));
  EXPECT_FLOAT_EQ(v[2].y, 100 + 2 * (ic.xoffset + ic.width));
  EXPECT_FLOAT_EQ(v[2].u, ic.u + ic.width * ui_icons.invScaleW);
  EXPECT_EQ(v[4].c1.u, 1u);
  EXPECT_EQ(v[4].c5.u, 5u);
  vec4float area = v_to_vec4float(batch.groups[0].rect);
  EXPECT_FLOAT_EQ(area.x, 100 - 2 * (ic.height - ic.yoffset) - ui_icons.spread);
}

TEST_F(DistFontTest, BadIconDescriptorsFail) {
  qmtest::write_file(dir + "i.txt", "info file=\"page\" scaleW=8 scaleH=8 spread=2\nicons count=2\n"
                                    "icon \"a\" 1 2 3 4 5 6 7 8\nicon \"b\" 1 2 3\n");
  EXPECT_FALSE(ui_icons.load("i.txt"));
  qmtest::write_file(dir + "i.txt", "info file=\"page\" scaleW=8 scaleH=8 spread=2\nicons count=1\n"
                                    "icon \"a b\" 1 2 3 4 5 6 7 8\n");
  ASSERT_TRUE(ui_icons.load("i.txt"));
  EXPECT_EQ(ui_icons.getIconId("a b"), 0);
  EXPECT_FLOAT_EQ(ui_icons.icons[0].v, 4.0f / 8);
  EXPECT_FLOAT_EQ(ui_icons.icons[0].yoffset, 8);
}

// Text drawn through the shader lands in the back buffer.
TEST_F(DistFontTest, GeneratedFontDrawsPixels) {
  init_dist_fonts();
  ASSERT_TRUE(default_font.load("fonts/sans.fnt"));
  ASSERT_EQ(d3d->BeginScene(), D3D_OK);
  set_back_buffer_target();
  clear_view_color(D3dColor(0xFF000000u));
  start_dist_font_render();
  gui_batch.clear();
  default_font.renderText(gui_batch, v_make(0, 0, float(W), float(H)), 0, D3dColor(0xFFFFFFFFu), 80, "HH", -1, 0, 0,
                          0, 0, D3dColor(0u));
  gui_batch.render();
  end_dist_font_render();
  d3d->EndScene();
  IDirect3DSurface9 *bb = nullptr, *sys = nullptr;
  ASSERT_EQ(d3d->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &bb), D3D_OK);
  D3DSURFACE_DESC d;
  bb->GetDesc(&d);
  ASSERT_EQ(d3d->CreateOffscreenPlainSurface(d.Width, d.Height, d.Format, D3DPOOL_SYSTEMMEM, &sys, nullptr), D3D_OK);
  ASSERT_EQ(d3d->GetRenderTargetData(bb, sys), D3D_OK);
  D3DLOCKED_RECT lr;
  ASSERT_EQ(sys->LockRect(&lr, nullptr, D3DLOCK_READONLY), D3D_OK);
  int lit = 0, edges = 0;
  for (UINT y = 0; y < d.Height; y++)
    for (UINT x = 0; x < d.Width; x++) {
      uint32_t p = reinterpret_cast<const uint32_t*>(static_cast<uint8_t*>(lr.pBits) + y * lr.Pitch)[x];
      int g = (p >> 8) & 255;
      lit += g > 200;
      edges += g > 20 && g < 200;
      if ((x < 60 || x > W - 60) && g > 20) ADD_FAILURE() << "lit pixel far from the centre at " << x << "," << y;
    }
  sys->UnlockRect();
  sys->Release();
  bb->Release();
  EXPECT_GT(lit, 200);   // the two stems and bars
  EXPECT_GT(edges, 20);  // with soft edges
  gui_batch.clear();
}

// A text of more glyphs than one stream buffer holds is drawn whole: a first line of
// 396 glyphs (past the 390 quads of 168 bytes a 64 KiB buffer holds), then a short
// second line drawn from the later entry.
TEST_F(DistFontTest, LongTextIsSplitAcrossStreamBuffersAndDrawsItsLastLine) {
  init_dist_fonts();
  ASSERT_TRUE(default_font.load("fonts/sans.fnt"));
  std::string text = std::string(396, 'H') + "\nHHHH";
  ASSERT_EQ(d3d->BeginScene(), D3D_OK);
  set_back_buffer_target();
  clear_view_color(D3dColor(0xFF000000u));
  start_dist_font_render();
  gui_batch.clear();
  default_font.renderText(gui_batch, v_make(0, 0, float(W), float(H)), 5, D3dColor(0xFFFFFFFFu), 40, text.c_str(),
                          -1, 0, 0, 0, 0, D3dColor(0u));
  int quads = 0;
  for (RenderBatchGroup& g : gui_batch.groups)
    for (RenderBatchNode* n = g.first; n; n = n->next) {
      EXPECT_LE(n->bytes, 0x10000) << "an entry larger than a stream buffer";
      quads += n->prims / 2;
    }
  EXPECT_EQ(quads, 400);
  gui_batch.render();
  end_dist_font_render();
  d3d->EndScene();
  IDirect3DSurface9 *bb = nullptr, *sys = nullptr;
  ASSERT_EQ(d3d->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &bb), D3D_OK);
  D3DSURFACE_DESC d;
  bb->GetDesc(&d);
  ASSERT_EQ(d3d->CreateOffscreenPlainSurface(d.Width, d.Height, d.Format, D3DPOOL_SYSTEMMEM, &sys, nullptr), D3D_OK);
  ASSERT_EQ(d3d->GetRenderTargetData(bb, sys), D3D_OK);
  D3DLOCKED_RECT lr;
  ASSERT_EQ(sys->LockRect(&lr, nullptr, D3DLOCK_READONLY), D3D_OK);
  // Lit pixels in the rows of the second line (the first ends 37 px lower).
  int lastLit = 0;
  for (UINT y = 50; y < 75; y++)
    for (UINT x = 0; x < d.Width; x++) {
      uint32_t p = reinterpret_cast<const uint32_t*>(static_cast<uint8_t*>(lr.pBits) + y * lr.Pitch)[x];
      lastLit += ((p >> 8) & 255) > 200;
    }
  sys->UnlockRect();
  sys->Release();
  bb->Release();
  EXPECT_GT(lastLit, 50);
  gui_batch.clear();
}

// Once the default font has a page the splash is drawn with it: text quads of 28
// bytes and the progress bar's rounded boxes.
TEST_F(DistFontTest, SplashUsesTheDistanceFieldFontOnceItHasAPage) {
  init_dist_fonts();
  init_rounded_box_render();
  ASSERT_TRUE(default_font.load("fonts/sans.fnt"));
  splash_text = "Loading";
  splash_progress = 0.5f;
  splash_image_state.texture = nullptr;
  ASSERT_EQ(d3d->BeginScene(), D3D_OK);
  start_recording();
  draw_splash();
  auto draws = stop_recording("DrawPrimitive");
  d3d->EndScene();
  int text = 0, boxes = 0;
  for (const D3dCallRecord* d : draws) {
    if (d->stride == 28) text += int(d->vertices.size() / 28);
    if (d->stride == 44) boxes += int(d->vertices.size() / 44);
  }
  EXPECT_EQ(text, 7 * 6);
  EXPECT_EQ(boxes, 2 * 6);
  splash_progress = -1;
  destroy_shader(rounded_box_state.shader);
  rounded_box_state.shader = nullptr;
}

}  // namespace
