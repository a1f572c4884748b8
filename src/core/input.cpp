// The input event queue and per-update input state: a FIFO of InputEvent nodes,
// key edge bytes, last key and character, stored mouse position, wheel and the
// mouse-over flag, plus the table of key names.
#include "core/input.h"

#include <cstdio>
#include <cstring>

namespace {

// Queues window input as a linked list and keeps the current input state beside it.
// push_input_event completes each event with character, modifier flags and position, appends it
// and updates the edges, last key, mouse position and wheel sum; getEvent hands events out in
// order of arrival and frees their nodes. reset_input_frame drops what is left and clears the
// edges, last key and wheel, while the mouse position and the capture flag carry over.
struct InputNode {
  InputEvent ev;
  InputNode* next;
};

// Both are null when the queue is empty; otherwise the tail is the last node reachable from the
// head.
InputNode* queue_head = nullptr;
InputNode* queue_tail = nullptr;

unsigned char key_edges[256];  // bit 0 went down, bit 1 went up since the last reset
int last_key = 0;
int last_char = 0;
int wheel_notches = 0;
float mouse_x = 0, mouse_y = 0;
bool captured = false;
bool mouse_over = false;
HWND input_window = nullptr;

// These point at the host's own variables and are read at each use, so a resize takes effect at
// once and the variables must outlive their use here. Null turns off the clamping or the
// fullscreen test.
const int* clamp_wd = nullptr;
const int* clamp_ht = nullptr;
const bool* host_fullscreen = nullptr;

// Limits a coordinate to the pixels of the picture: with width 800, -3 becomes 0 and 800 becomes
// 799. A missing or non-positive size leaves it unchanged.
float clamp_coord(float v, const int* size) {
  if (!size || *size <= 0) return v;
  if (v < 0) return 0;
  if (v >= float(*size)) return float(*size - 1);
  return v;
}

int state_flags(const BYTE* ks) {
  int f = 0;
  // The high bit of a key state byte means held down; the low bit, used for the lock keys, means
  // toggled on.
  if (ks[VK_SHIFT] & 0x80) f |= INPUT_SHIFT;
  if (ks[VK_CONTROL] & 0x80) f |= INPUT_CTRL;
  if (ks[VK_MENU] & 0x80) f |= INPUT_ALT;
  if (ks[VK_CAPITAL] & 1) f |= INPUT_CAPS_LOCK;
  if (ks[VK_SCROLL] & 1) f |= INPUT_SCROLL_LOCK;
  if (ks[VK_NUMLOCK] & 1) f |= INPUT_NUM_LOCK;
  if (ks[VK_LBUTTON] & 0x80) f |= INPUT_LBUTTON;
  if (ks[VK_RBUTTON] & 0x80) f |= INPUT_RBUTTON;
  if (ks[VK_MBUTTON] & 0x80) f |= INPUT_MBUTTON;
  return f;
}

int key_char(int key, int scan_code, const BYTE* ks) {
  if (key < 0 || key > 255) return 0;
  WORD ch[2] = {0, 0};
  // Only a result of 1 is a single finished character; no translation, a dead key or two
  // characters give 0.
  return ToAscii(UINT(key), UINT(scan_code), ks, ch, 0) == 1 ? ch[0] : 0;
}

bool in_range(int vk) { return vk >= 0 && vk < 256; }

struct KeyNames {
  char names[256][24];
  KeyNames() {
    static const struct {
      int vk;
      const char* name;
    } named[] = {
        {0x01, "Left Mouse Button"}, {0x02, "Right Mouse Button"}, {0x04, "Middle Mouse Button"},
        {0x08, "Backspace"},         {0x09, "Tab"},                {0x0D, "Enter"},
        {0x10, "Shift"},             {0x11, "Ctrl"},               {0x12, "Alt"},
        {0x13, "Pause"},             {0x14, "Caps Lock"},          {0x1B, "Escape"},
        {0x20, "Space"},             {0x21, "Page Up"},            {0x22, "Page Down"},
        {0x23, "End"},               {0x24, "Home"},               {0x25, "Left Arrow"},
        {0x26, "Up Arrow"},          {0x27, "Right Arrow"},        {0x28, "Down Arrow"},
        {0x2D, "Insert"},            {0x2E, "Delete"},             {0x5B, "Left Win"},
        {0x5C, "Right Win"},         {0x5D, "Application"},        {0x6A, "Multiply"},
        {0x6B, "Add"},               {0x6D, "Subtract"},           {0x6E, "Decimal"},
        {0x6F, "Divide"},            {0x90, "Num Lock"},           {0x91, "Scroll Lock"},
        {0xBA, "Semicolon"},         {0xBB, "Equals"},             {0xBC, "Comma"},
        {0xBD, "Minus"},             {0xBE, "Period"},             {0xBF, "Slash"},
        {0xC0, "Grave"},             {0xDB, "Left bracket"},       {0xDC, "Backslash"},
        {0xDD, "Right bracket"},     {0xDE, "Apostrophe"},
    };
    static const char hex[] = "0123456789ABCDEF";
    // Each code first gets a hex name, so 0xE2 reads "#E2"; the later steps overwrite those with a
    // better one and must follow this loop.
    for (int i = 0; i < 256; ++i) {
      names[i][0] = '#';
      names[i][1] = hex[i >> 4];
      names[i][2] = hex[i & 15];
      names[i][3] = 0;
    }
    for (int c = '0'; c <= '9'; ++c) names[c][0] = char(c), names[c][1] = 0;
    for (int c = 'A'; c <= 'Z'; ++c) names[c][0] = char(c), names[c][1] = 0;
    for (int i = 0; i < 10; ++i) std::snprintf(names[0x60 + i], 24, "NumPad %d", i);
    for (int i = 0; i < 12; ++i) std::snprintf(names[0x70 + i], 24, "F%d", i + 1);
    for (const auto& n : named) std::snprintf(names[n.vk], 24, "%s", n.name);
  }
};

}  // namespace

