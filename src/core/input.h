// The input event queue: events recorded by the main window procedure, the
// per-update key edges, last key and character, the mouse position and the wheel.
// Key codes are virtual-key codes.
#pragma once
#include "window/window.h"

// Event kinds
enum {
  INPUT_KEY_DOWN = 1,
  INPUT_KEY_UP = 2,
  INPUT_BUTTON_DOWN = 3,
  INPUT_BUTTON_UP = 4,
  INPUT_MOUSE_MOVE = 5,
  INPUT_WHEEL = 6,
};

// Event flags
enum {
  INPUT_SHIFT = 0x1,
  INPUT_CTRL = 0x2,
  INPUT_ALT = 0x4,
  INPUT_CAPS_LOCK = 0x8,
  INPUT_SCROLL_LOCK = 0x10,
  INPUT_NUM_LOCK = 0x20,
  INPUT_REPEAT = 0x40,  // repeated key down, or double click on button down
  INPUT_LBUTTON = 0x80,
  INPUT_RBUTTON = 0x100,
  INPUT_MBUTTON = 0x200,
};

struct InputEvent {
  int kind;
  int key;    // virtual key; buttons 1 left, 2 right, 4 middle; 0 for move and wheel
  int flags;
  int ch;     // character of a key event, 0 when none
  int wheel;  // notches of a wheel event
  float x, y;  // client pixels
};

// Host state the queue reads: the back-buffer size that mouse positions are
// clamped to (no clamping while a size is 0 or unset) and the full-screen flag of
// the mouse-over test. The game host sets it at start-up.
void set_input_host_state(const int* backbuffer_wd, const int* backbuffer_ht, const bool* fullscreen);

void init_input(HWND window);
void push_input_event(int kind, int key, int scan_code, int flags, float x, float y);
bool getEvent(InputEvent* ev);
void getMousePos(float* x, float* y);
void setMousePos(float x, float y);
int getMouseWheel();
bool isMouseOver();
void update_mouse_over();
bool getKeyState(int vk);
bool keyDown(int vk);
bool keyUp(int vk);
int getKey();
int getChar();
const char* getKeyName(int vk);
void reset_input_frame();
