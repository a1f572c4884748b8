// The spells in a story game played through the module's menus: the world script lays
// spells in the world and walking into one gives it; Hill, Pit and Water source cast
// through the player's hand change the generated land as the steps go; the objects of
// the spells come back from a save.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>

#include "core/input.h"
#include "core/matrix44.h"
#include "core/paths.h"
#include "core/streams.h"
#include "core/timer.h"
#include "core/visualLog.h"
#include "fx/commonFx.h"
#include "game/appWindow.h"
#include "game/frameCompose.h"
#include "game/gameMode.h"
#include "game/gameobjLink.h"
#include "game/scratchVM.h"
#include "game/uniViewer.h"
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
#include "world/hmData.h"
#include "world/worldScript.h"

namespace {


// Plays a story game without a window loop: menu clicks and direct control calls queue input, and
// each step advances the current game mode by 0.05 seconds. After every step the visual log is
// drained, so sound names pile up in one set that later checks query. The test is a single chain
// in which each stage needs the one before: enter a world, pick up a spell, cast three more, then
// save, load and load damaged bytes. Land heights, wet cells and live particles are measured
// before the casts and compared afterwards.
class SpellGame : public modenv::GameTest {
 protected:
  std::set<std::string> sounds;

  void SetUp() override { start_game("spells"); }
  void TearDown() override {
    // The switch is a global that the test turns on, so it is put back here even when an assertion
    // ends the test early.
    log_sound_events = false;
    stop_game();
  }

  void click(const char* text) {
    BaseGuiScreen* s = nullptr;
    // The first open screen in this order takes the click. A failed ASSERT returns from click
    // alone, so the test body carries on to its next line.
    for (BaseGuiScreen* open : {main_menu_screen, game_slot_screen, new_game_note_screen, game_menu_screen})
      if (open && !s) s = open;
    ASSERT_NE(s, nullptr) << "no menu open for " << text;
    GuiElement* e = modenv::find_button(s, text);
    ASSERT_NE(e, nullptr) << "no button " << text;
    modenv::push_click(e);
    step();
  }
  // Input is reset after the update so that one press is not seen by two steps, and the log is
  // cleared so that no line is read twice.
  void step() {
    cur_game_mode->update(0.05f);
    reset_input_frame();
    for (const auto& line : visual_log_lines) {
      std::string l = line.c_str();
      // The prefix is 13 characters and the closing quote one more, hence size - 14: "sound event
      // 'generic_cast'" has 26 characters and yields the 12 of generic_cast.
      if (l.rfind("sound event '", 0) == 0) sounds.insert(l.substr(13, l.size() - 14));
    }
    clear_visual_log();
  }
  void steps(float seconds) {
    for (float t = 0; t < seconds; t += 0.05f) step();
  }
  // Destroyed objects can still sit in a list with their flag set, so the list's size is not the
  // number alive.
  static int live(DynArray<BaseObject*>& list) {
    int n = 0;
    for (BaseObject* o : list) n += !(o->flags & BaseObject::DESTROYED);
    return n;
  }
  static GameObj* player() { return local_player_object(); }
  static vec4f pos_of(BaseObject* o) {
    vec4f p;
    static_cast<GameObj*>(o)->get_pos(p);
    return p;
  }
  static float land(float x, float z) { return gameobj::get_land_height(x, z); }
  // Adding two whole periods keeps the operand of fmod positive for inputs above -512: -6 becomes
  // 506, which gives 250.
  static float wrap(float v) { return std::fmod(v + 512.0f, 256.0f); }

