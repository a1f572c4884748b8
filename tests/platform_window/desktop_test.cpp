// Geometry and desktop services of the window layer: the full-screen pop-up and
// its scaled client size, coordinate conversion, the window under a point, the
// cursor, clipping, key-to-character conversion, the message box and priorities.
#include <SDL.h>
#include <gtest/gtest.h>
#include <sys/resource.h>

#include "window/window.h"

namespace {

// Exercises the window layer's geometry, cursor, key-to-character and priority calls against real
// SDL windows. Window tests get theirs from make_window, which drains the creation messages, so a
// later PeekMessageA loop sees what the test itself caused. Input is simulated by pushing SDL
// events, which become messages or state changes only once the queue is read. The window procedure
// answers 0 to everything, so no default handling interferes. Capture, cursor, clip rectangle and
// priority belong to the whole process, so tests put back what they change or destroy their window
// and pump.
LRESULT quiet_proc(HWND h, UINT msg, WPARAM wp, LPARAM lp) { return 0; }

void pump() {
  MSG m;
  while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&m);
}

// The class is registered on the first call only, because a second registration of the same name
// fails. A null return means that creation failed, which callers must assert before using the
// handle.
HWND make_window(DWORD ex, DWORD style, int x, int y, int w, int h) {
  static bool registered = false;
  if (!registered) {
    WNDCLASSA wc{};
    wc.lpfnWndProc = quiet_proc;
    wc.lpszClassName = "DesktopTest";
    registered = RegisterClassA(&wc) != 0;
  }
  HWND hwnd = CreateWindowExA(ex, "DesktopTest", "t", style, x, y, w, h, nullptr, nullptr, nullptr, nullptr);
  pump();
  return hwnd;
}

TEST(WindowClass, RegisteringTwiceFails) {
  WNDCLASSA wc{};
  wc.lpfnWndProc = quiet_proc;
  wc.lpszClassName = "Twice";
  EXPECT_NE(RegisterClassA(&wc), 0);
  EXPECT_EQ(RegisterClassA(&wc), 0);
  EXPECT_EQ(CreateWindowExA(0, "NoSuchClass", "t", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr), nullptr);
}

TEST(FullScreen, TopmostPopupIsDesktopFullScreenWithScaledClientArea) {
  HWND h = make_window(WS_EX_TOPMOST, WS_POPUP | WS_VISIBLE, 0, 0, 0, 0);
  ASSERT_NE(h, nullptr);
  EXPECT_TRUE(window_is_fullscreen(h));
  RECT c;
  GetClientRect(h, &c);
  EXPECT_EQ(c.right, GetSystemMetrics(SM_CXSCREEN));
  EXPECT_EQ(c.bottom, GetSystemMetrics(SM_CYSCREEN));

  int sw, sh;
  SDL_GetWindowSize(window_sdl_handle(h), &sw, &sh);
  // The client area is now half the SDL window in each direction, so mouse positions must be
  // halved too. With a 1920x1080 window, the event at (960, 1078) below has to arrive as (480,
  // 539).
  window_set_fullscreen_size(h, sw / 2, sh / 2);
  GetClientRect(h, &c);
  EXPECT_EQ(c.right, sw / 2);
  SDL_Event e{};
  e.type = SDL_MOUSEMOTION;
  e.motion.windowID = SDL_GetWindowID(window_sdl_handle(h));
  e.motion.x = sw / 2;
  e.motion.y = sh - 2;
  SDL_PushEvent(&e);
  MSG m{};
  bool got = false;
  while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
    // Other messages may be queued as well; they are skipped, but the loop still empties the
    // queue.
    if (m.message != WM_MOUSEMOVE) continue;
    got = true;
    EXPECT_EQ(GET_X_LPARAM(m.lParam), sw / 4);
    EXPECT_EQ(GET_Y_LPARAM(m.lParam), sh / 2 - 1);
  }
  EXPECT_TRUE(got);

  // Back to a window: style first, then the position applies it.
  SetWindowLongA(h, GWL_STYLE, LONG(WS_OVERLAPPEDWINDOW | WS_VISIBLE));
  // HWND_NOTOPMOST is what clears the topmost extended style. The size is a width and height, so
  // the expected corner is 40 + 300 = 340 and 30 + 200 = 230.
  SetWindowPos(h, HWND_NOTOPMOST, 40, 30, 300, 200, SWP_FRAMECHANGED);
  EXPECT_FALSE(window_is_fullscreen(h));
  EXPECT_EQ(GetWindowLongA(h, GWL_EXSTYLE) & LONG(WS_EX_TOPMOST), 0);
  EXPECT_EQ(GetWindowLongA(h, GWL_STYLE) & LONG(WS_VISIBLE), LONG(WS_VISIBLE));
  RECT r;
  GetWindowRect(h, &r);
  EXPECT_EQ(r.left, 40);
  EXPECT_EQ(r.top, 30);
  EXPECT_EQ(r.right, 340);
  EXPECT_EQ(r.bottom, 230);

  SetWindowLongA(h, GWL_STYLE, LONG(WS_POPUP | WS_VISIBLE));
  // Unlike the 0 by 0 creation above, which took the screen's size, an explicit size becomes the
  // client size of the full-screen window.
  SetWindowPos(h, HWND_TOPMOST, 0, 0, 640, 480, SWP_FRAMECHANGED);
  EXPECT_TRUE(window_is_fullscreen(h));
  GetClientRect(h, &c);
  EXPECT_EQ(c.right, 640);
  EXPECT_EQ(c.bottom, 480);
  DestroyWindow(h);
  pump();
}

