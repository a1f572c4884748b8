// Distance-field text: fonts read from a text descriptor with one page texture,
// their glyph runs and kerning, text boxes and quads added to a render batch in
// y-down pixels with a packed style word. Owns the text shader and declaration,
// the GUI batch and the default font.
#pragma once
#include <cstdio>

#include "cont/zu_dynArray.h"
#include "core/color.h"
#include "core/vec4f.h"
#include "render/renderBatch.h"

struct Texture;
struct Shader;

// Batch state of distance-field quads, allocated from the general allocator.
class DistFontBatchState : public StdRenderBatchState {
 public:
  using StdRenderBatchState::StdRenderBatchState;
  static void* operator new(size_t size);
  static void operator delete(void* p);
};

// Glyph ids are character codes; a descriptor with any other id is malformed.
constexpr int DIST_FONT_MAX_CHAR_ID = 0x10FFFF;

struct DistFontChar {
  float u, v;  // texture units
  float width, height, xoffset, yoffset, xadvance;  // font pixels
};
struct DistFontRange {
  int first, end, index;  // ids first..end-1 are chars[index..]
};
struct DistFontKerning {
  int second;
  float amount;
};
struct DistFontKerningRange {
  int first, index, count;
};

// 28 bytes.
struct DistTextVertex {
  float x, y;
  D3dColor color, color2;
  float u, v;
  D3dColor style;
};
static_assert(sizeof(DistTextVertex) == 28, "text vertex is 28 bytes");

class DistFont {
 public:
  int size = 0;
  int spread = 0;
  int lineHeight = 0;
  float invScaleW = 0, invScaleH = 0;
  Texture* page = nullptr;
  DistFontBatchState* state = nullptr;
  DynArray<DistFontChar> chars;
  DynArray<DistFontRange> ranges;
  DynArray<DistFontKerning> kernings;
  DynArray<DistFontKerningRange> kerningRanges;

  DistFont() = default;
  DistFont(const DistFont&) = delete;
  DistFont& operator=(const DistFont&) = delete;
  ~DistFont();

  void clear();
  bool load(const char* path);
  // The descriptor alone (no page texture): false when it is malformed.
  bool parse(FILE* f, char (&pagePath)[300]);
  const DistFontChar* getChar(int c) const;  // null: no glyph
  float getKerning(int prev, int c) const;
  // (x0, y0, x1, y1) in font pixels around the pen origin; visible gets the quad count.
  __m128 calcTextBox(const char* text, int len, int* visible = nullptr) const;
  // align bits 0-1: 1 left, 2 right, else centred; bits 2-3: 4 top, 8 bottom, else
  // centred. size: screen pixels of the font's native size. state null: the font's.
  void renderText(RenderBatch& batch, __m128 rect, int align, D3dColor color, float size, const char* text, int len,
                  float edge, float offsetX, float offsetY, float outerEdge, D3dColor color2,
                  BaseRenderBatchState* state = nullptr);
};

extern Shader* dist_font_shader;
extern IDirect3DVertexDeclaration9* dist_font_decl;
extern RenderBatch gui_batch;
extern DistFont default_font;

// Edge softness and outer edge in screen pixels over L = scale x spread; the
// offsets as texture units times 64 around 0.5.
D3dColor dist_style_word(float L, float edge, float offsetU, float offsetV, float outerEdge);

// Descriptor pieces shared with icon sets: a line of at most 255 characters (false
// at the end of the file), the page path "<name>.dds" in the program folder, and the
// page texture with its batch state (none without a shader); false when no page.
bool dist_read_line(FILE* f, char (&line)[256]);
void dist_page_path(const char* name, char (&out)[300]);
bool dist_load_page(const char* pagePath, Shader* shader, IDirect3DVertexDeclaration9* decl, int stride,
                    Texture*& page, DistFontBatchState*& state);

void init_dist_fonts();
void close_dist_fonts();  // destroys the shader; fonts keep their states
void start_dist_font_render();
void end_dist_font_render();
