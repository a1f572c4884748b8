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
#include "script_env.h"
#include "squirrel/sqbind.h"
#include "test_env.h"
#include "world/hmData.h"
#include "world/worldScript.h"

namespace wstest {

using qmscript::captured;
using qmscript::error_of;
using qmscript::global;
using qmscript::run;

inline std::string error_line() { return get_error_message(); }

// A program folder of its own for the world script; the host is closed after each test.
class WorldScriptTest : public qmscript::AppFolderTest {
 protected:
  void SetUp() override {
    enter_app_folder("wscript");
    init_timer();
    alloc_heightmap_data();
    set_error_message(nullptr);
    write("gen/palettes.csv", "name,water\ntest,0xFF102030\n");
  }
  void TearDown() override {
    close_world_script();
    set_error_message(nullptr);
    leave_app_folder();
  }
  // Writes a file with a modification time unlike any earlier one.
  void write(const std::string& name, const std::string& text) { write_stamped(name, text); }
  // A main script: the mode table plus the given text.
  void script(const std::string& text, const std::string& info = "game_mode_info <- { title = \"T\" }\n") {
    write("gen/main.nut", info + text);
  }
  SQVM* vm() { return get_world_script_vm(); }
  bool run(const char* text) { return wstest::run(vm(), text); }
  sqbind::SqObject global(const char* name) { return wstest::global(vm(), name); }
};

}  // namespace wstest
