// The main window: creation in both modes, the window procedure's input events,
// activation, cursor hiding, WM_SIZE handling, the two-phase full-screen switch
// through Alt+Enter, and Alt+F4.
#include <SDL.h>
#include <gtest/gtest.h>

#include <vector>

#include "core/input.h"
#include "game/appWindow.h"
#include "game/version.h"
#include "render/d3dSize.h"

namespace {

// The arguments of one request to resize the device, as the window code passed them.
struct ResizeCall {
  int wd, ht;
  bool fullscreen, forced;
};
std::vector<ResizeCall> resizes;

// Stands in for the device: records the call and takes the new mode and size.
bool record_resize(int wd, int ht, bool fullscreen, bool forced) {
  // Recorded before a missing size is filled in, so tests see the request itself.
  resizes.push_back(ResizeCall{wd, ht, fullscreen, forced});
  isFullscreen = fullscreen;
  // Full screen without a size means the size of the desktop.
  if (fullscreen && (wd <= 0 || ht <= 0)) {
    wd = GetSystemMetrics(SM_CXSCREEN);
    ht = GetSystemMetrics(SM_CYSCREEN);
  }
  // Without a usable size the device keeps the one it had.
  if (wd > 0 && ht > 0) {
    d3d_wd = wd;
    d3d_ht = ht;
  }
  return true;
}

// Handles whatever is waiting and returns without blocking.
void pump() {
  MSG m;
  while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
    // WM_QUIT belongs to no window and cannot be dispatched, so it becomes the flag here, and the
    // loop goes on to empty the queue.
    if (m.message == WM_QUIT) {
      quit_requested = true;
      continue;
    }
    TranslateMessage(&m);
    DispatchMessageA(&m);
  }
}

// Gives every test a clean set of the window code's globals and a recording device, and removes
// the window afterwards. A test calls open first and then sends messages or presses keys.
class MainWindow : public ::testing::Test {
 protected:
  // Filled in by create_app_window with the size the device should have; 0 leaves the choice to
  // the device.
  int dev_wd = 0, dev_ht = 0;

  void SetUp() override {
    // A window class can be registered once per process, while SetUp runs for every test, so the
    // result is kept in a static.
    static bool registered = register_window_class();
    ASSERT_TRUE(registered);
    app_resize_device = record_resize;
    // Messages left by the previous test are handled first, so that their effects are wiped by the
    // resets below.
    pump();
    resizes.clear();
    quit_requested = false;
    shouldHideMouse = false;
    window_mode_change_pending = false;
    saved_client_wd = saved_client_ht = 0;
    saved_window_rect = RECT{0, 0, 0, 0};
    // A key still held from an earlier test, such as Alt, would change the meaning of the next key
    // press.
    BYTE zero[256] = {};
    SetKeyboardState(zero);
  }
  void TearDown() override {
    // A test may already have closed its window.
    if (IsWindow(app_window)) DestroyWindow(app_window);
    // Takes in the messages caused by closing, including a WM_QUIT that would otherwise reach the
    // next test.
    pump();
    reset_input_frame();
    app_window = nullptr;
  }
  // The mode and size are globals that have to be set before the window is created. No device
  // exists here, so its size is copied by hand, and everything recorded during opening is
  // discarded.
  void open(bool fullscreen, int wd, int ht) {
    isFullscreen = fullscreen;
    app_screen_wd = wd;
    app_screen_ht = ht;
    create_app_window(dev_wd, dev_ht);
    // A failed ASSERT leaves only this helper; the calling test carries on.
    ASSERT_NE(app_window, nullptr);
    d3d_wd = dev_wd;
    d3d_ht = dev_ht;
    init_input(app_window);
    pump();
    resizes.clear();
    reset_input_frame();
  }
  // Goes in through SDL's event queue, so the key takes the whole path to the window procedure.
  // The window ID directs it to this window.
  void key(SDL_Scancode sc, bool down) {
    SDL_Event e{};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.windowID = SDL_GetWindowID(window_sdl_handle(app_window));
    e.key.keysym.scancode = sc;
    SDL_PushEvent(&e);
    pump();
  }
  // Reading empties the queue, so a second call returns only newer events.
  static std::vector<InputEvent> events() {
    std::vector<InputEvent> out;
    InputEvent ev;
    while (getEvent(&ev)) out.push_back(ev);
    return out;
  }
};

