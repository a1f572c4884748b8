// The rebuild child's output: bytes gathered into lines, each line printed and
// checked for an error word that puts it on the error line.
#include <cstdint>
#include <cstring>
#include <string>

#include "core/visualLog.h"
#include "fuzz_env.h"
#include "game/gameobjLink.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  qmfuzz::enter_temp_folders("gameobjRebuild");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1 << 20)) return 0;
  std::string text(reinterpret_cast<const char*>(data), size);
  line_has_error_word(text.c_str());
  // In pieces, as the pipe delivers them.
  size_t half = size / 2;
  add_rebuild_output(text.data(), int(half));
  add_rebuild_output(text.data() + half, int(size - half));
  end_rebuild_output();
  set_error_message(nullptr);
  return 0;
}