TEST(Coordinates, ClientScreenAndWindowFromPoint) {
  HWND h = make_window(0, WS_OVERLAPPEDWINDOW | WS_VISIBLE, 200, 100, 320, 240);
  ASSERT_NE(h, nullptr);
  RECT r{200, 100, 520, 340};
  // The rectangle stays as it was because client and window origin coincide. That is why client
  // (10, -20) in a window at (200, 100) is simply screen (210, 80).
  AdjustWindowRectEx(&r, WS_OVERLAPPEDWINDOW, FALSE, WS_EX_APPWINDOW);
  EXPECT_EQ(r.left, 200) << "decorations are outside the rectangles";
  POINT p{10, -20};
  ClientToScreen(h, &p);
  EXPECT_EQ(p.x, 210);
  EXPECT_EQ(p.y, 80);
  ScreenToClient(h, &p);
  EXPECT_EQ(p.x, 10);
  EXPECT_EQ(p.y, -20);

  EXPECT_EQ(WindowFromPoint(POINT{250, 150}), h);
  // The window covers x from 200 up to but not including 200 + 320 = 520.
  EXPECT_EQ(WindowFromPoint(POINT{520, 150}), nullptr) << "right edge is outside";
  SDL_Event e{};
  e.type = SDL_WINDOWEVENT;
  e.window.windowID = SDL_GetWindowID(window_sdl_handle(h));
  e.window.event = SDL_WINDOWEVENT_LEAVE;
  SDL_PushEvent(&e);
  // The leave event takes effect only when the queue is read, so the pump must come before the
  // next check.
  pump();
  EXPECT_EQ(WindowFromPoint(POINT{250, 150}), nullptr) << "the pointer left: something else covers it";
  // Capture outranks the leave state: the same point finds the window again although no enter
  // event came.
  SetCapture(h);
  EXPECT_EQ(WindowFromPoint(POINT{250, 150}), h);
  ReleaseCapture();
  EXPECT_EQ(GetCapture(), nullptr);
  DestroyWindow(h);
  pump();
  EXPECT_EQ(WindowFromPoint(POINT{250, 150}), nullptr);
}

TEST(Cursor, SetCursorPosWarpsIntoTheWindowAndComesBackAsAMove) {
  HWND h = make_window(0, WS_OVERLAPPEDWINDOW | WS_VISIBLE, 50, 60, 200, 100);
  ASSERT_NE(h, nullptr);
  SetCursorPos(70, 90);
  POINT p;
  GetCursorPos(&p);
  EXPECT_EQ(p.x, 70);
  EXPECT_EQ(p.y, 90);
  MSG m{};
  // Each move message overwrites this flag, so the last one decides. Expected client position is
  // 70 - 50 = 20 and 90 - 60 = 30.
  bool moved = false;
  while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE))
    if (m.message == WM_MOUSEMOVE) moved = GET_X_LPARAM(m.lParam) == 20 && GET_Y_LPARAM(m.lParam) == 30;
  EXPECT_TRUE(moved);

  RECT clip{50, 60, 250, 160}, got;
  ClipCursor(&clip);
  GetClipCursor(&got);
  EXPECT_EQ(got.right, 250);
  // A null rectangle lifts the clip, after which the whole screen is reported.
  ClipCursor(nullptr);
  GetClipCursor(&got);
  EXPECT_EQ(got.right, GetSystemMetrics(SM_CXSCREEN));

  HCURSOR arrow = LoadCursorA(nullptr, IDC_ARROW);
  EXPECT_NE(arrow, nullptr);
  // SetCursor returns the previous cursor, so clearing it first gives the next call a known
  // result.
  SetCursor(nullptr);
  EXPECT_EQ(SetCursor(arrow), nullptr);
  EXPECT_EQ(GetCursor(), arrow);
  DestroyWindow(h);
  pump();
}