void set_input_host_state(const int* backbuffer_wd, const int* backbuffer_ht, const bool* fullscreen) {
  clamp_wd = backbuffer_wd;
  clamp_ht = backbuffer_ht;
  host_fullscreen = fullscreen;
}

void init_input(HWND window) {
  input_window = window;
  // Takes the position from the cursor, so it is right before the first move event arrives.
  POINT p{0, 0};
  GetCursorPos(&p);
  ScreenToClient(window, &p);
  mouse_x = float(p.x);
  mouse_y = float(p.y);
  std::memset(key_edges, 0, sizeof(key_edges));
}

void push_input_event(int kind, int key, int scan_code, int flags, float x, float y) {
  InputNode* node = new InputNode{};
  InputEvent& ev = node->ev;
  ev.kind = kind;
  ev.ch = 0;
  BYTE ks[256];
  GetKeyboardState(ks);

  switch (kind) {
    case INPUT_KEY_DOWN:
      // Auto-repeat sets no edge, so keyDown reports the first press only, though repeats are
      // still queued.
      if (!(flags & INPUT_REPEAT) && in_range(key)) key_edges[key] |= 1;
      ev.ch = key_char(key, scan_code, ks);
      break;
    case INPUT_KEY_UP:
      if (in_range(key)) key_edges[key] |= 2;
      ev.ch = key_char(key, scan_code, ks);
      break;
    case INPUT_WHEEL: {
      // Wheel positions come in screen coordinates and are converted to the window's before the
      // clamping below.
      POINT p{LONG(x), LONG(y)};
      ScreenToClient(input_window, &p);
      x = float(p.x);
      y = float(p.y);
      break;
    }
    case INPUT_BUTTON_DOWN:
      if (in_range(key)) key_edges[key] |= 1;
      // Capture keeps mouse messages coming while a button is held and the cursor leaves the
      // window.
      SetCapture(input_window);
      captured = true;
      break;
    case INPUT_BUTTON_UP: {
      if (in_range(key)) key_edges[key] |= 2;
      ReleaseCapture();
      // Puts the cursor back at the stored position and reports the release there, ignoring the x
      // and y passed in.
      POINT p{LONG(mouse_x), LONG(mouse_y)};
      ClientToScreen(input_window, &p);
      SetCursorPos(p.x, p.y);
      x = mouse_x;
      y = mouse_y;
      captured = false;
      break;
    }
    default:
      break;
  }
  // For the wheel, the key argument carries the wheel amount, so it goes to ev.wheel.
  if (kind == INPUT_WHEEL) {
    ev.key = 0;
    ev.wheel = key;
  } else {
    ev.key = key;
    ev.wheel = 0;
  }
  ev.flags = flags | state_flags(ks);

  if (kind == INPUT_KEY_DOWN || kind == INPUT_KEY_UP) {
    // Key events have no position of their own and take the stored one; x and y are ignored.
    ev.x = mouse_x;
    ev.y = mouse_y;
  } else {
    ev.x = clamp_coord(x, clamp_wd);
    ev.y = clamp_coord(y, clamp_ht);
  }

  if (queue_tail)
    queue_tail->next = node;
  else
    queue_head = node;
  queue_tail = node;

  if (kind == INPUT_KEY_DOWN || kind == INPUT_BUTTON_DOWN) {
    last_key = ev.key;
    // A button press has no character, so it resets last_char to 0.
    last_char = ev.ch;
  } else if (kind == INPUT_MOUSE_MOVE) {
    // Only moves update the stored position here, and with the clamped values.
    mouse_x = ev.x;
    mouse_y = ev.y;
  } else if (kind == INPUT_WHEEL) {
    wheel_notches += ev.wheel;
  }
}

