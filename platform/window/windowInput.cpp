// Keyboard and mouse input over SDL2: the US-layout key map (SDL scan codes to
// virtual keys and set-1 scan codes), the keyboard-state table, key messages,
// key-to-character conversion, mouse messages, the cursor, capture and clipping.
#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "window/windowInternal.h"

namespace winlayer {

// Turns SDL keyboard, text and mouse events into window messages and keeps the state that the
// Win32-style query calls read. A key event is looked up in a table, changes key_state and is then
// queued as a message, so mouse flags and typed characters that follow see the modifiers as they
// stand. In key_state, bit 0x80 means held and bit 0x01 is the toggle of a lock key.
// init_input_state has to run before the first key event: until then the scan code map holds null
// pointers and keys are dropped. Mouse events keep cursor_pos in screen coordinates.
BYTE key_state[256];
// lParam of the last key press: the characters it typed carry it.
static DWORD last_press_lparam = 1;
POINT cursor_pos = {0, 0};

namespace {

// One physical key. The ext flag tells apart keys that share a set-1 code: Enter and keypad Enter
// are both 0x1C, and only the latter is extended. A nav_vk of 0 marks a key with a single meaning.
struct KeyDef {
  SDL_Scancode sc;
  BYTE vk;
  BYTE scan;
  bool ext;
  BYTE nav_vk;  // numeric keypad with Num Lock off (or Shift held)
};

// Row order carries no meaning, since init_input_state indexes the rows by sc; if a scan code were
// listed twice, the later row would win.
const KeyDef key_defs[] = {
    {SDL_SCANCODE_ESCAPE, VK_ESCAPE, 0x01, false, 0},
    {SDL_SCANCODE_1, '1', 0x02, false, 0},
    {SDL_SCANCODE_2, '2', 0x03, false, 0},
    {SDL_SCANCODE_3, '3', 0x04, false, 0},
    {SDL_SCANCODE_4, '4', 0x05, false, 0},
    {SDL_SCANCODE_5, '5', 0x06, false, 0},
    {SDL_SCANCODE_6, '6', 0x07, false, 0},
    {SDL_SCANCODE_7, '7', 0x08, false, 0},
    {SDL_SCANCODE_8, '8', 0x09, false, 0},
    {SDL_SCANCODE_9, '9', 0x0A, false, 0},
    {SDL_SCANCODE_0, '0', 0x0B, false, 0},
    {SDL_SCANCODE_MINUS, VK_OEM_MINUS, 0x0C, false, 0},
    {SDL_SCANCODE_EQUALS, VK_OEM_PLUS, 0x0D, false, 0},
    {SDL_SCANCODE_BACKSPACE, VK_BACK, 0x0E, false, 0},
    {SDL_SCANCODE_TAB, VK_TAB, 0x0F, false, 0},
    {SDL_SCANCODE_Q, 'Q', 0x10, false, 0},
    {SDL_SCANCODE_W, 'W', 0x11, false, 0},
    {SDL_SCANCODE_E, 'E', 0x12, false, 0},
    {SDL_SCANCODE_R, 'R', 0x13, false, 0},
    {SDL_SCANCODE_T, 'T', 0x14, false, 0},
    {SDL_SCANCODE_Y, 'Y', 0x15, false, 0},
    {SDL_SCANCODE_U, 'U', 0x16, false, 0},
    {SDL_SCANCODE_I, 'I', 0x17, false, 0},
    {SDL_SCANCODE_O, 'O', 0x18, false, 0},
    {SDL_SCANCODE_P, 'P', 0x19, false, 0},
    {SDL_SCANCODE_LEFTBRACKET, VK_OEM_4, 0x1A, false, 0},
    {SDL_SCANCODE_RIGHTBRACKET, VK_OEM_6, 0x1B, false, 0},
    {SDL_SCANCODE_RETURN, VK_RETURN, 0x1C, false, 0},
    {SDL_SCANCODE_LCTRL, VK_LCONTROL, 0x1D, false, 0},
    {SDL_SCANCODE_A, 'A', 0x1E, false, 0},
    {SDL_SCANCODE_S, 'S', 0x1F, false, 0},
    {SDL_SCANCODE_D, 'D', 0x20, false, 0},
    {SDL_SCANCODE_F, 'F', 0x21, false, 0},
    {SDL_SCANCODE_G, 'G', 0x22, false, 0},
    {SDL_SCANCODE_H, 'H', 0x23, false, 0},
    {SDL_SCANCODE_J, 'J', 0x24, false, 0},
    {SDL_SCANCODE_K, 'K', 0x25, false, 0},
    {SDL_SCANCODE_L, 'L', 0x26, false, 0},
    {SDL_SCANCODE_SEMICOLON, VK_OEM_1, 0x27, false, 0},
    {SDL_SCANCODE_APOSTROPHE, VK_OEM_7, 0x28, false, 0},
    {SDL_SCANCODE_GRAVE, VK_OEM_3, 0x29, false, 0},
    {SDL_SCANCODE_LSHIFT, VK_LSHIFT, 0x2A, false, 0},
    {SDL_SCANCODE_BACKSLASH, VK_OEM_5, 0x2B, false, 0},
    {SDL_SCANCODE_Z, 'Z', 0x2C, false, 0},
    {SDL_SCANCODE_X, 'X', 0x2D, false, 0},
    {SDL_SCANCODE_C, 'C', 0x2E, false, 0},
    {SDL_SCANCODE_V, 'V', 0x2F, false, 0},
    {SDL_SCANCODE_B, 'B', 0x30, false, 0},
    {SDL_SCANCODE_N, 'N', 0x31, false, 0},
    {SDL_SCANCODE_M, 'M', 0x32, false, 0},
    {SDL_SCANCODE_COMMA, VK_OEM_COMMA, 0x33, false, 0},
    {SDL_SCANCODE_PERIOD, VK_OEM_PERIOD, 0x34, false, 0},
    {SDL_SCANCODE_SLASH, VK_OEM_2, 0x35, false, 0},
    {SDL_SCANCODE_RSHIFT, VK_RSHIFT, 0x36, false, 0},
    {SDL_SCANCODE_KP_MULTIPLY, VK_MULTIPLY, 0x37, false, 0},
    {SDL_SCANCODE_LALT, VK_LMENU, 0x38, false, 0},
    {SDL_SCANCODE_SPACE, VK_SPACE, 0x39, false, 0},
    {SDL_SCANCODE_CAPSLOCK, VK_CAPITAL, 0x3A, false, 0},
    {SDL_SCANCODE_F1, VK_F1, 0x3B, false, 0},
    {SDL_SCANCODE_F2, VK_F2, 0x3C, false, 0},
    {SDL_SCANCODE_F3, VK_F3, 0x3D, false, 0},
    {SDL_SCANCODE_F4, VK_F4, 0x3E, false, 0},
    {SDL_SCANCODE_F5, VK_F5, 0x3F, false, 0},
    {SDL_SCANCODE_F6, VK_F6, 0x40, false, 0},
    {SDL_SCANCODE_F7, VK_F7, 0x41, false, 0},
    {SDL_SCANCODE_F8, VK_F8, 0x42, false, 0},
    {SDL_SCANCODE_F9, VK_F9, 0x43, false, 0},
    {SDL_SCANCODE_F10, VK_F10, 0x44, false, 0},
    {SDL_SCANCODE_NUMLOCKCLEAR, VK_NUMLOCK, 0x45, true, 0},
    {SDL_SCANCODE_SCROLLLOCK, VK_SCROLL, 0x46, false, 0},
    {SDL_SCANCODE_KP_7, VK_NUMPAD7, 0x47, false, VK_HOME},
    {SDL_SCANCODE_KP_8, VK_NUMPAD8, 0x48, false, VK_UP},
    {SDL_SCANCODE_KP_9, VK_NUMPAD9, 0x49, false, VK_PRIOR},
    {SDL_SCANCODE_KP_MINUS, VK_SUBTRACT, 0x4A, false, 0},
    {SDL_SCANCODE_KP_4, VK_NUMPAD4, 0x4B, false, VK_LEFT},
    {SDL_SCANCODE_KP_5, VK_NUMPAD5, 0x4C, false, VK_CLEAR},
    {SDL_SCANCODE_KP_6, VK_NUMPAD6, 0x4D, false, VK_RIGHT},
    {SDL_SCANCODE_KP_PLUS, VK_ADD, 0x4E, false, 0},
    {SDL_SCANCODE_KP_1, VK_NUMPAD1, 0x4F, false, VK_END},
    {SDL_SCANCODE_KP_2, VK_NUMPAD2, 0x50, false, VK_DOWN},
    {SDL_SCANCODE_KP_3, VK_NUMPAD3, 0x51, false, VK_NEXT},
    {SDL_SCANCODE_KP_0, VK_NUMPAD0, 0x52, false, VK_INSERT},
    {SDL_SCANCODE_KP_PERIOD, VK_DECIMAL, 0x53, false, VK_DELETE},
    {SDL_SCANCODE_NONUSBACKSLASH, VK_OEM_102, 0x56, false, 0},
    {SDL_SCANCODE_F11, VK_F11, 0x57, false, 0},
    {SDL_SCANCODE_F12, VK_F12, 0x58, false, 0},
    {SDL_SCANCODE_KP_ENTER, VK_RETURN, 0x1C, true, 0},
    {SDL_SCANCODE_RCTRL, VK_RCONTROL, 0x1D, true, 0},
    {SDL_SCANCODE_KP_DIVIDE, VK_DIVIDE, 0x35, true, 0},
    {SDL_SCANCODE_PRINTSCREEN, VK_SNAPSHOT, 0x37, true, 0},
    {SDL_SCANCODE_RALT, VK_RMENU, 0x38, true, 0},
    {SDL_SCANCODE_PAUSE, VK_PAUSE, 0x45, false, 0},
    {SDL_SCANCODE_HOME, VK_HOME, 0x47, true, 0},
    {SDL_SCANCODE_UP, VK_UP, 0x48, true, 0},
    {SDL_SCANCODE_PAGEUP, VK_PRIOR, 0x49, true, 0},
    {SDL_SCANCODE_LEFT, VK_LEFT, 0x4B, true, 0},
    {SDL_SCANCODE_RIGHT, VK_RIGHT, 0x4D, true, 0},
    {SDL_SCANCODE_END, VK_END, 0x4F, true, 0},
    {SDL_SCANCODE_DOWN, VK_DOWN, 0x50, true, 0},
    {SDL_SCANCODE_PAGEDOWN, VK_NEXT, 0x51, true, 0},
    {SDL_SCANCODE_INSERT, VK_INSERT, 0x52, true, 0},
    {SDL_SCANCODE_DELETE, VK_DELETE, 0x53, true, 0},
    {SDL_SCANCODE_LGUI, VK_LWIN, 0x5B, true, 0},
    {SDL_SCANCODE_RGUI, VK_RWIN, 0x5C, true, 0},
    {SDL_SCANCODE_APPLICATION, VK_APPS, 0x5D, true, 0},
};

// Points into key_defs; a null entry means that the key has no mapping and is ignored.
const KeyDef* key_map[SDL_NUM_SCANCODES];
// Num Lock or Shift may change while a keypad key is held, and the release must still name the key
// that was pressed. Zero means that no press is recorded.
BYTE down_vk[SDL_NUM_SCANCODES];  // the virtual key a held scan code went down as

struct CursorToken {
  int id;
};
// The address of this object is the cursor handle; being non-null, it counts as a visible cursor
// in SetCursor.
CursorToken arrow_cursor{32512};
HCURSOR current_cursor = reinterpret_cast<HCURSOR>(&arrow_cursor);
bool cursor_shown = true;
bool clip_set = false;
// Screen coordinates, meaningful only while clip_set is true.
RECT clip_rect = {0, 0, 0, 0};

// The mask keeps the index inside the 256 entries whatever vk is passed.
bool down(int vk) { return key_state[vk & 0xFF] & 0x80; }

// Touches only the held bit, so the toggle bit of a lock key survives. Unlike down, it does not
// mask vk, which must be within 0 to 255.
void set_down(int vk, bool d) {
  if (d)
    key_state[vk] |= 0x80;
  else
    key_state[vk] &= BYTE(~0x80);
}

// The generic modifier keys follow their left and right keys.
void sync_generic(int vk) {
  // Must run after the sided key has been updated. A generic key stays down while either side is
  // held: letting go of left Shift with right Shift still pressed leaves VK_SHIFT down.
  auto both = [](int l, int r, int g) { set_down(g, down(l) || down(r)); };
  if (vk == VK_LSHIFT || vk == VK_RSHIFT) both(VK_LSHIFT, VK_RSHIFT, VK_SHIFT);
  if (vk == VK_LCONTROL || vk == VK_RCONTROL) both(VK_LCONTROL, VK_RCONTROL, VK_CONTROL);
  if (vk == VK_LMENU || vk == VK_RMENU) both(VK_LMENU, VK_RMENU, VK_MENU);
}

// Key messages carry the generic code; the side can still be told from lParam, by scan code for
// Shift (0x2A or 0x36) and by the extended bit for Ctrl and Alt.
int generic_vk(int vk) {
  if (vk == VK_LSHIFT || vk == VK_RSHIFT) return VK_SHIFT;
  if (vk == VK_LCONTROL || vk == VK_RCONTROL) return VK_CONTROL;
  if (vk == VK_LMENU || vk == VK_RMENU) return VK_MENU;
  return vk;
}

// Reads the table as it is now, so a button's own state must be set before this is called for its
// message.
WPARAM mouse_key_flags() {
  WPARAM f = 0;
  if (down(VK_LBUTTON)) f |= MK_LBUTTON;
  if (down(VK_RBUTTON)) f |= MK_RBUTTON;
  if (down(VK_MBUTTON)) f |= MK_MBUTTON;
  if (down(VK_SHIFT)) f |= MK_SHIFT;
  if (down(VK_CONTROL)) f |= MK_CONTROL;
  return f;
}

// Client position of an SDL window position; also tracks the cursor on screen.
void track_mouse(HWND h, int sx, int sy, int* x, int* y) {
  // Two steps: SDL window position to client position, which the caller gets back, then client to
  // screen for cursor_pos.
  sdl_to_client(h, sx, sy, x, y);
  POINT p{*x, *y};
  ClientToScreen(h, &p);
  cursor_pos = p;
  int w, ht;
  client_size(h, &w, &ht);
  // Only a position inside the client area proves that the pointer is over the window; one
  // outside, possible under capture, leaves hover as it was.
  if (*x >= 0 && *y >= 0 && *x < w && *y < ht) h->hover = Hover::over;
}

// Lets the window procedure choose a cursor, except under capture or outside the client area. It
// goes through send, not the queue, ahead of the mouse message that the callers queue next.
void set_cursor_hint(HWND h, int x, int y, UINT mouse_msg) {
  if (capture_window) return;
  int w, ht;
  client_size(h, &w, &ht);
  if (x < 0 || y < 0 || x >= w || y >= ht) return;
  send(h, WM_SETCURSOR, WPARAM(h), MAKELPARAM(HTCLIENT, mouse_msg));
}

// Confines the pointer per window, since SDL takes the rectangle relative to a window. Before
// video starts nothing is applied, and the request stays recorded in clip_set and clip_rect.
void apply_clip() {
  if (!video_started()) return;
  for (HWND h : windows) {
    RECT r;
    window_rect(h, &r);
    if (!clip_set) {
      SDL_SetWindowMouseRect(h->sdl, nullptr);
      continue;
    }
    // Intersects window and clip rectangle, relative to the window's corner. With the window
    // spanning 100 to 900 and the clip 50 to 500, l is 100 - 100 = 0 and rr is 500 - 100 = 400.
    int l = std::max(r.left, clip_rect.left) - r.left, t = std::max(r.top, clip_rect.top) - r.top;
    int rr = std::min(r.right, clip_rect.right) - r.left, b = std::min(r.bottom, clip_rect.bottom) - r.top;
    // A window that does not meet the clip rectangle gets no restriction instead of an empty one.
    if (rr <= l || b <= t) {
      SDL_SetWindowMouseRect(h->sdl, nullptr);
      continue;
    }
    int sl, st, sr, sb;
    client_to_sdl(h, l, t, &sl, &st);
    client_to_sdl(h, rr, b, &sr, &sb);
    // Scaling can shrink a thin strip to nothing, so each side is kept at one unit or more.
    SDL_Rect sr_rect{sl, st, std::max(sr - sl, 1), std::max(sb - st, 1)};
    SDL_SetWindowMouseRect(h->sdl, &sr_rect);
  }
}

}  // namespace

// The lock toggles have to start from the system's state because later presses only flip them. If
// Num Lock were on and its bit left clear, the keypad would act as navigation keys, and each press
// of Num Lock would keep the two out of step.
void init_input_state() {
  for (const KeyDef& d : key_defs) key_map[d.sc] = &d;
  SDL_Keymod mod = SDL_GetModState();
  if (mod & KMOD_CAPS) key_state[VK_CAPITAL] |= 1;
  if (mod & KMOD_NUM) key_state[VK_NUMLOCK] |= 1;
  if (mod & KMOD_SCROLL) key_state[VK_SCROLL] |= 1;
  int x = 0, y = 0;
  SDL_GetGlobalMouseState(&x, &y);
  cursor_pos = POINT{x, y};
}

// Works out the virtual key, updates the tables, then builds the message from the updated state.
// The tables change even when no window takes the message.
void translate_key_event(const SDL_KeyboardEvent& e) {
  SDL_Scancode sc = e.keysym.scancode;
  if (int(sc) < 0 || int(sc) >= SDL_NUM_SCANCODES || !key_map[sc]) return;
  const KeyDef& d = *key_map[sc];
  bool press = e.type == SDL_KEYDOWN;
  int vk = d.vk;
  if (press) {
    // With Num Lock off or Shift held, keypad 7 becomes VK_HOME; otherwise it stays VK_NUMPAD7.
    if (d.nav_vk && (!(key_state[VK_NUMLOCK] & 1) || down(VK_SHIFT))) vk = d.nav_vk;
    down_vk[sc] = BYTE(vk);
  } else if (down_vk[sc]) {
    // Uses the code recorded at the press: keypad 7 pressed as VK_HOME is released as VK_HOME even
    // if Num Lock was switched on in between, so VK_HOME does not stay held.
    vk = down_vk[sc];
    down_vk[sc] = 0;
  }
  // Has to be read before set_down overwrites the bit. SDL's repeat flag also counts as held, in
  // case SetKeyboardState cleared the table meanwhile.
  bool was_down = down(vk) || (press && e.repeat);
  set_down(vk, press);
  sync_generic(vk);
  // Only a fresh press flips a lock key; auto-repeat and release leave the toggle alone.
  if (press && !was_down && (vk == VK_CAPITAL || vk == VK_NUMLOCK || vk == VK_SCROLL)) key_state[vk] ^= 1;

  int wvk = generic_vk(vk);
  // When Alt itself is released its held bit is already clear, so the second test is what keeps
  // that release a system key message.
  bool alt = down(VK_MENU) || wvk == VK_MENU;
  // Alt alone makes a system key, Ctrl with Alt an ordinary one, and F10 is a system key
  // regardless of modifiers.
  bool sys = (alt && !down(VK_CONTROL)) || wvk == VK_F10;
  // Repeat count 1 in the low word, scan code from bit 16, extended flag in bit 24. A first press
  // of A (0x1E) gives 0x001E0001, and its release, with bits 30 and 31 added below, gives
  // 0xC01E0001.
  DWORD lp = 1u | (DWORD(d.scan) << 16) | (d.ext ? 1u << 24 : 0u);
  if (sys && alt) lp |= 1u << 29;
  // Bit 30 is the previous key state, hence set for repeats and for every release.
  if (!press || was_down) lp |= 1u << 30;
  if (!press) lp |= 1u << 31;
  UINT msg = press ? (sys ? WM_SYSKEYDOWN : WM_KEYDOWN) : (sys ? WM_SYSKEYUP : WM_KEYUP);
  if (press) last_press_lparam = lp;
  if (HWND h = event_window(e.windowID)) queue_message(h, msg, WPARAM(wvk), LPARAM(lp));
}

// One code point of UTF-8 text; advances p. Broken sequences give U+FFFD.
static uint32_t next_code_point(const unsigned char*& p) {
  uint32_t c = *p++;
  // The lead byte tells how many bytes follow, and the mask below strips its length bits. For C3
  // A9, more is 1, C3 & 0x1F leaves 3, and (3 << 6) | 0x29 gives U+00E9.
  int more = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
  // A continuation byte with no lead byte before it; it is consumed, so the caller moves on.
  if (c >= 0x80 && more == 0) return 0xFFFD;
  if (more) c &= 0x3F >> more;
  for (; more > 0; --more, ++p) {
    // The offending byte is not consumed, so the next call starts a new character at it. A
    // terminating zero fails this test too, which ends a sequence that was cut short.
    if ((*p & 0xC0) != 0x80) return 0xFFFD;
    c = (c << 6) | (*p & 0x3F);
  }
  return c;
}

void translate_text_event(const SDL_TextInputEvent& e) {
  HWND h = event_window(e.windowID);
  if (!h) return;
  // The same rule as for system keys: text typed with both Ctrl and Alt goes out as WM_CHAR.
  bool sys = down(VK_MENU) && !down(VK_CONTROL);
  const unsigned char* p = reinterpret_cast<const unsigned char*>(e.text);
  // Bounds the length by the size of the array, so the loop does not rely on a terminator.
  const unsigned char* end = p + strnlen(e.text, sizeof(e.text));
  while (p < end) {
    uint32_t c = next_code_point(p);
    if (c < 0x20 || c == 0x7F) continue;  // control characters come with their keys
    // The whole code point travels in wParam; characters above U+FFFF are not split into surrogate
    // pairs.
    queue_message(h, sys ? WM_SYSCHAR : WM_CHAR, WPARAM(c), LPARAM(last_press_lparam));
  }
}

void translate_mouse_event(const SDL_Event& e) {
  switch (e.type) {
    case SDL_MOUSEMOTION: {
      HWND h = event_window(e.motion.windowID);
      if (!h) return;
      int x, y;
      track_mouse(h, e.motion.x, e.motion.y, &x, &y);
      set_cursor_hint(h, x, y, WM_MOUSEMOVE);
      queue_message(h, WM_MOUSEMOVE, mouse_key_flags(), MAKELPARAM(x, y));
      break;
    }
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
      HWND h = event_window(e.button.windowID);
      if (!h) return;
      bool press = e.type == SDL_MOUSEBUTTONDOWN;
      int vk;
      UINT msg;
      switch (e.button.button) {
        case SDL_BUTTON_LEFT:
          vk = VK_LBUTTON;
          msg = press ? WM_LBUTTONDOWN : WM_LBUTTONUP;
          break;
        case SDL_BUTTON_RIGHT:
          vk = VK_RBUTTON;
          msg = press ? WM_RBUTTONDOWN : WM_RBUTTONUP;
          break;
        case SDL_BUTTON_MIDDLE:
          vk = VK_MBUTTON;
          msg = press ? WM_MBUTTONDOWN : WM_MBUTTONUP;
          break;
        // Other buttons send nothing and leave the tracked cursor position unchanged.
        default:
          return;
      }
      int x, y;
      track_mouse(h, e.button.x, e.button.y, &x, &y);
      // Comes before mouse_key_flags, so WM_LBUTTONDOWN carries MK_LBUTTON and WM_LBUTTONUP no
      // longer does.
      set_down(vk, press);
      if (press) set_cursor_hint(h, x, y, msg);
      queue_message(h, msg, mouse_key_flags(), MAKELPARAM(x, y));
      break;
    }
    case SDL_MOUSEWHEEL: {
      HWND h = event_window(e.wheel.windowID);
      if (!h) return;
      // Smooth devices report fractions of a notch; the whole-number field is the fallback when
      // the precise one is zero. With the usual WHEEL_DELTA of 120, half a notch gives 60.
      double notches = e.wheel.preciseY != 0.0f ? double(e.wheel.preciseY) : double(e.wheel.y);
      // A flipped wheel reports the opposite sign, so it is turned back here.
      if (e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED) notches = -notches;
      long delta = std::lround(notches * WHEEL_DELTA);
      // The delta travels as a signed 16-bit value in the high word; without the clamp a large one
      // would wrap and reverse direction.
      delta = std::clamp(delta, -32768L, 32767L);
      int x, y;
      track_mouse(h, e.wheel.mouseX, e.wheel.mouseY, &x, &y);
      WPARAM wp = MAKEWPARAM(WORD(mouse_key_flags()), WORD(SHORT(delta)));
      // Wheel messages carry screen coordinates, unlike the other mouse messages, hence
      // cursor_pos, which track_mouse has just set.
      queue_message(h, WM_MOUSEWHEEL, wp, MAKELPARAM(cursor_pos.x, cursor_pos.y));
      break;
    }
    default:
      break;
  }
}

