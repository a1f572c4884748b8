// The universe screen: the worlds of `universe` on a map (the program's "uni_viewer"
// pans and zooms the view element), drawn as world icons with links and names; the
// world script's tooltip and context menu, selection and entering a world. Owns the
// screen class, its elements and its style.
#include "universeScreen.h"

#include "propertyChain.h"

#include "menuScreens.h"
#include "universeData.h"

#include <squirrel.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/debug.h"
#include "core/input.h"
#include "game/gameMode.h"
#include "gameobj_api/gameobjApi.h"
#include "game/uniViewer.h"
#include "game/universe.h"
#include "gui/guiApi.h"
#include "render/d3dSize.h"
#include "render/distFont.h"
#include "render/shaders.h"
#include "render/uiDraw.h"
#include "window/window.h"
#include "world/worldScript.h"

using sqbind::SqObject;

// The screen pointer's class (the program knows it as UniverseScreenBase).
class universe_screen_Class;

namespace uniscreen {

// The icons' size factor and opacity (set_world_icon_params).
float icon_scale = 1.0f, icon_alpha = 1.0f;

// Values that aren't finite reset the setting to 1, because std::clamp would pass NaN on to the
// drawing. The lower limit of 0.1 keeps the icons from vanishing through their size.
void set_world_icon_params(float scale, float alpha) {
  icon_scale = std::isfinite(scale) ? std::clamp(scale, 0.1f, 10.0f) : 1.0f;
  icon_alpha = std::isfinite(alpha) ? std::clamp(alpha, 0.0f, 1.0f) : 1.0f;
}

namespace {

using gobj::SLOT_BACKGROUND;
using gobj::SLOT_FONT_SIZE;
using gobj::SLOT_RADII;
using gobj::SLOT_TEXT_COLOR;

enum UniRole { ROLE_ROOT, ROLE_PANEL, ROLE_BUTTON, ROLE_MENU, ROLE_MENU_ITEM };

// Icon flags for worldIcon.sh.
enum { ICON_ENTERED = 1, ICON_VISITED = 2, ICON_SELECTED = 4, ICON_HOVERED = 8 };

// Sizes the fixed arrays of menu elements and their actions; further script entries are left out
// of the menu.
const int MAX_MENU_ITEMS = 8;
const float CLICK_SLOP = 5;           // pixels a press may move and still click
const float DOUBLE_CLICK_TIME = 0.4f;  // seconds

GuiStyle universe_style;

// Panels, buttons and menu items; a hidden one and everything under it is skipped
// by hit testing and ignores input.
class UniElement : public GuiElement {
 public:
  int role;
  String label;
  bool shown = true;
  UniElement(int role_, const char* label_) : role(role_), label(label_) {}
  // Deletes the subtree, so the screen's destructor frees the menu, the panel and the map by
  // deleting the root.
  ~UniElement() override {
    for (GuiElement* c : children) delete c;
  }
  bool skipHitTest() override {
    // The walk to the root is what makes hiding the menu enough: its items can stay shown
    // themselves and still be skipped through their parent.
    for (GuiElement* e = this; e; e = e->parent)
      if (UniElement* u = dynamic_cast<UniElement*>(e); u && !u->shown) return true;
    return false;
  }
  bool isInteractive() override { return !skipHitTest(); }
  void show(bool v) {
    if (shown == v) return;
    shown = v;
    if (!v) {  // a hidden button keeps no hover or press for its next showing
      setHover(false);
      setPressed(false);
      // One level is enough for this tree, where the clickable elements are direct children of the
      // menu or of the info panel.
      for (GuiElement* c : children) {
        c->setHover(false);
        c->setPressed(false);
      }
    }
  }
};

// The map. Members the program reads come first (UniverseViewElement); the three
// floats of the module's are the icon radius in universe units and the smallest and
// largest icon in pixels.
class UniverseView : public UniverseViewElement {
 public:
  UniverseView() {
    module_values[0] = 14;
    module_values[1] = 6;
    module_values[2] = 40;
  }
  float icon_radius() const { return module_values[0]; }
  // The radius follows the zoom between its two limits: with the values set above, a scale of 0.2
  // gives 2.8 and is raised to 6, a scale of 1 gives 14, and a scale of 5 gives 70 and is cut to
  // 40.
  float icon_pixels() const {
    return std::clamp(icon_radius() * view_scale[0], module_values[1], module_values[2]);
  }

