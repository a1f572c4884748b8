// dffontgen: renders the distance-field font "fonts/sans" (Latin-1 glyphs) and the
// icon set "fonts/icons" (symbol glyphs from a TrueType font through FreeType, and the
// spell and resource icons drawn from shapes):
// glyphs at 4x, signed distances per page texel, shelf-packed L8 DDS pages with mip
// levels, and the text descriptors. Same font file in, byte-identical files out.
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// Glyphs are rendered at SIZE * HI = 128 pixels, so measurements taken from FreeType are divided
// by HI to return to font pixels.
constexpr int SIZE = 32;   // native pixel size of the font
// Both descriptors carry this value, since it sets how many font pixels the field's 0 to 255 range
// covers on either side of the edge.
constexpr int SPREAD = 4;  // distance-field margin, font pixels
constexpr int HI = 4;      // oversampling of the rendered glyphs
constexpr int PAGE_W = 512;
constexpr int ICON_SIZE = 48;

// Offsets and advance are in font pixels. The yoffset runs upward from the baseline to the top of
// the field, margin included, while x and y count page texels down from the top left.
struct Glyph {
  int code = 0;
  std::vector<uint8_t> field;  // w x h page texels
  int w = 0, h = 0;            // 0 x 0: nothing to draw
  float xoffset = 0, yoffset = 0, xadvance = 0;
  int x = 0, y = 0;  // place in the page
};

// Distance field of a coverage mask (bw x bh at HI x the size, rows of `pitch` bytes).
void field_from_mask(const unsigned char* mask, int pitch, int bw, int bh, Glyph& g) {
  // Anything beyond the mask counts as outside, so ink touching the mask's border still gets a
  // proper edge there and the margin texels need no special case.
  auto inside = [&](int x, int y) { return x >= 0 && y >= 0 && x < bw && y < bh && mask[y * pitch + x] >= 128; };
  // The size is rounded up to whole page texels, with the margin added on both sides: a mask 50
  // pixels wide gives 13 + 8 = 21 texels.
  g.w = (bw + HI - 1) / HI + 2 * SPREAD;
  g.h = (bh + HI - 1) / HI + 2 * SPREAD;
  g.field.assign(size_t(g.w) * g.h, 0);
  const int R = SPREAD * HI;
  for (int j = 0; j < g.h; j++)
    for (int i = 0; i < g.w; i++) {
      // This is the mask pixel at the middle of the texel's 4 x 4 block. Texel SPREAD maps to mask
      // pixel 2, and margin texels map to places outside the mask.
      int cx = (i - SPREAD) * HI + HI / 2, cy = (j - SPREAD) * HI + HI / 2;
      bool in = inside(cx, cy);
      // The search starts at the full spread, so a texel with no opposite pixel within reach
      // saturates to 0 or 255. The window is 33 x 33 mask pixels, and its cost grows with the
      // square of SPREAD * HI.
      int best = R * R;
      for (int dy = -R; dy <= R; dy++)
        for (int dx = -R; dx <= R; dx++) {
          int d2 = dx * dx + dy * dy;
          if (d2 < best && inside(cx + dx, cy + dy) != in) best = d2;
        }
      float d = std::sqrt(float(best)) / HI;  // font pixels
      // The edge lies at 0.5. A texel inside with the nearest outside pixel 4 mask pixels away has
      // d = 1, so v = 0.5 + 1/8 = 0.625, stored as 159; the same distance outside gives 0.375,
      // stored as 96.
      float v = 0.5f + (in ? d : -d) / (2.0f * SPREAD);
      g.field[size_t(j) * g.w + i] = uint8_t(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f));
    }
}

// Distance field of the glyph now rendered in face->glyph at HI x the size.
bool make_field(FT_Face face, Glyph& g) {
  const FT_Bitmap& bm = face->glyph->bitmap;
  // A glyph without ink, such as the space, is a success: it keeps its advance, and its zero size
  // makes pack and write_page pass over it.
  if (bm.width == 0 || bm.rows == 0) return true;
  if (bm.pixel_mode != FT_PIXEL_MODE_GRAY) return false;
  field_from_mask(bm.buffer, bm.pitch, int(bm.width), int(bm.rows), g);
  // The offsets move from the bitmap's corner to the field's corner, which lies SPREAD further
  // left and up. With bitmap_left 8 and bitmap_top 92 they become 2 - 4 = -2 and 23 + 4 = 27.
  g.xoffset = float(face->glyph->bitmap_left) / HI - SPREAD;
  g.yoffset = float(face->glyph->bitmap_top) / HI + SPREAD;
  return true;
}

