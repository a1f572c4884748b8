// The game host's settings keys with their defaults, the command-line options
// that override them, the start request and the process priority.
#include <strings.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "core/appConfig.h"
#include "game/appWindow.h"
#include "render/d3dDevice.h"

// Holds the host's settings as globals and fills them in two passes. load_app_settings reads the
// configuration first, then lets the command line overwrite single values, so an option beats a
// configured key. The start request comes from the command line alone and is used by init_app. The
// priority level is kept here as well, so that the window procedure can put it back when the
// window becomes active again.
int app_screen_wd = 0, app_screen_ht = 0;
bool use_ppaa = false;
bool app_use_vsync = false;
bool use_obj_shadows = true;
bool left_handed = false;
int land_shadow_quality = 2;
int shadow_resolution = 1;
bool blur_shadows = false;
bool invert_mouse_y = false;
bool use_dev_keys = false;
int gfx_quality = 1;
// Indexed by gfx_quality, so the order of the names must match its values 0 and 1.
const char* const gfx_quality_name[2] = {"low", "high"};
float taa_radius = 1.0f;
bool use_shadows_taa = true;

String start_game_mode;
int start_game_slot = -1;
bool start_in_dev_mode = false;

int process_priority = 0;

namespace {

// Levels of 0 or less mean normal, and anything above 2 counts as 2. The thread part affects the
// calling thread only, so call it from the thread that is to be raised.
void apply_priority_level(int level) {
  DWORD cls = NORMAL_PRIORITY_CLASS;
  int thread = THREAD_PRIORITY_NORMAL;
  if (level == 1) {
    cls = ABOVE_NORMAL_PRIORITY_CLASS;
    thread = THREAD_PRIORITY_ABOVE_NORMAL;
  } else if (level >= 2) {
    cls = HIGH_PRIORITY_CLASS;
    thread = THREAD_PRIORITY_HIGHEST;
  }
  SetPriorityClass(GetCurrentProcess(), cls);
  SetThreadPriority(GetCurrentThread(), thread);
}

// A slot number is the whole argument: anything else is no slot at all.
bool parse_slot(const char* s, int& out) {
  if (!s || !*s) return false;
  char* end = nullptr;
  // strtol sets errno on overflow but does not clear it on success, so an old ERANGE would make a
  // good number look bad.
  errno = 0;
  long v = std::strtol(s, &end, 10);
  // "12" passes; "12a" fails because text is left over, and "abc" because no digit was read. The
  // int limits matter where long is wider than int. On failure out is left as it was.
  if (end == s || *end || errno == ERANGE || v < INT_MIN || v > INT_MAX) return false;
  out = int(v);
  return true;
}

}  // namespace

void read_app_settings() {
  // These are set afresh at each call. Settings not assigned here, such as gfx_quality and
  // land_shadow_quality, start from the value they already hold.
  cfg_fullscreen = true;
  app_screen_wd = 0;
  app_screen_ht = 0;
  app_use_vsync = false;
  use_ppaa = false;
  d3d_multisample_enabled = false;
  d3d_no_scene_surface = true;

  get_config_int("screen_wd", app_screen_wd);
  get_config_int("screen_ht", app_screen_ht);
  get_config_bool("fullscreen", cfg_fullscreen);
  get_config_bool("antialias", use_ppaa);
  get_config_bool("vsync", app_use_vsync);
  get_config_bool("obj_shadows", use_obj_shadows);
  get_config_bool("left_handed", left_handed);
  get_config_int("land_shadows", land_shadow_quality);
  get_config_int("shadow_resolution", shadow_resolution);
  get_config_bool("blur_shadows", blur_shadows);
  get_config_bool("invert_mouse_y", invert_mouse_y);
  get_config_bool("devkeys", use_dev_keys);
  char quality[32];
  if (get_config_str("gfx_quality", quality, sizeof(quality))) {
    // Case does not matter, so "High" gives 1. A word that matches neither name leaves gfx_quality
    // unchanged.
    for (int i = 0; i < 2; ++i)
      if (strcasecmp(quality, gfx_quality_name[i]) == 0) gfx_quality = i;
  }
  process_priority = 0;
  get_config_int("process_priority", process_priority);
}

void parse_command_line(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const char* a = argv[i];
    // Null for the last argument; -start and -slot are then ignored.
    const char* next = i + 1 < argc ? argv[i + 1] : nullptr;
    if (!a) continue;
    if (!std::strcmp(a, "-720")) {
      app_screen_wd = 1280;
      app_screen_ht = 720;
    } else if (!std::strcmp(a, "-360")) {
      app_screen_wd = 640;
      app_screen_ht = 360;
    } else if (!std::strcmp(a, "-1024")) {
      app_screen_wd = 1280;
      app_screen_ht = 1024;
    } else if (!std::strcmp(a, "-aa")) {
      use_ppaa = true;
    } else if (!std::strcmp(a, "-noaa")) {
      use_ppaa = false;
    } else if (!std::strcmp(a, "-vs")) {
      app_use_vsync = true;
    } else if (!std::strcmp(a, "-novs")) {
      app_use_vsync = false;
    } else if (!std::strcmp(a, "-fullscr")) {
      cfg_fullscreen = true;
    } else if (!std::strcmp(a, "-win")) {
      cfg_fullscreen = false;
    } else if (!std::strcmp(a, "-gfx-high")) {
      gfx_quality = 1;
    } else if (!std::strcmp(a, "-gfx-low")) {
      gfx_quality = 0;
    } else if (!std::strcmp(a, "-devmode")) {
      start_in_dev_mode = true;
    } else if (!std::strcmp(a, "-start")) {
      if (next) start_game_mode = next;
    } else if (!std::strcmp(a, "-slot")) {
      // A malformed number leaves the slot at its earlier value, normally -1, which init_app
      // treats as no slot.
      if (next) parse_slot(next, start_game_slot);
    }
    // The argument after -start or -slot is examined as an option too.
  }
}

void load_app_settings(int argc, char** argv) {
  read_app_settings();
  apply_process_priority();
  parse_command_line(argc, argv);
}

void apply_process_priority() { apply_priority_level(process_priority); }

void set_process_priority(int level) {
  // Stored as well as applied, because losing activation lowers the real priority and regaining it
  // restores this level.
  process_priority = level;
  apply_process_priority();
}

int get_process_priority() { return process_priority; }
