// The debug log's per-run rotation, line assembly and the fatal path.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "core/debug.h"
#include "core/paths.h"
#include "test_env.h"

namespace {

// Runs one "program run" in a child: a single log line, then exit.
void run_logging_child(const std::string& home, const char* text) {
  // The fork gives the child its own copy of the log state, so each call counts as one run of the
  // program and the parent's own log stays as it was.
  pid_t pid = fork();
  if (pid == 0) {
    setenv("XDG_DATA_HOME", home.c_str(), 1);
    reset_debug_log();  // a new process starts with no log open
    debug("%s", text);
    // _exit skips the exit handlers, so the child does not delete the temporary root that the
    // parent still uses. It does not flush stdio buffers either, so the line has to be out by the
    // time debug returns.
    _exit(0);
  }
  int status = 0;
  // Waiting keeps the runs strictly one after another, which the rotation order in the tests
  // relies on.
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
}

TEST(DebugLog, SixRunsKeepThisRunAndTheFourBefore) {
  std::string home = qmtest::make_temp_dir("logs");
  // Each run moves the older logs up by one number. After six runs, run 2 has reached log04.txt
  // and run 1 has dropped off the end.
  for (int run = 1; run <= 6; ++run) run_logging_child(home, ("run " + std::to_string(run)).c_str());
  std::string dir = home + "/Quillmoor/";
  EXPECT_EQ(qmtest::read_file(dir + "log.txt"), "run 6\n");
  EXPECT_EQ(qmtest::read_file(dir + "log01.txt"), "run 5\n");
  EXPECT_EQ(qmtest::read_file(dir + "log02.txt"), "run 4\n");
  EXPECT_EQ(qmtest::read_file(dir + "log03.txt"), "run 3\n");
  EXPECT_EQ(qmtest::read_file(dir + "log04.txt"), "run 2\n");
  EXPECT_FALSE(qmtest::file_exists(dir + "log05.txt"));
}

TEST(DebugLog, PiecesJoinIntoOneLine) {
  debug_("a");
  debug_("b");
  debug("c");
  std::string log = qmtest::read_file(std::string(get_appdata_folder_path("log.txt")));
  // Other tests in this process may write to the same log, so the joined line is searched for
  // instead of comparing the whole file.
  EXPECT_NE(log.find("abc\n"), std::string::npos);
}

TEST(DebugLog, UnwritableFolderStillPrintsAndRotatesOnce) {
  std::string home = qmtest::make_temp_dir("blocked");
  // A file where the per-user folder should be: the log cannot open.
  qmtest::write_file(home + "/Quillmoor", "not a folder");
  // Capturing starts before the fork so that the child inherits the redirected output.
  testing::internal::CaptureStdout();
  pid_t pid = fork();
  if (pid == 0) {
    setenv("XDG_DATA_HOME", home.c_str(), 1);
    reset_debug_log();
    debug("first");
    debug("second");
    _exit(0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  std::string out = testing::internal::GetCapturedStdout();
  // An exact match: each line appears once, with no complaint about the log mixed in.
  EXPECT_EQ(out, "first\nsecond\n");
}

TEST(FatalDeath, AssertionPrintsFileLineAndExpressionThenExits100) {
  auto fail = [] {
    int min_ht = 2, max_ht = 1;
    G_ASSERT(min_ht <= max_ht);
  };
  // EXPECT_EXIT runs the lambda in a child process, so the exit does not end the suite. The line
  // number is left open in the pattern, so edits above do not break it.
  EXPECT_EXIT(fail(), ::testing::ExitedWithCode(100), "log_test\\([0-9]+\\): failed ASSERT\\(min_ht <= max_ht\\)");
}

bool shutdown_ran = false;

TEST(FatalDeath, RunsTheShutdownHookAndLogsTheMessage) {
  auto fail = [] {
    set_shutdown_hook([] {
      debug("hook ran");
      // The death test matches stderr, so the hook writes there in addition to its log line.
      fprintf(stderr, "shutdown hook ran\n");
    });
    fatal("can't create %s", "scene image texture");
  };
  // The middle part of the pattern allows further lines between the two texts but fixes their
  // order: message first, then hook.
  EXPECT_EXIT(fail(), ::testing::ExitedWithCode(100), "can't create scene image texture(.|\n)*shutdown hook ran");
}

TEST(FatalDeath, FatalInsideTheShutdownDoesNotRecurse) {
  auto fail = [] {
    // The hook itself fails. The nested fatal must still print its message and end with code 100
    // instead of starting the hook again without end.
    set_shutdown_hook([] { fatal("second failure"); });
    fatal("first failure");
  };
  EXPECT_EXIT(fail(), ::testing::ExitedWithCode(100), "first failure(.|\n)*second failure");
}

}  // namespace

namespace {

TEST(DebugLog, MissingParentFoldersAreMade) {
  // Only the "fresh" folder exists, so the log has to create not, yet and Quillmoor before it can
  // open its file.
  std::string home = qmtest::make_temp_dir("fresh") + "/not/yet";
  run_logging_child(home, "hello");
  EXPECT_EQ(qmtest::read_file(home + "/Quillmoor/log.txt"), "hello\n");
}

}  // namespace
