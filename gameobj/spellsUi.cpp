// The spells UI: its screen (the spell grid with a cell per owned spell and the world
// script's action buttons), the hands, mana, the global resources, the screen
// messages and the pick-up animations, updated in play steps and drawn as play
// mode's overlay.
#include "spellsUi.h"
#include "moduleEntries.h"
#include "spells.h"
#include "monsters.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "core/debug.h"
#include "core/input.h"
#include "core/visualLog.h"
#include "game/appWindow.h"
#include "game/gameMode.h"
#include "game/universe.h"
#include "gui/controls.h"
#include "render/d3dRender.h"
#include "render/d3dSize.h"
#include "render/distFont.h"
#include "render/distIcons.h"
#include "roadObjects.h"
#include "spellGrid.h"
#include "squirrel/sqFunc.h"
#include "uiKit.h"
#include "world/worldScript.h"

#include "gameobj_api/gameobjApi.h"

namespace spellsui {

using ui::Elem;
using gobj::Player;

namespace {

constexpr int GRID_COLUMNS = 4;
constexpr int MAX_ACTIONS = 8;
// A message stays at full strength for 5 of its 6 seconds and fades over the last one.
constexpr float MESSAGE_TIME = 6.0f, MESSAGE_FADE = 1.0f, PICK_UP_TIME = 1.0f;

// Declared early because the screen class below uses it before its definition.
bool same_ids(const DynArray<int>& a, const DynArray<int>& b);

// An icon in flight. Only the start is stored; the end is worked out anew at each draw, so it
// follows a change of window size.
struct PickUp {
  int icon;
  float x0, y0;  // screen start
  int target;    // -1: the spell grid's place, 0..4: that resource
  float age;
};

// Kept apart from the screen object, so messages, actions and mana can be set before the screen is
// made.
struct SpellsUiState {
  // A copy of gobj's count of mana from claimed balls, without the castle's share, which
  // get_owned_mana adds.
  int ownedMana = 0;
  bool manaCheat = false;
  String message, subMessage;
  float messageAge = 0, subMessageAge = 0;
  DynArray<PickUp> pickUps;
  sqbind::SqObject actions;
  // Set when the script hands over new actions and cleared by rebuild, so the buttons are remade
  // once per change.
  bool actionsChanged = false;
  bool mapShown = false;  // B_map toggles it
};
SpellsUiState st;

// Ordered spells, then the script's actions; the grid panel holds both.
class spells_gui_screen_Class : public BaseGuiScreen, public ui::ActionQueue {
 public:
  Elem* grid;
  // update compares this with the spells owned now to decide on a rebuild.
  DynArray<int> shownSpells;  // the spell ids the cells were made for
  bool open = false;

  spells_gui_screen_Class() {
    style = &spells_style;
    root = new Elem(ui::K_ROOT, "");
    grid = static_cast<Elem*>(root)->add(new Elem(ui::K_PANEL, "Spells"));
    grid->visible = false;
  }
  ~spells_gui_screen_Class() override { delete root; }
  void release() override { delete this; }
  static BaseGuiScreen* createScreen() { return new spells_gui_screen_Class; }

  // The owned spells in the spell table's order.
  static DynArray<int> owned_spells() {
    DynArray<int> ids;
    // Walking the spell table instead of the grid's own list keeps a cell's place independent of
    // when its spell was gained.
    for (SpellInfo* s = spell_info; s->id; ++s)
      if (gobj::player_has_spell_id(s->id)) ids.push_back(s->id);
    return ids;
  }

  // Throws away the grid's elements and makes new ones. The interaction state is reset while the
  // old elements still exist, and pending is emptied before new ones come, so nothing queued
  // refers to a deleted element.
  void rebuild() {
    resetState();
    for (GuiElement* c : grid->children) delete c;
    grid->children.clear();
    pending.clear();
    shownSpells = owned_spells();
    for (int id : shownSpells) {
      SpellInfo* info = get_spell_info(id);
      Elem* cell = grid->add(new Elem(ui::K_CELL, info->title));
      cell->id = id;
      cell->icon = info->iconId;
      cell->setTooltip(info->title);
      ui::attach_kind_behaviors(cell, this);
      // The action captures nothing and reads the spell id from the cell it is called with.
      cell->action = [](Elem* e, int key) { pick_spell(e->id, key); };
    }
    addActionButtons();
    st.actionsChanged = false;
  }

