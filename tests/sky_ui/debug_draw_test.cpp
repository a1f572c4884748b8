// Debug drawing: the stream restarts when triangles and lines alternate, full
// buffers are drawn and continued, and the boxes, crosses and spheres hold the
// right primitives.
#include "render/debugDraw.h"

#include <cmath>
#include <map>
#include <set>

#include "sky_ui_fixture.h"

namespace {

// One recorded DrawPrimitive call. v may hold more vertices than count uses; all_of cuts off the
// rest.
struct Draw {
  int type, count;
  std::vector<DebugVisVertex> v;
};

class DebugDraw : public skytest::DeviceTest {
 protected:
  // The device must exist before the debug drawing is set up, and TearDown undoes the two in
  // reverse order.
  void SetUp() override {
    DeviceTest::SetUp();
    init_debug_vis();
  }
  void TearDown() override {
    close_debug_vis();
    DeviceTest::TearDown();
  }
  // Draws fn between start and end and returns the draws it made.
  template <class Fn> std::vector<Draw> record(Fn&& fn) {
    // Recording starts before the pass and stops after its end, so the draw that
    // end_draw_debug_vis makes for the last, partly filled batch is captured too.
    start_recording();
    start_draw_debug_vis();
    fn();
    end_draw_debug_vis();
    std::vector<Draw> out;
    for (const D3dCallRecord* d : stop_recording("DrawPrimitive")) {
      // Three position floats and a 4-byte colour make 16 bytes. Below, argument 0 of the call is
      // the primitive type and argument 2 the primitive count.
      EXPECT_EQ(d->stride, 16u);
      out.push_back({int(d->args[0]), int(d->args[2]), skytest::vertices_of<DebugVisVertex>(d)});
    }
    return out;
  }
  // All vertices of the draws, which must all be of one type.
  static std::vector<DebugVisVertex> all_of(const std::vector<Draw>& draws, int type, int* prims) {
    std::vector<DebugVisVertex> v;
    *prims = 0;
    for (const Draw& d : draws) {
      EXPECT_EQ(d.type, type);
      *prims += d.count;
      // Type 4 is D3DPT_TRIANGLELIST with three vertices per primitive; lines have two. The min
      // keeps the range inside a record shorter than its count. Draws are joined in order, so
      // primitive i starts at the same index whichever draw held it.
      v.insert(v.end(), d.v.begin(), d.v.begin() + std::min<size_t>(d.v.size(), size_t(d.count) * (type == 4 ? 3 : 2)));
    }
    return v;
  }
};

TEST_F(DebugDraw, StartSetsNoCullingAndEndRestoresIt) {
  start_recording();
  start_draw_debug_vis();
  EXPECT_EQ(debug_vis_prim, D3DPT_TRIANGLELIST);
  end_draw_debug_vis();
  auto states = stop_recording("SetRenderState");
  std::vector<int64_t> cull;
  for (const D3dCallRecord* r : states)
    if (r->args[0] == D3DRS_CULLMODE) cull.push_back(r->args[1]);
  // Exactly two changes of the cull mode are allowed: off at the start, back on at the end.
  ASSERT_EQ(cull.size(), 2u);
  EXPECT_EQ(cull[0], D3DCULL_NONE);
  EXPECT_NE(cull[1], D3DCULL_NONE);
}

TEST_F(DebugDraw, AlternatingKindsRestartTheStream) {
  const vec4f a = v_make(0, 0, 0, 1), b = v_make(1, 0, 0, 1), c = v_make(0, 1, 0, 1);
  // Neighbours of one kind share a draw and each change of kind starts a new one: two triangles, a
  // line, a triangle, two lines make four draws.
  auto draws = record([&] {
    draw_debug_vis_tri(a, b, c, 0xFF0000FF, 0xFF00FF00, 0xFFFF0000);
    draw_debug_vis_tri(a, c, b, 1, 2, 3);
    draw_debug_vis_line(a, b, 4, 5);
    draw_debug_vis_tri(b, c, a, 6, 7, 8);
    draw_debug_vis_line(c, a, 9, 10);
    draw_debug_vis_line(b, a, 11, 12);
  });
  ASSERT_EQ(draws.size(), 4u);
  const int want[4][2] = {{D3DPT_TRIANGLELIST, 2}, {D3DPT_LINELIST, 1}, {D3DPT_TRIANGLELIST, 1}, {D3DPT_LINELIST, 2}};
  for (int i = 0; i < 4; i++) {
    EXPECT_EQ(draws[i].type, want[i][0]) << i;
    EXPECT_EQ(draws[i].count, want[i][1]) << i;
  }
  // A colour per vertex, positions as given.
  EXPECT_EQ(draws[0].v[0].color.u, 0xFF0000FFu);
  EXPECT_EQ(draws[0].v[2].color.u, 0xFFFF0000u);
  // Vertex 4 is the second corner of the second triangle, which is c.
  EXPECT_EQ(draws[0].v[4].y, 1.0f);
  EXPECT_EQ(draws[1].v[1].color.u, 5u);
  EXPECT_EQ(draws[3].v[3].color.u, 12u);
  EXPECT_EQ(draws[3].v[2].x, 1.0f);
}

TEST_F(DebugDraw, AFullBufferIsDrawnAndTheStreamGoesOn) {
  // 3000 triangles split into 1365 + 1365 + 270, hence three draws.
  const int n = 3000;  // 48 bytes each: 1365 fit in one 64 KiB buffer
  auto draws = record([&] {
    for (int i = 0; i < n; i++)
      draw_debug_vis_tri(v_make(float(i), 0, 0, 1), v_make(float(i), 1, 0, 1), v_make(float(i), 0, 1, 1), i, i, i);
  });
  ASSERT_EQ(draws.size(), 3u);
  int prims = 0;
  auto v = all_of(draws, D3DPT_TRIANGLELIST, &prims);
  EXPECT_EQ(prims, n);
  EXPECT_EQ(draws[0].count, 65536 / 48);
  // The colour carries the triangle's number, so one lost, repeated or reordered where a buffer
  // ends shows up as a mismatch.
  for (int i = 0; i < n; i++) ASSERT_EQ(v[size_t(i) * 3 + 2].color.u, uint32_t(i));
}

TEST_F(DebugDraw, BoxesAndCrossesHaveTheirPrimitives) {
  int prims = 0;
  // Solid box from min - grow to max + grow: every vertex on a corner, every face two triangles.
  auto solid = all_of(record([] { draw_debug_vis_solid_box(v_make(2, 5, 1, 1), v_make(1, 3, 4, 1), 0xFF123456, 0.5f); }),
                      D3DPT_TRIANGLELIST, &prims);
  // The corners are given unordered: x 2 and 1 must be sorted to 1 and 2 before growing by 0.5 to
  // 0.5 and 2.5. Growing them unsorted would shrink that axis instead.
  EXPECT_EQ(prims, 12);
  std::map<int, int> facePerAxis;  // triangles whose vertices share one coordinate
  for (size_t t = 0; t < solid.size(); t += 3) {
    for (size_t k = 0; k < 3; k++) {
      const DebugVisVertex& p = solid[t + k];
      EXPECT_TRUE(p.x == 0.5f || p.x == 2.5f) << p.x;
      EXPECT_TRUE(p.y == 2.5f || p.y == 5.5f) << p.y;
      EXPECT_TRUE(p.z == 0.5f || p.z == 4.5f) << p.z;
      EXPECT_EQ(p.color.u, 0xFF123456u);
    }
    const DebugVisVertex &a = solid[t], &b = solid[t + 1], &c = solid[t + 2];
    if (a.x == b.x && b.x == c.x) facePerAxis[0]++;
    if (a.y == b.y && b.y == c.y) facePerAxis[1]++;
    if (a.z == b.z && b.z == c.z) facePerAxis[2]++;
  }
  // Each axis has two faces of two triangles, so four per axis. A triangle collapsed to a point
  // would count for all three axes and break the totals.
  EXPECT_EQ(facePerAxis, (std::map<int, int>{{0, 4}, {1, 4}, {2, 4}}));

  // The cube is the solid box around its centre.
  auto cube = all_of(record([] { draw_debug_vis_cube(v_make(1, 1, 1, 1), 2, 7); }), D3DPT_TRIANGLELIST, &prims);
  EXPECT_EQ(prims, 12);
  // The size is half an edge: 2 around 1 puts the sides at -1 and 3.
  for (const DebugVisVertex& p : cube) EXPECT_TRUE(std::fabs(p.x - 1) == 2 && std::fabs(p.z - 1) == 2);

  // Wire box: 12 distinct axis-parallel edges between corners.
  auto wire = all_of(record([] { draw_debug_vis_wire_box(v_make(3, 0, 0, 1), v_make(0, 2, 1, 1), 9); }),
                     D3DPT_LINELIST, &prims);
  EXPECT_EQ(prims, 12);
  // Each edge is stored as its smaller and larger ends, so one drawn twice, even backwards,
  // collapses into a single entry and the size falls below 12.
  std::set<std::vector<float>> edges;
  std::map<int, int> perAxis;
  for (size_t i = 0; i < wire.size(); i += 2) {
    const DebugVisVertex &a = wire[i], &b = wire[i + 1];
    int changed = (a.x != b.x) + (a.y != b.y) + (a.z != b.z);
    EXPECT_EQ(changed, 1);
    perAxis[a.x != b.x ? 0 : a.y != b.y ? 1 : 2]++;
    edges.insert({std::min(a.x, b.x), std::min(a.y, b.y), std::min(a.z, b.z), std::max(a.x, b.x), std::max(a.y, b.y),
                  std::max(a.z, b.z)});
  }
  EXPECT_EQ(edges.size(), 12u);
  EXPECT_EQ(perAxis, (std::map<int, int>{{0, 4}, {1, 4}, {2, 4}}));

  auto cross = all_of(record([] { draw_debug_vis_cross_point(v_make(1, 2, 3, 1), 0.5f, 1); }), D3DPT_LINELIST, &prims);
  ASSERT_EQ(prims, 3);
  // The size is the reach from the centre along each axis: 0.5 around x 1 gives a line from 0.5 to
  // 1.5.
  const float want[3][6] = {{0.5f, 2, 3, 1.5f, 2, 3}, {1, 1.5f, 3, 1, 2.5f, 3}, {1, 2, 2.5f, 1, 2, 3.5f}};
  for (int i = 0; i < 3; i++) {
    const DebugVisVertex &a = cross[size_t(i) * 2], &b = cross[size_t(i) * 2 + 1];
    EXPECT_EQ((std::vector<float>{a.x, a.y, a.z, b.x, b.y, b.z}),
              (std::vector<float>(want[i], want[i] + 6)));
  }
}

TEST_F(DebugDraw, SpheresAreRingsAndMeridiansOnTheSurface) {
  struct Case {
    int n;
    // For n 3 this is 2 x 6 x 2 + 6 = 30 and for n 8 it is 7 x 16 x 2 + 16 = 240. n 1 is raised to
    // 2, so both give 12.
    int lines;  // (n - 1) rings x 2n x 2, plus 2n up to the top pole
  } cases[] = {{1, 12}, {2, 12}, {3, 30}, {8, 240}};
  for (const Case& c : cases) {
    int prims = 0;
    auto v = all_of(record([&] { draw_debug_vis_sphere(v_make(1, 2, 3, 1), 2.0f, 5, c.n); }), D3DPT_LINELIST, &prims);
    EXPECT_EQ(prims, c.lines) << c.n;
    int poles = 0;
    for (const DebugVisVertex& p : v) {
      float r = std::sqrt((p.x - 1) * (p.x - 1) + (p.y - 2) * (p.y - 2) + (p.z - 3) * (p.z - 3));
      EXPECT_NEAR(r, 2.0f, 1e-5f) << c.n;
      // Centre y 2 and radius 2 put the poles at y 4 and 0.
      if (std::fabs(p.y - 4) < 1e-5f || std::fabs(p.y) < 1e-5f) poles++;
    }
    // Each segment to a pole has one end on it, so two poles get 4n vertices: 12 for n 3, and 8
    // for n 1, which counts as 2.
    EXPECT_EQ(poles, 4 * std::max(c.n, 2)) << c.n;  // 2n segments to each pole
  }
  // n 1 as n 2: one ring at the equator of four segments.
  int prims = 0;
  auto v = all_of(record([] { draw_debug_vis_sphere(v_zero(), 1.0f, 5, 1); }), D3DPT_LINELIST, &prims);
  int equator = 0;
  // Both ends must be at height 0, which leaves out the meridian segments because they end at a
  // pole.
  for (size_t i = 0; i < v.size(); i += 2)
    if (std::fabs(v[i].y) < 1e-6f && std::fabs(v[i + 1].y) < 1e-6f) equator++;
  EXPECT_EQ(equator, 4);
}

TEST_F(DebugDraw, TransformedSphereMovesAndScales) {
  Matrix44 tm = tm_rot_y(0.4f);
  // The rows are scaled before the position is set, so the sphere grows three times while its
  // translation stays as given.
  for (int i = 0; i < 3; i++) tm.row[i] = v_mul(tm.row[i], 3.0f);
  tm.pos = v_make(10, 0, -5, 1);
  int prims = 0;
  auto v = all_of(record([&] { draw_debug_vis_sphere(tm, v_make(1, 0, 0, 0.5f), 5, 4); }), D3DPT_LINELIST, &prims);
  // With n 4 there are 3 rings of 8 steps, two lines per step, plus 8 lines to the top pole: 56.
  EXPECT_EQ(prims, 3 * 8 * 2 + 8);
  // The w of the sphere argument is its radius, 0.5, so the centre is transformed with w 1 instead
  // to take the translation. The scale of 3 makes the expected radius 1.5.
  const vec4f centre = tm_transform(tm, v_make(1, 0, 0, 1));
  for (const DebugVisVertex& p : v) {
    float dx = p.x - v_getx(centre), dy = p.y - v_gety(centre), dz = p.z - v_getz(centre);
    EXPECT_NEAR(std::sqrt(dx * dx + dy * dy + dz * dz), 1.5f, 1e-4f);
  }
}

}  // namespace
