// Button, checkbox and radio-button behaviours: pressed and hover follow the mouse,
// a release over the element clicks, and the element's listeners hear of it.
#include "gui/guiApi.h"

static ButtonBehavior button_instance;
static CheckboxBehavior checkbox_instance;
static RadioButtonBehavior radio_button_instance;
ButtonBehavior* button_behavior = &button_instance;
CheckboxBehavior* checkbox_behavior = &checkbox_instance;
RadioButtonBehavior* radio_button_behavior = &radio_button_instance;

// The mouse is over the element itself, not over a hit-testable child.
static bool mouse_over(GuiElement* elem, const NewGuiInputEvent& ev) {
  return hit_test(elem, ev.input.x, ev.input.y) == elem;
}

int ButtonBehavior::handleEvent(NewGuiEvent& event, GuiElement* elem, int mode) {
  bool was = elem->getPressed();
  if (event.type == GUI_EV_RESET) {
    elem->setPressed(false);
    elem->setHover(false);
    if (was) elem->onReleased.fire();
    return GUI_NOT_HANDLED;
  }
  if (!elem->isInteractive()) return GUI_NOT_HANDLED;
  NewGuiInputEvent& ev = static_cast<NewGuiInputEvent&>(event);
  switch (event.type) {
    case GUI_EV_MOUSE_ENTER:
      elem->setPressed(ev.buttonHeld());
      elem->setHover(true);
      break;
    case GUI_EV_MOUSE_LEAVE:
      elem->setPressed(false);
      elem->setHover(false);
      break;
    case GUI_EV_BUTTON_DOWN: elem->setPressed(true); break;
    case GUI_EV_BUTTON_UP: {
      bool held = ev.buttonHeld();  // another button may still be down
      bool over = mouse_over(elem, ev);
      elem->setPressed(held);
      elem->setHover(over);
      if (!held && over) onClick(elem, ev);
      break;
    }
    default: return GUI_NOT_HANDLED;
  }
  bool now = elem->getPressed();
  if (now && !was) elem->onPressed.fire();
  if (!now && was) elem->onReleased.fire();
  return GUI_HANDLED;
}

void ButtonBehavior::onClick(GuiElement* elem, NewGuiInputEvent& ev) {
  elem->onClick.fire(elem, ev.input.key);
  elem->onClickChecked.fire(elem->getChecked());
}

void ButtonBehavior::attach(GuiElement* elem) {
  elem->setPressed(false);
  elem->setHover(false);
}

void ButtonBehavior::detach(GuiElement* elem) {
  bool was = elem->getPressed();
  elem->setPressed(false);
  elem->setHover(false);
  if (was) elem->onReleased.fire();
}

// The checked state becomes an own value of the element.
static void attach_checkable(GuiElement* elem) {
  elem->setPressed(false);
  elem->setHover(false);
  elem->setChecked(elem->getChecked());
}

void CheckboxBehavior::attach(GuiElement* elem) { attach_checkable(elem); }

void CheckboxBehavior::onClick(GuiElement* elem, NewGuiInputEvent& ev) {
  bool checked = !elem->getChecked();
  elem->setChecked(checked);
  elem->onCheckedChanged.fire(checked);
  ButtonBehavior::onClick(elem, ev);
}

void RadioButtonBehavior::attach(GuiElement* elem) { attach_checkable(elem); }

// Every sibling with this behaviour is one group.
void RadioButtonBehavior::onClick(GuiElement* elem, NewGuiInputEvent& ev) {
  if (GuiElement* parent = elem->parent) {
    for (GuiElement* c : parent->children)
      if (c->hasBehavior(this)) c->setChecked(c == elem);
    for (GuiElement* c : parent->children)
      if (c->hasBehavior(this)) c->onCheckedChanged.fire(c->getChecked());
  }
  ButtonBehavior::onClick(elem, ev);
}
