// The serialisation tests' VM and script runner.
#include "serial_fixture.h"

#include "script_env.h"

namespace serialtest {

SQVM* open_test_vm() {
  SQVM* vm = sqbind::open_vm(1024);
  // The binds below need an open VM, so a failed open returns at once.
  if (!vm) return nullptr;
  bind_int_map(vm);
  bind_bit_map(vm);
  // Loaded here so that scripts in each test VM can call deep_eq.
  run_in(vm, DEEP_EQ);
  return vm;
}

bool run_in(SQVM* vm, const std::string& text) { return error_in(vm, text).empty(); }

std::string error_in(SQVM* vm, const std::string& text) { return qmscript::error_of(vm, text, "compile error"); }

}  // namespace serialtest
