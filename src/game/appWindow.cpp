// The main window: class registration, creation (windowed and centred in the work
// area, or a full-screen pop-up), the window procedure that feeds the input queue,
// and the windowed/full-screen switch applied at the start of an update step.
#include "game/appWindow.h"

#include "core/debug.h"
#include "core/input.h"
#include "game/version.h"
#include "render/d3dDevice.h"
#include "render/d3dSize.h"

// Turns window messages into input events and device resizes, and carries out the change between
// windowed and full-screen. A mode change has two steps: set_fullscreen or Alt+Enter only records
// the request, and apply_window_mode later resets the device and restyles the window. isFullscreen
// is the mode in force and want_fullscreen the one asked for, so the two differ while a request
// waits. The saved rectangle, client size and style carry the windowed layout across a spell in
// full screen.
HINSTANCE app_instance = nullptr;
HWND app_window = nullptr;
bool isAppActive = false;
bool shouldHideMouse = false;
bool isFullscreen = false;
bool cfg_fullscreen = true;
bool want_fullscreen = false;
bool window_mode_change_pending = false;
bool quit_requested = false;
// An empty rectangle means no windowed layout has been saved yet, as after a start in full screen.
RECT saved_window_rect = {0, 0, 0, 0};
int saved_client_wd = 0, saved_client_ht = 0;
// Used as it stands when the program starts in full screen and later goes windowed, since no real
// style was recorded.
DWORD saved_window_style = WS_OVERLAPPEDWINDOW | WS_VISIBLE | WS_CLIPSIBLINGS;

bool (*app_resize_device)(int wd, int ht, bool fullscreen, bool forced) = resize_d3d;

static const char* const window_class_name = "QuillmoorWindow";

namespace {

RECT work_area() {
  RECT work;
  // The work area leaves out the taskbar; if the query fails, the whole primary screen is used.
  if (!SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0))
    work = RECT{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
  return work;
}

// A client area of app_screen_wd x app_screen_ht centred in the work area, as a
// window rectangle for the given style.
RECT centred_window_rect(DWORD style) {
  RECT work = work_area();
  RECT r;
  // With a work area of 1920 x 1040 at 0,0 and a client of 1280 x 720, left is 320 and top 160, so
  // the client spans 320..1600 by 160..880.
  r.left = work.left + (work.right - work.left - app_screen_wd) / 2;
  r.top = work.top + (work.bottom - work.top - app_screen_ht) / 2;
  r.right = r.left + app_screen_wd;
  r.bottom = r.top + app_screen_ht;
  // Grows the rectangle outwards by the frame and title bar, so the client area keeps the exact
  // size and place worked out above.
  AdjustWindowRectEx(&r, style, FALSE, WS_EX_APPWINDOW);
  return r;
}

void push_key(int kind, WPARAM wParam, LPARAM lParam, int flags) {
  // Bits 16 to 23 of lParam hold the scan code. Key events carry -1, -1 in place of a mouse
  // position.
  push_input_event(kind, int(wParam), int((lParam >> 16) & 0xFF), flags, -1, -1);
}

void push_mouse(int kind, int key, int flags, LPARAM lParam) {
  // The GET_ macros keep the sign, so positions left of or above the client area arrive as
  // negative numbers rather than values near 65535.
  push_input_event(kind, key, 0, flags, float(GET_X_LPARAM(lParam)), float(GET_Y_LPARAM(lParam)));
}

}  // namespace

bool register_window_class() {
  WNDCLASSA wc{};
  wc.style = CS_HREDRAW | CS_VREDRAW;
  wc.lpfnWndProc = app_window_proc;
  wc.hInstance = app_instance;
  wc.hIcon = LoadIconA(app_instance, "Icon");
  wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
  wc.lpszClassName = window_class_name;
  return RegisterClassA(&wc) != 0;
}