  // The extent spans the element's shorter side; the centre lands on the element's centre.
  void on_view_changed(float) override {
    float w = v_getz(rect) - v_getx(rect), h = v_getw(rect) - v_gety(rect);
    // Both lower limits of 1 keep the scale positive and finite for an empty rectangle or a zero
    // extent.
    float side = std::max(std::min(w, h), 1.0f);
    float s = side / std::max(view_extent, 1.0f);
    for (float& v : view_scale) v = s;
    view_origin[0] = 0.5f * (v_getx(rect) + v_getz(rect)) - view_center_x * s;
    view_origin[1] = 0.5f * (v_gety(rect) + v_getw(rect)) - view_center_y * s;
    view_origin[2] = view_origin[3] = 0;
  }

  float screen_x(float x) const { return view_origin[0] + x * view_scale[0]; }
  float screen_y(float y) const { return view_origin[1] + y * view_scale[1]; }

  // The tooltip text of the element (slot 33), kept quiet: it changes no style.
  void set_tooltip(const String& text) {
    // An existing property is overwritten even with empty text, which clears the tooltip. Without
    // one, empty text adds nothing.
    if (isOwnSlot(GUI_PROP_TOOLTIP)) {
      static_cast<GuiProperty<String>*>(slotProp(GUI_PROP_TOOLTIP))->value = text;
    } else if (text.length()) {
      addOwnProperty(new GuiProperty<String>(GUI_PROP_TOOLTIP, text));
    }
  }
};

class RoleSelector : public GuiSelector {
 public:
  enum { ANY, HOVER, PRESSED };
  int role, state;
  RoleSelector(int role_, int state_) : role(role_), state(state_) {}
  bool matches(GuiElement* elem) override {
    // Elements of another class, such as the map view, fail the cast and match no role.
    UniElement* u = dynamic_cast<UniElement*>(elem);
    if (!u || u->role != role) return false;
    if (state == HOVER) return elem->getHover();
    if (state == PRESSED) return elem->getPressed();
    return true;
  }
  // Gives plain rules 1, hover 2 and pressed 3, ranking the rule for the stronger state above the
  // others that match the same element.
  int specificity() override { return 1 + state; }
};

using Chain = gobj::PropertyChain;

// Starts by clearing the sheets, so a second call replaces the style instead of doubling the
// rules. The size and colour slots set here are read back by drawBox and drawLabel.
void build_universe_style() {
  universe_style.clear();
  // The behaviours are a list of names, each ended by a zero byte, with an empty name at the end.
  // The length is passed explicitly, as a plain C string would stop after "solid_box". The
  // literal's own terminator supplies the final empty name.
  static const char clickable[] = "solid_box\0button\0";
  const String behaviors(clickable, int(sizeof(clickable)));
  universe_style.addSheet(new RoleSelector(ROLE_PANEL, RoleSelector::ANY),
                          Chain()
                              .add(GUI_PROP_BEHAVIORS, String("solid_box\0", 11))
                              .add(SLOT_BACKGROUND, D3dColor(0xD0080C14u))
                              .add(SLOT_RADII, v_splats(14.0f))
                              .add(SLOT_FONT_SIZE, 30.0f)
                              .add(SLOT_TEXT_COLOR, D3dColor(0xFFE8E2CCu))
                              .head);
  universe_style.addSheet(new RoleSelector(ROLE_MENU, RoleSelector::ANY),
                          Chain()
                              .add(GUI_PROP_BEHAVIORS, String("solid_box\0", 11))
                              .add(SLOT_BACKGROUND, D3dColor(0xE80A1018u))
                              .add(SLOT_RADII, v_splats(8.0f))
                              .head);
  universe_style.addSheet(new RoleSelector(ROLE_BUTTON, RoleSelector::ANY),
                          Chain()
                              .add(GUI_PROP_BEHAVIORS, behaviors)
                              .add(SLOT_BACKGROUND, D3dColor(0xD0202A34u))
                              .add(SLOT_RADII, v_splats(10.0f))
                              .add(SLOT_FONT_SIZE, 34.0f)
                              .add(SLOT_TEXT_COLOR, D3dColor(0xFFD8DCE0u))
                              .head);
  universe_style.addSheet(new RoleSelector(ROLE_MENU_ITEM, RoleSelector::ANY),
                          Chain()
                              .add(GUI_PROP_BEHAVIORS, behaviors)
                              .add(SLOT_BACKGROUND, D3dColor(0x00000000u))
                              .add(SLOT_RADII, v_splats(6.0f))
                              .add(SLOT_FONT_SIZE, 28.0f)
                              .add(SLOT_TEXT_COLOR, D3dColor(0xFFD0D4D8u))
                              .head);
  for (int role : {ROLE_BUTTON, ROLE_MENU_ITEM}) {
    universe_style.addSheet(new RoleSelector(role, RoleSelector::HOVER),
                            Chain()
                                .add(SLOT_BACKGROUND, D3dColor(0xE0385064u))
                                .add(SLOT_TEXT_COLOR, D3dColor(0xFFFFFFFFu))
                                .head);
    // Sets just the background; the text colour still comes from the hover or plain rule that
    // matches at the same time.
    universe_style.addSheet(new RoleSelector(role, RoleSelector::PRESSED),
                            Chain().add(SLOT_BACKGROUND, D3dColor(0xF0507898u)).head);
  }
}

void init_universe_ui_once() {
  // The state outlives a reload of this module; after a device close its shader slot is gone.
  Shader* s = world_icon_batch_state.shader;
  // Setup is skipped when the batch state still points at a live shader with the expected name and
  // the map behaviour is registered. The name is compared because the slot may hold another shader
  // by now.
  if (s && s->vs && std::strcmp(s->name, "worldIcon.sh") == 0 && get_behavior("uni_viewer")) return;
  init_universe_ui();
}

// The box is measured at the font's own size and scaled to sizePx: 120 wide in a font of size 40
// gives 84 at 28 pixels. Without a loaded font, a guess of 0.55 of the size per byte keeps the
// layout usable.
float text_width(const char* text, float sizePx) {
  if (default_font.size <= 0) return 0.55f * sizePx * float(std::strlen(text));
  vec4f b = default_font.calcTextBox(text, -1, nullptr);
  return (v_getz(b) - v_getx(b)) * sizePx / float(default_font.size);
}
// Empty text still counts as one line here, so the info panel and the tooltip keep room for a
// line.
int line_count(const char* text) {
  int n = 1;
  for (const char* p = text; *p; ++p) n += *p == '\n';
  return n;
}
float line_height(float sizePx) {
  return default_font.size > 0 ? float(default_font.lineHeight) * sizePx / float(default_font.size) : sizePx * 1.2f;
}

// Writes a number into a variable of the screen instead of acting at once, which leaves the
// elements and the menu unchanged while the event is still being routed. The target must outlive
// the element; here both belong to the screen.
class ClickListener : public GuiListener<GuiElement*, int> {
 public:
  int* target;
  int value;
  ClickListener(int* target_, int value_) : target(target_), value(value_) {}
  void invoke(GuiElement*, int) override { *target = value; }
};

}  // namespace
}  // namespace uniscreen

