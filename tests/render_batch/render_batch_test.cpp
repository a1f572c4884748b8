// Render batches and the dynamic vertex writer: grouping in painter's order, the
// overlap rule, node layout and arena reuse, replay through the ring of buffers.
#include "render/renderBatch.h"

#include "render/d3dVbuf.h"
#include "render/shaders.h"
#include "render/texture.h"

#include "render_fixture.h"

namespace {

using rtest::Renderer;

vec4f rect(float x0, float y0, float x1, float y1) { return v_make(x0, y0, x1, y1); }

// Each node's data holds one tag byte so the groups' contents can be read back.
void add_tagged(RenderBatch& b, BaseRenderBatchState* s, vec4f r, char tag) {
  *static_cast<char*>(b.add(s, r, 1, 0)) = tag;
}

// Gives one string per group in drawing order, with its nodes' tags in list order. "AC", "B" thus
// says that the third element joined the first one's group.
std::vector<std::string> group_contents(RenderBatch& b) {
  std::vector<std::string> out;
  for (const RenderBatchGroup& g : b.groups) {
    std::string s;
    for (RenderBatchNode* n = g.first; n; n = n->next) s += *static_cast<char*>(n->vertexData());
    out.push_back(s);
  }
  return out;
}

// The order of the arguments matters. The results agree with a.x0 <= c.x1 and a.x1 > c.x0, and the
// same for y, so touching counts on a's low edges but not on its high ones.
TEST(RenderBatchRects, OverlapIsOneSidedAtTouchingEdges) {
  struct Case {
    vec4f a, c;
    bool overlap;
  } cases[] = {
      {rect(0, 0, 10, 10), rect(5, 5, 15, 15), true},
      {rect(10, 0, 20, 10), rect(0, 0, 10, 10), true},    // a's left edge on c's right edge
      {rect(0, 10, 10, 20), rect(0, 0, 10, 10), true},    // a's top edge on c's bottom edge
      {rect(0, 0, 10, 10), rect(10, 0, 20, 10), false},   // a's right edge on c's left edge
      {rect(0, 0, 10, 10), rect(0, 10, 10, 20), false},   // a's bottom edge on c's top edge
      {rect(0, 0, 10, 10), rect(20, 20, 30, 30), false},
      {rect(2, 2, 3, 3), rect(0, 0, 10, 10), true},       // inside
  };
  for (const Case& k : cases)
    EXPECT_EQ(batch_rects_overlap(k.a, k.c), k.overlap)
        << v_getx(k.a) << "," << v_gety(k.a) << " vs " << v_getx(k.c) << "," << v_gety(k.c);
}

TEST(RenderBatchGroups, MergeAcrossUnrelatedElementsAndKeepPaintersOrder) {
  // The three states hold equal values, yet they form separate groups: what counts is which state
  // object an element was added with.
  StdRenderBatchState s1, s2, s3;
  struct Step {
    BaseRenderBatchState* state;
    vec4f r;
  };
  // Elements are tagged A, B, C in the order of the steps, and groups lists the expected contents.
  // In "C over B" the third element overlaps B at 12..15, so joining A's group would paint it too
  // early. In the last case D could join A, but C lies in between and covers 6..7.
  struct Case {
    const char* what;
    std::vector<Step> steps;
    std::vector<std::string> groups;
  } cases[] = {
      {"separate B",
       {{&s1, rect(0, 0, 10, 10)}, {&s2, rect(20, 0, 30, 10)}, {&s1, rect(40, 0, 50, 10)}},
       {"AC", "B"}},
      {"C over B",
       {{&s1, rect(0, 0, 10, 10)}, {&s2, rect(5, 5, 15, 15)}, {&s1, rect(12, 12, 20, 20)}},
       {"A", "B", "C"}},
      // B's group spans two nodes; C lies between them, over the group's rect only.
      {"C in B's gap",
       {{&s1, rect(0, 0, 10, 10)},
        {&s2, rect(20, 0, 30, 10)},
        {&s2, rect(60, 0, 70, 10)},
        {&s1, rect(40, 0, 50, 10)}},
       {"AD", "BC"}},
      {"older group blocks",
       {{&s1, rect(0, 0, 10, 10)}, {&s2, rect(100, 0, 110, 10)}, {&s3, rect(5, 5, 8, 8)}, {&s1, rect(6, 6, 7, 7)}},
       {"A", "B", "C", "D"}},
  };
  for (const Case& k : cases) {
    RenderBatch b;
    char tag = 'A';
    for (const Step& s : k.steps) add_tagged(b, s.state, s.r, tag++);
    // In "C in B's gap" the group of B and C spans x 20..70 and D lies at 40..50. D still joins A,
    // so the group's rectangle alone does not block it; the single nodes decide.
    EXPECT_EQ(group_contents(b), k.groups) << k.what;
  }

  RenderBatch b;
  add_tagged(b, &s1, rect(0, 0, 10, 10), 'A');
  add_tagged(b, &s1, rect(-5, 2, 4, 30), 'B');
  float r[4];
  // A group's rectangle grows to the union of its nodes: the smaller of 0 and -5, the larger of 10
  // and 30.
  v_stu(r, b.groups[0].rect);
  EXPECT_EQ(std::vector<float>(r, r + 4), (std::vector<float>{-5, 0, 10, 30}));
}

TEST(RenderBatchGroups, NodesAreAlignedAndArenaIsReusedAfterClear) {
  StdRenderBatchState s;
  RenderBatch b;
  std::vector<void*> first;
  for (int i = 0; i < 50; i++) {
    // Sizes from 20 to 69 are mostly no multiples of 16, so the aligned results show that the
    // arena pads between nodes.
    void* p = b.add(&s, rect(float(i), 0, float(i + 1), 1), 20 + i, 1);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u);
    // The vertex data follows its node's 32-byte header, and last is the node just added.
    EXPECT_EQ(static_cast<char*>(p) - static_cast<char*>(static_cast<void*>(b.groups[0].last)), 32);
    first.push_back(p);
  }
  size_t total = b.arena.totalSize();
  b.clear();
  EXPECT_EQ(b.groups.size(), 0);
  // After clear the same sequence of sizes gets the same addresses, so pointers from before clear
  // must not be used any more: new nodes overwrite their data.
  for (int i = 0; i < 50; i++) EXPECT_EQ(b.add(&s, rect(float(i), 0, float(i + 1), 1), 20 + i, 1), first[i]);
  EXPECT_EQ(b.arena.totalSize(), total);

