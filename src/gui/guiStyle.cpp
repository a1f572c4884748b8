// Style sheets: selector-matched property chains applied in order of specificity,
// behaviours attached from sheets, and the animators started when a restyle
// changes an element's slots. Owns the module's exported styles.
#include "gui/guiApi.h"

GuiStyle common_style, spells_style, tooltip_style;

GuiStyle::Sheet::~Sheet() {
  delete selector;
  delete properties;
  selector = nullptr;
  properties = nullptr;
}

void GuiStyle::addSheet(GuiSelector* selector, BaseGuiProperty* chain) {
  Sheet& s = sheets.push_back();
  s.selector = selector;
  s.properties = chain;
  s.specificity = selector ? selector->specificity() : 0;
}

namespace {
// Indices of one element's matching sheets; kept between calls.
DynArray<int> matched_sheets;

int compare_sheets(void* context, const void* a, const void* b) {
  const GuiStyle* style = static_cast<const GuiStyle*>(context);
  int ia = *static_cast<const int*>(a), ib = *static_cast<const int*>(b);
  int sa = style->sheets[ia].specificity, sb = style->sheets[ib].specificity;
  if (sa != sb) return sa < sb ? -1 : 1;
  return ia < ib ? -1 : (ia > ib ? 1 : 0);
}

// Names are zero-terminated, the list ends with an empty name (or the record's end).
// The behaviours are attached once the new slots are in place: what their attach
// sets (own values) then stays, and starts from the sheets' values.
void collect_sheet_behaviors(DynArray<NewGuiEventHandler*>& out, const String& names) {
  const char* p = names.c_str();
  const char* end = p + names.length();
  while (p < end && *p) {
    if (NewGuiEventHandler* h = get_behavior(p)) out.push_back(h);
    p += std::strlen(p) + 1;
  }
}

void apply_transition(GuiTransition* transitions[NUM_GUI_PROPS], const GuiTransitionValue& tv) {
  const unsigned char* s = reinterpret_cast<const unsigned char*>(tv.slots.c_str());
  int n = tv.slots.length();
  if (n == 0) {
    for (int i = 0; i < NUM_GUI_PROPS; ++i) transitions[i] = tv.transition;
    return;
  }
  for (; n > 0; --n, ++s) {
    G_ASSERT_FILE(*s>0 && *s<=NUM_GUI_PROPS, "guiRuntime");
    transitions[*s - 1] = tv.transition;
  }
}
}  // namespace

void GuiStyle::restyle(GuiElement* elem, bool force) {
  if (!elem) return;
  if (!force && !elem->needsRestyle) {
    for (GuiElement* c : elem->children) restyle(c, false);
    return;
  }

  matched_sheets.clear();
  for (int i = 0; i < sheets.size(); ++i)
    if (sheets[i].selector && sheets[i].selector->matches(elem)) matched_sheets.push_back(i);
  matched_sheets.sort(compare_sheets, this);

  uintptr_t table[NUM_GUI_PROPS];
  GuiTransition* transitions[NUM_GUI_PROPS] = {};
  for (int i = 0; i < NUM_GUI_PROPS; ++i) table[i] = elem->isOwnSlot(i) ? elem->slots[i] : 0;

  DynArray<NewGuiEventHandler*> attach;
  for (int si : matched_sheets) {
    for (BaseGuiProperty* p = sheets[si].properties; p; p = p->next) {
      if (p->id == GUI_PROP_BEHAVIORS)
        collect_sheet_behaviors(attach, static_cast<GuiProperty<String>*>(p)->value);
      else if (p->id == GUI_PROP_TRANSITION)
        apply_transition(transitions, static_cast<GuiProperty<GuiTransitionValue>*>(p)->value);
      else if (p->id >= 0 && p->id < NUM_GUI_PROPS && !(table[p->id] & 1))
        table[p->id] = reinterpret_cast<uintptr_t>(p);
    }
  }

  bool changed = false;
  for (int i = 0; i < NUM_GUI_PROPS; ++i) changed |= table[i] != elem->slots[i];
  if (changed) {
    vec4f before[NUM_GUI_PROPS];
    elem->collectValues(before);
    for (GuiAnimator*& a : elem->animators) {
      delete a;
      a = nullptr;
    }
    for (int i = 0; i < NUM_GUI_PROPS; ++i) elem->slots[i] = table[i];
    for (int i = 0; i < NUM_GUI_PROPS; ++i) {
      if (!gui_prop_info[i].animatable || !transitions[i]) continue;
      GuiAnimator* a = transitions[i]->createAnimator();
      elem->animators[i] = a;
      if (a) a->setStartValue(before[i]);
    }
  }
  for (NewGuiEventHandler* h : attach) elem->addBehavior(h);

  elem->needsRestyle = false;
  for (GuiElement* c : elem->children) restyle(c, true);
}
