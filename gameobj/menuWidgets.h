// The menus' building blocks: a screen with a title, a text and a column of buttons,
// styled by the common style and drawn as rounded boxes with distance-field labels.
// A clicked button leaves its action for the screen's owner to run after the input.
#pragma once
#include "cont/zu_dynArray.h"
#include "gui/guiApi.h"
#include "misc/zu_utils.h"

namespace menus {

struct MenuAction {
  int action = 0;  // 0: none
  int arg = 0;
};

enum MenuRole { ROLE_ROOT, ROLE_PANEL, ROLE_BUTTON, ROLE_TEXT };

class MenuElement : public GuiElement {
 public:
  int role;
  String label;
  MenuAction click;
  MenuElement(int role_, const char* label_) : role(role_), label(label_ ? label_ : "") {}
  ~MenuElement() override;
};

// A centred panel: title, optional text, buttons. Rebuilt by the owner when its
// content changes (clear + add).
class MenuScreen : public BaseGuiScreen {
 public:
  MenuElement* panel = nullptr;
  MenuElement* text = nullptr;
  MenuAction pending;

  MenuScreen();
  ~MenuScreen() override;
  void release() override { delete this; }

  void clear(const char* title, const char* body);
  MenuElement* addButton(const char* label, int action, int arg = 0, bool enabled = true);
  // Layout, input, styles: returns the action a click asked for (taken once).
  MenuAction update();
  void draw();
  void layout();
  // Layout and styles after the content changed (behaviours come with the styles).
  void refresh() {
    layout();
    restyle();
  }

 private:
  void drawElement(MenuElement* e, float titleHeight);
};

// The common style of the module's screens (rebuilt after every link).
void build_common_style();
// Draws a list of screens' element trees in one batch with the fonts set up.
void begin_menu_draw();
void end_menu_draw();

}  // namespace menus
