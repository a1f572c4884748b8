// Render batches: 2-D quads from many callers collected in painter's order, grouped
// by batch state where the order allows, and replayed through the shared vertex
// stream. The batch states know the shader, declaration, texture and stride.
#pragma once
#include "cont/zu_dynArray.h"
#include "core/accumAlloc.h"
#include "core/vec4f.h"
#include "d3d9/d3d9.h"

struct Shader;
struct Texture;

class BaseRenderBatchState {
 public:
  Shader* shader = nullptr;
  IDirect3DVertexDeclaration9* decl = nullptr;
  int stride = 0;
  Texture* texture = nullptr;

  BaseRenderBatchState() = default;
  BaseRenderBatchState(Shader* s, IDirect3DVertexDeclaration9* d, int st, Texture* t)
      : shader(s), decl(d), stride(st), texture(t) {}
  virtual ~BaseRenderBatchState() = default;
  virtual void reset();  // shader, declaration and texture null; the stride stays
  // Sets what differs from prev (everything when prev is null).
  virtual void apply(const BaseRenderBatchState* prev);
  virtual void finish();  // final flush of the shared vertex stream
};

// Also begins the shared stream as a triangle list of the state's stride.
class StdRenderBatchState : public BaseRenderBatchState {
 public:
  using BaseRenderBatchState::BaseRenderBatchState;
  void apply(const BaseRenderBatchState* prev) override;
};

// Allocated in the batch's arena, followed directly by its vertex data.
struct alignas(16) RenderBatchNode {
  vec4f rect;  // x0, y0, x1, y1: the screen area the node covers
  int bytes;
  int prims;
  RenderBatchNode* next;  // next node of the same group

  void* vertexData() { return this + 1; }
};
static_assert(sizeof(RenderBatchNode) == 32, "vertex data follows a 32-byte node");

struct RenderBatchGroup {
  vec4f rect;  // union of the nodes' rects
  BaseRenderBatchState* state;
  RenderBatchNode* first;
  RenderBatchNode* last;
};

class RenderBatch {
 public:
  AccumAlloc arena;
  DynArray<RenderBatchGroup> groups;  // in drawing order

  RenderBatch() : RenderBatch(0x8000) {}
  explicit RenderBatch(unsigned blockSize) : arena(blockSize) {}
  RenderBatch(const RenderBatch&) = delete;
  RenderBatch& operator=(const RenderBatch&) = delete;

  // Where the caller writes exactly bytes of vertex data for prims primitives in rect.
  void* add(BaseRenderBatchState* state, vec4f rect, int bytes, int prims);
  void render();  // everything, in order; the batch keeps its contents
  void clear();   // drops the groups and rewinds the arena (no memory is returned)
};

// a.x0 <= c.x1, a.y0 <= c.y1, a.x1 > c.x0, a.y1 > c.y0: touching a's left or top edge
// to c's right or bottom edge counts, the other way round does not.
inline bool batch_rects_overlap(vec4f a, vec4f c) {
  int le = _mm_movemask_ps(_mm_cmple_ps(a, _mm_shuffle_ps(c, c, _MM_SHUFFLE(3, 2, 3, 2)))) & 3;
  int gt = _mm_movemask_ps(_mm_cmpgt_ps(a, _mm_shuffle_ps(c, c, _MM_SHUFFLE(1, 0, 1, 0)))) & 12;
  return (le | gt) == 15;
}

extern StdRenderBatchState crosshair_state;
extern StdRenderBatchState map_state;
