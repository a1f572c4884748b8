// Messages made from real SDL events in an offscreen window: key messages with
// virtual keys, scan codes and the repeat bit, characters, system keys, mouse
// messages with signed client coordinates, the wheel, and window-state messages.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "window/window.h"

namespace {

// Feeds SDL events through the window layer and checks the exact messages that reach a window
// procedure. The fixture's helpers each push one event and pump at once; record_proc appends every
// message it receives to the shared list seen, and tests filter that list with only or compare it
// whole. Tests clear seen between phases so that counts and indexes refer to the latest step.
// Keyboard state, capture and the quit message outlive a window, so SetUp and TearDown reset them
// around each test.
struct Rec {
  UINT msg;
  WPARAM wp;
  LPARAM lp;
};
std::vector<Rec> seen;
// When false, record_proc swallows messages with 0; when true, they go on to the default
// procedure. SetUp resets it to false.
bool pass_to_default = false;

// Records before doing anything else, so messages sent from inside the default procedure are
// listed after the one that caused them. The 7 posted on destruction is the exit code the Alt+F4
// test looks for.
LRESULT record_proc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  seen.push_back(Rec{msg, wp, lp});
  if (msg == WM_DESTROY) PostQuitMessage(7);
  return pass_to_default ? DefWindowProcA(h, msg, wp, lp) : 0;
}

void pump() {
  MSG m;
  while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
    // WM_QUIT belongs to no window and would never reach record_proc, so it is recorded here. The
    // loop then goes on, leaving no quit message behind for the next test.
    if (m.message == WM_QUIT) {
      seen.push_back(Rec{WM_QUIT, m.wParam, 0});
      continue;
    }
    TranslateMessage(&m);
    DispatchMessageA(&m);
  }
}

// Returns copies in order of arrival, so the result stays valid after seen is cleared.
std::vector<Rec> only(std::initializer_list<UINT> kinds) {
  std::vector<Rec> out;
  for (const Rec& r : seen)
    for (UINT k : kinds)
      if (r.msg == k) out.push_back(r);
  return out;
}

class WindowMessages : public ::testing::Test {
 protected:
  HWND hwnd = nullptr;
  Uint32 id = 0;

  void SetUp() override {
    // Static because the class outlives each test and a second registration would fail.
    static bool registered = false;
    if (!registered) {
      WNDCLASSA wc{};
      wc.lpfnWndProc = record_proc;
      wc.lpszClassName = "TestWindow";
      ASSERT_NE(RegisterClassA(&wc), 0);
      registered = true;
    }
    // Some tests end with keys still held or a lock toggled; a zeroed table keeps that out of the
    // next test.
    BYTE zero[256] = {};
    SetKeyboardState(zero);
    pass_to_default = false;
    hwnd = CreateWindowExA(0, "TestWindow", "test", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 100, 50, 640, 480, nullptr,
                           nullptr, nullptr, nullptr);
    ASSERT_NE(hwnd, nullptr);
    id = SDL_GetWindowID(window_sdl_handle(hwnd));
    // Drops the creation and activation messages, so each test starts from an empty list.
    pump();
    seen.clear();
  }
  // The window may already be gone, as after Alt+F4. Destroying it posts a quit message, so the
  // pump must follow or the next test would receive it.
  void TearDown() override {
    ReleaseCapture();
    if (IsWindow(hwnd)) DestroyWindow(hwnd);
    pump();
    seen.clear();
  }

