// The game host's settings keys and command-line options: a table of settings
// files and argument lists against the variables they leave behind.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/appConfig.h"
#include "core/paths.h"
#include "game/appWindow.h"
#include "render/d3dDevice.h"
#include "test_env.h"

namespace {

// The values the variables have when the program starts.
void restore_static_defaults() {
  // Some settings keep their value when their key is absent, so without this reset one test case
  // would leak into the next.
  app_screen_wd = app_screen_ht = 0;
  cfg_fullscreen = true;
  use_ppaa = app_use_vsync = false;
  use_obj_shadows = true;
  left_handed = false;
  land_shadow_quality = 2;
  shadow_resolution = 1;
  blur_shadows = invert_mouse_y = use_dev_keys = false;
  gfx_quality = 1;
  process_priority = 0;
  start_game_mode = "";
  start_game_slot = -1;
  start_in_dev_mode = false;
  // These two start as the opposite of what loading must leave, so the checks in the table cannot
  // pass by accident.
  d3d_multisample_enabled = true;
  d3d_no_scene_surface = false;
}

// Runs one complete start of the settings code: defaults, then the file, then the options. args is
// a copy, so adding the program name does not alter the caller's table.
void load(const std::string& settings, std::vector<const char*> args) {
  restore_static_defaults();
  qmtest::write_file(get_appdata_folder_path("settings.cfg").c_str(), settings);
  // Drops the settings read by an earlier load, so that the file just written is the one used.
  free_app_config();
  // Options begin at index 1, after the program's name.
  args.insert(args.begin(), "quillmoor");
  load_app_settings(int(args.size()), const_cast<char**>(args.data()));
}

// The defaults are what an empty file and no options give, so a table row names only what differs.
struct Expect {
  int wd = 0, ht = 0;
  bool fullscreen = true, aa = false, vsync = false;
  int quality = 1;
  const char* mode = "";
  int slot = -1;
  bool dev = false;
};

// args leaves out the program name, which load adds.
struct Case {
  const char* name;
  const char* settings;
  std::vector<const char*> args;
  Expect expect;
};

TEST(AppSettings, KeysAndOptionsTable) {
  // The file is applied first and then the options from left to right, so 800 by 600 with -360 and
  // -1024 ends as 1280 by 1024. -start takes whatever follows as the mode, yet that word is still
  // read as an option too: -start -win also opens a window. In the last row the final -slot has no
  // number after it, so slot 2 stays.
  const Case cases[] = {
      {"nothing set", "", {}, {}},
      {"keys", "screen_wd=1024\nscreen_ht=600\nfullscreen=0\nantialias=1\nvsync=1\n", {},
       {1024, 600, false, true, true}},
      {"quality name ignores case", "gfx_quality=LOW\n", {}, {.quality = 0}},
      {"unknown quality keeps the value", "gfx_quality=medium\n", {}, {.quality = 1}},
      {"quality name too long", "gfx_quality=lowlowlowlowlowlowlowlowlowlowlowlow\n", {}, {.quality = 1}},
      {"-720", "", {"-720"}, {1280, 720}},
      {"later sizes override", "screen_wd=800\nscreen_ht=600\n", {"-360", "-1024"}, {1280, 1024}},
      {"-win over the file", "fullscreen=1\n", {"-win"}, {.fullscreen = false}},
      {"-fullscr over the file", "fullscreen=0\n", {"-fullscr"}, {}},
      {"switch pairs, last wins", "", {"-aa", "-noaa", "-novs", "-vs"}, {.vsync = true}},
      {"-gfx-low over the file", "gfx_quality=high\n", {"-gfx-low"}, {.quality = 0}},
      {"-gfx-high", "gfx_quality=low\n", {"-gfx-high"}, {.quality = 1}},
      {"options are case-sensitive", "", {"-WIN", "-AA", "win"}, {}},
      {"-devmode", "", {"-devmode"}, {.dev = true}},
      {"-start last leaves the mode empty", "", {"-start"}, {}},
      {"-start -win starts the mode -win, windowed", "", {"-start", "-win"}, {.fullscreen = false, .mode = "-win"}},
      {"start and slot", "", {"-start", "sandbox", "-slot", "3"}, {.mode = "sandbox", .slot = 3}},
      {"-slot not a number", "", {"-slot", "x"}, {}},
      {"-slot with trailing text", "", {"-slot", "4x"}, {}},
      {"-slot last", "", {"-slot"}, {}},
      {"-slot then -start", "", {"-slot", "2", "-start", "-slot"}, {.mode = "-slot", .slot = 2}},
  };
  for (const Case& c : cases) {
    load(c.settings, c.args);
    EXPECT_EQ(app_screen_wd, c.expect.wd) << c.name;
    EXPECT_EQ(app_screen_ht, c.expect.ht) << c.name;
    EXPECT_EQ(cfg_fullscreen, c.expect.fullscreen) << c.name;
    EXPECT_EQ(use_ppaa, c.expect.aa) << c.name;
    EXPECT_EQ(app_use_vsync, c.expect.vsync) << c.name;
    EXPECT_EQ(gfx_quality, c.expect.quality) << c.name;
    EXPECT_STREQ(start_game_mode.c_str(), c.expect.mode) << c.name;
    EXPECT_EQ(start_game_slot, c.expect.slot) << c.name;
    EXPECT_EQ(start_in_dev_mode, c.expect.dev) << c.name;
    // Both hold for every row, whatever the file or the options say.
    EXPECT_FALSE(d3d_multisample_enabled) << c.name;
    EXPECT_TRUE(d3d_no_scene_surface) << c.name;
  }
}

TEST(AppSettings, ResetKeysAndStaticKeys) {
  // Each value differs from its default, so a key that was not read would show.
  load("obj_shadows=0\nleft_handed=1\nland_shadows=3\nshadow_resolution=2\nblur_shadows=1\n"
       "invert_mouse_y=1\ndevkeys=1\n",
       {});
  EXPECT_FALSE(use_obj_shadows);
  EXPECT_TRUE(left_handed);
  EXPECT_EQ(land_shadow_quality, 3);
  EXPECT_EQ(shadow_resolution, 2);
  EXPECT_TRUE(blur_shadows);
  EXPECT_TRUE(invert_mouse_y);
  EXPECT_TRUE(use_dev_keys);

  // Absent keys: the reset ones go back to their reset values, the static ones stay.
  app_screen_wd = 999;
  use_ppaa = true;
  // The steps of load are repeated by hand because load would restore the defaults first and hide
  // which variables keep their values.
  qmtest::write_file(get_appdata_folder_path("settings.cfg").c_str(), "");
  free_app_config();
  char prog[] = "quillmoor";
  char* argv[] = {prog};
  load_app_settings(1, argv);
  EXPECT_EQ(app_screen_wd, 0);
  EXPECT_FALSE(use_ppaa);
  // Still false from the first file; the default is true.
  EXPECT_FALSE(use_obj_shadows);
  EXPECT_EQ(land_shadow_quality, 3);
}

TEST(AppSettings, ProcessPriorityIsAppliedAtOnce) {
  load("process_priority=2\n", {});
  EXPECT_EQ(get_process_priority(), 2);
  // One setting drives both the class of the process and the priority of the calling thread.
  EXPECT_EQ(GetPriorityClass(GetCurrentProcess()), DWORD(HIGH_PRIORITY_CLASS));
  EXPECT_EQ(GetThreadPriority(GetCurrentThread()), THREAD_PRIORITY_HIGHEST);
  set_process_priority(1);
  EXPECT_EQ(GetPriorityClass(GetCurrentProcess()), DWORD(ABOVE_NORMAL_PRIORITY_CLASS));
  EXPECT_EQ(GetThreadPriority(GetCurrentThread()), THREAD_PRIORITY_ABOVE_NORMAL);
  // With the key absent the priority returns to normal, which also keeps the raised one from
  // lasting into later tests.
  load("", {});
  EXPECT_EQ(get_process_priority(), 0);
  EXPECT_EQ(GetPriorityClass(GetCurrentProcess()), DWORD(NORMAL_PRIORITY_CLASS));
  EXPECT_EQ(GetThreadPriority(GetCurrentThread()), THREAD_PRIORITY_NORMAL);
}

}  // namespace
