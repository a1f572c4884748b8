// Distance-field fonts: the descriptor loader, glyph and kerning lookups, text
// boxes and text quads, the style word, and the render state around GUI batches.
#include "render/distFont.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/allocator.h"
#include "core/paths.h"
#include "render/d3dRender.h"
#include "render/d3dSize.h"
#include "render/d3dVbuf.h"
#include "render/dynVBWriter.h"
#include "render/shaders.h"
#include "render/texture.h"

// Reads distance-field fonts from a text descriptor and turns strings into textured quads in a
// render batch. DistFont::load parses the descriptor, then fetches the page texture and joins it
// with the shader and declaration in a batch state, so init_dist_fonts has to run first for the
// font to get one. renderText measures the text with calcTextBox in font pixels, places that box
// in the target rectangle, then walks the text again by the same pen rules to write the quads.
// start_dist_font_render sets the pixel-to-clip constants and render state for such quads, and
// end_dist_font_render sets the state for other drawing.
Shader* dist_font_shader = nullptr;
IDirect3DVertexDeclaration9* dist_font_decl = nullptr;
RenderBatch gui_batch(0x8000);
DistFont default_font;

// Offsets follow DistTextVertex; the style word travels as a colour at byte 24, which ends the
// 28-byte stride given in load.
static const VsdElement dist_text_vsd[] = {
    VSD_ELEM(0, 0, VSDT_FLOAT2, VSDU_POSITION, 0), VSD_ELEM(8, 0, VSDT_D3DCOLOR, VSDU_COLOR, 0),
    VSD_ELEM(12, 0, VSDT_D3DCOLOR, VSDU_COLOR, 1), VSD_ELEM(16, 0, VSDT_FLOAT2, VSDU_TEXCOORD, 0),
    VSD_ELEM(24, 0, VSDT_D3DCOLOR, VSDU_TEXCOORD, 1), VSD_END};

void* DistFontBatchState::operator new(size_t size) { return dlmalloc(size); }
void DistFontBatchState::operator delete(void* p) { dlfree(p); }

D3dColor dist_style_word(float L, float edge, float offsetU, float offsetV, float outerEdge) {
  // Maps widths in screen pixels to thresholds below 0.5: L = 4 and edge = 1 give (1 - 0.25) * 0.5
  // = 0.375. From edge = 7 on, the same L would give zero or less, so the value is held at 0.
  float a = f_max(0.0f, (1 - (edge + 1) * 0.5f / L) * 0.5f);
  // No offset gives 0.5, and the sign is reversed: an offset of 1/64 gives 0, -1/64 gives 1.
  float r = (1 - 64 * offsetU) * 0.5f;
  float g = (1 - 64 * offsetV) * 0.5f;
  float b = f_max(0.0f, (1 - (outerEdge + 1) * 0.5f / L) * 0.5f);
  return vec4f_to_color(v_make(r, g, b, a));
}

void init_dist_fonts() {
  if (!dist_font_decl) dist_font_decl = get_vertex_decl(dist_text_vsd);
  if (!dist_font_shader) dist_font_shader = create_shader("distfont.sh", nullptr);
}

void close_dist_fonts() {
  destroy_shader(dist_font_shader);
  dist_font_shader = nullptr;
  dist_font_decl = nullptr;
}

void start_dist_font_render() {
  float W = float(d3d_wd), H = float(d3d_ht);
  // Scale in the first two values, offset in the last two, with y negated because pixels run
  // downwards. A width of 800 gives 0.0025 and -1.000625.
  const float c16[4] = {2 / W, -2 / H, -1 - 0.5f / W, 1 + 0.5f / H};
  set_vs_constants(16, c16, 1);
  set_cull_mode(0);
  set_zenable(false);
  set_zwrite(false);
  set_blend_prealpha();
  set_atest(0);
  set_texture_address(0, 0);
}

// Sets fixed values, not those found by start_dist_font_render; alpha test and address modes stay
// as start set them.
void end_dist_font_render() {
  set_cull_mode(1);
  set_zenable(true);
  set_zwrite(true);
  set_blend_none();
}

