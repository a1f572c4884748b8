// Windows over SDL2: classes, creation, showing and destruction, geometry and
// style, activation, and the message queue that turns SDL events into messages.
#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <deque>
#include <string>

#include "window/windowInternal.h"

namespace winlayer {

// Window records live until exit and their lists are never torn down, so that nothing
// running at exit finds them gone (nor the leak checker counts them lost).
std::vector<HWND>& windows = *new std::vector<HWND>;
// Changed by set_active alone in this code, so each change sends the matching WM_ACTIVATE
// messages.
HWND active_window = nullptr;
// Follows active_window when a window becomes active, but SetFocus can also move it alone. It
// keeps its value when the program loses activation.
HWND focus_window = nullptr;
HWND capture_window = nullptr;

namespace {

struct WindowClass {
  std::string name;
  WNDPROC proc;
};
std::vector<WindowClass> classes;
std::vector<HWND>& retired = *new std::vector<HWND>;  // destroyed windows: their SDL windows stay until exit

std::deque<MSG> queue;
// The quit request is a flag, not a queue entry, so DestroyWindow's clearing of the queue cannot
// lose it and PeekMessageA can hold it back until nothing else is waiting.
bool quit_posted = false;
int quit_code = 0;
bool started = false;
// Remembers a failed start, so later calls to ensure_video fail at once without a new attempt or a
// second error line.
bool start_failed = false;

// Both bits are needed: WS_POPUP alone gives a borderless window, and WS_EX_TOPMOST alone gives
// one that stays on top.
bool is_fullscreen_style(DWORD style, DWORD ex_style) {
  return (style & WS_POPUP) && (ex_style & WS_EX_TOPMOST);
}

void display_bounds(SDL_Rect* r) {
  if (SDL_GetDisplayBounds(0, r) != 0) *r = SDL_Rect{0, 0, 1024, 768};
}

MSG make_msg(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  MSG m{};
  m.hwnd = h;
  m.message = msg;
  m.wParam = wp;
  m.lParam = lp;
  // A message can be posted before the first window has started video; its time is then 0.
  m.time = SDL_WasInit(SDL_INIT_VIDEO) ? SDL_GetTicks() : 0;
  m.pt = cursor_pos;
  return m;
}

// WM_SIZE when the kind or the client size changed since the last one.
void send_size(HWND h) {
  UINT type = h->minimized ? SIZE_MINIMIZED : h->maximized ? SIZE_MAXIMIZED : SIZE_RESTORED;
  int w = 0, ht = 0;
  // A minimised window reports 0 by 0, so restoring it always differs from the last report.
  if (!h->minimized) client_size(h, &w, &ht);
  // A mode switch always reports the size: the program ignores sizes sent while it
  // is full screen, so the windowed size after it may equal the last one sent.
  if (type == h->sent_size_type && w == h->sent_wd && ht == h->sent_ht && h->fullscreen == h->sent_fullscreen) return;
  // Recorded before the send: a WM_SIZE handler that calls SetWindowPos comes back here and must
  // compare with the size now being reported, or it would get the same message again.
  h->sent_size_type = type;
  h->sent_fullscreen = h->fullscreen;
  h->sent_wd = w;
  h->sent_ht = ht;
  send(h, WM_SIZE, type, MAKELPARAM(w, ht));
}

// Repeated calls for the same window do nothing, so a direct call from show and the SDL focus
// event that follows give one WM_ACTIVATE. The old window hears first, when active_window already
// names the new one. With null, only the old window is told.
void set_active(HWND h) {
  if (active_window == h) return;
  HWND old = active_window;
  active_window = h;
  if (old && valid(old)) send(old, WM_ACTIVATE, MAKEWPARAM(WA_INACTIVE, old->minimized ? 1 : 0), (LPARAM)h);
  if (h) {
    focus_window = h;
    send(h, WM_ACTIVATE, MAKEWPARAM(WA_ACTIVE, h->minimized ? 1 : 0), (LPARAM)old);
  }
}

void show(HWND h, bool activate) {
  if (!h->visible) {
    SDL_ShowWindow(h->sdl);
    h->visible = true;
  }
  if (activate) {
    SDL_RaiseWindow(h->sdl);
    set_active(h);
  }
}

void apply_geometry(HWND h, int x, int y, int cx, int cy) {
  if (is_fullscreen_style(h->style, h->ex_style)) {
    if (!h->fullscreen) {
      SDL_SetWindowFullscreen(h->sdl, SDL_WINDOW_FULLSCREEN_DESKTOP);
      h->fullscreen = true;
    }
    // In full screen x and y are ignored, and the requested size becomes the client size that
    // mouse coordinates are scaled to, for example 640 by 480 on a larger desktop. If either side
    // is not positive both become 0, which client_size reads as the whole display.
    h->fs_wd = cx > 0 && cy > 0 ? cx : 0;
    h->fs_ht = cx > 0 && cy > 0 ? cy : 0;
  } else {
    // Full screen and the maximised state are left first, so that the border, position and size
    // set below apply to a normal window.
    if (h->fullscreen) {
      SDL_SetWindowFullscreen(h->sdl, 0);
      h->fullscreen = false;
      h->fs_wd = h->fs_ht = 0;
    }
    if (h->maximized) {
      SDL_RestoreWindow(h->sdl);
      h->maximized = false;
    }
    SDL_SetWindowBordered(h->sdl, (h->style & WS_CAPTION) ? SDL_TRUE : SDL_FALSE);
    SDL_SetWindowResizable(h->sdl, (h->style & WS_THICKFRAME) ? SDL_TRUE : SDL_FALSE);
    SDL_SetWindowAlwaysOnTop(h->sdl, (h->ex_style & WS_EX_TOPMOST) ? SDL_TRUE : SDL_FALSE);
    SDL_SetWindowPosition(h->sdl, x, y);
    // SDL refuses a width or height below 1.
    SDL_SetWindowSize(h->sdl, std::max(cx, 1), std::max(cy, 1));
  }
  // The program hears of the new size before this returns. If SDL later reports the same size as
  // an event, send_size finds nothing changed and stays silent.
  send_size(h);
}

void translate_window_event(const SDL_WindowEvent& e) {
  // Destroyed windows are no longer in the list, so events still pending for them are dropped
  // here.
  HWND h = find_window(e.windowID);
  if (!h) return;
  switch (e.event) {
    case SDL_WINDOWEVENT_SIZE_CHANGED:
      if (!h->minimized) send_size(h);
      break;
    case SDL_WINDOWEVENT_MINIMIZED:
      h->minimized = true;
      send_size(h);
      // Deactivation comes after the minimised flag is set, so the WM_ACTIVATE message carries 1
      // in its high word.
      if (active_window == h) set_active(nullptr);
      break;
    case SDL_WINDOWEVENT_MAXIMIZED:
      h->minimized = false;
      h->maximized = true;
      send_size(h);
      break;
    case SDL_WINDOWEVENT_RESTORED:
      h->minimized = false;
      h->maximized = false;
      send_size(h);
      // Minimising cleared active_window. If the window already holds the keyboard focus, this
      // makes it active again without waiting for a focus event.
      if (SDL_GetWindowFlags(h->sdl) & SDL_WINDOW_INPUT_FOCUS) set_active(h);
      break;
    case SDL_WINDOWEVENT_FOCUS_GAINED:
      set_active(h);
      break;
    case SDL_WINDOWEVENT_FOCUS_LOST:
      // When focus moves between two of the program's windows and the gain is handled first, the
      // late loss for the old window must not deactivate the new one.
      if (active_window == h) set_active(nullptr);
      break;
    case SDL_WINDOWEVENT_ENTER:
      h->hover = Hover::over;
      break;
    case SDL_WINDOWEVENT_LEAVE:
      h->hover = Hover::away;
      break;
    case SDL_WINDOWEVENT_CLOSE:
      // The window procedure decides: the window goes away only if it calls DestroyWindow, itself
      // or through DefWindowProcA.
      send(h, WM_CLOSE, 0, 0);
      break;
    default:
      break;
  }
}

void translate_event(const SDL_Event& e) {
  switch (e.type) {
    case SDL_WINDOWEVENT:
      translate_window_event(e.window);
      break;
    case SDL_KEYDOWN:
    case SDL_KEYUP:
      translate_key_event(e.key);
      break;
    case SDL_TEXTINPUT:
      translate_text_event(e.text);
      break;
    case SDL_MOUSEMOTION:
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
    case SDL_MOUSEWHEEL:
      translate_mouse_event(e);
      break;
    case SDL_QUIT: {
      // A termination request (signal): ask every window to close.
      std::vector<HWND> all = windows;
      // Walks a copy, because a WM_CLOSE handler may destroy windows and so change the list. The
      // check skips those that an earlier handler destroyed.
      for (HWND h : all)
        if (valid(h)) send(h, WM_CLOSE, 0, 0);
      break;
    }
    default:
      break;
  }
}

// A null window accepts messages for any window, and lo and hi both 0 accept any message.
// Otherwise both ends are included: 0x0200 to 0x020A takes the mouse messages from WM_MOUSEMOVE to
// WM_MOUSEWHEEL.
bool matches(const MSG& m, HWND filter, UINT lo, UINT hi) {
  if (filter && m.hwnd != filter) return false;
  if ((lo || hi) && (m.message < lo || m.message > hi)) return false;
  return true;
}

}  // namespace

bool ensure_video() {
  if (started) return true;
  if (start_failed) return false;
  // Without this SDL adds a quit event when its last window is closed, and translate_event would
  // answer that with another WM_CLOSE to each window.
  SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
  // Keeps a full-screen window on screen when the player switches to another program or display.
  SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "0");
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    std::fprintf(stderr, "window: cannot start video: %s\n", SDL_GetError());
    start_failed = true;
    return false;
  }
  SDL_StartTextInput();  // printable characters come from text events, in the player's layout
  started = true;
  init_input_state();
  return true;
}

