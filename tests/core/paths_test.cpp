// Program and per-user folders, full paths, file times and the clock.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <unistd.h>
#include <string>

#include "core/paths.h"
#include "core/timer.h"
#include "test_env.h"

namespace {

// Checks how paths are built from two process-wide inputs, the app_path buffer and the
// XDG_DATA_HOME variable, then how programs are started, file times read and clock ticks
// converted. Tests that change either input put it back at their end, because later tests in the
// same process read it again. The length tests work at the edge of 260-byte buffers, where a
// result either fits whole or becomes empty.
TEST(Paths, ExePathIsTheFolderWithTrailingSlash) {
  char buf[260];
  ASSERT_TRUE(get_exe_path(buf, sizeof(buf)));
  std::string p(buf);
  EXPECT_EQ(p.back(), '/');
  EXPECT_NE(p.find("/tests/"), std::string::npos);
  char small[4];
  EXPECT_FALSE(get_exe_filename(small, sizeof(small)));
}

struct FullPathCase {
  const char* input;
  const char* expected;
};

TEST(Paths, MakeFullPathJoinsRelativeAndKeepsAbsolute) {
  // make_full_path takes its base from this global, so the test sets it directly and empties it
  // again at the end.
  std::strcpy(app_path, "/games/q/");
  const FullPathCase cases[] = {
      {"gen/main.nut", "/games/q/gen/main.nut"},
      {"../compiler/main.ls", "/games/compiler/main.ls"},
      {"/x/y.dds", "/x/y.dds"},
      {"\\abs\\file.txt", "/abs/file.txt"},
      {"shaders\\common.sh", "/games/q/shaders/common.sh"},
      {"./a/./b", "/games/q/a/b"},
  };
  // Both kinds of slash are accepted and come out as "/", and a leading one marks the path as
  // absolute. "../compiler/main.ls" drops the last folder of /games/q/ and gives
  // /games/compiler/main.ls.
  for (const auto& c : cases) EXPECT_STREQ(make_full_path(c.input), c.expected) << c.input;
  EXPECT_STREQ(make_full_path(nullptr), "/games/q/");
  app_path[0] = 0;
}

TEST(Paths, PerUserFolderFollowsXdgDataHome) {
  std::string home = qmtest::data_home();
  EXPECT_EQ(std::string(get_appdata_folder_path("settings.cfg")), home + "/Quillmoor/settings.cfg");
  EXPECT_EQ(std::string(get_appdata_folder_path("")), home + "/Quillmoor/");
  // The value is copied before unsetenv, as the pointer from getenv may no longer be valid
  // afterwards.
  std::string saved = getenv("XDG_DATA_HOME");
  unsetenv("XDG_DATA_HOME");
  std::string fallback = getenv("HOME") ? std::string(getenv("HOME")) + "/.local/share/Quillmoor/" : "";
  // Without HOME there is no known fallback to compare with, so the check is left out.
  if (!fallback.empty()) {
    EXPECT_EQ(std::string(get_appdata_folder_path("")), fallback);
  }
  setenv("XDG_DATA_HOME", saved.c_str(), 1);
}

// 259 characters fit; one more is the empty text, never a cut path.
TEST(Paths, PathsThatDoNotFitAreEmpty) {
  const char* old_home = std::getenv("XDG_DATA_HOME");
  std::string home = old_home ? old_home : "";
  std::string base = "/q/";  // "/q/Quillmoor/" is 13 characters
  setenv("XDG_DATA_HOME", base.c_str(), 1);
  // 13 characters of folder and 246 of name make 259, which with the terminator fills the 260
  // bytes; one more makes the result empty.
  EXPECT_EQ(std::string(get_appdata_folder_path(std::string(246, 'a').c_str())).size(), 259u);
  EXPECT_STREQ(get_appdata_folder_path(std::string(247, 'a').c_str()), "");
  TempString<260> out("old");
  EXPECT_FALSE(get_appdata_folder_path(std::string(247, 'a').c_str(), out));
  // A failed call also clears what the buffer held before, so a caller cannot go on with the old
  // path by mistake.
  EXPECT_STREQ(out, "");
  // Here only "/q/" stands in front: 3 + 257 = 260 characters, one too many.
  EXPECT_STREQ(get_appdata_path(std::string(257, 'a').c_str()), "");
  // Now the base folder alone is too long, so even an empty file name gives an empty path.
  setenv("XDG_DATA_HOME", ("/" + std::string(300, 'd')).c_str(), 1);
  EXPECT_STREQ(get_appdata_path(), "");
  EXPECT_STREQ(get_appdata_folder_path(""), "");
  setenv("XDG_DATA_HOME", home.c_str(), 1);

  std::strcpy(app_path, "/q/");
  EXPECT_EQ(std::string(make_full_path(std::string(256, 'f').c_str())).size(), 259u);
  EXPECT_STREQ(make_full_path(std::string(257, 'f').c_str()), "");
  EXPECT_STREQ(make_full_path(("/" + std::string(300, 'f')).c_str()), "");
  app_path[0] = 0;

  TempString<16> name("old");
  EXPECT_TRUE(name.tryFormat("w%03d", 7));
  EXPECT_STREQ(name, "w007");
  // Twelve digits and letters plus ".tmp" are 16 characters, which leaves no byte for the
  // terminator in a buffer of 16.
  EXPECT_FALSE(name.tryFormat("%s.tmp", "0123456789ab"));
  EXPECT_STREQ(name, "");
}

// A file with parameters runs as a program with them as its arguments, in the
// folder given; no shell reads them.
TEST(ShellExecute, RunsTheFileWithItsArgumentsInTheFolder) {
  std::string dir = qmtest::make_temp_dir("shell");
  // The quotes join two words into one argument. The rest must arrive literally: a shell would run
  // the $(...) part and create "evil", and would treat the semicolon as the end of the command.
  shell_execute("open", "touch", "\"two words\" plain $(touch${IFS}evil) ;x", dir.c_str());
  std::string made[] = {"two words", "plain", "$(touch${IFS}evil)", ";x"};
  // The program may still be running when the call returns, so this polls for the last argument's
  // file for up to 50 × 20 ms = 1 second.
  for (int i = 0; i < 50 && !qmtest::file_exists(dir + "/;x"); ++i) usleep(20000);
  for (const std::string& m : made) EXPECT_TRUE(qmtest::file_exists(dir + "/" + m)) << m;
  EXPECT_FALSE(qmtest::file_exists(dir + "/evil"));
  EXPECT_FALSE(qmtest::file_exists(dir + "/plain;x"));
  shell_execute("print", "touch", "printed", dir.c_str());  // an operation not known here
  // Nothing signals that a program was not started, so the test waits a fixed 200 ms before
  // looking for the file.
  usleep(200000);
  EXPECT_FALSE(qmtest::file_exists(dir + "/printed"));
}

TEST(Paths, FileTimeIsZeroForAMissingFile) {
  std::string dir = qmtest::make_temp_dir("ft");
  EXPECT_EQ(get_file_time((dir + "/none").c_str()), 0);
  qmtest::write_file(dir + "/f", "x");
  EXPECT_GT(get_file_time((dir + "/f").c_str()), 0);
}

TEST(Timer, ConversionsAreExactAndDoNotOverflowForWeeks) {
  init_timer();
  int64_t f = time_ticks_per_sec();
  EXPECT_EQ(get_time_msec(f), 1000);
  // A twentieth of a second is 50 ms, or 50,000 microseconds.
  EXPECT_EQ(get_time_usec(f / 20), 50000);
  EXPECT_EQ(msec_to_ticks(500), f / 2);
  // 21 days are 1,814,400 seconds, so the millisecond value is 1,814,400,000; the conversion must
  // be exact in both directions at this size.
  int64_t three_weeks = f * 3600 * 24 * 21;
  EXPECT_EQ(msec_to_ticks(int64_t(1814400000)), three_weeks);
  EXPECT_EQ(get_time_msec(three_weeks), 1814400000);
  EXPECT_FLOAT_EQ(get_time_sec(f / 4), 0.25f);
  int64_t a = get_ref_time(), b = get_ref_time();
  EXPECT_GE(b, a);
}

}  // namespace
