// Opening, updating, drawing and closing the options, controls, credits and cheat
// screens. A screen asks to close with wantClose; it is released after its update.
#include "gameScreens.h"

#include "spellsUi.h"
#include "uiKit.h"

#include "gameobj_api/gameobjApi.h"

namespace screens {

namespace {

// Opens, updates, draws and closes four screens through one table pairing each screen's global
// pointer with its create hook. The link functions fill the hooks first; after that a non-null
// screen pointer marks the open screen, and update and draw both find it that way.
struct Slot {
  BaseGuiScreen** screen;
  BaseGuiScreen* (**create)();
};
// The open functions index this table by position, so moving a row changes which screen they open.
const Slot slots[] = {{&game_options_screen, &game_options_screen_createScreen},
                      {&game_controls_screen, &game_controls_screen_createScreen},
                      {&credits_screen, &credits_screen_createScreen},
                      {&cheat_menu_screen, &cheat_menu_screen_createScreen}};

// The cast holds only while every hook in the table creates a FormScreen.
ui::FormScreen* open_form() {
  for (const Slot& s : slots)
    if (*s.screen) return static_cast<ui::FormScreen*>(*s.screen);
  return nullptr;
}

void open(const Slot& slot) {
  close_game_screens();
  if (!*slot.create) return;
  *slot.screen = (*slot.create)();
  cur_game_screen = *slot.screen;
}

}  // namespace

void link_game_screens() {
  link_options_screen();
  link_controls_screen();
  link_credits_screen();
  link_cheat_menu_screen();
  spellsui::link_spells_gui();
}

void open_options() { open(slots[0]); }
void open_controls() { open(slots[1]); }
void open_credits() { open(slots[2]); }
void open_cheat_menu() { open(slots[3]); }

void close_game_screens() {
  for (const Slot& s : slots) ui::close_screen(*s.screen);
}

bool update_game_screen(float dt) {
  ui::FormScreen* f = open_form();
  if (!f) return false;
  cur_game_screen = f;
  f->update();
  spellsui::update_tooltip(dt);
  // Closing releases the form, so f must not be used past this point.
  if (f->wantClose) close_game_screens();
  return true;
}

bool draw_game_screen(float t) {
  ui::FormScreen* f = open_form();
  if (!f) return false;
  ui::begin_draw();
  f->draw();
  spellsui::draw_tooltip();
  ui::end_draw();
  return true;
}

}  // namespace screens