  // Frames of the same size take no more memory once the blocks exist.
  RenderBatch small(1024);
  for (int frame = 0; frame < 3; frame++) {
    small.clear();
    for (int i = 0; i < 100; i++) small.add(&s, rect(float(i), 0, float(i + 1), 1), 40, 1);
    if (frame == 0) total = small.arena.totalSize();
    EXPECT_EQ(small.arena.totalSize(), total);
  }
  EXPECT_GT(total, 1024u);
}

// Triangles of the recorded draws, one float per vertex (a 4-byte vertex).
std::vector<float> draw_values(const std::vector<const D3dCallRecord*>& draws) {
  std::vector<float> v;
  for (const D3dCallRecord* d : draws) {
    size_t n = d->vertices.size() / 4;
    size_t at = v.size();
    v.resize(at + n);
    std::memcpy(v.data() + at, d->vertices.data(), n * 4);
  }
  return v;
}

TEST_F(Renderer, BatchRendersGroupsInOrderThroughTheWriter) {
  StdRenderBatchState s1, s2;
  // A stride of 4 makes a vertex a single float, and a triangle's 12 bytes hold three equal values
  // that identify it.
  s1.stride = s2.stride = 4;
  RenderBatch b;
  auto add = [&](StdRenderBatchState* s, vec4f r, float value) {
    float* v = static_cast<float*>(b.add(s, r, 12, 1));
    v[0] = v[1] = v[2] = value;
  };
  add(&s1, rect(0, 0, 10, 10), 1);
  add(&s2, rect(20, 0, 30, 10), 2);
  add(&s1, rect(40, 0, 50, 10), 3);
  ASSERT_EQ(d3d->BeginScene(), D3D_OK);
  start_recording();
  b.render();
  auto draws = stop_recording("DrawPrimitive");
  d3d->EndScene();
  ASSERT_EQ(draws.size(), 2u);
  // The first and third elements share a state and do not meet the second, so they go out as one
  // draw of two triangles. Both draws start at vertex 0, because each gets a buffer of its own.
  EXPECT_EQ(draws[0]->args, (std::vector<int64_t>{D3DPT_TRIANGLELIST, 0, 2}));
  EXPECT_EQ(draws[1]->args, (std::vector<int64_t>{D3DPT_TRIANGLELIST, 0, 1}));
  EXPECT_EQ(draw_values(draws), (std::vector<float>{1, 1, 1, 3, 3, 3, 2, 2, 2}));
  EXPECT_EQ(common_vb_writer.startPtr, nullptr);
  EXPECT_EQ(common_vb_writer.renderFunc, nullptr);
  // Two draws moved the ring on by two buffers.
  EXPECT_EQ(common_vb_writer.curVB, 2);
  // The batch keeps its contents until cleared.
  EXPECT_EQ(b.groups.size(), 2);
}

