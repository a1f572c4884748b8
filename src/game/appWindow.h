// The main window and what configures it: the window class and window, the window
// procedure, the two-phase windowed/full-screen switch, the process priority, the
// game host's settings keys and the command-line options (appSettings.cpp).
#pragma once
#include "misc/zu_utils.h"
#include "window/window.h"

// ---- window and activity ----
extern HINSTANCE app_instance;
extern HWND app_window;
extern bool isAppActive;      // active and not minimised
extern bool shouldHideMouse;  // set by the game modes: hide and clip the cursor while active
extern bool isFullscreen;     // current presentation mode (the device reset keeps it)
extern bool cfg_fullscreen;   // configured mode, copied into isFullscreen before the window exists
extern bool want_fullscreen;  // mode asked for by set_fullscreen or Alt+Enter
extern bool window_mode_change_pending;
extern bool quit_requested;
extern RECT saved_window_rect;  // before the last switch to full screen
extern int saved_client_wd, saved_client_ht;
extern DWORD saved_window_style;
extern int process_priority;  // 0 normal, 1 above normal, 2 or more high

// ---- settings keys ----
extern int app_screen_wd, app_screen_ht;  // "screen_wd", "screen_ht"; <= 0: windowed default
extern bool use_ppaa;                     // "antialias"
extern bool app_use_vsync;                // "vsync"
extern bool use_obj_shadows;              // "obj_shadows"
extern bool left_handed;                  // "left_handed"
extern int land_shadow_quality;           // "land_shadows"
extern int shadow_resolution;             // "shadow_resolution"
extern bool blur_shadows;                 // "blur_shadows"
extern bool invert_mouse_y;               // "invert_mouse_y"
extern bool use_dev_keys;                 // "devkeys"
extern int gfx_quality;                   // "gfx_quality": 0 low, 1 high
extern const char* const gfx_quality_name[2];
extern float taa_radius;       // "taa_blur", read by init_app
extern bool use_shadows_taa;   // "shadow_taa", read by init_app

// ---- start request from the command line ----
extern String start_game_mode;
extern int start_game_slot;  // -1: none
extern bool start_in_dev_mode;

// The device reset the window procedure and the mode switch call: the renderer's
// resize_d3d (tests put a recorder here).
extern bool (*app_resize_device)(int wd, int ht, bool fullscreen, bool forced);

bool register_window_class();  // false: the caller exits with code 0
// The settings keys, then the priority, then the command line.
void load_app_settings(int argc, char** argv);
void read_app_settings();
void parse_command_line(int argc, char** argv);

void apply_process_priority();
void set_process_priority(int level);
int get_process_priority();

// Creates and shows the window (full screen when isFullscreen) titled `title`,
// the version label when null; gives the device size.
void create_app_window(int& wd, int& ht, const char* title = nullptr);
LRESULT app_window_proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

void set_fullscreen(bool fullscreen);
void set_window_pos(int x, int y, int cx, int cy);
void clip_cursor_to_window(HWND hwnd);
HWND get_app_window();  // the main window, for the audio and the front-buffer capture
void apply_window_mode();
