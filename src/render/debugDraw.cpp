// Debug triangles and lines into the shared vertex stream, restarting the stream
// when the primitive kind changes, and the boxes, crosses and spheres built on them.
#include "render/debugDraw.h"

#include <cmath>

#include "render/d3dRender.h"
#include "render/d3dVbuf.h"
#include "render/dynVBWriter.h"
#include "render/shaders.h"

// Writes debug shapes as coloured vertices into the shared vertex stream, as triangle or line
// lists. init_debug_vis has to create the declaration and shader before start_draw_debug_vis binds
// them, and shapes are drawn between start and end because they write at the stream's cursor. Each
// shape comes down to draw_debug_vis_tri or draw_debug_vis_line, which get room through use_prim,
// write their vertices and count one primitive. A change of kind flushes the stream, so grouping
// solid and wire shapes saves flushes.
Shader* debug_vis_shader = nullptr;
IDirect3DVertexDeclaration9* debug_vis_decl = nullptr;
int debug_vis_prim = D3DPT_TRIANGLELIST;

void init_debug_vis() {
  static const VsdElement vsd[] = {VSD_ELEM(0, 0, VSDT_FLOAT3, VSDU_POSITION, 0),
                                   VSD_ELEM(12, 0, VSDT_D3DCOLOR, VSDU_COLOR, 0), VSD_END};
  debug_vis_decl = get_vertex_decl(vsd);
  debug_vis_shader = create_shader("debug_vis.sh", nullptr);
}

void close_debug_vis() {
  destroy_shader(debug_vis_shader);
  debug_vis_shader = nullptr;
}

void start_draw_debug_vis() {
  set_vertex_decl(debug_vis_decl);
  set_shader(debug_vis_shader);
  // Culling is off so that faces show from both sides whatever their winding.
  set_cull_mode(0);
  debug_vis_prim = D3DPT_TRIANGLELIST;
  common_vb_writer.begin(dyn_vb_draw_prims, D3DPT_TRIANGLELIST, 0, sizeof(DebugVisVertex));
}

void end_draw_debug_vis() {
  // Flushed before culling returns, so the primitives still in the stream go out with it off.
  common_vb_writer.flush(true);
  set_cull_mode(1);
}

// Asks for a whole primitive at once, 48 bytes for a triangle or 32 for a line, before its first
// vertex is written.
static void use_prim(int prim, int bytes) {
  DynVBWriter& w = common_vb_writer;
  if (debug_vis_prim != prim) {
    // The vertices already written belong to the old kind, so they are flushed before the stream
    // begins again with the new one.
    w.flush(true);
    debug_vis_prim = prim;
    w.begin(dyn_vb_draw_prims, prim, 0, sizeof(DebugVisVertex));
  }
  w.reserve(bytes);
}

// Moves the cursor without checking room or counting; the caller reserves first and raises count
// once per primitive.
static void put_vertex(vec4f p, D3dColor c) {
  DebugVisVertex* v = reinterpret_cast<DebugVisVertex*>(common_vb_writer.cur);
  v->x = v_getx(p);
  v->y = v_gety(p);
  v->z = v_getz(p);
  v->color = c;
  common_vb_writer.cur += sizeof(DebugVisVertex);
}

void draw_debug_vis_tri(vec4f a, vec4f b, vec4f c, D3dColor ca, D3dColor cb, D3dColor cc) {
  use_prim(D3DPT_TRIANGLELIST, 3 * sizeof(DebugVisVertex));
  put_vertex(a, ca);
  put_vertex(b, cb);
  put_vertex(c, cc);
  common_vb_writer.count++;
}

void draw_debug_vis_line(vec4f a, vec4f b, D3dColor ca, D3dColor cb) {
  use_prim(D3DPT_LINELIST, 2 * sizeof(DebugVisVertex));
  put_vertex(a, ca);
  put_vertex(b, cb);
  common_vb_writer.count++;
}

