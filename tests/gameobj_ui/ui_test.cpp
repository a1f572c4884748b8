// The module's game screens driven as a player would: the spell grid of a sandbox
// game (owned spells with icons, clicks picking hands, the pointer owned by the UI),
// tooltips shown and hidden over the grid, the options and controls screens writing
// the settings file, and the cheat menu's spells and resources in a story game.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/appConfig.h"
#include "core/input.h"
#include "core/paths.h"
#include "core/timer.h"
#include "core/visualLog.h"
#include "game/appWindow.h"
#include "game/gameMode.h"
#include "game/gameobjLink.h"
#include "game/scratchVM.h"
#include "game/uniViewer.h"
#include "game/universe.h"
#include "gameobj_api/gameobjApi.h"
#include "gui/controls.h"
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

// The module's elements keep these right after GuiElement.
struct ElemView : GuiElement {
  int kind;
  String label;
  int icon;
  int id;
};
enum { KIND_BUTTON = 3, KIND_CHECK = 4, KIND_SLIDER = 7, KIND_KEYBOX = 9, KIND_CELL = 10 };
// The tooltip screen's state after BaseGuiScreen.
struct TooltipView : BaseGuiScreen {
  String text;
  vec4f anchor;
  bool wanted;
};
// The menu's elements: role and label after GuiElement.

class UiTest : public modenv::GameTest {
 protected:
  void SetUp() override {
    hold_keys({});
    init_controls();  // the bindings and the key box behaviour, as at start-up
    start_game("gameui");
    gameobj::init_spells_ui();
  }
  void TearDown() override {
    free_app_config();  // the settings a test read or wrote
    hold_keys({});
    stop_game();
  }

  static void hold_keys(std::initializer_list<int> keys) {
    BYTE ks[256] = {};
    for (int k : keys) ks[k] = 0x80;
    SetKeyboardState(ks);
  }
  static void step() {
    cur_game_mode->update(0.05f);
    reset_input_frame();
  }
  static void collect(GuiElement* e, int kind, DynArray<ElemView*>& out) {
    if (static_cast<ElemView*>(e)->kind == kind && e != nullptr) out.push_back(static_cast<ElemView*>(e));
    for (GuiElement* c : e->children) collect(c, kind, out);
  }
  static DynArray<ElemView*> elems(BaseGuiScreen* s, int kind) {
    DynArray<ElemView*> out;
    if (s && s->root)
      for (GuiElement* c : s->root->children) collect(c, kind, out);
    return out;
  }
  static float cx(GuiElement* e) { return 0.5f * (v_getx(e->rect) + v_getz(e->rect)); }
  static float cy(GuiElement* e) { return 0.5f * (v_gety(e->rect) + v_getw(e->rect)); }
  static void move_to(float x, float y) { push_input_event(INPUT_MOUSE_MOVE, 0, 0, 0, x, y); }
  // A click of the mouse button (1 left, 2 right) on the element, then one step.
  static void click_at(GuiElement* e, int button = 1) {
    float x = cx(e), y = cy(e);
    move_to(x, y);
    push_input_event(INPUT_BUTTON_DOWN, button, 0, button == 1 ? INPUT_LBUTTON : INPUT_RBUTTON, x, y);
    push_input_event(INPUT_BUTTON_UP, button, 0, 0, x, y);
    step();
  }
  // A menu button by its label's start.
  static void click_menu(const char* text) {
    BaseGuiScreen* s = nullptr;
    for (BaseGuiScreen* m : {main_menu_screen, game_slot_screen, new_game_note_screen, game_menu_screen})
      if (m) s = m;
    ASSERT_NE(s, nullptr) << "no menu for " << text;
    GuiElement* hit = nullptr;
    std::vector<GuiElement*> todo{s->root};
    while (!todo.empty()) {
      GuiElement* e = todo.back();
      todo.pop_back();
      if (e->hasBehavior(get_behavior("button")) &&
          std::strncmp(modenv::menu_label(e), text, std::strlen(text)) == 0)
        hit = e;
      for (GuiElement* c : e->children) todo.push_back(c);
    }
    ASSERT_NE(hit, nullptr) << "no button " << text;
    click_at(hit);
  }
  static ElemView* by_label(BaseGuiScreen* s, int kind, const char* text) {
    for (ElemView* e : elems(s, kind))
      if (std::strcmp(e->label.c_str(), text) == 0) return e;
    return nullptr;
  }
  // The control of the row whose label is text.
  static ElemView* row_control(BaseGuiScreen* s, const char* text) {
    for (ElemView* e : elems(s, 2))  // rows are text elements with their control as child
      if (std::strcmp(e->label.c_str(), text) == 0 && e->children.size()) return static_cast<ElemView*>(e->children[0]);
    return nullptr;
  }
  void start_sandbox() {
    click_menu("New game");
    click_menu("Sandbox");
    click_menu("Start");
    ASSERT_EQ(cur_game_mode, play_mode);
    ASSERT_NE(local_player_object(), nullptr);
  }
};