bool video_started() { return started; }

// Compares the pointer without reading through it, so any handle value may be passed, including
// null or one already destroyed.
bool valid(HWND h) { return h && std::find(windows.begin(), windows.end(), h) != windows.end(); }

HWND find_window(Uint32 sdl_id) {
  if (!sdl_id) return nullptr;
  for (HWND h : windows)
    if (SDL_GetWindowID(h->sdl) == sdl_id) return h;
  return nullptr;
}

// Input events may carry no window id or that of a destroyed window. They then go to the active
// window, or else to the oldest one left; the result is null only when there are no windows.
HWND event_window(Uint32 sdl_id) {
  if (HWND h = find_window(sdl_id)) return h;
  if (active_window) return active_window;
  return windows.empty() ? nullptr : windows.front();
}

// Calls the window procedure directly, before returning, and bypasses the queue. The check on each
// call matters because an earlier handler may have destroyed the window; the message is then
// dropped and the result is 0.
LRESULT send(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  if (!valid(h) || !h->proc) return 0;
  return h->proc(h, msg, wp, lp);
}

void queue_message(HWND h, UINT msg, WPARAM wp, LPARAM lp) { queue.push_back(make_msg(h, msg, wp, lp)); }
void queue_message_front(HWND h, UINT msg, WPARAM wp, LPARAM lp) { queue.push_front(make_msg(h, msg, wp, lp)); }