bool getEvent(InputEvent* ev) {
  InputNode* node = queue_head;
  if (!node) return false;
  if (ev) *ev = node->ev;
  queue_head = node->next;
  // Without this the next push would write through the deleted last node.
  if (!queue_head) queue_tail = nullptr;
  delete node;
  return true;
}

void getMousePos(float* x, float* y) {
  if (x) *x = mouse_x;
  if (y) *y = mouse_y;
}

// The stored position moves with the cursor at once: the window system reports the
// jump only some frames later, and mouse look in between would count the old offset again.
void setMousePos(float x, float y) {
  // The fraction is dropped before storing, so the stored position matches the pixel the cursor is
  // sent to: 10.7 becomes 10.
  POINT p{LONG(x), LONG(y)};
  mouse_x = float(p.x);
  mouse_y = float(p.y);
  ClientToScreen(input_window, &p);
  SetCursorPos(p.x, p.y);
}

int getMouseWheel() { return wheel_notches; }

bool isMouseOver() { return mouse_over; }

void update_mouse_over() {
  // During a drag or in fullscreen the mouse counts as over the window wherever it is.
  if (captured || (host_fullscreen && *host_fullscreen)) {
    mouse_over = true;
    return;
  }
  mouse_over = false;
  if (!input_window) return;
  POINT screen{0, 0};
  GetCursorPos(&screen);
  POINT p = screen;
  ScreenToClient(input_window, &p);
  RECT r;
  if (!GetClientRect(input_window, &r)) return;
  bool inside = p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom;
  // The rectangle alone is not enough, since another window may cover this one at that point.
  mouse_over = inside && WindowFromPoint(screen) == input_window;
}

// Held state, unlike the edges of keyDown and keyUp: the result is negative when the high bit is
// set.
bool getKeyState(int vk) { return GetKeyState(vk) < 0; }

bool keyDown(int vk) { return in_range(vk) && (key_edges[vk] & 1); }
bool keyUp(int vk) { return in_range(vk) && (key_edges[vk] & 2); }

int getKey() { return last_key; }
int getChar() { return last_char; }

const char* getKeyName(int vk) {
  // Built on the first call and kept until the program ends, so returned names stay valid.
  static const KeyNames table;
  return in_range(vk) ? table.names[vk] : "?";
}

void reset_input_frame() {
  std::memset(key_edges, 0, sizeof(key_edges));
  // A null target makes getEvent discard the event, so events have to be read before this call.
  while (getEvent(nullptr)) {
  }
  last_key = 0;
  last_char = 0;
  wheel_notches = 0;
}
