// Generated DDS files for the texture tests: a header built field by field and
// image data of a known byte pattern.
#pragma once
#include <cstdint>
#include <string>

#include "render/dds.h"

namespace rdtest {

struct DdsLayout {
  uint32_t width = 4, height = 4;
  uint32_t flags = DDSD_CAPS | DDSD_HEIGHT | DDSD_WIDTH | DDSD_PIXELFORMAT;
  uint32_t pitch = 0;
  uint32_t mips = 0;
  uint32_t caps = DDSCAPS_TEXTURE;
  uint32_t caps2 = 0;
  uint32_t headerSize = 124, pfSize = 32;
  uint32_t pfFlags = DDPF_RGB | DDPF_ALPHAPIXELS;
  uint32_t fourcc = 0;
  uint32_t bits = 32;
  uint32_t r = 0x00FF0000, g = 0x0000FF00, b = 0x000000FF, a = 0xFF000000;
  uint32_t magic = DDS_MAGIC;
};

inline DdsLayout dxt_layout(const char* fourcc, uint32_t w, uint32_t h, uint32_t mips) {
  DdsLayout s;
  s.width = w;
  s.height = h;
  s.pfFlags = DDPF_FOURCC;
  s.fourcc = MAKEFOURCC(fourcc[0], fourcc[1], fourcc[2], fourcc[3]);
  s.bits = 0;
  s.r = s.g = s.b = s.a = 0;
  if (mips) {
    s.mips = mips;
    s.flags |= DDSD_MIPMAPCOUNT;
    s.caps |= DDSCAPS_MIPMAP | DDSCAPS_COMPLEX;
  }
  return s;
}

inline void put_word(std::string& out, uint32_t v) {
  for (int i = 0; i < 4; i++) out.push_back(char((v >> (8 * i)) & 0xFF));
}

inline std::string dds_header(const DdsLayout& s) {
  std::string out;
  put_word(out, s.magic);
  const uint32_t words[31] = {s.headerSize, s.flags, s.height, s.width, s.pitch, 0, s.mips, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                              0, 0, s.pfSize, s.pfFlags, s.fourcc, s.bits, s.r, s.g, s.b, s.a, s.caps, s.caps2, 0, 0, 0};
  for (uint32_t w : words) put_word(out, w);
  return out;
}

// Header plus `bytes` of data, byte i of the data being (i * 7 + seed) & 0xFF.
inline std::string dds_file(const DdsLayout& s, int64_t bytes, int seed = 1) {
  std::string out = dds_header(s);
  for (int64_t i = 0; i < bytes; i++) out.push_back(char((i * 7 + seed) & 0xFF));
  return out;
}

}  // namespace rdtest
