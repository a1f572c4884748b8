// The key-box behaviour of the controls screen: a key pressed or a mouse button
// clicked while the mouse is over the element is reported through onClick.
#include "gui/guiApi.h"

static KeyBoxBehavior keybox_instance;
KeyBoxBehavior* keybox_behavior = &keybox_instance;

int KeyBoxBehavior::handleEvent(NewGuiEvent& event, GuiElement* elem, int mode) {
  if (event.type == GUI_EV_RESET) {
    elem->setPressed(false);
    elem->setHover(false);
    return GUI_NOT_HANDLED;
  }
  if (!elem->isInteractive()) return GUI_NOT_HANDLED;
  NewGuiInputEvent& ev = static_cast<NewGuiInputEvent&>(event);
  if (event.type == GUI_EV_MOUSE_ENTER) elem->setHover(true);
  if (event.type == GUI_EV_MOUSE_LEAVE) elem->setHover(false);
  bool press = (event.type == GUI_EV_KEY_INPUT && ev.input.kind == INPUT_KEY_DOWN) || event.type == GUI_EV_BUTTON_DOWN;
  if (press && hit_test(elem, ev.input.x, ev.input.y) == elem) elem->onClick.fire(elem, ev.input.key);
  return GUI_HANDLED;
}

void KeyBoxBehavior::attach(GuiElement* elem) {
  elem->setPressed(false);
  elem->setHover(false);
}

void KeyBoxBehavior::detach(GuiElement* elem) { attach(elem); }