// Each group draws with its own state: apply sets the shader, declaration and
// texture that differ from the group before, and nothing that is the same.
TEST_F(Renderer, EachGroupDrawsWithItsOwnShaderDeclarationAndTexture) {
  // Both declarations describe a 4-byte vertex and differ only in the usage, which is enough to
  // get two declaration objects.
  static const VsdElement pos1[] = {VSD_ELEM(0, 0, VSDT_FLOAT1, VSDU_POSITION, 0), VSD_END};
  static const VsdElement pos2[] = {VSD_ELEM(0, 0, VSDT_FLOAT1, VSDU_TEXCOORD, 0), VSD_END};
  // A define list is name, NUL, value, NUL, and an empty string at the end, here supplied by the
  // literal's own NUL. Without the space before the 1, \01 would be read as a single character.
  static const char shadow[] = "SHADOW\0 1\0";
  Shader* sh1 = create_shader("font.sh", nullptr);
  Shader* sh2 = create_shader("font.sh", shadow);
  IDirect3DVertexDeclaration9* d1 = get_vertex_decl(pos1);
  IDirect3DVertexDeclaration9* d2 = get_vertex_decl(pos2);
  Texture* t1 = create_managed_texture(4, 4);
  Texture* t2 = create_managed_texture(4, 4);
  ASSERT_TRUE(sh1 && sh2 && sh1 != sh2 && d1 && d2 && d1 != d2 && t1 && t2);
  // s3 shares shader and declaration with s2 and the texture with s1, so between the second and
  // third group only the texture should change.
  StdRenderBatchState s1(sh1, d1, 4, t1), s2(sh2, d2, 4, t2), s3(sh2, d2, 4, t1);
  RenderBatch b;
  for (auto [st, x] : {std::pair{&s1, 0.0f}, std::pair{&s2, 20.0f}, std::pair{&s3, 40.0f}})
    static_cast<float*>(b.add(st, rect(x, 0, x + 10, 10), 12, 1))[0] = x;
  ASSERT_EQ(d3d->BeginScene(), D3D_OK);
  start_recording();
  b.render();
  d3d->EndScene();
  struct Bound {
    int64_t ps, decl, tex;
    bool operator==(const Bound&) const = default;
  };
  auto handle = [](const void* p) { return int64_t(intptr_t(p)); };
  // The -1 marks what has not been set yet, so a draw before its state calls could not match the
  // expected handles.
  Bound cur{-1, -1, -1};
  std::vector<Bound> at_draw;
  int decl_sets = 0, shader_sets = 0;
  // Replays the recorded calls while tracking what is bound, and notes it at each draw. The
  // recording is dropped only afterwards, since this loop reads the records directly.
  for (const D3dCallRecord& r : d3d_recorded_calls) {
    if (r.method == "SetPixelShader") cur.ps = r.args[0], shader_sets++;
    if (r.method == "SetVertexDeclaration") cur.decl = r.args[0], decl_sets++;
    if (r.method == "SetTexture" && r.args[0] == 0) cur.tex = r.args[1];
    if (r.method == "DrawPrimitive") at_draw.push_back(cur);
  }
  rtenv::drop_recording();
  std::vector<Bound> want = {{handle(sh1->ps), handle(d1), handle(t1->tex)},
                             {handle(sh2->ps), handle(d2), handle(t2->tex)},
                             {handle(sh2->ps), handle(d2), handle(t1->tex)}};
  EXPECT_TRUE(at_draw == want);
  EXPECT_EQ(decl_sets, 2) << "the third group keeps the second's declaration";
  EXPECT_EQ(shader_sets, 2) << "and its shader";
  release_texture(t1);
  release_texture(t2);
  destroy_shader(sh1);
  destroy_shader(sh2);
}

TEST_F(Renderer, EmptyBatchDrawsNothing) {
  RenderBatch b;
  start_recording();
  b.render();
  EXPECT_TRUE(stop_recording("DrawPrimitive").empty());
  EXPECT_EQ(common_vb_writer.startPtr, nullptr);
  // With nothing to draw, the ring stays at its first buffer.
  EXPECT_EQ(common_vb_writer.curVB, 0);
}

