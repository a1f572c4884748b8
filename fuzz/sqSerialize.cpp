// Script state: shared containers and back references, functions and methods by
// name, script-class instances, bit maps and game objects, read into a fresh VM
// with a few classes and functions, finished (globals, onLoaded) and written again.
#include <cstdint>
#include <cstdio>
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

static SQVM* vm = nullptr;
static HSQOBJECT pristine_root;  // the root table's slots after the script ran

// Reading sets globals and runs onLoaded: the root table gets its first slots back
// after each input, and cycles the input made are collected.
static void restore_root() {
  sq_pushroottable(vm);
  sq_clear(vm, -1);
  sq_pushobject(vm, pristine_root);
  sq_pushnull(vm);
  while (SQ_SUCCEEDED(sq_next(vm, -2))) {
    sq_newslot(vm, -5, SQFalse);
  }
  sq_pop(vm, 3);
  sq_collectgarbage(vm);
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  vm = sqbind::open_vm(1024);
  if (!vm) return 1;
  bind_int_map(vm);
  bind_bit_map(vm);
  if (!sqbind::compile_buffer(vm, SCRIPT, int(sizeof(SCRIPT) - 1), "fuzz.nut")) return 1;
  sq_pushroottable(vm);
  if (SQ_FAILED(sq_call(vm, 1, SQFalse, SQTrue))) return 1;
  sq_pop(vm, 1);
  sq_pushroottable(vm);
  sq_clone(vm, -1);
  sq_getstackobj(vm, -1, &pristine_root);
  sq_addref(vm, &pristine_root);
  sq_pop(vm, 2);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1 << 20)) return 0;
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
  } catch (const StreamIOException& e) {
    if (std::getenv("QM_FUZZ_VERBOSE")) std::fprintf(stderr, "read error: %s (%d)\n", e.message, e.offset);
  } catch (const sqbind::SquirrelError& e) {
    if (std::getenv("QM_FUZZ_VERBOSE")) std::fprintf(stderr, "script error: %s\n", e.what());
  }
  if (sq_gettop(vm) != top || script_objects.size() != 0) std::abort();
  restore_root();
  return 0;
}