  // Only the scan code is filled in, not SDL's key symbol, so the virtual key has to come from the
  // scan code. Pumping here means a press is fully handled before a following text event is
  // pushed.
  void key(SDL_Scancode sc, bool down, bool repeat = false) {
    SDL_Event e{};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.windowID = id;
    e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.key.repeat = repeat;
    e.key.keysym.scancode = sc;
    SDL_PushEvent(&e);
    pump();
  }
  // What the window system's layout typed (SDL sends it after the key press).
  void text(const char* utf8) {
    SDL_Event e{};
    e.type = SDL_TEXTINPUT;
    e.text.windowID = id;
    // The bounded copy cuts text that is too long for SDL's fixed buffer and keeps it terminated.
    std::snprintf(e.text.text, sizeof(e.text.text), "%s", utf8);
    SDL_PushEvent(&e);
    pump();
  }
  void motion(int x, int y) {
    SDL_Event e{};
    e.type = SDL_MOUSEMOTION;
    e.motion.windowID = id;
    e.motion.x = x;
    e.motion.y = y;
    SDL_PushEvent(&e);
    pump();
  }
  // Coordinates are relative to the client area and may be negative or beyond it, as in a captured
  // drag.
  void button(Uint8 b, bool down, int x, int y, Uint8 clicks = 1) {
    SDL_Event e{};
    e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    e.button.windowID = id;
    e.button.button = b;
    e.button.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.button.clicks = clicks;
    e.button.x = x;
    e.button.y = y;
    SDL_PushEvent(&e);
    pump();
  }
  void window_event(Uint8 ev) {
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.windowID = id;
    e.window.event = ev;
    SDL_PushEvent(&e);
    pump();
  }
};

// The scan code is in bits 16 to 23. The extended flag in bit 24 is masked off and tested
// separately with bit, as are 29 (Alt down), 30 (was down before) and 31 (being released).
int scan_of(LPARAM lp) { return int((lp >> 16) & 0xFF); }
bool bit(LPARAM lp, int n) { return (lp >> n) & 1; }

TEST_F(WindowMessages, KeyDownRepeatAndUpCarryVirtualKeyScanCodeAndBits) {
  key(SDL_SCANCODE_A, true);
  text("a");
  key(SDL_SCANCODE_A, true, true);
  text("a");
  key(SDL_SCANCODE_A, false);
  // Press, repeat and release give three key messages, while only the two text events give
  // characters.
  auto keys = only({WM_KEYDOWN, WM_KEYUP});
  ASSERT_EQ(keys.size(), 3u);
  EXPECT_EQ(keys[0].msg, UINT(WM_KEYDOWN));
  EXPECT_EQ(keys[0].wp, WPARAM('A'));
  EXPECT_EQ(scan_of(keys[0].lp), 0x1E);
  EXPECT_FALSE(bit(keys[0].lp, 30));
  EXPECT_TRUE(bit(keys[1].lp, 30)) << "a held key repeats with the previous-state bit";
  EXPECT_EQ(keys[2].msg, UINT(WM_KEYUP));
  EXPECT_TRUE(bit(keys[2].lp, 30));
  EXPECT_TRUE(bit(keys[2].lp, 31));
  auto chars = only({WM_CHAR});
  ASSERT_EQ(chars.size(), 2u);
  EXPECT_EQ(chars[0].wp, WPARAM('a'));
  EXPECT_EQ(GetKeyState('A'), 0);
}

TEST_F(WindowMessages, CharacterFollowsItsKeyDownBeforeTheNextKey) {
  key(SDL_SCANCODE_LSHIFT, true);
  key(SDL_SCANCODE_1, true);
  text("!");
  key(SDL_SCANCODE_1, false);
  key(SDL_SCANCODE_LSHIFT, false);
  std::vector<UINT> order;
  for (const Rec& r : seen) order.push_back(r.msg);
  // The whole list is compared, so a message of any other kind would fail the test too.
  std::vector<UINT> expect = {WM_KEYDOWN, WM_KEYDOWN, WM_CHAR, WM_KEYUP, WM_KEYUP};
  EXPECT_EQ(order, expect);
  EXPECT_EQ(seen[0].wp, WPARAM(VK_SHIFT)) << "left and right shift arrive as VK_SHIFT";
  EXPECT_EQ(seen[2].wp, WPARAM('!'));
}

