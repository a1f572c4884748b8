// Shader cache files: magic, dependency block and the two stages' code.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "core/streams.h"
#include "render/shaders.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1 << 22)) return 0;
  static Shader s;  // d3d_compile stays null: dependencies get no file times
  std::strcpy(s.name, "fuzz.sh");
  MemoryInputStream in(data, int(size));
  DynArray<char> vs, ps;
  if (read_shader_cache(in, &s, vs, ps)) {
    // Code handed to the device is always terminated.
    if (!vs.size() || vs[vs.size() - 1] || !ps.size() || ps[ps.size() - 1]) std::abort();
    for (const FileStamp& d : s.deps)
      if (!std::memchr(d.path, 0, sizeof(d.path))) std::abort();
  }
  s.deps.clear();
  return 0;
}
