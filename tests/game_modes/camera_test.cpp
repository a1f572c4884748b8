// The camera: interpolation between steps, the per-step snapshot, development
// flight and mouse look, play control and the fly-over camera.
#include <cmath>

#include "core/randomGen.h"
#include "game_modes_fixture.h"
#include "gui/controls.h"

using namespace gmtest;

namespace {

// Angles are in radians. Yaw 0 looks along +z and a quarter turn looks along -x, which the
// movement tests below build on.
constexpr float PI = 3.14159265358979f;

// The argument is the time since the last step in seconds, not a fraction: with steps of 0.05, a
// value of 0.025 is half way. Position and roll are blended between the two stored states, so the
// roll there is 0.2.
TEST_F(ModesTest, CameraMatrixInterpolatesPositionAndRollWithK) {
  camera_prev_target = v_make(10, 0, 10, 1);
  camera_target = v_make(12, 2, 11, 1);
  camera_prev_roll = 0;
  camera_roll = 0.4f;
  expect_vec(get_camera_matrix(0).pos, 10, 0, 10, 1);
  expect_vec(get_camera_matrix(0.05f).pos, 12, 2, 11, 1);
  Matrix44 half = get_camera_matrix(0.025f);
  expect_vec(half.pos, 11, 1, 10.5f, 1);
  expect_vec(half.right, std::cos(0.2f), -std::sin(0.2f), 0, 0);
  expect_vec(half.forward, 0, 0, 1, 0);
}

// From x = 255 to 1 the short way is 2 units forward, so half way is 256. In z it is 1 unit back
// from 0.5, giving 0. The result is not wrapped into the world.
TEST_F(ModesTest, CameraMatrixTakesTheShortWayOverTheWorldEdge) {
  camera_prev_target = v_make(255, 3, 0.5f, 1);
  camera_target = v_make(1, 3, 255.5f, 1);
  expect_vec(get_camera_matrix(0.025f).pos, 256, 3, 0, 1);
}

TEST_F(ModesTest, CameraRowsFollowYawAndPitch) {
  camera_yaw = PI / 2;
  expect_vec(get_camera_matrix(0).forward, -1, 0, 0, 0);
  camera_yaw = 0;
  camera_pitch = 0.3f;
  // A positive pitch tilts the view upwards.
  expect_vec(get_camera_matrix(0).forward, 0, std::sin(0.3f), std::cos(0.3f), 0);
}

TEST_F(ModesTest, SnapshotKeepsPreviousStateAndFadesTheFlashAlpha) {
  camera_target = v_make(5, 6, 7, 1);
  camera_roll = 0.3f;
  camera_zoom = 4;
  move_speed = 0.7f;
  cur_frame_color = v_make(0.5f, 0.4f, 0.3f, 0.6f);
  // The copies are taken before the fade, so the previous alpha is still 0.6 while the current one
  // drops to 0.56. The colour channels do not fade.
  snapshot_interp_state(0.05f);
  expect_vec(camera_prev_target, 5, 6, 7, 1);
  EXPECT_FLOAT_EQ(camera_prev_roll, 0.3f);
  EXPECT_FLOAT_EQ(camera_prev_zoom, 4);
  EXPECT_FLOAT_EQ(prev_move_speed, 0.7f);
  expect_vec(prev_frame_color, 0.5f, 0.4f, 0.3f, 0.6f);
  expect_vec(cur_frame_color, 0.5f, 0.4f, 0.3f, 0.975f * 0.6f - 0.025f);
  cur_frame_color = v_make(1, 1, 1, 0.01f);
  snapshot_interp_state(0.05f);
  // The formula alone would give about -0.015 here; the alpha stops at 0.
  expect_vec(cur_frame_color, 1, 1, 1, 0);
}

// A 0 in the key list means no key. The expected movement is given in steps so that the table does
// not depend on the value of fly_speed.
struct FlightCase {
  const char* name;
  int keys[2];
  float dx, dy, dz;  // in units of one step of fly_speed * dt
};

TEST_F(ModesTest, DevFlightMovesAlongTheCameraAxes) {
  camera_yaw = PI / 2;  // forward -x, right +z
  const FlightCase cases[] = {
      {"forward", {'W', 0}, -1, 0, 0},
      {"back", {'S', 0}, 1, 0, 0},
      {"right", {'D', 0}, 0, 0, 1},
      {"turbo forward", {'W', VK_SHIFT}, -6, 0, 0},
      {"camera up (E)", {'E', 0}, 0, 1, 0},
      {"camera down (Page Down)", {VK_NEXT, 0}, 0, -1, 0},
      {"world up (Home)", {VK_HOME, 0}, 0, 1, 0},
      {"world down (Z)", {'Z', 0}, 0, -1, 0},
      {"up and down cancel", {'Q', 'Z'}, 0, 0, 0},
  };
  const float s = fly_speed * 0.05f;
  for (const auto& c : cases) {
    // Position and keys are reset for each case, as movement would otherwise add up from one case
    // to the next.
    camera_target = v_make(100, 10, 100, 1);
    release_keys();
    for (int k : c.keys)
      if (k) hold(k, false);
    update_dev_flight(0.05f);
    expect_vec(camera_target, 100 + c.dx * s, 10 + c.dy * s, 100 + c.dz * s, 1, 1e-4f);
    // expect_vec is not given the case, so this stops at the first failure and names it.
    if (HasFailure()) FAIL() << c.name;
  }
  isAppActive = false;
  camera_target = v_make(100, 10, 100, 1);
  update_dev_flight(0.05f);
  expect_vec(camera_target, 100, 10, 100, 1);
}

// Each step of 0.05 changes the zoom by 1, in while the button is held and out once it is
// released. Twenty steps are more than the whole range, so both loops end at a limit.
TEST_F(ModesTest, MiddleButtonZoomsInUpToTheMaximumAndOutToOne) {
  hold(VK_MBUTTON, false);
  update_dev_flight(0.05f);
  EXPECT_FLOAT_EQ(camera_zoom, 2);
  for (int i = 0; i < 20; ++i) update_dev_flight(0.05f);
  EXPECT_FLOAT_EQ(camera_zoom, dev_max_zoom);
  release(VK_MBUTTON);
  update_dev_flight(0.05f);
  EXPECT_FLOAT_EQ(camera_zoom, 7);
  for (int i = 0; i < 20; ++i) update_dev_flight(0.05f);
  EXPECT_FLOAT_EQ(camera_zoom, 1);
}

TEST_F(ModesTest, DevMouseLookTurnsByTheOffsetFromTheCentreOverTheZoom) {
  const float cx = float(d3d_wd / 2), cy = float(d3d_ht / 2);
  move_mouse(cx + 100, cy + 50);
  // Taking the mouse must not turn the view, or it would swing by however far the cursor happened
  // to be from the centre.
  dev_mouse_look(0);  // the first frame only takes the mouse
  EXPECT_TRUE(mouse_captured);
  EXPECT_TRUE(shouldHideMouse);
  EXPECT_FLOAT_EQ(camera_yaw, 0);
  // The zoom is blended between steps, so both values are set to make it 2 at any moment.
  camera_zoom = camera_prev_zoom = 2;
  move_mouse(cx + 100, cy + 50);
  dev_mouse_look(0);
  // Each pixel from the centre turns the view by 0.002 divided by the zoom, so 100 pixels at zoom
  // 2 give -0.1. Moving right lowers the yaw and moving down lowers the pitch.
  EXPECT_FLOAT_EQ(camera_yaw, -0.002f * 100 / 2);
  EXPECT_FLOAT_EQ(camera_pitch, -0.002f * 50 / 2);
  // Back at the centre, the next frame turns by nothing until the mouse moves again.
  dev_mouse_look(0);
  EXPECT_FLOAT_EQ(camera_yaw, -0.002f * 100 / 2);
  invert_mouse_y = true;
  move_mouse(cx + 100, cy + 50);
  dev_mouse_look(0);
  // With the axis inverted the same movement adds 0.05 and cancels the earlier -0.05.
  EXPECT_NEAR(camera_pitch, 0, 1e-6f);
}

TEST_F(ModesTest, MouseLookWrapsYawAndClampsPitch) {
  const float cx = float(d3d_wd / 2), cy = float(d3d_ht / 2);
  mouse_captured = true;
  camera_yaw = 6.2f;
  move_mouse(cx - 50, cy - 170);
  dev_mouse_look(0);
  // The 50 pixels add 0.1, and 6.3 is more than a full turn, so one turn is taken off and about
  // 0.017 remains.
  EXPECT_NEAR(camera_yaw, 6.3f - 2 * PI, 1e-5f);
  camera_pitch = 1.5f;
  move_mouse(cx - 50, cy - 170);
  dev_mouse_look(0);
  // 1.5 + 0.34 would tip the view past straight up, so the pitch stops at a quarter turn.
  EXPECT_FLOAT_EQ(camera_pitch, PI / 2);
  camera_yaw = -6.2f;
  for (int i = 0; i < 10; ++i) {
    move_mouse(cx + 50, cy + 170);
    dev_mouse_look(0);
  }
  // Going the other way, yaw wraps at minus a full turn. It therefore stays between -2 * PI and 2
  // * PI and may be negative.
  EXPECT_GT(camera_yaw, -2 * PI);
  EXPECT_FLOAT_EQ(camera_pitch, -PI / 2);
}

TEST_F(ModesTest, MouseLookLetsGoOutsideTheWindowOrWhenInactive) {
  mouse_captured = true;
  shouldHideMouse = true;
  isAppActive = false;
  dev_mouse_look(0);
  EXPECT_FALSE(mouse_captured);
  EXPECT_FALSE(shouldHideMouse);
  mouse_captured = shouldHideMouse = true;
  // The play look must let go of the mouse just as the development look does, so the flags are set
  // again first.
  play_mouse_look(0);
  EXPECT_FALSE(mouse_captured);
  EXPECT_FALSE(shouldHideMouse);
  // While the application is inactive, the spells interface is not given the mouse either.
  EXPECT_EQ(count_calls("update_spells_ui_mouse"), 0);
}

TEST_F(ModesTest, PlayMouseLookRollsWithTurnAndMoveSpeed) {
  const float cx = float(d3d_wd / 2), cy = float(d3d_ht / 2);
  mouse_captured = true;
  // Both speeds are the same, so the blend half way through the step is 0.4 as well.
  move_speed = prev_move_speed = 0.4f;
  camera_zoom = camera_prev_zoom = 4;  // play look ignores the zoom
  move_mouse(cx + 100, cy);
  play_mouse_look(0.025f);
  EXPECT_FLOAT_EQ(camera_yaw, -0.2f);
  // The roll is the turn of 0.2 times the move speed of 0.4 times 0.2, or 0.016. A camera that is
  // not moving would therefore turn without leaning.
  EXPECT_FLOAT_EQ(camera_roll, 0.2f * 0.4f * 0.2f);
  EXPECT_TRUE(mouse_captured);
  EXPECT_TRUE(shouldHideMouse);
}

TEST_F(ModesTest, SpellsUiOwningTheMouseStopsTheTurnAndKeepsTheCursor) {
  const float cx = float(d3d_wd / 2), cy = float(d3d_ht / 2);
  mouse_captured = true;
  shouldHideMouse = false;
  spells_ui_wants_mouse = true;
  move_mouse(cx + 100, cy + 20);
  play_mouse_look(0);
  // The interface is updated first and can claim the mouse for that frame. The look then gives up
  // its hold and leaves the cursor visible, and the offset from the centre is not used as a turn.
  EXPECT_EQ(count_calls("update_spells_ui_mouse"), 1);
  EXPECT_FALSE(mouse_captured);
  EXPECT_FALSE(shouldHideMouse);
  EXPECT_FLOAT_EQ(camera_yaw, 0);
  EXPECT_FLOAT_EQ(camera_pitch, 0);
}

TEST_F(ModesTest, DoubleTapForwardStartsADashThatOutlastsTheKey) {
  const float walk = walk_speed * 0.05f;
  hold('W');
  update_player_control(0.05f);
  EXPECT_EQ(dash_dir, 0);
  // move_speed is the distance covered in one step, not a speed per second.
  EXPECT_FLOAT_EQ(move_speed, walk);
  end_step();
  release('W');
  update_player_control(0.05f);
  end_step();
  hold('W');  // second press 0.1 s after the first
  update_player_control(0.05f);
  EXPECT_EQ(dash_dir, 1);
  EXPECT_FLOAT_EQ(move_speed, walk * run_factor);
  end_step();
  release('W');
  // With no key held the dash goes on moving the player at running speed; letting go of the key
  // does not stop it.
  for (int i = 0; i < 10; ++i) update_player_control(0.05f);
  EXPECT_EQ(dash_dir, 1);
  EXPECT_FLOAT_EQ(move_speed, walk * run_factor);
  hold('S');  // a single back press ends it
  update_player_control(0.05f);
  // The direction returns to 0, not -1: one press of the opposite key only ends the dash.
  EXPECT_EQ(dash_dir, 0);
  end_step();
}

TEST_F(ModesTest, SlowSecondTapAndBackDoubleTap) {
  hold('W');
  update_player_control(0.05f);
  end_step();
  release('W');
  // Together with the 0.1 s case above, this places the limit for a double tap between 0.1 and
  // 0.25 s.
  for (int i = 0; i < 4; ++i) update_player_control(0.05f);  // pressed again 0.25 s later
  hold('W');
  update_player_control(0.05f);
  EXPECT_EQ(dash_dir, 0);
  end_step();
  release('W');
  hold('S');
  update_player_control(0.05f);
  end_step();
  hold('S', true);
  update_player_control(0.05f);
  // A double tap on the back key starts a dash as well, with direction -1.
  EXPECT_EQ(dash_dir, -1);
  end_step();
}

TEST_F(ModesTest, PlayMoveIsNormalisedAndRollDecays) {
  hold('W', false);
  hold('D', false);
  hold(VK_SPACE, false);
  camera_roll = 1;
  update_player_control(0.05f);
  // Each step takes a fifth off the roll.
  EXPECT_FLOAT_EQ(camera_roll, 0.8f);
  // Three unit axes normalised: the horizontal part is sqrt(2/3) of the speed.
  EXPECT_NEAR(move_speed, walk_speed * 0.05f * std::sqrt(2.0f / 3.0f), 1e-5f);
  isAppActive = false;
  mouse_captured = shouldHideMouse = true;
  update_player_control(0.05f);
  // The roll goes on decaying while the application is inactive, so the view levels out, and the
  // mouse is released.
  EXPECT_FLOAT_EQ(camera_roll, 0.8f * 0.8f);
  EXPECT_FALSE(mouse_captured);
  EXPECT_FALSE(shouldHideMouse);
}

TEST_F(ModesTest, ShowoffResetDrawsTheStartTimeFromTheGameRandom) {
  // The expected draw is made on a copy of the seed. The comparison after the reset then proves
  // that exactly one number was taken from the game's random sequence.
  uint64_t s = game_rnd_seed;
  uint32_t r = rnd_next(s);
  camera_yaw = 0.7f;
  camera_roll = 0.3f;
  reset_showoff_camera();
  EXPECT_EQ(game_rnd_seed, s);
  // The 32-bit draw is scaled to a start time from 0 up to 1000. The sum is done in double because
  // a float cannot hold every 32-bit value.
  EXPECT_FLOAT_EQ(showoff_time, float(double(r) / 4294967296.0 * 1000.0));
  EXPECT_FLOAT_EQ(showoff_yaw, 0.7f);
  // Previous and current yaw both start from the camera's own yaw, so the first blended frames do
  // not swing.
  EXPECT_FLOAT_EQ(showoff_prev_yaw, 0.7f);
  EXPECT_FLOAT_EQ(camera_roll, 0);
}

TEST_F(ModesTest, FlyOverWrapsIntoTheWorldAndStaysAboveLand) {
  set_world_height(20);
  camera_yaw = PI / 2;  // heading -x
  camera_target = v_make(0, 5, 100, 1);
  reset_showoff_camera();
  update_showoff_camera(0.05f);
  // One step moves the camera 0.5 along -x, from 0 to -0.5, which wraps to 255.5.
  EXPECT_NEAR(v_getx(camera_target), 255.5f, 1e-3f);
  // The camera starts at height 5, below the land at 20, and is lifted to 0.5 above it within this
  // one step.
  EXPECT_NEAR(v_gety(camera_target), 20.5f, 1e-4f);
  EXPECT_NEAR(v_getz(camera_target), 100, 1e-3f);
  // Turns are rate-limited and the camera leans out of them.
  EXPECT_LE(std::fabs(showoff_yaw_rate), 0.2f * 0.025f + 1e-7f);
  EXPECT_FLOAT_EQ(camera_roll, -10 * showoff_yaw_rate);
  // Land ahead above the probe raises the nose.
  EXPECT_GT(showoff_pitch_rate, 0);
  // The step's matrix keeps the short way from where the camera was.
  expect_vec(cur_view_itm.pos, -0.5f, 20.5f, 100, 1, 1e-3f);
}

TEST_F(ModesTest, ShowoffRenderInterpolatesYawAndPitch) {
  showoff_prev_yaw = 1;
  showoff_yaw = 2;
  showoff_prev_pitch = -0.2f;
  showoff_pitch = 0.2f;
  // 0.0125 is a quarter of a step, so yaw is 1 + 0.25 * 1 and pitch is -0.2 + 0.25 * 0.4. The
  // results are written to the ordinary camera angles.
  render_showoff_camera(0.0125f);
  EXPECT_FLOAT_EQ(camera_yaw, 1.25f);
  EXPECT_FLOAT_EQ(camera_pitch, -0.1f);
}

}  // namespace