// Returns false when the face lacks the character, loading fails or the bitmap is not 8-bit grey;
// both callers then leave the glyph out. The face's single glyph slot is overwritten by the next
// load, so the field is built here at once.
bool render(FT_Face face, unsigned long code, Glyph& g) {
  FT_UInt index = FT_Get_Char_Index(face, code);
  if (!index) return false;
  if (FT_Load_Glyph(face, index, FT_LOAD_RENDER | FT_LOAD_NO_HINTING)) return false;
  g.code = int(code);
  // The advance is in 1/64 pixel at 4x the size: 4608 / 64 / 4 = 18 font pixels.
  g.xadvance = float(face->glyph->advance.x) / 64.0f / HI;
  return make_field(face, g);
}

// Shelf packing in glyph order; returns the page height (a power of two).
int pack(std::vector<Glyph>& glyphs) {
  int x = 0, y = 0, shelf = 0;
  for (Glyph& g : glyphs) {
    if (g.w == 0) continue;
    // The extra texel keeps neighbours apart under filtering. At x = 490 a field 21 wide still
    // fits, as 490 + 21 + 1 = 512, while one of 22 opens a new shelf below the tallest field of
    // the current one.
    if (x + g.w + 1 > PAGE_W) {
      x = 0;
      y += shelf + 1;
      shelf = 0;
    }
    g.x = x;
    g.y = y;
    x += g.w + 1;
    shelf = std::max(shelf, g.h);
  }
  // The last shelf is still open, so its height is added to y. An end at row 245 gives 64, 128,
  // then 256.
  int h = 64;
  while (h < y + shelf) h *= 2;
  return h;
}

// Writes the low byte first, the order DDS files use, whatever the byte order of the machine.
void put32(std::vector<uint8_t>& b, uint32_t v) {
  for (int i = 0; i < 4; i++) b.push_back(uint8_t(v >> (8 * i)));
}

bool write_file(const std::string& path, const void* data, size_t n) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  // The file is closed even after a short write, and the result of closing counts too, because
  // buffered bytes may reach the disk only then.
  bool ok = std::fwrite(data, 1, n, f) == n;
  return std::fclose(f) == 0 && ok;
}

// 8-bit luminance with every mip level (2 x 2 box filter).
bool write_page(const std::string& path, const std::vector<Glyph>& glyphs, int h) {
  std::vector<uint8_t> img(size_t(PAGE_W) * h, 0);
  for (const Glyph& g : glyphs)
    for (int j = 0; j < g.h; j++)
      std::copy_n(&g.field[size_t(j) * g.w], g.w, &img[size_t(g.y + j) * PAGE_W + g.x]);
  int levels = 0;
  // The longer side decides the count: 512 x 256 gives 10 levels, 512 down to 1, and the shorter
  // side stays at 1 once it gets there.
  for (int s = std::max(PAGE_W, h); s >= 1; s /= 2) levels++;
  std::vector<uint8_t> b;
  put32(b, 0x20534444u);
  put32(b, 124);
  put32(b, 0x1 | 0x2 | 0x4 | 0x8 | 0x1000 | 0x20000);
  put32(b, uint32_t(h));
  put32(b, uint32_t(PAGE_W));
  // At one byte per texel the row pitch equals the width.
  put32(b, uint32_t(PAGE_W));
  put32(b, 0);
  put32(b, uint32_t(levels));
  for (int i = 0; i < 11; i++) put32(b, 0);
  put32(b, 32);
  put32(b, 0x20000);  // luminance
  put32(b, 0);
  put32(b, 8);
  put32(b, 0xFF);
  put32(b, 0);
  put32(b, 0);
  put32(b, 0);
  put32(b, 0x1000 | 0x8 | 0x400000);
  for (int i = 0; i < 4; i++) put32(b, 0);
  int w = PAGE_W, ht = h;
  for (int l = 0; l < levels; l++) {
    b.insert(b.end(), img.begin(), img.end());
    int nw = std::max(w / 2, 1), nh = std::max(ht / 2, 1);
    std::vector<uint8_t> next(size_t(nw) * nh);
    for (int y = 0; y < nh; y++)
      for (int x = 0; x < nw; x++) {
        int s = 0;
        // The four source texels are picked by the two bits of k. The clamp matters once one side
        // has shrunk to 1: the same row or column is then read twice instead of running past the
        // image.
        for (int k = 0; k < 4; k++)
          s += img[size_t(std::min(2 * y + (k >> 1), ht - 1)) * w + std::min(2 * x + (k & 1), w - 1)];
        // Adding 2 rounds to nearest: a sum of 510 gives 128 rather than 127.
        next[size_t(y) * nw + x] = uint8_t((s + 2) / 4);
      }
    img.swap(next);
    w = nw;
    ht = nh;
  }
  return write_file(path, b.data(), b.size());
}


