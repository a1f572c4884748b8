// Mode switching and each mode's enter, leave and update rules, the hot keys and
// the developer keys.
#include <cstdio>

#include "core/paths.h"
#include "game_modes_fixture.h"
#include "gui/controls.h"
#include "world/worldScript.h"

using namespace gmtest;

namespace {

TEST_F(ModesTest, EveryModeHasItsInstanceAndNoneIsCurrentAtFirst) {
  GameMode* modes[] = {play_mode, dev_mode, game_menu_mode, warp_mode, showoff_mode, main_menu_mode, universe_mode};
  for (int i = 0; i < 7; ++i) {
    ASSERT_NE(modes[i], nullptr) << i;
    // Compares each mode with those before it, so a pair that shared one instance would be found.
    for (int j = 0; j < i; ++j) EXPECT_NE(modes[i], modes[j]);
  }
}

TEST_F(ModesTest, EscapeOpensTheGameMenuWhichReturnsToTheModeLeft) {
  GameMode* from[] = {play_mode, dev_mode};
  for (GameMode* m : from) {
    set_game_mode(m);
    // Drops the calls made on entry, so the counts below belong to the Escape press and the menu.
    module_calls.clear();
    hold(VK_ESCAPE);
    m->update(0.05f);
    // Ends the step so that the Escape press is not seen again by the menu updates below.
    end_step();
    release(VK_ESCAPE);
    ASSERT_EQ(cur_game_mode, game_menu_mode);
    EXPECT_EQ(game_menu_mode->prev, m);
    EXPECT_EQ(count_calls("open_game_menu"), 1);

    game_menu_mode->update(0.05f);
    EXPECT_EQ(cur_game_mode, game_menu_mode);
    // The menu polls this flag in its update. The test lowers it again by hand, or the menu of the
    // next round would close at its first update.
    should_close_game_menu = true;
    game_menu_mode->update(0.05f);
    should_close_game_menu = false;
    EXPECT_EQ(cur_game_mode, m);
    EXPECT_EQ(count_calls("close_game_menu"), 1);
    // The update that closes the menu still runs the module's menu first, hence two calls.
    EXPECT_EQ(count_calls("update_game_menu"), 2);
  }
}

TEST_F(ModesTest, EscapeDoesNothingInTheMainMenuTheGameMenuOrAnInactiveWindow) {
  set_game_mode(main_menu_mode);
  // The step is not ended until the last line, so this one press is offered to all three cases.
  hold(VK_ESCAPE);
  main_menu_mode->update(0.05f);
  EXPECT_EQ(cur_game_mode, main_menu_mode);

  set_game_mode(play_mode);
  set_game_mode(game_menu_mode);
  module_calls.clear();
  game_menu_mode->update(0.05f);
  EXPECT_EQ(cur_game_mode, game_menu_mode);
  EXPECT_EQ(count_calls("open_game_menu"), 0);

  set_game_mode(play_mode);
  isAppActive = false;
  play_mode->update(0.05f);
  EXPECT_EQ(cur_game_mode, play_mode);
  end_step();
}

TEST_F(ModesTest, MainMenuStartsAboveTheLandAndLeadsToTheUniverse) {
  set_world_height(3);
  // One raised cell near the origin tells the two heights apart: the camera must stand at 7 + 5 =
  // 12, not at 3 + 5 = 8 above the flat land.
  HeightmapData::hmap[hm_index(1, 1)] = 7;
  camera_target = v_make(40, 40, 40, 1);
  set_game_mode(main_menu_mode);
  expect_vec(camera_target, 0, 12, 0, 1);
  // The previous target has to move as well, or the view would glide in from (40, 40, 40).
  expect_vec(camera_prev_target, 0, 12, 0, 1);
  EXPECT_EQ(count_calls("open_main_menu"), 1);

  main_menu_mode->update(0.05f);
  EXPECT_EQ(count_calls("update_game_menu"), 1);
  EXPECT_EQ(count_calls("update_gameobj"), 1);  // the world runs behind the menu
  should_close_game_menu = true;
  main_menu_mode->update(0.05f);
  // Without a universe the universe mode hands over to play at once; the menu
  // and then the universe mode each close the module's menu as they leave.
  EXPECT_EQ(cur_game_mode, play_mode);
  EXPECT_EQ(count_calls("close_game_menu"), 2);
}

TEST_F(ModesTest, ShowoffGivesWayToPlayOnMovementAndSpellButtons) {
  struct Case {
    int key;
    bool wakes;
  } cases[] = {{'W', true},     {'S', true},       {'A', true},        {'D', true},
               {VK_SPACE, true}, {'C', true},      {VK_LBUTTON, true}, {VK_RBUTTON, true},
               {VK_TAB, false},  {VK_SHIFT, false}, {VK_CONTROL, false}};
  for (const auto& c : cases) {
    set_game_mode(showoff_mode);
    module_calls.clear();
    hold(c.key);
    showoff_mode->update(0.05f);
    end_step();
    release(c.key);
    // The cast gives both branches of the conditional a common type, since the two modes are
    // pointers to different classes.
    EXPECT_EQ(cur_game_mode, c.wakes ? static_cast<GameMode*>(play_mode) : showoff_mode) << c.key;
    // A woken showoff does not step the world.
    EXPECT_EQ(count_calls("update_gameobj"), c.wakes ? 0 : 1) << c.key;
    // Leaves the current mode so that the next key starts from a fresh entry into showoff.
    set_game_mode(nullptr);
  }
}

TEST_F(ModesTest, PlayEntryResetsTheFlightState) {
  // Fills the flight state with stale values, so that each check below proves a reset and not a
  // default.
  camera_zoom = 5;
  dash_dir = 1;
  move_speed = prev_move_speed = 3;
  camera_roll = camera_prev_roll = 0.4f;
  mouse_captured = true;
  need_mana_recalc = false;
  camera_target = v_make(9, 9, 9, 1);
  // Development mode is entered first and checked for its own reset of the roll before play mode
  // runs.
  set_game_mode(dev_mode);
  EXPECT_FLOAT_EQ(camera_roll, 0);
  set_game_mode(play_mode);
  EXPECT_FLOAT_EQ(camera_zoom, 1);
  EXPECT_EQ(dash_dir, 0);
  EXPECT_FLOAT_EQ(move_speed, 0);
  EXPECT_FLOAT_EQ(camera_prev_roll, 0);
  EXPECT_FALSE(mouse_captured);
  EXPECT_TRUE(need_mana_recalc);
  // The previous target jumps to the current one, so the first frames do not slide from the old
  // place at the origin.
  expect_vec(camera_prev_target, 9, 9, 9, 1);
}

TEST_F(ModesTest, PlayUpdateStepsTheWorldAndTheSpellsUi) {
  set_game_mode(play_mode);
  module_calls.clear();
  play_mode->update(0.05f);
  // Comparing whole lists checks the order and also that no other recorded call was made.
  EXPECT_EQ(module_calls, (std::vector<std::string>{"update_gameobj", "update_spells_ui"}));
}

TEST_F(ModesTest, DevClicksReachTheModuleAndTheSun) {
  set_game_mode(dev_mode);
  camera_target = camera_prev_target = v_make(10, 20, 30, 1);
  camera_pitch = -0.5f;
  // Held without a press event: development mode acts on the button being down, not on the moment
  // it goes down.
  hold(VK_LBUTTON, false);
  dev_mode->update(0.05f);
  EXPECT_EQ(count_calls("on_devmode_click"), 1);
  expect_vec(click_pos, 10, 20, 30, 1);
  // With yaw 0 the direction lies in the y-z plane; a pitch of -0.5 gives about (0, -0.479,
  // 0.878), forward and down.
  expect_vec(click_dir, 0, std::sin(-0.5f), std::cos(-0.5f), 0);
  release(VK_LBUTTON);
  // Without the flag the mouse no longer counts as over the window, but that is worked out anew
  // only by update_mouse_over().
  fullscreen_flag = false;
  update_mouse_over();
  hold(VK_LBUTTON, false);
  dev_mode->update(0.05f);
  EXPECT_EQ(count_calls("on_devmode_click"), 1);  // not over the window
  release(VK_LBUTTON);
}

TEST_F(ModesTest, WarpCountsDownItsSecond) {
  // Values as a finished warp might leave them; entry has to reset all of them.
  warp_mode->time_left = 0;
  warp_mode->first_frame = false;
  warp_mode->effect_time = 3;
  set_game_mode(warp_mode);
  EXPECT_FLOAT_EQ(warp_mode->time_left, 1);
  EXPECT_FLOAT_EQ(warp_mode->effect_time, 0);
  EXPECT_FLOAT_EQ(warp_mode->last_time, 0);
  EXPECT_TRUE(warp_mode->first_frame);
  warp_mode->update(0.05f);
  EXPECT_FLOAT_EQ(warp_mode->time_left, 0.95f);
  // Frame times restart with each update step, so last_time moves back by the step. A frame at
  // 0.02 after this update is then 0.07 after the last one, not 0.02.
  EXPECT_FLOAT_EQ(warp_mode->last_time, -0.05f);
}

// ---- developer keys ----

TEST_F(ModesTest, WorldKeysNeedDevModeOrCtrl) {
  GameMode* play = play_mode;
  GameMode* dev = dev_mode;
  struct {
    const char* name;
    GameMode* mode;
    bool ctrl;
    bool added;
  } cases[] = {
      {"H in development mode", dev, false, true},
      {"H in play mode", play, false, false},
      {"Ctrl+H in play mode", play, true, true},
  };
  for (const auto& c : cases) {
    // Takes away the water that the case before may have added.
    HeightmapData::reset();
    // Set directly so that no enter code runs and the key handling is tested alone.
    cur_game_mode = c.mode;
    if (c.ctrl) hold(VK_CONTROL, false);
    hold('H');
    handle_dev_keys();
    end_step();
    release_keys();
    EXPECT_FLOAT_EQ(HeightmapData::water[hm_index(17, 33)].depth, c.added ? 1.0f : 0.0f) << c.name;
  }
}

TEST_F(ModesTest, CtrlKeysCallTheModuleOnlyWithCtrl) {
  cur_game_mode = dev_mode;
  hold('M');
  hold('N');
  handle_dev_keys();
  end_step();
  EXPECT_TRUE(module_calls.empty());
  release_keys();
  hold(VK_CONTROL, false);
  // M and N are pressed again because end_step() dropped the first presses along with their edges.
  hold('M');
  hold('N');
  handle_dev_keys();
  end_step();
  EXPECT_EQ(module_calls, (std::vector<std::string>{"toggle_monster_spawn", "toggle_mana_cheat"}));
}

TEST_F(ModesTest, CtrlF12OpensTheCheatMenuInsideTheGameMenu) {
  set_game_mode(play_mode);
  module_calls.clear();
  hold(VK_CONTROL, false);
  hold(VK_F12);
  handle_dev_keys();
  end_step();
  EXPECT_EQ(cur_game_mode, game_menu_mode);
  EXPECT_EQ(game_menu_mode->prev, play_mode);
  // The first call comes from entering the game menu mode, so the mode has to be switched before
  // the cheat menu is opened on top.
  EXPECT_EQ(module_calls, (std::vector<std::string>{"open_game_menu", "open_cheat_menu"}));
}

TEST_F(ModesTest, CtrlF3TogglesSoundEventLogging) {
  cur_game_mode = play_mode;
  hold(VK_CONTROL, false);
  hold(VK_F3);
  handle_dev_keys();
  end_step();
  EXPECT_TRUE(log_sound_events);
  ASSERT_EQ(visual_log_lines.size(), 1);
  EXPECT_STREQ(visual_log_lines[0].c_str(), "logging sound events");
  // Ctrl is still held from above, and a new press event is enough to toggle again without a
  // release in between.
  hold(VK_F3);
  handle_dev_keys();
  end_step();
  EXPECT_FALSE(log_sound_events);
  // Switching off also removes the line that switching on had put in the visual log.
  EXPECT_EQ(visual_log_lines.size(), 0);
}

TEST_F(ModesTest, FunctionKeysToggleAndF9SwitchesBetweenPlayAndDev) {
  // The fixture does not restore these two settings, so the test does so itself at the end.
  bool postfx = use_postfx, ppaa = use_ppaa;
  set_game_mode(play_mode);
  hold(VK_F1);
  hold(VK_F5);
  hold(VK_F6);
  // All four keys fall into one step, which shows that handling one does not keep the others from
  // being handled.
  hold(VK_F9);
  handle_dev_keys();
  end_step();
  release_keys();
  EXPECT_TRUE(show_fps);
  EXPECT_NE(use_postfx, postfx);
  EXPECT_NE(use_ppaa, ppaa);
  EXPECT_EQ(cur_game_mode, dev_mode);
  hold(VK_F9);
  handle_dev_keys();
  end_step();
  EXPECT_EQ(cur_game_mode, play_mode);
  use_postfx = postfx;
  use_ppaa = ppaa;
}

TEST_F(ModesTest, DevKeysOffIgnoresEveryKey) {
  use_dev_keys = false;
  cur_game_mode = dev_mode;
  hold(VK_CONTROL, false);
  for (int k : {VK_F1, VK_F9, int('H'), int('M'), VK_F12}) hold(k);
  handle_dev_keys();
  end_step();
  EXPECT_FALSE(show_fps);
  EXPECT_EQ(cur_game_mode, dev_mode);
  EXPECT_TRUE(module_calls.empty());
  EXPECT_FLOAT_EQ(HeightmapData::water[0].depth, 0);
}

}  // namespace