TEST_F(MainWindow, WindowedIsCentredInTheWorkAreaAndTitledWithTheVersion) {
  open(false, 640, 360);
  char title[64];
  GetWindowTextA(app_window, title, sizeof(title));
  EXPECT_STREQ(title, app_version_label);
  EXPECT_STREQ(title, "Quillmoor 0.27.1 full");
  RECT work, r;
  SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0);
  GetWindowRect(app_window, &r);
  // 640 is the full width of the window as well as of its client area, so no frame is added when
  // centring.
  EXPECT_EQ(r.left, work.left + (work.right - work.left - 640) / 2);
  EXPECT_EQ(r.top, work.top + (work.bottom - work.top - 360) / 2);
  EXPECT_EQ(dev_wd, 640);
  EXPECT_EQ(dev_ht, 360);
  EXPECT_FALSE(window_is_fullscreen(app_window));
  EXPECT_TRUE(isAppActive) << "shown and activated";
}

TEST_F(MainWindow, NoConfiguredSizeGivesTheDefaultWindowAndItsClientSize) {
  open(false, 0, 0);
  RECT c;
  GetClientRect(app_window, &c);
  EXPECT_GT(c.right, 0);
  // The default size is not fixed, so the device size is only compared with the client area.
  EXPECT_EQ(dev_wd, c.right);
  EXPECT_EQ(dev_ht, c.bottom);
}

TEST_F(MainWindow, FullScreenPopupKeepsTheConfiguredDeviceSize) {
  open(true, 0, 0);
  EXPECT_TRUE(window_is_fullscreen(app_window));
  EXPECT_EQ(GetWindowLongA(app_window, GWL_EXSTYLE) & LONG(WS_EX_TOPMOST), LONG(WS_EX_TOPMOST));
  EXPECT_EQ(dev_wd, 0) << "the device picks the desktop size";
  // Cleared so that the next message has a change to make.
  isAppActive = false;
  SendMessageA(app_window, WM_ACTIVATE, MAKEWPARAM(WA_ACTIVE, 0), 0);
  RECT clip, r;
  GetClipCursor(&clip);
  GetWindowRect(app_window, &r);
  EXPECT_EQ(clip.right, r.right) << "active in full screen: the cursor stays in the window";
  // Losing activation lowers the process to idle priority and lets the cursor leave the window.
  SendMessageA(app_window, WM_ACTIVATE, MAKEWPARAM(WA_INACTIVE, 0), 0);
  EXPECT_FALSE(isAppActive);
  EXPECT_EQ(GetPriorityClass(GetCurrentProcess()), DWORD(IDLE_PRIORITY_CLASS));
  GetClipCursor(&clip);
  EXPECT_EQ(clip.right, GetSystemMetrics(SM_CXSCREEN));
  // Changed while inactive, the value takes effect at the next activation.
  process_priority = 1;
  SendMessageA(app_window, WM_ACTIVATE, MAKEWPARAM(WA_CLICKACTIVE, 0), 0);
  EXPECT_EQ(GetPriorityClass(GetCurrentProcess()), DWORD(ABOVE_NORMAL_PRIORITY_CLASS));
  // The high word tells that the window is minimised, and that outweighs WA_ACTIVE in the low
  // word.
  SendMessageA(app_window, WM_ACTIVATE, MAKEWPARAM(WA_ACTIVE, 1), 0);
  EXPECT_FALSE(isAppActive) << "minimised is inactive";
  process_priority = 0;
  // The last message left the window inactive, so normal priority is restored for the tests that
  // follow.
  apply_process_priority();
}

TEST_F(MainWindow, SizeMessagesResizeOnlyAVisibleWindowedDevice) {
  open(false, 640, 360);
  SendMessageA(app_window, WM_SIZE, SIZE_MINIMIZED, 0);
  // In full screen the device does not follow the size of the window, so this message must be
  // ignored.
  isFullscreen = true;
  SendMessageA(app_window, WM_SIZE, SIZE_RESTORED, MAKELPARAM(800, 600));
  isFullscreen = false;
  EXPECT_TRUE(resizes.empty());
  // A real change of size makes the system send WM_SIZE itself; SWP_NOMOVE makes it ignore the two
  // zeros.
  SetWindowPos(app_window, HWND_NOTOPMOST, 0, 0, 700, 500, SWP_NOMOVE);
  ASSERT_EQ(resizes.size(), 1u);
  EXPECT_EQ(resizes[0].wd, 700);
  EXPECT_EQ(resizes[0].ht, 500);
  EXPECT_FALSE(resizes[0].fullscreen);
  EXPECT_FALSE(resizes[0].forced);
}