bool write_font(FT_Face face, const std::string& dir) {
  // FreeType calls return 0 on success, so a nonzero result means failure. The size set here also
  // scales the line height and kerning read further down.
  if (FT_Set_Pixel_Sizes(face, 0, SIZE * HI)) return false;
  std::vector<Glyph> glyphs;
  for (int c = 32; c < 256; c++) {
    // Codes 127 to 159 are control characters in Latin-1 and have no glyphs to draw.
    if (c >= 127 && c < 160) continue;
    Glyph g;
    if (render(face, c, g)) glyphs.push_back(std::move(g));
  }
  // Packing must come before the descriptor and the page are written, as both need the page height
  // and the glyph places.
  int h = pack(glyphs);
  // A metrics height of 9536 is 149 pixels at 4x the size, or 37.25 font pixels, written as 37.
  int lineHeight = int(std::lround(double(face->size->metrics.height) / 64.0 / HI));
  std::string t = "info face=\"" + std::string(face->family_name) + "\" size=" + std::to_string(SIZE) +
                  " spread=" + std::to_string(SPREAD) + "\n";
  t += "common lineHeight=" + std::to_string(lineHeight) + " base=0 scaleW=" + std::to_string(PAGE_W) +
       " scaleH=" + std::to_string(h) + "\n";
  t += "page id=0 file=\"fonts/sans\"\n";
  t += "chars count=" + std::to_string(glyphs.size()) + "\n";
  for (const Glyph& g : glyphs) {
    char line[256];
    std::snprintf(line, sizeof(line),
                  "char id=%d x=%d y=%d width=%d height=%d xoffset=%.3f yoffset=%.3f xadvance=%.3f\n", g.code, g.x,
                  g.y, g.w, g.h, g.xoffset, g.yoffset, g.xadvance);
    t += line;
  }
  // The lines are gathered first because the count has to stand ahead of them in the file; a face
  // without kerning writes a count of 0.
  std::vector<std::string> kerns;
  if (FT_HAS_KERNING(face))
    for (const Glyph& a : glyphs)
      for (const Glyph& b : glyphs) {
        FT_Vector k;
        FT_UInt ia = FT_Get_Char_Index(face, FT_ULong(a.code)), ib = FT_Get_Char_Index(face, FT_ULong(b.code));
        // Pairs are ordered, so "AV" and "VA" are looked up separately, and zero amounts are
        // dropped. Unfitted values keep their fractions: k.x = -50 becomes -0.195 font pixels.
        if (FT_Get_Kerning(face, ia, ib, FT_KERNING_UNFITTED, &k) || k.x == 0) continue;
        char line[128];
        std::snprintf(line, sizeof(line), "kerning first=%d second=%d amount=%.3f\n", a.code, b.code,
                      double(k.x) / 64.0 / HI);
        kerns.push_back(line);
      }
  t += "kernings count=" + std::to_string(kerns.size()) + "\n";
  for (const std::string& k : kerns) t += k;
  return write_page(dir + "/sans.dds", glyphs, h) && write_file(dir + "/sans.fnt", t.data(), t.size());
}

