// Saved games: the info, universe and world files of a slot, their round trip,
// slot names, erasing, and the error lines of damaged files.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <chrono>
#include <csignal>
#include <map>
#include <cstring>
#include <filesystem>
#include <functional>
#include <regex>
#include <string>

#include "core/paths.h"
#include "core/streams.h"
#include "core/timer.h"
#include "core/visualLog.h"
#include "game/gameMode.h"
#include "gameobj_api/gameobjApi.h"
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

// Games are saved and loaded in an app folder of their own, and the tests compare the bytes on
// disk, the restored globals and the error text. start_game runs a world script and fills
// universe, cur_game_info and cur_game_slot, from which save_game works; load_saved_game and
// load_world bring the state back. slot_files takes a snapshot of a slot, to compare with a later
// one or to damage and restore. As this state is global, a test that starts another game closes
// the world script first.
bool run(SQVM* vm, const char* text) {
  if (!sqbind::compile_buffer(vm, text, int(std::strlen(text)), "test.nut")) return false;
  // The root table is the call's "this", so names a script creates with <- become globals that
  // getGlobal finds. The call removes the table from the stack, and the pop after it removes the
  // closure, also when the call failed.
  sq_pushroottable(vm);
  SQRESULT r = sq_call(vm, 1, SQFalse, SQTrue);
  sq_pop(vm, 1);
  return SQ_SUCCEEDED(r);
}

// Fixture with a scratch VM, an allocated height map and one gameplay mode, "m". The world script
// is left to start_game, as some tests need several in a row or a look at the slots before one
// exists.
class SavesTest : public qmscript::AppFolderTest {
 protected:
  void SetUp() override {
    enter_app_folder("saves");
    init_timer();
    alloc_heightmap_data();
    create_scratch_vm();
    set_error_message(nullptr);
    // The saves lie under the per-user data folder, so files of an earlier test could otherwise
    // still be there.
    fs::remove_all(get_saved_games_folder().c_str());
    qmtest::write_file(dir + "gen/palettes.csv", "name,water\n");
    // The folder gameModes/m is what makes "m" an acceptable mode when a save is loaded.
    qmtest::write_file(dir + "gameModes/m/info.nut", "game_mode_info <- {}\n");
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
    // hasUniverse decides the file set: with a universe each world has its own numbered file,
    // without one there is a single "world".
    qmtest::write_file(dir + "gen/main.nut", std::string("game_mode_info <- { title = \"T\", hasUniverse = ") +
                                                 (has_universe ? "true" : "false") + " }\n");
    ASSERT_TRUE(init_world_script("m")) << get_error_message();
    SQVM* vm = get_world_script_vm();
    char text[200];
    std::snprintf(text, sizeof(text),
                  "u <- { worlds = [{ a = 1 }, { a = 2 }], enteredWorld = %d, resources = { star = 2 } }", entered);
    ASSERT_TRUE(run(vm, text));
    // The global has to be set before fetch_universe_data, which takes no argument and works from
    // it.
    universe = sqbind::getGlobal<SqObject>(vm, "u");
    fetch_universe_data();
    // The info table lives in the scratch VM, not in the world script's, so it stays valid when
    // the world script is closed.
    SqObject info = sqbind::newTable(scratch_vm, 2);
    info.newSlot("name", "My game");
    info.newSlot("mode", "m");
    cur_game_info = info;
    cur_game_slot = 3;
  }
  // An empty name gives the folder of the slot itself.
  std::string slot_file(const char* name) { return get_saved_game_path(3, name).c_str(); }
  // Every file of slot 3 with its bytes.
  std::map<std::string, std::string> slot_files() {
    // Directory order is unspecified; the map sorts by name, so two snapshots compare equal
    // whenever names and bytes agree.
    std::map<std::string, std::string> files;
    for (const auto& e : fs::directory_iterator(slot_file("")))
      files[e.path().filename().string()] = qmtest::read_file(e.path().string());
    return files;
  }
  void set_info(const char* key, const char* value) { cur_game_info.newSlot(key, value); }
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
  // 2359337 is the size with an empty sky name, and "normal" adds six. Its length byte is at
  // 2359320 and its letters at 2359321 to 2359326, so the yaw starts at 2359327 and the time fills
  // the last four bytes from 2359339.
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
  // The explicit length is needed because the first byte is zero, which would end a plain C string
  // at once.
  EXPECT_EQ(info.substr(0, 8), std::string("\x00\x04\x11\x13\x00\x29\x09\x02", 8));

