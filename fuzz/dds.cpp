// DDS files: the header checks and level sizes, and the walk over the levels that
// the texture load copies, which must stay inside the file.
#include <cstdint>
#include <cstdlib>

#include "render/dds.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1 << 22)) return 0;
  DdsInfo info;
  if (!parse_dds_header(data, int(size), info)) return 0;
  // As load_dds_texture reads: rows of pixels or 4x4 blocks, tightly packed.
  bool dxt = info.format == D3DFMT_DXT1 || info.format == D3DFMT_DXT3 || info.format == D3DFMT_DXT5;
  int64_t at = info.dataStart;
  for (int i = 0; i < info.levels; i++) {
    int w = i < 31 ? info.width >> i : 0, h = i < 31 ? info.height >> i : 0;
    if (w < 1) w = 1;
    if (h < 1) h = 1;
    int rows = dxt ? (h + 3) / 4 : h;
    int64_t rowBytes = dds_level_size(info.format, w, h) / rows;
    at += int64_t(rows) * rowBytes;
    if (at > int64_t(size)) std::abort();  // the load would read past the file
  }
  if (at - info.dataStart != info.totalSize) std::abort();
  return 0;
}