int spell_count() {
  int n = 0;
  for (SpellInfo* s = spell_info; s->id; ++s) ++n;
  return n;
}

TEST_F(UiTest, SpellGridListsOwnedSpellsWithIconsAndClicksPickHands) {
  // The icon set has every spell's and resource's icon.
  for (SpellInfo* s = spell_info; s->id; ++s) EXPECT_NE(s->iconId, -1) << s->iconName;
  for (const GlobResInfo& r : glob_res_info) EXPECT_NE(r.iconId, -1) << r.iconName;

  start_sandbox();
  step();
  ASSERT_NE(spells_gui_screen, nullptr);
  EXPECT_FALSE(gameobj::update_spells_ui_mouse(0)) << "closed grid owns nothing";

  hold_keys({button_keys[B_spells]});
  step();
  DynArray<ElemView*> cells = elems(spells_gui_screen, KIND_CELL);
  ASSERT_EQ(cells.size(), spell_count()) << "a sandbox owns every spell";
  int i = 0;
  for (SpellInfo* s = spell_info; s->id; ++s, ++i) {
    EXPECT_EQ(cells[i]->id, s->id);
    EXPECT_EQ(cells[i]->icon, s->iconId);
    EXPECT_NE(cells[i]->icon, -1);
    EXPECT_STREQ(cells[i]->label.c_str(), s->title);
  }

  ElemView *fireball = nullptr, *meteor = nullptr, *hill = nullptr;
  for (ElemView* c : cells) {
    if (c->id == get_spell_info("FireballSpell")->id) fireball = c;
    if (c->id == get_spell_info("MeteorSpell")->id) meteor = c;
    if (c->id == get_spell_info("HillSpell")->id) hill = c;
  }
  ASSERT_TRUE(fireball && meteor && hill);

  // The pointer over the grid belongs to the UI; outside it, not.
  move_to(cx(fireball), cy(fireball));
  step();
  EXPECT_TRUE(gameobj::update_spells_ui_mouse(0));
  move_to(3, 3);
  step();
  EXPECT_FALSE(gameobj::update_spells_ui_mouse(0));

  // Left click: the left hand; right click: the right hand; a new left replaces the old.
  click_at(fireball, 1);
  EXPECT_TRUE(gameobj::player_has_spell_selected("FireballSpell"));
  click_at(meteor, 2);
  EXPECT_TRUE(gameobj::player_has_spell_selected("MeteorSpell"));
  EXPECT_TRUE(gameobj::player_has_spell_selected("FireballSpell"));
  click_at(hill, 1);
  EXPECT_TRUE(gameobj::player_has_spell_selected("HillSpell"));
  EXPECT_FALSE(gameobj::player_has_spell_selected("FireballSpell")) << "the left hand took the hill";
  EXPECT_TRUE(gameobj::player_has_spell_selected("MeteorSpell"));

  // Released: the grid closes and the camera has the mouse again.
  hold_keys({});
  move_to(cx(meteor), cy(meteor));
  step();
  EXPECT_FALSE(gameobj::update_spells_ui_mouse(0));
  click_at(fireball, 1);
  EXPECT_FALSE(gameobj::player_has_spell_selected("FireballSpell")) << "a closed grid picks nothing";
}

