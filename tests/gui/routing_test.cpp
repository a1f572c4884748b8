// Event routing: the four send_event walks, hit tests and their edges, hover and
// capture from queued input, key input, tooltips, reset and the destruction queue.
#include "gui_fixture.h"
#include "render/d3dSize.h"

using namespace guitest;

namespace {

// The tree is small but has nesting, siblings and gaps, so the walks differ in their order and
// points can hit a leaf, a parent, the root or nothing.
class Routing : public GuiTest {
 protected:
  // root (0,0)-(100,100) > a (10,10)-(50,50) > a1 (20,20)-(30,30); b (60,10)-(90,50)
  TestElement* root = new TestElement("root", rc(0, 0, 100, 100));
  // Each initialiser uses a member declared above it, so the order root, a, a1 must be kept.
  TestElement* a = root->child("a", rc(10, 10, 50, 50));
  TestElement* a1 = a->child("a1", rc(20, 20, 30, 30));
  TestElement* b = root->child("b", rc(60, 10, 90, 50));
  BaseGuiScreen screen;

  void SetUp() override {
    GuiTest::SetUp();
    // Without the box handler none of these elements would be hit. It takes index 0 on each, ahead
    // of any probe a test adds.
    for (TestElement* e : {root, a, a1, b}) e->addBehavior(&gui_hittest_box_handler);
    screen.root = root;
  }
  void TearDown() override {
    delete_tree(root);
    GuiTest::TearDown();
  }
};

TEST_F(Routing, SendEventWalks) {
  // Answers 0 so that the walk is never cut short and its full order is recorded.
  ProbeBehavior pass("p", GUI_EV_NOTIFY, 0);
  for (TestElement* e : {root, a, a1, b}) e->addBehavior(&pass);
  NewGuiNotifyEvent ev(7);
  struct Case {
    int mode;
    BaseGuiElement* from;
    BaseGuiElement* stop;
    const char* order;
  } cases[] = {
      {GUI_ROUTE_ANCESTORS_FIRST, a1, nullptr, "root a a1"},
      {GUI_ROUTE_ANCESTORS_FIRST, a1, a, "a a1"},
      {GUI_ROUTE_BUBBLE, a1, nullptr, "a1 a root"},
      {GUI_ROUTE_BUBBLE, a1, a, "a1 a"},
      {GUI_ROUTE_ELEMENT, a, nullptr, "a"},
      {GUI_ROUTE_DEPTH_FIRST, root, nullptr, "root a a1 b"},
  };
  for (const Case& c : cases) {
    heard.clear();
    EXPECT_EQ(send_event(ev, c.from, c.mode, c.stop), 0);
    std::string order;
    // Cuts the element name out of an entry: in "p:a1:1" the last colon is at 4, so two characters
    // from position 2 give "a1".
    for (auto& h : heard) order += (order.empty() ? "" : " ") + h.substr(2, h.rfind(':') - 2);
    EXPECT_EQ(order, c.order) << "mode " << c.mode;
  }
  EXPECT_EQ(send_event(ev, nullptr, GUI_ROUTE_ELEMENT, nullptr), 0);
}

TEST_F(Routing, DepthFirstSkipsChildrenOnTwoAndStopsOnOne) {
  // The answer 2 on a hides a1 but does not end the walk; the 1 on b does, and it becomes the
  // result of send_event. The probe on a1 exists to show that it stays silent.
  ProbeBehavior skip("s", GUI_EV_NOTIFY, 2), stop("t", GUI_EV_NOTIFY, 1);
  a->addBehavior(&skip);
  b->addBehavior(&stop);
  ProbeBehavior seen("v", GUI_EV_NOTIFY, 0);
  a1->addBehavior(&seen);
  NewGuiNotifyEvent ev(1);
  EXPECT_EQ(send_event(ev, root, GUI_ROUTE_DEPTH_FIRST, nullptr), 1);
  EXPECT_EQ(heard, (std::vector<std::string>{"s:a:1", "t:b:1"})) << "a1 skipped, walk went on to b";
}

TEST_F(Routing, DispatchOffersOnlyMatchingMasksInAttachOrder) {
  ProbeBehavior other("o", GUI_EV_WHEEL, 1), first("f", GUI_EV_NOTIFY, 0), second("g", GUI_EV_NOTIFY, 1),
      third("h", GUI_EV_NOTIFY, 1);
  // With the box handler at index 0, other is at 1 and first at 2. Of these, other is passed over
  // for its mask, first lets the event through, and second answers 1, so third is never asked.
  for (ProbeBehavior* p : {&other, &first, &second, &third}) b->addBehavior(p);
  EXPECT_EQ(b->addBehavior(&first), 2) << "attached once; its index";
  EXPECT_EQ(b->behaviors.size(), 5);
  NewGuiNotifyEvent ev(1);
  EXPECT_EQ(dispatchToElement(b, ev, GUI_ROUTE_ELEMENT), 1);
  EXPECT_EQ(heard, (std::vector<std::string>{"f:b:1", "g:b:1"}));
  // No attached behaviour has this type in its mask, so the element drops the event without
  // calling a handler.
  NewGuiEvent tip(GUI_EV_TOOLTIP);
  EXPECT_EQ(dispatchToElement(b, tip, GUI_ROUTE_ELEMENT), 0) << "not in the element's mask";
}

TEST_F(Routing, HitTestEdgesAndChildrenOutsideTheirParent) {
  TestElement* out = a->child("out", rc(45, 60, 55, 70));  // below a
  out->addBehavior(&gui_hittest_box_handler);
  // Left and top edges are outside, right and bottom edges inside: x = 20 misses a1, which starts
  // there, while (30,30) still hits it. A child counts even outside its parent, so (50,65) finds
  // out although a ends at y = 50.
  struct Case {
    float x, y;
    GuiElement* hit;
  } cases[] = {
      {25, 25, a1},  {20, 25, a},     {30, 30, a1}, {10, 25, root}, {50, 50, a},
      {50, 65, out}, {0, 0, nullptr}, {95, 95, root}, {75, 30, b},
  };
  for (const Case& c : cases)
    EXPECT_EQ(hit_test(root, c.x, c.y), c.hit) << c.x << "," << c.y;
  // Skipping affects the element itself, not its subtree: the point falls through to the parent,
  // or to a child that covers it.
  a->skip = true;
  EXPECT_EQ(hit_test(root, 15, 15), root) << "a skipped: transparent";
  EXPECT_EQ(hit_test(root, 25, 25), a1) << "its children still count";
}

TEST_F(Routing, HoverFollowsTheMouseAndLeavesWithNoEnterOverNothing) {
  ProbeBehavior hover("h", GUI_EV_MOUSE_ENTER | GUI_EV_MOUSE_LEAVE, 1);
  for (TestElement* e : {root, a, a1, b}) e->addBehavior(&hover);
  move(15, 15);
  // Still inside a, so no second enter is heard. The single "hide" shows that the tooltip pass
  // runs once per processInput, not once per event.
  move(16, 16);
  move(75, 20);
  screen.processInput();
  EXPECT_EQ(heard, (std::vector<std::string>{"h:a:16", "h:a:32", "h:b:16", "hide"}));
  EXPECT_EQ(screen.hovered, b);
  heard.clear();
  // b is still hovered but is not part of the new tree. It must get its leave event all the same,
  // and since (70,70) lies outside a, nothing is entered.
  screen.root = a;  // the mouse over nothing of this tree
  move(70, 70);
  screen.processInput();
  EXPECT_EQ(heard, (std::vector<std::string>{"h:b:32", "hide"}));
  EXPECT_EQ(screen.hovered, nullptr);
  screen.root = root;
}

// The module may destroy a hovered or captured element (or the root) between
// updates: the screen forgets it instead of sending it the next event.
TEST_F(Routing, DestroyedElementIsForgottenByTheScreen) {
  ProbeBehavior probe("p", GUI_EV_MOUSE_ENTER | GUI_EV_MOUSE_LEAVE | GUI_EV_BUTTON_DOWN | GUI_EV_MOUSE_MOVE, 1);
  b->addBehavior(&probe);
  move(75, 20);
  press(1, 75, 20);
  screen.processInput();
  ASSERT_EQ(screen.hovered, b);
  ASSERT_EQ(screen.captured, b);
  // Deleting an element does not take it out of its parent's list. Left there, it would be reached
  // by the next walk and freed again in TearDown.
  for (int i = 0; i < root->children.size(); ++i)
    if (root->children[i] == b) root->children.remove(i, 1);
  delete b;
  b = nullptr;
  EXPECT_EQ(screen.hovered, nullptr);
  EXPECT_EQ(screen.captured, nullptr);
  heard.clear();
  move(76, 21);
  // With hover and capture already forgotten, the reset has nobody to send a leave to. The move
  // queued before it then lands on root, which has no probe.
  screen.resetState();
  screen.processInput();
  EXPECT_EQ(heard, (std::vector<std::string>{"hide"}));
  // A second screen shows that a destroyed root is cleared too, not just hovered and captured
  // elements.
  BaseGuiScreen other;
  other.root = a1;
  a->children.clear();
  delete a1;
  a1 = nullptr;
  EXPECT_EQ(other.root, nullptr);
}

TEST_F(Routing, CaptureKeepsTheEventsOnThePressedElementUntilRelease) {
  // The mask covers the types from 16 to 512. In the expected list 16 is enter, 32 leave, 64
  // button up, 128 button down and 256 move.
  ProbeBehavior probe("x", 0x3F0, 1);
  for (TestElement* e : {a, a1, b}) e->addBehavior(&probe);
  move(15, 15);    // enter a
  press(1, 15, 15);  // a captured
  move(75, 20);    // over b, button held
  move(76, 21);
  release(1);      // up at the stored position, over b
  move(77, 22);    // now b becomes hovered
  screen.processInput();
  // While a is captured it gets its leave event and still receives the moves over b and the button
  // up; b hears nothing until the next move after the release.
  EXPECT_EQ(heard, (std::vector<std::string>{"x:a:16", "x:a:256", "x:a:128", "x:a:32", "x:a:256", "x:a:256",
                                             "x:a:64", "x:b:16", "x:b:256", "hide"}));
  EXPECT_EQ(screen.captured, nullptr);
  EXPECT_EQ(screen.hovered, b);
}

TEST_F(Routing, CapturedElementRegainsHoverWhenTheMouseComesBack) {
  ProbeBehavior probe("x", GUI_EV_MOUSE_ENTER | GUI_EV_MOUSE_LEAVE, 1);
  for (TestElement* e : {a, b}) e->addBehavior(&probe);
  move(15, 15);
  press(1, 15, 15);
  move(75, 20);
  // The button is still down, so a is entered again as the captured element, and b has heard
  // neither enter nor leave in between.
  move(16, 16);
  screen.processInput();
  EXPECT_EQ(heard, (std::vector<std::string>{"x:a:16", "x:a:32", "x:a:16", "hide"}));
  EXPECT_EQ(screen.captured, a);
  EXPECT_EQ(screen.hovered, a);
}

TEST_F(Routing, KeysGoDepthFirstWithoutCaptureAndBubbleFromTheCapture) {
  ProbeBehavior keys("k", GUI_EV_KEY_INPUT, 0);
  for (TestElement* e : {root, a, a1, b}) e->addBehavior(&keys);
  move(150, 150);  // outside everything: no target
  push_input_event(INPUT_KEY_DOWN, 'Q', 0, 0, -1, -1);
  screen.processInput();
  // Type 4 is key input. With no target the whole tree is offered the key, parents first, for as
  // long as the handlers answer 0.
  EXPECT_EQ(heard, (std::vector<std::string>{"k:root:4", "k:a:4", "k:a1:4", "k:b:4", "hide"}));
  heard.clear();
  NewGuiInputEvent key = input(INPUT_KEY_UP, 'Q', 0, 0, 0, 0);
  // Passing a1 as the target stands in for a capture. The call skips the queue and the tooltip
  // pass, so no "hide" follows.
  screen.processInputEvent(key, a1);
  EXPECT_EQ(heard, (std::vector<std::string>{"k:a1:4", "k:a:4", "k:root:4"}));
}

TEST_F(Routing, ScreenWithoutRootDropsInputAndSkipsTheTooltipPass) {
  screen.root = nullptr;
  move(15, 15);
  screen.processInput();
  EXPECT_TRUE(heard.empty());
  // The events are taken from the queue even without a root, so old input does not pile up and
  // reach a screen that gets its root later.
  EXPECT_FALSE(getEvent(nullptr)) << "drained";
}

TEST_F(Routing, TooltipPassShowsTheInnermostTextOrHides) {
  // Both parts are needed: the behaviour answers the tooltip event, and the property supplies the
  // text.
  auto tip = [](TestElement* e, const char* text) {
    e->addBehavior("tooltip_box");
    e->addOwnProperty(new GuiProperty<String>(GUI_PROP_TOOLTIP, String(text)));
  };
  tip(root, "");
  tip(a, "about a");
  tip(a1, "");
  move(15, 15);
  screen.processInput();
  // a1 is the innermost tooltip box and answers with an empty text. That ends the search with a
  // hide; the text of its parent a is not used instead.
  move(25, 25);
  screen.processInput();
  move(75, 20);  // b has no tooltip box; root answers with its empty text
  screen.processInput();
  EXPECT_EQ(heard, (std::vector<std::string>{"show(about a,10)", "hide", "hide"}));
  heard.clear();
  // A non-interactive element does not answer, so the question goes on to root, whose text is
  // empty.
  a->interactive = false;
  move(15, 15);
  screen.processInput();
  EXPECT_EQ(heard, (std::vector<std::string>{"hide"})) << "root answers 1 with empty text";
}

TEST_F(Routing, ResetStateSendsLeaveAndForgetsCapture) {
  ProbeBehavior probe("x", GUI_EV_MOUSE_ENTER | GUI_EV_MOUSE_LEAVE, 1);
  a->addBehavior(&probe);
  move(15, 15);
  press(1, 15, 15);
  screen.processInput();
  ASSERT_EQ(screen.captured, a);
  heard.clear();
  // The leave is sent at once, without queued input, and resetState runs no tooltip pass.
  screen.resetState();
  EXPECT_EQ(heard, (std::vector<std::string>{"x:a:32"}));
  EXPECT_EQ(screen.captured, nullptr);
  EXPECT_EQ(screen.hovered, nullptr);
}

TEST_F(Routing, UnknownInputKindIsFatal) {
  // The check ends the process, so it runs in a child process that must exit with code 100. The
  // pattern accepts any source position in the message, so edits to the runtime do not break the
  // test.
  EXPECT_EXIT(
      {
        NewGuiInputEvent ev = input(9, 0, 0, 0, 0, 0);
        screen.processInputEvent(ev, a);
      },
      ::testing::ExitedWithCode(100), "guiRuntime\\([0-9]+\\): failed ASSERT\\(!\"unknown input event type\"\\)");
}

struct RestyleNotingScreen : BaseGuiScreen {
  void afterRestyle() override { note("after"); }
};

TEST_F(Routing, GeometryFollowsTheBackBufferAndRestyleAlwaysEndsWithTheHook) {
  // The back buffer size is global. The checks before it is put back are EXPECTs, which carry on
  // after a failure, so the old size is restored in any case.
  int wd = d3d_wd, ht = d3d_ht;
  d3d_wd = 640;
  d3d_ht = 480;
  screen.setGeometry();
  EXPECT_FLOAT_EQ(v_getz(root->rect), 640.0f);
  EXPECT_FLOAT_EQ(v_getw(root->rect), 480.0f);
  // 0.48 goes with the height, 480 / 1000, and not with the width of 640.
  EXPECT_FLOAT_EQ(root->uiScale, 0.48f);
  d3d_wd = wd;
  d3d_ht = ht;

  RestyleNotingScreen s;
  // The hook must run even when there is nothing to style, so code that relies on it needs no
  // special case.
  s.restyle();  // no style, no root
  GuiStyle style;
  // The sheet matches a1 by name and sets property 12 to 3, which restyle must carry over to the
  // element.
  style.addSheet(new NameSelector("a1", 1), prop(12, 3.0f));
  s.style = &style;
  s.root = root;
  s.restyle();
  EXPECT_EQ(heard, (std::vector<std::string>{"after", "after"}));
  EXPECT_FLOAT_EQ(v_getx(a1->getFloat4(12)), 3.0f);
}

// A screen whose destructor queues its elements and one more screen.
struct QueuingScreen : BaseGuiScreen {
  std::vector<GuiElement*> elems;
  BaseGuiScreen* next = nullptr;
  ~QueuingScreen() override {
    note("screen");
    for (GuiElement* e : elems) queue_destruction(e);
    // next is null unless a test sets it; queueing null does nothing.
    queue_destruction(next);
  }
};
struct NotingElement : TestElement {
  BaseGuiScreen* queue_on_death = nullptr;
  explicit NotingElement(std::string n) : TestElement(std::move(n)) {}
  ~NotingElement() override {
    note(name);
    // Queues a screen while the elements are being destroyed, which is the case where the new
    // entry has to wait for the next call.
    queue_destruction(queue_on_death);
  }
};

TEST_F(Routing, DestructionQueueOrderAndDuplicates) {
  auto* e1 = new NotingElement("e1");
  auto* e2 = new NotingElement("e2");
  auto* late = new QueuingScreen;
  auto* inner = new QueuingScreen;
  auto* s = new QueuingScreen;
  s->elems = {e2};
  s->next = inner;
  e2->queue_on_death = late;  // queued while elements die: waits
  queue_destruction(e1);
  // Queueing the same element twice keeps one entry; otherwise it would be deleted twice.
  queue_destruction(e1);
  queue_destruction(s);
  queue_destruction(static_cast<BaseGuiScreen*>(nullptr));
  EXPECT_EQ(queued_gui_elements.size(), 1);
  destroy_queued_gui_elements();
  // Screens go first, including inner, which s queues while it dies. Then come the elements in
  // queue order: e1 was queued by the test and e2 later by the destructor of s.
  EXPECT_EQ(heard, (std::vector<std::string>{"screen", "screen", "e1", "e2"}));
  // late was queued by e2 after the screens were done, so it is still waiting, and the second call
  // destroys it.
  EXPECT_EQ(queued_gui_screens.size(), 1);
  EXPECT_EQ(queued_gui_elements.size(), 0);
  heard.clear();
  destroy_queued_gui_elements();
  EXPECT_EQ(heard, (std::vector<std::string>{"screen"}));
  EXPECT_EQ(queued_gui_screens.size(), 0);
}

}  // namespace
