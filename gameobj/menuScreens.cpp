// The main menu (main page, gameplay-mode page), the save slots (new game, continue,
// erase with a confirmation), the new-game note, the in-game menu and the entering
// screen. One of them is open at a time; its buttons' actions run after its input.
#include "menuScreens.h"

#include <cstdio>

#include "core/debug.h"
#include "core/visualLog.h"
#include "game/appWindow.h"
#include "game/gameMode.h"
#include "game/scratchVM.h"
#include "game/universe.h"
#include "gameScreens.h"
#include "menuWidgets.h"
#include "newGame.h"
#include "roadObjects.h"
#include "render/distFont.h"
#include "render/distIcons.h"
#include "render/uiDraw.h"
#include "universeScreen.h"
#include "world/worldScript.h"

#include "gameobj_api/gameobjApi.h"

namespace menus {

namespace {

// Drives the menus as a small state machine: the show_ functions fill a screen from the shared
// flow state, a click comes back from the screen's update as a MenuAction, and run turns it into
// the next page or a game operation. Pages are rebuilt from flow whenever they are shown, so an
// action changes flow first and then calls its show_ function. The open_ functions start from a
// closed state, and update_game_menu is the step that ties input, entering a world and reopening
// together. In universe mode that step serves the universe screen or the entering screen instead
// of the button menus.
enum Action {
  A_NONE,
  A_NEW_GAME,
  A_CONTINUE,
  A_QUIT,
  A_BACK_TO_MAIN,
  A_PICK_MODE,
  A_PICK_SLOT,
  A_ERASE_MODE,
  A_CONFIRM_ERASE,
  A_CANCEL_ERASE,
  A_START,
  A_BACK_TO_SLOTS,
  A_RESUME,
  A_SAVE,
  A_MAIN_MENU,
  A_OPTIONS,
  A_CONTROLS,
  A_CREDITS,
};

// One entry of the list scan_gameplay_modes returns; hasSaves is the inverse of the script's
// noSavedGame.
struct ModeInfo {
  String id, title, description;
  bool hasSaves = true;
};

// What the menus are in the middle of.
struct MenuFlow {
  DynArray<ModeInfo> modes;
  int mode = -1;         // index into modes
  bool loading = false;  // the slot screen continues a game instead of starting one
  bool erasing = false;  // the next slot picked is erased (after a confirmation)
  int slot = -1;
  int confirmSlot = -1;
  String status;         // a line under a screen's title ("Game saved")
  int enterWorld = -1;   // the world the entering screen leads to
  int enterSteps = 0;    // steps the entering screen has been shown
};
MenuFlow flow;

class ModuleScreen : public MenuScreen {};

// Gives each screen a class of its own with a static createScreen, whose plain function address
// fits both the create argument of show and the hooks link_gui sets.
#define MENU_SCREEN_CLASS(name)                                                       \
  class name##_Class : public ModuleScreen {                                          \
   public:                                                                            \
    static BaseGuiScreen* createScreen() { return new name##_Class; }                 \
  };
MENU_SCREEN_CLASS(main_menu_screen)
MENU_SCREEN_CLASS(game_slot_screen)
MENU_SCREEN_CLASS(new_game_note_screen)
MENU_SCREEN_CLASS(game_menu_screen)
MENU_SCREEN_CLASS(enter_world_screen)
#undef MENU_SCREEN_CLASS

BaseGuiScreen** const menu_screens[] = {&main_menu_screen, &game_slot_screen, &new_game_note_screen,
                                        &game_menu_screen, &enter_world_screen};

MenuScreen* open_menu() {
  // The first non-null pointer is enough, since show closes the others before it makes a screen.
  for (BaseGuiScreen** s : menu_screens)
    if (*s) return static_cast<MenuScreen*>(*s);
  return nullptr;
}

// Takes the pointer by reference so that the global itself becomes null; cur_game_screen is
// cleared before the release so that it never points at a released screen.
void close_screen(BaseGuiScreen*& screen) {
  if (!screen) return;
  if (cur_game_screen == screen) cur_game_screen = nullptr;
  screen->release();
  screen = nullptr;
}

void close_menus() {
  for (BaseGuiScreen** s : menu_screens) close_screen(*s);
}

// Opens one screen of this file in place of the others; the hook makes it.
MenuScreen* show(BaseGuiScreen*& screen, BaseGuiScreen* (*create)()) {
  // A screen that is already open is kept and the caller refills it, as when the main page turns
  // into the mode page: both use main_menu_screen.
  if (!screen) {
    close_menus();
    screen = create();
  }
  cur_game_screen = screen;
  return static_cast<MenuScreen*>(screen);
}

String slot_name(int slot, bool& incompatible) {
  TempString<260> name = get_saved_game_name(slot, incompatible);
  return String(name.c_str());
}

// Incompatible saves don't count, so Continue stays disabled when they are all there is, in line
// with show_slots, which won't let them be continued.
bool any_saved_game() {
  for (int i = 0; i < SAVE_SLOT_COUNT; ++i) {
    bool incompatible = false;
    if (slot_name(i, incompatible).length() && !incompatible) return true;
  }
  return false;
}

// Fills flow.modes anew; a null list leaves it empty, and show_mode_page then says that no modes
// were found. Title and description are optional, with the id standing in for a missing title.
void load_modes() {
  flow.modes.clear();
  sqbind::SqObject list = scan_gameplay_modes();
  if (list.isNull()) return;
  try {
    for (int i = 0; i < list.len(); ++i) {
      sqbind::SqObject info = list.getSlot<sqbind::SqObject>(i);
      ModeInfo m;
      m.id = String(info.getSlot<const char*>("id"));
      m.title = m.id;
      m.description = String("");
      if (sqbind::hasSlot(info.vm, info, "title")) m.title = String(info.getSlot<const char*>("title"));
      if (sqbind::hasSlot(info.vm, info, "description")) m.description = String(info.getSlot<const char*>("description"));
      if (sqbind::hasSlot(info.vm, info, "noSavedGame")) m.hasSaves = !info.getSlot<bool>("noSavedGame");
      flow.modes.push_back(m);
    }
  } catch (const sqbind::SquirrelError& e) {
    // The try surrounds the whole loop, so a bad entry ends the scan: the modes before it stay in
    // the menu, and those after it are not read.
    debug("bad gameplay mode description: %s", e.what());
  }
}

void show_main_page() {
  MenuScreen* s = show(main_menu_screen, &main_menu_screen_Class::createScreen);
  s->clear("Quillmoor", flow.status.c_str());
  s->addButton("New game", A_NEW_GAME);
  s->addButton("Continue", A_CONTINUE, 0, any_saved_game());
  s->addButton("Options", A_OPTIONS);
  s->addButton("Controls", A_CONTROLS);
  s->addButton("Credits", A_CREDITS);
  s->addButton("Quit", A_QUIT);
  s->refresh();
}

void show_mode_page() {
  load_modes();
  MenuScreen* s = show(main_menu_screen, &main_menu_screen_Class::createScreen);
  s->clear("New game", flow.modes.size() ? "Choose a game" : "No gameplay modes found");
  for (int i = 0; i < flow.modes.size(); ++i) s->addButton(flow.modes[i].title.c_str(), A_PICK_MODE, i);
  s->addButton("Back", A_BACK_TO_MAIN);
  s->refresh();
}

// One screen serves four uses, chosen by flow: the erase confirmation when confirmSlot is set,
// otherwise picking a slot to erase, to continue or to start in. Every action that opens it afresh
// must therefore reset erasing and confirmSlot, or the player would land in a leftover erase step.
void show_slots() {
  MenuScreen* s = show(game_slot_screen, &game_slot_screen_Class::createScreen);
  if (flow.confirmSlot >= 0) {
    bool incompatible = false;
    String name = slot_name(flow.confirmSlot, incompatible);
    char text[400];
    std::snprintf(text, sizeof(text), "Erase the game in slot %d?\n%s", flow.confirmSlot, name.c_str());
    s->clear("Erase a game", text);
    s->addButton("Erase", A_CONFIRM_ERASE, flow.confirmSlot);
    s->addButton("Cancel", A_CANCEL_ERASE);
    s->refresh();
    return;
  }
  const char* title = flow.erasing ? "Erase which game?" : flow.loading ? "Continue a game" : "Choose a save slot";
  s->clear(title, flow.status.c_str());
  for (int i = 0; i < SAVE_SLOT_COUNT; ++i) {
    bool incompatible = false;
    String name = slot_name(i, incompatible);
    char label[340];
    if (!name.length()) std::snprintf(label, sizeof(label), "Slot %d: empty", i);
    else if (incompatible) std::snprintf(label, sizeof(label), "Slot %d: %.200s (incompatible)", i, name.c_str());
    else std::snprintf(label, sizeof(label), "Slot %d: %.200s", i, name.c_str());
    bool used = name.length() > 0;
    // Erasing takes any used slot, even an incompatible one; continuing needs a used and
    // compatible one; a new game may take any, and show_note warns if it is occupied.
    bool enabled = flow.erasing ? used : flow.loading ? used && !incompatible : true;
    s->addButton(label, A_PICK_SLOT, i, enabled);
  }
  if (!flow.erasing) s->addButton("Erase a game...", A_ERASE_MODE);
  // While erasing, Back only leaves the erase mode and returns to the slot list; a second Back
  // leads to the main page.
  s->addButton("Back", flow.erasing ? A_CANCEL_ERASE : A_BACK_TO_MAIN);
  s->refresh();
}

// Needs a valid flow.mode, which A_PICK_MODE sets after its range check. A slot of -1, as for
// modes without saves, skips the warning about replacing a game.
void show_note() {
  MenuScreen* s = show(new_game_note_screen, &new_game_note_screen_Class::createScreen);
  const ModeInfo& m = flow.modes[flow.mode];
  char text[1200];
  // The cut at 900 characters keeps n below the buffer's 1200, so the warning can be appended at
  // text + n with room left.
  int n = std::snprintf(text, sizeof(text), "%.900s", m.description.c_str());
  if (flow.slot >= 0) {
    bool incompatible = false;
    if (slot_name(flow.slot, incompatible).length())
      std::snprintf(text + n, sizeof(text) - size_t(n), "\n\nThis replaces the game in slot %d.", flow.slot);
  }
  s->clear(m.title.c_str(), text);
  s->addButton("Start", A_START);
  s->addButton("Back", m.hasSaves ? A_BACK_TO_SLOTS : A_NEW_GAME);
  s->refresh();
}

void show_game_menu() {
  MenuScreen* s = show(game_menu_screen, &game_menu_screen_Class::createScreen);
  s->clear("Paused", flow.status.c_str());
  s->addButton("Resume", A_RESUME);
  if (game_mode_has_saves) s->addButton("Save game", A_SAVE, 0, cur_game_slot >= 0);
  s->addButton("Options", A_OPTIONS);
  s->addButton("Controls", A_CONTROLS);
  s->addButton("Credits", A_CREDITS);
  s->addButton("Main menu", A_MAIN_MENU);
  s->addButton("Quit", A_QUIT);
  s->refresh();
}

void show_entering() {
  MenuScreen* s = show(enter_world_screen, &enter_world_screen_Class::createScreen);
  String name("a world");
  try {
    // If the name can't be read, the title falls back to "a world", so a faulty world description
    // doesn't stop the entering.
    if (!worlds.isNull()) name = String(worlds.getSlot<sqbind::SqObject>(flow.enterWorld).getSlot<const char*>("name"));
  } catch (const sqbind::SquirrelError&) {
  }
  char title[300];
  std::snprintf(title, sizeof(title), "Entering %.200s", name.c_str());
  s->clear(title, "The world is being made ready...");
  s->refresh();
}

// A save before leaving; its failure is on the error line.
void save_if_kept() {
  if (game_mode_has_saves && cur_game_slot >= 0 && !save_game()) debug("the game could not be saved");
}

void start_game() {
  // A copy, not a reference: the id and the flag then don't depend on flow.modes, which
  // open_main_menu and load_modes empty.
  const ModeInfo m = flow.modes[flow.mode];
  int slot = m.hasSaves ? flow.slot : -1;
  set_error_message(nullptr);
  if (!init_world_script(m.id.c_str())) return;  // the error line tells why; the menu stays
  gobj::start_new_game(slot);
  should_close_game_menu = true;
}

void continue_game(int slot) {
  set_error_message(nullptr);
  if (load_saved_game(slot)) {
    should_close_game_menu = true;
    return;
  }
  // The failed load replaced the menu's world script: bring the menu back with the reason.
  String reason(get_error_message());
  // The reason was copied out first and is set again only after the return to the main menu, so it
  // doesn't matter what that does to the message.
  go_to_main_menu();
  set_error_message(reason.c_str());
}

void quit_game() {
  save_if_kept();
  // The window's close runs the ordered shut-down of the main loop.
  PostMessageA(app_window, WM_CLOSE, 0, 0);
}

// Carries out one click. It runs after the screen's update has returned, so its cases are free to
// refill or release the very screen the click came from.
void run(MenuAction a) {
  // A status line lasts until the next real click: A_NONE, the result of a step without a click,
  // must not wipe it, and A_SAVE writes its own. A_CONFIRM_ERASE sets its text after this line, so
  // it survives to be shown.
  if (a.action != A_NONE && a.action != A_SAVE) flow.status = String("");
  switch (a.action) {
    case A_NEW_GAME:
      show_mode_page();
      break;
    case A_CONTINUE:
      flow.loading = true, flow.erasing = false, flow.confirmSlot = -1;
      show_slots();
      break;
    case A_QUIT: quit_game(); break;
    case A_BACK_TO_MAIN: show_main_page(); break;
    case A_PICK_MODE:
      if (a.arg < 0 || a.arg >= flow.modes.size()) break;
      flow.mode = a.arg;
      // Forgets a slot picked earlier for another mode; without this a mode without saves could
      // show that slot's replace warning.
      flow.slot = -1;
      if (flow.modes[a.arg].hasSaves) {
        flow.loading = false, flow.erasing = false, flow.confirmSlot = -1;
        show_slots();
      } else {
        show_note();
      }
      break;
    case A_PICK_SLOT:
      if (flow.erasing) {
        // The first pick only stores the slot and shows the question; the erasing waits for
        // A_CONFIRM_ERASE, which carries the same slot in its arg.
        flow.confirmSlot = a.arg;
        show_slots();
      } else if (flow.loading) {
        continue_game(a.arg);
      } else {
        flow.slot = a.arg;
        show_note();
      }
      break;
    case A_ERASE_MODE:
      flow.erasing = true;
      show_slots();
      break;
    case A_CONFIRM_ERASE:
      if (erase_saved_game(a.arg)) flow.status = String("The game was erased.");
      flow.erasing = false, flow.confirmSlot = -1;
      show_slots();
      break;
    case A_CANCEL_ERASE:
      flow.erasing = false, flow.confirmSlot = -1;
      show_slots();
      break;
    case A_BACK_TO_SLOTS: show_slots(); break;
    case A_START: start_game(); break;
    // Only raises the flag, as start_game and continue_game do on success; the menu isn't closed
    // from inside its own action.
    case A_RESUME: should_close_game_menu = true; break;
    case A_SAVE:
      flow.status = String(save_game() ? "Game saved." : "The game could not be saved.");
      show_game_menu();
      break;
    case A_MAIN_MENU:
      save_if_kept();
      go_to_main_menu();
      break;
    case A_OPTIONS: screens::open_options(); break;
    case A_CONTROLS: screens::open_controls(); break;
    case A_CREDITS: screens::open_credits(); break;
    default: break;
  }
}

// The screen the current mode shows when none of this file's is open (after a reload).
void reopen_for_mode() {
  // In universe mode a screen is reopened only while a world is waiting to be entered; the
  // universe screen itself is reopened by update_game_menu.
  if (cur_game_mode == main_menu_mode) show_main_page();
  else if (cur_game_mode == game_menu_mode) show_game_menu();
  else if (cur_game_mode == universe_mode && flow.enterWorld >= 0) show_entering();
}

}  // namespace

BaseGuiScreen* open_menu_screen() { return open_menu(); }

void init_new_gui() {
  init_dist_fonts();
  init_dist_icons();
  if (!default_font.load("fonts/sans.fnt")) debug("can't load fonts/sans.fnt");
  if (!ui_icons.load("fonts/icons.txt")) debug("can't load fonts/icons.txt");
  init_rounded_box_render();
  init_ui_image_render();
}

// After every link (before init_new_gui on the first): the style's selectors are this
// module's code, so the style is rebuilt; the unlink released every open screen.
void link_gui() {
  register_std_behaviors();  // once per name; later calls change nothing
  // These hooks hold addresses of this module's functions, so they too are set again at each link.
  main_menu_screen_createScreen = &main_menu_screen_Class::createScreen;
  game_slot_screen_createScreen = &game_slot_screen_Class::createScreen;
  new_game_note_screen_createScreen = &new_game_note_screen_Class::createScreen;
  game_menu_screen_createScreen = &game_menu_screen_Class::createScreen;
  enter_world_screen_createScreen = &enter_world_screen_Class::createScreen;
  build_common_style();
  uniscreen::link_universe_gui();
  screens::link_game_screens();
}

void open_main_menu() {
  close_game_menu();
  should_close_game_menu = false;
  // Drops modes, slot choice and status from any earlier visit, so the main page opens without a
  // stale status line.
  flow = MenuFlow();
  show_main_page();
}

void open_game_menu() {
  close_game_menu();
  should_close_game_menu = false;
  flow.status = String("");
  show_game_menu();
}

void open_universe_gui() {
  close_game_menu();
  should_close_game_menu = false;
  uniscreen::open_universe_gui();
  debug("universe screen: %d worlds", worlds.isNull() ? 0 : worlds.len());
}

void close_game_menu() {
  screens::close_game_screens();
  close_menus();
  uniscreen::close_universe_gui();
  // Also cancels an entering that was under way; otherwise the next step in universe mode would go
  // on counting towards it.
  flow.enterWorld = -1;
}

void begin_enter_world(int i) {
  // Ignores an index outside the worlds list, so flow.enterWorld is either -1 or was a valid index
  // when it was set.
  if (i < 0 || worlds.isNull() || i >= worlds.len()) return;
  // The universe screen may be the caller: it closes on the next step.
  flow.enterWorld = i;
  flow.enterSteps = 0;
  show_entering();
}

void update_game_menu(float dt) {
  if (cur_game_mode == universe_mode) {
    // A portal used in play takes the same path as a choice on the universe screen, through
    // begin_enter_world.
    int target = gobj::take_portal_target();
    if (target >= 0) begin_enter_world(target);
    if (flow.enterWorld >= 0) {
      uniscreen::close_universe_gui();
      if (!enter_world_screen) show_entering();
      // Once the screen was drawn, the universe mode enters the world.
      if (++flow.enterSteps >= 2) {
        int i = flow.enterWorld;
        // Cleared before the call, with the index kept in i, so the world is entered once even if
        // the call opens or closes menus.
        flow.enterWorld = -1;
        gobj::enter_chosen_world(i);
      }
      return;
    }
    if (!uniscreen::universe_gui_open()) uniscreen::open_universe_gui();
    uniscreen::update_universe_gui(dt);
    return;
  }
  // An open options, controls or credits screen takes the step for itself, so the menu beneath it
  // gets no clicks.
  if (screens::update_game_screen(dt)) return;
  MenuScreen* screen = open_menu();
  // After a reopening the new screen is updated in this same step; in a mode without a screen of
  // its own there is nothing to do.
  if (!screen) {
    reopen_for_mode();
    screen = open_menu();
    if (!screen) return;
  }
  run(screen->update());
}

// Draws in the order update_game_menu gives precedence: a screen from the screens namespace hides
// the button menu, while the universe screen is drawn beneath either.
void draw_game_menu(float t) {
  if (uniscreen::universe_gui_open()) uniscreen::draw_universe_gui(t);
  if (screens::draw_game_screen(t)) return;
  MenuScreen* screen = open_menu();
  if (!screen) return;
  begin_menu_draw();
  screen->draw();
  end_menu_draw();
}

}  // namespace menus