void client_size(HWND h, int* wd, int* ht) {
  // A chosen full-screen size wins over the real one; fs_wd is 0 when none was chosen.
  if (h->fullscreen && h->fs_wd > 0) {
    *wd = h->fs_wd;
    *ht = h->fs_ht;
    return;
  }
  if (h->fullscreen) {  // the whole display, also before the window system has resized the window
    int i = SDL_GetWindowDisplayIndex(h->sdl);
    SDL_Rect b;
    if (SDL_GetDisplayBounds(i < 0 ? 0 : i, &b) == 0) {
      *wd = b.w;
      *ht = b.h;
      return;
    }
  }
  SDL_GetWindowSize(h->sdl, wd, ht);
}

// Scales only when a full-screen size was chosen. With 640 shown across 1920, sx 1919 gives
// 639.67, so 639. Rounding down rather than towards zero keeps a point just left of the window at
// -1 instead of moving it to 0.
void sdl_to_client(HWND h, int sx, int sy, int* x, int* y) {
  *x = sx;
  *y = sy;
  if (!(h->fullscreen && h->fs_wd > 0)) return;
  int w, ht;
  SDL_GetWindowSize(h->sdl, &w, &ht);
  if (w > 0 && ht > 0) {
    *x = int(std::floor(double(sx) * h->fs_wd / w));
    *y = int(std::floor(double(sy) * h->fs_ht / ht));
  }
}

