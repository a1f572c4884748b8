// Shared pieces of the script-host tests: a fixture with an open VM, running script
// text, reading root values and capturing what the VM prints to the log.
#pragma once
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "squirrel/sqbind.h"

namespace sqtest {

// Compiles and runs text with the root table as this; native errors come back as
// SquirrelError, script errors as false.
inline bool run(SQVM* vm, const char* text, const char* name = "test.nut") {
  if (!sqbind::compile_buffer(vm, text, int(std::strlen(text)), name)) return false;
  sq_pushroottable(vm);
  SQRESULT r = sq_call(vm, 1, SQFalse, SQTrue);
  sq_pop(vm, 1);
  if (SQ_FAILED(r)) {
    sqbind::rethrow_native_error(vm);
    return false;
  }
  return true;
}

inline sqbind::SqObject global(SQVM* vm, const char* name) {
  return sqbind::getGlobal<sqbind::SqObject>(vm, name);
}

// What the VM prints (standard output and the log) while fn runs.
template <class Fn> std::string captured(Fn&& fn) {
  std::fflush(stdout);
  testing::internal::CaptureStdout();
  fn();
  std::fflush(stdout);
  return testing::internal::GetCapturedStdout();
}

class VmTest : public testing::Test {
 protected:
  SQVM* vm = nullptr;
  void SetUp() override { vm = sqbind::open_vm(1024); ASSERT_NE(vm, nullptr); }
  void TearDown() override { sqbind::close_vm(vm); }
  bool run(const char* text) { return sqtest::run(vm, text); }
  sqbind::SqObject global(const char* name) { return sqtest::global(vm, name); }
};

}  // namespace sqtest
