// The bitmap font's loading and release, its scale, the text render state and its
// stack, the font batch state and the splash screen drawn with the font.
#include "render/font.h"

#include <cmath>
#include <cstring>

#include "core/debug.h"
#include "core/tgaImage.h"
#include "render/d3dDevice.h"
#include "render/d3dRender.h"
#include "render/d3dVbuf.h"
#include "render/dynVBWriter.h"
#include "render/renderTarget.h"
#include "render/shaders.h"
#include "render/texture.h"

// Turns the font image into glyph rectangles, a texture and a batch state, and sets and undoes the
// render state that text needs. init_font fills the globals from which text is measured and drawn.
// start_draw_text and end_draw_text then bracket immediate drawing, while the batch state's apply
// and finish set and undo the same state for batched text.
FontGlyph font_glyphs[256];
int font_cell_ht = 8;
int font_scale = 1;
int font_line_spacing = 0;
int font_char_spacing = 0;
float font_inv_tex_size[2] = {0, 0};
Texture* font_texture = nullptr;
Shader* font_shader = nullptr;
IDirect3DVertexDeclaration9* font_decl = nullptr;
FontBatchState font_batch_state;
DynArray<TextState> font_text_states;
TempString<256> splash_text("Please wait...");
float splash_progress = -1;

static const VsdElement font_vsd[] = {
    VSD_ELEM(0, 0, VSDT_SHORT2, VSDU_POSITION, 0),
    VSD_ELEM(4, 0, VSDT_D3DCOLOR, VSDU_COLOR, 0),
    VSD_ELEM(8, 0, VSDT_SHORT2, VSDU_TEXCOORD, 0),
    VSD_END,
};

void update_font_scale() {
  // Whole-number division: 8-texel cells on a height of 1080 give 1080 / 240 = 4, and a height of
  // 200 gives 0, raised to 1.
  font_scale = font_cell_ht > 0 ? d3d_ht / (font_cell_ht * 30) : 1;
  if (font_scale < 1) font_scale = 1;
  debug("font scale: %d", font_scale);
}

// Looks down one column of a cell for a texel whose top byte, the alpha, is not zero.
static bool has_alpha(const DynArray<unsigned>& pixels, int width, int x, int y0, int rows) {
  for (int y = y0; y < y0 + rows; y++)
    if (pixels[y * width + x] >> 24) return true;
  return false;
}

void init_font() {
  int w = 0, h = 0;
  DynArray<unsigned> pixels;
  if (!load_tga("font.tga", w, h, pixels)) fatal("can't load font.tga");
  if (w % 16 || h % 16) fatal("expected 16x16 font grid in font.tga, got %dx%d image", w, h);

  int cw = w / 16;
  font_cell_ht = h / 16;
  font_inv_tex_size[0] = 1.0f / float(w);
  font_inv_tex_size[1] = 1.0f / float(h);
  update_font_scale();

  for (int n = 0; n < 256; n++) {
    // Character rows count from the top but image rows are stored from the bottom, hence 15 - n /
    // 16. With 8-texel cells, code 65 is row 4, column 1, so y0 = 11 * 8 = 88 and cx = 8.
    int y0 = (15 - n / 16) * font_cell_ht, cx = (n % 16) * cw;
    int x0 = cx;
    while (x0 < cx + cw && !has_alpha(pixels, w, x0, y0, font_cell_ht)) x0++;
    int xl;
    if (x0 == cx + cw) {  // an empty cell
      x0 = cx;
      // A blank glyph still needs a width to move the pen: an 8-texel cell gets 8 / 2 + 1 = 5
      // texels.
      xl = cx + cw / 2;
    } else {
      // Column x0 is known to hold a visible texel, so trimming from the right leaves a width of
      // at least 1.
      xl = cx + cw - 1;
      while (xl > x0 && !has_alpha(pixels, w, xl, y0, font_cell_ht)) xl--;
    }
    font_glyphs[n] = {x0, y0, xl + 1, y0 + font_cell_ht};
  }

  font_texture = create_managed_texture(w, h);
  if (!font_texture) fatal("can't create font texture");
  int pitch = 0;
  uint8_t* ptr = static_cast<uint8_t*>(lock_texture(font_texture, &pitch, false));
  G_ASSERT_FILE(ptr, "font");
  // Copied row by row because the texture's pitch may be larger than w * 4 bytes.
  for (int y = 0; y < h; y++) std::memcpy(ptr + size_t(y) * pitch, pixels.data + size_t(y) * w, size_t(w) * 4);
  unlock_texture(font_texture);

  font_decl = get_vertex_decl(font_vsd);
  font_shader = create_shader("font.sh", nullptr);
  font_batch_state.shader = font_shader;
  font_batch_state.decl = font_decl;
  font_batch_state.stride = int(sizeof(FontVertex));
  font_batch_state.texture = font_texture;
}