using namespace uniscreen;

class universe_screen_Class : public UniverseScreenBase {
 public:
  UniElement* menu = nullptr;      // the context menu; its items are its children
  UniElement* info = nullptr;      // the selected world: its details and the Enter button
  UniElement* enterButton = nullptr;
  UniverseView* view = nullptr;
  UniElement* items[MAX_MENU_ITEMS] = {};
  String itemActions[MAX_MENU_ITEMS];
  int itemCount = 0;

  // Has one entry for each index of the script's worlds array, up to MAX_WORLDS, including invalid
  // ones, so an index means the same world here and in the script. Loops must check valid instead
  // of expecting the gaps to be removed.
  DynArray<WorldEntry> entries;
  // The array's address serves as its identity: it is compared with the current one and not
  // dereferenced.
  const void* worldsId = nullptr;
  int worldsCount = -1;

  int selected = -1;        // the world of the info panel
  String selectedText;
  int menuWorld = -1;       // the world of the open context menu
  float menuX = 0, menuY = 0;
  int hoverWorld = -1;      // under the mouse, with its tooltip
  String tooltip;
  float mouseX = 0, mouseY = 0;

  // Set by listeners and clicks while input is routed, run after it.
  int pendingEnter = -1;
  int pendingItem = -1;

  // The press on the map that may become a click.
  bool pressOnView = false;
  int pressKey = 0;
  float pressX = 0, pressY = 0;
  // Runs on the frame times passed to update_universe_gui, so the double click interval is
  // measured in game updates. The start value of -100 lies far outside that interval.
  float time = 0, lastClickTime = -100;
  int lastClickWorld = -1;

  // Builds the element tree once; the menu items are created up front and later shown or hidden,
  // so opening a menu allocates no elements. Reading the worlds comes last because it resets the
  // view and may select a world, which needs the map, menu and panel to exist.
  universe_screen_Class() {
    style = &universe_style;
    root = new UniElement(ROLE_ROOT, "");
    menu = new UniElement(ROLE_MENU, "");
    info = new UniElement(ROLE_PANEL, "");
    enterButton = new UniElement(ROLE_BUTTON, "Enter world");
    view = new UniverseView;
    // Earlier children win hit tests: the menu over the panel over the map.
    root->addChild(menu);
    root->addChild(info);
    root->addChild(view);
    for (int i = 0; i < MAX_MENU_ITEMS; ++i) {
      items[i] = new UniElement(ROLE_MENU_ITEM, "");
      items[i]->onClick.add(new ClickListener(&pendingItem, i));
      menu->addChild(items[i]);
    }
    info->addChild(enterButton);
    // The selection is resolved in runActions, so the button needs no update when another world is
    // selected.
    enterButton->onClick.add(new ClickListener(&pendingEnter, -2));  // -2: the selected world
    view->addBehavior("solid_box");
    view->addBehavior("uni_viewer");
    menu->show(false);
    info->show(false);
    refreshWorlds(true);
  }
  ~universe_screen_Class() override { delete root; }

