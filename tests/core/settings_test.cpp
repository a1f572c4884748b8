// The settings file: line syntax, typed getters, the write-back and ConfigNode.
#include <gtest/gtest.h>

#include <string>

#include "core/appConfig.h"
#include "core/paths.h"
#include "test_env.h"

namespace {

// Exercises the settings store through a real file in the test process's private per-user folder.
// A test writes the file and drops the loaded entries with free_app_config, so the next getter has
// to parse the text again; setters change the entries in memory and flush_app_config writes them
// back. The last test uses ConfigNode, which parses a file of its own choosing apart from that
// shared state.
std::string settings_path() { return std::string(get_appdata_folder_path("settings.cfg")); }

class Settings : public ::testing::Test {
 protected:
  // The loaded entries are shared by the whole process, so they are dropped before and after each
  // test to keep one test's values out of the next.
  void SetUp() override { free_app_config(); }
  void TearDown() override { free_app_config(); }
  void with_file(const std::string& text) {
    qmtest::write_file(settings_path(), text);
    // Dropping the entries after writing matters: anything still loaded would hide the new text
    // from the getters.
    free_app_config();
  }
};

TEST_F(Settings, ParsesBlanksCommentsAndCrLf) {
  // Covers blanks before the name and around "=", trailing blanks before a CR, and a last line
  // without a line end.
  with_file("// comment line\n  screen_wd \t= \t1280  \r\nfullscreen=0");
  char buf[64];
  ASSERT_TRUE(get_config_str("screen_wd", buf, sizeof(buf)));
  EXPECT_STREQ(buf, "1280");
  int v = -1;
  ASSERT_TRUE(get_config_int("fullscreen", v));
  EXPECT_EQ(v, 0);
}

struct LineCase {
  const char* text;
  const char* key;
  const char* value;  // null: no such entry
};

// The name is the word directly before "=", so "a b=c" defines b and not a. Comments count only at
// the start of a line, the first of two equal names wins, and the version line is not visible as
// an entry.
const LineCase line_cases[] = {
    {"a b=c\n", "b", "c"},
    {"a b=c\n", "a", nullptr},
    {"word // comment\n", "word", nullptr},
    {"k=v // stays in the value\n", "k", "v // stays in the value"},
    {"=empty\n", "", "empty"},
    {"_CONFIG_VERSION_=1\n", "_CONFIG_VERSION_", nullptr},
    {"dup=1\ndup=2\n", "dup", "1"},
    {"empty=\n", "empty", ""},
};

class SettingsLine : public Settings, public ::testing::WithParamInterface<LineCase> {};

TEST_P(SettingsLine, Entry) {
  const LineCase& c = GetParam();
  with_file(c.text);
  char buf[64] = "untouched";
  bool found = get_config_str(c.key, buf, sizeof(buf));
  if (!c.value) {
    EXPECT_FALSE(found);
  } else {
    ASSERT_TRUE(found);
    EXPECT_STREQ(buf, c.value);
  }
}

INSTANTIATE_TEST_SUITE_P(Syntax, SettingsLine, ::testing::ValuesIn(line_cases));

TEST_F(Settings, TypedGetters) {
  // The int getter reads as far as the number goes: "1e3" gives 1 and "-5x" gives -5, while the
  // float getter reads "1e3" as 1000. "0x10" is taken as hexadecimal, and a value too large stops
  // at 2147483647.
  with_file("hex=0x10\nf=1e3\nempty=\nbig=99999999999\nneg=-5x\n");
  int i = 0;
  EXPECT_TRUE(get_config_int("hex", i));
  EXPECT_EQ(i, 16);
  EXPECT_TRUE(get_config_int("f", i));
  EXPECT_EQ(i, 1);
  float f = 0;
  EXPECT_TRUE(get_config_float("f", f));
  EXPECT_FLOAT_EQ(f, 1000.0f);
  // The preset value shows that a failed getter leaves its output alone, which lets callers put
  // the default there beforehand.
  i = 42;
  EXPECT_FALSE(get_config_int("empty", i));
  EXPECT_EQ(i, 42);
  EXPECT_TRUE(get_config_int("big", i));
  EXPECT_EQ(i, 2147483647);
  EXPECT_TRUE(get_config_int("neg", i));
  EXPECT_EQ(i, -5);
  bool b = false;
  EXPECT_TRUE(get_config_bool("hex", b));
  EXPECT_TRUE(b);
  EXPECT_FALSE(get_config_int("missing", i));
}

TEST_F(Settings, BufferMustHoldTheTerminator) {
  with_file("k=abcd\n");
  // "abcd" takes five bytes with its terminator, so a stated size of 4 is refused even though the
  // array itself is larger.
  char buf[5];
  EXPECT_FALSE(get_config_str("k", buf, 4));
  EXPECT_TRUE(get_config_str("k", buf, 5));
}

TEST_F(Settings, FlushWritesHeaderAndEntriesOnceAfterAChange) {
  with_file("keep=1\nempty=\n_CONFIG_VERSION_=7\n");
  int keep = 0;
  EXPECT_TRUE(get_config_int("keep", keep));
  // A flush without changes reports success and leaves the file as it is, even with a different
  // version number in it.
  EXPECT_TRUE(flush_app_config());  // nothing changed since loading
  EXPECT_EQ(qmtest::read_file(settings_path()), "keep=1\nempty=\n_CONFIG_VERSION_=7\n");
  set_config_int("x", 5);
  set_config_float("f", 0.5f);
  set_config_bool("keep", false);
  EXPECT_TRUE(flush_app_config());
  // Entries keep their order from the file and new ones follow: keep changes in place to 0, then
  // come x and f. The header is written afresh, so version 7 becomes 1.
  const std::string expected = "// Game settings\n_CONFIG_VERSION_=1\n\nkeep=0\nempty=\nx=5\nf=0.5\n";
  EXPECT_EQ(qmtest::read_file(settings_path()), expected);
  // The previous flush cleared the change mark, so text written by someone else must survive the
  // next one.
  qmtest::write_file(settings_path(), "changed behind our back");
  EXPECT_TRUE(flush_app_config());  // clean: returns at once
  EXPECT_EQ(qmtest::read_file(settings_path()), "changed behind our back");
}

TEST_F(Settings, MissingFileMeansDefaultsAndFirstFlushCreatesIt) {
  // Writing and then removing the file leaves its folder in place, so only the file is missing.
  qmtest::write_file(settings_path(), "");
  std::remove(settings_path().c_str());
  free_app_config();
  int v = 3;
  // This getter triggers the load that finds no file. After it the flush writes a header although
  // nothing was set, unlike the flush before any access in the next test.
  EXPECT_FALSE(get_config_int("screen_wd", v));
  EXPECT_EQ(v, 3);
  EXPECT_TRUE(flush_app_config());
  EXPECT_EQ(qmtest::read_file(settings_path()), "// Game settings\n_CONFIG_VERSION_=1\n\n");
}

TEST_F(Settings, FlushBeforeTheFirstAccessKeepsTheFile) {
  with_file("screen_wd=1280\n");
  // Nothing has been loaded yet, so writing now would replace the user's settings with an empty
  // list.
  EXPECT_TRUE(flush_app_config());
  EXPECT_EQ(qmtest::read_file(settings_path()), "screen_wd=1280\n");
  char buf[16];
  ASSERT_TRUE(get_config_str("screen_wd", buf, sizeof(buf)));
  EXPECT_STREQ(buf, "1280");
}

struct RefusedSet {
  const char* name;
  const char* value;
};

// Each would read back as other keys or not at all; the set changes nothing.
TEST_F(Settings, ValuesAndNamesThatWouldNotReadBackAreRefused) {
  with_file("fullscreen=0\n");
  // A line break in a value would add a second fullscreen line, "a b" would read back as b, and
  // "//c" would turn into a comment. The version name is reserved for the header.
  const RefusedSet cases[] = {
      {"name", "x\nfullscreen=1"}, {"name", "x\rfullscreen=1"}, {"a=b", "1"}, {"a b", "1"},
      {"a\nfullscreen", "1"},      {"//c", "1"},                {"_CONFIG_VERSION_", "2"},
  };
  for (const RefusedSet& c : cases) EXPECT_FALSE(set_config_str(c.name, c.value)) << c.name << " = " << c.value;
  EXPECT_TRUE(set_config_str("name", "two words"));
  EXPECT_TRUE(flush_app_config());
  // Dropping the entries makes the checks below read what was really written, not what was still
  // in memory.
  free_app_config();
  int fs = -1;
  ASSERT_TRUE(get_config_int("fullscreen", fs));
  EXPECT_EQ(fs, 0);
  char buf[32];
  ASSERT_TRUE(get_config_str("name", buf, sizeof(buf)));
  EXPECT_STREQ(buf, "two words");
  EXPECT_FALSE(get_config_str("a", buf, sizeof(buf)));
}

TEST_F(Settings, FailedWriteKeepsTheOldFile) {
  with_file("old=1\n");
  set_config_int("new", 2);
  std::string tmp = settings_path() + ".tmp";
  // write_file creates the parents of its path, so the .tmp name itself becomes a folder. With a
  // file inside, it cannot simply be replaced or removed as an empty one could.
  qmtest::write_file(tmp + "/blocker", "");  // a folder where the temporary file goes
  EXPECT_FALSE(flush_app_config());
  EXPECT_EQ(qmtest::read_file(settings_path()), "old=1\n");
  // The inner file goes first, since a folder can be removed only when it is empty.
  std::remove((tmp + "/blocker").c_str());
  std::remove(tmp.c_str());
}

TEST(ConfigNode, ParsesAnyFileAndAppliesDefaults) {
  std::string dir = qmtest::make_temp_dir("cfg");
  qmtest::write_file(dir + "/a.cfg", "name = hill\r\ncount=0x20\nratio=2.5\nblank=\n");
  ConfigNode* n = ConfigNode::fromFile((dir + "/a.cfg").c_str());
  ASSERT_NE(n, nullptr);
  EXPECT_STREQ(n->getStr("name", "d"), "hill");
  // A name with an empty value counts as present and gives "", not the default; only a missing
  // name does that.
  EXPECT_STREQ(n->getStr("blank", "d"), "");
  EXPECT_STREQ(n->getStr("none", "d"), "d");
  EXPECT_EQ(n->getInt("count", 0), 32);
  // "hill" does not start with a number, so the default is returned instead of 0.
  EXPECT_EQ(n->getInt("name", -1), -1);
  EXPECT_DOUBLE_EQ(n->getFloat("ratio", 0), 2.5);
  EXPECT_TRUE(n->hasValue("blank"));
  EXPECT_EQ(n->findEntry("none"), -1);
  // The caller owns the node that fromFile returns; a file that is missing gives null instead.
  delete n;
  EXPECT_EQ(ConfigNode::fromFile((dir + "/missing.cfg").c_str()), nullptr);
}

}  // namespace
