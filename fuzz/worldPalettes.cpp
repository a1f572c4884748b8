// "gen/palettes.csv": columns and palette lines read into the script VM's
// `world_palettes`, and the values read back from it.
#include <cstdint>
#include <cstdio>

#include "fuzz_env.h"
#include "squirrel/sqbind.h"
#include "world/worldScript.h"

// One VM, opened at start-up, serves every input: the bytes are read as a palette file through an
// in-memory FILE, then a script walks `world_palettes` and joins each key and value into a string.
static SQVM* vm = nullptr;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  qmfuzz::enter_temp_folders("worldPalettes");
  vm = sqbind::open_vm(1024);
  return vm ? 0 : 1;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > (1 << 20)) return 0;
  FILE* f = fmemopen(const_cast<uint8_t*>(data), size, "rb");
  if (!f) return 0;
  try {
    read_world_palettes(vm, f, "gen/palettes.csv");
  } catch (const sqbind::SquirrelError&) {
  }
  std::fclose(f);
  static const char walk[] =
      "foreach (k, p in world_palettes) foreach (c, v in p) { local s = \"\" + k + c + v }";
  if (sqbind::compile_buffer(vm, walk, int(sizeof(walk) - 1), "walk.nut")) {
    sq_pushroottable(vm);
    sq_call(vm, 1, SQFalse, SQTrue);
    // sq_call takes the root table off the stack even when the script fails, but leaves the
    // closure, which goes here.
    sq_pop(vm, 1);
  }
  return 0;
}