// The inverse of sdl_to_client. It aims at the middle of the client pixel so that the way back
// gives the same pixel: with 800 shown across 1920, x 1 becomes 3.6, so 3, which converts back to
// 1.25, so 1. Without the half it would be 2, which converts back to 0.
void client_to_sdl(HWND h, int x, int y, int* sx, int* sy) {
  *sx = x;
  *sy = y;
  if (!(h->fullscreen && h->fs_wd > 0)) return;
  int w, ht;
  SDL_GetWindowSize(h->sdl, &w, &ht);
  *sx = int(std::floor((double(x) + 0.5) * w / h->fs_wd));
  *sy = int(std::floor((double(y) + 0.5) * ht / h->fs_ht));
}

// In full screen the corner is the display's, but the size is still the client size. A 640 by 480
// mode on a display that starts at x 1920 gives 1920, 0, 2560, 480.
void window_rect(HWND h, RECT* r) {
  int x = 0, y = 0, w = 0, ht = 0;
  if (h->fullscreen) {
    int i = SDL_GetWindowDisplayIndex(h->sdl);
    SDL_Rect b;
    if (SDL_GetDisplayBounds(i < 0 ? 0 : i, &b) == 0) {
      x = b.x;
      y = b.y;
    }
  } else {
    SDL_GetWindowPosition(h->sdl, &x, &y);
  }
  client_size(h, &w, &ht);
  *r = RECT{x, y, x + w, y + ht};
}

}  // namespace winlayer

using namespace winlayer;

HINSTANCE GetModuleHandleA(const char* name) {
  // Only the address is used, as a handle that is not null and stays the same for the whole run.
  static char program_token;
  return name ? nullptr : reinterpret_cast<HINSTANCE>(&program_token);
}

ATOM RegisterClassA(const WNDCLASSA* wc) {
  if (!wc || !wc->lpszClassName || !*wc->lpszClassName || !wc->lpfnWndProc) return 0;
  for (const WindowClass& c : classes)
    if (c.name == wc->lpszClassName) return 0;
  classes.push_back(WindowClass{wc->lpszClassName, wc->lpfnWndProc});
  // The count includes the class just added, so the first one gets 0xC001 and success is never 0.
  return ATOM(0xC000 + classes.size());
}