void close_font() {
  // The batch state goes first because it points at the shader and texture released below.
  font_batch_state.reset();
  destroy_shader(font_shader);
  font_shader = nullptr;
  release_texture(font_texture);
  font_texture = nullptr;
}

StdRenderBatchState* get_font_batch_state() { return &font_batch_state; }

void set_text_render_state() {
  set_texture_filter(0, false);
  set_texture_address(0, 0);  // wrap: solid rectangles sample texel (-1, -1)
  float w = float(d3d_wd), h = float(d3d_ht);
  // The first four values scale and shift pixels to clip space, so x = 0 lands near -1 and x = w
  // near 1; the next two turn texels into texture coordinates.
  const float c[8] = {2.0f / w, 2.0f / h, -1.0f - 0.5f / w, 0.5f / h - 1.0f,
                      font_inv_tex_size[0], font_inv_tex_size[1], 0, 0};
  set_vs_constants(16, c, 2);
  set_cull_mode(0);
  set_zenable(false);
  set_zwrite(false);
  set_blend_alpha();
  set_atest(1);
}

void restore_text_render_state() {
  set_cull_mode(1);
  set_zenable(true);
  set_zwrite(true);
  set_blend_none();
  set_atest(0);
  set_texture_filter(0, true);
  set_texture_address(0, 1);  // the sampler default, clamp
}

void FontBatchState::apply(const BaseRenderBatchState* prev) {
  StdRenderBatchState::apply(prev);
  set_text_render_state();
}

void FontBatchState::finish() {
  // Pending quads are drawn here, so this must come before the state they rely on is undone.
  common_vb_writer.flush(true);
  restore_text_render_state();
}

void start_draw_text() {
  set_vertex_decl(font_decl);
  set_shader(font_shader);
  set_texture(0, font_texture);
  set_text_render_state();
  common_vb_writer.begin(dyn_vb_draw_prims, D3DPT_TRIANGLELIST, 0, int(sizeof(FontVertex)));
}

void end_draw_text() {
  common_vb_writer.flush(true);
  restore_text_render_state();
}

void push_text_state() { font_text_states.push_back(TextState{font_line_spacing, font_char_spacing, font_scale}); }

void pop_text_state() {
  const TextState& s = font_text_states.back();
  font_line_spacing = s.lineSpacing;
  font_char_spacing = s.charSpacing;
  font_scale = s.scale;
  // Removed last, since s may refer to this very entry. The stack must not be empty.
  font_text_states.remove(font_text_states.size() - 1, 1);
}

void show_splash(const char* text, float progress) {
  splash_text.set(text);
  splash_progress = progress;
  redraw_splash();
}

void draw_bitmap_splash() {
  int w = d3d_wd, h = d3d_ht;
  set_back_buffer_target();
  clear_view_color(0xFF000A28);
  start_draw_text();
  draw_text(splash_text, -1, w / 2, h / 4, 0, 0, 0xFFFFFFFF);
  if (splash_progress >= 0) {
    // At a width of 1600 the bar runs from (1600 - 400) / 2 = 600 to 1000. It starts three text
    // heights below the text's middle and is half that tall.
    int bx = (w - w / 4) / 2, a = font_scale * font_cell_ht * 3, by = h / 4 - a;
    draw_rect(bx, by, bx + w / 4, by + a / 2, 0xFF000000);
    draw_rect(bx, by, bx + int(std::lround(double(w / 4) * splash_progress)), by + a / 2, 0xFF32960A);
  }
  end_draw_text();
}