// A symbol the face lacks, or draws without ink, is left out of the icon set without an error.
struct IconDef {
  const char* name;
  unsigned long code;
};
const IconDef icon_defs[] = {
    {"arrow_left", 0x2190}, {"arrow_up", 0x2191}, {"arrow_right", 0x2192}, {"arrow_down", 0x2193},
    {"check", 0x2713},      {"cross", 0x2717},    {"star", 0x2605},        {"heart", 0x2665},
    {"sun", 0x2600},        {"cloud", 0x2601},    {"skull", 0x2620},       {"warning", 0x26A0},
    {"gear", 0x2699},       {"music", 0x266B},    {"flag", 0x2691},        {"circle", 0x25CF},
};

// ---- drawn icons: shapes in a unit square (x right, y down, -1..1) ----
struct P {
  float x, y;
};
// Distance from p to the segment a-b: p is projected onto the line and the position t clamped to
// the two ends. The small floor under the squared length avoids dividing by zero when a and b
// coincide, and the result is then the distance to a.
float seg_dist(P p, P a, P b) {
  float dx = b.x - a.x, dy = b.y - a.y;
  float t = std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / std::max(dx * dx + dy * dy, 1e-9f), 0.0f, 1.0f);
  float ex = p.x - a.x - t * dx, ey = p.y - a.y - t * dy;
  return std::sqrt(ex * ex + ey * ey);
}
bool circle(P p, float cx, float cy, float r) { return (p.x - cx) * (p.x - cx) + (p.y - cy) * (p.y - cy) <= r * r; }
bool ring(P p, float cx, float cy, float r, float w) {
  float d = std::sqrt((p.x - cx) * (p.x - cx) + (p.y - cy) * (p.y - cy));
  return std::fabs(d - r) <= w;
}
bool box(P p, float x0, float y0, float x1, float y1) { return p.x >= x0 && p.x <= x1 && p.y >= y0 && p.y <= y1; }
// Even-odd test: a ray toward positive x flips the state at each edge it crosses, starting with
// the closing edge from the last point to the first. Horizontal edges fail the first comparison,
// which also keeps the division from meeting a zero height.
bool poly(P p, std::initializer_list<P> pts) {
  bool in = false;
  const P* v = pts.begin();
  size_t n = pts.size();
  for (size_t i = 0, j = n - 1; i < n; j = i++)
    if ((v[i].y > p.y) != (v[j].y > p.y) && p.x < (v[j].x - v[i].x) * (p.y - v[i].y) / (v[j].y - v[i].y) + v[i].x)
      in = !in;
  return in;
}
// An open line with round ends and joints; w is half its thickness.
bool stroke(P p, std::initializer_list<P> pts, float w) {
  for (const P* a = pts.begin(); a + 1 < pts.end(); ++a)
    if (seg_dist(p, a[0], a[1]) <= w) return true;
  return false;
}
// Five points, the first straight up: there atan2 gives -pi/2, so a and k are 0 and t is 1. The
// radius falls from ro to ri with the square of t, so with 0.72 and 0.3 it is 0.405 at t = 0.5.
bool star(P p, float cx, float cy, float ro, float ri) {
  float a = std::atan2(p.y - cy, p.x - cx) + float(M_PI) / 2;
  float r = std::sqrt((p.x - cx) * (p.x - cx) + (p.y - cy) * (p.y - cy));
  // 20 pi is a whole number of point spacings, so it keeps fmod's input positive without turning
  // the star.
  float k = std::fmod(a + 20 * float(M_PI), float(2 * M_PI / 5)) / float(2 * M_PI / 5);  // 0..1 per point
  float t = std::fabs(k - 0.5f) * 2;  // 1 at a point, 0 between
  // The star's edge between a point and the notch, as a straight line in polar form.
  float edge = ri + (ro - ri) * t * t;
  return r <= edge;
}
bool drop(P p, float cx, float cy, float r) {
  return circle(p, cx, cy, r) || poly(p, {{cx - r * 0.95f, cy - r * 0.3f}, {cx, cy - r * 2.1f}, {cx + r * 0.95f, cy - r * 0.3f}});
}

