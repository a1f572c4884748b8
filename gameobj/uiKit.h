// Building blocks of the module's game screens beyond the menus: elements of a kind
// with a label and an icon, form screens (rows of a label and a control: checkbox,
// slider, radio group, key box, button), the drawing of those controls, and the
// helpers for radio groups, sliders and popups. Actions of clicked controls run
// after the screen's input, never inside a GUI event.
#pragma once
#include <functional>

#include "cont/zu_dynArray.h"
#include "gui/guiApi.h"
#include "misc/zu_utils.h"

namespace ui {

enum Kind {
  K_ROOT,
  K_PANEL,
  K_TEXT,
  K_BUTTON,
  K_CHECK,
  K_RADIO_GROUP,
  K_RADIO,
  K_SLIDER,
  K_KNOB,
  K_KEYBOX,
  K_CELL,  // a spell or resource cell of the spells UI
};

class Elem;
// What a control does: the element and the key or mouse button (1, 2, 4) it reported.
typedef std::function<void(Elem*, int)> Action;

class Elem : public GuiElement {
 public:
  int kind;
  String label;
  int icon = -1;  // ui_icons id, -1 none
  int id = 0;     // the owner's meaning (spell id, button index, ...)
  bool enabled = true;
  bool visible = true;
  Action action;

  Elem(int kind_, const char* label_) : kind(kind_), label(label_ ? label_ : "") {}
  ~Elem() override;
  bool isInteractive() override { return enabled && visible; }
  bool skipHitTest() override { return !visible; }
  Elem* add(Elem* child) {
    addChild(child);
    return child;
  }
  Elem* child(int i) const { return static_cast<Elem*>(children[i]); }
  // The tooltip text (slot 33), set quietly: it changes no style.
  void setTooltip(const char* text);
};

// Attaches the element's standard behaviours by its kind, and the listener that
// queues its action on the screen.
class ActionQueue;
void attach_kind_behaviors(Elem* e, ActionQueue* queue);

class ActionQueue {
 public:
  struct Pending {
    Elem* elem;
    int key;
  };
  DynArray<Pending> pending;
  void push(Elem* e, int key) { pending.push_back(Pending{e, key}); }
  // Runs the queued actions once; an action may rebuild the screen, so the
  // elements are looked up only before the first runs.
  void run();
};

// A centred panel with a title, rows of a label and a control, and a row of buttons
// at the bottom. Rebuilt by clear() and the add calls.
class FormScreen : public BaseGuiScreen, public ActionQueue {
 public:
  Elem* panel = nullptr;
  float panelWidth = 980;  // layout units (the screen is 1000 high)
  String footer;           // a line over the buttons ("saved", hints)
  bool wantClose = false;  // released by the owner after the update

  FormScreen();
  ~FormScreen() override;
  void release() override { delete this; }

  void clear(const char* title);
  Elem* addText(const char* text);
  Elem* addCheck(const char* label, bool checked, Action a);
  Elem* addSlider(const char* label, double minimum, double maximum, double value, Action a);
  // A radio group of the names; value is the checked index.
  Elem* addRadio(const char* label, const char* const* names, int count, int value, Action a);
  Elem* addKey(const char* label, const char* keyName, Action a);
  Elem* addRowButton(const char* label, const char* text, Action a);
  Elem* addButton(const char* label, Action a);

  void layout();
  // Layout, input, styles, then the queued actions.
  void update();
  void draw();

 private:
  DynArray<Elem*> buttons;
  Elem* row(const char* label, Elem* control);
};

// ---- drawing ----
// Inside begin/end the gui batch collects boxes, texts and icons.
void begin_draw();
void end_draw();
void draw_box(vec4f r, float radius, D3dColor c);
void draw_text(vec4f r, int align, D3dColor c, float size, const char* text);
void draw_icon(float x, float y, float size, int icon, D3dColor fill, D3dColor shadow);
// The element and its visible children as this kit draws them.
void draw_elem(Elem* e);

// ---- helpers of the module's table ----
void set_radio(GuiElement* group, int value);
int get_radio(GuiElement* group);
void set_slider(GuiElement* slider, float value);
// Places the popup next to the anchor rectangle, inside the screen.
void place_popup(GuiElement* popup, vec4f anchor);

// Closes a screen of the exported pointers (releases it).
void close_screen(BaseGuiScreen*& screen);

}  // namespace ui