// Keeps capture_window from naming a window that is going away.
void forget_window_input(HWND h) {
  if (capture_window == h) capture_window = nullptr;
}

}  // namespace winlayer

using namespace winlayer;

BOOL GetKeyboardState(BYTE* state) {
  if (!state) return FALSE;
  std::memcpy(state, key_state, 256);
  return TRUE;
}

// The table is taken as given: generic modifiers are not derived from the sided ones, so the
// caller has to set both consistently.
BOOL SetKeyboardState(const BYTE* state) {
  if (!state) return FALSE;
  std::memcpy(key_state, state, 256);
  return TRUE;
}

// The held bit moves to the sign bit, so the result is negative while the key is down; a held lock
// key that is on gives 0x8001.
SHORT GetKeyState(int vk) {
  if (vk < 0 || vk > 255) return 0;
  return SHORT(((key_state[vk] & 0x80) ? 0x8000 : 0) | (key_state[vk] & 1));
}

// Works from the caller's table ks, not from key_state, and reads only the generic modifiers
// there. Returns the number of characters written, 0 or 1.
int ToAscii(UINT vk, UINT scanCode, const BYTE* ks, WORD* chars, UINT flags) {
  if (!ks || !chars || vk > 255) return 0;
  bool shift = ks[VK_SHIFT] & 0x80, ctrl = ks[VK_CONTROL] & 0x80, alt = ks[VK_MENU] & 0x80;
  bool caps = ks[VK_CAPITAL] & 1;
  if (ctrl && alt) return 0;  // the US layout has no AltGr characters
  int c = 0;
  if (vk >= 'A' && vk <= 'Z') {
    // Ctrl+A to Ctrl+Z give 1 to 26, so Ctrl+C is 3. Otherwise Shift and Caps Lock cancel each
    // other: both together type a small letter.
    if (ctrl)
      c = int(vk - 'A' + 1);
    else
      c = (shift != caps) ? int(vk) : int(vk - 'A' + 'a');
  } else if (vk >= '0' && vk <= '9') {
    // Indexed by digit: Shift+2 picks entry 2, '@'.
    static const char shifted[] = ")!@#$%^&*(";
    if (ctrl)
      c = (shift && vk == '6') ? 0x1E : 0;
    else
      c = shift ? shifted[vk - '0'] : int(vk);
  } else if (vk >= VK_NUMPAD0 && vk <= VK_NUMPAD9) {
    c = ctrl ? 0 : int('0' + vk - VK_NUMPAD0);
  } else {
    struct Oem {
      BYTE vk;
      char plain, shifted, control;
    };
    // A 0 in the control column means that the key types nothing with Ctrl; Ctrl+[ gives 0x1B and
    // Ctrl+Enter gives 10.
    static const Oem oem[] = {
        {VK_OEM_1, ';', ':', 0},       {VK_OEM_PLUS, '=', '+', 0},      {VK_OEM_COMMA, ',', '<', 0},
        {VK_OEM_MINUS, '-', '_', 0x1F}, {VK_OEM_PERIOD, '.', '>', 0},   {VK_OEM_2, '/', '?', 0},
        {VK_OEM_3, '`', '~', 0},       {VK_OEM_4, '[', '{', 0x1B},      {VK_OEM_5, '\\', '|', 0x1C},
        {VK_OEM_6, ']', '}', 0x1D},    {VK_OEM_7, '\'', '"', 0},        {VK_OEM_102, '\\', '|', 0x1C},
        {VK_MULTIPLY, '*', '*', 0},    {VK_ADD, '+', '+', 0},           {VK_SUBTRACT, '-', '-', 0},
        {VK_DECIMAL, '.', '.', 0},     {VK_DIVIDE, '/', '/', 0},        {VK_SPACE, ' ', ' ', ' '},
        {VK_BACK, 8, 8, 0x7F},         {VK_TAB, 9, 9, 0},               {VK_RETURN, 13, 13, 10},
        {VK_ESCAPE, 27, 27, 27},
    };
    for (const Oem& o : oem) {
      if (o.vk != vk) continue;
      // The minus key yields its control character 0x1F only together with Shift.
      if (ctrl)
        c = (vk == VK_OEM_MINUS && !shift) ? 0 : o.control;
      else
        c = shift ? o.shifted : o.plain;
      break;
    }
  }
  // Zero stands for a key that types nothing; chars is left untouched.
  if (!c) return 0;
  chars[0] = WORD(c);
  return 1;
}