// The test takes a point in the unit square and tells whether it is covered. Plain function
// pointers suffice because the lambdas capture nothing.
struct DrawnIcon {
  const char* name;
  bool (*inside)(P);
};
const DrawnIcon drawn_icons[] = {
    {"fireball", [](P p) {
       return circle(p, 0.25f, 0.25f, 0.55f) ||
              poly(p, {{-0.05f, -0.15f}, {-0.9f, -0.9f}, {0.65f, -0.1f}}) || poly(p, {{-0.2f, 0.35f}, {-0.95f, -0.2f}, {0.15f, -0.2f}});
     }},
    {"water_globe", [](P p) { return circle(p, 0, 0, 0.85f) && !ring(p, -0.25f, -0.25f, 0.3f, 0.07f); }},
    {"fracture", [](P p) {
       return (box(p, -0.95f, 0.3f, 0.95f, 0.9f) && !poly(p, {{-0.25f, 0.3f}, {0.1f, 0.3f}, {-0.05f, 0.95f}})) ||
              stroke(p, {{-0.1f, -0.9f}, {0.2f, -0.45f}, {-0.15f, -0.05f}, {0.1f, 0.3f}}, 0.1f);
     }},
    {"meteor", [](P p) {
       return circle(p, 0.35f, 0.35f, 0.45f) || stroke(p, {{0.0f, 0.0f}, {-0.85f, -0.85f}}, 0.09f) ||
              stroke(p, {{0.3f, -0.15f}, {-0.4f, -0.9f}}, 0.07f) || stroke(p, {{-0.15f, 0.3f}, {-0.9f, -0.4f}}, 0.07f);
     }},
    {"hill", [](P p) {
       // An ellipse with half axes 0.9 and 1 centred at y = 0.6; keeping the part above that line
       // leaves a mound with its top at y = -0.4.
       float e = (p.x * p.x) / 0.81f + ((p.y - 0.6f) * (p.y - 0.6f)) / 1.0f;
       return (e <= 1 && p.y <= 0.6f) || box(p, -0.95f, 0.6f, 0.95f, 0.85f);
     }},
    {"pit", [](P p) {
       return (box(p, -0.95f, -0.1f, 0.95f, 0.85f) && !circle(p, 0, -0.1f, 0.6f)) || ring(p, 0, -0.1f, 0.6f, 0.0f);
     }},
    {"volcano", [](P p) {
       return (poly(p, {{-0.95f, 0.9f}, {-0.25f, -0.2f}, {0.25f, -0.2f}, {0.95f, 0.9f}}) &&
               !poly(p, {{-0.15f, -0.25f}, {0, 0.1f}, {0.15f, -0.25f}})) ||
              circle(p, -0.1f, -0.55f, 0.18f) || circle(p, 0.2f, -0.75f, 0.14f) || circle(p, 0.45f, -0.9f, 0.09f);
     }},
    {"water_source", [](P p) {
       return (drop(p, -0.2f, 0.35f, 0.5f) && !circle(p, -0.2f, 0.35f, 0.0f)) || box(p, 0.45f, -0.95f, 0.65f, -0.15f) ||
              box(p, 0.15f, -0.65f, 0.95f, -0.45f);
     }},
    {"water_sink", [](P p) { return drop(p, -0.2f, 0.35f, 0.5f) || box(p, 0.15f, -0.65f, 0.95f, -0.45f); }},
    {"lightning_storm", [](P p) {
       return circle(p, -0.4f, -0.35f, 0.35f) || circle(p, 0.05f, -0.55f, 0.42f) || circle(p, 0.5f, -0.3f, 0.32f) ||
              box(p, -0.4f, -0.35f, 0.5f, 0.0f) || poly(p, {{0.05f, 0.05f}, {-0.35f, 0.55f}, {-0.05f, 0.5f}, {-0.25f, 0.95f}, {0.3f, 0.35f}, {0.0f, 0.4f}, {0.25f, 0.05f}});
     }},
    {"healing", [](P p) { return box(p, -0.25f, -0.85f, 0.25f, 0.85f) || box(p, -0.85f, -0.25f, 0.85f, 0.25f); }},
    {"lightning", [](P p) {
       return poly(p, {{0.25f, -0.95f}, {-0.45f, 0.1f}, {-0.02f, 0.1f}, {-0.3f, 0.95f}, {0.5f, -0.15f}, {0.05f, -0.15f}, {0.35f, -0.95f}});
     }},
    {"castle", [](P p) {
       bool body = box(p, -0.8f, -0.3f, 0.8f, 0.9f) || box(p, -0.8f, -0.6f, -0.5f, -0.3f) || box(p, -0.15f, -0.6f, 0.15f, -0.3f) ||
                   box(p, 0.5f, -0.6f, 0.8f, -0.3f);
       // The door is a box with a circle of the same half width on its top edge, which makes a
       // round arch to cut from the body.
       bool door = box(p, -0.22f, 0.35f, 0.22f, 0.9f) || circle(p, 0, 0.35f, 0.22f);
       return body && !door;
     }},
    {"portal", [](P p) {
       // Scaled distance from the centre, 1 on an ellipse with half axes 0.6 and 0.9, so the range
       // 0.75 to 1 is an upright oval frame.
       float e = std::sqrt(p.x * p.x / 0.36f + p.y * p.y / 0.81f);
       return (e >= 0.75f && e <= 1.0f) || circle(p, 0, 0, 0.15f);
     }},
    {"fireball_tower", [](P p) {
       return box(p, -0.3f, -0.1f, 0.3f, 0.9f) || box(p, -0.45f, -0.2f, 0.45f, -0.05f) || circle(p, 0, -0.6f, 0.3f);
     }},
    {"possess_mana", [](P p) {
       return ring(p, 0, 0, 0.75f, 0.1f) || poly(p, {{0, -0.45f}, {0.35f, 0}, {0, 0.45f}, {-0.35f, 0}});
     }},
    {"shard", [](P p) {
       return poly(p, {{0, -0.95f}, {0.45f, -0.35f}, {0.3f, 0.75f}, {0, 0.95f}, {-0.3f, 0.75f}, {-0.45f, -0.35f}}) &&
              !stroke(p, {{0, -0.6f}, {0, 0.7f}}, 0.04f);
     }},
    {"magic_vortex", [](P p) {
       // Archimedean spiral r = 0.13 a, two and a half turns, stroked.
       float r = std::sqrt(p.x * p.x + p.y * p.y);
       // The angle runs from 0 to 2 pi with its seam on the negative x axis, where the end of one
       // turn meets the start of the next.
       float a = std::atan2(p.y, p.x) + float(M_PI);
       for (int turn = 0; turn < 4; ++turn) {
         float ang = a + float(2 * M_PI) * float(turn);
         // The arm moves out by about 0.377 per turn and stops at 0.95, after roughly 2.5 turns.
         float rs = 0.06f * ang;
         if (rs < 0.95f && std::fabs(r - rs) <= 0.08f) return true;
       }
       return circle(p, 0, 0, 0.12f);
     }},
    {"firebloom", [](P p) {
       bool petals = false;
       for (int i = 0; i < 5; ++i) {
         float a = float(i) * float(2 * M_PI / 5) - float(M_PI) / 2;
         petals = petals || circle(p, 0.5f * std::cos(a), 0.5f * std::sin(a), 0.33f);
       }
       return (petals && !circle(p, 0, 0, 0.25f)) || circle(p, 0, 0, 0.14f);
     }},
    {"fallen_star", [](P p) {
       return star(p, 0.2f, 0.2f, 0.72f, 0.3f) || stroke(p, {{-0.3f, -0.3f}, {-0.9f, -0.9f}}, 0.06f) ||
              stroke(p, {{-0.05f, -0.5f}, {-0.5f, -0.95f}}, 0.05f) || stroke(p, {{-0.5f, -0.05f}, {-0.95f, -0.5f}}, 0.05f);
     }},
    {"rare_seed", [](P p) {
       // A seed leaning right with a sprout.
       float c = 0.8660254f, s = 0.5f;
       // Turns the point by 30 degrees into the seed's own frame, where the body is an upright
       // ellipse. The sprout and bud below use the unturned p.
       float x = c * p.x + s * p.y, y = -s * p.x + c * p.y - 0.15f;
       return (x * x / 0.2f + y * y / 0.45f <= 1 && !stroke(p, {{-0.1f, 0.55f}, {0.25f, -0.05f}}, 0.04f)) ||
              stroke(p, {{0.3f, -0.5f}, {0.45f, -0.85f}}, 0.07f) || circle(p, 0.62f, -0.85f, 0.17f);
     }},
};