DistFont::~DistFont() { clear(); }

void DistFont::clear() {
  // The state was built on the page, so it goes before the page is freed.
  delete state;
  state = nullptr;
  free_texture(page);
  page = nullptr;
  chars.free();
  ranges.free();
  kernings.free();
  kerningRanges.free();
}

bool dist_read_line(FILE* f, char (&line)[256]) { return std::fgets(line, sizeof(line), f) != nullptr; }

void dist_page_path(const char* name, char (&out)[300]) {
  std::snprintf(out, sizeof(out), "%s.dds", make_full_path(name).c_str());
}

bool dist_load_page(const char* pagePath, Shader* shader, IDirect3DVertexDeclaration9* decl, int stride,
                    Texture*& page, DistFontBatchState*& state) {
  page = get_texture(pagePath, false);
  if (!page) return false;
  // Without a shader the page still loads and the result is true, but state is left alone.
  if (shader) state = new DistFontBatchState(shader, decl, stride, page);
  return true;
}

bool DistFont::load(const char* path) {
  FILE* f = std::fopen(make_full_path(path).c_str(), "rt");
  if (!f) return false;
  // Cleared only once the file is open, so a missing file leaves the current font usable. After a
  // malformed one the font has neither page nor state.
  clear();
  char pagePath[300];
  bool ok = parse(f, pagePath);
  std::fclose(f);
  if (!ok) return false;
  return dist_load_page(pagePath, dist_font_shader, dist_font_decl, 28, page, state);
}

// Expects the lines in a fixed order: info, common, page, chars and kernings, each checked by the
// number of fields converted. The arrays have to be empty on entry, as load ensures, because the
// ranges store loop counters as indices into them.
bool DistFont::parse(FILE* f, char (&pagePath)[300]) {
  char line[256], name[256];
  int scaleW = 0, scaleH = 0, count = 0;
  bool ok = dist_read_line(f, line) &&
            std::sscanf(line, "info face=\"%255[^\"]\" size=%d spread=%d", name, &size, &spread) == 3 &&
            dist_read_line(f, line) &&
            std::sscanf(line, "common lineHeight=%d base=0 scaleW=%d scaleH=%d", &lineHeight, &scaleW, &scaleH) == 3;
  if (ok) {
    invScaleW = 1.0f / float(scaleW);
    invScaleH = 1.0f / float(scaleH);
    ok = dist_read_line(f, line) && std::sscanf(line, "page id=0 file=\"%255[^\"]\"", name) == 1;
  }
  if (ok) dist_page_path(name, pagePath);
  ok = ok && dist_read_line(f, line) && std::sscanf(line, "chars count=%d", &count) == 1 && count >= 0;
  for (int i = 0; ok && i < count; i++) {
    int id;
    float x, y;
    DistFontChar g;
    ok = dist_read_line(f, line) &&
         std::sscanf(line, "char id=%d x=%f y=%f width=%f height=%f xoffset=%f yoffset=%f xadvance=%f", &id, &x, &y,
                     &g.width, &g.height, &g.xoffset, &g.yoffset, &g.xadvance) == 8 &&
         id >= 0 && id <= DIST_FONT_MAX_CHAR_ID;  // a character code: its range end stays an int
    // A failed scan can leave fields of g unset, so the loop ends before they are used.
    if (!ok) break;
    g.u = x * invScaleW;
    g.v = y * invScaleH;
    chars.push_back(g);
    // An id that continues the last range extends it. Ids 65, 66, 67, 97 give the ranges {65, 68,
    // 0} and {97, 98, 3}.
    if (ranges.size() && ranges.back().end == id)
      ranges.back().end++;
    else
      ranges.push_back(DistFontRange{id, id + 1, i});
  }
  ok = ok && dist_read_line(f, line) && std::sscanf(line, "kernings count=%d", &count) == 1 && count >= 0;
  for (int i = 0; ok && i < count; i++) {
    int first, second;
    float amount;
    ok = dist_read_line(f, line) &&
         std::sscanf(line, "kerning first=%d second=%d amount=%f", &first, &second, &amount) == 3;
    if (!ok) break;
    kernings.push_back(DistFontKerning{second, amount});
    // Only neighbouring lines with the same first id share a range; if that id comes back later,
    // it opens another.
    if (kerningRanges.size() && kerningRanges.back().first == first)
      kerningRanges.back().count++;
    else
      kerningRanges.push_back(DistFontKerningRange{first, i, 1});
  }
  return ok;
}