TEST_F(WindowMessages, ShiftAndCapsLockInTheKeyboardTable) {
  key(SDL_SCANCODE_RSHIFT, true);
  // A key that is down has its high bit set, which makes the returned value negative. The right
  // shift sets the general entry and its own, but not the left one.
  EXPECT_LT(GetKeyState(VK_SHIFT), 0);
  EXPECT_LT(GetKeyState(VK_RSHIFT), 0);
  EXPECT_EQ(GetKeyState(VK_LSHIFT), 0);
  key(SDL_SCANCODE_RSHIFT, false);
  EXPECT_EQ(GetKeyState(VK_SHIFT), 0);

  key(SDL_SCANCODE_CAPSLOCK, true);
  key(SDL_SCANCODE_CAPSLOCK, true, true);  // a repeat does not toggle again
  key(SDL_SCANCODE_CAPSLOCK, false);
  // The toggle is the low bit and must survive the release of the key.
  EXPECT_EQ(GetKeyState(VK_CAPITAL) & 1, 1);
  // The table as ToAscii reads it (the input queue's characters).
  BYTE ks[256];
  WORD ch = 0;
  GetKeyboardState(ks);
  ASSERT_EQ(ToAscii('Q', 0x10, ks, &ch, 0), 1);
  EXPECT_EQ(ch, WORD('Q'));
  key(SDL_SCANCODE_LSHIFT, true);
  GetKeyboardState(ks);
  ASSERT_EQ(ToAscii('W', 0x11, ks, &ch, 0), 1);
  // Caps lock is still on here, so adding shift turns the letter back to lower case.
  EXPECT_EQ(ch, WORD('w'));
  key(SDL_SCANCODE_CAPSLOCK, true);
  key(SDL_SCANCODE_CAPSLOCK, false);
  EXPECT_EQ(GetKeyState(VK_CAPITAL) & 1, 0);
}

TEST_F(WindowMessages, AltMakesSystemKeysUnlessCtrlIsDown) {
  key(SDL_SCANCODE_LALT, true);
  key(SDL_SCANCODE_X, true);
  text("x");
  key(SDL_SCANCODE_X, false);
  key(SDL_SCANCODE_LALT, false);
  // Exactly five: two presses, one character and two releases, with Alt's own press and release as
  // system keys too.
  ASSERT_EQ(seen.size(), 5u);
  EXPECT_EQ(seen[0].msg, UINT(WM_SYSKEYDOWN));
  EXPECT_EQ(seen[0].wp, WPARAM(VK_MENU));
  EXPECT_EQ(seen[1].msg, UINT(WM_SYSKEYDOWN));
  EXPECT_TRUE(bit(seen[1].lp, 29));
  EXPECT_EQ(seen[2].msg, UINT(WM_SYSCHAR));
  EXPECT_EQ(seen[3].msg, UINT(WM_SYSKEYUP));
  EXPECT_EQ(seen[4].msg, UINT(WM_SYSKEYUP));

  seen.clear();
  // Ctrl goes down before Alt, so the X that follows is an ordinary key although Alt is held. No
  // text event is sent, hence no character is expected from the key alone.
  key(SDL_SCANCODE_RCTRL, true);
  key(SDL_SCANCODE_RALT, true);
  key(SDL_SCANCODE_X, true);
  auto down = only({WM_KEYDOWN, WM_SYSKEYDOWN});
  ASSERT_EQ(down.size(), 3u);
  EXPECT_EQ(down[2].msg, UINT(WM_KEYDOWN));
  EXPECT_TRUE(bit(down[0].lp, 24)) << "right ctrl is an extended key";
  EXPECT_TRUE(only({WM_CHAR, WM_SYSCHAR}).empty());
}

// Printable characters are the layout's, not the US table's: a key in the place of Y
// that types z, accented letters, and AltGr (Ctrl+Alt) characters; control
// characters still come with their keys, and no key gives its character twice.
TEST_F(WindowMessages, CharactersComeFromTheLayoutOfTheWindowSystem) {
  // The scan code stays that of the Y position, 0x15, while the character is the z from the text
  // event.
  key(SDL_SCANCODE_Y, true);
  text("z");
  key(SDL_SCANCODE_Y, false);
  // One event can hold several characters; each becomes its own WM_CHAR with the full code in
  // wParam, not cut to a byte.
  text("\xC3\xA9\xE2\x82\xAC");  // U+00E9 and U+20AC in one event
  key(SDL_SCANCODE_RCTRL, true);
  key(SDL_SCANCODE_RALT, true);
  key(SDL_SCANCODE_Q, true);
  // Typed with Ctrl and Alt both down, yet it must arrive as WM_CHAR and not WM_SYSCHAR, which the
  // loop below checks.
  text("@");
  key(SDL_SCANCODE_Q, false);
  key(SDL_SCANCODE_RALT, false);
  key(SDL_SCANCODE_RCTRL, false);
  // No text events follow from here on: Return, Backspace and Ctrl+A give 13, 8 and 1 by
  // themselves.
  key(SDL_SCANCODE_RETURN, true);
  key(SDL_SCANCODE_BACKSPACE, true);
  key(SDL_SCANCODE_LCTRL, true);
  key(SDL_SCANCODE_A, true);
  auto chars = only({WM_CHAR, WM_SYSCHAR});
  std::vector<WPARAM> got;
  for (const Rec& r : chars) {
    EXPECT_EQ(r.msg, UINT(WM_CHAR));
    got.push_back(r.wp);
  }
  std::vector<WPARAM> expect = {'z', 0xE9, 0x20AC, '@', 13, 8, 1};
  EXPECT_EQ(got, expect);
  EXPECT_EQ(scan_of(chars[0].lp), 0x15) << "a character carries the lParam of the key that typed it";
}

