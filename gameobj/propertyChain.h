// Builds a style sheet's property chain in the order given:
// PropertyChain().add(SLOT_A, a).add(SLOT_B, b).head.
#pragma once
#include "gui/guiApi.h"

namespace gobj {

class PropertyChain {
 public:
  BaseGuiProperty* head = nullptr;
  BaseGuiProperty** tail = &head;
  template <class T>
  PropertyChain& add(int id, const T& v) {
    *tail = new GuiProperty<T>(id, v);
    tail = &(*tail)->next;
    return *this;
  }
};

}  // namespace gobj
