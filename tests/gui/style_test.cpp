// Property slots, own values and style sheets: defaults, specificity order, own
// values that restyling keeps, behaviours and transitions from sheets, animators.
#include "gui_fixture.h"

using namespace guitest;

namespace {

// Checks how values get from style sheets into an element's property slots. Each test adds
// selector and property-chain pairs to the style, runs restyle on elements and reads the slots
// back through the getters. A value set directly on an element, or by an attached behaviour,
// becomes an own value and takes precedence over sheets, while needsRestyle decides which elements
// a restyle without force touches. Elements are locals of each test, so they and their animators
// are gone before the fixture's transition and style.
class Style : public GuiTest {
 protected:
  GuiStyle style;
  HalfwayTransition fade;
};

TEST_F(Style, UnsetSlotsReadTheirDefaults) {
  TestElement e("e");
  EXPECT_FALSE(e.getPressed());
  EXPECT_EQ(e.getValue(), 0.0);
  EXPECT_EQ(e.getMinimum(), 0.0);
  EXPECT_EQ(e.getMaximum(), 1.0);
  EXPECT_TRUE(e.getTooltipText().empty());
  EXPECT_FLOAT_EQ(v_getx(e.getFloat4(1)), 100.0f);
  EXPECT_FLOAT_EQ(v_getw(e.getFloat4(21)), 10.0f);
  vec4f c = e.getFloat4(4);  // 0x44000000
  EXPECT_FLOAT_EQ(v_getx(c), 0.0f);
  // The top byte of the packed colour becomes w: 0x44 / 255 is about 0.267.
  EXPECT_FLOAT_EQ(v_getw(c), 0x44 / 255.0f);
  EXPECT_FLOAT_EQ(v_getz(e.getFloat4(13)), 1.0f);
}

TEST_F(Style, SettingTheSameOwnValueMarksNothing) {
  TestElement parent("p");
  TestElement* e = parent.child("e", v_zero());
  e->setValue(2.5);
  EXPECT_TRUE(e->isOwnSlot(GUI_PROP_VALUE));
  EXPECT_EQ(e->getValue(), 2.5);
  // Both flags are cleared by hand so that only the next setter can raise them.
  e->needsRestyle = parent.needsRestyle = false;
  e->setValue(2.5);
  EXPECT_FALSE(e->needsRestyle);
  EXPECT_FALSE(parent.needsRestyle);
  e->setValue(3.0);
  EXPECT_TRUE(e->needsRestyle);
  EXPECT_TRUE(parent.needsRestyle) << "a change marks the parent too";
  e->needsRestyle = parent.needsRestyle = false;
  e->setValue(4.0, true);
  EXPECT_FALSE(e->needsRestyle) << "quiet";
  EXPECT_EQ(e->getValue(), 4.0);
  delete_tree(e);
  // The child has just been deleted, so the list is emptied before the parent is destroyed with a
  // stale pointer in it.
  parent.children.clear();
}

// Slot 13 gets two matching sheets of specificity 5, and the one added last, green, wins. Slot 12
// gets specificity 9 first and 1 later, and keeps 1.0 from the 9. The sheet for "other" has the
// highest specificity of all, 50, but does not match the element, so its white never shows.
TEST_F(Style, LaterSheetOfEqualSpecificityWinsAndHigherSpecificityBeatsOrder) {
  TestElement e("e");
  style.addSheet(new NameSelector("e", 5), prop(13, D3dColor(0xFF0000FF)));
  style.addSheet(new NameSelector("", 9), prop(12, 1.0f));
  style.addSheet(new NameSelector("e", 5), prop(13, D3dColor(0xFF00FF00)));
  style.addSheet(new NameSelector("other", 50), prop(13, D3dColor(0xFFFFFFFF)));
  style.addSheet(new NameSelector("", 1), prop(12, 2.0f));
  style.restyle(&e, false);
  EXPECT_EQ(vec4f_to_color(e.getFloat4(13)).u, 0xFF00FF00u);
  EXPECT_FLOAT_EQ(v_getx(e.getFloat4(12)), 1.0f) << "specificity 9 beats the later specificity 1";
  // A value from a sheet does not make the slot an own one; if it did, a later restyle could no
  // longer change it.
  EXPECT_FALSE(e.isOwnSlot(13));
  EXPECT_FALSE(e.needsRestyle);
}

TEST_F(Style, OwnValuesSurviveRestyling) {
  TestElement e("e");
  e.setPressed(true);
  // The last argument of prop links a further property, so this one sheet sets two slots.
  style.addSheet(new NameSelector("e", 1), prop(GUI_PROP_PRESSED, false, prop(GUI_PROP_CHECKED, true)));
  style.restyle(&e, true);
  EXPECT_TRUE(e.getPressed());
  EXPECT_TRUE(e.getChecked()) << "unowned slots take the sheet's value";
  // The setter turns the slot into an own one, so the sheet's true no longer reaches it.
  e.setChecked(false);
  style.restyle(&e, false);
  EXPECT_FALSE(e.getChecked());
}

TEST_F(Style, CleanSubtreesAreSkippedAndMarkedOnesRestyleTheirChildren) {
  TestElement root("root");
  TestElement* a = root.child("a", v_zero());
  TestElement* b = a->child("b", v_zero());
  auto* sel = new NameSelector("b", 1);
  style.addSheet(sel, prop(12, 7.0f));
  root.needsRestyle = a->needsRestyle = b->needsRestyle = false;
  style.restyle(&root, false);
  EXPECT_FLOAT_EQ(v_getx(b->getFloat4(12)), 30.0f) << "nothing marked: default";
  // Only the middle element is marked. The restyle has to pass through the unmarked root to find
  // it, and then styles its child even though the child's own flag is false.
  a->needsRestyle = true;
  style.restyle(&root, false);
  EXPECT_FLOAT_EQ(v_getx(b->getFloat4(12)), 7.0f) << "the child of a marked element is forced";
  delete_tree(a);
  root.children.clear();
}

TEST_F(Style, SheetBehaviorsAttachOnceAndUnknownNamesAreSkipped) {
  TestElement e("e");
  // The names are separated by NUL bytes, so the length is given explicitly; without it
  // std::string would stop after the first "button". 22 is three names of 6 characters with their
  // NULs, 21 bytes, plus the closing NUL.
  style.addSheet(new NameSelector("e", 1), names_prop(std::string("button\0nosuch\0button\0\0", 22)));
  style.restyle(&e, true);
  // The second forced restyle walks the same list again; neither it nor the repeated name may
  // attach the behaviour twice.
  style.restyle(&e, true);
  ASSERT_EQ(e.behaviors.size(), 1);
  EXPECT_EQ(e.behaviors[0], button_behavior);
  EXPECT_EQ(e.eventMask, 0x4F0);
}

// What a behaviour attached by a sheet sets (own values) stays after the restyle:
// the checkbox takes the sheet's checked value as its own, the button its released state.
TEST_F(Style, ValuesSetByBehaviorsAttachedFromASheetAreKept) {
  TestElement e("e");
  style.addSheet(new NameSelector("e", 1), names_prop(std::string("checkbox\0", 9), prop(GUI_PROP_CHECKED, true)));
  style.restyle(&e, true);
  EXPECT_TRUE(e.getChecked());
  EXPECT_TRUE(e.isOwnSlot(GUI_PROP_CHECKED));
  e.setChecked(false);
  style.restyle(&e, false);
  EXPECT_FALSE(e.getChecked()) << "an own value";

  TestElement b("b");
  style.addSheet(new NameSelector("b", 1), names_prop(std::string("button\0", 7), prop(GUI_PROP_PRESSED, true)));
  style.restyle(&b, true);
  EXPECT_TRUE(b.isOwnSlot(GUI_PROP_PRESSED));
  EXPECT_FALSE(b.getPressed()) << "the button's attach released it";
  EXPECT_TRUE(b.isOwnSlot(GUI_PROP_HOVER));
}

// The transition's bytes count slots from one: 0x01 selects slot 0 and 0x15 the margins. Both
// slots change, yet only one animator is created.
TEST_F(Style, TransitionBytesSelectSlotsAndOnlyAnimatableOnesGetAnimators) {
  TestElement e("e");
  auto* sel = new NameSelector("e", 1);
  style.addSheet(sel, transition_prop(&fade, std::string("\x01\x15", 2),
                                      prop(0, 1.0f, prop(GUI_PROP_MARGINS, v_make(10, 20, 30, 40)))));
  style.restyle(&e, true);
  EXPECT_EQ(fade.created, 1);
  EXPECT_EQ(e.animators[0], nullptr) << "slot 0 is not animatable";
  ASSERT_NE(e.animators[GUI_PROP_MARGINS], nullptr);
  // Started from the value before the change (unset: 0), target the sheet's margins.
  vec4f m = e.getMargins(true);
  // Halfway from 0 to the sheet's margins: x is 10 / 2 = 5 and w is 40 / 2 = 20. Passing false to
  // getMargins reads the target itself, 40.
  EXPECT_FLOAT_EQ(v_getx(m), 5.0f);
  EXPECT_FLOAT_EQ(v_getw(m), 20.0f);
  EXPECT_FLOAT_EQ(v_getw(e.getMargins(false)), 40.0f);

  GuiAnimator* running = e.animators[GUI_PROP_MARGINS];
  style.restyle(&e, true);
  EXPECT_EQ(e.animators[GUI_PROP_MARGINS], running) << "unchanged slot table keeps its animators";
  EXPECT_EQ(fade.created, 1);
}

TEST_F(Style, ChangedTableReplacesAnimatorsStartingFromTheOldValues) {
  // The counter is shared with other tests, so only the difference from here on counts.
  int base = live_animators;
  TestElement e("e");
  style.addSheet(new NameSelector("e", 1), transition_prop(&fade, "", prop(GUI_PROP_MARGINS, v_splats(8))));
  style.restyle(&e, true);
  // 1 + 10 + 9 + 1 = 21 slots.
  EXPECT_EQ(live_animators - base, 21) << "every animatable slot: 1, 4..13, 15..23, 32";
  style.addSheet(new NameSelector("e", 2), prop(GUI_PROP_MARGINS, v_splats(16)));
  style.restyle(&e, true);
  EXPECT_EQ(live_animators - base, 21) << "old ones deleted";
  // The new animator starts from the old slot value 8, not from the 4 that the first animator was
  // showing halfway from 0; starting from 4 would give 10.
  EXPECT_FLOAT_EQ(v_getx(e.getMargins(true)), 12.0f) << "from 8 halfway to 16";
}

TEST_F(Style, ClearingAStyleDeletesSelectorsAndChains) {
  bool gone = false;
  {
    GuiStyle s;
    // The selector sets the flag through this pointer when it is deleted, which happens as the
    // style leaves the inner scope.
    s.addSheet(new NameSelector("e", 1, &gone), prop(12, 1.0f, prop(13, D3dColor(0u))));
    EXPECT_EQ(s.sheets[0].specificity, 1);
  }
  EXPECT_TRUE(gone);
}

TEST(StyleDeath, TransitionSlotByteOutOfRangeIsFatal) {
  // The statement runs in a child process, so it builds its own objects instead of using the
  // fixture. Byte 0x23 is 35, above the number of slots; the process must end with code 100 and
  // print the failed assertion to stderr, with any line number accepted.
  EXPECT_EXIT(
      {
        HalfwayTransition t;
        GuiStyle s;
        TestElement e("e");
        s.addSheet(new NameSelector("", 1), transition_prop(&t, std::string("\x01\x23", 2)));
        s.restyle(&e, true);
      },
      ::testing::ExitedWithCode(100), "guiRuntime\\([0-9]+\\): failed ASSERT\\(\\*s>0 && \\*s<=NUM_GUI_PROPS\\)");
}

}  // namespace
