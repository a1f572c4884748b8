// Helpers of the effect tests: the shared vertex writer pointed at a plain buffer
// (geometry without a device), the camera, vector checks, and the device fixture of
// the effect pass with the shipped shaders and generated textures.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/matrix44.h"
#include "core/paths.h"
#include "core/visualLog.h"
#include "fx/commonFx.h"
#include "render/d3dDevice.h"
#include "render/d3dRender.h"
#include "render/dynVBWriter.h"
#include "test_env.h"

namespace fxtest {

inline void place_camera(float x, float y, float z) {
  cur_view_itm = tm_identity();
  cur_view_itm.pos = v_make(x, y, z, 1);
  cur_view_tm = tm_identity();
  cur_view_tm.pos = v_make(-x, -y, -z, 1);
}

// The shared writer writing into memory: what a draw pass writes, without a device.
class CpuWriter {
 public:
  explicit CpuWriter(int bytes = 65536) : buf(size_t(bytes)) {
    DynVBWriter& w = common_vb_writer;
    w.startPtr = w.cur = buf.data();
    w.vbSize = bytes;
    w.count = 0;
  }
  ~CpuWriter() {
    DynVBWriter& w = common_vb_writer;
    w.startPtr = w.cur = nullptr;
    w.count = 0;
    w.vbSize = 0;
  }
  template <class V> std::vector<V> records() const {
    size_t n = size_t(common_vb_writer.cur - buf.data()) / sizeof(V);
    std::vector<V> out(n);
    std::memcpy(out.data(), buf.data(), n * sizeof(V));
    return out;
  }
  int count() const { return common_vb_writer.count; }

 private:
  std::vector<uint8_t> buf;
};

inline ::testing::AssertionResult near3(vec4f a, vec4f b, float eps = 1e-4f) {
  float d[3] = {v_getx(a) - v_getx(b), v_gety(a) - v_gety(b), v_getz(a) - v_getz(b)};
  for (float e : d)
    if (!(std::fabs(e) <= eps))
      return ::testing::AssertionFailure() << "(" << v_getx(a) << ", " << v_gety(a) << ", " << v_getz(a) << ") vs ("
                                           << v_getx(b) << ", " << v_gety(b) << ", " << v_getz(b) << ")";
  return ::testing::AssertionSuccess();
}

inline vec4f pos_of(const FxVertex& v) { return v_make(v.x, v.y, v.z, 0); }

}  // namespace fxtest
