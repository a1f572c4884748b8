// Shared pieces of the world-script tests: running script text, a plain VM with the
// script math, and a fixture with its own program folder for the world script host.
#pragma once
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "core/paths.h"
#include "core/timer.h"
#include "core/visualLog.h"
#include "squirrel/sqbind.h"
#include "test_env.h"
#include "world/hmData.h"
#include "world/worldScript.h"

namespace wstest {

// Compiles and runs text with the root table as this; native errors come back as
// SquirrelError, script errors as false.
inline bool run(SQVM* vm, const char* text) {
  if (!sqbind::compile_buffer(vm, text, int(std::strlen(text)), "test.nut")) return false;
  sq_pushroottable(vm);
  SQRESULT r = sq_call(vm, 1, SQFalse, SQTrue);
  sq_pop(vm, 1);
  if (SQ_FAILED(r)) {
    sqbind::rethrow_native_error(vm);
    return false;
  }
  return true;
}

// The message of the error that running text raises ("" when it runs).
inline std::string error_of(SQVM* vm, const char* text) {
  try {
    if (run(vm, text)) return "";
    sqbind::SquirrelError e(vm);
    return e.message;
  } catch (const sqbind::SquirrelError& e) {
    return e.message;
  }
}

inline sqbind::SqObject global(SQVM* vm, const char* name) { return sqbind::getGlobal<sqbind::SqObject>(vm, name); }

// What is written to standard output (the log) while fn runs.
template <class Fn> std::string captured(Fn&& fn) {
  std::fflush(stdout);
  testing::internal::CaptureStdout();
  fn();
  std::fflush(stdout);
  return testing::internal::GetCapturedStdout();
}

inline std::string error_line() { return get_error_message(); }

// A program folder of its own for the world script; the host is closed after each test.
class WorldScriptTest : public testing::Test {
 protected:
  char savedAppPath[260];
  std::string dir;
  int stamp = 0;

  void SetUp() override {
    std::memcpy(savedAppPath, app_path, sizeof(app_path));
    dir = qmtest::make_temp_dir("wscript") + "/";
    std::snprintf(app_path, sizeof(app_path), "%s", dir.c_str());
    init_timer();
    alloc_heightmap_data();
    set_error_message(nullptr);
    write("gen/palettes.csv", "name,water\ntest,0xFF102030\n");
  }
  void TearDown() override {
    close_world_script();
    set_error_message(nullptr);
    std::memcpy(app_path, savedAppPath, sizeof(app_path));
  }
  // Writes a file with a modification time unlike any earlier one.
  void write(const std::string& name, const std::string& text) {
    qmtest::write_file(dir + name, text);
    namespace fs = std::filesystem;
    fs::last_write_time(dir + name, fs::file_time_type::clock::now() + std::chrono::seconds(10 * ++stamp));
  }
  // A main script: the mode table plus the given text.
  void script(const std::string& text, const std::string& info = "game_mode_info <- { title = \"T\" }\n") {
    write("gen/main.nut", info + text);
  }
  SQVM* vm() { return get_world_script_vm(); }
  bool run(const char* text) { return wstest::run(vm(), text); }
  sqbind::SqObject global(const char* name) { return wstest::global(vm(), name); }
};

}  // namespace wstest