TEST_F(Renderer, NodeOfAWholeBufferFitsAndLargerIsFatal) {
  StdRenderBatchState s;
  s.stride = 4;
  RenderBatch b;
  // The first node leaves 65536 - 12 = 65524 bytes, too few for the second, although that one fits
  // an empty buffer exactly. The bytes are zeroed because add returns memory for the caller to
  // fill.
  std::memset(b.add(&s, rect(0, 0, 1, 1), 12, 1), 0, 12);
  std::memset(b.add(&s, rect(0, 0, 1, 1), 65536, 1), 0, 65536);
  ASSERT_EQ(d3d->BeginScene(), D3D_OK);
  start_recording();
  b.render();
  auto draws = stop_recording("DrawPrimitive");
  d3d->EndScene();
  ASSERT_EQ(draws.size(), 2u);  // the big node went into a fresh buffer
  // The primitive count comes from add, not from the size: even the 65536-byte node is drawn as
  // one triangle.
  EXPECT_EQ(draws[0]->args[2], 1);
  EXPECT_EQ(draws[1]->args[2], 1);

  RenderBatch big;
  std::memset(big.add(&s, rect(0, 0, 1, 1), 65537, 1), 0, 65537);
  EXPECT_EXIT(big.render(), ::testing::ExitedWithCode(100), "batch vertex buffer is not large enough");
}

TEST_F(Renderer, WriterFlushRotatesOnlyWhenDataIsPending) {
  DynVBWriter& w = common_vb_writer;
  ASSERT_EQ(w.vbufs.size(), 4);
  ASSERT_EQ(d3d->BeginScene(), D3D_OK);
  start_recording();
  // Begin opens the stream with the write position at its start. With nothing written,
  // flush(false) leaves it open and flush(true) closes it; neither draws nor moves to the next
  // buffer.
  w.begin(dyn_vb_draw_prims, D3DPT_TRIANGLELIST, 0, 4);
  EXPECT_EQ(w.cur, w.startPtr);
  w.flush(false);
  EXPECT_EQ(w.curVB, 0);
  EXPECT_NE(w.startPtr, nullptr);
  w.flush(true);
  EXPECT_EQ(w.curVB, 0);
  EXPECT_EQ(w.startPtr, nullptr);
  EXPECT_TRUE(d3d_recorded("DrawPrimitive").empty());

  // More than a buffer's worth, written as callers do: a draw per full buffer, round the ring.
  w.begin(dyn_vb_draw_prims, D3DPT_TRIANGLELIST, 0, 4);
  // 5 * 65536 / 12 is 27306 triangles. A buffer holds 5461 of them, five hold 27305, and the last
  // one needs a sixth draw.
  for (int i = 0; i < 5 * 65536 / 12; i++) {
    // The space is reserved before cur is read, because a full buffer is drawn at this point and
    // cur moves to the next one.
    w.reserve(12);
    float* v = reinterpret_cast<float*>(w.cur);
    v[0] = v[1] = v[2] = float(i);
    // The writer does not see what is stored, so the caller moves the position by the bytes
    // written and counts the triangles.
    w.cur += 12;
    w.count++;
  }
  w.flush(true);
  auto draws = stop_recording("DrawPrimitive");
  d3d->EndScene();
  ASSERT_EQ(draws.size(), 6u);
  EXPECT_EQ(draws[0]->args[2], 65536 / 12);
  // Six draws around a ring of four buffers end at index 2.
  EXPECT_EQ(w.curVB, 6 % 4);
  auto sets = d3d_recorded("SetStreamSource");
  ASSERT_GE(sets.size(), 2u);
  EXPECT_NE(sets[0]->args[1], sets[1]->args[1]);  // consecutive draws use different buffers
  std::vector<float> values = draw_values(draws);
  ASSERT_EQ(values.size(), size_t(5 * 65536 / 12) * 3);
  // The values stay far below 2^24, so a float holds them exactly and the comparison shows that no
  // triangle was lost at a buffer change.
  EXPECT_EQ(values.back(), float(5 * 65536 / 12 - 1));
}

TEST_F(Renderer, WriterMisuseIsFatal) {
  DynVBWriter& w = common_vb_writer;
  w.begin(dyn_vb_draw_prims, D3DPT_TRIANGLELIST, 0, 4);
  EXPECT_EXIT(w.begin(dyn_vb_draw_prims, D3DPT_TRIANGLELIST, 0, 4), ::testing::ExitedWithCode(100),
              "dynVBWriter\\([0-9]+\\): failed ASSERT\\(!startPtr\\)");
  EXPECT_EXIT(w.release(), ::testing::ExitedWithCode(100), "dynVBWriter\\([0-9]+\\): failed ASSERT\\(!startPtr\\)");
  // The fatal calls ended only their child processes, so the stream begun above is still open
  // here. It is closed because release accepts only a closed one.
  w.flush(true);
  // A writer that was given no buffers cannot begin.
  DynVBWriter empty;
  EXPECT_EXIT(empty.begin(dyn_vb_draw_prims, D3DPT_TRIANGLELIST, 0, 4), ::testing::ExitedWithCode(100),
              "dynVBWriter\\([0-9]+\\): failed ASSERT\\(!vbufs.empty\\(\\)\\)");
}

}  // namespace
