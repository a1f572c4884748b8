// Call recording for tests that check device state and geometry without pixels:
// every device call while d3d_recording is set, with the data each draw reads.
#include <cstring>

#include "d3d9_gl.h"

bool d3d_recording = false;
std::vector<D3dCallRecord> d3d_recorded_calls;

std::vector<const D3dCallRecord*> d3d_recorded(const char* method) {
  std::vector<const D3dCallRecord*> out;
  for (const D3dCallRecord& r : d3d_recorded_calls)
    if (r.method == method) out.push_back(&r);
  return out;
}

namespace d3d9gl {

void record_call(const char* method, std::initializer_list<int64_t> args, const float* f, int nf) {
  D3dCallRecord r;
  r.method = method;
  r.args = args;
  if (f && nf > 0) r.floats.assign(f, f + nf);
  d3d_recorded_calls.push_back(std::move(r));
}

void record_draw_data(UINT stride, const void* vertices, size_t bytes, const void* indices, UINT count,
                      UINT indexSize) {
  if (!d3d_recording || d3d_recorded_calls.empty()) return;
  D3dCallRecord& r = d3d_recorded_calls.back();
  r.stride = stride;
  if (vertices && bytes) r.vertices.assign((const uint8_t*)vertices, (const uint8_t*)vertices + bytes);
  for (UINT i = 0; indices && i < count; i++) {
    if (indexSize == 2) {
      uint16_t v;
      memcpy(&v, (const uint8_t*)indices + i * 2, 2);
      r.indices.push_back(v);
    } else {
      uint32_t v;
      memcpy(&v, (const uint8_t*)indices + i * 4, 4);
      r.indices.push_back(v);
    }
  }
}

}  // namespace d3d9gl
