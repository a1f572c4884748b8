// The module's style sheets: the property slots its screens give a meaning to, and a
// builder of a sheet's property chain in the order given:
// PropertyChain().add(SLOT_A, a).add(SLOT_B, b).head.
#pragma once
#include "gui/guiApi.h"

namespace gobj {

enum StyleSlot {
  SLOT_BACKGROUND = 4,   // colour of the element's box (premultiplied)
  SLOT_FONT_SIZE = 12,   // label height in layout units
  SLOT_TEXT_COLOR = 13,  // label colour
  SLOT_RADII = 21,       // corner radii in layout units
};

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
