// The serialisation tests' VM and script runner.
#include "serial_fixture.h"

namespace serialtest {

SQVM* open_test_vm() {
  SQVM* vm = sqbind::open_vm(1024);
  if (!vm) return nullptr;
  bind_int_map(vm);
  bind_bit_map(vm);
  run_in(vm, DEEP_EQ);
  return vm;
}

bool run_in(SQVM* vm, const std::string& text) { return error_in(vm, text).empty(); }

std::string error_in(SQVM* vm, const std::string& text) {
  try {
    if (!sqbind::compile_buffer(vm, text.c_str(), int(text.size()), "test.nut")) return "compile error";
    sq_pushroottable(vm);
    SQRESULT r = sq_call(vm, 1, SQFalse, SQTrue);
    sq_pop(vm, 1);
    if (SQ_FAILED(r)) {
      sqbind::rethrow_native_error(vm);
      return sqbind::SquirrelError(vm).message;
    }
    return "";
  } catch (const sqbind::SquirrelError& e) {
    return e.message;
  }
}

}  // namespace serialtest
