// The horizontal slider behaviour: dragging sets the value between minimum and
// maximum, and the knob child follows through its margins.
#include "gui/guiApi.h"

// Maps the mouse position to a slider's value and the value back to the knob's place. Input events
// compute a fraction of the track, store the value, tell listeners and move the knob through its
// margins; a notify event with code 1 only places the knob from the stored value. Pressed, hover
// and value live in the element, not in the behaviour.
static HSliderBehavior h_slider_instance;
HSliderBehavior* h_slider_behavior = &h_slider_instance;

static GuiElement* find_knob(GuiElement* slider) {
  for (GuiElement* c : slider->children)
    if (c->flags & GUI_ELEM_SLIDER_KNOB) return c;
  return nullptr;
}

// Into [0, 1]; NaN (a zero-width span) gives 0.
static float clamp01(float t) { return t > 0 ? (t < 1 ? t : 1) : 0; }

// The knob's room to move: a knob as wide as the track or wider has none.
static float knob_span(GuiElement* slider, GuiElement* knob) {
  float kw = v_getz(knob->rect) - v_getx(knob->rect);
  // An inner width of 200 with a knob 20 wide leaves a span of 180.
  float span = v_getz(slider->innerRect) - v_getx(slider->innerRect) - kw;
  return span > 0 ? span : 0;
}

void HSliderBehavior::placeKnob(GuiElement* slider, float t) {
  GuiElement* knob = find_knob(slider);
  if (!knob) return;
  float span = knob_span(slider, knob);
  t = clamp01(t);
  vec4f m = knob->getMargins(true);
  float scale = slider->uiScale > 0 ? slider->uiScale : 1;
  // Left and right margins share the span: with span 180, t 0.25 and scale 1 they are 45 and 135.
  // The vertical margins are kept.
  knob->setMargins(v_make(span * t / scale, v_gety(m), (span - span * t) / scale, v_getw(m)));
}

int HSliderBehavior::handleEvent(NewGuiEvent& event, GuiElement* elem, int mode) {
  if (event.type == GUI_EV_NOTIFY) {
    if (static_cast<NewGuiNotifyEvent&>(event).code != 1) return GUI_NOT_HANDLED;
    double mn = elem->getMinimum(), mx = elem->getMaximum();
    // Equal limits would divide by zero; placeKnob clamps whatever fraction results.
    double range = mx == mn ? 1.0 : mx - mn;
    placeKnob(elem, float((elem->getValue() - mn) / range));
    return GUI_HANDLED;
  }
  if (event.type == GUI_EV_RESET) {
    elem->setPressed(false);
    elem->setHover(false);
    return GUI_NOT_HANDLED;
  }
  if (!elem->isInteractive()) return GUI_NOT_HANDLED;

  NewGuiInputEvent& ev = static_cast<NewGuiInputEvent&>(event);
  // A captured slider keeps getting events after the mouse has left it, so other events need a hit
  // test to decide hover.
  if (event.type == GUI_EV_MOUSE_ENTER)
    elem->setHover(true);
  else if (event.type == GUI_EV_MOUSE_LEAVE)
    elem->setHover(false);
  else
    elem->setHover(hit_test(elem, ev.input.x, ev.input.y) == elem);

  if (!ev.buttonHeld()) {
    elem->setPressed(false);
    return GUI_HANDLED;
  }
  elem->setPressed(true);
  GuiElement* knob = find_knob(elem);
  if (!knob) return GUI_HANDLED;
  float kw = v_getz(knob->rect) - v_getx(knob->rect);
  float span = knob_span(elem, knob);
  // Half the knob's width is taken off so that its centre follows the mouse: with the track at
  // 100, span 180 and knob 20, x = 200 gives 0.5.
  float t = span > 0 ? clamp01((ev.input.x - kw * 0.5f - v_getx(elem->innerRect)) / span) : 0;
  double value = (1.0 - t) * elem->getMinimum() + double(t) * elem->getMaximum();
  if (value != elem->getValue()) {
    // Stored before firing, so listeners read the new value.
    elem->setValue(value);
    elem->onValueChanged.fire(elem);
  }
  placeKnob(elem, t);
  return GUI_HANDLED;
}

void HSliderBehavior::attach(GuiElement* elem) {
  elem->setPressed(false);
  elem->setHover(false);
}

// Detaching clears the same two states as attaching.
void HSliderBehavior::detach(GuiElement* elem) { attach(elem); }