BOOL GetCursorPos(POINT* pt) {
  if (!pt) return FALSE;
  // The result is not checked: without video the last recorded position is still returned.
  ensure_video();
  *pt = cursor_pos;
  return TRUE;
}

BOOL SetCursorPos(int x, int y) {
  if (!ensure_video()) return FALSE;
  // Recorded at once, so GetCursorPos gives the new position before SDL reports the move.
  cursor_pos = POINT{x, y};
  HWND target = nullptr;
  // The list runs oldest first, so walking it backwards picks the newest visible window where
  // several overlap.
  for (auto it = windows.rbegin(); it != windows.rend() && !target; ++it) {
    RECT r;
    window_rect(*it, &r);
    // Right and bottom edges are exclusive, so a point on the border between two adjoining windows
    // belongs to one of them.
    if ((*it)->visible && x >= r.left && y >= r.top && x < r.right && y < r.bottom) target = *it;
  }
  if (target) {
    RECT r;
    window_rect(target, &r);
    int sx, sy;
    client_to_sdl(target, x - r.left, y - r.top, &sx, &sy);
    SDL_WarpMouseInWindow(target->sdl, sx, sy);  // comes back as a mouse move
  } else {
    SDL_WarpMouseGlobal(x, y);
  }
  return TRUE;
}

