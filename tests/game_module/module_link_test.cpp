// Linking gameobj.so: the named functions, the class count, re-pointing live objects
// at the new class tables on a reload, and the fatal paths.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <new>
#include <string>

#include "core/paths.h"
#include "game/gameobjApi.h"
#include "game/gameobjLink.h"
#include "test_env.h"

namespace {

namespace fs = std::filesystem;

std::string module_file(const char* variant) { return std::string(GM_MODULE_DIR) + "/gm_" + variant + ".so"; }

class ModuleLinkTest : public testing::Test {
 protected:
  char savedAppPath[260];
  std::string dir;

  void SetUp() override {
    std::memcpy(savedAppPath, app_path, sizeof(app_path));
    dir = qmtest::make_temp_dir("gmlink") + "/";
    std::snprintf(app_path, sizeof(app_path), "%s", dir.c_str());
  }
  void TearDown() override {
    unload_gameobj_dll_and_sources();
    for (DynArray<BaseObject*>* list : gameobj_lists) list->clear();
    std::memcpy(app_path, savedAppPath, sizeof(app_path));
  }
  void install(const char* variant, const char* as) {
    fs::copy_file(module_file(variant), dir + as, fs::copy_options::overwrite_existing);
  }
  int link_gui_calls() { return *static_cast<int*>(get_proc_address(gameobj_module, "link_gui_calls")); }
};

// A BaseObject whose class table the test sets by hand; the real one is put back
// before it is destroyed.
struct ProbeObject {
  alignas(BaseObject) unsigned char storage[sizeof(BaseObject)];
  void* own_table;
  BaseObject* obj;
  ProbeObject() {
    obj = ::new (storage) BaseObject;
    own_table = table();
  }
  ~ProbeObject() {
    table() = own_table;
    obj->~BaseObject();
  }
  void*& table() { return *reinterpret_cast<void**>(storage); }
};

TEST_F(ModuleLinkTest, LinkFillsEveryFunctionAndTheClassTables) {
  install("full", "gameobj.so");
  ASSERT_TRUE(load_gameobj_dll("gameobj.so"));
  EXPECT_EQ(std::string(gameobj_dll_path), dir + "gameobj.so");
  for (int i = 0; i < GAMEOBJ_FUNC_COUNT; ++i) EXPECT_NE(gameobj_funcs[i], nullptr) << gameobj_func_names[i];
  for (int i = 1; i < GAMEOBJ_CLASS_COUNT; ++i) EXPECT_NE(gameobj_class_vtables[i], nullptr);
  EXPECT_EQ(link_gui_calls(), 1);
  unload_gameobj_dll();
  EXPECT_EQ(gameobj_module, nullptr);
  for (int i = 0; i < GAMEOBJ_FUNC_COUNT; ++i) EXPECT_EQ(gameobj_funcs[i], nullptr) << gameobj_func_names[i];
}

TEST_F(ModuleLinkTest, ReloadRepointsLiveObjectsOnce) {
  install("full", "gameobj.so");
  ASSERT_TRUE(load_gameobj_dll("gameobj.so"));
  void* old_tables[GAMEOBJ_CLASS_COUNT];
  std::memcpy(old_tables, gameobj_class_vtables, sizeof(old_tables));

  ProbeObject twice, once;
  twice.table() = gameobj_class_vtables[5];
  once.table() = gameobj_class_vtables[90];
  MapArrow_list.push_back(twice.obj);
  Player_list.push_back(twice.obj);
  Fireball_list.push_back(once.obj);

  EXPECT_FALSE(reload_gameobj(false));  // no new build yet
  install("other", "gameobj_new.so");
  ASSERT_TRUE(reload_gameobj(false));

  EXPECT_NE(gameobj_class_vtables[5], old_tables[5]);
  EXPECT_EQ(twice.table(), gameobj_class_vtables[5]);
  EXPECT_EQ(once.table(), gameobj_class_vtables[90]);
  EXPECT_EQ(twice.obj->flags, 0);
  EXPECT_EQ(once.obj->flags, 0);
  EXPECT_FALSE(fs::exists(dir + "gameobj_new.so"));
  EXPECT_TRUE(fs::exists(dir + "gameobj.so"));
  EXPECT_EQ(link_gui_calls(), 1);  // the other module's own counter
}

TEST_F(ModuleLinkTest, ForcedReloadLoadsThePresentModuleAndLeavesTheNewOne) {
  install("full", "gameobj.so");
  install("other", "gameobj_new.so");
  ASSERT_TRUE(load_gameobj_dll("gameobj.so"));
  EXPECT_TRUE(reload_gameobj(true));
  EXPECT_TRUE(fs::exists(dir + "gameobj_new.so"));
  EXPECT_EQ(link_gui_calls(), 1);
}

TEST_F(ModuleLinkTest, AFailedSwapKeepsTheOldModule) {
  install("full", "gameobj.so");
  ASSERT_TRUE(load_gameobj_dll("gameobj.so"));
  std::string old_module = qmtest::read_file(dir + "gameobj.so");
  // A folder in the new module's place: it has a file time but cannot be renamed over a file.
  fs::create_directory(dir + "gameobj_new.so");
  testing::internal::CaptureStdout();
  EXPECT_FALSE(reload_gameobj(false));
  std::string log = testing::internal::GetCapturedStdout();
  EXPECT_NE(log.find("gameobj reload failed"), std::string::npos) << log;
  ASSERT_NE(gameobj_module, nullptr);  // the old file was loaded again
  EXPECT_EQ(qmtest::read_file(dir + "gameobj.so"), old_module);
  EXPECT_TRUE(fs::is_directory(dir + "gameobj_new.so"));
  for (int i = 0; i < GAMEOBJ_FUNC_COUNT; ++i) EXPECT_NE(gameobj_funcs[i], nullptr) << gameobj_func_names[i];
}

TEST_F(ModuleLinkTest, FatalLinkFailures) {
  install("missing", "missing.so");
  EXPECT_EXIT(load_gameobj_dll("missing.so"), testing::ExitedWithCode(100),
              "no \"create_player\" function in gameobj.so");
  install("count90", "count90.so");
  EXPECT_EXIT(load_gameobj_dll("count90.so"), testing::ExitedWithCode(100), "gameobj classes changed, need restart");
  EXPECT_EXIT(init_gameobj_dll("src/", "main.ls"), testing::ExitedWithCode(100), "can't load gameobj.so");
  qmtest::write_file(dir + "gameobj.so", "not a library");
  EXPECT_EXIT(init_gameobj_dll("src/", "main.ls"), testing::ExitedWithCode(100), "can't load gameobj.so");
}

TEST_F(ModuleLinkTest, AnObjectOfAnUnknownClassIsFatal) {
  install("full", "gameobj.so");
  ProbeObject stray;
  static char not_a_table;
  stray.table() = &not_a_table;
  Tentacle_list.push_back(stray.obj);
  EXPECT_EXIT(load_gameobj_dll("gameobj.so"), testing::ExitedWithCode(100), "cannot find object vtable");
  Tentacle_list.clear();
}

}  // namespace