  void release() override {
    if (cur_game_screen == this) cur_game_screen = nullptr;
    delete this;
  }

  // A full reset is forced because a new universe could reuse the old array's address and have the
  // same number of worlds.
  void regenerated() override { refreshWorlds(true); }

  // ---- worlds ----

  // Reads the worlds again (flags change while the screen is open); a new worlds
  // array resets the view and the selection.
  void refreshWorlds(bool reset) {
    // Without an array the id is null and the count 0, so a screen that had worlds before is reset
    // to an empty map.
    const void* id = worlds.isArray() ? static_cast<const void*>(worlds.object._unVal.pArray) : nullptr;
    int n = 0;
    entries.clear();
    if (id && worlds.vm) {
      SQVM* vm = worlds.vm;
      sqbind::StackRestore restore(vm);
      n = std::min(worlds.len(), MAX_WORLDS);
      for (int i = 0; i < n; ++i) {
        // The entry is added before the value is read, so an index that can't be read still takes
        // its place and later indices don't shift.
        WorldEntry& w = entries.push_back();
        if (push_index(vm, worlds.object, i)) {
          HSQOBJECT o;
          sq_getstackobj(vm, -1, &o);
          read_world(vm, o, w);
          sq_pop(vm, 1);
        }
      }
    }
    // With the same array and count, only the entries are new: the selection, the open menu and
    // the zoom stay, and their indices still fit the list.
    if (reset || id != worldsId || n != worldsCount) {
      worldsId = id;
      worldsCount = n;
      resetView();
    }
  }

  // Fits the map to the valid worlds plus a margin. Worlds spanning 400 by 100 units give bounds
  // of 640 by 340, and the longer side becomes the visible extent.
  void resetView() {
    selected = menuWorld = hoverWorld = lastClickWorld = -1;
    selectedText = String();
    tooltip = String();
    view->set_tooltip(tooltip);
    menu->show(false);
    info->show(false);
    const float margin = 120;
    float x0 = 1e30f, y0 = 1e30f, x1 = -1e30f, y1 = -1e30f;
    for (const WorldEntry& w : entries) {
      if (!w.valid) continue;
      x0 = std::min(x0, w.x), y0 = std::min(y0, w.y);
      x1 = std::max(x1, w.x), y1 = std::max(y1, w.y);
    }
    // The starting values are still crossed when no world was valid; the map then surrounds the
    // origin.
    if (x0 > x1) x0 = y0 = x1 = y1 = 0;
    float bounds[4] = {x0 - margin, y0 - margin, x1 + margin, y1 + margin};
    std::memcpy(view->view_bounds, bounds, sizeof(bounds));
    float side = std::max(bounds[2] - bounds[0], bounds[3] - bounds[1]);
    view->view_extent = std::clamp(side, 160.0f, std::max(2 * side, 160.0f));
    int focus = entered_world_index();
    // The entered world is centred if it can be shown, otherwise the first valid one. The index
    // comes from the script, so it is checked against the list before use.
    if (focus < 0 || focus >= entries.size() || !entries[focus].valid) {
      focus = -1;
      for (int i = 0; i < entries.size() && focus < 0; ++i)
        if (entries[i].valid) focus = i;
    }
    view->view_center_x = focus >= 0 ? entries[focus].x : 0.5f * (x0 + x1);
    view->view_center_y = focus >= 0 ? entries[focus].y : 0.5f * (y0 + y1);
    // The scale and origin must follow the new centre and extent before something asks for a
    // screen position.
    view->on_view_changed(0);
    // The world in the middle starts selected, so Return or Enter goes there at once.
    if (focus >= 0) select(focus);
  }

  // The world whose icon is under the screen point, nearest first; -1 for none.
  int worldAt(float x, float y) const {
    float r = view->icon_pixels() + 4;
    int best = -1;
    float bestD = r * r;
    for (int i = 0; i < entries.size(); ++i) {
      if (!entries[i].valid) continue;
      float dx = view->screen_x(entries[i].x) - x, dy = view->screen_y(entries[i].y) - y;
      float d = dx * dx + dy * dy;
      if (d <= bestD) best = i, bestD = d;
    }
    return best;
  }

