// The shared stream of generated vertices through a ring of dynamic vertex buffers.
#pragma once

class DynVBWriter {
 public:
  void init(int bytes, int buffers);
  void release();
};

extern DynVBWriter common_vb_writer;