  // The world script's actions: an array of tables {title, icon (optional), action}.
  void addActionButtons() {
    const sqbind::SqObject& list = st.actions;
    // No actions, or a value that is not an array, simply means no buttons.
    if (!list.isArray() || !list.vm) return;
    SQVM* vm = list.vm;
    // Entries past the eighth get no button: an array of 12 shows its first 8.
    int n = std::min(list.len(), MAX_ACTIONS);
    for (int i = 0; i < n; ++i) {
      String title;
      int icon = -1;
      // The try stands inside the loop so that one bad entry is logged and skipped while the
      // others still get their buttons.
      try {
        sqbind::SqObject entry = list.getSlot<sqbind::SqObject>(i);
        if (!entry.isTable()) continue;
        title = String(entry.getSlot<const char*>("title"));
        if (sqbind::hasSlot(vm, entry, "icon")) icon = ui_icons.getIconId(entry.getSlot<const char*>("icon"));
      } catch (const sqbind::SquirrelError& e) {
        debug("bad spells UI action %d: %s", i, e.what());
        continue;
      }
      Elem* b = grid->add(new Elem(ui::K_BUTTON, title.c_str()));
      // The id is the index in the script's array, not the button's place. If entry 0 is skipped,
      // the first button has id 1 and still runs entry 1.
      b->id = i;
      b->icon = icon;
      ui::attach_kind_behaviors(b, this);
      b->action = [](Elem* e, int) { run_script_action(e->id); };
    }
  }

  // Sizes are in unscaled units, multiplied by s when the rectangles are set. Five cells and one
  // button give 2 rows, a width of 4 * 120 + 5 * 12 = 540 and a height of 70 + 2 * 132 + 68 + 12 =
  // 414, centred on the screen.
  void layout() {
    setGeometry();
    float s = root->uiScale;
    int cells = 0, buttons = 0;
    for (GuiElement* c : grid->children) (static_cast<Elem*>(c)->kind == ui::K_CELL ? cells : buttons)++;
    // Division rounded up, so a part-filled row counts: 5 cells give 8 / 4 = 2.
    int rows = (cells + GRID_COLUMNS - 1) / GRID_COLUMNS;
    float cell = 120, gap = 12, title = 70;
    float w = GRID_COLUMNS * cell + (GRID_COLUMNS + 1) * gap;
    float h = title + rows * (cell + gap) + buttons * (56 + gap) + gap;
    float cx = 0.5f * float(d3d_wd), cy = 0.5f * float(d3d_ht);
    float x0 = cx - 0.5f * w * s, y0 = cy - 0.5f * h * s;
    grid->setRect(v_make(x0, y0, x0 + w * s, y0 + h * s), s);
    int i = 0;
    // Buttons start below the last row of cells and move down on their own counter, so the two
    // kinds do not disturb each other's places.
    float by = y0 + (title + rows * (cell + gap)) * s;
    for (GuiElement* g : grid->children) {
      Elem* e = static_cast<Elem*>(g);
      e->visible = grid->visible;
      if (e->kind == ui::K_CELL) {
        // Cell 5 is in column 1 of row 1, so its corner is 12 + 132 = 144 across and 70 + 132 =
        // 202 down from the panel's corner, before scaling.
        float ex = x0 + (gap + (i % GRID_COLUMNS) * (cell + gap)) * s;
        float ey = y0 + (title + (i / GRID_COLUMNS) * (cell + gap)) * s;
        e->setRect(v_make(ex, ey, ex + cell * s, ey + cell * s), s);
        ++i;
      } else {
        e->setRect(v_make(x0 + gap * s, by, x0 + (w - gap) * s, by + 56 * s), s);
        by += (56 + gap) * s;
      }
    }
  }

  // The order matters: cells are remade first, then placed, and input is handled after that, so
  // the pointer is tested against the rectangles of this step. run comes last, once input is done
  // with the elements.
  void update() {
    if (st.actionsChanged || !same_ids(shownSpells, owned_spells())) rebuild();
    bool wasOpen = open;
    // The grid shows while the button is held, not toggled, and just in play mode.
    open = cur_game_mode == play_mode && button_state(B_spells);
    grid->visible = open;
    // On the step that closes the grid, hover and press are dropped, so a cell does not come back
    // pressed at the next opening.
    if (wasOpen && !open) resetState();
    layout();
    processInput();
    restyle();
    run();
  }

