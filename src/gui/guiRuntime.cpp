// The destruction queues of GUI screens and elements: objects queued while events
// are routed die together at the end of the update step.
#include "gui/guiRuntime.h"

DynArray<BaseGuiScreen*> queued_gui_screens;
DynArray<BaseGuiElement*> queued_gui_elements;

template <class T>
static void queue_once(DynArray<T*>& queue, T* obj) {
  if (!obj) return;
  for (T* q : queue)
    if (q == obj) return;
  queue.push_back(obj);
}

void queue_destruction(BaseGuiElement* elem) { queue_once(queued_gui_elements, elem); }
void queue_destruction(BaseGuiScreen* screen) { queue_once(queued_gui_screens, screen); }

// Destructors may queue more: screens and elements queued while screens die, and
// elements queued while elements die, go in this call; screens queued by dying
// elements wait for the next one.
void destroy_queued_gui_elements() {
  for (int i = 0; i < queued_gui_screens.size(); ++i) delete queued_gui_screens[i];
  queued_gui_screens.clear();
  for (int i = 0; i < queued_gui_elements.size(); ++i) delete queued_gui_elements[i];
  queued_gui_elements.clear();
}
