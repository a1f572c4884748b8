// dffontgen: renders the distance-field font "fonts/sans" (Latin-1 glyphs) and the
// icon set "fonts/icons" (symbol glyphs) from a TrueType font through FreeType:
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

constexpr int SIZE = 32;   // native pixel size of the font
constexpr int SPREAD = 4;  // distance-field margin, font pixels
constexpr int HI = 4;      // oversampling of the rendered glyphs
constexpr int PAGE_W = 512;
constexpr int ICON_SIZE = 48;

struct Glyph {
  int code = 0;
  std::vector<uint8_t> field;  // w x h page texels
  int w = 0, h = 0;            // 0 x 0: nothing to draw
  float xoffset = 0, yoffset = 0, xadvance = 0;
  int x = 0, y = 0;  // place in the page
};

// Distance field of the glyph now rendered in face->glyph at HI x the size.
bool make_field(FT_Face face, Glyph& g) {
  const FT_Bitmap& bm = face->glyph->bitmap;
  if (bm.width == 0 || bm.rows == 0) return true;
  if (bm.pixel_mode != FT_PIXEL_MODE_GRAY) return false;
  int bw = int(bm.width), bh = int(bm.rows);
  auto inside = [&](int x, int y) {
    return x >= 0 && y >= 0 && x < bw && y < bh && bm.buffer[y * bm.pitch + x] >= 128;
  };
  g.w = (bw + HI - 1) / HI + 2 * SPREAD;
  g.h = (bh + HI - 1) / HI + 2 * SPREAD;
  g.field.assign(size_t(g.w) * g.h, 0);
  const int R = SPREAD * HI;
  for (int j = 0; j < g.h; j++)
    for (int i = 0; i < g.w; i++) {
      int cx = (i - SPREAD) * HI + HI / 2, cy = (j - SPREAD) * HI + HI / 2;
      bool in = inside(cx, cy);
      int best = R * R;
      for (int dy = -R; dy <= R; dy++)
        for (int dx = -R; dx <= R; dx++) {
          int d2 = dx * dx + dy * dy;
          if (d2 < best && inside(cx + dx, cy + dy) != in) best = d2;
        }
      float d = std::sqrt(float(best)) / HI;  // font pixels
      float v = 0.5f + (in ? d : -d) / (2.0f * SPREAD);
      g.field[size_t(j) * g.w + i] = uint8_t(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f));
    }
  g.xoffset = float(face->glyph->bitmap_left) / HI - SPREAD;
  g.yoffset = float(face->glyph->bitmap_top) / HI + SPREAD;
  return true;
}

bool render(FT_Face face, unsigned long code, Glyph& g) {
  FT_UInt index = FT_Get_Char_Index(face, code);
  if (!index) return false;
  if (FT_Load_Glyph(face, index, FT_LOAD_RENDER | FT_LOAD_NO_HINTING)) return false;
  g.code = int(code);
  g.xadvance = float(face->glyph->advance.x) / 64.0f / HI;
  return make_field(face, g);
}

// Shelf packing in glyph order; returns the page height (a power of two).
int pack(std::vector<Glyph>& glyphs) {
  int x = 0, y = 0, shelf = 0;
  for (Glyph& g : glyphs) {
    if (g.w == 0) continue;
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
  int h = 64;
  while (h < y + shelf) h *= 2;
  return h;
}

void put32(std::vector<uint8_t>& b, uint32_t v) {
  for (int i = 0; i < 4; i++) b.push_back(uint8_t(v >> (8 * i)));
}

bool write_file(const std::string& path, const void* data, size_t n) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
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
  for (int s = std::max(PAGE_W, h); s >= 1; s /= 2) levels++;
  std::vector<uint8_t> b;
  put32(b, 0x20534444u);
  put32(b, 124);
  put32(b, 0x1 | 0x2 | 0x4 | 0x8 | 0x1000 | 0x20000);
  put32(b, uint32_t(h));
  put32(b, uint32_t(PAGE_W));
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
        for (int k = 0; k < 4; k++)
          s += img[size_t(std::min(2 * y + (k >> 1), ht - 1)) * w + std::min(2 * x + (k & 1), w - 1)];
        next[size_t(y) * nw + x] = uint8_t((s + 2) / 4);
      }
    img.swap(next);
    w = nw;
    ht = nh;
  }
  return write_file(path, b.data(), b.size());
}


bool write_font(FT_Face face, const std::string& dir) {
  if (FT_Set_Pixel_Sizes(face, 0, SIZE * HI)) return false;
  std::vector<Glyph> glyphs;
  for (int c = 32; c < 256; c++) {
    if (c >= 127 && c < 160) continue;
    Glyph g;
    if (render(face, c, g)) glyphs.push_back(std::move(g));
  }
  int h = pack(glyphs);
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
  std::vector<std::string> kerns;
  if (FT_HAS_KERNING(face))
    for (const Glyph& a : glyphs)
      for (const Glyph& b : glyphs) {
        FT_Vector k;
        FT_UInt ia = FT_Get_Char_Index(face, FT_ULong(a.code)), ib = FT_Get_Char_Index(face, FT_ULong(b.code));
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

bool write_icons(FT_Face face, const std::string& dir) {
  if (FT_Set_Pixel_Sizes(face, 0, ICON_SIZE * HI)) return false;
  std::vector<Glyph> glyphs;
  std::vector<const char*> names;
  for (const IconDef& d : icon_defs) {
    Glyph g;
    if (!render(face, d.code, g) || g.w == 0) continue;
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
  bool ok = write_font(face, argv[2]) && write_icons(face, argv[2]);
  FT_Done_Face(face);
  FT_Done_FreeType(lib);
  if (!ok) std::fprintf(stderr, "dffontgen: cannot write into %s\n", argv[2]);
  return ok ? 0 : 1;
}
