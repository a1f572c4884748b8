// Bitmap-font geometry: text measurement and layout, glyph, shadow and solid quads,
// written at once into the shared vertex stream or added to a render batch.
#include <cstring>

#include "core/debug.h"
#include "render/dynVBWriter.h"
#include "render/font.h"

namespace {

// Two triangles (x0,y0) (x1,y0) (x1,y1) and (x0,y0) (x1,y1) (x0,y1); positions wrap to 16 bits.
void put_quad(void* dst, int x0, int y0, int x1, int y1, D3dColor color, int u0, int v0, int u1, int v1) {
  FontVertex* v = static_cast<FontVertex*>(dst);
  const FontVertex a = {int16_t(x0), int16_t(y0), color.u, int16_t(u0), int16_t(v0)};
  const FontVertex b = {int16_t(x1), int16_t(y0), color.u, int16_t(u1), int16_t(v0)};
  const FontVertex c = {int16_t(x1), int16_t(y1), color.u, int16_t(u1), int16_t(v1)};
  const FontVertex d = {int16_t(x0), int16_t(y1), color.u, int16_t(u0), int16_t(v1)};
  v[0] = a, v[1] = b, v[2] = c, v[3] = a, v[4] = c, v[5] = d;
}

void put_solid(void* dst, int x0, int y0, int x1, int y1, D3dColor color) {
  // With the same coordinates at every corner the whole quad takes a single texel, which wrapping
  // places in the image's last row and column.
  put_quad(dst, x0, y0, x1, y1, color, -1, -1, -1, -1);
}

// Quads go either to the shared stream or into reserved batch memory.
struct QuadSink {
  uint8_t* out = nullptr;  // batch memory; null: the shared stream

  void* next() {
    if (out) {
      void* p = out;
      out += FONT_QUAD_BYTES;
      return p;
    }
    DynVBWriter& w = common_vb_writer;
    // This may flush and move cur to another buffer, so cur is read only afterwards.
    w.reserve(FONT_QUAD_BYTES);
    void* p = w.cur;
    w.cur += FONT_QUAD_BYTES;
    // The stream counts triangles, two for each quad.
    w.count += 2;
    return p;
  }
};

int text_length(const char* text, int len) {
  // A null text has length 0 even when len says otherwise, so the loops over it never read it.
  if (!text) return 0;
  return len < 0 ? int(std::strlen(text)) : len;
}

// Glyph width plus a one-texel gap, scaled, plus the spacing: 5 texels at scale 2 with spacing 1
// give 2 * 6 + 1 = 13 pixels. Measuring and drawing share this, so they stay in step.
int advance(unsigned char c) {
  const FontGlyph& g = font_glyphs[c];
  return font_scale * (g.x1 - g.x0 + 1) + font_char_spacing;
}

// layout_text draws by this test and batch_text sizes its memory by it, so both must keep using
// the same one. Spaces and zero bytes draw nothing but still move the pen.
bool draws_glyph(unsigned char c) { return c != 0 && c != ' ' && c != '\n'; }

// Left edge and bottom of the text block.
void block_origin(int x, int y, int alignX, int alignY, int w, int h, int& xs, int& yb) {
  // The alignment becomes 0, 1 or 2 halves of the size: with x = 100 and w = 31 the left edge is
  // 100, 85 or 69.
  xs = x - (alignX + 1) * w / 2;
  yb = y - (alignY + 1) * h / 2;
}

// Writes the quads of text[from, to) starting with the pen at (px, py); moves the pen.
void layout_text(QuadSink& sink, const char* text, int from, int to, int xs, int& px, int& py, D3dColor color) {
  // Black with half the text's alpha, so 255 becomes 127.
  D3dColor shadow((uint32_t(color.a()) >> 1) << 24);
  int lineHt = font_scale * font_cell_ht + font_line_spacing;
  for (int i = from; i < to; i++) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '\n') {
      px = xs;
      py -= lineHt;
      continue;
    }
    if (draws_glyph(c)) {
      const FontGlyph& g = font_glyphs[c];
      int gw = (g.x1 - g.x0) * font_scale, gh = (g.y1 - g.y0) * font_scale;
      // The shadow lies one pixel right and down and is written first, so that the glyph covers
      // it. This is why each drawn glyph takes two quads.
      put_quad(sink.next(), px + 1, py - 1, px + gw + 1, py + gh - 1, shadow, g.x0, g.y0, g.x1, g.y1);
      put_quad(sink.next(), px, py, px + gw, py + gh, color, g.x0, g.y0, g.x1, g.y1);
    }
    px += advance(c);
  }
}

}  // namespace