HWND CreateWindowExA(DWORD exStyle, const char* className, const char* title, DWORD style, int x, int y,
                     int width, int height, HWND parent, HMENU menu, HINSTANCE instance, void* param) {
  const WindowClass* cls = nullptr;
  for (const WindowClass& c : classes)
    if (className && c.name == className) cls = &c;
  // Video starts with the first window created for a known class, not when the class is
  // registered.
  if (!cls || !ensure_video()) return nullptr;

  bool fs = is_fullscreen_style(style, exStyle);
  SDL_Rect work;
  if (SDL_GetDisplayUsableBounds(0, &work) != 0) display_bounds(&work);
  // This replaces the caller's x, y and height too. A work area of 1920 by 1040 at 0, 0 gives 1440
  // by 780 at 240, 130.
  if (width == CW_USEDEFAULT) {
    // A default size comes with a position that fits it: centred in the work area.
    width = work.w * 3 / 4;
    height = work.h * 3 / 4;
    x = work.x + (work.w - width) / 2;
    y = work.y + (work.h - height) / 2;
  } else if (height == CW_USEDEFAULT) {
    height = work.h * 3 / 4;
  }
  if (x == CW_USEDEFAULT) {
    x = int(SDL_WINDOWPOS_UNDEFINED);
    y = int(SDL_WINDOWPOS_UNDEFINED);
  }

  // Created hidden, so that nothing appears before WM_CREATE has been answered; show makes it
  // visible later.
  Uint32 flags = SDL_WINDOW_HIDDEN;
  if (fs) {
    flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
  } else {
    if (!(style & WS_CAPTION)) flags |= SDL_WINDOW_BORDERLESS;
    if (style & WS_THICKFRAME) flags |= SDL_WINDOW_RESIZABLE;
    if (exStyle & WS_EX_TOPMOST) flags |= SDL_WINDOW_ALWAYS_ON_TOP;
  }
  int cw = std::max(width, 1), ch = std::max(height, 1);
  const char* t = title ? title : "";
  SDL_Window* sdl = SDL_CreateWindow(t, x, y, cw, ch, flags | SDL_WINDOW_OPENGL);
  // A driver without OpenGL can refuse the first attempt, so a plain window is tried before giving
  // up.
  if (!sdl) sdl = SDL_CreateWindow(t, x, y, cw, ch, flags);
  if (!sdl) return nullptr;

  HWND h = new HWND__;
  h->sdl = sdl;
  h->proc = cls->proc;
  // WS_VISIBLE is kept out of the stored style; the visible field holds that state and
  // GetWindowLongA adds the bit back.
  h->style = style & ~WS_VISIBLE;
  h->ex_style = exStyle;
  h->fullscreen = fs;
  if (fs && width > 0 && height > 0) {
    h->fs_wd = width;
    h->fs_ht = height;
  }
  // Must come before WM_CREATE, since send delivers only to windows in this list.
  windows.push_back(h);

  if (send(h, WM_CREATE, 0, 0) == -1) {
    DestroyWindow(h);
    return nullptr;
  }
  send_size(h);
  // The handlers of the messages above may have destroyed the window, hence the check here and
  // again on return.
  if (valid(h) && (style & WS_VISIBLE)) show(h, true);
  return valid(h) ? h : nullptr;
}

BOOL IsWindow(HWND hwnd) { return valid(hwnd); }

BOOL DestroyWindow(HWND hwnd) {
  if (!valid(hwnd) || hwnd->destroying) return FALSE;
  // The window stays valid while WM_DESTROY is handled, so the handler can still use it. This flag
  // stops a nested DestroyWindow from removing it twice.
  hwnd->destroying = true;
  if (capture_window == hwnd) ReleaseCapture();
  if (active_window == hwnd) set_active(nullptr);
  if (focus_window == hwnd) focus_window = nullptr;
  send(hwnd, WM_DESTROY, 0, 0);
  windows.erase(std::find(windows.begin(), windows.end(), hwnd));
  // Done after WM_DESTROY so that messages its handler posted to this window go too. Messages with
  // a null window stay.
  queue.erase(std::remove_if(queue.begin(), queue.end(), [hwnd](const MSG& m) { return m.hwnd == hwnd; }),
              queue.end());
  forget_window_input(hwnd);
  SDL_SetWindowMouseRect(hwnd->sdl, nullptr);
  SDL_HideWindow(hwnd->sdl);
  hwnd->visible = false;
  // The record is kept, not freed, so callers further up the stack can still read it and
  // window_sdl_handle can still find its SDL window.
  retired.push_back(hwnd);
  return TRUE;
}

