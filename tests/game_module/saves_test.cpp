// Saved games: the info, universe and world files of a slot, their round trip,
// slot names, erasing, and the error lines of damaged files.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <regex>
#include <string>

#include "core/paths.h"
#include "core/timer.h"
#include "core/visualLog.h"
#include "game/gameMode.h"
#include "game/scratchVM.h"
#include "game/universe.h"
#include "script_env.h"
#include "squirrel/sqbind.h"
#include "test_env.h"
#include "world/hmData.h"
#include "world/sky.h"
#include "world/worldScript.h"

namespace {

namespace fs = std::filesystem;
using sqbind::SqObject;

bool run(SQVM* vm, const char* text) {
  if (!sqbind::compile_buffer(vm, text, int(std::strlen(text)), "test.nut")) return false;
  sq_pushroottable(vm);
  SQRESULT r = sq_call(vm, 1, SQFalse, SQTrue);
  sq_pop(vm, 1);
  return SQ_SUCCEEDED(r);
}

class SavesTest : public qmscript::AppFolderTest {
 protected:
  void SetUp() override {
    enter_app_folder("saves");
    init_timer();
    alloc_heightmap_data();
    create_scratch_vm();
    set_error_message(nullptr);
    fs::remove_all(get_saved_games_folder().c_str());
    qmtest::write_file(dir + "gen/palettes.csv", "name,water\n");
  }
  void TearDown() override {
    close_world_script();
    release_universe_data();
    cur_game_slot = -1;
    close_scratch_vm();
    set_error_message(nullptr);
    leave_app_folder();
  }
  // A world script for a mode, and a game in slot 3 with two worlds.
  void start_game(bool has_universe, int entered) {
    qmtest::write_file(dir + "gen/main.nut", std::string("game_mode_info <- { title = \"T\", hasUniverse = ") +
                                                 (has_universe ? "true" : "false") + " }\n");
    ASSERT_TRUE(init_world_script("m")) << get_error_message();
    SQVM* vm = get_world_script_vm();
    char text[200];
    std::snprintf(text, sizeof(text),
                  "u <- { worlds = [{ a = 1 }, { a = 2 }], enteredWorld = %d, resources = { star = 2 } }", entered);
    ASSERT_TRUE(run(vm, text));
    universe = sqbind::getGlobal<SqObject>(vm, "u");
    fetch_universe_data();
    SqObject info = sqbind::newTable(scratch_vm, 2);
    info.newSlot("name", "My game");
    info.newSlot("mode", "m");
    cur_game_info = info;
    cur_game_slot = 3;
  }
  std::string slot_file(const char* name) { return get_saved_game_path(3, name).c_str(); }
};

TEST_F(SavesTest, GameRoundTripInAModeWithAUniverse) {
  start_game(true, 1);
  HeightmapData::hmap[5] = 7.5f;
  set_sky_name("normal");
  camera_yaw = 0.25f;
  camera_pitch = -0.5f;
  world_time = 42;
  ASSERT_TRUE(save_game()) << get_error_message();
  EXPECT_TRUE(fs::exists(slot_file("info")));
  EXPECT_TRUE(fs::exists(slot_file("uni")));
  ASSERT_TRUE(fs::exists(slot_file("w001")));
  EXPECT_FALSE(fs::exists(slot_file("world")));

  std::string world = qmtest::read_file(slot_file("w001"));
  ASSERT_EQ(world.size(), size_t(2359337 + 6));  // no game objects without a module
  uint32_t version;
  float yaw;
  int32_t time;
  std::memcpy(&version, world.data(), 4);
  std::memcpy(&yaw, world.data() + 2359327, 4);
  std::memcpy(&time, world.data() + 2359339, 4);
  EXPECT_EQ(version, SAVE_FORMAT_VERSION);
  EXPECT_EQ(world[2359320], 6);
  EXPECT_EQ(world.substr(2359321, 6), "normal");
  EXPECT_EQ(yaw, 0.25f);
  EXPECT_EQ(time, 42);
  std::string info = qmtest::read_file(slot_file("info"));
  EXPECT_EQ(info.substr(0, 8), std::string("\x00\x04\x11\x13\x00\x29\x09\x02", 8));

  bool incompatible = true;
  EXPECT_STREQ(get_saved_game_name(3, incompatible), "My game");
  EXPECT_FALSE(incompatible);

  HeightmapData::hmap[5] = 0;
  camera_yaw = 0;
  world_time = 0;
  set_sky_name("other");
  ASSERT_TRUE(load_saved_game(3)) << get_error_message();
  EXPECT_EQ(cur_game_slot, 3);
  EXPECT_STREQ(cur_game_info.getSlot<const char*>("name"), "My game");
  EXPECT_EQ(universe.getSlot<int>("enteredWorld"), 1);
  EXPECT_EQ(worlds.len(), 2);
  EXPECT_EQ(get_glob_res_amount("star"), 2);
  EXPECT_EQ(HeightmapData::hmap[5], 0);  // the world comes later, with the universe mode
  ASSERT_TRUE(load_world(1)) << get_error_message();
  EXPECT_EQ(HeightmapData::hmap[5], 7.5f);
  EXPECT_EQ(camera_yaw, 0.25f);
  EXPECT_EQ(camera_pitch, -0.5f);
  EXPECT_EQ(world_time, 42);
  EXPECT_STREQ(get_sky_name(), "normal");
  EXPECT_FALSE(load_world(0));  // never saved: no file, no message
  EXPECT_STREQ(get_error_message(), "");
}

TEST_F(SavesTest, WhatEachModeWrites) {
  start_game(true, -1);  // on the universe screen
  ASSERT_TRUE(save_game());
  EXPECT_TRUE(fs::exists(slot_file("info")));
  EXPECT_TRUE(fs::exists(slot_file("uni")));
  for (const auto& e : fs::directory_iterator(slot_file(""))) EXPECT_NE(e.path().filename().string()[0], 'w');
  close_world_script();

  start_game(false, 0);
  ASSERT_TRUE(save_game());
  EXPECT_TRUE(fs::exists(slot_file("world")));
  HeightmapData::hmap[9] = 3;
  ASSERT_TRUE(save_game());
  HeightmapData::hmap[9] = 0;
  ASSERT_TRUE(load_saved_game(3)) << get_error_message();
  EXPECT_EQ(HeightmapData::hmap[9], 3);  // without a universe the world comes with the game

  ASSERT_TRUE(erase_saved_game(3));
  EXPECT_FALSE(fs::exists(slot_file("info")));
  EXPECT_FALSE(fs::exists(slot_file("uni")));
  EXPECT_TRUE(fs::exists(slot_file("world")));
}

// An empty universe handle or a number a file cannot hold is an error line, never a
// crash or a silently cut value.
TEST_F(SavesTest, UnsavableUniversesGiveTheErrorLine) {
  start_game(true, -1);
  universe.release();
  EXPECT_FALSE(save_game());
  EXPECT_STREQ(get_error_message(), "Error saving the game:\nscript value without a VM");

  ASSERT_TRUE(run(get_world_script_vm(), "u.worlds[1].seed <- 1 << 40"));
  universe = sqbind::getGlobal<SqObject>(get_world_script_vm(), "u");
  EXPECT_FALSE(save_game());
  EXPECT_STREQ(get_error_message(),
               "Error saving the game:\ninteger 1099511627776 does not fit in 32 bits at universe.worlds[1].seed");
}

TEST_F(SavesTest, DamagedWorldFilesGiveTheErrorLine) {
  start_game(true, 1);
  ASSERT_TRUE(save_game());
  std::string path = slot_file("w001");
  fs::resize_file(path, 1000);
  EXPECT_FALSE(load_world(1));
  std::string error = get_error_message();
  EXPECT_TRUE(std::regex_match(error, std::regex("Error loading the world:\n[^\n]+ \\(at [0-9A-F]+\\)"))) << error;

  qmtest::write_file(path, std::string("\x01\x02\x03\x04", 4) + std::string(100, '\0'));
  EXPECT_FALSE(load_world(1));
  EXPECT_STREQ(get_error_message(), "Error loading the world:\nUnsupported saved game version (at 4)");
}

TEST_F(SavesTest, SlotNamesAndMissingSlots) {
  bool incompatible = true;
  EXPECT_STREQ(get_saved_game_name(5, incompatible), "");
  EXPECT_FALSE(incompatible);
  EXPECT_STREQ(get_saved_game_name(-1, incompatible), "");

  start_game(true, -1);
  ASSERT_TRUE(save_game());
  std::string info = qmtest::read_file(slot_file("info"));
  std::string other_version = info;
  other_version[4] = 0x7F;
  qmtest::write_file(slot_file("info"), other_version);
  EXPECT_STREQ(get_saved_game_name(3, incompatible), "My game");
  EXPECT_TRUE(incompatible);
  std::string other_magic = info;
  other_magic[0] = 0x7F;
  qmtest::write_file(slot_file("info"), other_magic);
  EXPECT_STREQ(get_saved_game_name(3, incompatible), "? ? ?");
  EXPECT_TRUE(incompatible);
  EXPECT_FALSE(load_saved_game(3));
  EXPECT_STREQ(get_error_message(), "Error loading the game:\nUnsupported saved game version");

  cur_game_slot = -1;
  EXPECT_FALSE(save_game());
  EXPECT_STREQ(get_error_message(), "No slot selected for the saved game");
  EXPECT_FALSE(load_saved_game(-1));
  EXPECT_STREQ(get_error_message(), "No slot selected for loading the game");
  EXPECT_FALSE(erase_saved_game(-1));
  EXPECT_STREQ(get_error_message(), "No slot selected for erasing the saved game");
  EXPECT_FALSE(load_saved_game(7));
  EXPECT_STREQ(get_error_message(), "Error loading the game:\nCan't open input file");
}

}  // namespace
