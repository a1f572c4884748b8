// TGA images read from a byte stream; what reads back is written and read again.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "core/tgaImage.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1 << 22)) return 0;
  MemoryInputStream in(data, int(size));
  int w = 0, h = 0;
  DynArray<unsigned> pixels;
  try {
    read_tga(in, w, h, pixels);
  } catch (const StreamIOException&) {
    return 0;
  }
  if (int64_t(pixels.size()) != int64_t(w) * h) std::abort();
  MemoryOutputStream out;
  write_tga(out, pixels.data, w, h, w * 4);
  MemoryInputStream again(out.data.data, out.data.size());
  int w2 = 0, h2 = 0;
  DynArray<unsigned> back;
  read_tga(again, w2, h2, back);
  if (w2 != w || h2 != h || back.size() != pixels.size()) std::abort();
  return 0;
}
