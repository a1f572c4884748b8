// Desktop facts, the message box and the process priority of the window layer:
// work area and screen size from SDL, boxes through SDL (skipped without a
// display), priorities as nice values of the calling thread.
#include <SDL.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "window/windowInternal.h"

using namespace winlayer;

// Answers desktop queries from SDL's display 0, shows message boxes and turns Win32 priorities
// into nice values. The desktop queries start video if needed and report failure as FALSE or 0,
// while a box without a display is answered with IDOK at once. Process class and thread level are
// recorded separately, and a change to either recomputes one nice value from both, relative to the
// value found at the first change. The priority getters return the recorded level, not what the
// system granted.
BOOL SystemParametersInfoA(UINT action, UINT param, void* pvParam, UINT winIni) {
  if (action != SPI_GETWORKAREA || !pvParam || !ensure_video()) return FALSE;
  SDL_Rect r;
  if (SDL_GetDisplayUsableBounds(0, &r) != 0) return FALSE;
  *static_cast<RECT*>(pvParam) = RECT{r.x, r.y, r.x + r.w, r.y + r.h};
  return TRUE;
}

int GetSystemMetrics(int index) {
  if ((index != SM_CXSCREEN && index != SM_CYSCREEN) || !ensure_video()) return 0;
  SDL_Rect r;
  if (SDL_GetDisplayBounds(0, &r) != 0) return 0;
  return index == SM_CXSCREEN ? r.w : r.h;
}

namespace {

// A null s gives false, so getenv results can be passed in directly.
bool starts_with_nocase(const char* s, const char* prefix) {
  return s && strncasecmp(s, prefix, std::strlen(prefix)) == 0;
}

// Once video runs, the driver in use decides; before that, the environment variable does. The
// offscreen and dummy drivers show nothing, so nobody could answer a box. An empty DISPLAY or
// WAYLAND_DISPLAY counts as unset.
bool has_display() {
  const char* driver = video_started() ? SDL_GetCurrentVideoDriver() : std::getenv("SDL_VIDEODRIVER");
  if (starts_with_nocase(driver, "offscreen") || starts_with_nocase(driver, "dummy")) return false;
  const char* x = std::getenv("DISPLAY");
  const char* w = std::getenv("WAYLAND_DISPLAY");
  return (x && *x) || (w && *w);
}

}  // namespace

int MessageBoxA(HWND hwnd, const char* text, const char* caption, UINT type) {
  if (!has_display()) return IDOK;
  SDL_MessageBoxButtonData buttons[2];
  int n = 0;
  // The low four bits select the button set; sets not listed fall back to a single OK. Button ids
  // are the Win32 results, so the pressed id can be returned as it is.
  switch (type & 0xF) {
    case MB_OKCANCEL:
      buttons[n++] = {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, IDOK, "OK"};
      buttons[n++] = {SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, IDCANCEL, "Cancel"};
      break;
    case MB_YESNO:
      buttons[n++] = {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, IDYES, "Yes"};
      buttons[n++] = {SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, IDNO, "No"};
      break;
    default:
      buttons[n++] = {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT | SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, IDOK, "OK"};
      break;
  }
  Uint32 flags = SDL_MESSAGEBOX_INFORMATION;
  UINT icon = type & 0xF0;
  if (icon == MB_ICONERROR) flags = SDL_MESSAGEBOX_ERROR;
  if (icon == MB_ICONWARNING) flags = SDL_MESSAGEBOX_WARNING;
  SDL_MessageBoxData data{};
  data.flags = flags;
  // An invalid owner gives a box without a parent.
  data.window = valid(hwnd) ? hwnd->sdl : nullptr;
  data.title = caption ? caption : "";
  data.message = text ? text : "";
  data.numbuttons = n;
  data.buttons = buttons;
  int pressed = 0;
  if (SDL_ShowMessageBox(&data, &pressed) != 0) return 0;
  // A box closed without a button leaves no positive id and counts as IDOK, even when it offered
  // Yes and No.
  return pressed > 0 ? pressed : IDOK;
}

// ---- priority ------------------------------------------------------------------

