// The bitmap font: glyph rectangles from font.tga, scale, measurement, the quads of
// text, rectangles and frames, batched text, the splash, the visual log and the
// error line.
#include "core/tgaImage.h"
#include "render/d3dSize.h"
#include "render_fixture.h"

namespace {

using rtest::font_vertices;
using rtest::Renderer;
namespace fs = std::filesystem;

// Runs its tests with the device open and, while load is true, with the glyph table filled from
// the font.tga that Renderer::SetUp copied into the test's folder. The helper drawn brackets
// drawing code and returns its vertices; advance repeats the font's width rule so that expected
// positions can be computed.
class Font : public Renderer {
 protected:
  void SetUp() override {
    Renderer::SetUp();
    // A failed ASSERT in Renderer::SetUp returns only from that function, so without this check
    // init_font would go on with no device.
    if (!HasFatalFailure() && load) init_font();
  }
  void TearDown() override {
    // The spacings are globals that tests change, so they go back to zero for the next test. The
    // font is closed while the device is still open.
    font_line_spacing = font_char_spacing = 0;
    close_font();
    Renderer::TearDown();
  }
  bool load = true;

  // A character moves the pen by its width plus a gap of one texel, both scaled; the character
  // spacing is added unscaled. A glyph 9 texels wide at scale 2 with spacing 1 gives 2 * 10 + 1 =
  // 21. The unsigned char keeps codes above 127 from becoming negative indices.
  int advance(unsigned char c) const {
    const FontGlyph& g = font_glyphs[c];
    return font_scale * (g.x1 - g.x0 + 1) + font_char_spacing;
  }

