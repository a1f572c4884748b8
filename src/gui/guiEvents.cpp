// GUI event routing: dispatch to one element's behaviours, the four walks of
// send_event and hit testing.
#include "gui/guiApi.h"

// Carries an event through the element tree until a behaviour returns a nonzero result. Every walk
// ends in this function, which offers the event to an element's behaviours in the order they were
// attached. send_event picks the walk by mode, and hit_test uses the depth-first one, reading the
// element that a behaviour wrote into the event.
int dispatchToElement(GuiElement* elem, NewGuiEvent& ev, int mode) {
  if (!(elem->eventMask & ev.type)) return GUI_NOT_HANDLED;
  for (int i = 0; i < elem->behaviors.size(); ++i) {
    NewGuiEventHandler* h = elem->behaviors[i];
    if (!(h->mask & ev.type)) continue;
    if (int r = h->handleEvent(ev, elem, mode)) return r;
  }
  return GUI_NOT_HANDLED;
}

static int send_to_children(NewGuiEvent& ev, GuiElement* elem, int mode) {
  for (int i = 0; i < elem->children.size(); ++i)
    if (int r = send_event(ev, elem->children[i], mode, nullptr)) return r;
  return GUI_NOT_HANDLED;
}

int send_event(NewGuiEvent& ev, BaseGuiElement* base, int mode, BaseGuiElement* stop) {
  GuiElement* elem = static_cast<GuiElement*>(base);
  if (!elem) return GUI_NOT_HANDLED;
  switch (mode) {
    case GUI_ROUTE_ANCESTORS_FIRST:
      // The recursion climbs first and dispatches on the way back, so the outermost ancestor, or
      // stop, gets the event first.
      if (elem != stop && elem->parent)
        if (int r = send_event(ev, elem->parent, mode, stop)) return r;
      return dispatchToElement(elem, ev, mode);
    case GUI_ROUTE_BUBBLE:
      for (GuiElement* e = elem; e; e = e->parent) {
        if (int r = dispatchToElement(e, ev, mode)) return r;
        // The test follows the dispatch, so stop itself still receives the event.
        if (e == stop) break;
      }
      return GUI_NOT_HANDLED;
    case GUI_ROUTE_ELEMENT:
      return dispatchToElement(elem, ev, mode);
    case GUI_ROUTE_DEPTH_FIRST: {
      int r = dispatchToElement(elem, ev, mode);
      // Only this subtree is skipped: returning not handled lets the caller's loop go on to the
      // next sibling.
      if (r == GUI_HANDLED_SKIP_CHILDREN) return GUI_NOT_HANDLED;
      if (r) return r;
      return send_to_children(ev, elem, mode);
    }
  }
  return GUI_NOT_HANDLED;
}

BaseGuiElement* hit_test(BaseGuiElement* base, float x, float y) {
  GuiElement* root = static_cast<GuiElement*>(base);
  if (!root) return nullptr;
  NewGuiHittestEvent ev(x, y);
  if (!dispatchToElement(root, ev, GUI_ROUTE_DEPTH_FIRST)) send_to_children(ev, root, GUI_ROUTE_DEPTH_FIRST);
  return ev.result;
}
