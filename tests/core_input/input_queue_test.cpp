// The input queue: key edges and repeats, characters and modifier flags from the
// keyboard state, wheel and button handling, clamping to the back buffer, the
// per-step reset, key names and the mouse-over test.
#include <gtest/gtest.h>

#include <cstring>

#include "core/input.h"

namespace {

// The fixture hands the addresses of these to the input code, so a later change by a test, such as
// setting bb_wd to 0, is seen without another call.
int bb_wd = 640, bb_ht = 480;
bool fullscreen = false;

class InputQueue : public ::testing::Test {
 protected:
  // Puts back what a test may have changed: the size, the fullscreen flag, the keyboard state and
  // the window. The frame reset empties the queue but keeps the mouse position, so a test that
  // needs a position pushes a move first.
  void SetUp() override {
    bb_wd = 640;
    bb_ht = 480;
    fullscreen = false;
    set_input_host_state(&bb_wd, &bb_ht, &fullscreen);
    BYTE zero[256] = {};
    SetKeyboardState(zero);
    init_input(nullptr);
    reset_input_frame();
  }
  // A button down takes the mouse capture. Letting go here keeps a test that stops early from
  // leaving it held for the next one.
  void TearDown() override {
    ReleaseCapture();
    reset_input_frame();
  }
  // Replaces the whole state: a key not listed is up and untoggled. The 0x80 bit means held and
  // the 0x01 bit means toggled on, as for caps lock.
  static void set_keys(std::initializer_list<std::pair<int, BYTE>> keys) {
    BYTE ks[256] = {};
    for (auto [vk, v] : keys) ks[vk] = v;
    SetKeyboardState(ks);
  }
  static InputEvent next() {
    InputEvent ev{};
    EXPECT_TRUE(getEvent(&ev));
    return ev;
  }
};

TEST_F(InputQueue, HeldKeyGivesOneEdgeThenRepeatsWithTheFlag) {
  push_input_event(INPUT_KEY_DOWN, 'W', 0x11, 0, -1, -1);
  push_input_event(INPUT_KEY_DOWN, 'W', 0x11, INPUT_REPEAT, -1, -1);
  EXPECT_TRUE(keyDown('W'));
  EXPECT_FALSE(keyUp('W'));
  EXPECT_EQ(next().flags & INPUT_REPEAT, 0);
  EXPECT_EQ(next().flags & INPUT_REPEAT, INPUT_REPEAT);
  EXPECT_FALSE(getEvent(nullptr));

  reset_input_frame();
  // After the reset the earlier edge is gone, so this repeat comes alone: it updates getKey but
  // must not make keyDown true again.
  push_input_event(INPUT_KEY_DOWN, 'W', 0x11, INPUT_REPEAT, -1, -1);
  EXPECT_FALSE(keyDown('W')) << "a repeat sets no new edge";
  EXPECT_EQ(getKey(), 'W');
  push_input_event(INPUT_KEY_UP, 'W', 0x11, 0, -1, -1);
  EXPECT_TRUE(keyUp('W'));
}

TEST_F(InputQueue, CharacterAndFlagsComeFromTheKeyboardStateAtThatMoment) {
  set_keys({{VK_SHIFT, 0x80}, {VK_CAPITAL, 0x01}, {VK_NUMLOCK, 0x01}, {VK_LBUTTON, 0x80}});
  push_input_event(INPUT_KEY_DOWN, 'A', 0x1E, 0, -1, -1);
  // The state changes between the pushes while nothing has been read yet, so the expectations
  // below hold only if push_input_event takes its snapshot at once instead of leaving it to
  // getEvent.
  set_keys({{VK_CONTROL, 0x80}, {VK_MENU, 0x80}, {VK_SCROLL, 0x01}, {VK_RBUTTON, 0x80}, {VK_MBUTTON, 0x80}});
  push_input_event(INPUT_KEY_UP, '1', 0x02, 0, -1, -1);
  set_keys({});
  push_input_event(INPUT_KEY_DOWN, VK_OEM_2, 0x35, 0, -1, -1);

  InputEvent a = next();
  EXPECT_EQ(a.ch, 'a') << "shift with caps lock on";
  EXPECT_EQ(a.flags, INPUT_SHIFT | INPUT_CAPS_LOCK | INPUT_NUM_LOCK | INPUT_LBUTTON);
  InputEvent b = next();
  EXPECT_EQ(b.kind, INPUT_KEY_UP);
  EXPECT_EQ(b.ch, 0) << "ctrl+alt gives no character";
  EXPECT_EQ(b.flags, INPUT_CTRL | INPUT_ALT | INPUT_SCROLL_LOCK | INPUT_RBUTTON | INPUT_MBUTTON);
  EXPECT_EQ(next().ch, '/');
  EXPECT_EQ(getKey(), VK_OEM_2) << "last key down";
  EXPECT_EQ(getChar(), '/');
}

TEST_F(InputQueue, KeyEventsTakeTheStoredMousePosition) {
  push_input_event(INPUT_MOUSE_MOVE, 0, 0, 0, 120, 45);
  push_input_event(INPUT_KEY_DOWN, VK_SPACE, 0x39, 0, -1, -1);
  next();
  InputEvent k = next();
  EXPECT_EQ(k.x, 120);
  EXPECT_EQ(k.y, 45);
  EXPECT_EQ(k.wheel, 0);
}

TEST_F(InputQueue, MovesAreClampedToTheBackBuffer) {
  // The largest position is the size minus one, so 640 becomes 639 and 500 becomes 479, while 12.5
  // keeps its fraction.
  struct {
    float x, y, ex, ey;
  } cases[] = {{-10, 500, 0, 479}, {640, 0, 639, 0}, {700, 480, 639, 479}, {12.5f, 7, 12.5f, 7}};
  for (auto c : cases) {
    push_input_event(INPUT_MOUSE_MOVE, 0, 0, 0, c.x, c.y);
    InputEvent ev = next();
    EXPECT_EQ(ev.x, c.ex) << c.x;
    EXPECT_EQ(ev.y, c.ey) << c.y;
    float mx, my;
    getMousePos(&mx, &my);
    EXPECT_EQ(mx, c.ex);
    EXPECT_EQ(my, c.ey);
  }
  bb_wd = 0;  // no back buffer yet: nothing to clamp to
  push_input_event(INPUT_MOUSE_MOVE, 0, 0, 0, 900, -3);
  EXPECT_EQ(next().x, 900);
}

TEST_F(InputQueue, DragOutsideAndReleasePutsTheCursorBackInside) {
  push_input_event(INPUT_BUTTON_DOWN, 1, 0, 0, 100, 100);
  EXPECT_TRUE(keyDown(1));
  EXPECT_EQ(getKey(), 1);
  EXPECT_EQ(getChar(), 0);
  fullscreen = false;
  update_mouse_over();
  EXPECT_TRUE(isMouseOver()) << "the button holds the capture";
  push_input_event(INPUT_MOUSE_MOVE, 0, 0, 0, 900, -40);
  push_input_event(INPUT_BUTTON_UP, 1, 0, 0, 950, -60);
  EXPECT_TRUE(keyUp(1));
  next();
  InputEvent mv = next();
  EXPECT_EQ(mv.x, 639);
  EXPECT_EQ(mv.y, 0);
  InputEvent up = next();
  EXPECT_EQ(up.kind, INPUT_BUTTON_UP);
  EXPECT_EQ(up.x, 639);
  EXPECT_EQ(up.y, 0);
  // The release at 950, -60 also moves the system cursor, to the clamped 639, 0.
  POINT p;
  GetCursorPos(&p);  // no window: client and screen coincide
  EXPECT_EQ(p.x, 639);
  EXPECT_EQ(p.y, 0);
  update_mouse_over();
  EXPECT_FALSE(isMouseOver()) << "released, and there is no window";
  fullscreen = true;
  update_mouse_over();
  EXPECT_TRUE(isMouseOver());
}

TEST_F(InputQueue, WheelNotchesAccumulateAndTheKeyIsZero) {
  // A wheel event takes its notches in the key argument; they end up in ev.wheel, with ev.key 0.
  // getMouseWheel gives the sum for the step, 2 - 3 = -1, including the event not yet read.
  push_input_event(INPUT_WHEEL, 2, 0, 0, 10, 10);
  push_input_event(INPUT_WHEEL, -3, 0, 0, 10, 10);
  InputEvent ev = next();
  EXPECT_EQ(ev.kind, INPUT_WHEEL);
  EXPECT_EQ(ev.key, 0);
  EXPECT_EQ(ev.wheel, 2);
  EXPECT_EQ(getMouseWheel(), -1);
}

TEST_F(InputQueue, ResetDropsUnreadEventsButKeepsTheMouse) {
  push_input_event(INPUT_MOUSE_MOVE, 0, 0, 0, 33, 44);
  push_input_event(INPUT_KEY_DOWN, 'Q', 0x10, 0, -1, -1);
  // Pushed at 0, 0, yet the stored position is still 33, 44 below: wheel events do not move the
  // mouse.
  push_input_event(INPUT_WHEEL, 1, 0, 0, 0, 0);
  reset_input_frame();
  EXPECT_FALSE(getEvent(nullptr));
  EXPECT_FALSE(keyDown('Q'));
  EXPECT_EQ(getKey(), 0);
  EXPECT_EQ(getChar(), 0);
  EXPECT_EQ(getMouseWheel(), 0);
  float x, y;
  getMousePos(&x, &y);
  EXPECT_EQ(x, 33);
  EXPECT_EQ(y, 44);
  push_input_event(INPUT_KEY_DOWN, 'E', 0x12, 0, -1, -1);
  EXPECT_EQ(next().key, 'E') << "the queue works after a reset";
}

TEST_F(InputQueue, CodesOutsideTheTableSetNoEdges) {
  // Codes below 0 or from 256 up have no edge or state entry, so the queries must answer false.
  // The event itself still goes through the queue.
  push_input_event(INPUT_KEY_DOWN, 300, 0, 0, -1, -1);
  EXPECT_EQ(next().key, 300);
  EXPECT_FALSE(keyDown(300));
  EXPECT_FALSE(keyDown(-1));
  EXPECT_FALSE(keyUp(256));
  EXPECT_FALSE(getKeyState(300));
}

TEST(KeyNames, Table) {
  // Codes 0 to 255 without a name give # and two uppercase hex digits, so 0x0A is "#0A"; numbers
  // outside that range give "?".
  struct {
    int vk;
    const char* name;
  } cases[] = {
      {0x01, "Left Mouse Button"}, {0x04, "Middle Mouse Button"}, {0x0A, "#0A"},   {0x00, "#00"},
      {0x0D, "Enter"},             {0x14, "Caps Lock"},           {'0', "0"},      {'9', "9"},
      {'A', "A"},                  {'Z', "Z"},                    {0x60, "NumPad 0"}, {0x69, "NumPad 9"},
      {0x6C, "#6C"},               {0x6F, "Divide"},              {0x70, "F1"},    {0x7B, "F12"},
      {0x7C, "#7C"},               {0x91, "Scroll Lock"},         {0xC0, "Grave"}, {0xDB, "Left bracket"},
      {0xDE, "Apostrophe"},        {0xFF, "#FF"},                 {256, "?"},      {300, "?"},
      {-1, "?"},
  };
  for (auto c : cases) EXPECT_STREQ(getKeyName(c.vk), c.name) << c.vk;
}

TEST(MouseOver, CursorInsideTheClientAreaOfTheWindow) {
  WNDCLASSA wc{};
  wc.lpfnWndProc = [](HWND, UINT, WPARAM, LPARAM) -> LRESULT { return 0; };
  wc.lpszClassName = "InputOverTest";
  RegisterClassA(&wc);
  HWND h = CreateWindowExA(0, "InputOverTest", "t", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 300, 200, 200, 100, nullptr,
                           nullptr, nullptr, nullptr);
  ASSERT_NE(h, nullptr);
  bool fs = false;
  int w = 200, ht = 100;
  set_input_host_state(&w, &ht, &fs);
  init_input(h);
  // The client area is taken as the full 200 by 100 at 300, 200, with the right and bottom edges
  // outside: 499, 299 is in and x = 500 is out.
  struct {
    int x, y;
    bool over;
  } cases[] = {{310, 210, true}, {499, 299, true}, {500, 250, false}, {299, 250, false}, {350, 199, false}};
  for (auto c : cases) {
    SetCursorPos(c.x, c.y);
    update_mouse_over();
    EXPECT_EQ(isMouseOver(), c.over) << c.x << "," << c.y;
  }
  // 20.9, 30.2 is cut to 20, 30, and adding the client origin 300, 200 gives 320, 230 on screen.
  // The stored position is the cut one too, not 20.9.
  setMousePos(20.9f, 30.2f);
  POINT p;
  GetCursorPos(&p);
  EXPECT_EQ(p.x, 320) << "client position truncated, then to the screen";
  EXPECT_EQ(p.y, 230);
  float mx = 0, my = 0;
  getMousePos(&mx, &my);
  EXPECT_EQ(mx, 20.0f) << "mouse look reads the new position before the system reports it";
  EXPECT_EQ(my, 30.0f);
  push_input_event(INPUT_WHEEL, 1, 0, 0, 350, 260);
  InputEvent ev{};
  ASSERT_TRUE(getEvent(&ev));
  EXPECT_EQ(ev.x, 50) << "wheel positions arrive on screen";
  EXPECT_EQ(ev.y, 60);
  reset_input_frame();
  DestroyWindow(h);
  // Makes the input code let go of the window handle just destroyed, before another test runs.
  init_input(nullptr);
}

}  // namespace
