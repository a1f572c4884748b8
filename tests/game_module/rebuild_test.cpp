// Rebuilding gameobj.so: the source list from import lines, change detection, the
// error-word test of build output and the rebuild run through rebuild_dll.sh.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>

#include "core/paths.h"
#include "core/timer.h"
#include "core/visualLog.h"
#include "game/gameobjLink.h"
#include "script_env.h"
#include "system/system.h"
#include "test_env.h"

namespace {

namespace fs = std::filesystem;

// Each test writes a small source tree and a shell script into its own app folder, lists the
// sources with scan_gameobj_sources, edits one and polls until the script has ended. The scan has
// to come before the edit, because a change is judged against the times the scan recorded. The
// source list, the pipe and the error message are globals, so they are reset around every test.
// Printed output is captured and compared separately from the error message, as the two receive
// different lines.
class RebuildTest : public qmscript::AppFolderTest {
 protected:
  void SetUp() override {
    enter_app_folder("gmbuild");
    init_timer();
    std::snprintf(gameobj_src_dir, sizeof(gameobj_src_dir), "src/");
    std::snprintf(gameobj_root_source, sizeof(gameobj_root_source), "src/main.ls");
    gameobj_sources.clear();
    set_error_message(nullptr);
  }
  // A rebuild that outlives a failed assertion is polled to its end first, or its pipe would carry
  // over into the next test.
  void TearDown() override {
    while (rebuild_pipe) poll_gameobj_rebuild();
    gameobj_sources.clear();
    set_error_message(nullptr);
    leave_app_folder();
  }
  // A file with a modification time unlike any earlier one.
  void write(const std::string& name, const std::string& text) {
    fs::create_directories(fs::path(dir + name).parent_path());
    // Two quick writes could get the same time from the file system, and the edit would then go
    // unnoticed.
    write_stamped(name, text);
  }
  std::string source(int i) { return gameobj_sources[i].path; }
  // Polls as the main loop does until the rebuild has ended.
  void run_rebuild() {
    // The first poll has to report a rebuild, started by it or already running. Call this after a
    // scanned source has changed or while the script still runs.
    ASSERT_TRUE(poll_gameobj_rebuild());
    // 1000 polls with 10 ms between them give the script about ten seconds before the pipe check
    // fails.
    for (int i = 0; i < 1000 && poll_gameobj_rebuild(); ++i) sys::sleep_ms(10);
    ASSERT_EQ(rebuild_pipe, nullptr);
  }
};

// A dot in an import becomes a folder, so ui.menu is src/ui/menu.ls. A tab and a carriage return
// around the name are dropped, while "importx" and the indented import add no entry. menu and objs
// are each imported twice and listed once.
TEST_F(RebuildTest, ImportLinesNameTheSources) {
  write("src/main.ls",
        "import ui.menu\n"
        "import \t objs\r\n"
        "importx nothing\n"
        "  import indented\n"
        "import ui.menu\n");
  write("src/ui/menu.ls", "import objs\n");
  write("src/objs.ls", "// no imports\n");
  scan_gameobj_sources("src/main.ls");
  ASSERT_EQ(gameobj_sources.size(), 3);
  // The scan was given a relative name, yet the list holds full paths.
  EXPECT_EQ(source(0), dir + "src/main.ls");
  EXPECT_EQ(source(1), dir + "src/ui/menu.ls");
  EXPECT_EQ(source(2), dir + "src/objs.ls");
  // The lookup ignores case and returns the index in the list.
  EXPECT_EQ(find_gameobj_source((dir + "SRC/OBJS.LS").c_str()), 2);
  EXPECT_FALSE(gameobj_sources_changed());

  write("src/objs.ls", "// changed\n");
  EXPECT_TRUE(gameobj_sources_changed());
  scan_gameobj_sources("src/main.ls");  // already listed: nothing is added or re-read
  EXPECT_EQ(gameobj_sources.size(), 3);
  // A listed file that has disappeared counts as a change too.
  fs::remove(dir + "src/ui/menu.ls");
  EXPECT_TRUE(gameobj_sources_changed());
}

// The word is "error" or "errors" in either case, with no letter, digit or underscore touching it:
// "error(s)" counts, "3error" and "error_code" do not. A summary such as "Errors: 0" counts as
// well.
TEST_F(RebuildTest, ErrorWordsInBuildOutput) {
  struct Case {
    const char* line;
    bool error;
  } cases[] = {
      {"Errors: 0", true},          {"1 error(s)", true},         {"main.ls(3): ERROR: bad", true},
      {"error", true},              {"fatal error\n", true},      {"2 errors found", true},
      {"myerror here", false},      {"error_code 5", false},      {"errorless", false},
      {"errors2", false},           {"_error", false},            {"build ok", false},
      {"3error", false},            {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(line_has_error_word(c.line), c.error) << c.line;
}

TEST_F(RebuildTest, RebuildStartsOnlyWhenASourceChanged) {
  write("src/main.ls", "\n");
  write("src/rebuild_dll.sh", "#!/bin/sh\necho built in \"$(pwd)\"\n");
  fs::permissions(dir + "src/rebuild_dll.sh", fs::perms::owner_all);
  scan_gameobj_sources(gameobj_root_source);
  EXPECT_FALSE(poll_gameobj_rebuild());
  EXPECT_EQ(rebuild_pipe, nullptr);

  // A successful rebuild has to clear this.
  set_error_message("old message");
  write("src/main.ls", "// edited\n");
  testing::internal::CaptureStdout();
  run_rebuild();
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(std::string(get_error_message()), "");
  EXPECT_NE(out.find("=== rebuilding gameobj DLL"), std::string::npos) << out;
  EXPECT_NE(out.find("built in " + fs::canonical(dir + "src").string()), std::string::npos) << out;
  EXPECT_NE(out.find("=== DLL rebuild done in"), std::string::npos) << out;
  EXPECT_FALSE(gameobj_sources_changed());  // the new times were recorded
}

// Either sign is enough for failure: an error word in the output despite exit status 0, or a
// nonzero status without such a word.
TEST_F(RebuildTest, FailedRebuildsReachTheErrorLine) {
  struct Case {
    const char* script;
    const char* expected_error;
  } cases[] = {
      {"echo compiling\necho 'main.ls(2): error: no such name'\nexit 0\n",
       "main.ls(2): error: no such name\n"},
      {"echo compiling\nexit 3\n", ""},
  };
  for (const Case& c : cases) {
    write("src/main.ls", "\n");
    write("src/rebuild_dll.sh", std::string("#!/bin/sh\n") + c.script);
    fs::permissions(dir + "src/rebuild_dll.sh", fs::perms::owner_all);
    // Listed sources are not read again, so without this the second case would keep the entry of
    // the first.
    gameobj_sources.clear();
    scan_gameobj_sources(gameobj_root_source);
    write("src/main.ls", "// edited\n");
    testing::internal::CaptureStdout();
    run_rebuild();
    std::string out = testing::internal::GetCapturedStdout();
    // Each error line as printed, then the verdict.
    std::string error = get_error_message();
    EXPECT_EQ(error.find(c.expected_error), 0u) << error;
    // The verdict is 25 characters long and ends the message in both cases.
    EXPECT_EQ(error.substr(error.size() - 25), "gameobj rebuild failed!!!") << error;
    EXPECT_EQ(error.find("compiling"), std::string::npos) << error;
    EXPECT_NE(out.find("!!! failed to rebuild gameobj DLL"), std::string::npos) << out;
  }
}

TEST_F(RebuildTest, AReloadWaitsForTheRunningRebuild) {
  write("src/main.ls", "\n");
  write("src/rebuild_dll.sh", "#!/bin/sh\nsleep 0.3\n");
  fs::permissions(dir + "src/rebuild_dll.sh", fs::perms::owner_all);
  scan_gameobj_sources(gameobj_root_source);
  write("src/main.ls", "// edited\n");
  qmtest::write_file(dir + "gameobj_new.so", "not yet");
  testing::internal::CaptureStdout();
  EXPECT_FALSE(reload_gameobj(false));  // starts the rebuild and returns at once
  EXPECT_NE(rebuild_pipe, nullptr);
  EXPECT_TRUE(fs::exists(dir + "gameobj_new.so"));
  run_rebuild();
  testing::internal::GetCapturedStdout();
}

// The script prints "link err", waits half a second and completes the line with "or: bad". The
// error word exists only once both halves are joined.
TEST_F(RebuildTest, AHalfWrittenLineDoesNotHoldUpThePoll) {
  write("src/main.ls", "\n");
  write("src/rebuild_dll.sh", "#!/bin/sh\nprintf 'link err'\nsleep 0.5\necho 'or: bad'\n");
  fs::permissions(dir + "src/rebuild_dll.sh", fs::perms::owner_all);
  scan_gameobj_sources(gameobj_root_source);
  write("src/main.ls", "// edited\n");
  testing::internal::CaptureStdout();
  ASSERT_TRUE(poll_gameobj_rebuild());
  sys::sleep_ms(100);
  int64_t start = get_ref_time();
  EXPECT_TRUE(poll_gameobj_rebuild());
  // The second half is still about 400 ms away here, so a poll that waited for the whole line
  // would exceed 200 ms.
  EXPECT_LT(get_time_msec(get_ref_time() - start), 200);
  EXPECT_STREQ(get_error_message(), "");
  run_rebuild();
  testing::internal::GetCapturedStdout();
  std::string error = get_error_message();
  EXPECT_EQ(error.find("link error: bad\n"), 0u) << error;
}

}  // namespace
