// DDS output shared by the texture generators: the 32-bit ARGB header with a full
// mip chain and the file write. The callers supply the pixels of every level.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace dds {

inline void put32(std::vector<uint8_t>& b, uint32_t v) {
  for (int i = 0; i < 4; i++) b.push_back(uint8_t(v >> (8 * i)));
}

// Levels of a full mip chain down to 1 x 1.
inline int mip_levels(int w, int h) {
  int levels = 0;
  for (;; w = w > 1 ? w / 2 : 1, h = h > 1 ? h / 2 : 1) {
    levels++;
    if (w == 1 && h == 1) break;
  }
  return levels;
}

// Appends the 128-byte header of a w x h ARGB texture with the given mip levels.
inline void put_header(std::vector<uint8_t>& b, int w, int h, int levels) {
  put32(b, 0x20534444u);  // "DDS "
  put32(b, 124);
  put32(b, 0x1 | 0x2 | 0x4 | 0x8 | 0x1000 | 0x20000);  // caps, height, width, pitch, pixel format, mips
  put32(b, uint32_t(h));
  put32(b, uint32_t(w));
  put32(b, uint32_t(w) * 4);
  put32(b, 0);
  put32(b, uint32_t(levels));
  for (int i = 0; i < 11; i++) put32(b, 0);
  put32(b, 32);    // pixel format size
  put32(b, 0x41);  // RGB with alpha
  put32(b, 0);
  put32(b, 32);
  put32(b, 0x00FF0000u);
  put32(b, 0x0000FF00u);
  put32(b, 0x000000FFu);
  put32(b, 0xFF000000u);
  put32(b, 0x1000 | 0x8 | 0x400000);  // texture, complex, mipmap
  for (int i = 0; i < 4; i++) put32(b, 0);
}

inline bool write_file(const std::string& path, const std::vector<uint8_t>& b) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = std::fwrite(b.data(), 1, b.size(), f) == b.size();
  return std::fclose(f) == 0 && ok;
}

}  // namespace dds