  // Takes -1, which hides the info panel, or an index within entries. The text is fetched once
  // here, so a change in the script's tooltip shows after the next selection.
  void select(int w) {
    selected = w;
    selectedText = String();
    if (w >= 0) {
      selectedText = world_tooltip(w);
      if (!selectedText.length()) selectedText = entries[w].name;
    }
    info->show(w >= 0);
  }

  void openMenu(int w, float x, float y) {
    // Besides hiding the old menu this sets itemCount to 0, where the loop below starts filling.
    closeMenu();
    SqObject list = get_world_ctx_menu(world_object(w));
    if (!list.isArray() || !list.vm) return;
    SQVM* vm = list.vm;
    sqbind::StackRestore restore(vm);
    int n = std::min(list.len(), 64);
    // Two limits apply: no more than 64 script entries are looked at and no more than
    // MAX_MENU_ITEMS are kept. Entries that aren't tables or have no text take no slot, so the
    // kept ones stay next to each other and itemActions matches items by index.
    for (int i = 0; i < n && itemCount < MAX_MENU_ITEMS; ++i) {
      if (!push_index(vm, list.object, i)) continue;
      HSQOBJECT entry;
      sq_getstackobj(vm, -1, &entry);
      String text, action;
      if (entry._type == OT_TABLE) {
        if (push_field(vm, entry, "text")) text = pop_string(vm);
        if (push_field(vm, entry, "action")) action = pop_string(vm);
      }
      sq_pop(vm, 1);
      if (!text.length()) continue;
      items[itemCount]->label = text;
      itemActions[itemCount] = action;
      items[itemCount]->show(true);
      ++itemCount;
    }
    // With nothing to offer the menu stays closed, so a right click doesn't bring up an empty box.
    if (!itemCount) return;
    for (int i = itemCount; i < MAX_MENU_ITEMS; ++i) items[i]->show(false);
    menuWorld = w;
    menuX = x;
    menuY = y;
    menu->show(true);
  }

  // The labels and actions stay in their arrays; itemCount of 0 is what makes them void.
  void closeMenu() {
    menu->show(false);
    menuWorld = -1;
    itemCount = 0;
  }

  // The entering screen shows, then the universe mode enters the world.
  void enterWorld(int w) {
    // The world list may have changed since the click was recorded, so the index is checked again.
    // Without a universe table the request is dropped.
    if (w < 0 || w >= entries.size() || universe.isNull() || !universe.isTable()) return;
    menus::begin_enter_world(w);
  }

  // ---- input ----

  bool inMenu(GuiElement* e) const {
    for (; e; e = e->parent)
      if (e == menu) return true;
    return false;
  }

  void processInputEvent(NewGuiInputEvent& ev, GuiElement* target) override {
    // The input is copied before the base class handles the event, so the checks below use the
    // values as they arrived.
    InputEvent in = ev.input;
    BaseGuiScreen::processInputEvent(ev, target);
    if (in.kind == INPUT_BUTTON_DOWN) {
      // A press inside the menu leaves it open, because the item's click arrives later and
      // runActions needs menuWorld and itemCount then. A press anywhere else closes it, and a
      // right click on the map opens the next one on release.
      if (!inMenu(target)) closeMenu();
      pressOnView = target == view;
      pressKey = in.key;
      pressX = in.x;
      pressY = in.y;
    } else if (in.kind == INPUT_BUTTON_UP) {
      // A click needs its press and release on the map with the same button, no more than 5 pixels
      // apart on each axis. A press at x = 100 released at 105 counts, one released at 106 is a
      // drag, so panning doesn't change the selection.
      if (pressOnView && target == view && in.key == pressKey && std::fabs(in.x - pressX) <= CLICK_SLOP &&
          std::fabs(in.y - pressY) <= CLICK_SLOP)
        clickOnMap(in.key, in.x, in.y);
      pressOnView = false;
    } else if (in.kind == INPUT_KEY_DOWN && in.key == VK_RETURN && selected >= 0) {
      pendingEnter = selected;
    }
  }

  // Left: select (a second click on the same world enters it); right: its menu.
  void clickOnMap(int key, float x, float y) {
    int w = worldAt(x, y);
    if (key == 1) {
      // The pair is tested before the last click is overwritten. The w >= 0 test matters because
      // two clicks on empty space would both be -1 and look like the same world.
      if (w >= 0 && w == lastClickWorld && time - lastClickTime <= DOUBLE_CLICK_TIME) pendingEnter = w;
      lastClickWorld = w;
      lastClickTime = time;
      // Also runs for -1, so a left click on empty map clears the selection and hides the panel.
      select(w);
    } else if (key == 2 && w >= 0) {
      openMenu(w, x, y);
    }
  }

