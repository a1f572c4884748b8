// GUI elements: own property values and their setters, effective and animated
// values, the restyle marks, children and attached behaviours.
#include <cstring>

#include "game/mainLoop.h"
#include "gui/guiApi.h"

// Stores each element's property values in a table of slots and keeps its children, behaviours and
// animators. Setters go through set_own, which writes a record owned by the element and marks it
// for restyling. GuiStyle::restyle later fills the remaining slots from sheets and replaces the
// animators. Getters read whatever record a slot holds and pick the cast by gui_prop_info.
// Destruction first clears the pointers that live screens hold to the element.
GuiElement::~GuiElement() {
  forget_gui_element(this);
  delete ownedProps;
  ownedProps = nullptr;
  for (GuiAnimator*& a : animators) {
    delete a;
    a = nullptr;
  }
}

void GuiElement::addChild(GuiElement* child) {
  child->parent = this;
  children.push_back(child);
}

void GuiElement::addOwnProperty(BaseGuiProperty* prop) {
  prop->next = ownedProps;
  ownedProps = prop;
  // The low bit marks the record as the element's own. GuiStyle::restyle carries tagged slots over
  // and lets sheets fill only untagged ones, so without the tag the next restyle would drop the
  // value.
  slots[prop->id] = reinterpret_cast<uintptr_t>(prop) | 1;
}

// The parent is marked too because restyling an element forces all its children, so siblings are
// matched against the selectors again as well.
void GuiElement::markNeedsRestyle() {
  needsRestyle = true;
  if (parent) parent->needsRestyle = true;
}

namespace {
bool same_value(bool a, bool b) { return a == b; }
bool same_value(double a, double b) { return a == b; }
// The mask has one bit per lane, so 0xF means that all four are equal.
bool same_value(vec4f a, vec4f b) { return v_signmask(v_cmp_eq(a, b)) == 0xF; }

template <class T>
void set_own(GuiElement* e, int slot, const T& v, bool quiet) {
  if (e->isOwnSlot(slot)) {
    auto* p = static_cast<GuiProperty<T>*>(e->slotProp(slot));
    if (same_value(p->value, v)) return;
    p->value = v;
  } else {
    // A first own value is stored even when it equals the sheet's, because from now on it must
    // override the sheets.
    e->addOwnProperty(new GuiProperty<T>(slot, v));
  }
  // A quiet change is visible to getters at once but does not ask for selectors to be matched
  // again.
  if (!quiet) e->markNeedsRestyle();
}
}  // namespace

void GuiElement::setPressed(bool v, bool quiet) { set_own(this, GUI_PROP_PRESSED, v, quiet); }
void GuiElement::setChecked(bool v, bool quiet) { set_own(this, GUI_PROP_CHECKED, v, quiet); }
void GuiElement::setHover(bool v, bool quiet) { set_own(this, GUI_PROP_HOVER, v, quiet); }
void GuiElement::setValue(double v, bool quiet) { set_own(this, GUI_PROP_VALUE, v, quiet); }
void GuiElement::setMargins(vec4f v, bool quiet) { set_own(this, GUI_PROP_MARGINS, v, quiet); }

bool GuiElement::getBool(int slot) const {
  BaseGuiProperty* p = slotProp(slot);
  return p && gui_prop_info[slot].kind == GPK_BOOL ? static_cast<GuiProperty<bool>*>(p)->value : false;
}

double GuiElement::getDouble(int slot) const {
  BaseGuiProperty* p = slotProp(slot);
  // The kind is checked before the cast: a slot of another kind gives 0, while an empty double
  // slot gives its default, such as 1 for slot 31.
  if (gui_prop_info[slot].kind != GPK_DOUBLE) return 0;
  return p ? static_cast<GuiProperty<double>*>(p)->value : gui_prop_info[slot].defD;
}

String GuiElement::getTooltipText() const {
  BaseGuiProperty* p = slotProp(GUI_PROP_TOOLTIP);
  return p ? static_cast<GuiProperty<String>*>(p)->value : String();
}

// The value of a record as a vector by the slot's kind.
static vec4f prop_as_float4(int slot, const BaseGuiProperty* p) {
  switch (gui_prop_info[slot].kind) {
    case GPK_FLOAT: return v_splats(static_cast<const GuiProperty<float>*>(p)->value);
    case GPK_COLOR: return color_to_vec4f(static_cast<const GuiProperty<D3dColor>*>(p)->value);
    case GPK_FLOAT4: return static_cast<const GuiProperty<vec4f>*>(p)->value;
    case GPK_BOOL: return v_splats(static_cast<const GuiProperty<bool>*>(p)->value ? 1.0f : 0.0f);
    case GPK_DOUBLE: return v_splats(float(static_cast<const GuiProperty<double>*>(p)->value));
    default: return v_zero();
  }
}

vec4f GuiElement::getFloat4(int slot) const {
  if (BaseGuiProperty* p = slotProp(slot)) return prop_as_float4(slot, p);
  return v_ldu(gui_prop_info[slot].def);
}

vec4f GuiElement::getAnimatedFloat4(int slot) const {
  vec4f target = getFloat4(slot);
  return animators[slot] ? animators[slot]->value(target, time_dt) : target;
}

// GuiStyle::restyle calls this before it replaces the slots, so new animators can start from the
// old values.
void GuiElement::collectValues(vec4f out[NUM_GUI_PROPS]) const {
  for (int i = 0; i < NUM_GUI_PROPS; ++i) {
    BaseGuiProperty* p = slotProp(i);
    out[i] = p ? prop_as_float4(i, p) : v_zero();
  }
}

bool GuiElement::hasBehavior(const NewGuiEventHandler* handler) const {
  for (NewGuiEventHandler* h : behaviors)
    if (h == handler) return true;
  return false;
}

int GuiElement::addBehavior(NewGuiEventHandler* handler) {
  if (!handler) return 0;
  for (int i = 0; i < behaviors.size(); ++i)
    if (behaviors[i] == handler) return i;
  behaviors.push_back(handler);
  handler->attach(this);
  // dispatchToElement tests this combined mask first, so a handler's events would not arrive
  // without its bits here.
  eventMask |= handler->mask;
  return behaviors.size() - 1;
}

bool GuiElement::addBehavior(const char* name) {
  NewGuiEventHandler* h = get_behavior(name);
  if (!h) return false;
  addBehavior(h);
  return true;
}