TEST_F(WindowMessages, AltF4ThroughTheDefaultProcedureClosesAndQuits) {
  // Needed because record_proc would otherwise swallow the system key and the window would stay
  // open. The default procedure leads from Alt+F4 to WM_CLOSE and then destruction, and
  // record_proc posts the quit message.
  pass_to_default = true;
  key(SDL_SCANCODE_F4, true);  // plain F4 is an ordinary key
  EXPECT_TRUE(IsWindow(hwnd));
  key(SDL_SCANCODE_LALT, true);
  key(SDL_SCANCODE_F4, true);
  EXPECT_FALSE(IsWindow(hwnd));
  auto life = only({WM_CLOSE, WM_DESTROY, WM_QUIT});
  ASSERT_EQ(life.size(), 3u);
  EXPECT_EQ(life[0].msg, UINT(WM_CLOSE));
  EXPECT_EQ(life[1].msg, UINT(WM_DESTROY));
  EXPECT_EQ(life[2].msg, UINT(WM_QUIT));
  EXPECT_EQ(life[2].wp, WPARAM(7));
  // Sent after the window is gone, so its id no longer names a live window.
  key(SDL_SCANCODE_LALT, false);
}

TEST_F(WindowMessages, NumericKeypadFollowsNumLock) {
  key(SDL_SCANCODE_KP_1, true);
  key(SDL_SCANCODE_KP_1, false);
  key(SDL_SCANCODE_NUMLOCKCLEAR, true);
  key(SDL_SCANCODE_NUMLOCKCLEAR, false);
  key(SDL_SCANCODE_KP_1, true);
  auto down = only({WM_KEYDOWN});
  // The second of the three is Num Lock's own press. SetUp cleared the toggle, so the first keypad
  // press is End and the third, after toggling, is the digit.
  ASSERT_EQ(down.size(), 3u);
  EXPECT_EQ(down[0].wp, WPARAM(VK_END));
  EXPECT_EQ(down[2].wp, WPARAM(VK_NUMPAD1));
  // The release must use the virtual key remembered from the press; working it out from the
  // current toggle would give VK_END and leave the digit key down.
  key(SDL_SCANCODE_NUMLOCKCLEAR, true);  // toggled off while the keypad key is held
  key(SDL_SCANCODE_NUMLOCKCLEAR, false);
  seen.clear();
  key(SDL_SCANCODE_KP_1, false);
  auto up = only({WM_KEYUP});
  ASSERT_EQ(up.size(), 1u);
  EXPECT_EQ(up[0].wp, WPARAM(VK_NUMPAD1)) << "a key comes up as the key it went down as";
}

