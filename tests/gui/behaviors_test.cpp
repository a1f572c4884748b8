// The standard behaviours with synthetic input: registry, button, checkbox, radio
// group, slider, key box; each reports through the element's listener lists.
#include <cmath>

#include "gui_fixture.h"

using namespace guitest;

namespace {

using Heard = std::vector<std::string>;

// Tests build elements under a 200 by 200 root, queue synthetic input, then call run() and compare
// the strings that the listeners left in heard. Real hit tests and screen routing lie in between,
// so coordinates decide which element an event reaches.
class Behaviors : public GuiTest {
 protected:
  TestElement* root = new TestElement("root", rc(0, 0, 200, 200));
  BaseGuiScreen screen;

  void SetUp() override {
    GuiTest::SetUp();
    // Adding by name needs a filled registry, so this must come after GuiTest::SetUp, which
    // registers the standard behaviours.
    root->addBehavior("solid_box");
    screen.root = root;
  }
  void TearDown() override {
    delete_tree(root);
    GuiTest::TearDown();
  }
  TestElement* make(const char* name, vec4f r, const char* behavior) {
    TestElement* e = root->child(name, r);
    // solid_box makes the element a target for hit tests; the behaviour under test does not have
    // to provide that. The listeners come last, so nothing reported while attaching would reach
    // heard.
    e->addBehavior("solid_box");
    EXPECT_TRUE(e->addBehavior(behavior));
    e->listen();
    return e;
  }
  // Feeds the queue through the screen; tooltip answers are dropped.
  Heard run() {
    screen.processInput();
    Heard out;
    // With no tooltip text in these tests, the tooltip pass at the end of processInput adds a
    // "hide", which would only clutter the expected lists. Clearing heard afterwards means that
    // each run() returns just what its own input caused.
    for (auto& h : heard)
      if (h != "hide") out.push_back(h);
    heard.clear();
    return out;
  }
};

TEST_F(Behaviors, RegistryKeepsTheFirstHandlerForAName) {
  ProbeBehavior other("o", 0, 0);
  NewGuiEventHandler* first = get_behavior("button");
  ASSERT_EQ(first, button_behavior);
  // The registry outlives a single test, so had the second registration won, later tests would get
  // this local probe for "button".
  register_behavior(&other, "button");
  EXPECT_EQ(get_behavior("button"), first);
  EXPECT_EQ(get_behavior("Button"), nullptr) << "names are case-sensitive";
  EXPECT_EQ(get_behavior("solid_box"), &gui_hittest_box_handler);
  for (const char* n : {"checkbox", "radio_button", "tooltip_box", "h_slider"}) EXPECT_NE(get_behavior(n), nullptr) << n;
  TestElement e("e");
  EXPECT_FALSE(e.addBehavior("no_such"));
  // The overload taking a handler returns an index, and 0 is also the index of a first behaviour.
  // The return value alone therefore does not show that nothing was attached; the size and mask
  // checks below do.
  EXPECT_EQ(e.addBehavior(static_cast<NewGuiEventHandler*>(nullptr)), 0);
  EXPECT_EQ(e.behaviors.size(), 0);
  EXPECT_EQ(e.eventMask, 0);
}

// The registry keeps its own copy of a name; a null name or handler registers nothing.
TEST_F(Behaviors, RegistryCopiesNamesAndIgnoresNulls) {
  ProbeBehavior probe("p", 0, 0);
  // The registry is shared between tests and already holds the standard names, so the check
  // compares with the size before instead of a fixed number.
  int before = gui_behaviors.size();
  register_behavior(&probe, nullptr);
  register_behavior(nullptr, "null_handler");
  EXPECT_EQ(gui_behaviors.size(), before);
  EXPECT_EQ(get_behavior("null_handler"), nullptr);
  {
    std::string name = "probe_from_a_script";
    register_behavior(&probe, name.c_str());
    // Overwrites the text with 19 x's, the length of the original name. A registry that had kept
    // the caller's pointer would now list the probe under those x's, which the last check rules
    // out.
    name.assign(name.size(), 'x');  // the caller's text changes and goes
  }
  EXPECT_EQ(get_behavior("probe_from_a_script"), &probe);
  EXPECT_EQ(get_behavior(std::string(19, 'x').c_str()), nullptr);
}

TEST_F(Behaviors, ButtonPressLeaveReturnRelease) {
  TestElement* b = make("b", rc(10, 10, 50, 50), "button");
  move(20, 20);
  press(1, 20, 20);
  EXPECT_EQ(run(), (Heard{"b.pressed"}));
  EXPECT_TRUE(b->getPressed());
  EXPECT_TRUE(b->getHover());
  // Leaving reports a release although the mouse button is still down. Coming back below reports a
  // press again, because the move event carries the held button in its flags.
  move(100, 100);
  EXPECT_EQ(run(), (Heard{"b.released"}));
  EXPECT_FALSE(b->getHover());
  move(25, 25);
  EXPECT_EQ(run(), (Heard{"b.pressed"})) << "re-entry with the button held";
  // The release happens at the last mouse position, (25,25), which is still over b, so it counts
  // as a click. The order is fixed: click, then clickChecked with the checked value, then
  // released.
  release(1);
  EXPECT_EQ(run(), (Heard{"b.click(b,1)", "b.clickChecked(0)", "b.released"}));
  EXPECT_FALSE(b->getPressed());
  EXPECT_TRUE(b->getHover());
}

TEST_F(Behaviors, ReleasingLeftWhileRightIsDownDoesNotClick) {
  TestElement* b = make("b", rc(10, 10, 50, 50), "button");
  move(20, 20);
  // press() and release() model a single held button, so the two-button state is built by hand.
  // hold() must precede each push because an event takes its flags from the keyboard state at that
  // moment.
  hold(true, true);
  push_input_event(INPUT_BUTTON_DOWN, 1, 0, 0, 20, 20);
  hold(false, true);
  push_input_event(INPUT_BUTTON_UP, 1, 0, 0, 0, 0);
  EXPECT_EQ(run(), (Heard{"b.pressed"}));
  EXPECT_TRUE(b->getPressed());
  // Now no button is held, so the press ends as a click, and it carries the button that went up
  // last, 2.
  release(2);
  EXPECT_EQ(run(), (Heard{"b.click(b,2)", "b.clickChecked(0)", "b.released"}));
}

TEST_F(Behaviors, ReleaseOverAHitTestableChildDoesNotClick) {
  TestElement* b = make("b", rc(10, 10, 50, 50), "button");
  // Without solid_box the icon would not be hit, and the point (20,20) would still count as b
  // itself.
  b->child("icon", rc(15, 15, 25, 25))->addBehavior("solid_box");
  move(30, 30);
  press(1, 30, 30);
  move(20, 20);  // over the child: the capture keeps b pressed but not hovered
  release(1);
  EXPECT_EQ(run(), (Heard{"b.pressed", "b.released"}));
}

TEST_F(Behaviors, ResetAndDetachReleaseAPressedButton) {
  TestElement* b = make("b", rc(10, 10, 50, 50), "button");
  move(20, 20);
  press(1, 20, 20);
  run();
  // Detaching a pressed button reports the release, so listeners are not left with an unfinished
  // press. The second call finds nothing pressed and stays silent.
  button_behavior->detach(b);
  button_behavior->detach(b);
  EXPECT_EQ(heard, (Heard{"b.released"})) << "once";
  heard.clear();
  // Sets the state directly, without input. This reports no press, as the expected list below
  // holds nothing but the release caused by the reset.
  b->setPressed(true);
  NewGuiEvent reset(GUI_EV_RESET);
  b->interactive = false;
  EXPECT_EQ(send_event(reset, b, GUI_ROUTE_ELEMENT, nullptr), 0);
  EXPECT_EQ(heard, (Heard{"b.released"})) << "reset works on a non-interactive element";
  EXPECT_FALSE(b->getHover());
}

TEST_F(Behaviors, NonInteractiveButtonIgnoresInput) {
  TestElement* b = make("b", rc(10, 10, 50, 50), "button");
  b->interactive = false;
  move(20, 20);
  press(1, 20, 20);
  release(1);
  EXPECT_EQ(run(), Heard{});
  EXPECT_FALSE(b->getPressed());
}

TEST_F(Behaviors, CheckboxTogglesAndReportsTheNewValueFirst) {
  TestElement* c = root->child("c", rc(10, 10, 50, 50));
  c->addOwnProperty(new GuiProperty<bool>(GUI_PROP_CHECKED, true));
  // Bit 0 of a slot marks the value as the element's own. Clearing it makes the checkbox start
  // from a value it may not write to, so that attaching has to produce an own one with the same
  // content, true.
  c->slots[GUI_PROP_CHECKED] &= ~uintptr_t(1);  // as if borrowed from a sheet
  c->addBehavior("solid_box");
  c->addBehavior("checkbox");
  c->listen();
  EXPECT_TRUE(c->isOwnSlot(GUI_PROP_CHECKED)) << "attach makes checked an own value";
  EXPECT_TRUE(c->getChecked());
  move(20, 20);
  press(1, 20, 20);
  release(1);
  // checkedChanged comes before click, and clickChecked already carries the new value, so a click
  // listener can rely on the toggled state.
  EXPECT_EQ(run(), (Heard{"c.pressed", "c.checkedChanged(0)", "c.click(c,1)", "c.clickChecked(0)", "c.released"}));
  press(1, 20, 20);
  release(1);
  // Entry 0 is c.pressed, so entry 1 is the change report; the second click takes the value from
  // false back to true.
  EXPECT_EQ(run()[1], "c.checkedChanged(1)");
}

TEST_F(Behaviors, RadioGroupIsTheParentsRadioChildren) {
  TestElement* r1 = make("r1", rc(10, 10, 30, 30), "radio_button");
  TestElement* r2 = make("r2", rc(40, 10, 60, 30), "radio_button");
  TestElement* r3 = make("r3", rc(70, 10, 90, 30), "radio_button");
  TestElement* plain = make("p", rc(100, 10, 120, 30), "button");
  // Gives the group a checked member to switch off. The call itself reports nothing, since the
  // list below has no r1.checkedChanged(1).
  r1->setChecked(true);
  move(50, 20);
  press(1, 50, 20);
  release(1);
  // A click walks the siblings in child order and reports each radio button's value, including r3,
  // which was unchecked before. The plain button under the same parent is passed over and gets no
  // checked value.
  EXPECT_EQ(run(), (Heard{"r2.pressed", "r1.checkedChanged(0)", "r2.checkedChanged(1)", "r3.checkedChanged(0)",
                          "r2.click(r2,1)", "r2.clickChecked(1)", "r2.released"}));
  EXPECT_FALSE(r1->getChecked());
  EXPECT_TRUE(r2->getChecked());
  EXPECT_FALSE(r3->getChecked());
  EXPECT_FALSE(plain->isOwnSlot(GUI_PROP_CHECKED));
}

// One slider with numbers that are easy to follow. For a mouse at x, t = (x - track left - half
// the knob) / (track width - knob width), clamped to 0..1. The value is 10 + 10 * t, and the
// knob's left margin is 160 * t / uiScale.
class Slider : public Behaviors {
 protected:
  TestElement* s = nullptr;
  TestElement* knob = nullptr;
  void SetUp() override {
    Behaviors::SetUp();
    s = make("s", rc(0, 100, 200, 120), "h_slider");
    s->innerRect = rc(10, 100, 190, 120);  // track 180 wide
    // A scale other than 1 shows whether margins are converted from pixels: 80 pixels must become
    // a margin of 40.
    s->uiScale = 2;
    s->addOwnProperty(new GuiProperty<double>(GUI_PROP_MINIMUM, 10));
    s->addOwnProperty(new GuiProperty<double>(GUI_PROP_MAXIMUM, 20));
    knob = s->child("knob", rc(0, 100, 20, 120));  // 20 wide: span 160
    knob->flags = GUI_ELEM_SLIDER_KNOB;
    // The top and bottom margins differ from zero and from each other, so a test can see that
    // placing the knob leaves them alone.
    knob->setMargins(v_make(0, 3, 0, 4));
  }
};

TEST_F(Slider, DragToTheMiddleSetsTheValueOnceAndMovesTheKnob) {
  move(110, 110);
  press(1, 110, 110);  // t = (110 - 10 - 10) / 160 = 0.5625: value 15.625
  move(100, 110);      // middle: (100 - 10 - 10) / 160 = 0.5
  // Same x, so t and the value stay the same and no third report follows. Only the press and the
  // first move changed the value.
  move(100, 111);
  EXPECT_EQ(run(), (Heard{"s.valueChanged(s)", "s.valueChanged(s)"}));
  EXPECT_DOUBLE_EQ(s->getValue(), 15.0);
  EXPECT_TRUE(s->getPressed());
  vec4f m = knob->getMargins(false);
  EXPECT_FLOAT_EQ(v_getx(m), 40.0f) << "160 * 0.5 / uiScale 2";
  EXPECT_FLOAT_EQ(v_getz(m), 40.0f);
  EXPECT_FLOAT_EQ(v_gety(m), 3.0f);
  EXPECT_FLOAT_EQ(v_getw(m), 4.0f);
  // Here t = (500 - 10 - 10) / 160 = 3, clamped to 1. The slider still gets this move outside its
  // rectangle because the press captured it. The release keeps the same x and so reports no second
  // change.
  move(500, 110);  // beyond the track: clamped to the maximum
  release(1);
  EXPECT_EQ(run(), (Heard{"s.valueChanged(s)"}));
  EXPECT_DOUBLE_EQ(s->getValue(), 20.0);
  EXPECT_FALSE(s->getPressed());
}

TEST_F(Slider, NotifyPlacesTheKnobFromTheValue) {
  s->setValue(12.5);
  // Notify code 1 asks the slider to place its knob and is answered with 1; code 2 is not for it
  // and gets 0. For 12.5 the position is t = (12.5 - 10) / 10 = 0.25, a margin of 20.
  NewGuiNotifyEvent place(1), other(2);
  EXPECT_EQ(send_event(place, s, GUI_ROUTE_ELEMENT, nullptr), 1);
  EXPECT_FLOAT_EQ(v_getx(knob->getMargins(false)), 160 * 0.25f / 2);
  EXPECT_EQ(send_event(other, s, GUI_ROUTE_ELEMENT, nullptr), 0);

  // minimum == maximum: t = value - minimum, clamped
  s->addOwnProperty(new GuiProperty<double>(GUI_PROP_MAXIMUM, 10));
  struct Case {
    double value;
    float left;
  } cases[] = {{10.25, 160 * 0.25f / 2}, {13, 80}, {5, 0}};
  for (const Case& c : cases) {
    s->setValue(c.value);
    send_event(place, s, GUI_ROUTE_ELEMENT, nullptr);
    EXPECT_FLOAT_EQ(v_getx(knob->getMargins(false)), c.left) << c.value;
  }
}

TEST_F(Slider, KnobAsWideAsTheTrackGivesNoNaN) {
  knob->rect = rc(10, 100, 190, 120);  // span 0
  // x = 100 is the worst case: (100 - 10 - 90) / 0 is 0 / 0, which would be NaN and would spread
  // into the value and the margins.
  move(100, 110);
  press(1, 100, 110);
  run();
  EXPECT_FALSE(std::isnan(s->getValue()));
  EXPECT_FALSE(std::isnan(v_getx(knob->getMargins(false))));
}

// A knob wider than its track has no room: it sits at the start, never pushed out by
// negative margins, and dragging gives the minimum.
TEST_F(Slider, KnobWiderThanTheTrackStaysAtTheStart) {
  // The span is 180 - 200 = -20. Used as it is, t = 1 would give a left margin of -20 / 2 = -10.
  knob->rect = rc(0, 100, 200, 120);  // 200 wide on a track of 180
  move(150, 110);
  press(1, 150, 110);
  run();
  EXPECT_DOUBLE_EQ(s->getValue(), 10.0);
  vec4f m = knob->getMargins(false);
  EXPECT_FLOAT_EQ(v_getx(m), 0.0f);
  EXPECT_FLOAT_EQ(v_getz(m), 0.0f);
  // At the maximum t is 1, so a negative span would show most clearly here; the margins must still
  // be 0.
  s->setValue(20);
  NewGuiNotifyEvent place(1);
  send_event(place, s, GUI_ROUTE_ELEMENT, nullptr);
  m = knob->getMargins(false);
  EXPECT_FLOAT_EQ(v_getx(m), 0.0f);
  EXPECT_FLOAT_EQ(v_getz(m), 0.0f);
}

TEST_F(Behaviors, KeyBoxReportsKeysAndButtonsOnlyWithTheMouseOverIt) {
  // The key box is registered by init_controls, which this fixture does not call.
  register_behavior(keybox_behavior, "keybox");
  TestElement* k = make("k", rc(10, 10, 50, 50), "keybox");
  move(100, 100);
  // Keys carry no mouse position, and without a capture they are offered to the whole tree. The
  // box therefore has to go by its hover state, which is off here.
  push_input_event(INPUT_KEY_DOWN, 'M', 0, 0, -1, -1);
  EXPECT_EQ(run(), Heard{});
  move(20, 20);
  push_input_event(INPUT_KEY_DOWN, 'M', 0, 0, -1, -1);
  push_input_event(INPUT_KEY_UP, 'M', 0, 0, -1, -1);
  press(2, 20, 20);
  release(2);
  // 77 is 'M'. A key or button going down and up again gives one report, not two, and mouse
  // buttons share the number range of keys.
  EXPECT_EQ(run(), (Heard{"k.click(k,77)", "k.click(k,2)"}));
  EXPECT_TRUE(k->getHover());
}

}  // namespace