void create_app_window(int& wd, int& ht, const char* title) {
  if (!title) title = app_version_label;
  // Done before the window exists because CreateWindowExA and ShowWindow already call the window
  // procedure.
  set_input_host_state(&d3d_wd, &d3d_ht, &isFullscreen);
  RECT r = centred_window_rect(WS_OVERLAPPEDWINDOW);
  if (isFullscreen) {
    app_window = CreateWindowExA(WS_EX_TOPMOST, window_class_name, title, WS_POPUP | WS_VISIBLE, 0, 0, 0, 0,
                                 nullptr, nullptr, app_instance, nullptr);
    if (app_window) ShowWindow(app_window, SW_SHOW);
  } else {
    // Each size that is not configured is left to Windows; without a configured width the window
    // is also shown maximised.
    int w = app_screen_wd > 0 ? r.right - r.left : CW_USEDEFAULT;
    int h = app_screen_ht > 0 ? r.bottom - r.top : CW_USEDEFAULT;
    app_window = CreateWindowExA(WS_EX_APPWINDOW, window_class_name, title, WS_OVERLAPPEDWINDOW, r.left, r.top, w,
                                 h, nullptr, nullptr, app_instance, nullptr);
    if (app_window) ShowWindow(app_window, app_screen_wd <= 0 ? SW_MAXIMIZE : SW_SHOWNORMAL);
  }
  if (!app_window) fatal("Can't create the game window");

  // In full screen the configured size is passed on even when it is 0 or less. In a window each
  // missing side is taken from the real client area, so a configured width of 1280 with no height
  // keeps the 1280.
  wd = app_screen_wd;
  ht = app_screen_ht;
  if (!isFullscreen) {
    RECT c;
    GetClientRect(app_window, &c);
    if (wd <= 0) wd = c.right - c.left;
    if (ht <= 0) ht = c.bottom - c.top;
  }
}

LRESULT app_window_proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_CREATE:
      return 0;
    case WM_DESTROY:
      isAppActive = false;
      PostQuitMessage(0);
      return 0;
    case WM_SIZE:
      // Minimising would report a size of 0 x 0, and in full screen the size follows from the
      // device reset, so neither may resize the device.
      if (wParam != SIZE_MINIMIZED && !isFullscreen) app_resize_device(LOWORD(lParam), HIWORD(lParam), false, false);
      return 0;
    case WM_ACTIVATE: {
      // The low word is non-zero on activation and the high word is non-zero while minimised; a
      // minimised window counts as inactive even if activated.
      bool active = LOWORD(wParam) != 0 && HIWORD(wParam) == 0;
      if (active != isAppActive) {
        isAppActive = active;
        if (active) {
          apply_process_priority();
        } else {
          // In the background the game yields to other programs; apply_process_priority brings
          // back the configured level on return.
          SetPriorityClass(GetCurrentProcess(), IDLE_PRIORITY_CLASS);
          SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_NORMAL);
        }
        if (isFullscreen) {
          if (active)
            clip_cursor_to_window(hwnd);
          else
            ClipCursor(nullptr);
        }
      }
      return 0;
    }
    case WM_PAINT:
      // Marks the window as painted; otherwise Windows would keep sending WM_PAINT.
      ValidateRect(hwnd, nullptr);
      return 0;
    case WM_ERASEBKGND:
      // Claims the background is erased, so Windows does not paint over the rendered picture.
      return 1;
    case WM_SETCURSOR:
      if (isAppActive && (shouldHideMouse || isFullscreen))
        clip_cursor_to_window(hwnd);
      else
        ClipCursor(nullptr);
      if (isAppActive && (LOWORD(lParam) == HTCLIENT || isFullscreen) && shouldHideMouse)
        SetCursor(nullptr);
      else
        SetCursor(LoadCursorA(nullptr, IDC_ARROW));
      return 0;
    case WM_SYSKEYDOWN:
      // Passed on so that Alt+F4 still closes the window; the keys below are kept from the default
      // handling.
      if (wParam == VK_F4) {
        DefWindowProcA(hwnd, msg, wParam, lParam);
        return 0;
      }
      if (wParam == VK_RETURN) {
        window_mode_change_pending = true;
        // Toggles from the mode in force, so a second press before the switch is applied asks for
        // the same mode again.
        want_fullscreen = !isFullscreen;
        return 0;
      }
      // Bit 30 is set when the key was already down, which marks auto-repeat.
      push_key(INPUT_KEY_DOWN, wParam, lParam, (lParam & (LPARAM(1) << 30)) ? INPUT_REPEAT : 0);
      return 0;
    case WM_KEYDOWN:
      push_key(INPUT_KEY_DOWN, wParam, lParam, (lParam & (LPARAM(1) << 30)) ? INPUT_REPEAT : 0);
      return 0;
    case WM_KEYUP:
    case WM_SYSKEYUP:
      push_key(INPUT_KEY_UP, wParam, lParam, 0);
      return 0;
    case WM_MOUSEMOVE:
      push_mouse(INPUT_MOUSE_MOVE, 0, 0, lParam);
      return 0;
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
      SetFocus(hwnd);
      // Buttons are coded 1 left, 2 right and 4 middle, the same in down and up events.
      push_mouse(INPUT_BUTTON_DOWN, msg == WM_LBUTTONDOWN ? 1 : msg == WM_RBUTTONDOWN ? 2 : 4, 0, lParam);
      return 0;
    case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDBLCLK:
    case WM_MBUTTONDBLCLK:
      push_mouse(INPUT_BUTTON_DOWN, msg == WM_LBUTTONDBLCLK ? 1 : msg == WM_RBUTTONDBLCLK ? 2 : 4, INPUT_REPEAT,
                 lParam);
      return 0;
    case WM_LBUTTONUP:
    case WM_RBUTTONUP:
    case WM_MBUTTONUP:
      push_mouse(INPUT_BUTTON_UP, msg == WM_LBUTTONUP ? 1 : msg == WM_RBUTTONUP ? 2 : 4, 0, lParam);
      return 0;
    case WM_MOUSEWHEEL:
      // Counts in notches: a delta of 240 gives 2 and -120 gives -1.
      push_mouse(INPUT_WHEEL, GET_WHEEL_DELTA_WPARAM(wParam) / WHEEL_DELTA, 0, lParam);
      return 0;
    default:
      return DefWindowProcA(hwnd, msg, wParam, lParam);
  }
}