HWND SetCapture(HWND hwnd) {
  HWND prev = capture_window;
  // An invalid handle leaves the present capture in place.
  if (!valid(hwnd)) return prev;
  capture_window = hwnd;
  // Makes SDL go on reporting the mouse when it leaves the window.
  SDL_CaptureMouse(SDL_TRUE);
  return prev;
}

BOOL ReleaseCapture() {
  if (capture_window && video_started()) SDL_CaptureMouse(SDL_FALSE);
  capture_window = nullptr;
  return TRUE;
}

HWND GetCapture() { return capture_window; }

BOOL ClipCursor(const RECT* rect) {
  // The window procedure clips at every mouse move; only a change reaches SDL.
  if (!rect && !clip_set) return TRUE;
  // Comparing bytes works because RECT is four integers of equal size with no padding.
  if (rect && clip_set && std::memcmp(rect, &clip_rect, sizeof(RECT)) == 0) return TRUE;
  clip_set = rect != nullptr;
  if (rect) clip_rect = *rect;
  apply_clip();
  return TRUE;
}

BOOL GetClipCursor(RECT* rect) {
  if (!rect) return FALSE;
  // With no clip set, the answer is the whole screen.
  if (clip_set) {
    *rect = clip_rect;
    return TRUE;
  }
  *rect = RECT{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
  return TRUE;
}

// A null handle hides the cursor. SDL is called only when visibility changes, so setting the same
// cursor at every mouse move costs little.
HCURSOR SetCursor(HCURSOR cursor) {
  HCURSOR prev = current_cursor;
  current_cursor = cursor;
  bool show = cursor != nullptr;
  if (video_started() && show != cursor_shown) {
    if (show) SDL_SetCursor(SDL_GetDefaultCursor());
    SDL_ShowCursor(show ? SDL_ENABLE : SDL_DISABLE);
  }
  cursor_shown = show;
  return prev;
}

HCURSOR GetCursor() { return current_cursor; }

// Every name gives the same arrow handle.
HCURSOR LoadCursorA(HINSTANCE instance, const char* name) { return reinterpret_cast<HCURSOR>(&arrow_cursor); }

HICON LoadIconA(HINSTANCE instance, const char* name) { return nullptr; }