  // Carries out what the listeners and clicks recorded. The requests are moved to locals and reset
  // first, so each one runs once.
  void runActions() {
    int item = pendingItem, enter = pendingEnter;
    pendingItem = pendingEnter = -1;
    // The item must still belong to an open menu; if the menu was closed in the same step, the
    // click is ignored.
    if (item >= 0 && item < itemCount && menuWorld >= 0) {
      // The world and the action are copied before closeMenu, which resets menuWorld to -1.
      int w = menuWorld;
      String action = itemActions[item];
      closeMenu();
      if (std::strcmp(action.c_str(), "enter") == 0) enter = w;
      else select(w);  // "details" and the like show the world's panel
    }
    // With nothing selected this becomes -1 and the next test drops the request.
    if (enter == -2) enter = selected;
    if (enter >= 0) enterWorld(enter);
  }

  void updateHover() {
    getMousePos(&mouseX, &mouseY);
    // No world counts as hovered while the map is pressed, so tooltips don't flicker past during a
    // drag.
    int w = hovered == view && !view->getPressed() ? worldAt(mouseX, mouseY) : -1;
    // Returning here for an unchanged world keeps the tooltip script from running on each update
    // while the mouse rests on an icon.
    if (w == hoverWorld) return;
    hoverWorld = w;
    tooltip = w >= 0 ? world_tooltip(w) : String();
    view->set_tooltip(tooltip);
  }

  // ---- layout and drawing (layout units: the screen is 1000 high) ----

  void layout() {
    setGeometry();
    float s = root->uiScale, W = float(d3d_wd), H = float(d3d_ht);
    view->setRect(v_make(0, 0, W, H), s);
    // The view's scale depends on its rectangle, so it is derived again after each layout; this
    // keeps the map centred when the window size changes.
    view->on_view_changed(0);

    float lines = float(line_count(selectedText.c_str()));
    float textH = line_height(30 * s) * lines;
    // The panel grows upwards with its text: 24 + 20 + 72 + 24 = 140 units around the text height,
    // with the bottom edge fixed 40 units above the screen's.
    float pw = 560 * s, ph = 24 * s + textH + 20 * s + 72 * s + 24 * s;
    // Bottom right, off the middle of the map where the view starts.
    float px1 = W - 40 * s, px0 = px1 - pw, py1 = H - 40 * s, pcx = 0.5f * (px0 + px1);
    info->setRect(v_make(px0, py1 - ph, px1, py1), s);
    float bw = 360 * s, bh = 72 * s;
    enterButton->setRect(v_make(pcx - 0.5f * bw, py1 - 24 * s - bh, pcx + 0.5f * bw, py1 - 24 * s), s);

    float itemH = 54 * s, pad = 8 * s, mw = 240 * s;
    // The menu is at least 240 units wide and otherwise fits its longest label plus 40 units.
    // Three items make it 3 * 54 + 2 * 8 = 178 units high.
    for (int i = 0; i < itemCount; ++i) mw = std::max(mw, text_width(items[i]->label.c_str(), 28 * s) + 40 * s);
    float mh = itemH * float(itemCount) + 2 * pad;
    // Moved left and up where it would leave the screen, then held at 0, so a menu larger than the
    // screen still shows its first items.
    float mx = std::min(menuX, W - mw), my = std::min(menuY, H - mh);
    mx = std::max(mx, 0.0f), my = std::max(my, 0.0f);
    menu->setRect(v_make(mx, my, mx + mw, my + mh), s);
    for (int i = 0; i < MAX_MENU_ITEMS; ++i) {
      // Items past the last used one are hidden and share the position just below it, instead of
      // trailing further down.
      float y = my + pad + itemH * float(std::min(i, itemCount));
      items[i]->setRect(v_make(mx + pad, y, mx + mw - pad, y + itemH), s);
    }
  }

  void drawBox(UniElement* e) {
    // The radii in the style are layout units and are scaled here. Background and radii are read
    // as animated values, so changes between hover and pressed states can blend.
    render_rounded_box(gui_batch, e->rect, v_mul(e->getAnimatedFloat4(SLOT_RADII), v_splats(e->uiScale)),
                       vec4f_to_color(e->getAnimatedFloat4(SLOT_BACKGROUND)), 0, 0, 0, 0, D3dColor(0u), -1);
  }
  void drawLabel(UniElement* e, vec4f box, int align, const char* text) {
    if (!*text) return;
    float size = v_getx(e->getAnimatedFloat4(SLOT_FONT_SIZE)) * e->uiScale;
    default_font.renderText(gui_batch, box, align, vec4f_to_color(e->getAnimatedFloat4(SLOT_TEXT_COLOR)), size, text,
                            -1, 0, 0, 0, 0, D3dColor(0u), nullptr);
  }

