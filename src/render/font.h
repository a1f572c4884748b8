// The bitmap font ("font.tga", a 16 by 16 grid of fixed cells) and what it draws:
// text, solid rectangles and frames in y-up pixel coordinates, at once through the
// shared vertex stream or into a render batch, and the splash screen.
#pragma once
#include <cstdint>

#include "cont/zu_dynArray.h"
#include "core/color.h"
#include "misc/zu_utils.h"
#include "render/renderBatch.h"

// Texel rectangle of one glyph (x1, y1 exclusive) in the stored rows, bottom row first.
struct FontGlyph {
  int x0, y0, x1, y1;
};

struct TextState {
  int lineSpacing;
  int charSpacing;
  int scale;
};

// 12 bytes: position and texel coordinates in whole pixels and texels.
struct FontVertex {
  int16_t x, y;
  uint32_t color;
  int16_t u, v;
};
static_assert(sizeof(FontVertex) == 12, "font vertex is 12 bytes");
constexpr int FONT_QUAD_BYTES = 6 * sizeof(FontVertex);

// Sets the text state after the standard state; finish restores the defaults.
class FontBatchState : public StdRenderBatchState {
 public:
  void apply(const BaseRenderBatchState* prev) override;
  void finish() override;
};

extern FontGlyph font_glyphs[256];
extern int font_cell_ht;       // texels; image height / 16
extern int font_scale;         // whole-number magnification
extern int font_line_spacing;  // extra pixels between lines
extern int font_char_spacing;  // extra pixels after every character
extern float font_inv_tex_size[2];
extern Texture* font_texture;
extern Shader* font_shader;
extern IDirect3DVertexDeclaration9* font_decl;
extern FontBatchState font_batch_state;
extern DynArray<TextState> font_text_states;
extern TempString<256> splash_text;
extern float splash_progress;  // 0..1; negative: no bar

void init_font();
void close_font();
void update_font_scale();  // d3d_ht / (font_cell_ht * 30), at least 1
StdRenderBatchState* get_font_batch_state();

// len < 0: up to the terminating zero. A null text is empty.
void calc_text_size(const char* text, int len, int& w, int& h);
// Bracket immediate drawing through the shared vertex stream.
void start_draw_text();
void end_draw_text();
// alignX -1, 0, 1: x is the left edge, the centre or the right edge; alignY -1, 0, 1:
// y is the bottom, the middle or the top of the text block.
void draw_text(const char* text, int len, int x, int y, int alignX, int alignY, D3dColor color);
void draw_rect(int x0, int y0, int x1, int y1, D3dColor color);
void draw_box(int x0, int y0, int x1, int y1, D3dColor color);  // one-pixel frame
void batch_rect(RenderBatch& batch, int x0, int y0, int x1, int y1, D3dColor color);
void batch_text(RenderBatch& batch, const char* text, int len, int x, int y, int alignX, int alignY,
                D3dColor color);
void push_text_state();
void pop_text_state();

// Sets the splash text and progress and redraws the splash at once.
void show_splash(const char* text, float progress);
void draw_bitmap_splash();

// The text state of start_draw_text and the batch state, and the defaults after it.
void set_text_render_state();
void restore_text_render_state();