namespace {

TEST_F(ModesTest, GoingToTheMainMenuGeneratesTheMenuWorldAndFliesOverIt) {
  char saved[260];
  std::memcpy(saved, app_path, sizeof(app_path));
  // Points the program's folder at the data in the source tree, which generating the menu world
  // reads. The old path is put back at the end for later tests.
  std::snprintf(app_path, sizeof(app_path), "%s/data/", QM_SOURCE_DIR);
  // Clears an error left from before, so the empty message below speaks for this run.
  set_error_message(nullptr);
  set_game_mode(play_mode);
  module_calls.clear();
  go_to_main_menu();
  EXPECT_STREQ(get_error_message(), "");
  EXPECT_EQ(cur_game_mode, main_menu_mode);
  // Leaving play closes the module's menu before the main menu opens, so the order matters here.
  EXPECT_EQ(module_calls, (std::vector<std::string>{"close_game_menu", "open_main_menu"}));
  float lo, hi;
  HeightmapData::calcHtRange(lo, hi);
  // In a flat world the lowest and highest points would be equal.
  EXPECT_LT(lo, hi);  // a generated world, not the flat one
  // The camera may not be lower than the height found around the origin; the small tolerance
  // allows for float rounding.
  EXPECT_GE(v_gety(camera_target), v_getx(HeightmapData::calcSquareDepth(v_make(0, 0, 0, 1), 5, true)) - 1e-3f);
  main_menu_mode->update(0.05f);
  EXPECT_EQ(cur_game_mode, main_menu_mode);
  // Closed while app_path still names the folder the script was loaded from.
  close_world_script();
  set_error_message(nullptr);
  std::memcpy(app_path, saved, sizeof(app_path));
}

}  // namespace
