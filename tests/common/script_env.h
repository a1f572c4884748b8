// Shared pieces of the script tests: running script text in a VM, its errors and
// root values, what it prints to the log, and a program folder of a test's own.
#pragma once
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/paths.h"
#include "squirrel/sqbind.h"
#include "test_env.h"

namespace qmscript {

// Calls the compiled text on top of the stack with the root table as this; native
// errors come back as SquirrelError, script errors as false.
inline bool call_root(SQVM* vm) {
  sq_pushroottable(vm);
  SQRESULT r = sq_call(vm, 1, SQFalse, SQTrue);
  sq_pop(vm, 1);
  if (SQ_FAILED(r)) {
    sqbind::rethrow_native_error(vm);
    return false;
  }
  return true;
}

// Compiles and runs text as above.
inline bool run(SQVM* vm, std::string_view text, const char* name = "test.nut") {
  return sqbind::compile_buffer(vm, text.data(), int(text.size()), name) && call_root(vm);
}

// The message of the error that running text raises ("" when it runs); a text that
// does not compile gives compile_fail where one is named.
inline std::string error_of(SQVM* vm, std::string_view text, const char* compile_fail = nullptr) {
  try {
    if (!sqbind::compile_buffer(vm, text.data(), int(text.size()), "test.nut"))
      return compile_fail ? std::string(compile_fail) : sqbind::SquirrelError(vm).message;
    if (call_root(vm)) return "";
    return sqbind::SquirrelError(vm).message;
  } catch (const sqbind::SquirrelError& e) {
    return e.message;
  }
}

inline sqbind::SqObject global(SQVM* vm, const char* name) { return sqbind::getGlobal<sqbind::SqObject>(vm, name); }

// The native object of the instance in a root slot.
template <class T> T* instance_of(SQVM* vm, const char* name) {
  sqbind::SqObject o = global(vm, name);
  sqbind::StackRestore restore(vm);
  o.push(vm);
  return sqbind::instance_ptr<T>(vm, -1);
}

// What is written to standard output (the log) while fn runs.
template <class Fn> std::string captured(Fn&& fn) {
  std::fflush(stdout);
  testing::internal::CaptureStdout();
  fn();
  std::fflush(stdout);
  return testing::internal::GetCapturedStdout();
}

// A test with an open VM of its own.
class VmTest : public testing::Test {
 protected:
  SQVM* vm = nullptr;
  void SetUp() override {
    vm = sqbind::open_vm(1024);
    ASSERT_NE(vm, nullptr);
  }
  void TearDown() override { sqbind::close_vm(vm); }
  bool run(const char* text) { return qmscript::run(vm, text); }
  sqbind::SqObject global(const char* name) { return qmscript::global(vm, name); }
};

// A test with a program folder of its own: app_path points at it between
// enter_app_folder and leave_app_folder, and is restored after.
class AppFolderTest : public testing::Test {
 protected:
  char savedAppPath[sizeof(app_path)];
  std::string dir;  // with a trailing "/"
  int stamp = 0;

  void enter_app_folder(const char* tag) {
    std::memcpy(savedAppPath, app_path, sizeof(app_path));
    dir = qmtest::make_temp_dir(tag) + "/";
    std::snprintf(app_path, sizeof(app_path), "%s", dir.c_str());
  }
  void leave_app_folder() { std::memcpy(app_path, savedAppPath, sizeof(app_path)); }

  // Writes a file of the folder with a modification time unlike any earlier one.
  void write_stamped(const std::string& rel, const std::string& text) {
    namespace fs = std::filesystem;
    qmtest::write_file(dir + rel, text);
    fs::last_write_time(dir + rel, fs::file_time_type::clock::now() + std::chrono::seconds(10 * ++stamp));
  }
};

}  // namespace qmscript