  void drawGrid() {
    if (!open) return;
    float s = grid->uiScale;
    ui::draw_box(grid->rect, 18 * s, D3dColor(0xE40C1118u));
    vec4f r = grid->rect;
    ui::draw_text(v_make(v_getx(r), v_gety(r), v_getz(r), v_gety(r) + 50 * s), 0, D3dColor(0xFFF0E6C8u), 38 * s,
                  "Spells");
    ui::draw_text(v_make(v_getx(r), v_gety(r) + 44 * s, v_getz(r), v_gety(r) + 70 * s), 0, D3dColor(0xFF9098A0u),
                  20 * s, "left or right click: that hand");
    // May be null when there is no player; the cells are then drawn without hand marks.
    Player* p = static_cast<Player*>(local_player);
    for (GuiElement* g : grid->children) {
      Elem* e = static_cast<Elem*>(g);
      vec4f c = e->rect;
      if (e->kind == ui::K_CELL) {
        // Tested separately because both hands can hold the same spell, and the cell then shows
        // both letters.
        bool left = p && p->selectedSpell[0] == e->id, right = p && p->selectedSpell[1] == e->id;
        D3dColor bg = e->getPressed() ? D3dColor(0xFF507898u) : e->getHover() ? D3dColor(0xFF34485Au) : D3dColor(0xFF1C242Cu);
        ui::draw_box(c, 12 * s, bg);
        float cx = 0.5f * (v_getx(c) + v_getz(c)), cy = 0.5f * (v_gety(c) + v_getw(c));
        ui::draw_icon(cx, cy - 8 * s, 72 * s, e->icon, D3dColor(0xFFF4E8C0u), D3dColor(0x80000000u));
        ui::draw_text(v_make(v_getx(c), v_getw(c) - 30 * s, v_getz(c), v_getw(c)), 0, D3dColor(0xFFC8CCD0u), 19 * s,
                      e->label.c_str());
        if (left) ui::draw_text(v_make(v_getx(c) + 8 * s, v_gety(c), v_getz(c), v_gety(c) + 30 * s), 5, D3dColor(0xFF80C0FFu), 24 * s, "L");
        if (right) ui::draw_text(v_make(v_getx(c), v_gety(c), v_getz(c) - 8 * s, v_gety(c) + 30 * s), 6, D3dColor(0xFFFFC080u), 24 * s, "R");
      } else {
        ui::draw_elem(e);
      }
    }
  }

  static void pick_spell(int spell_id, int key) {
    GameObj* p = local_player_object();
    if (!p) return;
    // Key 1 means slot 0 and key 2 slot 1; any other key is ignored. For a left-handed player the
    // slots swap, so key 1 fills slot 1.
    int slot = key == 2 ? 1 : key == 1 ? 0 : -1;
    if (slot < 0) return;
    if (left_handed) slot = 1 - slot;  // the buttons are swapped for play
    p->select_spell(slot, spell_id);
  }