  // Draws from back to front: links, icons, names, the hint, then the panel, the menu and the
  // tooltip. The menu over the panel over the map matches the order of the hit tests.
  void draw() {
    float s = root->uiScale, W = float(d3d_wd), H = float(d3d_ht);
    render_rounded_box(gui_batch, v_make(0, 0, W, H), v_zero(), D3dColor(0xFF04060Cu), 0, 0, 0, 0, D3dColor(0u), -1);
    int entered = entered_world_index();

    // Links once per pair, brighter where the player has been.
    for (int i = 0; i < entries.size(); ++i) {
      const WorldEntry& a = entries[i];
      if (!a.valid) continue;
      for (int j : a.links) {
        // The first test leaves a mutual link to its lower index and drops links to itself as well
        // as the -1 stored for unreadable ones. The second drops links past the end of the list
        // before entries is indexed.
        if (j <= i || j >= entries.size() || !entries[j].valid) continue;
        const WorldEntry& b = entries[j];
        vec4f ends = v_make(view->screen_x(a.x), view->screen_y(a.y), view->screen_x(b.x), view->screen_y(b.y));
        // Two worlds at the same place would give a line of no length and so no direction.
        if (v_getx(ends) == v_getz(ends) && v_gety(ends) == v_getw(ends)) continue;
        bool known = a.visited || b.visited;
        render_ui_line(gui_batch, ends, std::max(2.0f * s, 1.0f), D3dColor(known ? 0x70607890u : 0x40303C50u));
      }
    }

    float size = view->icon_pixels() * icon_scale;
    for (int i = 0; i < entries.size(); ++i) {
      const WorldEntry& w = entries[i];
      if (!w.valid) continue;
      // The states are bits and combine: the entered world, visited and selected, gives 1 + 2 + 4
      // = 7. Seed and flags travel in colour arguments as raw bits, not as colours to show.
      uint32_t flags = (i == entered ? ICON_ENTERED : 0) | (w.visited ? ICON_VISITED : 0) |
                       (i == selected ? ICON_SELECTED : 0) | (i == hoverWorld ? ICON_HOVERED : 0);
      D3dColor colour = w.colour;
      // Just the alpha byte is scaled: an opaque 255 at an icon_alpha of 0.5 gives 127.5, rounded
      // to 128.
      colour.u = (colour.u & 0x00FFFFFFu) | (uint32_t(std::lround(float(colour.u >> 24) * icon_alpha)) << 24);
      render_world_icon(gui_batch, view->screen_x(w.x), view->screen_y(w.y), size, colour, D3dColor(w.seed),
                        D3dColor(flags));
    }
    // Names under the icons: the entered world in gold, unexplored ones dimmer.
    float nameSize = 26 * s;
    for (int i = 0; i < entries.size(); ++i) {
      const WorldEntry& w = entries[i];
      if (!w.valid || !w.name.length()) continue;
      // The name hangs below the icon by one and a half times the drawn size, so it moves away as
      // the icons grow. Its box reaches 300 units to both sides of the centre.
      float x = view->screen_x(w.x), y = view->screen_y(w.y) + size * 1.5f + 2 * s;
      D3dColor c(i == entered ? 0xFFFFD070u : w.visited ? 0xFFE8ECF0u : 0xFF98A0ACu);
      default_font.renderText(gui_batch, v_make(x - 300 * s, y, x + 300 * s, y + nameSize), 4, c, nameSize,
                              w.name.c_str(), -1, 0, 0, 0, 0, D3dColor(0u), nullptr);
    }

    default_font.renderText(gui_batch, v_make(24 * s, 16 * s, W, 60 * s), 1 | 4, D3dColor(0xFFA8B0BCu), 24 * s,
                            "Drag to move the map, wheel or right drag to zoom. Click a world to select it, "
                            "right click for its menu.",
                            -1, 0, 0, 0, 0, D3dColor(0u), nullptr);

    if (info->shown) {
      drawBox(info);
      vec4f r = info->rect;
      // The text box ends 92 units above the button's bottom edge: the button's 72 plus a gap of
      // 20. These numbers belong with the panel height in layout() and must change together with
      // it.
      drawLabel(info, v_make(v_getx(r), v_gety(r) + 20 * s, v_getz(r), v_getw(enterButton->rect) - 92 * s), 4,
                selectedText.c_str());
      drawBox(enterButton);
      drawLabel(enterButton, enterButton->rect, 0, enterButton->label.c_str());
    }
    if (menu->shown) {
      drawBox(menu);
      for (int i = 0; i < itemCount; ++i) {
        drawBox(items[i]);
        vec4f r = items[i]->rect;
        drawLabel(items[i], v_make(v_getx(r) + 12 * s, v_gety(r), v_getz(r), v_getw(r)), 1, items[i]->label.c_str());
      }
    }
    // An open menu suppresses the tooltip, which would otherwise be drawn over the items.
    if (tooltip.length() && !menu->shown) drawTooltip(s, W, H);
  }

