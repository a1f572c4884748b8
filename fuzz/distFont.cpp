// Distance-field font descriptors: the parse (no page texture), then glyph, kerning
// and text-box lookups over the input's own bytes.
#include <cstdint>
#include <cstdio>

#include "render/distFont.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > (1 << 20)) return 0;
  FILE* f = fmemopen(const_cast<uint8_t*>(data), size, "r");
  if (!f) return 0;
  DistFont font;
  char pagePath[300];
  font.parse(f, pagePath);
  std::fclose(f);
  for (int c = 0; c < 256; ++c) font.getChar(c);
  int visible = 0;
  font.calcTextBox(reinterpret_cast<const char*>(data), int(size < 4096 ? size : 4096), &visible);
  font.calcTextBox("Quill\nmoor", -1, &visible);
  return 0;
}
