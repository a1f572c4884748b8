// Reloadable VMs over real files and file times: include once per path, reruns of
// changed files in first-inclusion order, and failures that keep the running script.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>

#include "core/paths.h"
#include "sq_test_util.h"
#include "squirrel/sqVMReload.h"
#include "test_env.h"

namespace fs = std::filesystem;
using sqbind::SquirrelError;

namespace {

// Points the global app_path at a fresh folder for each test and gives back the old value
// afterwards, so script names are looked up among the files a test writes.
class SqReloadTest : public testing::Test {
 protected:
  // Must be at least as large as app_path, because the copies in both directions use the size of
  // app_path.
  char savedAppPath[260];
  std::string dir;
  SqReloadableVM rvm;
  int stamp = 0;

  void SetUp() override {
    std::memcpy(savedAppPath, app_path, sizeof(app_path));
    dir = qmtest::make_temp_dir("reload") + "/";
    // Has to happen before the first include, since relative script names are resolved against
    // this folder.
    std::snprintf(app_path, sizeof(app_path), "%s", dir.c_str());
    ASSERT_TRUE(rvm.init(1024));
    // The scripts append their names to this array, so it must exist before one of them runs.
    ASSERT_TRUE(sqtest::run(rvm.vm, "runs <- []"));
  }
  void TearDown() override {
    rvm.close();
    std::memcpy(app_path, savedAppPath, sizeof(app_path));
  }
  // Writes a script and gives it a modification time that differs from every earlier one.
  void write(const char* name, const std::string& text) {
    std::string path = dir + name;
    qmtest::write_file(path, text);
    touch(name);
  }
  void touch(const char* name) {
    // Each call moves the time 10 seconds further ahead, the third one to about now plus 30.
    // Writes made within one tick of the file clock therefore still get different times.
    fs::last_write_time(dir + name, fs::file_time_type::clock::now() + std::chrono::seconds(10 * ++stamp));
  }
  // Returns the names logged since the last call and empties the log, so each check sees only the
  // runs of the step before it.
  std::string runs() {
    sqbind::SqObject arr = sqtest::global(rvm.vm, "runs");
    std::string out;
    for (int i = 0; i < arr.len(); ++i) out += std::string(out.empty() ? "" : ",") + arr.getSlot<const char*>(i);
    sqtest::run(rvm.vm, "runs.clear()");
    return out;
  }
  void writeThree() {
    write("main.nut", "runs.append(\"main\"); include(\"b.nut\"); include(\"c.nut\");");
    write("b.nut", "runs.append(\"b\");");
    write("c.nut", "runs.append(\"c\");");
    // A failed ASSERT leaves only this helper, not the test that called it. The runs() check also
    // empties the log for the caller.
    ASSERT_TRUE(rvm.include("main.nut"));
    ASSERT_EQ(runs(), "main,b,c");
  }
};

TEST_F(SqReloadTest, SamePathRunsOnce) {
  write("gen/util.nut", "runs.append(\"util\");");
  EXPECT_TRUE(rvm.include("gen/util.nut"));
  // Separators, "./" and "dir/../" are all reduced to one form before the lookup, so these four
  // spellings share one entry and the script runs once.
  EXPECT_TRUE(rvm.include("gen\\util.nut"));
  ASSERT_TRUE(sqtest::run(rvm.vm, "include(\"gen/./util.nut\"); include(\"gen/../gen/util.nut\")"));
  EXPECT_EQ(runs(), "util");
  ASSERT_EQ(rvm.files.num, 1);
  EXPECT_EQ(std::string(rvm.files[0].path), dir + "gen/util.nut");
  EXPECT_NE(rvm.files[0].time, 0);
  // Paths compare as the file system does: another case is another file.
  EXPECT_FALSE(rvm.include("GEN/UTIL.NUT"));
  // The include that failed is recorded too, which takes the list from one entry to two.
  EXPECT_EQ(rvm.files.num, 2);
}

TEST_F(SqReloadTest, StandardLibrariesAreBound) {
  // format comes from the string library and sqrt from the math library. sqrt returns a float, so
  // tointeger is needed for %d.
  ASSERT_TRUE(sqtest::run(rvm.vm, "r <- format(\"%d\", sqrt(16).tointeger())"));
  EXPECT_STREQ(sqtest::global(rvm.vm, "r").toString(), "4");
}

TEST_F(SqReloadTest, BrokenIncludeDoesNotStopTheIncluderAndReloadsWhenFixed) {
  write("bad.nut", "this is not squirrel");
  write("main.nut", "include(\"bad.nut\"); after <- 1;");
  // The outer include succeeds even though the inner one fails to compile. The capture keeps the
  // expected compile error out of the test output.
  sqtest::captured([&] { EXPECT_TRUE(rvm.include("main.nut")); });
  EXPECT_EQ(sqtest::global(rvm.vm, "after").toInt(), 1);
  ASSERT_EQ(rvm.files.num, 2);
  // The broken file's time was stored despite the failure, so it is not tried again until it
  // changes.
  EXPECT_FALSE(rvm.needsReload());
  write("bad.nut", "fixed <- 1;");
  EXPECT_TRUE(rvm.needsReload());
  EXPECT_TRUE(rvm.reload(false));
  EXPECT_EQ(sqtest::global(rvm.vm, "fixed").toInt(), 1);
  EXPECT_FALSE(rvm.needsReload());
}

TEST_F(SqReloadTest, UnforcedReloadRunsOnlyChangedFiles) {
  writeThree();
  EXPECT_FALSE(rvm.needsReload());
  touch("b.nut");
  EXPECT_TRUE(rvm.needsReload());
  EXPECT_TRUE(rvm.reload(false));
  // main.nut is unchanged and does not rerun, although it is the file that includes b.nut.
  EXPECT_EQ(runs(), "b");
  EXPECT_FALSE(rvm.needsReload());
}

TEST_F(SqReloadTest, ForcedReloadRunsAllInFirstInclusionOrder) {
  writeThree();
  touch("c.nut");
  EXPECT_TRUE(rvm.reload(true));
  // Only c.nut was touched, yet all three run. main.nut includes the other two again, and still
  // each appears just once.
  EXPECT_EQ(runs(), "main,b,c");
}

TEST_F(SqReloadTest, NewIncludeDuringReloadIsVisitedToo) {
  writeThree();
  write("c.nut", "runs.append(\"c\"); include(\"d.nut\");");
  write("d.nut", "runs.append(\"d\");");
  EXPECT_TRUE(rvm.reload(false));
  // d.nut joins the list while the reload is under way. It runs once through the include and is
  // not run again when the reload reaches its entry.
  EXPECT_EQ(runs(), "c,d");
  EXPECT_EQ(rvm.files.num, 4);
  EXPECT_TRUE(rvm.reload(true));
  EXPECT_EQ(runs(), "main,b,c,d");
}

TEST_F(SqReloadTest, FailingScriptStopsTheReload) {
  writeThree();
  write("b.nut", "runs.append(\"b\"); throw \"stop\";");
  touch("c.nut");
  sqtest::captured([&] { EXPECT_FALSE(rvm.reload(true)); });
  // The thrown text stays in the VM as its last error, so a caller can fetch it after reload
  // returned false.
  EXPECT_STREQ(SquirrelError(rvm.vm).message, "stop");
  EXPECT_EQ(runs(), "main,b");
  // c.nut kept its old time, so it still counts as changed.
  EXPECT_TRUE(rvm.needsReload());
  write("b.nut", "runs.append(\"b\");");
  EXPECT_TRUE(rvm.reload(false));
  // main.nut completed in the failed reload and has its new state stored, so only the repaired
  // b.nut and the unreached c.nut are left to run.
  EXPECT_EQ(runs(), "b,c");
  EXPECT_FALSE(rvm.needsReload());
}

TEST_F(SqReloadTest, CompileErrorKeepsTheRunningScript) {
  write("main.nut", "if (!(\"count\" in getroottable())) count <- 0; count++; function f() { return count }");
  ASSERT_TRUE(rvm.include("main.nut"));
  write("main.nut", "count++; function f() { return count * 100 }");
  // The first run left count at 1. The rerun raises it to 2 in the same root table, so the new f
  // returns 2 * 100.
  EXPECT_TRUE(rvm.reload(true));  // root state survives the rerun
  sqbind::SqFunc<int> f(rvm.vm, "f");
  EXPECT_EQ(f.call(), 200);
  write("main.nut", "function f( { broken");
  // The text fails to compile, so none of it runs and the root slot f keeps its function.
  sqtest::captured([&] { EXPECT_FALSE(rvm.reload(true)); });
  EXPECT_STRNE(SquirrelError(rvm.vm).message, "unknown error");
  EXPECT_EQ(f.call(), 200);
  // The handle could be holding on to an old function by itself. Binding again by name shows that
  // the root slot still has the working one.
  f.bind(rvm.vm, "f");
  EXPECT_EQ(f.call(), 200);
}

TEST_F(SqReloadTest, DeletedFileCountsAsChangedAndFails) {
  writeThree();
  fs::remove(dir + "c.nut");
  EXPECT_TRUE(rvm.needsReload());
  EXPECT_FALSE(rvm.reload(false));
  // main.nut and b.nut are unchanged and c.nut cannot be read, so nothing runs.
  EXPECT_EQ(runs(), "");
}

TEST_F(SqReloadTest, CloseAndInitStartAfresh) {
  writeThree();
  rvm.close();
  // A second close must be harmless, and so must the second init below on a VM that is already
  // open.
  rvm.close();
  EXPECT_EQ(rvm.vm, nullptr);
  EXPECT_EQ(rvm.files.num, 0);
  ASSERT_TRUE(rvm.init(1024));
  ASSERT_TRUE(rvm.init(1024));
  EXPECT_EQ(rvm.files.num, 0);
  // The root table is a new one, so the array made in SetUp is gone.
  ASSERT_TRUE(sqtest::run(rvm.vm, "fresh <- !(\"runs\" in getroottable())"));
  EXPECT_TRUE(sqtest::global(rvm.vm, "fresh").toBool());
}

}  // namespace