// One key with the modifiers held or toggled, and the single character it should give.
struct CharCase {
  UINT vk;
  bool shift, caps, ctrl, alt;
  int expect;  // 0: no character
};

TEST(ToAscii, UsLayoutWithTheKeyboardState) {
  // Caps lock affects letters only, so '2' stays '2', and shift with caps lock cancels out to
  // lower case. Ctrl keeps the low five bits: 'C' is 0x43 and gives 3. Ctrl with Alt gives
  // nothing.
  const CharCase cases[] = {
      {'A', false, false, false, false, 'a'}, {'A', true, false, false, false, 'A'},
      {'A', false, true, false, false, 'A'},  {'A', true, true, false, false, 'a'},
      {'C', false, false, true, false, 3},    {'A', false, false, false, true, 'a'},
      {'A', false, false, true, true, 0},     {'2', false, false, false, false, '2'},
      {'2', true, false, false, false, '@'},  {'2', false, true, false, false, '2'},
      {VK_OEM_1, true, false, false, false, ':'}, {VK_OEM_7, true, false, false, false, '"'},
      {VK_OEM_4, false, false, true, false, 0x1B}, {VK_OEM_MINUS, true, false, false, false, '_'},
      {VK_NUMPAD7, false, false, false, false, '7'}, {VK_DIVIDE, false, false, false, false, '/'},
      {VK_RETURN, false, false, false, false, '\r'}, {VK_BACK, false, false, false, false, 8},
      {VK_SPACE, true, false, false, false, ' '}, {VK_ESCAPE, false, false, false, false, 27},
      {VK_F1, false, false, false, false, 0},   {VK_SHIFT, true, false, false, false, 0},
      {VK_LEFT, false, false, false, false, 0},
  };
  for (const CharCase& c : cases) {
    BYTE ks[256] = {};
    // The high bit of an entry means the key is down, the low bit that it is toggled; caps lock
    // counts by its toggle.
    if (c.shift) ks[VK_SHIFT] = 0x80;
    if (c.caps) ks[VK_CAPITAL] = 1;
    if (c.ctrl) ks[VK_CONTROL] = 0x80;
    if (c.alt) ks[VK_MENU] = 0x80;
    // Starts at a value no case expects, so a call that returns 1 without storing a character is
    // caught.
    WORD ch = 0xFFFF;
    int n = ToAscii(c.vk, 0, ks, &ch, 0);
    EXPECT_EQ(n, c.expect ? 1 : 0) << "vk " << c.vk;
    if (c.expect) {
      EXPECT_EQ(ch, WORD(c.expect)) << "vk " << c.vk;
    }
  }
  BYTE ks[256] = {};
  WORD ch;
  // Key code 300 lies beyond the 256-entry table and must give no character.
  EXPECT_EQ(ToAscii(300, 0, ks, &ch, 0), 0);
}

TEST(MessageBox, ReturnsAtOnceWithoutADisplay) {
  // A box that waited for a click would hang the run.
  EXPECT_EQ(MessageBoxA(nullptr, "text", "caption", MB_ICONERROR), IDOK);
}

TEST(Priority, RecordedAndInvalidOnesRefused) {
  // Taken before any change, as the baseline for the last check. Both the class and the thread
  // priority must return to normal before the nice value can match it.
  int before = getpriority(PRIO_PROCESS, 0);
  EXPECT_TRUE(SetPriorityClass(GetCurrentProcess(), IDLE_PRIORITY_CLASS));
  EXPECT_EQ(GetPriorityClass(GetCurrentProcess()), DWORD(IDLE_PRIORITY_CLASS));
  EXPECT_TRUE(SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_HIGHEST));
  EXPECT_EQ(GetThreadPriority(GetCurrentThread()), THREAD_PRIORITY_HIGHEST);
  EXPECT_FALSE(SetPriorityClass(GetCurrentProcess(), 0x12345));
  EXPECT_FALSE(SetThreadPriority(GetCurrentThread(), 7));
  EXPECT_TRUE(SetPriorityClass(GetCurrentProcess(), NORMAL_PRIORITY_CLASS));
  EXPECT_TRUE(SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_NORMAL));
  EXPECT_EQ(getpriority(PRIO_PROCESS, 0), before) << "back at normal, the thread has its first nice value again";
}

}  // namespace
