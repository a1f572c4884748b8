// The shared stream of generated vertices: a ring of dynamic vertex buffers that
// callers write into, drawn whenever a buffer fills or the user flushes.
#pragma once
#include <cstdint>

#include "cont/zu_dynArray.h"
#include "render/d3dVbuf.h"

class DynVBWriter {
 public:
  uint8_t* cur = nullptr;       // next write position (callers write here)
  int count = 0;                // primitives (or instance records) since the last draw
  uint8_t* startPtr = nullptr;  // start of the locked buffer; null when none is locked
  DynArray<VertexBuffer*> vbufs;
  int vbSize = 0;
  void (*renderFunc)(int count, int renderArg) = nullptr;
  int renderArg = 0;
  int stream = 0;
  int stride = 0;
  int curVB = 0;

  // count dynamic buffers of size bytes (the current ring is released first).
  void init(int size, int buffers);
  void release();
  void begin(void (*func)(int count, int renderArg), int arg, int stream, int stride);
  void flush(bool final);

  int bytesLeft() const { return vbSize - int(cur - startPtr); }
  // Room for n more bytes at cur, drawing what is pending when the buffer is full.
  void reserve(int n) {
    if (bytesLeft() < n) flush(false);
  }
};

extern DynVBWriter common_vb_writer;

void dyn_vb_draw_prims(int count, int primType);
// packed: vertex count << 16 | triangle count of the mesh on stream 0.
void dyn_vb_draw_instanced(int count, int packed);
