// State shared by the window layer's files: the window records, the message
// queue, the keyboard table and the tracked cursor. Private to platform/window.
#pragma once
#include <SDL.h>

#include <vector>

#include "window/window.h"

// Hover knowledge of a window: unknown until the pointer has entered or left it.
enum class Hover { unknown, over, away };

struct HWND__ {
  SDL_Window* sdl = nullptr;
  WNDPROC proc = nullptr;
  DWORD style = 0;  // without WS_VISIBLE: visibility is `visible`
  DWORD ex_style = 0;
  bool visible = false;
  bool minimized = false;
  bool maximized = false;
  bool fullscreen = false;         // shown as SDL desktop full screen
  int fs_wd = 0, fs_ht = 0;        // client size seen by the program in full screen; 0: the real size
  UINT sent_size_type = ~0u;       // the last WM_SIZE sent
  int sent_wd = -1, sent_ht = -1;
  bool sent_fullscreen = false;    // the mode of that WM_SIZE
  Hover hover = Hover::unknown;
  bool destroying = false;
};

namespace winlayer {

extern std::vector<HWND>& windows;  // live windows, oldest first
extern HWND active_window;
extern HWND focus_window;
extern HWND capture_window;
extern BYTE key_state[256];
extern POINT cursor_pos;  // screen position of the cursor as last seen or set

bool ensure_video();
bool video_started();
bool valid(HWND h);
HWND find_window(Uint32 sdl_id);
// The window an input event goes to: its own, else the active one, else the first.
HWND event_window(Uint32 sdl_id);

LRESULT send(HWND h, UINT msg, WPARAM wp, LPARAM lp);
void queue_message(HWND h, UINT msg, WPARAM wp, LPARAM lp);
void queue_message_front(HWND h, UINT msg, WPARAM wp, LPARAM lp);

// Client size as the program sees it, and the mapping between SDL window
// coordinates and client coordinates (they differ only in scaled full screen).
void client_size(HWND h, int* wd, int* ht);
void sdl_to_client(HWND h, int sx, int sy, int* x, int* y);
void client_to_sdl(HWND h, int x, int y, int* sx, int* sy);
void window_rect(HWND h, RECT* r);

// windowInput.cpp
void init_input_state();
void translate_key_event(const SDL_KeyboardEvent& e);
// Characters typed, as the window system's keyboard layout gives them: one WM_CHAR
// (WM_SYSCHAR with Alt and no Ctrl) per character, in the order typed.
void translate_text_event(const SDL_TextInputEvent& e);
void translate_mouse_event(const SDL_Event& e);
void forget_window_input(HWND h);

}  // namespace winlayer
