// The dynamic vertex writer: ring creation and release, begin, and the flush that
// draws the pending data and moves on to a freshly discarded buffer.
#include "render/dynVBWriter.h"

#include "core/debug.h"
#include "render/d3dRender.h"

// Keeps one buffer of the ring locked while a batch is written. begin stores the draw callback and
// locks the current buffer, callers write at cur and raise count, and flush unlocks, draws and
// steps on. A non-final flush locks again at once so writing can go on; a final one ends the batch
// and must come before the next begin.
DynVBWriter common_vb_writer;

void DynVBWriter::init(int size, int buffers) {
  for (VertexBuffer* vb : vbufs) release_vertex_buffer(vb);
  vbufs.clear();
  vbSize = size;
  for (int i = 0; i < buffers; i++) {
    VertexBuffer* vb = create_vertex_buffer(size, BUF_DYNAMIC);
    if (!vb) fatal("can't create dynamic VB of size %d", size);
    vbufs.push_back(vb);
  }
  curVB = 0;
  cur = startPtr = nullptr;
  count = 0;
  renderFunc = nullptr;
}

void DynVBWriter::release() {
  G_ASSERT(!startPtr);
  for (VertexBuffer* vb : vbufs) release_vertex_buffer(vb);
  vbufs.free();
}

void DynVBWriter::begin(void (*func)(int, int), int arg, int strm, int strd) {
  G_ASSERT(!startPtr);
  if (vbufs.size() == 0) fatal("%s(%d): failed ASSERT(%s)", "dynVBWriter", __LINE__, "!vbufs.empty()");
  renderFunc = func;
  renderArg = arg;
  stream = strm;
  stride = strd;
  startPtr = static_cast<uint8_t*>(lock_vertex_buffer(vbufs[curVB], 0, 0));
  G_ASSERT(startPtr);
  cur = startPtr;
  count = 0;
}

void DynVBWriter::flush(bool final) {
  // With nothing counted, a non-final flush leaves the buffer locked, but a final one still has to
  // unlock it.
  if (!(count > 0 || (final && startPtr))) return;
  G_ASSERT(startPtr && renderFunc);
  VertexBuffer* vb = vbufs[curVB];
  unlock_vertex_buffer(vb);
  cur = startPtr = nullptr;
  if (count > 0) {
    set_vertex_buffer(stream, vb, 0, stride);
    renderFunc(count, renderArg);
    // Only a drawn buffer advances the ring: with 3 buffers, 2 becomes (2 + 1) % 3 = 0.
    curVB = (curVB + 1) % vbufs.size();
  }
  count = 0;
  if (final) {
    renderFunc = nullptr;
  } else {
    startPtr = static_cast<uint8_t*>(lock_vertex_buffer(vbufs[curVB], 0, 0));
    G_ASSERT(startPtr);
    cur = startPtr;
  }
}

void dyn_vb_draw_prims(int count, int primType) { draw_prim(primType, 0, count); }

void dyn_vb_draw_instanced(int count, int packed) {
  // For packed 0x0018000C each instance has 24 vertices and 12 triangles.
  set_instancing(count);
  draw_indexed(D3DPT_TRIANGLELIST, 0, 0, packed >> 16, 0, packed & 0xFFFF);
}
