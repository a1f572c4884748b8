// Distance-field icon set descriptors: the parse (no page texture) and the lookups.
#include <cstdint>
#include <cstdio>

#include "render/distIcons.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > (1 << 20)) return 0;
  FILE* f = fmemopen(const_cast<uint8_t*>(data), size, "r");
  if (!f) return 0;
  DistIcons icons;
  char pagePath[300];
  icons.parse(f, pagePath);
  std::fclose(f);
  for (int i = 0; i < icons.icons.size() && i < 64; ++i) {
    int id = icons.getIconId(icons.icons[i].name);
    icons.getOrgW(id);
    icons.getOrgH(id);
  }
  icons.getIconId("missing");
  return 0;
}