  // The font vertices drawn between start_draw_text and end_draw_text by f.
  template <class F>
  std::vector<FontVertex> drawn(F f) {
    // ASSERT would not compile here, because it needs a function that returns void.
    EXPECT_EQ(d3d->BeginScene(), D3D_OK);
    start_draw_text();
    // The recording has to cover end_draw_text as well as f: vertices still waiting in the stream
    // are drawn when the text state ends.
    start_recording();
    f();
    end_draw_text();
    auto v = font_vertices(stop_recording("DrawPrimitive"));
    d3d->EndScene();
    return v;
  }
};

// One drawn rectangle, rebuilt from its vertices: two opposite corners, the colour and the texel
// coordinates. Solid rectangles carry -1 in all four texel coordinates.
struct Quad {
  int x0, y0, x1, y1;
  uint32_t color;
  int u0, v0, u1, v1;
  bool operator==(const Quad&) const = default;
};
// Lets gtest print a mismatch readably. The switch back to decimal matters because std::hex stays
// in force and would also change the texel coordinates.
std::ostream& operator<<(std::ostream& o, const Quad& q) {
  return o << "(" << q.x0 << "," << q.y0 << ")-(" << q.x1 << "," << q.y1 << ") " << std::hex << q.color << std::dec
           << " uv (" << q.u0 << "," << q.v0 << ")-(" << q.u1 << "," << q.v1 << ")";
}

// Quads from six vertices each: (x0,y0) (x1,y0) (x1,y1) (x0,y0) (x1,y1) (x0,y1).
std::vector<Quad> quads(const std::vector<FontVertex>& v) {
  std::vector<Quad> out;
  // An incomplete group of vertices at the end makes no quad, so tests check the number of quads
  // before they index them.
  for (size_t i = 0; i + 6 <= v.size(); i += 6) {
    const FontVertex *a = &v[i], *c = &v[i + 2];
    // The other four vertices must repeat the corners at 0 and 2. Only with that order known can
    // two vertices stand for the whole quad.
    EXPECT_TRUE(v[i + 3].x == a->x && v[i + 3].y == a->y && v[i + 1].x == c->x && v[i + 1].y == a->y &&
                v[i + 4].x == c->x && v[i + 4].y == c->y && v[i + 5].x == a->x && v[i + 5].y == c->y);
    out.push_back({a->x, a->y, c->x, c->y, a->color, a->u, a->v, c->u, c->v});
  }
  return out;
}

// A 32 x 32 font (2 x 2 cells) with alpha at the given picture texels (x, y from the top).
void write_small_font(const std::string& path, std::initializer_list<std::pair<int, int>> texels) {
  // White with zero alpha: glyph columns are found by alpha, so only the listed texels count.
  std::vector<uint32_t> px(32 * 32, 0x00FFFFFF);
  for (auto [x, y] : texels) px[y * 32 + x] = 0xFFFFFFFF;
  ASSERT_TRUE(save_tga(path.c_str(), px.data(), 32, 32, 32 * 4));
}

class SmallFont : public Font {
 protected:
  void SetUp() override {
    // Has to come before Font::SetUp, which reads it. The test then writes its own font.tga and
    // calls init_font itself.
    load = false;
    Font::SetUp();
  }
};

TEST_F(SmallFont, GlyphsSpanTheirCellsColumnsWithAlpha) {
  // 'A' (65) is column 1, row 4 from the top: picture texels x 2..3, y 8..9.
  // 'B' (66): x 4..5, y 8..9, with alpha in both columns. Cell 15: the top right.
  write_small_font(path("font.tga"), {{3, 9}, {4, 8}, {5, 9}, {31, 0}});
  init_font();
  EXPECT_EQ(font_cell_ht, 2);
  EXPECT_FLOAT_EQ(font_inv_tex_size[0], 1.0f / 32);
  // Rectangles exclude their far edge. 'A' has alpha only in column 3 of its cell 2..3, so x runs
  // from 3 to 4; 'B' has it in 4 and 5, so 4 to 6. The space is column 0, row 2: y is (15 - 2) * 2
  // = 26 and x1 is 0 + 2 / 2 + 1 = 2.
  struct Case {
    int code;
    FontGlyph g;
  } cases[] = {
      {'A', {3, 22, 4, 24}},   // stored rows count from the bottom: (15 - 4) * 2
      {'B', {4, 22, 6, 24}},
      {' ', {0, 26, 2, 28}},   // empty: x0 = cx, x1 = cx + cw / 2 + 1
      {15, {31, 30, 32, 32}},
      {255, {30, 0, 32, 2}},
  };
  for (const Case& c : cases) {
    const FontGlyph& g = font_glyphs[c.code];
    EXPECT_EQ(std::vector<int>({g.x0, g.y0, g.x1, g.y1}), std::vector<int>({c.g.x0, c.g.y0, c.g.x1, c.g.y1}))
        << c.code;
  }
}

TEST_F(SmallFont, BadFontFilesAreFatal) {
  // The fatal exit happens in a child process, so the test goes on afterwards. The width of 250 is
  // no multiple of 16 and cannot be split into 16 columns.
  EXPECT_EXIT(
      {
        std::vector<uint32_t> px(250 * 256, 0);
        save_tga(path("font.tga").c_str(), px.data(), 250, 256, 250 * 4);
        init_font();
      },
      ::testing::ExitedWithCode(100), "expected 16x16 font grid in font.tga, got 250x256 image");
  EXPECT_EXIT(
      {
        fs::remove(path("font.tga"));
        init_font();
      },
      ::testing::ExitedWithCode(100), "can't load font.tga");
}

TEST_F(Font, GeneratedFontHasSixteenTexelCellsAndASolidTexel) {
  EXPECT_EQ(font_cell_ht, 16);
  EXPECT_EQ(font_scale, 1);  // 240 / (16 * 30) is below 1
  const int cw = 16;
  // The empty cell of the space gets 16 / 2 + 1 = 9 texels of width, and the gap of one makes 10.
  EXPECT_EQ(advance(' '), cw / 2 + 2);
  EXPECT_LT(font_glyphs['i'].x1 - font_glyphs['i'].x0, font_glyphs['W'].x1 - font_glyphs['W'].x0);
  int w, h;
  DynArray<unsigned> pixels;
  ASSERT_TRUE(load_tga("font.tga", w, h, pixels));
  // Solid rectangles use texel coordinate -1, which wraps to this last texel. Without full alpha
  // here they would blend away or fail the alpha test.
  EXPECT_EQ(pixels[(h - 1) * w + (w - 1)] >> 24, 0xFFu);  // texel (-1, -1) with wrapping
}

// The scale is the height divided by 30 lines of cells, rounded down but at least 1. With 16-texel
// cells the divisor is 480: 1080 gives 2, 960 gives 2, and 479 gives 0, raised to 1. With 8-texel
// cells 240 is just enough for 1.
TEST_F(Font, ScaleFollowsBackBufferHeight) {
  struct Case {
    int ht, cell, scale;
  } cases[] = {{1080, 16, 2}, {400, 16, 1}, {240, 8, 1}, {2160, 16, 4}, {479, 16, 1}, {480, 16, 1}, {960, 16, 2}};
  // These globals belong to the open device and the loaded font, so they are put back and the
  // scale is computed again.
  int savedHt = d3d_ht, savedCell = font_cell_ht;
  for (const Case& c : cases) {
    d3d_ht = c.ht;
    font_cell_ht = c.cell;
    update_font_scale();
    EXPECT_EQ(font_scale, c.scale) << c.ht;
  }
  d3d_ht = savedHt;
  font_cell_ht = savedCell;
  update_font_scale();
}

// A length of -1 means up to the NUL, and the width is that of the widest line. A newline adds a
// line and its spacing, 32 + 3 = 35, at once; the last line adds 32 only if it has characters. So
// "A\n" is 35 high and "A\n " is 67.
TEST_F(Font, TextSizeCountsAdvancesAndLines) {
  font_scale = 2;
  font_line_spacing = 3;
  font_char_spacing = 1;
  int line = 2 * 16;
  int a = advance('A'), b = advance('B');
  struct Case {
    const char* text;
    int len, w, h;
  } cases[] = {
      {"", -1, 0, 0},
      {nullptr, 5, 0, 0},
      {"AB", 0, 0, 0},
      {"AB", 1, a, line},
      {"AB", -1, a + b, line},
      {"A\nB", -1, std::max(a, b), 2 * line + 3},
      {"A\n", -1, a, line + 3},
      {"A\n ", -1, a, 2 * line + 3},
      {"AB\nA", -1, a + b, 2 * line + 3},
      {"\n\n", -1, 0, 2 * (line + 3)},
  };
  for (const Case& c : cases) {
    // Starting at -1 shows up a call that leaves the results unset where zero is expected.
    int w = -1, h = -1;
    calc_text_size(c.text, c.len, w, h);
    EXPECT_EQ(w, c.w) << (c.text ? c.text : "(null)");
    EXPECT_EQ(h, c.h) << (c.text ? c.text : "(null)");
  }
}

TEST_F(Font, TextIsShadowThenGlyphPerCharacter) {
  const FontGlyph& A = font_glyphs['A'];
  const FontGlyph& B = font_glyphs['B'];
  int gwA = A.x1 - A.x0, gwB = B.x1 - B.x0, gh = 16;
  // The explicit length of 4 carries the text past its embedded NUL. The space and the NUL draw no
  // quads but still move the pen, hence the three advances in bx. Alignment -1, -1 puts the left
  // and bottom edges at the given point.
  auto q = quads(drawn([] { draw_text("A \0B", 4, 100, 50, -1, -1, 0x80112233); }));
  int bx = 100 + advance('A') + advance(' ') + advance(0);
  // The shadow comes first so that the glyph covers it. It lies one pixel right and one down, y
  // counting upwards, and uses the same texels.
  std::vector<Quad> expected = {
      {101, 49, 101 + gwA, 49 + gh, 0x40000000, A.x0, A.y0, A.x1, A.y1},
      {100, 50, 100 + gwA, 50 + gh, 0x80112233, A.x0, A.y0, A.x1, A.y1},
      {bx + 1, 49, bx + 1 + gwB, 49 + gh, 0x40000000, B.x0, B.y0, B.x1, B.y1},
      {bx, 50, bx + gwB, 50 + gh, 0x80112233, B.x0, B.y0, B.x1, B.y1},
  };
  EXPECT_EQ(q, expected);

  // Centred on x, y at the top; the second line goes down by a line and its spacing.
  font_line_spacing = 4;
  int w, h;
  calc_text_size("A\nA", -1, w, h);
  q = quads(drawn([] { draw_text("A\nA", -1, 100, 80, 0, 1, 0xFFFFFFFF); }));
  ASSERT_EQ(q.size(), 4u);
  // With h = 2 * 16 + 4 = 36 the value of yb is 44. The first line's bottom is then 44 + 36 + 4 -
  // 16 = 68 and the second's 68 - 20 = 48.
  int xs = 100 - w / 2, yb = 80 - h;
  EXPECT_EQ(q[1].x0, xs);
  EXPECT_EQ(q[1].y0, yb + h + 4 - 16);
  EXPECT_EQ(q[3].x0, xs);
  EXPECT_EQ(q[3].y0, q[1].y0 - 16 - 4);

  // Right-aligned, scale 2: glyphs and shadows grow, the shadow offset stays one pixel.
  font_line_spacing = 0;
  font_scale = 2;
  calc_text_size("A", -1, w, h);
  q = quads(drawn([] { draw_text("A", -1, 300, 10, 1, 0, 0xFFFFFFFF); }));
  ASSERT_EQ(q.size(), 2u);
  // The measured width includes the gap after the last glyph, so the glyph itself ends before x =
  // 300.
  EXPECT_EQ(q[1].x0, 300 - w);
  EXPECT_EQ(q[1].y0, 10 - h / 2);
  EXPECT_EQ(q[1].x1 - q[1].x0, 2 * gwA);
  EXPECT_EQ(q[0].x0, q[1].x0 + 1);
  EXPECT_EQ(q[0].y1, q[1].y1 - 1);
}

TEST_F(Font, RectanglesAndFramesAreSolidQuads) {
  auto q = quads(drawn([] {
    draw_box(0, 0, 10, 10, 0xFF00FF00);
    draw_rect(5, 6, 7, 8, 0x12345678);
  }));
  std::vector<Quad> expected = {
      {0, 0, 1, 10, 0xFF00FF00, -1, -1, -1, -1},  {10, 0, 11, 10, 0xFF00FF00, -1, -1, -1, -1},
      {0, 0, 11, 1, 0xFF00FF00, -1, -1, -1, -1},  {1, 10, 10, 11, 0xFF00FF00, -1, -1, -1, -1},
      {5, 6, 7, 8, 0x12345678, -1, -1, -1, -1},
  };
  EXPECT_EQ(q, expected);
  // Positions are 16-bit.
  q = quads(drawn([] { draw_rect(-32769, 0, 32768, 1, 0xFFFFFFFF); }));
  ASSERT_EQ(q.size(), 1u);
  // Coordinates wrap modulo 65536 instead of being clamped: -32769 becomes 32767 and 32768 becomes
  // -32768.
  EXPECT_EQ(q[0].x0, 32767);
  EXPECT_EQ(q[0].x1, -32768);
}

TEST_F(Font, TextStateSetsAndRestoresRenderStates) {
  ASSERT_EQ(d3d->BeginScene(), D3D_OK);
  start_draw_text();
  DWORD v = 0;
  d3d->GetRenderState(D3DRS_CULLMODE, &v);
  EXPECT_EQ(v, DWORD(D3DCULL_NONE));
  d3d->GetRenderState(D3DRS_ALPHABLENDENABLE, &v);
  EXPECT_EQ(v, 1u);
  d3d->GetRenderState(D3DRS_ALPHATESTENABLE, &v);
  EXPECT_EQ(v, 1u);
  d3d->GetRenderState(D3DRS_ZENABLE, &v);
  EXPECT_EQ(v, 0u);
  d3d->GetSamplerState(0, D3DSAMP_MAGFILTER, &v);
  EXPECT_EQ(v, DWORD(D3DTEXF_POINT));
  // Two registers of four floats. The first maps pixels to clip space: 2 / 320 stretches 0..320 to
  // 0..2 and the offset near -1 centres it. The second holds the reciprocal of the 256-texel font
  // size for texel coordinates.
  float c[8];
  d3d->GetVertexShaderConstantF(16, c, 2);
  EXPECT_FLOAT_EQ(c[0], 2.0f / W);
  EXPECT_FLOAT_EQ(c[2], -1.0f - 0.5f / W);
  EXPECT_FLOAT_EQ(c[3], 0.5f / H - 1.0f);
  EXPECT_FLOAT_EQ(c[5], 1.0f / 256);
  end_draw_text();
  d3d->GetRenderState(D3DRS_CULLMODE, &v);
  EXPECT_EQ(v, DWORD(D3DCULL_CCW));
  d3d->GetRenderState(D3DRS_ALPHABLENDENABLE, &v);
  EXPECT_EQ(v, 0u);
  d3d->GetRenderState(D3DRS_ZWRITEENABLE, &v);
  EXPECT_EQ(v, 1u);
  d3d->GetSamplerState(0, D3DSAMP_MAGFILTER, &v);
  EXPECT_EQ(v, DWORD(D3DTEXF_LINEAR));
  d3d->EndScene();
  // A null start pointer means the shared vertex stream is closed, so other code may begin it
  // again.
  EXPECT_EQ(common_vb_writer.startPtr, nullptr);

  push_text_state();
  font_scale = 5;
  font_line_spacing = 2;
  pop_text_state();
  EXPECT_EQ(font_scale, 1);
  EXPECT_EQ(font_line_spacing, 0);
  // The stack is empty after the matching pop. The pattern accepts any line number, so edits to
  // the asserting source do not break the test.
  EXPECT_EXIT(pop_text_state(), ::testing::ExitedWithCode(100), "zu_dynArray\\([0-9]+\\): failed ASSERT\\(num>0\\)");
}

TEST_F(Font, BatchedTextIsOneEntryPerTextSplitWhenTooLong) {
  RenderBatch batch;
  batch_rect(batch, 1, 2, 3, 4, 0xFFFFFFFF);
  batch_text(batch, "AB", -1, 10, 10, -1, -1, 0xFFFFFFFF);
  ASSERT_EQ(batch.groups.size(), 1);
  RenderBatchNode* n = batch.groups[0].first;
  // A font vertex takes 12 bytes, so a quad of six takes 72. A character needs two quads, its
  // shadow and its glyph: 144 bytes and 4 triangles.
  EXPECT_EQ(n->bytes, 72);
  EXPECT_EQ(n->prims, 2);
  n = n->next;
  EXPECT_EQ(n->bytes, 4 * 72);
  EXPECT_EQ(n->prims, 8);
  int w, h;
  calc_text_size("AB", -1, w, h);
  float r[4];
  v_stu(r, n->rect);
  EXPECT_EQ(std::vector<float>(r, r + 4), (std::vector<float>{10, 10, float(10 + w), float(10 + h)}));

  batch.clear();
  // At 144 bytes a character, 65536 bytes hold 455 of them, so the 999 visible ones need three
  // nodes. The newline draws nothing.
  std::string longText(1000, 'A');
  longText[500] = '\n';
  batch_text(batch, longText.c_str(), -1, 0, 200, -1, -1, 0xFFFFFFFF);
  int nodes = 0, prims = 0;
  for (n = batch.groups[0].first; n; n = n->next, nodes++) {
    EXPECT_LE(n->bytes, 65536);
    prims += n->prims;
  }
  EXPECT_EQ(nodes, 3);
  EXPECT_EQ(prims, 999 * 4);
  ASSERT_EQ(d3d->BeginScene(), D3D_OK);
  start_recording();
  batch.render();
  auto v = font_vertices(stop_recording("DrawPrimitive"));
  d3d->EndScene();
  ASSERT_EQ(v.size(), size_t(999 * 2 * 6));
  // The same layout as immediate drawing, across the split.
  auto direct = drawn([&] { draw_text(longText.c_str(), -1, 0, 200, -1, -1, 0xFFFFFFFF); });
  ASSERT_EQ(direct.size(), v.size());
  EXPECT_EQ(std::memcmp(direct.data(), v.data(), v.size() * sizeof(FontVertex)), 0);
}

TEST_F(Font, SplashDrawsTextAndProgressBar) {
  splash_text = "Loading...";
  splash_progress = 0.5f;
  ASSERT_EQ(d3d->BeginScene(), D3D_OK);
  draw_bitmap_splash();
  d3d->EndScene();
  std::vector<uint32_t> px = read_back_buffer();
  // Turns a y counted from the bottom into the top-first row order and drops alpha. It refers to
  // px, so it also reads the second image assigned below.
  auto at = [&](int x, int yUp) { return px[size_t(H - 1 - yUp) * W + x] & 0xFFFFFF; };
  EXPECT_EQ(at(2, 2), 0x000A28u);
  // Bar: x 120..200, y 12..36 (a = 48), filled up to 160.
  EXPECT_EQ(at(130, 20), 0x32960Au);
  EXPECT_EQ(at(159, 13), 0x32960Au);
  EXPECT_EQ(at(161, 20), 0x000000u);
  EXPECT_EQ(at(199, 35), 0x000000u);
  EXPECT_EQ(at(201, 20), 0x000A28u);
  EXPECT_EQ(at(130, 37), 0x000A28u);
  // Text centred on (160, 60): white glyph texels in its block, nothing white elsewhere.
  int w, h, white = 0, stray = 0;
  calc_text_size("Loading...", -1, w, h);
  for (int y = 0; y < H; y++)
    for (int x = 0; x < W; x++) {
      // The extra pixel on the far sides allows for halves lost when w or h is odd.
      bool in = x >= 160 - w / 2 && x < 160 + w / 2 + 1 && y >= 60 - h / 2 && y < 60 + h / 2 + 1;
      if (at(x, y) == 0xFFFFFF) (in ? white : stray)++;
    }
  EXPECT_GT(white, 40);
  EXPECT_EQ(stray, 0);

  // A negative progress hides the bar: the pixel that was filled before now shows the background.
  splash_progress = -1;
  ASSERT_EQ(d3d->BeginScene(), D3D_OK);
  draw_bitmap_splash();
  d3d->EndScene();
  px = read_back_buffer();
  EXPECT_EQ(at(130, 20), 0x000A28u);
}

TEST_F(Font, ShowSplashKeepsTextsBelow256Characters) {
  std::string t255(255, 'x');
  // 255 characters and the NUL just fill 256 bytes; one character more trips the assertion.
  show_splash(t255.c_str(), 0.25f);
  EXPECT_EQ(std::string(splash_text), t255);
  EXPECT_FLOAT_EQ(splash_progress, 0.25f);
  show_splash(nullptr, -1);
  EXPECT_STREQ(splash_text, "");
  std::string t256(256, 'x');
  EXPECT_EXIT(show_splash(t256.c_str(), 0), ::testing::ExitedWithCode(100),
              "zu_utils\\([0-9]+\\): failed ASSERT\\(l<BS\\)");
}

TEST_F(Font, VisualLogNewestLineLowestAtScaleTwo) {
  visual_log("one");
  visual_log("two");
  visual_log("three");
  auto q = quads(drawn([] { draw_visual_log(); }));
  // The lines hold 3, 3 and 5 letters with two quads each. Glyphs have odd indices, so the lines
  // start at q[1], q[7] and q[13].
  ASSERT_EQ(q.size(), size_t(2 * (3 + 3 + 5)));
  // Line i at y = (n - i) * 2h, x = 2h; glyphs at scale 2.
  EXPECT_EQ(q[1].x0, 32);
  EXPECT_EQ(q[1].y0, 96);
  EXPECT_EQ(q[1].y1 - q[1].y0, 32);
  EXPECT_EQ(q[7].y0, 64);
  EXPECT_EQ(q[13].y0, 32);
  EXPECT_EQ(q[13].color, 0xFFFFFFFFu);
  EXPECT_EQ(font_scale, 1);  // the text state is restored

  for (int i = 0; i < 101; i++) visual_log("line %d", i);
  EXPECT_EQ(visual_log_lines.size(), 100);
  EXPECT_STREQ(visual_log_lines[0], "line 1");
  visual_log("%s", std::string(200, 'y').c_str());
  EXPECT_EQ(std::string(visual_log_lines.back()), std::string(127, 'y'));
}

TEST_F(Font, ErrorLineIsABarWithCentredText) {
  EXPECT_TRUE(drawn([] { draw_error_message(); }).empty());
  set_error_message("a");
  append_error_message("b", -1);
  EXPECT_STREQ(get_error_message(), "a\nb");
  auto q = quads(drawn([] { draw_error_message(); }));
  ASSERT_EQ(q.size(), 1u + 4u);
  EXPECT_EQ(q[0], (Quad{0, H - 12 * 16, W, H, 0xCC660000, -1, -1, -1, -1}));
  int w, h;
  // The message is drawn at scale 2, so it has to be measured at that scale; afterwards the scale
  // goes back for later drawing.
  font_scale = 2;
  calc_text_size("a\nb", -1, w, h);
  font_scale = 1;
  EXPECT_EQ(q[2].x0, W / 2 - w / 2);
  EXPECT_EQ(q[2].y1, H - 16);  // top of the block
  EXPECT_EQ(q[2].color, 0xFFFFEE00u);
  // q[4] is the glyph of the second line, one line of 2 * 16 = 32 pixels lower.
  EXPECT_EQ(q[4].y0, q[2].y0 - 32);
  set_error_message("");
  EXPECT_FALSE(has_error_message());
  EXPECT_TRUE(drawn([] { draw_error_message(); }).empty());
}

}  // namespace