// The pointer leads into chars, so it holds only until the font is cleared or loaded again. In a
// range {97, 123, 40}, id 98 gives chars[41].
const DistFontChar* DistFont::getChar(int c) const {
  for (const DistFontRange& r : ranges)
    if (c >= r.first && c < r.end) return &chars[r.index + c - r.first];
  return nullptr;
}

float DistFont::getKerning(int prev, int c) const {
  for (const DistFontKerningRange& r : kerningRanges) {
    // The search goes on after a range without the pair, since one first id may own several
    // ranges.
    if (r.first != prev) continue;
    for (int i = 0; i < r.count; i++)
      if (kernings[r.index + i].second == c) return kernings[r.index + i].amount;
  }
  return 0;
}

__m128 DistFont::calcTextBox(const char* text, int len, int* visible) const {
  if (!text) len = 0;
  if (len < 0) len = int(std::strlen(text));
  float penX = 0, lineY = 0;
  // Starting from zero keeps the pen origin inside the box, even if the first glyph begins to its
  // right.
  float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  int prev = -1, quads = 0;
  for (int i = 0; i < len; i++) {
    // The cast keeps bytes above 127 positive; each byte is looked up as one character code.
    int c = (unsigned char)text[i];
    if (c == '\n') {
      prev = -1;
      penX = 0;
      lineY += float(lineHeight);
      continue;
    }
    if (const DistFontChar* g = getChar(c)) {
      float k = getKerning(prev, c);
      // A glyph of zero width moves the pen but makes no quad. renderText applies the same test,
      // so its quads match this count.
      if (g->width != 0) {
        float gx0 = penX + g->xoffset + k, gy0 = lineY - g->yoffset;
        x0 = f_min(x0, gx0);
        y0 = f_min(y0, gy0);
        x1 = f_max(x1, gx0 + g->width);
        y1 = f_max(y1, gy0 + g->height);
        quads++;
      }
      penX += k + g->xadvance;
    }
    // A character without a glyph adds no advance, yet it still parts its neighbours for kerning.
    prev = c;
  }
  if (visible) *visible = quads;
  // Trims the spread margin from each side: with spread 4, a box from 0 to 30 becomes 4 to 26.
  // Without quads the box stays all zero.
  float sp = quads ? float(spread) : 0.0f;
  return v_make(x0 + sp, y0 + sp, x1 - sp, y1 - sp);
}

// Six vertices over (x0, y0)-(x1, y1): TL, TR, BR, TL, BR, BL.
template <class V>
static void write_quad(V* v, const V& proto, float x0, float y0, float x1, float y1, float u0, float v0, float u1,
                       float v1) {
  const float xs[4] = {x0, x1, x1, x0}, ys[4] = {y0, y0, y1, y1};
  const float us[4] = {u0, u1, u1, u0}, vs[4] = {v0, v0, v1, v1};
  static const int order[6] = {0, 1, 2, 0, 2, 3};
  for (int i = 0; i < 6; i++) {
    int k = order[i];
    v[i] = proto;
    v[i].x = xs[k];
    v[i].y = ys[k];
    v[i].u = us[k];
    v[i].v = vs[k];
  }
}

static float lane(__m128 v, int i) {
  alignas(16) float f[4];
  _mm_store_ps(f, v);
  return f[i];
}

