// UI primitives in the GUI's pixel coordinates (top left origin, y down): rounded
// boxes and thick lines drawn by "roundedBox.sh" from one quad each, and textured
// images. Owns the rounded-box state and the UI image shader and declaration.
#pragma once
#include "core/color.h"
#include "render/renderBatch.h"

struct Texture;
struct Shader;

// 44 bytes: the whole shape travels in every vertex.
struct RoundedBoxVertex {
  float x, y;
  float box[4];      // centre x, centre y, width, height
  D3dColor radii;    // corner radii in pixels, one per byte
  D3dColor color;
  D3dColor color2;
  D3dColor style;    // offset x + 127.5, offset y + 127.5, spread + 127.5, edge
  float outline;
};
static_assert(sizeof(RoundedBoxVertex) == 44, "rounded-box vertex is 44 bytes");

struct UiImageVertex {
  float x, y;
  D3dColor color;
  float u, v;
};
static_assert(sizeof(UiImageVertex) == 20, "UI image vertex is 20 bytes");

extern StdRenderBatchState rounded_box_state;
extern Shader* ui_image_shader;
extern IDirect3DVertexDeclaration9* ui_image_decl;

void init_rounded_box_render();
// rect (x0, y0, x1, y1); radii (top left, top right, bottom right, bottom left as
// the shader reads them); outline < 0 leaves offset and spread out of the quad.
void render_rounded_box(RenderBatch& batch, vec4f rect, vec4f radii, D3dColor colour, float edge, float offsetX,
                        float offsetY, float spread, D3dColor colour2, float outline);
// ends (x0, y0, x1, y1); the ends must differ.
void render_ui_line(RenderBatch& batch, vec4f ends, float width, D3dColor colour);

void init_ui_image_render();
// Forgets the shaders and declarations of the boxes and images (before the device closes).
void close_ui_draw();
// shader null: the UI image shader.
void init_ui_image_state(StdRenderBatchState& state, Texture* texture, Shader* shader);
// rect (x0, y0, x1, y1), uv (u0, v0, u1, v1).
void render_ui_image(RenderBatch& batch, StdRenderBatchState& state, vec4f rect, D3dColor colour, vec4f uv);