// A drawn icon's field: the shape sampled at HI x ICON_SIZE (4 x 4 per mask pixel).
void draw_icon(const DrawnIcon& d, Glyph& g) {
  // The mask is 192 pixels square, which gives a field of 48 + 8 = 56 texels a side.
  const int n = ICON_SIZE * HI;
  std::vector<unsigned char> mask(size_t(n) * n);
  for (int y = 0; y < n; y++)
    for (int x = 0; x < n; x++) {
      int hits = 0;
      for (int k = 0; k < 4; k++) {
        P p{(float(x) + 0.25f + 0.5f * float(k & 1)) / float(n) * 2 - 1, (float(y) + 0.25f + 0.5f * float(k >> 1)) / float(n) * 2 - 1};
        hits += d.inside(p);
      }
      // A mask pixel needs three of its four samples to count as inside: two hits give 127, just
      // under the threshold of 128 in field_from_mask, and three give 191.
      mask[size_t(y) * n + x] = uint8_t(hits * 255 / 4);
    }
  field_from_mask(mask.data(), n, n, n, g);
}

bool write_icons(FT_Face face, const std::string& dir) {
  // This changes the size of the face that write_font also uses, so the font has to be finished
  // before the icons start.
  if (FT_Set_Pixel_Sizes(face, 0, ICON_SIZE * HI)) return false;
  std::vector<Glyph> glyphs;
  // Runs parallel to glyphs: a name is added just when its glyph is, and pack keeps the order, so
  // index i matches in both.
  std::vector<const char*> names;
  for (const IconDef& d : icon_defs) {
    Glyph g;
    if (!render(face, d.code, g) || g.w == 0) continue;
    glyphs.push_back(std::move(g));
    names.push_back(d.name);
  }
  // The spell and resource icons, drawn; their names are the spell table's and the
  // global resources' icon names.
  for (const DrawnIcon& d : drawn_icons) {
    Glyph g;
    draw_icon(d, g);
    glyphs.push_back(std::move(g));
    names.push_back(d.name);
  }
  int h = pack(glyphs);
  std::string t = "info file=\"fonts/icons\" scaleW=" + std::to_string(PAGE_W) + " scaleH=" + std::to_string(h) +
                  " spread=" + std::to_string(SPREAD) + "\n";
  t += "icons count=" + std::to_string(glyphs.size()) + "\n";
  for (size_t i = 0; i < glyphs.size(); i++) {
    const Glyph& g = glyphs[i];
    // Anchored at the centre of the drawn area.
    char line[256];
    // The line holds the drawn size without margins, the place and size in the page with them,
    // then the offset from the centre to the field's top left, y up. A drawn icon gives 48 48, its
    // place, 56 56, -28.0 28.0.
    std::snprintf(line, sizeof(line), "icon \"%s\" %d %d %d %d %d %d %.1f %.1f\n", names[i], g.w - 2 * SPREAD,
                  g.h - 2 * SPREAD, g.x, g.y, g.w, g.h, -g.w / 2.0, g.h / 2.0);
    t += line;
  }
  return write_page(dir + "/icons.dds", glyphs, h) && write_file(dir + "/icons.txt", t.data(), t.size());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: dffontgen <font.ttf> <output folder>\n");
    return 2;
  }
  FT_Library lib;
  FT_Face face;
  if (FT_Init_FreeType(&lib) || FT_New_Face(lib, argv[1], 0, &face)) {
    std::fprintf(stderr, "dffontgen: cannot open %s\n", argv[1]);
    return 1;
  }
  // The icons are tried only after the font has succeeded, and font files already written stay in
  // the folder if the icons fail.
  bool ok = write_font(face, argv[2]) && write_icons(face, argv[2]);
  // The face belongs to the library, so it is released first.
  FT_Done_Face(face);
  FT_Done_FreeType(lib);
  if (!ok) std::fprintf(stderr, "dffontgen: cannot write into %s\n", argv[2]);
  return ok ? 0 : 1;
}