TEST_F(MainWindow, InputMessagesBecomeEvents) {
  open(false, 640, 360);
  SendMessageA(app_window, WM_KEYDOWN, 'A', MAKELPARAM(1, 0x1E));
  SendMessageA(app_window, WM_KEYDOWN, 'A', LPARAM(0x401E0001));  // bit 30: already down
  SendMessageA(app_window, WM_SYSKEYUP, VK_MENU, LPARAM(0xC0380001u));
  SendMessageA(app_window, WM_MOUSEMOVE, 0, MAKELPARAM(-20, 100));
  // Focus is taken away so that the check below can show the click bringing it back.
  SetFocus(nullptr);
  SendMessageA(app_window, WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(30, 40));
  EXPECT_EQ(GetFocus(), app_window);
  SendMessageA(app_window, WM_RBUTTONUP, 0, MAKELPARAM(30, 40));
  // A double click arrives in place of the second button-down message, so it has to count as a
  // press.
  SendMessageA(app_window, WM_MBUTTONDBLCLK, 0, MAKELPARAM(5, 6));
  SendMessageA(app_window, WM_MBUTTONUP, 0, MAKELPARAM(5, 6));
  POINT origin{0, 0};
  ClientToScreen(app_window, &origin);
  // Wheel messages carry screen coordinates, unlike the other mouse messages, so the window's
  // origin is added here and must be gone from the event.
  SendMessageA(app_window, WM_MOUSEWHEEL, MAKEWPARAM(0, 240), MAKELPARAM(origin.x + 7, origin.y + 8));
  // A notch is 120, so 240 gives 2 and -360 gives -3. The part below a notch is cut off toward
  // zero: -100 gives 0, not -1.
  SendMessageA(app_window, WM_MOUSEWHEEL, MAKEWPARAM(0, WORD(-100)), MAKELPARAM(origin.x, origin.y));
  SendMessageA(app_window, WM_MOUSEWHEEL, MAKEWPARAM(0, WORD(-360)), MAKELPARAM(origin.x, origin.y));

  auto ev = events();
  // One event for each of the 11 messages, including the wheel turn that is less than a notch.
  ASSERT_EQ(ev.size(), 11u);
  EXPECT_EQ(ev[0].kind, INPUT_KEY_DOWN);
  EXPECT_EQ(ev[0].ch, 'a');
  EXPECT_EQ(ev[0].flags & INPUT_REPEAT, 0);
  EXPECT_EQ(ev[1].flags & INPUT_REPEAT, INPUT_REPEAT);
  EXPECT_EQ(ev[2].kind, INPUT_KEY_UP);
  EXPECT_EQ(ev[2].key, VK_MENU);
  EXPECT_EQ(ev[3].kind, INPUT_MOUSE_MOVE);
  EXPECT_EQ(ev[3].x, 0) << "clamped";
  EXPECT_EQ(ev[3].y, 100);
  EXPECT_EQ(ev[4].kind, INPUT_BUTTON_DOWN);
  EXPECT_EQ(ev[4].key, 2);
  EXPECT_EQ(ev[5].kind, INPUT_BUTTON_UP);
  EXPECT_EQ(ev[6].key, 4);
  EXPECT_EQ(ev[6].flags & INPUT_REPEAT, INPUT_REPEAT) << "double click";
  EXPECT_EQ(ev[8].wheel, 2);
  EXPECT_EQ(ev[8].x, 7);
  EXPECT_EQ(ev[8].y, 8);
  EXPECT_EQ(ev[9].wheel, 0) << "-100 is less than a notch";
  EXPECT_EQ(ev[10].wheel, -3);
}

