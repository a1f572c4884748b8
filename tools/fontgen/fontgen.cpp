// fontgen: renders "font.tga", the bitmap font's 16 by 16 glyph grid, from a TrueType
// font through FreeType. Same font file and version in, byte-identical image out.
#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

constexpr int CELL_W = 16, CELL_H = 16;  // texels per cell
constexpr int IMG_W = CELL_W * 16, IMG_H = CELL_H * 16;
constexpr int PIXEL_SIZE = 12;           // glyph em size in texels
constexpr int BASELINE = 12;             // texel rows from a cell's top to its baseline

// Picture rows top first; converted to the file's bottom-first order on writing.
std::vector<uint32_t> image(IMG_W* IMG_H, 0);

void put_alpha(int x, int y, int alpha) {
  if (x < 0 || y < 0 || x >= IMG_W || y >= IMG_H || alpha <= 0) return;
  uint32_t& p = image[size_t(y) * IMG_W + x];
  uint32_t a = p >> 24;
  if (uint32_t(alpha) > a) p = (uint32_t(alpha) << 24) | 0xFFFFFF;
}

// Byte values map to Latin-1; the control ranges stay empty.
bool has_glyph(int code) { return (code >= 0x21 && code <= 0x7E) || code >= 0xA1; }

bool render_cell(FT_Face face, int code) {
  FT_UInt index = FT_Get_Char_Index(face, FT_ULong(code));
  if (!index) return true;  // no glyph: an empty cell
  if (FT_Load_Glyph(face, index, FT_LOAD_RENDER | FT_LOAD_TARGET_NORMAL)) return false;
  const FT_GlyphSlot g = face->glyph;
  const FT_Bitmap& bm = g->bitmap;
  if (bm.pixel_mode != FT_PIXEL_MODE_GRAY) return false;
  int cellX = (code % 16) * CELL_W, cellY = (code / 16) * CELL_H;
  // Glyphs start at the cell's left edge: the font code finds each glyph's own columns.
  int ox = cellX + (g->bitmap_left > 0 ? g->bitmap_left : 0);
  int oy = cellY + BASELINE - g->bitmap_top;
  for (unsigned r = 0; r < bm.rows; r++) {
    int y = oy + int(r);
    if (y < cellY || y >= cellY + CELL_H) continue;
    for (unsigned c = 0; c < bm.width; c++) {
      int x = ox + int(c);
      if (x >= cellX + CELL_W) break;
      put_alpha(x, y, bm.buffer[r * bm.pitch + c]);
    }
  }
  return true;
}

void put_u16(std::vector<uint8_t>& out, unsigned v) {
  out.push_back(uint8_t(v));
  out.push_back(uint8_t(v >> 8));
}

bool write_tga(const char* path) {
  std::vector<uint8_t> out;
  out.insert(out.end(), {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0});  // uncompressed true colour
  put_u16(out, IMG_W);
  put_u16(out, IMG_H);
  out.push_back(32);
  out.push_back(8);  // 8 alpha bits, origin at the bottom left
  for (int y = IMG_H - 1; y >= 0; y--)
    for (int x = 0; x < IMG_W; x++) {
      uint32_t p = image[size_t(y) * IMG_W + x];
      out.insert(out.end(), {uint8_t(p), uint8_t(p >> 8), uint8_t(p >> 16), uint8_t(p >> 24)});
    }
  FILE* f = std::fopen(path, "wb");
  if (!f) return false;
  bool ok = std::fwrite(out.data(), 1, out.size(), f) == out.size();
  return std::fclose(f) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: fontgen <font.ttf> <font.tga>\n");
    return 2;
  }
  FT_Library lib;
  FT_Face face;
  if (FT_Init_FreeType(&lib) || FT_New_Face(lib, argv[1], 0, &face) || FT_Set_Pixel_Sizes(face, 0, PIXEL_SIZE)) {
    std::fprintf(stderr, "fontgen: can't open font '%s'\n", argv[1]);
    return 1;
  }
  for (int code = 0; code < 256; code++)
    if (has_glyph(code) && !render_cell(face, code)) {
      std::fprintf(stderr, "fontgen: can't render character %d\n", code);
      return 1;
    }
  // Solid rectangles sample texel (-1, -1): with wrapping, the top right of the picture
  // (cell 15, a control code that is never drawn as text).
  for (int y = 0; y < 2; y++)
    for (int x = IMG_W - 2; x < IMG_W; x++) image[size_t(y) * IMG_W + x] = 0xFFFFFFFF;
  FT_Done_Face(face);
  FT_Done_FreeType(lib);
  if (!write_tga(argv[2])) {
    std::fprintf(stderr, "fontgen: can't write '%s'\n", argv[2]);
    return 1;
  }
  return 0;
}
