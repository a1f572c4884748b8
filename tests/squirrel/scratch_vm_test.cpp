// The scratch VM and the gameplay-mode scan over real "gameModes" folders.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/paths.h"
#include "game/scratchVM.h"
#include "sq_test_util.h"
#include "test_env.h"

namespace {

// Points the global app_path at a fresh temporary folder and opens a scratch VM for each test, so
// the scan sees just the modes that test writes.
class ScratchVmTest : public testing::Test {
 protected:
  // Must be at least as large as app_path, since both copies use sizeof(app_path).
  char savedAppPath[260];
  std::string dir;
  void SetUp() override {
    std::memcpy(savedAppPath, app_path, sizeof(app_path));
    // The trailing slash matters: paths below are built by plain concatenation.
    dir = qmtest::make_temp_dir("modes") + "/";
    std::snprintf(app_path, sizeof(app_path), "%s", dir.c_str());
    create_scratch_vm();
    ASSERT_NE(scratch_vm, nullptr);
  }
  // app_path outlives the test, so the saved value has to go back or later tests would use this
  // folder.
  void TearDown() override {
    close_scratch_vm();
    std::memcpy(app_path, savedAppPath, sizeof(app_path));
  }
  void mode(const char* name, const std::string& info) {
    qmtest::write_file(dir + "gameModes/" + name + "/info.nut", info);
  }
  // Joins the ids in array order, so one string comparison checks membership, count and order
  // together.
  static std::string ids(const sqbind::SqObject& modes) {
    std::string out;
    for (int i = 0; i < modes.len(); ++i)
      out += std::string(out.empty() ? "" : ",") + modes.getSlot<sqbind::SqObject>(i).getSlot<const char*>("id");
    return out;
  }
};

TEST_F(ScratchVmTest, HasTheStandardLibrariesOnly) {
  ASSERT_TRUE(sqtest::run(scratch_vm, "r <- format(\"%s\", abs(-2).tostring()); inc <- \"include\" in getroottable()"));
  EXPECT_STREQ(sqtest::global(scratch_vm, "r").toString(), "2");
  EXPECT_FALSE(sqtest::global(scratch_vm, "inc").toBool());
  create_scratch_vm();  // replaces the open one
  EXPECT_NE(scratch_vm, nullptr);
  close_scratch_vm();
  EXPECT_EQ(scratch_vm, nullptr);
  // Closing with no VM open must be harmless.
  close_scratch_vm();
  create_scratch_vm();
}

TEST_F(ScratchVmTest, NoGameModesFolderGivesAnEmptyArray) {
  sqbind::SqObject modes = scan_gameplay_modes();
  EXPECT_TRUE(modes.isArray());
  EXPECT_EQ(modes.len(), 0);
}

// A missing sortOrder counts as 0, so the keys -1, 0 and 2 give first, plain, late. The folder
// name replaces the id "other" that the script sets itself.
TEST_F(ScratchVmTest, ModesAreSortedAndNamedByFolder) {
  mode("late", "game_mode_info <- { title = \"Late\", sortOrder = 2 }");
  mode("first", "game_mode_info <- { title = \"First\", sortOrder = -1, id = \"other\" }");
  mode("plain", "game_mode_info <- { title = \"Plain\" }");
  mode("Broken", "game_mode_info <- { title = ");
  // The table is already assigned when the script throws, yet the mode must still be left out.
  mode("failing", "game_mode_info <- { title = \"F\" }; throw \"no\"");
  mode("notable", "game_mode_info <- 5");
  mode("silent", "x <- 1");  // defines nothing: must not pass on another mode's table
  // Neither a loose file nor a folder without info.nut counts as a mode.
  qmtest::write_file(dir + "gameModes/readme.txt", "not a mode");
  qmtest::write_file(dir + "gameModes/empty/other.nut", "");
  sqbind::SqObject modes;
  std::string out = sqtest::captured([&] { modes = scan_gameplay_modes(); });
  EXPECT_EQ(ids(modes), "first,plain,late");
  EXPECT_STREQ(modes.getSlot<sqbind::SqObject>(0).getSlot<const char*>("title"), "First");
  EXPECT_NE(out.find("found gameplay mode late"), std::string::npos);
  // This message comes from "silent", and it appears only if the slot left by an earlier mode is
  // gone before the next script runs.
  EXPECT_NE(out.find("Error in game mode script:\nthe index 'game_mode_info' does not exist"), std::string::npos) << out;
  // The sorted list is also the root slot "modes".
  ASSERT_TRUE(sqtest::run(scratch_vm, "n <- modes.len(); firstId <- modes[0].id"));
  EXPECT_EQ(sqtest::global(scratch_vm, "n").toInt(), 3);
  EXPECT_STREQ(sqtest::global(scratch_vm, "firstId").toString(), "first");
}

// The listing order is the file system's: equal keys come by folder name.
TEST_F(ScratchVmTest, EqualSortOrdersComeByFolderName) {
  // Written out of alphabetical order, so creation order cannot pass for the expected one. "zero"
  // has the default key 0 and precedes the seven modes with key 1.
  const char* names[] = {"delta", "alpha", "echo", "charlie", "bravo", "golf", "foxtrot"};
  for (const char* n : names) mode(n, "game_mode_info <- { sortOrder = 1 }");
  mode("zero", "game_mode_info <- {}");
  mode("last", "game_mode_info <- { sortOrder = 2 }");
  EXPECT_EQ(ids(scan_gameplay_modes()), "zero,alpha,bravo,charlie,delta,echo,foxtrot,golf,last");
}

TEST_F(ScratchVmTest, ScanWithoutScratchVmIsAnError) {
  close_scratch_vm();
  EXPECT_THROW(scan_gameplay_modes(), sqbind::SquirrelError);
  create_scratch_vm();
}

// The second scan must build a new list; appending to the old one would show "one" twice. The key
// -5 then puts "two" ahead of the default 0.
TEST_F(ScratchVmTest, RescanReplacesTheList) {
  mode("one", "game_mode_info <- {}");
  EXPECT_EQ(ids(scan_gameplay_modes()), "one");
  mode("two", "game_mode_info <- { sortOrder = -5 }");
  EXPECT_EQ(ids(scan_gameplay_modes()), "two,one");
}

}  // namespace