namespace {

DWORD priority_class = NORMAL_PRIORITY_CLASS;
int thread_priority = THREAD_PRIORITY_NORMAL;
bool base_known = false;
int base_nice = 0;

// Nice values run from -20 to 19, so 100 can mark an unknown class; SetPriorityClass tests for it.
int class_nice(DWORD c) {
  switch (c) {
    case IDLE_PRIORITY_CLASS: return 19;
    case BELOW_NORMAL_PRIORITY_CLASS: return 10;
    case NORMAL_PRIORITY_CLASS: return 0;
    case ABOVE_NORMAL_PRIORITY_CLASS: return -5;
    case HIGH_PRIORITY_CLASS: return -10;
    case REALTIME_PRIORITY_CLASS: return -15;
    default: return 100;
  }
}

// An offset added to the class value: below-normal class (10) with the lowest thread level (2)
// gives 12 over the base. Again 100 means unknown.
int thread_nice(int p) {
  switch (p) {
    case THREAD_PRIORITY_IDLE: return 19;
    case THREAD_PRIORITY_LOWEST: return 2;
    case THREAD_PRIORITY_BELOW_NORMAL: return 1;
    case THREAD_PRIORITY_NORMAL: return 0;
    case THREAD_PRIORITY_ABOVE_NORMAL: return -1;
    case THREAD_PRIORITY_HIGHEST: return -2;
    case THREAD_PRIORITY_TIME_CRITICAL: return -19;
    default: return 100;
  }
}

int current_nice() {
  // -1 is a valid nice value, so only errno, cleared beforehand, can show a failure.
  errno = 0;
  int n = getpriority(PRIO_PROCESS, 0);
  return errno ? 0 : n;
}

// Whether the thread could come back to its starting nice value after raising it:
// without that right, a lower priority (e.g. while the window is inactive) would
// stick for the rest of the run.
bool can_return_to_base() {
  if (geteuid() == 0) return true;
  struct rlimit rl;
  if (getrlimit(RLIMIT_NICE, &rl) != 0) return false;
  if (rl.rlim_cur == RLIM_INFINITY) return true;
  // The limit allows nice values down to 20 minus itself: a limit of 25 permits -5, while 0 gives
  // 20 and permits no way back. Capping at 40 keeps the cast to int in range.
  return 20 - int(std::min<rlim_t>(rl.rlim_cur, 40)) <= base_nice;
}

void apply_priority() {
  // Read once, before this code first changes the value; reading it again later would add the
  // offsets on top of earlier ones.
  if (!base_known) {
    base_nice = current_nice();
    base_known = true;
  }
  int target = std::clamp(base_nice + class_nice(priority_class) + thread_nice(thread_priority), -20, 19);
  // Raising the nice value is skipped if it could not be undone.
  if (target > base_nice && !can_return_to_base()) target = base_nice;
  if (target == current_nice()) return;
  setpriority(PRIO_PROCESS, 0, target);  // refused: the level stays only recorded
}

}  // namespace

// Fixed marker values, compared and not dereferenced; the priority calls accept no other handles.
HANDLE GetCurrentProcess() { return reinterpret_cast<HANDLE>(intptr_t(-1)); }
HANDLE GetCurrentThread() { return reinterpret_cast<HANDLE>(intptr_t(-2)); }

BOOL SetPriorityClass(HANDLE process, DWORD priorityClass) {
  // A refused call leaves the recorded class as it was.
  if (process != GetCurrentProcess() || class_nice(priorityClass) == 100) return FALSE;
  priority_class = priorityClass;
  apply_priority();
  return TRUE;
}

DWORD GetPriorityClass(HANDLE process) { return process == GetCurrentProcess() ? priority_class : 0; }

BOOL SetThreadPriority(HANDLE thread, int priority) {
  if (thread != GetCurrentThread() || thread_nice(priority) == 100) return FALSE;
  thread_priority = priority;
  apply_priority();
  return TRUE;
}

int GetThreadPriority(HANDLE thread) { return thread == GetCurrentThread() ? thread_priority : 0; }
