// The module loaded from the program folder, driven through its screens as a player
// would: the main menu's pages, a sandbox game in play mode, a story game in a save
// slot with its universe, castle and portals, a portal to a linked world, and a saved
// game continued with the same world, player and objects.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/input.h"
#include "core/paths.h"
#include "core/timer.h"
#include "core/visualLog.h"
#include "game/appWindow.h"
#include "game/gameMode.h"
#include "game/gameobjLink.h"
#include "game/uniViewer.h"
#include "game/scratchVM.h"
#include "game/universe.h"
#include "gameobj_api/gameobjApi.h"
#include "gui/guiApi.h"
#include "render/d3dSize.h"
#include "render/distFont.h"
#include "render/distIcons.h"
#include "render/shaders.h"
#include "render/uiDraw.h"
#include "module_env.h"
#include "render_env.h"
#include "script_env.h"
#include "world/hmData.h"
#include "world/worldScript.h"

namespace {

LRESULT plain_proc(HWND h, UINT m, WPARAM w, LPARAM l) { return DefWindowProcA(h, m, w, l); }

class MenuTest : public modenv::GameTest {
 protected:
  void SetUp() override { start_game("menus"); }
  void TearDown() override { stop_game(); }

  static BaseGuiScreen* open_screen() {
    for (BaseGuiScreen* s : {main_menu_screen, game_slot_screen, new_game_note_screen, game_menu_screen,
                             enter_world_screen})
      if (s) return s;
    return nullptr;
  }
  static std::vector<std::string> labels() {
    std::vector<std::string> out;
    DynArray<GuiElement*> b;
    if (BaseGuiScreen* s = open_screen()) modenv::collect_buttons(s->root, b);
    for (GuiElement* e : b) out.push_back(modenv::menu_label(e));
    return out;
  }
  // A left click at the centre of the button whose label starts with text, then one step.
  static void click(const char* text) {
    BaseGuiScreen* s = open_screen();
    ASSERT_NE(s, nullptr) << "no menu open for " << text;
    GuiElement* e = modenv::find_button(s, text);
    ASSERT_NE(e, nullptr) << "no button " << text;
    modenv::push_click(e);
    step();
  }
  static void step() {
    cur_game_mode->update(0.05f);
    reset_input_frame();
  }
  static bool slot_file(int slot, const char* name) {
    return std::filesystem::exists(get_saved_game_path(slot, name).c_str());
  }
  static int live(DynArray<BaseObject*>& list) {
    int n = 0;
    for (BaseObject* o : list) n += !(o->flags & BaseObject::DESTROYED);
    return n;
  }
  static vec4f player_pos() {
    vec4f p = v_make(0, 0, 0, 0);
    if (GameObj* pl = local_player_object()) pl->get_pos(p);
    return p;
  }
  // Has the universe mode enter world i, as the universe screen does when a world is picked.
  static void enter_world(int i) {
    universe.setSlot("enteredWorld", i);
    sqbind::setGlobal(get_world_script_vm(), "cur_world", worlds.getSlot<sqbind::SqObject>(i));
    should_close_game_menu = true;
    step();
  }
  // A story game started through the menus in the slot.
  void start_story(int slot) {
    click("New game");
    std::vector<std::string> modes = labels();
    ASSERT_GE(modes.size(), 3u);
    EXPECT_EQ(modes[0], "The Drifting Isles") << "sorted by sortOrder";
    click("The Drifting Isles");
    ASSERT_NE(game_slot_screen, nullptr);
    click(("Slot " + std::to_string(slot)).c_str());
    ASSERT_NE(new_game_note_screen, nullptr);
    click("Start");
  }
};

TEST_F(MenuTest, MainMenuOffersNewGameContinueAndQuit) {
  EXPECT_EQ(labels(), (std::vector<std::string>{"New game", "Continue", "Options", "Controls", "Credits", "Quit"}));
  click("Continue");  // no saved game: the button does nothing
  EXPECT_NE(main_menu_screen, nullptr);
  EXPECT_EQ(game_slot_screen, nullptr);
  click("New game");
  std::vector<std::string> modes = labels();
  EXPECT_EQ(modes.back(), "Back");
  click("Back");
  EXPECT_EQ(labels().front(), "New game");
}

TEST_F(MenuTest, SandboxGameReachesPlayWithAPlayerOnTheLand) {
  click("New game");
  click("Sandbox");
  ASSERT_NE(new_game_note_screen, nullptr) << "a mode without saves skips the slots";
  click("Start");
  EXPECT_STREQ(get_error_message(), "");
  EXPECT_EQ(cur_game_mode, play_mode);
  EXPECT_STREQ(game_mode_id.c_str(), "sandbox");
  ASSERT_NE(local_player_object(), nullptr);
  EXPECT_EQ(cur_game_slot, -1);

  // Walking moves the player and keeps its eye over the land and the water.
  GameObj* p = local_player_object();
  vec4f before = player_pos();
  vec4f move = v_make(0.4f, 0, 0.3f, 0);
  Matrix44 cam = get_camera_matrix(0);
  p->control(0.05f, 0.5f, &move, &cam, 0);
  vec4f after = player_pos();
  float x = v_getx(after), z = v_getz(after);
  EXPECT_NEAR(x, std::fmod(v_getx(before) + 0.4f, 256.0f), 1e-3f);
  EXPECT_NEAR(z, std::fmod(v_getz(before) + 0.3f, 256.0f), 1e-3f);
  EXPECT_GT(v_gety(after), gameobj::get_land_height(x, z) + 1.0f);

  // The game menu of a mode without saves has no "Save game".
  set_game_mode(game_menu_mode);
  EXPECT_EQ(labels(), (std::vector<std::string>{"Resume", "Options", "Controls", "Credits", "Main menu", "Quit"}));
  click("Resume");
  EXPECT_EQ(cur_game_mode, play_mode);
  set_game_mode(game_menu_mode);
  click("Main menu");
  EXPECT_EQ(cur_game_mode, main_menu_mode);
  EXPECT_STREQ(game_mode_id.c_str(), "mainMenu");
}

TEST_F(MenuTest, StoryGameThroughPortalSavedAndContinued) {
  start_story(2);
  ASSERT_STREQ(get_error_message(), "");
  ASSERT_EQ(cur_game_mode, universe_mode);
  EXPECT_EQ(cur_game_slot, 2);
  EXPECT_TRUE(slot_file(2, "info") && slot_file(2, "uni")) << "a new game is saved at once";
  ASSERT_FALSE(worlds.isNull());

  // The first world: generated with its castle and one portal per link, then saved.
  enter_world(0);
  ASSERT_EQ(cur_game_mode, play_mode);
  EXPECT_STREQ(get_error_message(), "");
  EXPECT_EQ(live(CastleObject_list), 1);
  std::vector<int> links;
  {
    sqbind::SqObject list = worlds.getSlot<sqbind::SqObject>(0).getSlot<sqbind::SqObject>("links");
    for (int i = 0; i < list.len(); ++i) links.push_back(list.getSlot<int>(i));
  }
  ASSERT_EQ(live(WorldPortal_list), int(links.size()));
  EXPECT_TRUE(slot_file(2, "w000"));
  EXPECT_TRUE(gameobj::player_has_spell("UsePortalSpell"));

  // Walking into a portal warps out; the universe screen then enters the linked world.
  GameObj* portal = static_cast<GameObj*>(WorldPortal_list[0]);
  vec4f target;
  portal->get_pos(target);
  vec4f from = player_pos();
  vec4f move = v_make(v_getx(target) - v_getx(from), 0, v_getz(target) - v_getz(from), 0);
  Matrix44 cam = get_camera_matrix(0);
  local_player_object()->control(0.05f, 1, &move, &cam, 0);
  ASSERT_EQ(cur_game_mode, warp_mode);
  for (int i = 0; i < 30 && cur_game_mode == warp_mode; ++i) step();
  ASSERT_EQ(cur_game_mode, universe_mode);
  for (int i = 0; i < 5 && cur_game_mode == universe_mode; ++i) step();
  ASSERT_EQ(cur_game_mode, play_mode);
  int second = universe.getSlot<int>("enteredWorld");
  bool linked = false;
  for (int link : links) linked |= link == second;
  EXPECT_TRUE(linked) << "entered world #" << second;
  ASSERT_NE(local_player_object(), nullptr);

  // A walk, a save; then the slot is continued from the main menu.
  move = v_make(3.0f, 0, -2.0f, 0);
  local_player_object()->control(0.05f, 1, &move, &cam, 0);
  vec4f saved = player_pos();
  int castles = live(CastleObject_list), portals = live(WorldPortal_list);
  set_game_mode(game_menu_mode);
  click("Save game");
  EXPECT_STREQ(get_error_message(), "");
  click("Main menu");
  ASSERT_EQ(cur_game_mode, main_menu_mode);

  click("Continue");
  ASSERT_NE(game_slot_screen, nullptr);
  click("Slot 2");
  ASSERT_STREQ(get_error_message(), "");
  ASSERT_EQ(cur_game_mode, play_mode) << "a game saved in a world goes back into it";
  EXPECT_EQ(universe.getSlot<int>("enteredWorld"), second);
  EXPECT_EQ(live(CastleObject_list), castles);
  EXPECT_EQ(live(WorldPortal_list), portals);
  vec4f back = player_pos();
  EXPECT_NEAR(v_getx(back), v_getx(saved), 1e-4f);
  EXPECT_NEAR(v_gety(back), v_gety(saved), 1e-4f);
  EXPECT_NEAR(v_getz(back), v_getz(saved), 1e-4f);
  EXPECT_TRUE(gameobj::player_has_spell("UsePortalSpell")) << "the spells come back with the universe";
}

// The world script stands trees, stones, menhirs, cups and statues in a story world
// and lays resources there; a saved world brings them all back where they were, and
// walking into a resource adds it to the universe's amounts and takes it away.
TEST_F(MenuTest, StoryWorldPropsAndResourcesSavedAndGathered) {
  start_story(4);
  enter_world(0);
  ASSERT_EQ(cur_game_mode, play_mode);
  ASSERT_STREQ(get_error_message(), "");
  struct Kind {
    DynArray<BaseObject*>* list;
    int atLeast;
  } kinds[] = {{&TreeObject_list, 0}, {&Stone1StaticObject_list, 1}, {&StoneCup1Object_list, 2},
               {&HumanoidStaticObject_list, 2}, {&GlobResObject_list, 1}};
  std::vector<int> counts;
  for (const Kind& k : kinds) {
    counts.push_back(live(*k.list));
    EXPECT_GE(counts.back(), k.atLeast);
  }
  EXPECT_GT(live(TreeObject_list) + live(Menhir1StaticObject_list) + live(Menhir2StaticObject_list), 0);
  vec4f cup;
  static_cast<GameObj*>(StoneCup1Object_list[0])->get_pos(cup);
  EXPECT_NEAR(v_gety(cup), gameobj::get_land_height(v_getx(cup), v_getz(cup)), 0.2f) << "stands on the land";

  std::string path = get_saved_game_path(4, "w000").c_str();
  ASSERT_TRUE(save_world(path.c_str()));
  ASSERT_TRUE(load_world(path.c_str()));
  for (size_t i = 0; i < counts.size(); ++i) EXPECT_EQ(live(*kinds[i].list), counts[i]) << "kind " << i;
  vec4f back;
  static_cast<GameObj*>(StoneCup1Object_list[0])->get_pos(back);
  EXPECT_NEAR(v_getx(back), v_getx(cup), 1e-4f);
  EXPECT_NEAR(v_getz(back), v_getz(cup), 1e-4f);

  auto total = [] {
    int n = 0;
    for (const GlobResInfo& r : glob_res_info) n += get_glob_res_amount(r.name);
    return n;
  };
  int before = total(), resources = live(GlobResObject_list);
  GameObj* res = static_cast<GameObj*>(GlobResObject_list[0]);
  vec4f target;
  res->get_pos(target);
  vec4f from = player_pos();
  vec4f move = v_make(v_getx(target) - v_getx(from), 0, v_getz(target) - v_getz(from), 0);
  Matrix44 cam = get_camera_matrix(0);
  local_player_object()->control(0.05f, 1, &move, &cam, 0);
  step();
  EXPECT_GT(total(), before);
  EXPECT_EQ(live(GlobResObject_list), resources - 1);
}

TEST_F(MenuTest, ErasingASlotAsksFirst) {
  start_story(3);
  ASSERT_TRUE(slot_file(3, "info"));
  go_to_main_menu();
  click("Continue");
  click("Erase a game");
  click("Slot 3");
  EXPECT_TRUE(slot_file(3, "info")) << "nothing is erased before the confirmation";
  click("Cancel");
  EXPECT_TRUE(slot_file(3, "info"));
  click("Erase a game");
  click("Slot 3");
  click("Erase");
  EXPECT_FALSE(slot_file(3, "info"));
}

// The world script's markers and the tentacle: a pillar that fades, a sensor that
// tells the script once per entry, an arrow, a tentacle that stays; all saved.
TEST_F(MenuTest, MarkersAndTentaclesLiveAndComeBack) {
  start_story(4);
  enter_world(0);
  ASSERT_EQ(cur_game_mode, play_mode);
  SQVM* vm = get_world_script_vm();
  vec4f p = player_pos();
  char script[512];
  std::snprintf(script, sizeof(script),
                "sensed <- []\n"
                "function process_event(e) { if (typeof e == \"table\" && e.event == \"sensor\") sensed.append(e.kind) }\n"
                "create_light_pillar(vec4f(%f, %f, %f, 1), 0.3)\n"
                "create_light_pillar(vec4f(%f, %f, %f, 1), 100.0)\n"
                "create_sensor(vec4f(%f, 0, %f, 1), 3.0, \"gate\")\n"
                "create_map_arrow(vec4f(%f, 0, %f, 1), vec4f(0, 0, 0, 1))\n"
                "spawn_monster(\"tentacle\", vec4f(%f, 0, %f, 1))\n",
                v_getx(p), v_gety(p), v_getz(p), v_getx(p) + 9, v_gety(p), v_getz(p), v_getx(p), v_getz(p),
                v_getx(p) + 5, v_getz(p), v_getx(p) + 30, v_getz(p) + 30);
  ASSERT_TRUE(qmscript::run(vm, script));
  lookup_world_script_functions();
  GameObj* tentacle = static_cast<GameObj*>(Tentacle_list[0]);
  vec4f t0;
  tentacle->get_pos(t0);
  for (int i = 0; i < 10; ++i) gameobj::update_gameobj(0.05f);
  EXPECT_EQ(live(LightPillarEffect_list), 1) << "the short pillar went";
  EXPECT_EQ(qmscript::global(vm, "sensed").len(), 1) << "one event while the player stays inside";
  vec4f t1;
  tentacle->get_pos(t1);
  EXPECT_FLOAT_EQ(v_getx(t1), v_getx(t0)) << "a tentacle does not move";
  EXPECT_FLOAT_EQ(v_getz(t1), v_getz(t0));

  ASSERT_TRUE(save_game());
  ASSERT_TRUE(load_world(0));
  EXPECT_EQ(live(LightPillarEffect_list), 1);
  EXPECT_EQ(live(Sensor_list), 1);
  EXPECT_EQ(live(MapArrow_list), 1);
  EXPECT_EQ(live(Tentacle_list), 1);
}

// A world file whose objects section is damaged does not load as a success.
TEST_F(MenuTest, DamagedObjectsSectionIsAnError) {
  start_story(1);
  enter_world(0);
  ASSERT_TRUE(slot_file(1, "w000"));
  std::string path = get_saved_game_path(1, "w000").c_str();
  std::ifstream f(path, std::ios::binary);
  std::string good((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  size_t sky = size_t(uint8_t(good[2359320]));
  size_t section = 2359337 + sky;
  ASSERT_GT(good.size(), section + 8);
  struct Case {
    const char* name;
    size_t at;
    char byte;
    size_t cut;  // length kept, 0 = all
  } cases[] = {
      {"wrong magic", section, 'X', 0},
      {"wrong version", section + 4, 9, 0},
      {"cut after the header", 0, 0, section + 8},
      {"cut in the objects", 0, 0, good.size() - 20},
  };
  for (const Case& c : cases) {
    std::string bad = good;
    if (c.cut) bad.resize(c.cut);
    else bad[c.at] = c.byte;
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bad;
    set_error_message(nullptr);
    EXPECT_FALSE(load_world(path.c_str())) << c.name;
    EXPECT_NE(std::string(get_error_message()).find("Error loading the world"), std::string::npos) << c.name;
  }
}

// The spell classes keep the spell table's ids; class ids follow the names' order.
TEST_F(MenuTest, ClassIdsMatchTheSpellTable) {
  for (SpellInfo* s = spell_info; s->id; ++s) EXPECT_EQ(gameobj::gameobj_id_by_name(s->className), s->id) << s->className;
  EXPECT_EQ(gameobj::gameobj_id_by_name("Player"), 56);
  EXPECT_EQ(gameobj::gameobj_id_by_name("NoSuchClass"), -1);
  EXPECT_EQ(gameobj::gameobj_id_by_name(nullptr), -1);
}

// The module's land queries: a slope rising along x, a target above it, water in one cell.
TEST_F(MenuTest, LandQueriesReadTheGridOverTheTorus) {
  for (int z = 0; z < HMAP_SIZE; ++z)
    for (int x = 0; x < HMAP_SIZE; ++x) {
      int i = hm_index(x, z);
      HeightmapData::hmap[i] = 0.5f * float(x);
      HeightmapData::target_hmap[i] = HeightmapData::hmap[i] + 2.0f;
      HeightmapData::water[i].depth = (x == 10 && z == 20) ? 1.5f : 0.0f;
    }
  EXPECT_FLOAT_EQ(gameobj::get_land_height(4.5f, 7.0f), 2.25f);
  EXPECT_FLOAT_EQ(v_gety(gameobj::get_land_pos_at(v_make(4.5f, 99, 7, 1))), 2.25f);
  EXPECT_FLOAT_EQ(gameobj::get_land_change(100.25f, 3.0f), 2.0f);
  EXPECT_FLOAT_EQ(gameobj::get_water(10, 20), 1.5f);
  EXPECT_FLOAT_EQ(gameobj::get_water_at(v_make(10.5f, 0, 20, 1)), 0.75f);
  EXPECT_FLOAT_EQ(gameobj::get_water(10, 20 + 256), 1.5f) << "the torus wraps";
  vec4f n = gameobj::calc_land_norm(50, 50);
  EXPECT_LT(v_getx(n), 0) << "the normal leans away from the rise";
  EXPECT_NEAR(v_getz(n), 0, 1e-6f);
  EXPECT_NEAR(v_getx(n) * v_getx(n) + v_gety(n) * v_gety(n), 1.0f, 1e-5f);
  EXPECT_FLOAT_EQ(v_gety(gameobj::calc_land_norm_at(v_make(NAN, 0, 0, 1))), 1.0f) << "no answer for no point";
}

TEST_F(MenuTest, QuitPostsTheWindowsClose) {
  WNDCLASSA wc{};
  wc.lpfnWndProc = plain_proc;
  wc.lpszClassName = "MenuTestWindow";
  RegisterClassA(&wc);
  HWND saved = app_window;
  app_window = CreateWindowExA(0, "MenuTestWindow", "t", WS_OVERLAPPEDWINDOW, 0, 0, 320, 200, nullptr, nullptr,
                               nullptr, nullptr);
  ASSERT_NE(app_window, nullptr);
  MSG m;
  while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
  }
  click("Quit");
  bool closed = false;
  while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE))
    if (m.message == WM_CLOSE && m.hwnd == app_window) closed = true;
  EXPECT_TRUE(closed);
  EXPECT_EQ(cur_game_mode, main_menu_mode) << "the main loop ends the game, not the menu";
  DestroyWindow(app_window);
  app_window = saved;
}

}  // namespace
