// The universe screen: leaving a world (three saves, the player gone, back on the
// universe screen), the viewer's pan and zoom, and world icons.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>

#include "core/paths.h"
#include "core/timer.h"
#include "core/visualLog.h"
#include "game/gameMode.h"
#include "gameobj_api/gameobjApi.h"
#include "game/scratchVM.h"
#include "game/uniViewer.h"
#include "game/universe.h"
#include "squirrel/sqbind.h"
#include "test_env.h"
#include "world/hmData.h"
#include "world/worldScript.h"

namespace {

using sqbind::SqObject;

// Builds a small game in a temporary folder, leaves its world, and checks the result from three
// sides: the log, the globals, and the game loaded back from its slot.
TEST(Universe, LeavingAWorldSavesThreeTimesAndReturnsToTheUniverse) {
  char saved[260];
  // app_path is shared by the whole process, so its old contents are kept here and copied back at
  // the end.
  std::memcpy(saved, app_path, sizeof(app_path));
  // The slash is needed because file names are simply appended to the folder.
  std::string dir = qmtest::make_temp_dir("leave") + "/";
  std::snprintf(app_path, sizeof(app_path), "%s", dir.c_str());
  init_timer();
  alloc_heightmap_data();
  create_scratch_vm();
  qmtest::write_file(dir + "gen/palettes.csv", "name,water\n");
  qmtest::write_file(dir + "gameModes/m/info.nut", "game_mode_info <- {}\n");
  // The world being left is the second of two, as enteredWorld counts from 0.
  qmtest::write_file(dir + "gen/main.nut",
                     "game_mode_info <- { title = \"T\", hasUniverse = true }\n"
                     "u <- { worlds = [{}, {}], enteredWorld = 1, resources = {} }\n");
  ASSERT_TRUE(init_world_script("m"));
  // The script has to run first, since it creates the table that universe then refers to.
  universe = sqbind::getGlobal<SqObject>(get_world_script_vm(), "u");
  fetch_universe_data();
  {
    // The block drops this local reference early, so that cur_game_info is the one left holding
    // the table.
    SqObject info = sqbind::newTable(scratch_vm, 2);
    info.newSlot("name", "G");
    info.newSlot("mode", "m");
    cur_game_info = info;
  }
  cur_game_slot = 4;
  // With no time to simulate after leaving, the log must not contain the word Simulating.
  world_sim_after_leave_time = 0;
  GameObj* player = new GameObj;
  local_player = player;
  deleted_gameobjs.clear();

  // The saves are counted by their log lines, so the capture spans this one call.
  testing::internal::CaptureStdout();
  leave_world();
  std::string log = testing::internal::GetCapturedStdout();

  // In the world twice (with and without the player), then on the universe screen.
  size_t first = log.find("saving world to");
  ASSERT_NE(first, std::string::npos) << log;
  size_t second = log.find("saving world to", first + 1);
  ASSERT_NE(second, std::string::npos) << log;
  // The log names two world saves and no more; the last save, made on the universe screen, shows
  // in the reloaded game below.
  EXPECT_EQ(log.find("saving world to", second + 1), std::string::npos) << log;
  EXPECT_EQ(log.find("Simulating"), std::string::npos);
  EXPECT_EQ(local_player, nullptr);
  // Leaving only queues the player for deletion; the object still exists, and the test deletes it
  // further down.
  ASSERT_EQ(deleted_gameobjs.size(), 1);
  EXPECT_EQ(deleted_gameobjs[0], player);
  EXPECT_EQ(cur_game_mode, universe_mode);
  EXPECT_STREQ(get_error_message(), "");

  // The slot is forgotten first, so the load has to work from its argument.
  cur_game_slot = -1;
  ASSERT_TRUE(load_saved_game(4)) << get_error_message();
  // The script started with 1, so -1 in the file proves that the last save came after the world
  // had been left.
  EXPECT_EQ(universe.getSlot<int>("enteredWorld"), -1);

  deleted_gameobjs.clear();
  delete player;
  close_world_script();
  cur_game_slot = -1;
  close_scratch_vm();
  std::memcpy(app_path, saved, sizeof(app_path));
}

// Module stand-ins for entering a world: a castle and a player that record the calls.
class TestCastle : public GameObj {
 public:
  // The height of 2 is not checked later; x 10 and z 20 are what the player's starting position is
  // compared with.
  const vec4f& get_pos(vec4f& out) override {
    out = v_make(10, 2, 20, 1);
    return out;
  }
};
class TestPlayer : public GameObj {
 public:
  // Filled in by test_create_player with the position it is handed.
  vec4f pos;
  int created = 0, slot = 0, spell = 0;
  void after_create() override { ++created; }
  void select_spell(int s, int id) override {
    slot = s;
    spell = id;
  }
};
// The hook is a plain function with no state of its own, so it passes the new player to the test
// through this global. The test deletes the player and resets the pointer.
TestPlayer* made_player = nullptr;
BaseObject* test_create_player(vec4f pos) {
  made_player = new TestPlayer;
  made_player->pos = pos;
  return made_player;
}
// The player owns this one spell, so it is the one that must end up selected, with id 79.
bool test_has_spell(const char* name) { return std::strcmp(name, "UsePortalSpell") == 0; }

// Saves a world, spoils it in memory, then lets one update of the universe screen enter it again.
// The castle, the player hooks and the script each record what reached them.
TEST(Universe, EnteringASavedWorldPutsThePlayerAtTheCastle) {
  char saved[260];
  std::memcpy(saved, app_path, sizeof(app_path));
  std::string dir = qmtest::make_temp_dir("enter") + "/";
  std::snprintf(app_path, sizeof(app_path), "%s", dir.c_str());
  init_timer();
  alloc_heightmap_data();
  create_scratch_vm();
  qmtest::write_file(dir + "gen/palettes.csv", "name,water\n");
  // Each world carries its index in n, to show which one was entered, and process_event keeps its
  // argument for the check below.
  qmtest::write_file(dir + "gen/main.nut",
                     "game_mode_info <- { title = \"T\", hasUniverse = true }\n"
                     "u <- { worlds = [{ n = 0 }, { n = 1 }], enteredWorld = 1, resources = {} }\n"
                     "entered <- null\n"
                     "function process_event(e) { ::entered = e }\n");
  ASSERT_TRUE(init_world_script("m"));
  SQVM* vm = get_world_script_vm();
  universe = sqbind::getGlobal<SqObject>(vm, "u");
  fetch_universe_data();
  cur_game_slot = 6;
  {
    SqObject info = sqbind::newTable(scratch_vm, 2);
    info.newSlot("name", "G");
    cur_game_info = info;
  }
  // This height goes into the save and is zeroed afterwards, so finding 4.5 again proves that the
  // map came from the file. The value is exact in a float, which allows a plain equality check.
  HeightmapData::hmap[3] = 4.5f;
  ASSERT_TRUE(save_game()) << get_error_message();  // writes w001
  HeightmapData::hmap[3] = 0;

  TestCastle castle;
  // The list holds the address of a local object and must be cleared before the test returns.
  CastleObject_list.push_back(&castle);
  gameobj::set<GF_create_player>(&test_create_player);
  gameobj::set<GF_player_has_spell>(&test_has_spell);
  // Set beforehand so that the check after the update can show it being cleared.
  should_close_game_menu = true;
  universe_mode->update(0.05f);

  EXPECT_FALSE(should_close_game_menu);
  EXPECT_EQ(HeightmapData::hmap[3], 4.5f);
  ASSERT_NE(made_player, nullptr);
  EXPECT_EQ(local_player, made_player);
  EXPECT_EQ(v_getx(made_player->pos), 10);
  EXPECT_EQ(v_getz(made_player->pos), 20);
  EXPECT_EQ(made_player->created, 1);
  // The link runs both ways: the player points to the castle and the castle to the player.
  EXPECT_EQ(made_player->link.target, &castle);
  EXPECT_EQ(castle.link.target, made_player);
  EXPECT_EQ(made_player->slot, 1);
  EXPECT_EQ(made_player->spell, 79);
  // enteredWorld is 1, so cur_world must be the second entry, whose n is 1.
  EXPECT_EQ(sqbind::getGlobal<SqObject>(vm, "cur_world").getSlot<int>("n"), 1);
  EXPECT_STREQ(sqbind::getGlobal<const char*>(vm, "entered"), "enter_world");
  EXPECT_EQ(cur_game_mode, play_mode);

  // The hooks, the castle list and local_player are global. They are reset before the player is
  // deleted, so none of them is left pointing to a dead object.
  gameobj_funcs[GF_create_player] = nullptr;
  gameobj_funcs[GF_player_has_spell] = nullptr;
  CastleObject_list.clear();
  local_player = nullptr;
  delete made_player;
  made_player = nullptr;
  close_world_script();
  cur_game_slot = -1;
  close_scratch_vm();
  std::memcpy(app_path, saved, sizeof(app_path));
}

// Counts the change notices, which tells a view that was left alone from one set again to the same
// values.
class TestView : public UniverseViewElement {
 public:
  int changes = 0;
  void on_view_changed(float t) override { ++changes; }
};

// A view of the bounds (0, 0)-(1000, 600), centred, one pixel per unit, origin at (0, 0).
void setup_view(TestView& v) {
  // The order is left, top, right, bottom.
  float bounds[4] = {0, 0, 1000, 600};
  std::memcpy(v.view_bounds, bounds, sizeof(bounds));
  v.view_center_x = 500;
  v.view_center_y = 300;
  v.view_extent = 1000;
}

// Builds an event as the viewer receives it: x and y in pixels, flags for the buttons held, wheel
// in notches, positive to zoom in.
NewGuiInputEvent mouse(int type, float x, float y, int flags = 0, int wheel = 0) {
  InputEvent in{};
  in.x = x;
  in.y = y;
  in.flags = flags;
  in.wheel = wheel;
  return NewGuiInputEvent(in, type);
}

TEST(UniverseViewer, WheelZoomsWithinLimits) {
  // A notch changes the extent by a fifth: 1000 becomes 800 or 1200. The result is kept within 160
  // and 2000, so 180 * 0.8 = 144 ends at 160 and 1900 * 1.2 = 2280 at 2000.
  struct Case {
    float extent;
    int wheel;
    float expected;
  } cases[] = {
      {1000, 1, 800}, {1000, -1, 1200}, {180, 1, 160}, {1900, -1, 2000}, {1000, 10, 160},
  };
  for (const Case& c : cases) {
    TestView v;
    setup_view(v);
    v.view_extent = c.extent;
    // The mouse is at the centre of the view, so only the extent can change.
    NewGuiInputEvent ev = mouse(GUI_EV_WHEEL, 500, 300, 0, c.wheel);
    EXPECT_EQ(uni_viewer_behavior.handleEvent(ev, &v, 0), GUI_HANDLED);
    EXPECT_FLOAT_EQ(v.view_extent, c.expected) << c.extent << " " << c.wheel;
    EXPECT_EQ(v.changes, 1);
  }
  // Zooming in at a point off the centre moves the centre toward it.
  TestView v;
  setup_view(v);
  uni_view_zoom(&v, 700, 300, -0.2f);
  EXPECT_FLOAT_EQ(v.view_extent, 800);
  // The factor 0.25 is 1000 / 800 - 1, the gain in magnification. The mouse is 200 units right of
  // the centre, so the centre moves 50 units, to 550.
  EXPECT_FLOAT_EQ(v.view_center_x, 500 + 200 * 0.25f);
  EXPECT_FLOAT_EQ(v.view_center_y, 300);
}

TEST(UniverseViewer, LeftDragPansRightDragZoomsCentreStaysInBounds) {
  TestView v;
  setup_view(v);
  NewGuiInputEvent down = mouse(GUI_EV_BUTTON_DOWN, 100, 100, INPUT_LBUTTON);
  uni_viewer_behavior.handleEvent(down, &v, 0);
  EXPECT_TRUE(v.getPressed());
  NewGuiInputEvent move = mouse(GUI_EV_MOUSE_MOVE, 130, 90, INPUT_LBUTTON);
  uni_viewer_behavior.handleEvent(move, &v, 0);
  // The picture follows the mouse, so the centre goes the other way: 30 pixels right gives 500 -
  // 30, 10 pixels up gives 300 + 10.
  EXPECT_FLOAT_EQ(v.view_center_x, 470);
  EXPECT_FLOAT_EQ(v.view_center_y, 310);
  EXPECT_FLOAT_EQ(v.view_extent, 1000);
  NewGuiInputEvent far = mouse(GUI_EV_MOUSE_MOVE, 5000, -5000, INPUT_LBUTTON);
  uni_viewer_behavior.handleEvent(far, &v, 0);
  // The limit applies to the centre, not to the edges of the view: 470 - 4870 stops at 0 and 310 +
  // 5090 at 600.
  EXPECT_FLOAT_EQ(v.view_center_x, 0);
  EXPECT_FLOAT_EQ(v.view_center_y, 600);
  NewGuiInputEvent up = mouse(GUI_EV_BUTTON_UP, 5000, -5000);
  uni_viewer_behavior.handleEvent(up, &v, 0);
  EXPECT_FALSE(v.getPressed());
  int changes = v.changes;
  NewGuiInputEvent idle = mouse(GUI_EV_MOUSE_MOVE, 10, 10);
  uni_viewer_behavior.handleEvent(idle, &v, 0);
  EXPECT_EQ(v.changes, changes);  // not pressed: nothing moves

  TestView z;
  setup_view(z);
  NewGuiInputEvent rdown = mouse(GUI_EV_BUTTON_DOWN, 500, 300, INPUT_RBUTTON);
  uni_viewer_behavior.handleEvent(rdown, &z, 0);
  EXPECT_TRUE(z.zoom_drag);
  NewGuiInputEvent rmove = mouse(GUI_EV_MOUSE_MOVE, 500, 320, INPUT_RBUTTON);
  uni_viewer_behavior.handleEvent(rmove, &z, 0);
  EXPECT_FLOAT_EQ(z.view_extent, 1200);  // (dy - dx) * 0.01 = 0.2
  // The mouse stays at x 500, the centre, so zooming cannot shift the view sideways.
  EXPECT_FLOAT_EQ(z.view_center_x, 500);
}

TEST(UniverseViewer, WorldIconQuadAndAlpha) {
  // half is half the side of the drawn square, which is larger than the icon: size 3 gives 4
  // without flags and 5.5 with flag 1. alpha is the opacity expected in the vertices; size 5 is
  // the one case here that fades, to 153 of 255.
  struct Case {
    float size;
    uint32_t flags;
    float half;
    uint32_t alpha;
  } cases[] = {{3, 0, 4, 255}, {3, 1, 5.5f, 255}, {5, 0, 6, 153}, {1, 0, 2, 255}, {2, 0, 3, 255}, {0.5f, 0, 1.5f, 255}};
  for (const Case& c : cases) {
    // A new batch for each case makes the icon its only group, so groups[0].first is the icon.
    RenderBatch batch;
    render_world_icon(batch, 50, 60, c.size, D3dColor(0x80112233), D3dColor(7), D3dColor(c.flags));
    ASSERT_EQ(batch.groups.size(), 1);
    RenderBatchNode* n = batch.groups[0].first;
    // Two triangles of 3 vertices, each with 7 values of 4 bytes: 6 * 28 = 168.
    EXPECT_EQ(n->bytes, 168);
    EXPECT_EQ(n->prims, 2);
    const float* f = static_cast<const float*>(n->vertexData());
    // The same memory seen as integers: a vertex starts with 4 floats, then come 3 packed colours.
    const uint32_t* u = static_cast<const uint32_t*>(n->vertexData());
    EXPECT_FLOAT_EQ(f[7 * 2 + 0] - f[0], 2 * c.half) << c.size;  // third vertex is the far corner
    EXPECT_FLOAT_EQ(f[0], 50 - c.half);
    // The texture coordinate is scaled by the icon's size, not by the drawn square: size 3 with
    // half 4 starts at -1.33, beyond -1.
    EXPECT_FLOAT_EQ(f[2], -c.half / c.size);
    for (int i = 0; i < 6; ++i) {
      EXPECT_EQ(u[7 * i + 4], 7u);
      // The colour passed in has alpha 0x80, which is replaced by the computed one; red, green and
      // blue are kept.
      EXPECT_EQ(u[7 * i + 5], (c.alpha << 24) | 0x112233u) << c.size;
      EXPECT_EQ(u[7 * i + 6], c.flags);
    }
  }
}

TEST(UniverseViewer, AnIconOfNoSizeDrawsNothing) {
  // NaN compares false with every number, so a plain test for size <= 0 would let it through.
  for (float size : {0.0f, -2.0f, std::nanf("")}) {
    RenderBatch batch;
    render_world_icon(batch, 50, 60, size, D3dColor(0x80112233), D3dColor(7), D3dColor(0));
    EXPECT_EQ(batch.groups.size(), 0) << size;
  }
}

TEST(UniverseViewer, WithoutAViewScaleNothingMoves) {
  // One zero axis is enough to stop all movement, so each axis is tried alone and then both
  // together.
  const float scales[][2] = {{0, 1}, {1, 0}, {0, 0}};
  for (const auto& scale : scales) {
    SCOPED_TRACE(testing::Message() << scale[0] << " " << scale[1]);
    TestView v;
    setup_view(v);
    v.view_scale[0] = scale[0];
    v.view_scale[1] = scale[1];
    NewGuiInputEvent wheel = mouse(GUI_EV_WHEEL, 700, 300, 0, 1);
    uni_viewer_behavior.handleEvent(wheel, &v, 0);
    for (int flags : {INPUT_LBUTTON, INPUT_RBUTTON}) {
      NewGuiInputEvent down = mouse(GUI_EV_BUTTON_DOWN, 100, 100, flags);
      uni_viewer_behavior.handleEvent(down, &v, 0);
      NewGuiInputEvent move = mouse(GUI_EV_MOUSE_MOVE, 130, 90, flags);
      uni_viewer_behavior.handleEvent(move, &v, 0);
      NewGuiInputEvent up = mouse(GUI_EV_BUTTON_UP, 130, 90);
      uni_viewer_behavior.handleEvent(up, &v, 0);
    }
    // Exact comparison is intended here: the values must be untouched, not worked out again to
    // nearly the same.
    EXPECT_EQ(v.view_extent, 1000);
    EXPECT_EQ(v.view_center_x, 500);
    EXPECT_EQ(v.view_center_y, 300);
    // The view is not even told of a change, since there was none.
    EXPECT_EQ(v.changes, 0);
  }
}

}  // namespace