// Corner i of the box lo..hi: bit 0 picks x, bit 1 y, bit 2 z from hi.
static vec4f box_corner(vec4f lo, vec4f hi, int i) {
  // Corner 5, binary 101, is (hi.x, lo.y, hi.z).
  return v_make(v_getx(i & 1 ? hi : lo), v_gety(i & 2 ? hi : lo), v_getz(i & 4 ? hi : lo), 1);
}

void draw_debug_vis_solid_box(vec4f a, vec4f b, D3dColor colour, float grow) {
  const vec4f lo = v_sub(v_min(a, b), grow), hi = v_add(v_max(a, b), grow);
  // Each face's four corners in order around it.
  static const int faces[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4},
                                  {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
  for (const auto& f : faces) {
    vec4f p[4];
    for (int i = 0; i < 4; i++) p[i] = box_corner(lo, hi, f[i]);
    // Two triangles share the diagonal p[0]-p[2]: face {0, 2, 3, 1} becomes 0-2-3 and 0-3-1.
    draw_debug_vis_tri(p[0], p[1], p[2], colour, colour, colour);
    draw_debug_vis_tri(p[0], p[2], p[3], colour, colour, colour);
  }
}

void draw_debug_vis_cube(vec4f centre, float half, D3dColor colour) {
  draw_debug_vis_solid_box(centre, centre, colour, half);
}

void draw_debug_vis_wire_box(vec4f a, vec4f b, D3dColor colour) {
  // Each edge is drawn once, from the corner whose bit is clear: corner 0 starts three edges,
  // corner 7 none.
  const vec4f lo = v_min(a, b), hi = v_max(a, b);
  // The 12 edges join corners that differ in one bit.
  for (int i = 0; i < 8; i++)
    for (int bit = 1; bit < 8; bit <<= 1)
      if (!(i & bit)) draw_debug_vis_line(box_corner(lo, hi, i), box_corner(lo, hi, i | bit), colour, colour);
}

// size is the reach on either side of p, so each line is 2 * size long.
void draw_debug_vis_cross_point(vec4f p, float size, D3dColor colour) {
  const vec4f axes[3] = {v_make(size, 0, 0, 0), v_make(0, size, 0, 0), v_make(0, 0, size, 0)};
  for (const vec4f& d : axes) draw_debug_vis_line(v_sub(p, d), v_add(p, d), colour, colour);
}

// polar is measured from +y, azimuth from +x towards +z.
static vec4f sphere_point(vec4f centre, float r, double polar, double azimuth) {
  const double s = std::sin(polar);
  return v_add(centre, v_make(float(r * s * std::cos(azimuth)), float(r * std::cos(polar)),
                              float(r * s * std::sin(azimuth)), 0));
}

void draw_debug_vis_sphere(vec4f centre, float radius, D3dColor colour, int n) {
  if (n < 2) n = 2;
  const double step = M_PI / n;
  const vec4f top = v_add(centre, v_make(0, radius, 0, 0));
  // Each ring point links to its neighbour and to the ring below, the last ring thereby reaching
  // the bottom pole. No ring links upwards, so k == 1 adds the lines to the top. With n = 2 that
  // is one ring of 4 points and 12 lines.
  for (int k = 1; k < n; k++)
    for (int j = 0; j < 2 * n; j++) {
      const vec4f p = sphere_point(centre, radius, k * step, j * step);
      draw_debug_vis_line(p, sphere_point(centre, radius, k * step, (j + 1) * step), colour, colour);
      draw_debug_vis_line(p, sphere_point(centre, radius, (k + 1) * step, j * step), colour, colour);
      if (k == 1) draw_debug_vis_line(p, top, colour, colour);
    }
}

void draw_debug_vis_sphere(const Matrix44& tm, vec4f local, D3dColor colour, int n) {
  // w holds the radius, so it is replaced by 1 to transform the centre as a point.
  const vec4f centre = tm_transform(tm, v_make(v_getx(local), v_gety(local), v_getz(local), 1));
  const float radius = v_getw(local) * v_getx(v_len3(tm.row[0]));
  draw_debug_vis_sphere(centre, radius, colour, n);
}
