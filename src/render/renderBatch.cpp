// Batch states' apply and finish, and the render batch's grouping, replay and reuse.
#include "render/renderBatch.h"

#include <cstring>

#include "core/debug.h"
#include "render/d3dVbuf.h"
#include "render/dynVBWriter.h"
#include "render/shaders.h"
#include "render/texture.h"

// Collects quads as nodes behind per-state groups, then replays them in an order that keeps
// overlapping quads in the sequence they were added. add() picks the group and hands back memory
// for the caller to fill before render(). render() walks the groups, letting each state bind what
// changed and open the shared common_vb_writer, copies the nodes in and finishes the state.
// Nothing is consumed by drawing, so clear() must run before the batch is filled afresh.
StdRenderBatchState crosshair_state;
StdRenderBatchState map_state;

void BaseRenderBatchState::reset() {
  shader = nullptr;
  decl = nullptr;
  texture = nullptr;
}

void BaseRenderBatchState::apply(const BaseRenderBatchState* prev) {
  if (!prev || prev->shader != shader) set_shader(shader);
  if (!prev || prev->decl != decl) set_vertex_decl(decl);
  if (!prev || prev->texture != texture) set_texture(0, texture);
}

void BaseRenderBatchState::finish() { common_vb_writer.flush(true); }

void StdRenderBatchState::apply(const BaseRenderBatchState* prev) {
  BaseRenderBatchState::apply(prev);
  common_vb_writer.begin(dyn_vb_draw_prims, D3DPT_TRIANGLELIST, 0, stride);
}

static vec4f rect_union(vec4f a, vec4f b) {
  // Lanes 0 and 1 take the minimum, lanes 2 and 3 the maximum: (0, 0, 10, 10) and (5, -2, 20, 8)
  // give (0, -2, 20, 10).
  const vec4f maxLanes = v_make_bits(0, 0, ~0u, ~0u);
  return _mm_or_ps(_mm_andnot_ps(maxLanes, _mm_min_ps(a, b)), _mm_and_ps(maxLanes, _mm_max_ps(a, b)));
}

void* RenderBatch::add(BaseRenderBatchState* state, vec4f rect, int bytes, int prims) {
  G_ASSERT(bytes >= 0);
  RenderBatchNode* ne = static_cast<RenderBatchNode*>(arena.alloc(sizeof(RenderBatchNode) + size_t(bytes), 4));
  G_ASSERT(ne);
  ne->rect = rect;
  ne->bytes = bytes;
  ne->prims = prims;
  ne->next = nullptr;

  // Searches from the newest group back, so a quad may slip under later groups it does not touch.
  // The first overlap with a group of another state ends the search, since joining anything older
  // would draw the quad too early.
  for (int i = groups.size() - 1; i >= 0; i--) {
    RenderBatchGroup& g = groups[i];
    if (g.state == state) {
      g.rect = rect_union(g.rect, rect);
      g.last->next = ne;
      g.last = ne;
      return ne->vertexData();
    }
    // The union only rejects quickly; it can cover gaps between nodes, so each node is tested
    // before a new group is forced.
    if (batch_rects_overlap(rect, g.rect))
      for (RenderBatchNode* n = g.first; n; n = n->next)
        if (batch_rects_overlap(rect, n->rect)) goto new_group;  // must draw after n
  }
new_group:
  groups.push_back(RenderBatchGroup{rect, state, ne, ne});
  return ne->vertexData();
}

void RenderBatch::render() {
  DynVBWriter& w = common_vb_writer;
  const BaseRenderBatchState* prev = nullptr;
  for (RenderBatchGroup& g : groups) {
    g.state->apply(prev);
    for (RenderBatchNode* n = g.first; n; n = n->next) {
      G_ASSERT(w.startPtr);
      // A node is copied whole or not at all, so the stream is flushed early when the rest of it
      // is too short.
      if (n->bytes > w.bytesLeft()) {
        w.flush(false);
        if (n->bytes > w.bytesLeft()) fatal("batch vertex buffer is not large enough");
      }
      std::memcpy(w.cur, n->vertexData(), size_t(n->bytes));
      w.cur += n->bytes;
      w.count += n->prims;
    }
    g.state->finish();
    prev = g.state;
  }
}

void RenderBatch::clear() {
  groups.clear();
  for (AccumAlloc::Block* b = arena.head; b; b = b->next) b->cur = b->dataStart();
}
