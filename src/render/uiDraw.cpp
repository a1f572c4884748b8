// Rounded boxes, UI lines and UI images as six-vertex quads in render batches.
#include "render/uiDraw.h"

#include <cmath>

#include "render/d3dVbuf.h"
#include "render/shaders.h"

// Turns boxes, lines and images into two triangles each and writes them straight into the memory
// that batch.add returns. Boxes and lines share rounded_box_state and one vertex format, so a line
// is just a box vertex set with a slanted quad. The init functions must run before drawing, and
// image states copy the shared shader and declaration when they are set up. After close_ui_draw
// both the init calls and those image states have to be made again.
StdRenderBatchState rounded_box_state;
Shader* ui_image_shader = nullptr;
IDirect3DVertexDeclaration9* ui_image_decl = nullptr;

// The byte offsets must follow RoundedBoxVertex: box at 8, radii at 24, the two colours at 28 and
// 32, style at 36 and outline at 40. The size assertion alone won't catch swapped fields.
static const VsdElement rounded_box_vsd[] = {
    VSD_ELEM(0, 0, VSDT_FLOAT2, VSDU_POSITION, 0),  VSD_ELEM(8, 0, VSDT_FLOAT4, VSDU_TEXCOORD, 0),
    VSD_ELEM(24, 0, VSDT_D3DCOLOR, VSDU_TEXCOORD, 1), VSD_ELEM(28, 0, VSDT_D3DCOLOR, VSDU_COLOR, 0),
    VSD_ELEM(32, 0, VSDT_D3DCOLOR, VSDU_COLOR, 1),   VSD_ELEM(36, 0, VSDT_D3DCOLOR, VSDU_TEXCOORD, 2),
    VSD_ELEM(40, 0, VSDT_FLOAT1, VSDU_TEXCOORD, 3),  VSD_END};

static const VsdElement ui_image_vsd[] = {VSD_ELEM(0, 0, VSDT_FLOAT2, VSDU_POSITION, 0),
                                          VSD_ELEM(8, 0, VSDT_D3DCOLOR, VSDU_COLOR, 0),
                                          VSD_ELEM(12, 0, VSDT_FLOAT2, VSDU_TEXCOORD, 0), VSD_END};

// Lanes clamped to 0..255 and rounded to nearest (halves to even), packed x = red,
// y = green, z = blue, w = alpha.
static D3dColor pack_bytes(vec4f v) {
  vec4i i = v_to_int_round(v_min(v_max(v, v_zero()), v_splats(255.0f)));
  return D3dColor(vi_get(i, 0), vi_get(i, 1), vi_get(i, 2), vi_get(i, 3));
}

void init_rounded_box_render() {
  rounded_box_state.shader = create_shader("roundedBox.sh", nullptr);
  rounded_box_state.decl = get_vertex_decl(rounded_box_vsd);
  rounded_box_state.stride = sizeof(RoundedBoxVertex);
}

// Six vertices over the quad (x0, y0)-(x1, y1): TL, TR, BR, TL, BR, BL.
static void write_box_quad(RoundedBoxVertex* v, const RoundedBoxVertex& proto, const float (&corner)[4][2]) {
  static const int order[6] = {0, 1, 2, 0, 2, 3};
  for (int i = 0; i < 6; i++) {
    // The shape data is the same in all six vertices; only the position differs. corner must run
    // round the quad in order, or the two triangles won't cover it.
    v[i] = proto;
    v[i].x = corner[order[i]][0];
    v[i].y = corner[order[i]][1];
  }
}

void render_rounded_box(RenderBatch& batch, vec4f rect, vec4f radii, D3dColor colour, float edge, float offsetX,
                        float offsetY, float spread, D3dColor colour2, float outline) {
  // At least half a pixel of margin is kept around the box, so its border pixels are covered by
  // the quad.
  edge = f_max(edge, 0.5f);
  vec4f grow = v_make(-edge, -edge, edge, edge);
  vec4f quad = v_add(rect, grow);
  if (outline >= 0) {
    float g = spread + outline;
    vec4f moved = v_add(rect, v_make(offsetX - g, offsetY - g, offsetX + g, offsetY + g));
    // Takes the union of the grown box and the moved one: low corners from lo, high corners from
    // hi. For rect (100, 50, 300, 90), edge 1, offset 4, 4, spread 6 and outline 2, the quad (99,
    // 49, 301, 91) and the moved box (96, 46, 312, 102) give (96, 46, 312, 102).
    vec4f lo = v_min(quad, moved), hi = v_max(quad, moved);
    quad = _mm_shuffle_ps(lo, hi, _MM_SHUFFLE(3, 2, 1, 0));
  }
  alignas(16) float r[4], q[4];
  v_st(r, rect);
  v_st(q, quad);

  RoundedBoxVertex proto;
  // The centre and size come from rect, not from the enlarged quad, so the margin doesn't change
  // the shape.
  proto.box[0] = (r[0] + r[2]) * 0.5f;
  proto.box[1] = (r[1] + r[3]) * 0.5f;
  proto.box[2] = r[2] - r[0];
  proto.box[3] = r[3] - r[1];
  proto.radii = pack_bytes(radii);
  proto.color = colour;
  proto.color2 = colour2;
  // Signed values are biased to fit a byte, so offsets and spread outside -127.5 to 127.5 are
  // clamped, and fractions are lost in rounding.
  proto.style = pack_bytes(v_make(offsetX + 127.5f, offsetY + 127.5f, spread + 127.5f, edge));
  proto.outline = outline;

  const float corner[4][2] = {{q[0], q[1]}, {q[2], q[1]}, {q[2], q[3]}, {q[0], q[3]}};
  auto* v = static_cast<RoundedBoxVertex*>(batch.add(&rounded_box_state, quad, 6 * sizeof(RoundedBoxVertex), 2));
  write_box_quad(v, proto, corner);
}