TEST_F(MainWindow, SetCursorHidesAndClipsOnlyWhenAskedAndActive) {
  open(false, 640, 360);
  ASSERT_TRUE(isAppActive);
  shouldHideMouse = true;
  SendMessageA(app_window, WM_SETCURSOR, WPARAM(app_window), MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
  EXPECT_EQ(GetCursor(), nullptr);
  RECT clip, r;
  GetClipCursor(&clip);
  GetWindowRect(app_window, &r);
  EXPECT_EQ(clip.left, r.left);
  EXPECT_EQ(clip.bottom, r.bottom);
  shouldHideMouse = false;
  SendMessageA(app_window, WM_SETCURSOR, WPARAM(app_window), MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
  // The system arrow is a shared cursor, so loading it again gives the same handle to compare
  // with.
  EXPECT_EQ(GetCursor(), LoadCursorA(nullptr, IDC_ARROW));
  GetClipCursor(&clip);
  EXPECT_EQ(clip.right, GetSystemMetrics(SM_CXSCREEN));
}

TEST_F(MainWindow, AltEnterTwiceBeforeTheStepSwitchesOnceAndBack) {
  open(false, 640, 360);
  RECT before;
  GetWindowRect(app_window, &before);
  key(SDL_SCANCODE_LALT, true);
  key(SDL_SCANCODE_RETURN, true);
  key(SDL_SCANCODE_RETURN, false);
  key(SDL_SCANCODE_RETURN, true);
  key(SDL_SCANCODE_RETURN, false);
  key(SDL_SCANCODE_LALT, false);
  EXPECT_TRUE(window_mode_change_pending);
  // A request is measured against the current mode, not the pending one. The window is still
  // windowed at the second Alt+Enter, so full screen is asked for again instead of being
  // cancelled.
  EXPECT_TRUE(want_fullscreen);
  // Enter is swallowed while Alt is down and must not reach the game as a key press.
  for (const InputEvent& e : events()) EXPECT_NE(e.kind == INPUT_KEY_DOWN ? e.key : 0, VK_RETURN);
  EXPECT_TRUE(resizes.empty()) << "nothing happens before the update step";

  // Plays the part of the update step: the flag is cleared, then the switch is carried out.
  window_mode_change_pending = false;
  apply_window_mode();
  ASSERT_EQ(resizes.size(), 1u);
  EXPECT_EQ(resizes[0].wd, 640);
  EXPECT_EQ(resizes[0].ht, 360);
  EXPECT_TRUE(resizes[0].fullscreen);
  EXPECT_TRUE(resizes[0].forced);
  EXPECT_TRUE(window_is_fullscreen(app_window));
  // The windowed size and position are kept at the switch, because the way back depends on them.
  EXPECT_EQ(saved_client_wd, 640);
  EXPECT_EQ(saved_window_rect.left, before.left);
  RECT c, clip;
  GetClientRect(app_window, &c);
  EXPECT_EQ(c.right, 640) << "the window shows the back buffer's size";
  GetClipCursor(&clip);
  EXPECT_EQ(clip.right, 640);

  set_fullscreen(false);
  EXPECT_TRUE(window_mode_change_pending);
  apply_window_mode();
  // More than one call is allowed, as restoring the window may send WM_SIZE messages of its own.
  ASSERT_GE(resizes.size(), 2u);
  EXPECT_EQ(resizes[1].wd, 640) << "back to the saved client size";
  EXPECT_FALSE(resizes[1].fullscreen);
  // The window then reports its windowed size (WM_SIZE), which is the device's.
  for (size_t i = 2; i < resizes.size(); i++) {
    EXPECT_EQ(resizes[i].wd, 640);
    EXPECT_EQ(resizes[i].ht, 360);
    EXPECT_FALSE(resizes[i].fullscreen);
    EXPECT_FALSE(resizes[i].forced);
  }
  EXPECT_FALSE(window_is_fullscreen(app_window));
  RECT after;
  GetWindowRect(app_window, &after);
  EXPECT_EQ(after.left, before.left);
  EXPECT_EQ(after.right, before.right);
  EXPECT_EQ(GetWindowLongA(app_window, GWL_STYLE) & LONG(WS_CAPTION), LONG(WS_CAPTION));
  GetClipCursor(&clip);
  EXPECT_EQ(clip.right, GetSystemMetrics(SM_CXSCREEN));
}

TEST_F(MainWindow, LeavingFullScreenWithoutSavedSizesUsesHalfTheBackBuffer) {
  open(true, 0, 0);
  // SetUp cleared the saved sizes and the window opened in full screen, so only the back buffer is
  // left to go by: 1000 / 2 = 500 and 700 / 2 = 350.
  d3d_wd = 1000;
  d3d_ht = 700;
  set_fullscreen(false);
  apply_window_mode();
  ASSERT_GE(resizes.size(), 1u);
  EXPECT_EQ(resizes[0].wd, 500);
  EXPECT_EQ(resizes[0].ht, 350);
  EXPECT_TRUE(resizes[0].forced);
  for (size_t i = 1; i < resizes.size(); ++i) {  // the window's own WM_SIZE asks for the same size
    EXPECT_EQ(resizes[i].wd, 500);
    EXPECT_FALSE(resizes[i].forced);
  }
  EXPECT_FALSE(window_is_fullscreen(app_window));
  RECT c;
  GetClientRect(app_window, &c);
  EXPECT_EQ(c.right, 500) << "no saved rectangle: the back buffer's size at the origin";
}

TEST_F(MainWindow, AltF4ClosesTheWindowAndEndsTheLoop) {
  open(false, 640, 360);
  key(SDL_SCANCODE_LALT, true);
  // F4 while Alt is held destroys the window at once; the pump inside key then meets WM_QUIT and
  // sets quit_requested.
  key(SDL_SCANCODE_F4, true);
  EXPECT_FALSE(IsWindow(app_window));
  EXPECT_TRUE(quit_requested);
  EXPECT_FALSE(isAppActive);
  key(SDL_SCANCODE_LALT, false);
}

}  // namespace