TEST_F(WindowMessages, MouseMessagesPackSignedClientCoordinates) {
  motion(10, 20);
  auto set_cursor = only({WM_SETCURSOR});
  ASSERT_EQ(set_cursor.size(), 1u);
  EXPECT_EQ(LOWORD(set_cursor[0].lp), HTCLIENT);
  EXPECT_EQ(HIWORD(set_cursor[0].lp), WM_MOUSEMOVE);

  button(SDL_BUTTON_LEFT, true, 30, 40);
  // Capture is set after the press, so that press still brings a cursor message, but the drag and
  // release do not.
  SetCapture(hwnd);
  motion(-5, 700);  // dragged outside while captured
  button(SDL_BUTTON_LEFT, false, -5, 700);
  ReleaseCapture();
  button(SDL_BUTTON_RIGHT, true, 1, 2);
  button(SDL_BUTTON_MIDDLE, true, 3, 4, 2);  // a double click is a plain button down
  auto mouse = only({WM_MOUSEMOVE, WM_LBUTTONDOWN, WM_LBUTTONUP, WM_RBUTTONDOWN, WM_MBUTTONDOWN, WM_LBUTTONDBLCLK,
                     WM_MBUTTONDBLCLK});
  // Two moves, the left button down and up, then right and middle down. A double-click message
  // would raise the count.
  ASSERT_EQ(mouse.size(), 6u);
  EXPECT_EQ(GET_X_LPARAM(mouse[0].lp), 10);
  EXPECT_EQ(GET_Y_LPARAM(mouse[0].lp), 20);
  EXPECT_EQ(mouse[1].msg, UINT(WM_LBUTTONDOWN));
  EXPECT_EQ(mouse[1].wp & MK_LBUTTON, WPARAM(MK_LBUTTON));
  EXPECT_EQ(mouse[2].msg, UINT(WM_MOUSEMOVE));
  // Coordinates are 16-bit halves: -5 is stored as 0xFFFB and must be read as signed.
  EXPECT_EQ(GET_X_LPARAM(mouse[2].lp), -5);
  EXPECT_EQ(GET_Y_LPARAM(mouse[2].lp), 700);
  EXPECT_EQ(mouse[3].msg, UINT(WM_LBUTTONUP));
  // The button flags describe the state after the event, so a release no longer includes its own
  // button.
  EXPECT_EQ(mouse[3].wp & MK_LBUTTON, WPARAM(0));
  EXPECT_EQ(mouse[4].msg, UINT(WM_RBUTTONDOWN));
  EXPECT_EQ(mouse[5].msg, UINT(WM_MBUTTONDOWN));
  EXPECT_LT(GetKeyState(VK_RBUTTON), 0);
  EXPECT_EQ(GetKeyState(VK_LBUTTON), 0);
  // The first move and the three presses made without capture give four; the captured move and
  // release add none.
  EXPECT_EQ(only({WM_SETCURSOR}).size(), 4u) << "no cursor message while captured";
}

TEST_F(WindowMessages, WheelGivesDeltaInHighWordAndScreenPosition) {
  SDL_Event e{};
  e.type = SDL_MOUSEWHEEL;
  e.wheel.windowID = id;
  // A whole notch is 120, so 2 gives 240. The precise value is zero here, and the whole count is
  // used.
  e.wheel.y = 2;
  e.wheel.mouseX = 15;
  e.wheel.mouseY = 25;
  SDL_PushEvent(&e);
  // SDL_PushEvent copies the event, so the same variable can be changed and pushed again. Half a
  // notch downwards gives -0.5 * 120 = -60 even though the whole count is zero.
  e.wheel.y = 0;
  e.wheel.preciseY = -0.5f;
  SDL_PushEvent(&e);
  pump();
  auto wheel = only({WM_MOUSEWHEEL});
  ASSERT_EQ(wheel.size(), 2u);
  EXPECT_EQ(GET_WHEEL_DELTA_WPARAM(wheel[0].wp), 240);
  EXPECT_EQ(GET_WHEEL_DELTA_WPARAM(wheel[1].wp), -60);
  // Wheel messages carry screen coordinates, unlike the other mouse messages: with the window at
  // (100, 50), client (15, 25) becomes (115, 75).
  POINT p{15, 25};
  ClientToScreen(hwnd, &p);
  EXPECT_EQ(p.x, 115);
  EXPECT_EQ(GET_X_LPARAM(wheel[0].lp), p.x);
  EXPECT_EQ(GET_Y_LPARAM(wheel[0].lp), p.y);
}

