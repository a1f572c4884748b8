// Small GUI fixtures: a plain element class, recording listeners, a selector and
// an animator of our own, and synthetic input pushed through the input queue.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/input.h"
#include "gameobj_api/gameobjApi.h"
#include "gui/guiApi.h"
#include "gui/guiRuntime.h"

namespace guitest {

// What listeners and the module's tooltip entries heard, in order.
inline std::vector<std::string> heard;

// Listeners, probes and tooltip entries write to the same list, so tests can also compare the
// order between them.
inline void note(const std::string& s) { heard.push_back(s); }

// The recording helpers cast GuiElement pointers to this class without a check to get the name.
// Elements they see must therefore be TestElements.
class TestElement : public GuiElement {
 public:
  std::string name;
  bool interactive = true;
  bool skip = false;
  // Optional flag owned by the test, set when the element dies; it must outlive the element.
  bool* deleted = nullptr;

  // Outer and inner rectangle start out the same; a test that needs padding, such as the slider's
  // track, sets innerRect afterwards.
  explicit TestElement(std::string n = "", vec4f r = v_zero()) : name(std::move(n)) { rect = r; innerRect = r; }
  ~TestElement() override {
    if (deleted) *deleted = true;
  }
  bool isInteractive() override { return interactive; }
  bool skipHitTest() override { return skip; }