  // Starts as true to show that the call clears it for a good save.
  bool incompatible = true;
  EXPECT_STREQ(get_saved_game_name(3, incompatible), "My game");
  EXPECT_FALSE(incompatible);

  // Overwritten so that the values checked below can only come from the files.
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

// With enteredWorld -1 there is no current world, so info and uni are written and no file starting
// with "w". Without a universe the world is written along with them.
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
  // This second save has to replace the height of the first, which was written before hmap[9] was
  // set.
  ASSERT_TRUE(save_game());
  HeightmapData::hmap[9] = 0;
  ASSERT_TRUE(load_saved_game(3)) << get_error_message();
  EXPECT_EQ(HeightmapData::hmap[9], 3);  // without a universe the world comes with the game

  // Erasing removes info and uni but leaves the world file in the folder.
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

  // 1 << 40 is 1099511627776: a script integer holds it, the file's 32-bit field does not. The
  // message gives the path to the value inside the universe.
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
  // At 1000 bytes the file ends inside the height map, which starts right after the four version
  // bytes.
  fs::resize_file(path, 1000);
  EXPECT_FALSE(load_world(1));
  std::string error = get_error_message();
  EXPECT_TRUE(std::regex_match(error, std::regex("Error loading the world:\n[^\n]+ \\(at [0-9A-F]+\\)"))) << error;

  // The version is four bytes, so the reader stands at 4 when it rejects them. The zeros behind it
  // keep the failure from being a short file.
  qmtest::write_file(path, std::string("\x01\x02\x03\x04", 4) + std::string(100, '\0'));
  EXPECT_FALSE(load_world(1));
  EXPECT_STREQ(get_error_message(), "Error loading the world:\nUnsupported saved game version (at 4)");
}

TEST_F(SavesTest, SlotNamesAndMissingSlots) {
  bool incompatible = true;
  // A slot without files has an empty name and is not called incompatible, and neither is slot -1.
  EXPECT_STREQ(get_saved_game_name(5, incompatible), "");
  EXPECT_FALSE(incompatible);
  EXPECT_STREQ(get_saved_game_name(-1, incompatible), "");

  start_game(true, -1);
  ASSERT_TRUE(save_game());
  std::string info = qmtest::read_file(slot_file("info"));
  std::string other_version = info;
  // Byte 4 belongs to the version: with another one the name is still shown, but the slot is
  // flagged.
  other_version[4] = 0x7F;
  qmtest::write_file(slot_file("info"), other_version);
  EXPECT_STREQ(get_saved_game_name(3, incompatible), "My game");
  EXPECT_TRUE(incompatible);
  std::string other_magic = info;
  // With a wrong first byte the name is not read at all, and question marks stand in for it.
  other_magic[0] = 0x7F;
  qmtest::write_file(slot_file("info"), other_magic);
  EXPECT_STREQ(get_saved_game_name(3, incompatible), "? ? ?");
  EXPECT_TRUE(incompatible);
  EXPECT_FALSE(load_saved_game(3));
  EXPECT_STREQ(get_error_message(), "Error loading the game:\nUnsupported saved game version");

  // Slot -1 means none selected, and each operation has its own message for it. Slot 7 is a valid
  // number without files, so it fails later, on opening.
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

// A module whose object section writes part of itself and then fails.
void failing_object_section(OutputStream& out) {
  // Some output comes before the exception, so the failure strikes in the middle of a section, not
  // before it.
  out.writeInt(0x11223344);
  throw sqbind::SquirrelError("object 7 can't be saved");
}

// The soft file-size limit of the process, as a full disk would be: writes past it fail.
struct FileSizeLimit {
  rlimit saved;
  void (*saved_handler)(int);
  explicit FileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &saved);
    // SIGXFSZ ends the process by default. Ignored, it lets the write past the limit return an
    // error that the save code can report.
    saved_handler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit r = saved;
    // Only the soft limit is lowered; the hard one stays, so the destructor may raise it again
    // without privileges.
    r.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &r);
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, saved_handler);
  }
};

