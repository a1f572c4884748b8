// The behaviour registry and the standard hit-test and tooltip boxes; the other
// standard behaviours live in guiButtons, guiSlider and guiKeyBox.
#include <cstring>

#include "gameobj_api/gameobjApi.h"
#include "gui/guiApi.h"

DynArray<GuiBehaviorEntry> gui_behaviors;
// Frees the copied names at exit (defined after the registry, so it goes first).
static struct BehaviorNamesAtExit {
  ~BehaviorNamesAtExit() {
    for (GuiBehaviorEntry& e : gui_behaviors) {
      dlfree(const_cast<char*>(e.name));
      e.name = nullptr;
    }
  }
} behavior_names_at_exit;

NewGuiHittestHandler gui_hittest_box_handler;
static TooltipBoxBehavior tooltip_box_behavior;

// The name is copied: the caller's text (a script's string, the module's data) may go
// before the registry does. Without a name or a handler nothing is registered.
void register_behavior(NewGuiEventHandler* handler, const char* name) {
  if (!handler || !name) return;
  if (get_behavior(name)) return;  // the first registration stays
  size_t len = std::strlen(name);
  char* copy = static_cast<char*>(dlmalloc(len + 1));
  std::memcpy(copy, name, len + 1);
  gui_behaviors.push_back(GuiBehaviorEntry{copy, handler});
}

NewGuiEventHandler* get_behavior(const char* name) {
  if (!name) return nullptr;
  for (const GuiBehaviorEntry& e : gui_behaviors)
    if (e.name && std::strcmp(e.name, name) == 0) return e.handler;
  return nullptr;
}

void register_std_behaviors() {
  register_behavior(&gui_hittest_box_handler, "solid_box");
  register_behavior(button_behavior, "button");
  register_behavior(checkbox_behavior, "checkbox");
  register_behavior(radio_button_behavior, "radio_button");
  register_behavior(&tooltip_box_behavior, "tooltip_box");
  register_behavior(h_slider_behavior, "h_slider");
}

static bool rect_contains(vec4f r, float x, float y) {
  return v_getx(r) < x && x <= v_getz(r) && v_gety(r) < y && y <= v_getw(r);
}

bool NewGuiHittestHandler::isInside(GuiElement* elem, float x, float y) { return rect_contains(elem->rect, x, y); }

int NewGuiHittestHandler::handleEvent(NewGuiEvent& event, GuiElement* elem, int mode) {
  if (event.type != GUI_EV_HITTEST || elem->skipHitTest()) return GUI_NOT_HANDLED;
  NewGuiHittestEvent& ev = static_cast<NewGuiHittestEvent&>(event);
  for (int i = 0; i < elem->children.size(); ++i)
    if (send_event(ev, elem->children[i], mode, nullptr) == GUI_HANDLED) return GUI_HANDLED;
  if (!isInside(elem, ev.x, ev.y)) return GUI_HANDLED_SKIP_CHILDREN;
  ev.result = elem;
  return GUI_HANDLED;
}

int TooltipBoxBehavior::handleEvent(NewGuiEvent& event, GuiElement* elem, int mode) {
  if (event.type != GUI_EV_TOOLTIP) return GUI_NOT_HANDLED;
  if (!elem->isInteractive()) return GUI_HANDLED_SKIP_CHILDREN;
  NewGuiTooltipEvent& ev = static_cast<NewGuiTooltipEvent&>(event);
  for (int i = 0; i < elem->children.size(); ++i)
    if (send_event(ev, elem->children[i], mode, nullptr) == GUI_HANDLED) return GUI_HANDLED;
  return showTooltip(elem, ev);
}

int TooltipBoxBehavior::showTooltip(GuiElement* elem, NewGuiTooltipEvent& ev) {
  if (!rect_contains(elem->rect, ev.x, ev.y)) return GUI_HANDLED_SKIP_CHILDREN;
  String text = elem->getTooltipText();
  if (!text.empty()) {
    gameobj::show_tooltip(text, elem->rect);
  } else {
    gameobj::hide_tooltip();
  }
  return GUI_HANDLED;
}
