// Script state: shared containers and back references, functions and methods by
// name, script-class instances, bit maps and game objects, read into a fresh VM
// with a few classes and functions, finished (globals, onLoaded) and written again.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "core/streams.h"
#include "squirrel/sqSerialize.h"
#include "squirrel/sqVM.h"
#include "squirrel/sqbind.h"
#include "world/bitMap.h"
#include "world/intMap.h"

static const char SCRIPT[] =
    "class Base { function hello() { return \"base\"; } function who() { return \"b\"; } }\n"
    "class Derived extends Base { function who() { return \"d\"; } }\n"
    "class Keeper { </ persistent = true /> kept = 1; lost = 2; </ persistent = 0 /> other = null;\n"
    "  constructor() { ++::ctor_runs; } function onLoaded() { ::loaded++; } }\n"
    "function global_fn() { return 3; }\n"
    "function two(a, b) { return a + b; }\n"
    "ctor_runs <- 0; loaded <- 0;\n";

static SQVM* open_fuzz_vm() {
  SQVM* vm = sqbind::open_vm(1024);
  if (!vm) std::abort();
  bind_int_map(vm);
  bind_bit_map(vm);
  if (!sqbind::compile_buffer(vm, SCRIPT, int(sizeof(SCRIPT) - 1), "fuzz.nut")) std::abort();
  sq_pushroottable(vm);
  if (SQ_FAILED(sq_call(vm, 1, SQFalse, SQTrue))) std::abort();
  sq_pop(vm, 1);
  return vm;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1 << 20)) return 0;
  SQVM* vm = open_fuzz_vm();
  SQInteger top = sq_gettop(vm);
  MemoryInputStream in(data, int(size));
  try {
    sqbind::SqObject value = load_script_data(in, vm);
    finish_loading_script_data(vm);
    MemoryOutputStream out;
    try {
      save_script_data(value, out);
    } catch (const OutputStream::Exception&) {
    }
    save_script_refs(out);
  } catch (const StreamIOException&) {
  } catch (const sqbind::SquirrelError&) {
  }
  if (sq_gettop(vm) != top || script_objects.size() != 0) std::abort();
  sqbind::close_vm(vm);
  return 0;
}