// The width is that of the longest line. A newline adds a cell height plus the line spacing, but
// the last line adds its cell height only if it holds a character: with 8-pixel cells and spacing
// 2, "a\n" is 10 high and "a\nb" is 18.
void calc_text_size(const char* text, int len, int& w, int& h) {
  len = text_length(text, len);
  w = h = 0;
  int line = 0;
  bool lineEmpty = true;
  for (int i = 0; i < len; i++) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '\n') {
      if (line > w) w = line;
      h += font_scale * font_cell_ht + font_line_spacing;
      line = 0;
      lineEmpty = true;
    } else {
      line += advance(c);
      lineEmpty = false;
    }
  }
  if (line > w) w = line;
  if (!lineEmpty) h += font_scale * font_cell_ht;
}

void draw_text(const char* text, int len, int x, int y, int alignX, int alignY, D3dColor color) {
  len = text_length(text, len);
  int w, h, xs, yb;
  calc_text_size(text, len, w, h);
  block_origin(x, y, alignX, alignY, w, h, xs, yb);
  int px = xs, py = yb + h + font_line_spacing - font_scale * font_cell_ht;
  QuadSink sink;
  layout_text(sink, text, 0, len, xs, px, py, color);
}

void draw_rect(int x0, int y0, int x1, int y1, D3dColor color) {
  QuadSink sink;
  put_solid(sink.next(), x0, y0, x1, y1, color);
}

// x1 is the column of the right edge and y1 the row of the top edge, so the frame reaches one
// pixel further than draw_rect does with the same numbers.
void draw_box(int x0, int y0, int x1, int y1, D3dColor color) {
  QuadSink sink;
  put_solid(sink.next(), x0, y0, x0 + 1, y1, color);
  put_solid(sink.next(), x1, y0, x1 + 1, y1, color);
  put_solid(sink.next(), x0, y0, x1 + 1, y0 + 1, color);
  put_solid(sink.next(), x0 + 1, y1, x1, y1 + 1, color);
}

void batch_rect(RenderBatch& batch, int x0, int y0, int x1, int y1, D3dColor color) {
  vec4f rect = v_make(float(x0), float(y0), float(x1), float(y1));
  put_solid(batch.add(&font_batch_state, rect, FONT_QUAD_BYTES, 2), x0, y0, x1, y1, color);
}

void batch_text(RenderBatch& batch, const char* text, int len, int x, int y, int alignX, int alignY,
                D3dColor color) {
  len = text_length(text, len);
  int w, h, xs, yb;
  calc_text_size(text, len, w, h);
  block_origin(x, y, alignX, alignY, w, h, xs, yb);
  vec4f rect = v_make(float(xs), float(yb), float(xs + w), float(yb + h));
  int px = xs, py = yb + h + font_line_spacing - font_scale * font_cell_ht;

  // One batch entry per text, split where an entry would not fit one stream buffer.
  int bufferBytes = common_vb_writer.vbSize > 0 ? common_vb_writer.vbSize : 0x10000;
  // Two quads of 72 bytes make 144 for each glyph, so 0x10000 bytes hold 455 glyphs.
  int maxGlyphs = bufferBytes / (2 * FONT_QUAD_BYTES);
  if (maxGlyphs < 1) maxGlyphs = 1;
  int from = 0;
  while (from < len) {
    int to = from, glyphs = 0;
    for (; to < len; to++)
      if (draws_glyph(static_cast<unsigned char>(text[to])) && ++glyphs > maxGlyphs) break;
    // The loop stops on the first glyph past the limit after counting it, and this takes it back.
    // With a limit of 2, "abc" stops at to = 2 with glyphs = 3, and "c" opens the next entry.
    if (glyphs > maxGlyphs) glyphs = maxGlyphs;
    // No glyphs here means the rest of the text is blank, so the pen need not be moved.
    if (glyphs > 0) {
      QuadSink sink;
      sink.out = static_cast<uint8_t*>(batch.add(&font_batch_state, rect, glyphs * 2 * FONT_QUAD_BYTES, glyphs * 4));
      // px and py carry over, so the next entry goes on where this one ended.
      layout_text(sink, text, from, to, xs, px, py, color);
    }
    from = to;
  }
}