  void drawTooltip(float s, float W, float H) {
    float size = 26 * s, pad = 12 * s;
    float tw = 0;
    const char* t = tooltip.c_str();
    // Measures line by line, as the box needs the widest one. An empty line in the middle doesn't
    // end the loop, because the test sees its newline; the end of the text does.
    for (const char* line = t; *line;) {
      const char* end = std::strchr(line, '\n');
      int len = end ? int(end - line) : int(std::strlen(line));
      String one(line, len);
      tw = std::max(tw, text_width(one.c_str(), size));
      line = end ? end + 1 : line + len;
    }
    float bw = tw + 2 * pad, bh = line_height(size) * float(line_count(t)) + 2 * pad;
    // Placed 20 units right of and below the mouse, pulled back at the right and bottom edges, and
    // held at 0 for text larger than the screen.
    float x0 = std::min(mouseX + 20 * s, W - bw), y0 = std::min(mouseY + 20 * s, H - bh);
    x0 = std::max(x0, 0.0f), y0 = std::max(y0, 0.0f);
    vec4f box = v_make(x0, y0, x0 + bw, y0 + bh);
    render_rounded_box(gui_batch, box, v_splats(8 * s), D3dColor(0xE8101620u), 0, 0, 0, 0, D3dColor(0u), -1);
    default_font.renderText(gui_batch, v_make(x0 + pad, y0 + pad, x0 + bw - pad, y0 + bh - pad), 1 | 4,
                            D3dColor(0xFFF0ECE0u), size, t, -1, 0, 0, 0, 0, D3dColor(0u), nullptr);
  }
};

namespace uniscreen {
namespace {

BaseGuiScreen* create_universe_screen() {
  // The map behaviour must be registered before the constructor adds "uni_viewer" to the view.
  init_universe_ui_once();
  if (!universe_style.sheets.size()) build_universe_style();
  return new universe_screen_Class;
}

// The cast is unchecked, so a factory set in universe_screen_createScreen has to return a
// universe_screen_Class.
universe_screen_Class* open_screen() { return static_cast<universe_screen_Class*>(universe_screen); }

}  // namespace

// Closes a screen that is already open first, so calling it again starts afresh instead of leaking
// the old one. Styles and rectangles are applied before the screen becomes current, so it is ready
// for its first input and draw.
void open_universe_gui() {
  close_universe_gui();
  should_close_game_menu = false;
  BaseGuiScreen* (*create)() = universe_screen_createScreen ? universe_screen_createScreen : &create_universe_screen;
  universe_screen = create();
  universe_screen_Class* screen = open_screen();
  screen->restyle();
  screen->layout();
  cur_game_screen = screen;
}

void close_universe_gui() {
  if (!universe_screen) return;
  // The screen's release also clears cur_game_screen if it points here, so nothing is left
  // pointing at the deleted object.
  universe_screen->release();
  universe_screen = nullptr;
}

bool universe_gui_open() { return universe_screen != nullptr; }

void update_universe_gui(float dt) {
  // A reloaded module finds the screen gone: reopen it while the mode shows it.
  if (!universe_screen) {
    if (!universe_mode || cur_game_mode != universe_mode) return;
    open_universe_gui();
  }
  universe_screen_Class* screen = open_screen();
  // The clock and the world list are brought up to date before input, since clicks are timed with
  // the one and looked up in the other.
  screen->time += dt;
  screen->refreshWorlds(false);
  screen->layout();
  screen->processInput();
  screen->restyle();
  // Follows the input, which sets the hovered element and the press state it reads. The actions
  // come after it, once event routing is finished.
  screen->updateHover();
  screen->runActions();
  screen->layout();  // a menu or panel opened by the input is in place for hit tests and drawing
}

void draw_universe_gui(float t) {
  universe_screen_Class* screen = open_screen();
  if (!screen) return;
  start_dist_font_render();
  gui_batch.clear();
  // Layout and styles are brought up to date here too, so drawing doesn't depend on an update
  // having run since the window size or an element's state changed.
  screen->layout();
  screen->restyle();
  screen->draw();
  gui_batch.render();
  gui_batch.clear();
  end_dist_font_render();
}

// Makes this module's factory the one open_universe_gui uses and builds the style ahead of the
// first screen. Both steps can be repeated, as the style is cleared before it is filled.
void link_universe_gui() {
  universe_screen_createScreen = &create_universe_screen;
  build_universe_style();
}

}  // namespace uniscreen