// Each case makes a good save, changes all the state, breaks one step and saves again. The failed
// save must leave the old files untouched, wherever in the sequence it stopped.
TEST_F(SavesTest, AFailedSaveLeavesThePreviousSaveAsItWas) {
  struct Case {
    const char* name;
    std::function<void()> break_save;
    const char* error;  // regex
  };
  const Case cases[] = {
      {"object section throws", [] { gameobj::set<GF_save_gameobjs>(&failing_object_section); },
       "Error saving the world:\nobject 7 can't be saved"},
      {"universe holds a value that cannot be saved",
       [] { ASSERT_TRUE(run(get_world_script_vm(), "u.worlds[0].f <- function() {}")); },
       "Error saving the game:\nunsupported Squirrel data type [0-9A-F]+"},
      {"game info holds a value that cannot be saved", [] {
         ASSERT_TRUE(run(scratch_vm, "bad_value <- function() {}"));
         cur_game_info.newSlot("extra", sqbind::getGlobal<SqObject>(scratch_vm, "bad_value"));
       },
       "Error saving the game:\nunsupported Squirrel data type [0-9A-F]+"},
      {"disk full while the info file is written", [] {}, "Error saving the game:\n(error writing file|file seek error)"},
      {"disk full while the world is written", [] {}, "Error saving the world:\nerror writing file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    start_game(true, 1);
    HeightmapData::hmap[5] = 1.0f;
    ASSERT_TRUE(save_game()) << get_error_message();
    std::map<std::string, std::string> before = slot_files();
    // These are info, uni and w001.
    ASSERT_EQ(before.size(), 3u);

    // Everything changes, so that any file written at all would differ.
    set_info("name", "Renamed");
    ASSERT_TRUE(run(get_world_script_vm(), "u.resources.star <- 9"));
    HeightmapData::hmap[5] = 2.0f;
    // Done after the good save, which would fail as well otherwise.
    c.break_save();
    bool ok;
    // The limit holds for the whole process, so it spans just the save_game call. These cases are
    // recognized by words in their names, which must therefore stay in step with the checks here.
    if (std::strstr(c.name, "info file is written")) {
      // Twelve bytes are fewer than the info file needs. The error may appear as a failed write or
      // a failed seek, so the pattern accepts both.
      FileSizeLimit limit(12);
      ok = save_game();
    } else if (std::strstr(c.name, "world is written")) {
      // 100000 bytes leave room for info and uni but not for the world file of over two million.
      FileSizeLimit limit(100000);
      ok = save_game();
    } else {
      ok = save_game();
    }
    // The section function is global and would make the first save of the next case fail.
    gameobj::set<GF_save_gameobjs>(nullptr);
    EXPECT_FALSE(ok);
    std::string error = get_error_message();
    EXPECT_TRUE(std::regex_match(error, std::regex(c.error))) << error;
    EXPECT_EQ(slot_files(), before);  // byte for byte, and no temporary file left
    close_world_script();
    release_universe_data();
  }
}

TEST_F(SavesTest, SavingReplacesEveryFileOfTheSlot) {
  start_game(false, 0);
  ASSERT_TRUE(save_game());
  HeightmapData::hmap[1] = 5;
  set_info("name", "Second");
  ASSERT_TRUE(save_game()) << get_error_message();
  std::map<std::string, std::string> files = slot_files();
  EXPECT_EQ(files.size(), 3u);  // info, uni, world: nothing beside them
  bool incompatible;
  EXPECT_STREQ(get_saved_game_name(3, incompatible), "Second");
  float h;
  // The offset skips the version and hmap[0], four bytes each, and so reaches hmap[1].
  std::memcpy(&h, files["world"].data() + 4 + 4, 4);
  EXPECT_EQ(h, 5);
}

TEST_F(SavesTest, WithoutAGameNothingIsWritten) {
  start_game(true, 1);
  // With an empty info handle the save stops before even the slot folder is made.
  cur_game_info.release();
  EXPECT_FALSE(save_game());
  EXPECT_STREQ(get_error_message(), "Error saving the game:\nThere is no game to save");
  EXPECT_FALSE(fs::exists(slot_file("")));
  game_mode_has_saves = false;  // a mode without saves succeeds first
  EXPECT_TRUE(save_game());
  EXPECT_STREQ(get_error_message(), "");
  // SetUp does not restore this flag, so the test must.
  game_mode_has_saves = true;
  EXPECT_FALSE(fs::exists(slot_file("")));
}

// Cuts a copy of a saved file or adds to it, then reads it back.
TEST_F(SavesTest, FilesThatEndEarlyOrLateAreErrors) {
  start_game(true, 1);
  set_sky_name("normal");
  ASSERT_TRUE(save_game());
  std::map<std::string, std::string> good = slot_files();
  struct Case {
    const char* file;
    long size;  // < 0: that many bytes are added
  };
  // Sizes are taken from the good files, so "size - 1" is short by exactly one byte.
  const long world = long(good["w001"].size());
  const long uni = long(good["uni"].size()), info = long(good["info"].size());
  // The cuts fall at joints of the format as well as inside fields: 4 ends after the world's
  // version, 2359320 before the length byte of the sky name, 2359327 after its six letters. Added
  // bytes are errors too, as a file must end where its data does.
  const Case cases[] = {
      {"w001", 0},          {"w001", 2},          {"w001", 4},          {"w001", 1000},
      {"w001", 2359300},    {"w001", 2359320},    {"w001", 2359327},    {"w001", world - 1},
      {"w001", -1},         {"w001", -100},       {"uni", 3},           {"uni", 4},
      {"uni", uni - 1},     {"uni", -1},          {"info", 6},          {"info", 8},
      {"info", info - 1},   {"info", -1},         {"info", -50},
  };
  for (const Case& c : cases) {
    std::string bytes = good[c.file];
    if (c.size >= 0)
      bytes.resize(size_t(c.size));
    else
      bytes += std::string(size_t(-c.size), '\x01');
    SCOPED_TRACE(std::string(c.file) + " of " + std::to_string(bytes.size()) + " bytes");
    // Every file is put back first, so just the one under test is damaged.
    for (const auto& [name, content] : good) qmtest::write_file(slot_file(name.c_str()), content);
    qmtest::write_file(slot_file(c.file), bytes);

    if (std::strcmp(c.file, "w001") == 0) {
      // load_world reads from the current slot, and a failed load_saved_game leaves that at -1.
      cur_game_slot = 3;
      EXPECT_FALSE(load_world(1));
      std::string error = get_error_message();
      EXPECT_TRUE(std::regex_match(error, std::regex("Error loading the world:\n[^\n]+ \\(at [0-9A-F]+\\)"))) << error;
    } else {
      EXPECT_FALSE(load_saved_game(3));
      std::string error = get_error_message();
      EXPECT_TRUE(std::regex_match(error, std::regex("Error loading the game:\n[^\n]+"))) << error;
      EXPECT_EQ(cur_game_slot, -1);
      if (std::strcmp(c.file, "info") == 0) {
        bool incompatible;
        // A damaged info file gives an empty name, unlike the question marks for a wrong first
        // byte.
        EXPECT_STREQ(get_saved_game_name(3, incompatible), "");
      }
    }
  }
  // The same bytes load again once restored, which ties the failures above to the damage alone.
  for (const auto& [name, content] : good) qmtest::write_file(slot_file(name.c_str()), content);
  ASSERT_TRUE(load_saved_game(3)) << get_error_message();
  EXPECT_TRUE(load_world(1)) << get_error_message();
}

// The field has 260 bytes, one of them for the closing zero, so 259 characters are shown. A name
// of 259 is whole; one of 260 loses its last letter.
TEST_F(SavesTest, LongGameNamesAreCutInsideTheField) {
  const struct {
    size_t length, shown;
  } cases[] = {{258, 258}, {259, 259}, {260, 259}, {1000, 259}};
  for (const auto& c : cases) {
    start_game(true, -1);
    std::string name(c.length, 'n');
    // The different last letter reveals whether the end of the name was kept or cut.
    name[c.length - 1] = 'x';
    set_info("name", name.c_str());
    ASSERT_TRUE(save_game());
    bool incompatible = true;
    TempString<260> shown = get_saved_game_name(3, incompatible);
    // The terminator is looked for within the array first, since strlen would run past it if there
    // were none.
    ASSERT_NE(std::memchr(shown.str, 0, sizeof(shown.str)), nullptr) << c.length;
    EXPECT_EQ(std::string(shown.str, std::min(std::strlen(shown.str), size_t(259))), name.substr(0, c.shown)) << c.length;
    EXPECT_FALSE(incompatible);
    close_world_script();
    release_universe_data();
  }
}

// The saved mode has to be the bare name of a folder in gameModes. "m/." and "../gameModes/m" lead
// to the real folder as paths and are still refused, as are a plain file and a number.
TEST_F(SavesTest, OnlyTheNameOfAModeFolderIsAGameplayMode) {
  qmtest::write_file(dir + "gameModes/plain.txt", "not a folder");
  struct Case {
    const char* mode;  // null: a number in its place
    bool accepted;
  };
  const std::string long_name(64, 'm');
  // This folder exists, so its 64-letter name is refused for its length and not because it is
  // missing.
  fs::create_directories(dir + "gameModes/" + long_name);
  const Case cases[] = {
      {"m", true},           {"", false},           {".", false},           {"..", false},
      {"../gameModes/m", false}, {"m/.", false},    {"/tmp", false},        {"m\\..", false},
      {"missing", false},    {"plain.txt", false},  {long_name.c_str(), false}, {"m\n", false},
      {nullptr, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode ? std::string("mode \"") + c.mode + "\"" : "mode 5");
    start_game(true, -1);
    if (c.mode)
      set_info("mode", c.mode);
    else
      cur_game_info.newSlot("mode", 5);
    // Saving does not check the mode; the refusal comes on loading.
    ASSERT_TRUE(save_game());
    close_world_script();
    release_universe_data();

    // Starts as the opposite of the expected value, so the call has to set it.
    bool incompatible = !c.accepted;
    EXPECT_STREQ(get_saved_game_name(3, incompatible), "My game");
    EXPECT_EQ(incompatible, !c.accepted);
    EXPECT_EQ(load_saved_game(3), c.accepted);
    if (!c.accepted) {
      EXPECT_STREQ(get_error_message(), "Error loading the game:\nUnsupported gameplay mode");
      // The script was closed before loading, so a VM here would mean the refused mode had been
      // started.
      EXPECT_EQ(get_world_script_vm(), nullptr);  // no world script was started for it
    }
    close_world_script();
    release_universe_data();
  }
}

TEST_F(SavesTest, APathThatDoesNotFitIsAnError) {
  // The variable is process-wide and decides where saves go, so it is put back at the end for the
  // tests that follow.
  std::string saved_home = getenv("XDG_DATA_HOME");
  std::string base = qmtest::make_temp_dir("longhome");
  // The per-user folder that makes ".../saves/3/world" exactly 259 characters long.
  const size_t tail = std::string("/Quillmoor/saves/3/world").size();
  // A slash whenever the length reaches 99 modulo 100 keeps each folder name well below the
  // 255-byte limit of common file systems, so only the total length is under test.
  std::string home = base + "/";
  while (home.size() + tail < 259) home += home.size() % 100 == 99 ? '/' : 'h';
  ASSERT_EQ(home.size() + tail, 259u);
  struct Case {
    const char* home_extra;
    bool saves, erases;  // erasing touches no "world", so one more character still fits
  } cases[] = {{"", true, true}, {"h", false, true}, {"hhhhhhhhhhhhhhhhhhhhhhhhh", false, false}};
  // The world path has 259 characters in the first case and 260 in the second, where saving fails.
  // "info" is one letter shorter than "world", so its path still fits and erasing works until the
  // third case.
  for (const auto& c : cases) {
    std::string h = home + c.home_extra;
    SCOPED_TRACE(h.size());
    setenv("XDG_DATA_HOME", h.c_str(), 1);
    fs::remove_all(base);
    start_game(false, 0);
    EXPECT_EQ(save_game(), c.saves) << get_error_message();
    if (c.saves) {
      EXPECT_TRUE(fs::exists(h + "/Quillmoor/saves/3/world"));
    } else {
      EXPECT_STREQ(get_error_message(), "Error saving the game:\nThe path of the saved game is too long");
      EXPECT_FALSE(fs::exists(base + "/" + h.substr(base.size() + 1, 5)));  // nothing made at all
      EXPECT_STREQ(get_saved_game_path(3, "world"), "");
    }
    // In the second case nothing was saved, and erasing the empty slot still succeeds.
    EXPECT_EQ(erase_saved_game(3), c.erases);
    if (!c.erases)
      EXPECT_STREQ(get_error_message(), "Error erasing the saved game:\nThe path of the saved game is too long");
    close_world_script();
    release_universe_data();
  }
  // In a mode with a universe, w000 and w001 never share a cut name.
  std::string h = home.substr(0, home.size() - 1);  // ".../saves/3/w001" then has 259 characters
  setenv("XDG_DATA_HOME", h.c_str(), 1);
  fs::remove_all(base);
  // Both saves go to slot 3, so saving world 1 has to leave the file of world 0 beside its own.
  for (int world : {0, 1}) {
    start_game(true, world);
    HeightmapData::hmap[0] = float(world);
    ASSERT_TRUE(save_game()) << get_error_message();
    close_world_script();
    release_universe_data();
  }
  EXPECT_TRUE(fs::exists(h + "/Quillmoor/saves/3/w000"));
  EXPECT_TRUE(fs::exists(h + "/Quillmoor/saves/3/w001"));
  setenv("XDG_DATA_HOME", saved_home.c_str(), 1);
  fs::remove_all(base);
}

}  // namespace