  // The left hand casts at the land point (x, z) from high over the player, steep enough to clear the land between.
  void cast_at(int spell, float x, float z) {
    GameObj* p = player();
    p->select_spell(0, spell);
    vec4f eye = pos_of(p);
    vec4f from = v_add(eye, v_make(0, 30, 0, 0));
    float dx = x - v_getx(from), dz = z - v_getz(from), dy = land(x, z) - v_gety(from);
    float len = std::sqrt(dx * dx + dy * dy + dz * dz);
    // The third axis is the unit vector from the raised eye to the target; the first two stay
    // world axes, so the matrix is not orthonormal.
    Matrix44 cam = tm_make(v_make(1, 0, 0, 0), v_make(0, 1, 0, 0), v_make(dx / len, dy / len, dz / len, 0), from);
    push_input_event(INPUT_BUTTON_DOWN, 1, 0, INPUT_LBUTTON, 0, 0);
    // Control runs between press and release, while the button is down. No step is taken here, so
    // the effects show in the caller's later steps.
    p->control(0.05f, 0, nullptr, &cam, 0);
    push_input_event(INPUT_BUTTON_UP, 1, 0, 0, 0, 0);
    reset_input_frame();
  }
  // Covers a square of 2r + 1 cells a side, so r = 12 looks at 625 cells.
  static int wet_cells(float cx, float cz, int r) {
    int n = 0;
    for (int z = -r; z <= r; ++z)
      for (int x = -r; x <= r; ++x) n += HeightmapData::water[hm_index(int(cx) + x, int(cz) + z)].depth > 0.001f;
    return n;
  }
};

TEST_F(SpellGame, SpellsFoundCastSavedAndLoaded) {
  click("New game");
  click("The Drifting Isles");
  click("Slot 4");
  click("Start");
  ASSERT_EQ(cur_game_mode, universe_mode);
  universe.setSlot("enteredWorld", 0);
  sqbind::setGlobal(get_world_script_vm(), "cur_world", worlds.getSlot<sqbind::SqObject>(0));
  // The flag is acted on during the next step, which leaves the menu for play mode; the world has
  // to be chosen before that.
  should_close_game_menu = true;
  step();
  ASSERT_EQ(cur_game_mode, play_mode);
  ASSERT_STREQ(get_error_message(), "");
  ASSERT_NE(player(), nullptr);

  // The world script laid spells the player lacks; walking into one gives it.
  ASSERT_GT(live(SpellObject_list), 0);
  BaseObject* find = nullptr;
  for (BaseObject* o : SpellObject_list)
    if (!(o->flags & BaseObject::DESTROYED)) find = o;
  std::set<std::string> before;
  for (SpellInfo* s = spell_info; s->id; ++s)
    if (gameobj::player_has_spell(s->className)) before.insert(s->className);
  EXPECT_EQ(before, (std::set<std::string>{"UsePortalSpell"}));
  log_sound_events = true;
  vec4f at = pos_of(find), from = pos_of(player());
  vec4f move = v_make(v_getx(at) - v_getx(from), 0, v_getz(at) - v_getz(from), 0);
  Matrix44 cam = get_camera_matrix(0);
  player()->control(0.05f, 1, &move, &cam, 0);
  // Counted after control but before the step, so the drop by one must come from the step's
  // update.
  int finds = live(SpellObject_list);
  step();
  EXPECT_EQ(live(SpellObject_list), finds - 1) << "picked up";
  int owned = 0;
  for (SpellInfo* s = spell_info; s->id; ++s) owned += gameobj::player_has_spell(s->className);
  // The portal spell owned at the start plus the one just found.
  EXPECT_EQ(owned, 2) << "the found spell joined the grid";
  EXPECT_TRUE(sounds.count("pick_up_spell"));

  // Hill, Pit and Water source cast through the hand at the land south of the player.
  for (const char* name : {"HillSpell", "PitSpell", "WaterSourceSpell"}) gameobj::add_spell_to_grid(gameobj::gameobj_id_by_name(name));
  vec4f p = pos_of(player());
  // Hill and pit lie 24 apart in x, and the water 12 further along z, so each has its own centre
  // to measure.
  float hx = wrap(v_getx(p) - 12), hz = wrap(v_getz(p) - 18);
  float px = wrap(v_getx(p) + 12), pz = wrap(v_getz(p) - 18);
  float wx = wrap(v_getx(p)), wz = wrap(v_getz(p) - 30);
  float hill0 = land(hx, hz), pit0 = land(px, pz);
  int particles0 = 0;
  for (const FxParticle& q : glow_particles.parts) particles0 += q.life > 0;
  cast_at(gameobj::gameobj_id_by_name("HillSpell"), hx, hz);
  cast_at(gameobj::gameobj_id_by_name("PitSpell"), px, pz);
  // Taken just before the water cast, with no step since the other two, as the baseline for wet1.
  int wet0 = wet_cells(wx, wz, 12);
  cast_at(gameobj::gameobj_id_by_name("WaterSourceSpell"), wx, wz);
  steps(0.5f);
  int particles = 0;
  for (const FxParticle& q : glow_particles.parts) particles += q.life > 0;
  EXPECT_GT(particles, particles0) << "the casts' effects";
  EXPECT_TRUE(sounds.count("generic_cast"));
  steps(1.5f);
  int wet1 = wet_cells(wx, wz, 12);
  steps(2.5f);
  EXPECT_GT(land(hx, hz), hill0 + 1.5f) << "the hill rose";
  EXPECT_LT(land(px, pz), pit0 - 1.5f) << "the pit sank";
  EXPECT_TRUE(sounds.count("land_moving")) << "the land moved with its sound";
  EXPECT_GT(wet1, wet0) << "water appeared";
  EXPECT_GT(wet_cells(wx, wz, 12), wet1) << "and spread";
  ASSERT_EQ(live(WaterSource_list), 1);

  // Save and load: the spell objects come back with their places.
  vec4f sourceAt = pos_of(WaterSource_list[0]);
  int findsLeft = live(SpellObject_list);
  MemoryOutputStream out;
  gameobj::save_gameobjs(out);
  // Emptying the world first means that whatever the lists hold after loading came from the saved
  // bytes.
  gameobj::remove_all_gameobj();
  EXPECT_EQ(live(WaterSource_list), 0);
  MemoryInputStream in;
  // The input stream points into the buffer of out, which must stay alive and unchanged until
  // loading is done.
  in.data = reinterpret_cast<const uint8_t*>(&out.data[0]);
  in.size = out.data.size();
  gameobj::load_gameobjs(in);
  ASSERT_EQ(live(WaterSource_list), 1);
  EXPECT_EQ(live(SpellObject_list), findsLeft);
  vec4f back = pos_of(WaterSource_list[0]);
  EXPECT_FLOAT_EQ(v_getx(back), v_getx(sourceAt));
  EXPECT_FLOAT_EQ(v_getz(back), v_getz(sourceAt));

  // A damaged source record is an error, not a source somewhere off the world.
  MemoryOutputStream out2;
  gameobj::save_gameobjs(out2);
  gameobj::remove_all_gameobj();
  std::string bytes(&out2.data[0], out2.data.size());
  bool failed = false;
  // Walks the stream in 4-byte strides and overwrites the first float equal to the source's x with
  // NaN. Exact comparison works because the bytes hold the same float. If nothing matched, the
  // load would see intact data and the final check would fail.
  for (size_t i = 0; i + 16 <= bytes.size(); i += 4) {
    float f;
    std::memcpy(&f, &bytes[i], 4);
    if (f == v_getx(back)) {
      float bad = NAN;
      std::memcpy(&bytes[i], &bad, 4);
      break;
    }
  }
  MemoryInputStream in2;
  in2.data = reinterpret_cast<const uint8_t*>(bytes.data());
  in2.size = int(bytes.size());
  try {
    gameobj::load_gameobjs(in2);
  } catch (const InputStream::Exception&) {
    failed = true;
  }
  EXPECT_TRUE(failed);
}

}  // namespace