TEST_F(UiTest, TooltipShowsOverACellAndHidesAway) {
  start_sandbox();
  hold_keys({button_keys[B_spells]});
  step();
  DynArray<ElemView*> cells = elems(spells_gui_screen, KIND_CELL);
  ASSERT_GT(cells.size(), 2);
  ASSERT_NE(tooltip_screen, nullptr);
  TooltipView* tip = static_cast<TooltipView*>(tooltip_screen);

  move_to(cx(cells[2]), cy(cells[2]));
  step();
  EXPECT_TRUE(tip->wanted);
  EXPECT_STREQ(tip->text.c_str(), cells[2]->label.c_str());
  EXPECT_FLOAT_EQ(v_getx(tip->anchor), v_getx(cells[2]->rect));

  move_to(cx(cells[0]), cy(cells[0]));
  step();
  EXPECT_STREQ(tip->text.c_str(), cells[0]->label.c_str()) << "follows the mouse";

  move_to(2, 2);
  step();
  EXPECT_FALSE(tip->wanted);

  // Through the table as the GUI runtime calls it; an empty text hides.
  gameobj::show_tooltip(String("Hello"), v_make(10, 10, 50, 30));
  EXPECT_TRUE(tip->wanted);
  EXPECT_STREQ(tip->text.c_str(), "Hello");
  gameobj::show_tooltip(String(""), v_make(10, 10, 50, 30));
  EXPECT_FALSE(tip->wanted);
  gameobj::show_tooltip(String("Again"), v_make(10, 10, 50, 30));
  gameobj::hide_tooltip();
  EXPECT_FALSE(tip->wanted);
}

TEST_F(UiTest, OptionsScreenAppliesAndWritesSettings) {
  bool invert = invert_mouse_y, shadows = use_obj_shadows;
  click_menu("Options");
  ASSERT_NE(game_options_screen, nullptr);
  EXPECT_EQ(cur_game_screen, game_options_screen);
  step();  // laid out, knobs placed

  ElemView* check = row_control(game_options_screen, "Invert mouse");
  ASSERT_NE(check, nullptr);
  EXPECT_EQ(check->kind, KIND_CHECK);
  EXPECT_EQ(check->getChecked(), invert);
  click_at(check);
  EXPECT_EQ(invert_mouse_y, !invert) << "applied at once";
  ElemView* objShadows = row_control(game_options_screen, "Object shadows");
  ASSERT_NE(objShadows, nullptr);
  click_at(objShadows);
  EXPECT_EQ(use_obj_shadows, !shadows);

  // Sound volume: a press at a quarter of the track.
  ElemView* slider = row_control(game_options_screen, "Sound volume");
  ASSERT_NE(slider, nullptr);
  ASSERT_EQ(slider->kind, KIND_SLIDER);
  float knob = v_getz(slider->children[0]->rect) - v_getx(slider->children[0]->rect);
  float x = v_getx(slider->innerRect) + knob * 0.5f + 0.25f * (v_getz(slider->innerRect) - v_getx(slider->innerRect) - knob);
  float y = cy(slider);
  move_to(x, y);
  push_input_event(INPUT_BUTTON_DOWN, 1, 0, INPUT_LBUTTON, x, y);
  push_input_event(INPUT_MOUSE_MOVE, 0, 0, INPUT_LBUTTON, x, y);
  push_input_event(INPUT_BUTTON_UP, 1, 0, 0, x, y);
  step();
  EXPECT_NEAR(slider->getValue(), 2500, 30);

  // Written to the file: read back after the settings are forgotten.
  free_app_config();
  bool b = !invert;
  ASSERT_TRUE(get_config_bool("invert_mouse_y", b));
  EXPECT_EQ(b, !invert);
  ASSERT_TRUE(get_config_bool("obj_shadows", b));
  EXPECT_EQ(b, !shadows);
  int v = -1;
  ASSERT_TRUE(get_config_int("sound_volume", v));
  EXPECT_NEAR(v, 2500, 30);

  // Back: the main menu again.
  ElemView* back = by_label(game_options_screen, KIND_BUTTON, "Back");
  ASSERT_NE(back, nullptr);
  click_at(back);
  EXPECT_EQ(game_options_screen, nullptr);
  step();
  EXPECT_NE(main_menu_screen, nullptr);
  invert_mouse_y = invert;
  use_obj_shadows = shadows;
}