void DistFont::renderText(RenderBatch& batch, __m128 rect, int align, D3dColor color, float sizePx, const char* text,
                          int len, float edge, float offsetX, float offsetY, float outerEdge, D3dColor color2,
                          BaseRenderBatchState* st) {
  if (!st) st = state;
  // A font that was never loaded (or loaded without the shader) draws nothing.
  if (!st || size <= 0 || !text) return;
  if (len < 0) len = int(std::strlen(text));
  float s = sizePx / float(size);
  float L = s * float(spread);
  DistTextVertex proto{};
  proto.color = color;
  proto.color2 = color2;
  // Offsets are hundredths of the font size, turned into texture units: 5 at size 40 is 2 page
  // pixels, then divided by the page size.
  proto.style = dist_style_word(L, edge, offsetX * float(size) * 0.01f * invScaleW,
                                offsetY * float(size) * 0.01f * invScaleH, outerEdge);

  int visible = 0;
  __m128 b = _mm_mul_ps(calcTextBox(text, len, &visible), _mm_set1_ps(s));
  // Each lane is the pen shift that would make that edge of the text meet the same edge of rect.
  // For a rect from 0 to 100 and a box from 2 to 42, left gives -2, right 58 and centred their
  // mean, 28.
  __m128 d = _mm_sub_ps(rect, b);
  float bx0 = lane(b, 0), by0 = lane(b, 1), bx1 = lane(b, 2), by1 = lane(b, 3);
  int hmode = align & 3, vmode = align & 12;
  float ox = hmode == 1 ? lane(d, 0) : hmode == 2 ? lane(d, 2) : (lane(d, 0) + lane(d, 2)) / 2;
  float oy = vmode == 4 ? lane(d, 1) : vmode == 8 ? lane(d, 3) : (lane(d, 1) + lane(d, 3)) / 2;
  if (visible == 0) return;

  // Adds back the margin that calcTextBox trimmed, scaled to screen pixels.
  vec4f area = v_make(ox + bx0 - L, oy + by0 - L, ox + bx1 + L, oy + by1 + L);
  // Entries are split where one would not fit a stream buffer (long texts).
  int bufferBytes = common_vb_writer.vbSize > 0 ? common_vb_writer.vbSize : 0x10000;
  // A quad takes 6 * 28 = 168 bytes, so a buffer of 0x10000 bytes holds 390.
  int maxQuads = std::max(1, bufferBytes / (6 * 28));
  int quadsLeft = visible;
  DistTextVertex* v = nullptr;
  DistTextVertex* end = nullptr;
  // quadsLeft counts quads not yet given room in the batch. The next entry is added only when the
  // current one is full and another visible glyph comes up.
  auto reserve = [&]() {
    int n = std::min(quadsLeft, maxQuads);
    quadsLeft -= n;
    v = static_cast<DistTextVertex*>(batch.add(st, area, n * 6 * 28, n * 2));
    end = v + n * 6;
  };
  reserve();

  float blockW = bx1 - bx0;
  // Only centred text gets a start for each line: in a block 100 wide, a line of 60 starts 20
  // right of ox. With other alignments each line starts at ox.
  auto lineStart = [&](int from) {
    if (hmode != 0) return ox;
    int n = 0;
    while (from + n < len && text[from + n] != '\n') n++;
    __m128 lb = _mm_mul_ps(calcTextBox(text + from, n, nullptr), _mm_set1_ps(s));
    return ox + (blockW - (lane(lb, 2) - lane(lb, 0))) / 2;
  };
  float penX = lineStart(0), penY = oy;
  int prev = -1;
  for (int i = 0; i < len; i++) {
    int c = (unsigned char)text[i];
    if (c == '\n') {
      penX = lineStart(i + 1);
      penY += float(lineHeight) * s;
      prev = -1;
      continue;
    }
    if (const DistFontChar* g = getChar(c)) {
      float k = getKerning(prev, c);
      if (g->width != 0 && v == end && quadsLeft > 0) reserve();
      if (g->width != 0 && v < end) {
        // Same placement as in calcTextBox, scaled by s; a larger yoffset raises the glyph because
        // y runs down.
        float x0 = penX + (k + g->xoffset) * s, y0 = penY - g->yoffset * s;
        write_quad(v, proto, x0, y0, x0 + g->width * s, y0 + g->height * s, g->u, g->v, g->u + g->width * invScaleW,
                   g->v + g->height * invScaleH);
        v += 6;
      }
      penX += (k + g->xadvance) * s;
    }
    prev = c;
  }
}