BOOL ShowWindow(HWND hwnd, int cmd) {
  if (!valid(hwnd)) return FALSE;
  BOOL was_visible = hwnd->visible;
  switch (cmd) {
    case SW_HIDE:
      if (hwnd->visible) SDL_HideWindow(hwnd->sdl);
      hwnd->visible = false;
      if (active_window == hwnd) set_active(nullptr);
      break;
    case SW_SHOWMINIMIZED:
    case SW_MINIMIZE:
    case SW_SHOWMINNOACTIVE:
      show(hwnd, false);
      SDL_MinimizeWindow(hwnd->sdl);
      // The flag is set without waiting for SDL's event, so WM_SIZE goes out now and the event
      // later finds nothing new to report.
      hwnd->minimized = true;
      send_size(hwnd);
      if (active_window == hwnd) set_active(nullptr);
      break;
    case SW_MAXIMIZE:
      show(hwnd, false);
      SDL_MaximizeWindow(hwnd->sdl);  // the new size arrives as a size event
      hwnd->minimized = false;
      hwnd->maximized = true;
      send_size(hwnd);
      // Activation comes last, once the program knows the new state.
      show(hwnd, true);
      break;
    case SW_SHOWNORMAL:
    case SW_RESTORE:
    case SW_SHOWDEFAULT:
      show(hwnd, false);
      if (hwnd->minimized || hwnd->maximized) {
        SDL_RestoreWindow(hwnd->sdl);
        hwnd->minimized = hwnd->maximized = false;
        send_size(hwnd);
      }
      show(hwnd, true);
      break;
    case SW_SHOWNA:
    case SW_SHOWNOACTIVATE:
      show(hwnd, false);
      break;
    default:  // SW_SHOW
      show(hwnd, true);
      break;
  }
  return was_visible;
}

LRESULT DefWindowProcA(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_CLOSE:
      DestroyWindow(hwnd);
      return 0;
    case WM_SYSKEYDOWN:
      // Bit 29 of lParam is set while Alt is down. WM_CLOSE goes through the window procedure, so
      // the program can refuse it as it can the close button.
      if (wParam == VK_F4 && (lParam & (LPARAM(1) << 29))) send(hwnd, WM_CLOSE, 0, 0);
      return 0;
    case WM_SETCURSOR:
      if (LOWORD(lParam) == HTCLIENT) SetCursor(LoadCursorA(nullptr, IDC_ARROW));
      return 0;
    case WM_PAINT:
      ValidateRect(hwnd, nullptr);
      return 0;
    case WM_ERASEBKGND:
      // Nonzero tells the caller that the background needs no more erasing.
      return 1;
    default:
      return 0;
  }
}

LRESULT SendMessageA(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) { return send(hwnd, msg, wParam, lParam); }

BOOL PostMessageA(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  // A null window is allowed: PeekMessageA returns such a message when called without a window
  // filter, but DispatchMessageA has nowhere to deliver it.
  if (hwnd && !valid(hwnd)) return FALSE;
  queue_message(hwnd, msg, wParam, lParam);
  return TRUE;
}

void PostQuitMessage(int exitCode) {
  quit_posted = true;
  quit_code = exitCode;
}

// Queued messages come first, then SDL events, and WM_QUIT only when both give nothing that
// matches. Translating an event may queue messages, send them directly or do neither, so the queue
// is searched again after each one. Without PM_REMOVE the message stays and the next call finds it
// again.
BOOL PeekMessageA(MSG* msg, HWND hwnd, UINT filterMin, UINT filterMax, UINT removeMsg) {
  for (;;) {
    for (auto it = queue.begin(); it != queue.end(); ++it) {
      if (!matches(*it, hwnd, filterMin, filterMax)) continue;
      *msg = *it;
      if (removeMsg & PM_REMOVE) queue.erase(it);
      return TRUE;
    }
    // One SDL event at a time: the keyboard table then changes just before the
    // message of that event is returned, as the program expects.
    SDL_Event e;
    if (!started || !SDL_PollEvent(&e)) break;
    translate_event(e);
  }
  MSG quit = make_msg(nullptr, WM_QUIT, WPARAM(quit_code), 0);
  // WM_QUIT belongs to no window, so a call that filters by window does not get it, and the flag
  // stays set for a later call.
  if (quit_posted && !hwnd && matches(quit, nullptr, filterMin, filterMax)) {
    *msg = quit;
    if (removeMsg & PM_REMOVE) quit_posted = false;
    return TRUE;
  }
  return FALSE;
}