TEST_F(WindowMessages, CreationSizeActivationAndMinimise) {
  // Replaces the visible fixture window with one created hidden. The pump takes away the quit
  // message that destruction posts.
  DestroyWindow(hwnd);
  pump();
  seen.clear();
  hwnd = CreateWindowExA(0, "TestWindow", "t", WS_OVERLAPPEDWINDOW, 0, 0, 320, 200, nullptr, nullptr, nullptr,
                         nullptr);
  // There is no pump before this check: creation calls the window procedure directly, with
  // WM_CREATE ahead of the first WM_SIZE.
  ASSERT_GE(seen.size(), 2u);
  EXPECT_EQ(seen[0].msg, UINT(WM_CREATE));
  EXPECT_EQ(seen[1].msg, UINT(WM_SIZE));
  EXPECT_EQ(LOWORD(seen[1].lp), 320);
  EXPECT_EQ(HIWORD(seen[1].lp), 200);
  EXPECT_TRUE(only({WM_ACTIVATE}).empty()) << "not visible: not activated";
  // The event helpers address the window by this id, so it must follow the new window.
  id = SDL_GetWindowID(window_sdl_handle(hwnd));

  seen.clear();
  ShowWindow(hwnd, SW_SHOWNORMAL);
  auto act = only({WM_ACTIVATE});
  ASSERT_EQ(act.size(), 1u);
  EXPECT_EQ(LOWORD(act[0].wp), WA_ACTIVE);
  EXPECT_EQ(GetActiveWindow(), hwnd);

  seen.clear();
  // The position 10, 10 is ignored because of the flag; only the size is applied, with a single
  // WM_SIZE.
  SetWindowPos(hwnd, HWND_TOP, 10, 10, 500, 300, SWP_NOMOVE);
  auto size = only({WM_SIZE});
  ASSERT_EQ(size.size(), 1u);
  EXPECT_EQ(LOWORD(size[0].lp), 500);
  RECT r;
  GetWindowRect(hwnd, &r);
  EXPECT_EQ(r.left, 0) << "SWP_NOMOVE keeps the position";
  EXPECT_EQ(r.right - r.left, 500);

  seen.clear();
  window_event(SDL_WINDOWEVENT_MINIMIZED);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].msg, UINT(WM_SIZE));
  EXPECT_EQ(seen[0].wp, WPARAM(SIZE_MINIMIZED));
  EXPECT_EQ(seen[1].msg, UINT(WM_ACTIVATE));
  EXPECT_EQ(LOWORD(seen[1].wp), WA_INACTIVE);
  // The high word of wParam is nonzero while the window is minimised, so this loss of activation
  // differs from a plain focus loss.
  EXPECT_NE(HIWORD(seen[1].wp), 0);

  seen.clear();
  window_event(SDL_WINDOWEVENT_RESTORED);
  window_event(SDL_WINDOWEVENT_FOCUS_GAINED);
  window_event(SDL_WINDOWEVENT_FOCUS_GAINED);  // already active: nothing more
  auto back = only({WM_SIZE, WM_ACTIVATE});
  // Three events give two messages. The restored size is still the width of 500 set earlier.
  ASSERT_EQ(back.size(), 2u);
  EXPECT_EQ(back[0].wp, WPARAM(SIZE_RESTORED));
  EXPECT_EQ(LOWORD(back[0].lp), 500);
  EXPECT_EQ(back[1].wp, MAKEWPARAM(WA_ACTIVE, 0));

  seen.clear();
  window_event(SDL_WINDOWEVENT_FOCUS_LOST);
  // Messages are not passed to the default procedure here, so WM_CLOSE is recorded and nothing
  // destroys the window.
  window_event(SDL_WINDOWEVENT_CLOSE);
  auto end = only({WM_ACTIVATE, WM_CLOSE});
  ASSERT_EQ(end.size(), 2u);
  EXPECT_EQ(LOWORD(end[0].wp), WA_INACTIVE);
  EXPECT_EQ(end[1].msg, UINT(WM_CLOSE));
  EXPECT_TRUE(IsWindow(hwnd)) << "closing is the window procedure's decision";
}

// Reads the queue directly, since the pump helper would consume everything at once. The quit
// message is posted first but held back until the queue is empty. Peeking without removal leaves
// it in place, and removing it once clears it for good.
TEST_F(WindowMessages, QuitComesAfterQueuedMessages) {
  PostQuitMessage(3);
  PostMessageA(hwnd, WM_USER, 1, 2);
  MSG m;
  ASSERT_TRUE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(m.message, UINT(WM_USER));
  ASSERT_TRUE(PeekMessageA(&m, nullptr, 0, 0, PM_NOREMOVE));
  EXPECT_EQ(m.message, UINT(WM_QUIT));
  ASSERT_TRUE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(m.wParam, WPARAM(3));
  EXPECT_FALSE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));
}

}  // namespace
