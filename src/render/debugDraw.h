// Debug drawing: coloured 3-D triangles and lines written straight into the shared
// vertex stream between start_draw_debug_vis and end_draw_debug_vis, with the
// shapes built from them. Owns the debug shader, declaration and primitive kind.
#pragma once
#include "core/color.h"
#include "core/matrix44.h"
#include "d3d9/d3d9.h"

struct Shader;

struct DebugVisVertex {
  float x, y, z;
  D3dColor color;
};
static_assert(sizeof(DebugVisVertex) == 16, "debug vertex is 16 bytes");

extern Shader* debug_vis_shader;
extern IDirect3DVertexDeclaration9* debug_vis_decl;
extern int debug_vis_prim;  // D3DPT_TRIANGLELIST or D3DPT_LINELIST: what the stream was begun with

void init_debug_vis();
void close_debug_vis();
// Depth, blending and the view-projection constants are the caller's.
void start_draw_debug_vis();
void end_draw_debug_vis();

void draw_debug_vis_tri(vec4f a, vec4f b, vec4f c, D3dColor ca, D3dColor cb, D3dColor cc);
void draw_debug_vis_line(vec4f a, vec4f b, D3dColor ca, D3dColor cb);
// From min(a, b) - grow to max(a, b) + grow: 12 triangles.
void draw_debug_vis_solid_box(vec4f a, vec4f b, D3dColor colour, float grow);
void draw_debug_vis_cube(vec4f centre, float half, D3dColor colour);
void draw_debug_vis_wire_box(vec4f a, vec4f b, D3dColor colour);
void draw_debug_vis_cross_point(vec4f p, float size, D3dColor colour);
// Wire sphere of n - 1 rings and 2n meridians (n below 2 counts as 2).
void draw_debug_vis_sphere(vec4f centre, float radius, D3dColor colour, int n);
// local = (x, y, z, radius) in tm's space; the radius scales with tm's first row.
void draw_debug_vis_sphere(const Matrix44& tm, vec4f local, D3dColor colour, int n);