TEST_F(UiTest, ControlsScreenRebindsAKeyAndStoresIt) {
  click_menu("Controls");
  ASSERT_NE(game_controls_screen, nullptr);
  step();
  ElemView* box = row_control(game_controls_screen, get_button_ui_name(B_map));
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->kind, KIND_KEYBOX);
  EXPECT_EQ(std::string(box->label.c_str()), std::string(get_button_key_name(B_map).c_str()));

  // A key away from the box changes nothing; over it, it binds.
  move_to(3, 3);
  push_input_event(INPUT_KEY_DOWN, 'M', 0, 0, -1, -1);
  step();
  EXPECT_EQ(button_keys[B_map], 0x09);
  move_to(cx(box), cy(box));
  step();
  push_input_event(INPUT_KEY_DOWN, 'M', 0, 0, -1, -1);
  step();
  EXPECT_EQ(button_keys[B_map], 'M');
  EXPECT_EQ(std::string(box->label.c_str()), std::string(get_button_key_name(B_map).c_str()));
  free_app_config();
  char value[64] = {};
  ASSERT_TRUE(get_config_str("B_map", value, sizeof(value)));
  EXPECT_STREQ(value, "#77");
  set_button_key(B_map, 0x09);
  flush_app_config();
}

TEST_F(UiTest, CheatMenuGivesAllSpellsAndResources) {
  click_menu("New game");
  click_menu("The Drifting Isles");
  click_menu("Slot 1");
  click_menu("Start");
  ASSERT_FALSE(universe.isNull());
  EXPECT_FALSE(gameobj::player_has_spell("FireballSpell")) << "a story starts with the portal only";
  EXPECT_EQ(get_glob_res_amount("shard"), 0);

  set_game_mode(game_menu_mode);
  gameobj::open_cheat_menu();
  ASSERT_NE(cheat_menu_screen, nullptr);
  step();
  ElemView* spells = row_control(cheat_menu_screen, "Spells");
  ElemView* res = row_control(cheat_menu_screen, "Resources");
  ASSERT_TRUE(spells && res);
  click_at(spells);
  for (SpellInfo* s = spell_info; s->id; ++s) EXPECT_TRUE(gameobj::player_has_spell(s->className)) << s->className;
  click_at(res);
  for (const GlobResInfo& r : glob_res_info) EXPECT_EQ(get_glob_res_amount(r.name), 10) << r.name;

  // The mana cheat's box toggles what get_owned_mana answers.
  int mana = gameobj::get_owned_mana();
  ElemView* manaBox = row_control(cheat_menu_screen, "Mana cheat");
  ASSERT_NE(manaBox, nullptr);
  click_at(manaBox);
  EXPECT_GT(gameobj::get_owned_mana(), mana);
  click_at(manaBox);
  EXPECT_EQ(gameobj::get_owned_mana(), mana);

  ElemView* back = by_label(cheat_menu_screen, KIND_BUTTON, "Game menu");
  ASSERT_NE(back, nullptr);
  click_at(back);
  EXPECT_EQ(cheat_menu_screen, nullptr);
  step();
  EXPECT_NE(game_menu_screen, nullptr);
}

TEST_F(UiTest, RadioAndSliderHelpersOfTheTable) {
  click_menu("Options");
  step();
  ElemView* group = row_control(game_options_screen, "Land shadows");
  ASSERT_NE(group, nullptr);
  ASSERT_EQ(group->children.size(), 3);
  gameobj::set_radio(group, 1);
  EXPECT_EQ(gameobj::get_radio(group), 1);
  EXPECT_FALSE(group->children[0]->getChecked());
  gameobj::set_radio(group, 7);
  EXPECT_EQ(gameobj::get_radio(group), -1) << "no button of that index: none checked";
  EXPECT_EQ(gameobj::get_radio(nullptr), -1);

  ElemView* slider = row_control(game_options_screen, "Music volume");
  ASSERT_NE(slider, nullptr);
  gameobj::set_slider(slider, 5000);
  EXPECT_DOUBLE_EQ(slider->getValue(), 5000);
  GuiElement* knob = slider->children[0];
  step();  // the knob follows its margins
  float span = v_getz(slider->innerRect) - v_getx(slider->innerRect) - (v_getz(knob->rect) - v_getx(knob->rect));
  EXPECT_NEAR(v_getx(knob->rect) - v_getx(slider->innerRect), 0.5f * span, 1.0f);
  gameobj::set_slider(slider, 1e9f);
  EXPECT_DOUBLE_EQ(slider->getValue(), 10000) << "clamped to the maximum";
  gameobj::set_slider(slider, NAN);
  EXPECT_DOUBLE_EQ(slider->getValue(), 10000) << "not a number changes nothing";
}

}  // namespace
