// Plain script data (null, bool, integer, float, string, array, table) read into a
// VM; what reads is written again. The VM's stack is left as it was either way.
#include <cstdint>
#include <cstdlib>

#include "core/streams.h"
#include "squirrel/sqPlainData.h"
#include "squirrel/sqbind.h"

static SQVM* vm = nullptr;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  vm = sqbind::open_vm(1024);
  return vm ? 0 : 1;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1 << 20)) return 0;
  SQInteger top = sq_gettop(vm);
  MemoryInputStream in(data, int(size));
  try {
    sqbind::SqObject value = load_data(in, vm);
    MemoryOutputStream out;
    save_data(value, out);
    MemoryInputStream again(out.data.data, out.data.size());
    load_data(again, vm);
  } catch (const StreamIOException&) {
  }
  if (sq_gettop(vm) != top) std::abort();
  sq_collectgarbage(vm);
  return 0;
}