void render_ui_line(RenderBatch& batch, vec4f ends, float width, D3dColor colour) {
  alignas(16) float p[4];
  v_st(p, ends);
  const float cx = (p[0] + p[2]) * 0.5f, cy = (p[1] + p[3]) * 0.5f;
  const float hx = (p[2] - p[0]) * 0.5f, hy = (p[3] - p[1]) * 0.5f;
  const float len = std::sqrt(hx * hx + hy * hy);
  // Both ends equal (or not finite): no direction to draw along, so nothing is drawn.
  if (!(len > 0) || !std::isfinite(len)) return;
  // (qx, qy) is the direction turned by a right angle and scaled to half the width. For ends (0,
  // 0, 10, 0) and width 2, k = 0.2 and q = (0, 1), so the corners are (0, -1), (10, -1), (10, 1)
  // and (0, 1).
  const float k = width * 0.5f / len;
  const float qx = -hy * k, qy = hx * k;
  const float ex = f_abs(hx) + f_abs(qx), ey = f_abs(hy) + f_abs(qy);

  RoundedBoxVertex proto;
  proto.box[0] = cx;
  proto.box[1] = cy;
  // ex and ey are half extents, so the box is one and a half times as large as the line's bounds.
  // Its borders fall outside the quad, and the slanted quad alone gives the line its shape.
  proto.box[2] = 3 * ex;
  proto.box[3] = 3 * ey;
  proto.radii = 0;
  proto.color = colour;
  proto.color2 = 0;
  // The three bytes of 0x80 are what pack_bytes gives for offsets and spread of 0 (127.5 rounds to
  // 128); the top byte is an edge of 0.
  proto.style = 0x00808080;
  proto.outline = 0;

  // start minus, end minus, end plus, start plus
  const float corner[4][2] = {
      {cx - hx - qx, cy - hy - qy}, {cx + hx - qx, cy + hy - qy}, {cx + hx + qx, cy + hy + qy}, {cx - hx + qx, cy - hy + qy}};
  // The batch gets the upright bounds of the slanted quad, half a pixel larger on each side.
  vec4f rect = v_make(cx - ex - 0.5f, cy - ey - 0.5f, cx + ex + 0.5f, cy + ey + 0.5f);
  auto* v = static_cast<RoundedBoxVertex*>(batch.add(&rounded_box_state, rect, 6 * sizeof(RoundedBoxVertex), 2));
  write_box_quad(v, proto, corner);
}

void init_ui_image_render() {
  // A repeated call keeps the existing shader instead of creating a second one.
  if (!ui_image_shader) ui_image_shader = create_shader("uiImage.sh", nullptr);
  ui_image_decl = get_vertex_decl(ui_image_vsd);
}

void close_ui_draw() {
  destroy_shader(rounded_box_state.shader);
  // The state and pointers are cleared as well, so nothing here refers to a destroyed shader and
  // init_ui_image_render will create a new one.
  rounded_box_state.reset();
  destroy_shader(ui_image_shader);
  ui_image_shader = nullptr;
  ui_image_decl = nullptr;
}

void init_ui_image_state(StdRenderBatchState& state, Texture* texture, Shader* shader) {
  // The pointers are copied now, so init_ui_image_render must have run before this.
  state.shader = shader ? shader : ui_image_shader;
  state.decl = ui_image_decl;
  state.stride = sizeof(UiImageVertex);
  state.texture = texture;
}

void render_ui_image(RenderBatch& batch, StdRenderBatchState& state, vec4f rect, D3dColor colour, vec4f uv) {
  alignas(16) float r[4], t[4];
  v_st(r, rect);
  v_st(t, uv);
  // Corners run round the rectangle, each paired with the matching uv corner; swapping u0 and u1
  // mirrors the image.
  const UiImageVertex c[4] = {{r[0], r[1], colour, t[0], t[1]},
                              {r[2], r[1], colour, t[2], t[1]},
                              {r[2], r[3], colour, t[2], t[3]},
                              {r[0], r[3], colour, t[0], t[3]}};
  static const int order[6] = {0, 1, 2, 0, 2, 3};
  auto* v = static_cast<UiImageVertex*>(batch.add(&state, rect, 6 * sizeof(UiImageVertex), 2));
  for (int i = 0; i < 6; i++) v[i] = c[order[i]];
}