void set_fullscreen(bool fullscreen) {
  want_fullscreen = fullscreen;
  window_mode_change_pending = true;
}

void set_window_pos(int x, int y, int cx, int cy) {
  SetWindowPos(app_window, HWND_NOTOPMOST, x, y, cx, cy, SWP_FRAMECHANGED);
}

void clip_cursor_to_window(HWND hwnd) {
  RECT r;
  if (GetWindowRect(hwnd, &r)) ClipCursor(&r);
}

void apply_window_mode() {
  int wd = 0, ht = 0;
  if (!isFullscreen) {
    RECT c;
    GetClientRect(app_window, &c);
    saved_client_wd = c.right - c.left;
    saved_client_ht = c.bottom - c.top;
    GetWindowRect(app_window, &saved_window_rect);
    saved_window_style = DWORD(GetWindowLongA(app_window, GWL_STYLE));
  } else {
    // Going back to a window tries the saved client size, then the configured size, then half the
    // device size: 1920 x 1080 gives 960 x 540.
    wd = saved_client_wd;
    ht = saved_client_ht;
    if (wd <= 0 || ht <= 0) {
      wd = app_screen_wd;
      ht = app_screen_ht;
    }
    if (wd <= 0 || ht <= 0) {
      wd = d3d_wd / 2;
      ht = d3d_ht / 2;
    }
  }
  if (want_fullscreen) {
    wd = app_screen_wd;
    ht = app_screen_ht;
  }
  // Comes before the restyling because the reset settles isFullscreen. The code below follows that
  // value and not want_fullscreen, so the window matches the mode the device is really in.
  app_resize_device(wd, ht, want_fullscreen, true);

  DWORD ex_style = DWORD(GetWindowLongA(app_window, GWL_EXSTYLE));
  if (isFullscreen) {
    SetWindowLongA(app_window, GWL_STYLE, LONG(WS_POPUP | WS_VISIBLE));
    SetWindowLongA(app_window, GWL_EXSTYLE, LONG(ex_style | WS_EX_TOPMOST));
    SetWindowPos(app_window, HWND_TOPMOST, 0, 0, d3d_wd, d3d_ht, SWP_FRAMECHANGED);
    clip_cursor_to_window(app_window);
  } else {
    SetWindowLongA(app_window, GWL_STYLE, LONG(saved_window_style));
    RECT r = saved_window_rect;
    if (r.left == r.right) r = RECT{0, 0, d3d_wd, d3d_ht};
    // A configured width beats the saved rectangle: the window returns centred and not where it
    // last stood.
    if (app_screen_wd > 0) r = centred_window_rect(saved_window_style);
    SetWindowLongA(app_window, GWL_EXSTYLE, LONG(ex_style & ~WS_EX_TOPMOST));
    SetWindowPos(app_window, HWND_NOTOPMOST, r.left, r.top, r.right - r.left, r.bottom - r.top, SWP_FRAMECHANGED);
    ClipCursor(nullptr);
  }
}

HWND get_app_window() { return app_window; }
