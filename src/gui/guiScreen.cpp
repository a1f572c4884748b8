// GUI screens: input events turned into GUI events (hover, capture, key input),
// the tooltip pass, reset, restyle and geometry. The screens themselves are the
// module's subclasses of BaseGuiScreen.
#include "gameobj_api/gameobjApi.h"
#include "gui/guiApi.h"
#include "render/d3dSize.h"

// Turns a screen's input into GUI events and tracks which element is hovered and which has
// captured the mouse. processInput takes events one by one, updates hover by hit testing and hands
// each to processInputEvent, which sets the capture and routes it. After the input is drained, one
// tooltip pass runs at the current mouse position. Live screens are listed so that a dying element
// can be removed from their pointers.
BaseGuiScreen* cur_game_screen = nullptr;

static DynArray<BaseGuiScreen*> live_gui_screens;

BaseGuiScreen::BaseGuiScreen() { live_gui_screens.push_back(this); }

BaseGuiScreen::~BaseGuiScreen() {
  for (int i = 0; i < live_gui_screens.size(); ++i)
    if (live_gui_screens[i] == this) {
      live_gui_screens.removeFast(i, 1);
      break;
    }
}

// Called from the element's destructor, so the pointer is only compared and never followed.
void forget_gui_element(const GuiElement* elem) {
  for (BaseGuiScreen* s : live_gui_screens) {
    if (s->hovered == elem) s->hovered = nullptr;
    if (s->captured == elem) s->captured = nullptr;
    if (s->root == elem) s->root = nullptr;
  }
}

static void hide_tooltip() {
  gameobj::hide_tooltip();
}

static void send_typed(NewGuiInputEvent& ev, int type, GuiElement* elem) {
  ev.type = type;
  send_event(ev, elem, GUI_ROUTE_ELEMENT, nullptr);
}

void BaseGuiScreen::processInput() {
  InputEvent in;
  while (getEvent(&in)) {
    NewGuiInputEvent ev(in);
    GuiElement* target = captured;
    if (!captured) {
      // Without a root or a capture the event is dropped, but the loop still empties the input.
      if (!root) continue;
      target = static_cast<GuiElement*>(hit_test(root, in.x, in.y));
      if (target != hovered) {
        if (hovered) send_typed(ev, GUI_EV_MOUSE_LEAVE, hovered);
        hovered = target;
        if (target) send_typed(ev, GUI_EV_MOUSE_ENTER, target);
      }
    } else if (ev.buttonHeld()) {
      // While a button is held only the captured element can be hovered.
      GuiElement* h = static_cast<GuiElement*>(hit_test(root, in.x, in.y));
      if (h != hovered) {
        if (hovered) send_typed(ev, GUI_EV_MOUSE_LEAVE, hovered);
        hovered = nullptr;
        if (h == captured) {
          hovered = h;
          send_typed(ev, GUI_EV_MOUSE_ENTER, h);
        }
      }
    } else {
      // Press on A, drag to B and release: A gets the release, and B is entered only at the next
      // event, when hit testing resumes.
      captured = nullptr;  // this event still goes to the former capture
    }
    processInputEvent(ev, target);
  }

  if (!root) return;
  float x, y;
  getMousePos(&x, &y);
  NewGuiTooltipEvent tip(x, y);
  int r = dispatchToElement(root, tip, GUI_ROUTE_DEPTH_FIRST);
  if (r == GUI_HANDLED) return;
  // Only a plain not-handled goes on to the children; a root that says to skip them leads straight
  // to hiding the tooltip.
  if (r == GUI_NOT_HANDLED) {
    for (int i = 0; i < root->children.size(); ++i)
      if ((r = send_event(tip, root->children[i], GUI_ROUTE_DEPTH_FIRST, nullptr)) != 0) break;
  }
  if (r != GUI_HANDLED) hide_tooltip();
}

void BaseGuiScreen::processInputEvent(NewGuiInputEvent& ev, GuiElement* target) {
  int kind = ev.input.kind;
  // Set before dispatch, so handlers already run with the capture in place. A second button
  // pressed during a capture keeps the same element, since target is then the captured one.
  if (kind == INPUT_BUTTON_DOWN) captured = target;
  switch (kind) {
    case INPUT_KEY_DOWN:
    case INPUT_KEY_UP: ev.type = GUI_EV_KEY_INPUT; break;
    case INPUT_BUTTON_DOWN: ev.type = GUI_EV_BUTTON_DOWN; break;
    case INPUT_BUTTON_UP: ev.type = GUI_EV_BUTTON_UP; break;
    case INPUT_MOUSE_MOVE: ev.type = GUI_EV_MOUSE_MOVE; break;
    case INPUT_WHEEL: ev.type = GUI_EV_WHEEL; break;
    default: G_ASSERT_FILE(!"unknown input event type", "guiRuntime");
  }

  // Keys bubble from the target through its ancestors. With no target, the tree is searched depth
  // first until an element handles the key.
  if (ev.type == GUI_EV_KEY_INPUT) {
    if (target) {
      send_event(ev, target, GUI_ROUTE_BUBBLE, nullptr);
    } else if (root) {
      if (!dispatchToElement(root, ev, GUI_ROUTE_DEPTH_FIRST))
        for (int i = 0; i < root->children.size(); ++i)
          if (send_event(ev, root->children[i], GUI_ROUTE_DEPTH_FIRST, nullptr)) break;
    }
    return;
  }
  if (target) send_event(ev, target, GUI_ROUTE_ELEMENT, nullptr);
}

void BaseGuiScreen::resetState() {
  captured = nullptr;
  if (!hovered) return;
  InputEvent in{};
  in.kind = INPUT_MOUSE_MOVE;
  getMousePos(&in.x, &in.y);
  NewGuiInputEvent ev(in, GUI_EV_MOUSE_LEAVE);
  GuiElement* h = hovered;
  // Cleared before the leave event is sent, so handlers already see a screen without a hovered
  // element.
  hovered = nullptr;
  send_event(ev, h, GUI_ROUTE_ELEMENT, nullptr);
}

void BaseGuiScreen::restyle() {
  // Without force, only marked elements and everything below them are matched again.
  if (style && root) style->restyle(root, false);
  afterRestyle();
}

void BaseGuiScreen::setGeometry() {
  // The scale depends on height alone: 1080 pixels give 1.08.
  if (root) root->setRect(v_make(0, 0, float(d3d_wd), float(d3d_ht)), float(d3d_ht) * 0.001f);
}