  static void run_script_action(int i) {
    const sqbind::SqObject& list = st.actions;
    // Checked again at the click because the script may have replaced the actions with a shorter
    // list since the buttons were made.
    if (!list.isArray() || !list.vm || i < 0 || i >= list.len()) return;
    try {
      sqbind::SqObject entry = list.getSlot<sqbind::SqObject>(i);
      sqbind::SqObject fn = entry.getSlot<sqbind::SqObject>("action");
      // Script functions and native ones are both accepted; anything else in the slot is ignored
      // without an error.
      if (!fn.isClosure() && fn.type() != OT_NATIVECLOSURE) return;
      sqbind::SqFunc<void> f(list.vm, fn);
      f.call();
    } catch (const sqbind::SquirrelError& e) {
      // A script error is shown to the player and stops here instead of breaking the UI's update.
      show_world_script_error("Error in a spells UI action:\n%s", e.what());
    }
  }
};

// Order counts, which works because owned_spells lists ids in table order on both sides.
bool same_ids(const DynArray<int>& a, const DynArray<int>& b) {
  if (a.size() != b.size()) return false;
  for (int i = 0; i < a.size(); ++i)
    if (a[i] != b[i]) return false;
  return true;
}

// Makes the screen on first use. It gives null until link_spells_gui has set the factory, so
// callers test the result or know the screen exists.
spells_gui_screen_Class* screen() {
  if (!spells_gui_screen && spells_gui_screen_createScreen) spells_gui_screen = spells_gui_screen_createScreen();
  return static_cast<spells_gui_screen_Class*>(spells_gui_screen);
}

// Where a world point shows on the screen; false when it is behind the camera.
bool project(vec4f p, float& x, float& y) {
  vec4f c = tm_transform(cur_glob_tm, v_make(v_getx(p), v_gety(p), v_getz(p), 1));
  float w = v_getw(c);
  // Points behind the camera or almost on its plane are refused before the division; the negated
  // form refuses NaN too.
  if (!(w > 0.01f)) return false;
  // Maps -1..1 to pixels, with y turned over because the screen counts downward. On a 1920 by 1080
  // screen, 0.5 on both axes gives x = 0.75 * 1920 = 1440 and y = 0.25 * 1080 = 270. Points off
  // the screen's sides still return true.
  x = (v_getx(c) / w * 0.5f + 0.5f) * float(d3d_wd);
  y = (0.5f - v_gety(c) / w * 0.5f) * float(d3d_ht);
  return std::isfinite(x) && std::isfinite(y);
}

// UI sizes are thousandths of the screen height: at 1080 the factor is 1.08.
float ui_scale() { return float(d3d_ht) * 0.001f; }

// The place of resource i in the resources row (top right), and of the grid hint.
void resource_place(int i, float& x, float& y) {
  float s = ui_scale();
  // The last resource sits 100 units from the right edge and each earlier one 130 further left.
  // The row and the flying icons share this function, so an icon lands on its resource.
  x = float(d3d_wd) - (40 + (GLOB_RES_COUNT - 1 - i) * 130) * s - 60 * s;
  y = 50 * s;
}
void grid_hint_place(float& x, float& y) {
  x = 0.5f * float(d3d_wd);
  y = float(d3d_ht) - 70 * ui_scale();
}

void draw_hand(int slot, float x, float y) {
  float s = ui_scale();
  Player* p = static_cast<Player*>(local_player);
  // Without a player or a chosen spell the box and its letter are still drawn, but no icon or
  // title.
  SpellInfo* info = p ? get_spell_info(p->selectedSpell[slot]) : nullptr;
  vec4f r = v_make(x - 60 * s, y - 60 * s, x + 60 * s, y + 60 * s);
  ui::draw_box(r, 14 * s, D3dColor(0xB0101820u));
  if (info) {
    ui::draw_icon(x, y - 6 * s, 76 * s, info->iconId, D3dColor(0xFFF4E8C0u), D3dColor(0x80000000u));
    ui::draw_text(v_make(x - 100 * s, y + 60 * s, x + 100 * s, y + 95 * s), 0, D3dColor(0xFFE0E0E0u), 24 * s, info->title);
  }
  ui::draw_text(v_make(x - 56 * s, y - 58 * s, x + 56 * s, y - 30 * s), slot ? 6 : 5, D3dColor(0xFF9098A0u), 22 * s,
                slot ? "R" : "L");
}

void draw_message(const String& text, float age, float y, float size) {
  if (!text.length() || age >= MESSAGE_TIME) return;
  // At age 5.5 the strength is 0.5, giving an alpha of 127 for the text and 80 for its shadow.
  // Below age 5 the value exceeds 1 and is clamped.
  float a = std::clamp((MESSAGE_TIME - age) / MESSAGE_FADE, 0.0f, 1.0f);
  D3dColor c(0xF0, 0xE6, 0xC8, uint8_t(255 * a));
  if (default_font.page)
    default_font.renderText(gui_batch, v_make(0, y, float(d3d_wd), y + size), 0, c, size, text.c_str(), -1, 0, 8, 8, 2,
                            D3dColor(0, 0, 0, uint8_t(160 * a)), nullptr);
}

}  // namespace

void link_spells_gui() {
  // Registers the factory alone; screen() makes the object later, so this must run before
  // init_spells_ui.
  spells_gui_screen_createScreen = &spells_gui_screen_Class::createScreen;
  link_tooltip_gui();
  // The grid's cells get their behaviours by kind; the style has no sheets yet.
  spells_style.clear();
}

void init_spells_ui() {
  init_spell_icons();
  init_tooltip();
  init_map_ui();
  screen();
}

void close_spells_ui() {
  ui::close_screen(spells_gui_screen);
  // Lets go of the script's object, so the UI does not hold on to it after closing.
  st.actions.release();
  st.pickUps.clear();
  st.message = st.subMessage = String("");
  reset_crafting_ui();
  hide_tooltip();
}

void spells_ui_after_resize() {
  // Rectangles are in pixels, so they are worked out again for the new size. The test keeps a
  // resize from creating the screen.
  if (spells_gui_screen) screen()->layout();
}

void set_spells_ui_actions(const sqbind::SqObject& actions) {
  if (actions.isNull()) st.actions.release();
  else st.actions = actions;
  // The buttons are remade in the next update, not here. An action that calls this while it runs
  // therefore does not delete the button it was started from.
  st.actionsChanged = true;
}

void start_spell_pick_up_anim(int spell_id, vec4f from) {
  SpellInfo* info = get_spell_info(spell_id);
  if (!info) return;
  PickUp a{info->iconId, 0, 0, -1, 0};
  // A spell behind the camera has no place on the screen, so its icon starts from the middle.
  if (!project(from, a.x0, a.y0)) a.x0 = 0.5f * float(d3d_wd), a.y0 = 0.5f * float(d3d_ht);
  st.pickUps.push_back(a);
}

void start_res_pick_up_anim(int res_id, vec4f from) {
  // The id indexes glob_res_info and later picks the place in the row, so ids out of range are
  // dropped here.
  if (res_id < 0 || res_id >= GLOB_RES_COUNT) return;
  PickUp a{glob_res_info[res_id].iconId, 0, 0, res_id, 0};
  if (!project(from, a.x0, a.y0)) a.x0 = 0.5f * float(d3d_wd), a.y0 = 0.5f * float(d3d_ht);
  st.pickUps.push_back(a);
}

void show_screen_message(const char* text) {
  // Null or empty text clears the message; a new one restarts the time, even during a fade.
  st.message = String(text ? text : "");
  st.messageAge = 0;
}

void show_screen_sub_message(const char* text) {
  st.subMessage = String(text ? text : "");
  st.subMessageAge = 0;
}

bool spells_ui_owns_pointer() {
  // The button is tested as well as the open flag, because the flag follows only in the next
  // update and the pointer would belong to play until then.
  return cur_game_mode == play_mode && (button_state(B_spells) || (spells_gui_screen && screen()->open));
}

void update_spells_ui(float dt) {
  if (need_mana_recalc) {
    // Cleared before the recount, so a request raised during it is kept for the next step.
    need_mana_recalc = false;
    recalc_mana_ownership();
  }
  if (cur_game_mode == play_mode && button_down(B_map)) st.mapShown = !st.mapShown;
  st.messageAge += dt;
  st.subMessageAge += dt;
  // Runs backward so that removing an icon does not make the loop skip the one after it.
  for (int i = st.pickUps.size() - 1; i >= 0; --i)
    if ((st.pickUps[i].age += dt) >= PICK_UP_TIME) st.pickUps.remove(i, 1);
  if (spells_gui_screen_Class* s = screen()) {
    cur_game_screen = s;
    s->update();
  }
  update_tooltip(dt);
}

bool update_spells_ui_mouse(float t) {
  spells_gui_screen_Class* s = screen();
  if (!s || !s->open) return false;
  // The grid is open: the pointer is the player's, the camera stays.
  shouldHideMouse = false;
  float x, y;
  getMousePos(&x, &y);
  vec4f r = s->grid->rect;
  // Tells whether the pointer is over the panel. It is freed from hiding above even when it lies
  // outside.
  return x > v_getx(r) && x <= v_getz(r) && y > v_gety(r) && y <= v_getw(r);
}

void draw_spells_ui(float t) {
  if (gobj::showoff_mode_on) return;  // the fly-over shows the world alone
  spells_gui_screen_Class* s = screen();
  float sc = ui_scale();
  // The map is prepared before begin_draw and drawn after it. From there on, later things cover
  // earlier ones: map, hands, messages, grid, flying icons and at last the tooltip.
  if (st.mapShown) prepare_world_map();
  ui::begin_draw();
  if (st.mapShown) draw_world_map(0.85f * float(d3d_ht));

  // Hands at the bottom corners, mana between them.
  draw_hand(0, 110 * sc, float(d3d_ht) - 130 * sc);
  draw_hand(1, float(d3d_wd) - 110 * sc, float(d3d_ht) - 130 * sc);
  char text[64];
  std::snprintf(text, sizeof(text), st.manaCheat ? "Mana %d (cheat)" : "Mana %d", get_owned_mana());
  ui::draw_text(v_make(0, float(d3d_ht) - 60 * sc, float(d3d_wd), float(d3d_ht) - 20 * sc), 0, D3dColor(0xFF90C8FFu),
                32 * sc, text);
  if (!s || !s->open) {
    float hx, hy;
    grid_hint_place(hx, hy);
    // The key name is cut to 40 characters, so the text with its suffix fits the 64 bytes.
    std::snprintf(text, sizeof(text), "%.40s: spells", get_button_key_name(B_spells).c_str());
    ui::draw_text(v_make(hx - 300 * sc, hy - 60 * sc, hx + 300 * sc, hy - 28 * sc), 0, D3dColor(0xA0C0C4C8u), 24 * sc, text);
  }

  // The global resources, with amounts, once there is a universe to keep them.
  if (!universe.isNull())
    for (int i = 0; i < GLOB_RES_COUNT; ++i) {
      float x, y;
      resource_place(i, x, y);
      ui::draw_icon(x, y, 54 * sc, glob_res_info[i].iconId, D3dColor(0xFFF4E8C0u), D3dColor(0x80000000u));
      std::snprintf(text, sizeof(text), "%d", get_glob_res_amount(glob_res_info[i].name));
      ui::draw_text(v_make(x + 32 * sc, y - 20 * sc, x + 120 * sc, y + 20 * sc), 1, D3dColor(0xFFE8E8E8u), 30 * sc, text);
    }

  draw_message(st.message, st.messageAge, 0.22f * float(d3d_ht), 56 * sc);
  draw_message(st.subMessage, st.subMessageAge, 0.22f * float(d3d_ht) + 70 * sc, 34 * sc);
  draw_crafting_ui();
  if (s) s->drawGrid();

  // Picked-up spells fly to the grid's place, resources to their amount.
  for (const PickUp& a : st.pickUps) {
    float tx, ty;
    if (a.target >= 0) resource_place(a.target, tx, ty);
    else grid_hint_place(tx, ty);
    float k = std::clamp(a.age / PICK_UP_TIME, 0.0f, 1.0f);
    // Eases the flight in and out: at age 0.25, k becomes 0.0625 * 2.5 = 0.156, so the icon has
    // gone about 16% of the way and shrunk from 90 to about 84 units.
    k = k * k * (3 - 2 * k);
    float size = (90 - 40 * k) * sc;
    ui::draw_icon(a.x0 + (tx - a.x0) * k, a.y0 + (ty - a.y0) * k, size, a.icon, D3dColor(0xFFFFF0C0u),
                  D3dColor(0x80000000u));
  }
  draw_tooltip();
  ui::end_draw();
}

// The player's own mana (the castle's) plus what the claimed sources give; a game
// without a universe (the sandbox) does not count mana.
constexpr int CASTLE_MANA = 40;
int get_owned_mana() {
  // 9999 is far above the dearest spell's 40, so the mana check passes for every spell in the
  // table.
  if (st.manaCheat || !game_mode_has_universe) return 9999;
  return CASTLE_MANA + st.ownedMana;
}

bool mana_cheat_on() { return st.manaCheat; }

// Mana comes from the mana balls the player claimed (their gatherers refill them).
void recalc_mana_ownership() {
  // gobj counts first and the copy is taken after it, since get_owned_mana reads the copy.
  gobj::recalc_owned_mana();
  st.ownedMana = gobj::owned_mana();
}

namespace {
// A cast takes its cost from the claimed balls; the castle's own mana is never spent.
void spend_cast_mana(int amount) {
  if (!game_mode_has_universe || st.manaCheat) return;
  // Limited to what the balls hold: a cost of 30 with 20 in the balls takes 20, and the total goes
  // from 60 to the castle's 40, not below.
  gobj::spend_owned_mana(std::min(amount, gobj::owned_mana()));
  // Copied back at once, so the next cast and the display see the reduced amount without waiting
  // for a recount.
  st.ownedMana = gobj::owned_mana();
}
// The constructor of this static object sets the hook at program start, so no init function has to
// be called for casts to cost mana.
struct InstallSpendHook {
  InstallSpendHook() { gobj::spend_mana_hook = &spend_cast_mana; }
} install_spend_hook;
}  // namespace

void toggle_mana_cheat() {
  // The counted mana is left alone, so switching the cheat off brings the real amount back.
  st.manaCheat = !st.manaCheat;
  visual_log("%s", st.manaCheat ? "mana cheat on" : "mana cheat off");
}

}  // namespace spellsui