// Only control characters (Enter, Backspace, Tab, Escape, Ctrl+letter) come from the
// key itself: the window system sends no text for them. Printable characters arrive
// as text events, in whatever layout the player uses.
BOOL TranslateMessage(const MSG* msg) {
  if (!msg || (msg->message != WM_KEYDOWN && msg->message != WM_SYSKEYDOWN)) return FALSE;
  WORD ch = 0;
  // Bits 16 to 23 of lParam hold the scan code. Ctrl+A gives 0x01 and is queued, while a plain A
  // gives a printable character and is left to the text event. Queuing at the front makes the
  // character the next message, ahead of keys already waiting.
  if (ToAscii(UINT(msg->wParam), UINT((msg->lParam >> 16) & 0xFF), key_state, &ch, 0) == 1 &&
      (ch < 0x20 || ch == 0x7F))
    queue_message_front(msg->hwnd, msg->message == WM_SYSKEYDOWN ? WM_SYSCHAR : WM_CHAR, ch, msg->lParam);
  return TRUE;
}

LRESULT DispatchMessageA(const MSG* msg) {
  if (!msg || !valid(msg->hwnd)) return 0;
  return send(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

BOOL SetWindowTextA(HWND hwnd, const char* text) {
  if (!valid(hwnd)) return FALSE;
  SDL_SetWindowTitle(hwnd->sdl, text ? text : "");
  return TRUE;
}

int GetWindowTextA(HWND hwnd, char* buffer, int size) {
  if (!valid(hwnd) || !buffer || size <= 0) return 0;
  const char* t = SDL_GetWindowTitle(hwnd->sdl);
  // Leaves room for the closing zero: a buffer of 5 gets "Wind" from "Window", and the result is
  // 4.
  int n = std::min(int(std::strlen(t)), size - 1);
  std::memcpy(buffer, t, size_t(n));
  buffer[n] = 0;
  return n;
}

BOOL GetWindowRect(HWND hwnd, RECT* rect) {
  if (!valid(hwnd) || !rect) return FALSE;
  window_rect(hwnd, rect);
  return TRUE;
}

BOOL GetClientRect(HWND hwnd, RECT* rect) {
  if (!valid(hwnd) || !rect) return FALSE;
  int w = 0, h = 0;
  client_size(hwnd, &w, &h);
  *rect = RECT{0, 0, w, h};
  return TRUE;
}

BOOL SetWindowPos(HWND hwnd, HWND insertAfter, int x, int y, int cx, int cy, UINT flags) {
  if (!valid(hwnd)) return FALSE;
  // Only the two topmost values have an effect. The changed bit can also switch a WS_POPUP window
  // into or out of full screen in apply_geometry.
  if (!(flags & SWP_NOZORDER)) {
    if (insertAfter == HWND_TOPMOST) hwnd->ex_style |= WS_EX_TOPMOST;
    if (insertAfter == HWND_NOTOPMOST) hwnd->ex_style &= ~WS_EX_TOPMOST;
  }
  RECT cur;
  window_rect(hwnd, &cur);
  if (flags & SWP_NOMOVE) {
    x = cur.left;
    y = cur.top;
  }
  if (flags & SWP_NOSIZE) {
    cx = cur.right - cur.left;
    cy = cur.bottom - cur.top;
  }
  apply_geometry(hwnd, x, y, cx, cy);
  // Shown only after the geometry is set, so the window does not appear at its old place first.
  // SWP_NOACTIVATE is read only here.
  if (flags & SWP_SHOWWINDOW) ShowWindow(hwnd, (flags & SWP_NOACTIVATE) ? SW_SHOWNA : SW_SHOW);
  if (flags & SWP_HIDEWINDOW) ShowWindow(hwnd, SW_HIDE);
  return TRUE;
}

LONG SetWindowLongA(HWND hwnd, int index, LONG value) {
  if (!valid(hwnd)) return 0;
  LONG prev = GetWindowLongA(hwnd, index);
  if (index == GWL_STYLE) hwnd->style = DWORD(value) & ~WS_VISIBLE;
  // Only stored here; an index other than these two changes nothing and returns 0.
  if (index == GWL_EXSTYLE) hwnd->ex_style = DWORD(value);
  return prev;
}

LONG GetWindowLongA(HWND hwnd, int index) {
  if (!valid(hwnd)) return 0;
  if (index == GWL_STYLE) return LONG(hwnd->style | (hwnd->visible ? WS_VISIBLE : 0));
  if (index == GWL_EXSTYLE) return LONG(hwnd->ex_style);
  return 0;
}

BOOL AdjustWindowRectEx(RECT* rect, DWORD style, BOOL menu, DWORD exStyle) {
  // Decorations are the window manager's and lie outside the client area.
  return rect ? TRUE : FALSE;
}

BOOL ValidateRect(HWND hwnd, const RECT* rect) { return TRUE; }

BOOL ScreenToClient(HWND hwnd, POINT* pt) {
  if (!valid(hwnd) || !pt) return FALSE;
  RECT r;
  window_rect(hwnd, &r);
  // Moves the origin without scaling: with the window at 100, 50 the screen point 130, 70 becomes
  // 30, 20.
  pt->x -= r.left;
  pt->y -= r.top;
  return TRUE;
}

BOOL ClientToScreen(HWND hwnd, POINT* pt) {
  if (!valid(hwnd) || !pt) return FALSE;
  RECT r;
  window_rect(hwnd, &r);
  pt->x += r.left;
  pt->y += r.top;
  return TRUE;
}

HWND WindowFromPoint(POINT pt) {
  SDL_Window* mouse_focus = started ? SDL_GetMouseFocus() : nullptr;
  // Newest window first. The search ends at the first visible one whose rectangle holds the point,
  // even if the answer is then null. The right and bottom edges lie outside.
  for (auto it = windows.rbegin(); it != windows.rend(); ++it) {
    HWND h = *it;
    if (!h->visible || h->minimized) continue;
    RECT r;
    window_rect(h, &r);
    if (pt.x < r.left || pt.x >= r.right || pt.y < r.top || pt.y >= r.bottom) continue;
    // Inside our rectangle, but another program's window may cover it: trust
    // what SDL and the enter/leave events say.
    if (h == capture_window || h->sdl == mouse_focus || h->hover != Hover::away) return h;
    return nullptr;
  }
  return nullptr;
}

HWND SetFocus(HWND hwnd) {
  HWND prev = focus_window;
  // Null clears the focus, while a destroyed window leaves it as it was. No message is sent.
  if (!hwnd || valid(hwnd)) focus_window = hwnd;
  return prev;
}

HWND GetFocus() { return focus_window; }
HWND GetActiveWindow() { return active_window; }

SDL_Window* window_sdl_handle(HWND hwnd) {
  if (valid(hwnd)) return hwnd->sdl;
  if (hwnd && std::find(retired.begin(), retired.end(), hwnd) != retired.end()) return hwnd->sdl;
  return nullptr;
}

void window_set_fullscreen_size(HWND hwnd, int w, int h) {
  if (!valid(hwnd) || !hwnd->fullscreen) return;
  // Takes effect at the next size or mouse conversion. It sends no WM_SIZE itself; one follows
  // when send_size next runs and sees a different size.
  hwnd->fs_wd = w > 0 && h > 0 ? w : 0;
  hwnd->fs_ht = w > 0 && h > 0 ? h : 0;
}

bool window_is_fullscreen(HWND hwnd) { return valid(hwnd) && hwnd->fullscreen; }