  // The new element belongs to the tree and is freed by delete_tree, so the returned pointer is
  // for access only.
  TestElement* child(std::string n, vec4f r) {
    auto* c = new TestElement(std::move(n), r);
    addChild(c);
    return c;
  }
  // Records every list's calls as "<name>.<list>(args)".
  void listen();
};

// Frees a test tree: the module owns children, so the test does.
inline void delete_tree(GuiElement* e) {
  if (!e) return;
  // Children go before their parent, whose list is still being read. A test that deletes an
  // element itself must first take it out of its parent's list, or it would be freed twice here.
  for (GuiElement* c : e->children) delete_tree(c);
  delete e;
}

// The listener types differ in the arguments of their list. Each keeps a finished text and appends
// the arguments, as in "b.click(b,1)" for element b and button 1.
struct NoteListener0 : GuiListener<> {
  std::string text;
  explicit NoteListener0(std::string t) : text(std::move(t)) {}
  void invoke() override { note(text); }
};
struct NoteListenerBool : GuiListener<bool> {
  std::string text;
  explicit NoteListenerBool(std::string t) : text(std::move(t)) {}
  void invoke(bool b) override { note(text + "(" + (b ? "1" : "0") + ")"); }
};
struct NoteListenerClick : GuiListener<GuiElement*, int> {
  std::string text;
  explicit NoteListenerClick(std::string t) : text(std::move(t)) {}
  void invoke(GuiElement* e, int key) override {
    note(text + "(" + static_cast<TestElement*>(e)->name + "," + std::to_string(key) + ")");
  }
};
struct NoteListenerElem : GuiListener<GuiElement*> {
  std::string text;
  explicit NoteListenerElem(std::string t) : text(std::move(t)) {}
  void invoke(GuiElement* e) override { note(text + "(" + static_cast<TestElement*>(e)->name + ")"); }
};

// Defined here because it needs the listener types above. The name is copied into each text, so
// later renaming has no effect, and a second call would record each report twice.
inline void TestElement::listen() {
  onPressed.add(new NoteListener0(name + ".pressed"));
  onReleased.add(new NoteListener0(name + ".released"));
  onClickChecked.add(new NoteListenerBool(name + ".clickChecked"));
  onCheckedChanged.add(new NoteListenerBool(name + ".checkedChanged"));
  onClick.add(new NoteListenerClick(name + ".click"));
  onValueChanged.add(new NoteListenerElem(name + ".valueChanged"));
}

// A behaviour that logs what it sees and answers with a fixed result.
class ProbeBehavior : public NewGuiEventHandler {
 public:
  std::string name;
  // Steers the walk: 0 lets it go on, 1 ends it, and 2 in a depth-first walk leaves out the
  // element's children.
  int result;
  ProbeBehavior(std::string n, int mask_, int r) : NewGuiEventHandler(mask_), name(std::move(n)), result(r) {}
  int handleEvent(NewGuiEvent& ev, GuiElement* elem, int mode) override {
    // Gives "<probe>:<element>:<type>" with the event type as its number, so "h:a:16" means that
    // probe h saw a mouse enter on a.
    note(name + ":" + static_cast<TestElement*>(elem)->name + ":" + std::to_string(ev.type));
    return result;
  }
};

// Matches elements by name (empty: all) with a fixed specificity.
class NameSelector : public GuiSelector {
 public:
  std::string match;
  int weight;
  bool* deleted = nullptr;
  NameSelector(std::string m, int s, bool* del = nullptr) : match(std::move(m)), weight(s), deleted(del) {}
  ~NameSelector() override {
    if (deleted) *deleted = true;
  }
  // The weight plays no part here; it is what specificity() returns.
  bool matches(GuiElement* e) override { return match.empty() || static_cast<TestElement*>(e)->name == match; }
  int specificity() override { return weight; }
};

// Returns start + (target - start) * 0.5 whatever the step; counts live animators.
inline int live_animators = 0;
class HalfwayAnimator : public GuiAnimator {
 public:
  vec4f start = v_zero();
  HalfwayAnimator() { ++live_animators; }
  ~HalfwayAnimator() override { --live_animators; }
  void setStartValue(vec4f v) override { start = v; }
  // Ignoring dt makes results exact: from 0 to 8 gives 4 for any step. The start is not moved
  // along, so repeated calls give the same value until setStartValue is called.
  vec4f value(vec4f target, float dt) override { return v_add(start, v_mul(v_sub(target, start), 0.5f)); }
};
// created counts the animators asked for, and live_animators those not yet destroyed. Together
// they show both needless creation and missing deletion.
class HalfwayTransition : public GuiTransition {
 public:
  int created = 0;
  GuiAnimator* createAnimator() override {
    ++created;
    return new HalfwayAnimator;
  }
};

// Property chains, head first.
template <class T>
BaseGuiProperty* prop(int id, const T& v, BaseGuiProperty* next = nullptr) {
  auto* p = new GuiProperty<T>(id, v);
  // The new property goes in front, so nested calls read in chain order: prop(1, a, prop(2, b))
  // yields 1, then 2. The chain is allocated with new and passes to whoever receives it.
  p->next = next;
  return p;
}
inline BaseGuiProperty* names_prop(const std::string& names, BaseGuiProperty* next = nullptr) {
  return prop(GUI_PROP_BEHAVIORS, String(names.data(), int(names.size())), next);
}
inline BaseGuiProperty* transition_prop(GuiTransition* t, const std::string& slots, BaseGuiProperty* next = nullptr) {
  GuiTransitionValue v;
  v.transition = t;
  v.slots = String(slots.data(), int(slots.size()));
  return prop(GUI_PROP_TRANSITION, v, next);
}

// Takes two corners, not a corner and a size: rc(10, 10, 50, 50) is 40 wide.
inline vec4f rc(float x0, float y0, float x1, float y1) { return v_make(x0, y0, x1, y1); }

// An input event as the queue would deliver it.
inline NewGuiInputEvent input(int kind, int key, float x, float y, int flags, int type) {
  // Zeroes the fields that are not set below, so no stray values reach the handler.
  InputEvent in{};
  in.kind = kind;
  in.key = key;
  in.x = x;
  in.y = y;
  in.flags = flags;
  return NewGuiInputEvent(in, type);
}

// The module's tooltip entries, recorded.
inline void record_show_tooltip(const String& text, vec4f r) {
  // Of the rectangle only the left edge is kept, cut to a whole number; that is enough to tell
  // which element the tooltip belongs to.
  note(std::string("show(") + text.c_str() + "," + std::to_string(int(v_getx(r))) + ")");
}
inline void record_hide_tooltip() { note("hide"); }

// Base of the GUI tests. Input queue, keyboard state, registry and tooltip entries are global, so
// SetUp and TearDown bring them to a known state. Derived fixtures call GuiTest::SetUp first and
// GuiTest::TearDown last.
class GuiTest : public ::testing::Test {
 protected:
  int bb_wd = 800, bb_ht = 600;
  bool fullscreen = false;
  void SetUp() override {
    heard.clear();
    // Runs before each test; repeating it does no harm because the registry keeps the first
    // handler for a name.
    register_std_behaviors();
    // The input code is given the addresses of these members, not their values, so a test could
    // change the window size by assignment.
    set_input_host_state(&bb_wd, &bb_ht, &fullscreen);
    BYTE zero[256] = {};
    // Keys must read as released before input is initialised, or state left by an earlier test
    // would count as held.
    SetKeyboardState(zero);
    init_input(nullptr);
    reset_input_frame();
    gameobj::set<GF_show_tooltip>(&record_show_tooltip);
    gameobj::set<GF_hide_tooltip>(&record_hide_tooltip);
  }
  void TearDown() override {
    gameobj_funcs[GF_show_tooltip] = nullptr;
    gameobj_funcs[GF_hide_tooltip] = nullptr;
    // A test may end with a button still down, so the Windows mouse capture is given up here.
    ReleaseCapture();
    BYTE zero[256] = {};
    SetKeyboardState(zero);
    reset_input_frame();
  }
  // Buttons held in the keyboard state, so that queued events carry their flags.
  static void hold(bool left, bool right = false) {
    // The whole keyboard state is replaced, so any other key a test had set is released too.
    BYTE ks[256] = {};
    ks[VK_LBUTTON] = left ? 0x80 : 0;
    ks[VK_RBUTTON] = right ? 0x80 : 0;
    SetKeyboardState(ks);
  }
  static void move(float x, float y) { push_input_event(INPUT_MOUSE_MOVE, 0, 0, 0, x, y); }
  static void press(int button, float x, float y) {
    // Must come before the push: the event takes its held-button flags from the keyboard state at
    // that moment.
    hold(button == 1, button == 2);
    push_input_event(INPUT_BUTTON_DOWN, button, 0, 0, x, y);
  }
  static void release(int button) {
    hold(false);
    // The zero coordinates are not used as a position; a button going up is placed at the last
    // known mouse position.
    push_input_event(INPUT_BUTTON_UP, button, 0, 0, 0, 0);
  }
};

}  // namespace guitest
