// The game's calls into the world script: events, updates, tooltips, menus, palette
// colours and saved-game globals, and the generation of worlds and universes. Each
// call catches the binding layer's errors and shows them on the error line.
#include <cinttypes>
#include <cstring>
#include <ctime>

#include "audio/soundScript.h"
#include "core/debug.h"
#include "fx/commonFx.h"
#include "game/frameCompose.h"
#include "game/universe.h"
#include "core/timer.h"
#include "core/updateStats.h"
#include "gameobj_api/gameobjApi.h"
#include "game/mainLoop.h"
#include "game/scratchVM.h"
#include "game/universe.h"
#include "game/version.h"
#include "render/font.h"
#include "world/hmData.h"
#include "world/hmRender.h"
#include "world/hmWater.h"
#include "world/worldScript.h"

using sqbind::SqObject;
using sqbind::SquirrelError;

namespace {

// The %s receives the what() text of the exception that world_call catches.
const char WORLD_ERROR[] = "Error in world script:\n%s";

// Does not return. It is called inside world_call's fn, so the missing function ends up on the
// error line like an error raised by the script itself.
[[noreturn]] void missing_function(const char* name) {
  TempString<128> text;
  throw SquirrelError(text.format("No '%s' function in script", name));
}

// Runs fn as one call into the world VM; an error is shown with format. False on error.
template <class Fn>
bool world_call(const char* format, Fn&& fn) {
  // Declared outside the try block, so it is still alive while the handler shows the error and
  // ends only when world_call returns.
  WorldScriptCall call;
  try {
    fn();
    return true;
  } catch (const std::exception& e) {
    show_world_script_error(format, e.what());
    return false;
  }
}

// Times the outermost calls of a step under "world script".
struct ScriptTiming {
  // Read once at construction, so the destructor makes the same choice as the constructor. Callers
  // create the timing object before world_call. At a depth other than 0 the timer is left to the
  // outer call, and nested time is not counted twice.
  bool outermost = world_script_call_depth == 0;
  ScriptTiming() {
    if (outermost) worldScriptTiming.start();
  }
  ~ScriptTiming() {
    if (outermost) worldScriptTiming.stop();
  }
};

}  // namespace

void activate_current_world() {
  // A script without this function is accepted silently, whereas the event calls below report a
  // missing process_event as an error.
  if (activate_current_world_func.isNull()) return;
  ScriptTiming timing;
  world_call(WORLD_ERROR, [] { activate_current_world_func.call(); });
}

void update_world_script(float dt) {
  if (update_script_func.isNull()) return;
  ScriptTiming timing;
  world_call(WORLD_ERROR, [&] { update_script_func.call(dt); });
}

void world_script_event(const SqObject& event) {
  ScriptTiming timing;
  world_call(WORLD_ERROR, [&] {
    // The check sits inside the lambda so that its throw is caught and shown by world_call instead
    // of reaching the caller.
    if (process_event_func.isNull()) missing_function("process_event");
    process_event_func.call(event);
  });
}

void world_script_str_event(const char* event) {
  ScriptTiming timing;
  world_call(WORLD_ERROR, [&] {
    if (process_event_func.isNull()) missing_function("process_event");
    process_event_func.call(event ? event : "");
  });
}

// Shared body of the value getters; a null arg selects the call without arguments. If the function
// is missing or throws, the assignment never happens and the caller gets a default-constructed
// SqObject.
static SqObject call_for_value(sqbind::SqFunc<SqObject>& f, const char* name, const SqObject* arg) {
  SqObject result;
  world_call(WORLD_ERROR, [&] {
    if (f.isNull()) missing_function(name);
    result = arg ? f.call(*arg) : f.call();
  });
  return result;
}

SqObject get_world_tooltip(const SqObject& obj) { return call_for_value(get_world_tooltip_func, "get_world_tooltip", &obj); }
SqObject get_world_ctx_menu(const SqObject& obj) {
  return call_for_value(get_world_ctx_menu_func, "get_world_ctx_menu", &obj);
}
SqObject get_savegame_globals() { return call_for_value(get_savegame_globals_func, "get_savegame_globals", nullptr); }

void set_world_pal_color(const char* name, uint32_t color) {
  world_call(WORLD_ERROR, [&] {
    if (set_pal_color_func.isNull()) missing_function("set_pal_color");
    // The colour is passed as a signed int with the same 32 bits: 0xFFFF00FF arrives as -65281.
    set_pal_color_func.call(name ? name : "", int(color));
  });
}

D3dColor get_cur_pal_color(const char* name) {
  // Opaque magenta is what the caller gets when the function is missing, the call fails or its
  // result can't be converted, since color is assigned last.
  D3dColor color = 0xFFFF00FF;
  world_call(WORLD_ERROR, [&] {
    if (get_cur_pal_color_func.isNull()) missing_function("get_cur_pal_color");
    SqObject result = get_cur_pal_color_func.call(name ? name : "");
    color = sqbind::script_color_to_d3dcolor(get_cur_pal_color_func.vm, result);
  });
  return color;
}

// The fallback covers both a missing function, which is not reported, and a failing call, which
// is.
bool call_bool_func(sqbind::SqFunc<bool>& f, bool fallback) {
  if (f.isNull()) return fallback;
  bool result = fallback;
  world_call(WORLD_ERROR, [&] { result = f.call(); });
  return result;
}

int get_world_script_bool(const char* name, int fallback) {
  int result = fallback;
  world_call(WORLD_ERROR, [&] {
    SQVM* vm = world_script_vm.vm;
    if (!vm) throw SquirrelError("the world script is not open");
    // Success gives exactly 1 or 0, so a caller that passes another fallback, such as -1, can tell
    // a failed lookup from false.
    result = sqbind::getGlobal<bool>(vm, name) ? 1 : 0;
  });
  return result;
}

// ---- generation ----


static int elapsed_ms(int64_t start) { return get_time_msec(get_ref_time() - start); }

// Set while generate_world runs: the script's generate_new_world may start a world
// from any other call, but not from inside the generation itself.
static bool generating_world = false;

void generate_world(const char* name) {
  // Thrown outside world_call, so it goes to the caller. It must come before the guard below,
  // whose destructor would otherwise clear the flag of the generation still running.
  if (generating_world) throw SquirrelError("can't generate a world inside world generation");
  // Clears the flag on every way out, including an exception from a step outside world_call; a
  // flag left set would refuse all later generations.
  struct Generating {
    Generating() { generating_world = true; }
    ~Generating() { generating_world = false; }
  } generating;
  if (!name) name = "";
  alloc_heightmap_data();
  grab_scene_image();
  show_splash("Generating new world...", -1);
  int64_t start = get_ref_time();

  // The old objects, effects, sounds and terrain go before the script runs; clearing them later
  // would wipe what it has just built.
  gameobj::remove_all_gameobj();
  reset_common_fx();
  stop_world_sounds();
  HeightmapData::reset();
  player_start_pos = v_make(0, 0, 0, 1);

  // The result is ignored: after a script error the steps below still run on whatever the script
  // left behind.
  world_call("Error in world gen script:\n%s", [&] {
    debug("game_rnd_seed=%" PRIu64 ";", game_rnd_seed);
    if (generate_world_func.isNull()) missing_function("generate_world");
    generate_world_func.call(name);
    sq_collectgarbage(world_script_vm.vm);
  });

  // Copied after the script has finished, so that the target heights and the second water buffer
  // start out equal to the generated land and water.
  std::memcpy(HeightmapData::target_hmap, HeightmapData::hmap, sizeof(float) * HMAP_CELLS);
  std::memcpy(HeightmapData::tmpw, HeightmapData::water, sizeof(HeightmapData::Water) * HMAP_CELLS);
  reset_water_levels();  // also asks for a full terrain refresh
  world_time = 0;

  // A player that exists by now is kept; otherwise one is made at player_start_pos, which was set
  // to the origin before the script ran.
  if (!local_player) {
    local_player = gameobj::create_player(player_start_pos);
    if (GameObj* player = local_player_object()) player->after_create();
  }

  stop_world_sounds();
  if (!universe.isNull()) fetch_universe_data();
  reset_update_time();
  debug("generated world in %d ms", elapsed_ms(start));
}

// "%x %X" of the "C" locale: 12/31/24 23:59:59.
static void format_start_time(char* out, size_t size) {
  std::time_t now = std::time(nullptr);
  std::tm local;
  localtime_r(&now, &local);
  std::strftime(out, size, "%m/%d/%y %H:%M:%S", &local);
}

void generate_universe() {
  grab_scene_image();
  show_splash("Generating new universe...", -1);
  int64_t start = get_ref_time();
  stop_world_sounds();
  release_universe_data();

  // One lambda holds the whole sequence, so an error at any step skips all the later ones,
  // including the game info, the fetch and the spell grid.
  world_call("Error in universe gen script:\n%s", [&] {
    debug("game_rnd_seed=%" PRIu64 ";", game_rnd_seed);
    if (generate_universe_func.isNull()) missing_function("generate_universe");
    SqObject result = generate_universe_func.call();
    universe = result;

    SQVM* vm = world_script_vm.vm;
    SqObject info = sqbind::getGlobal<SqObject>(vm, "game_mode_info");
    const char* title = info.getSlot<const char*>("title");
    // The formatted time is 17 characters plus the terminator, so it fits with room to spare.
    char when[64];
    format_start_time(when, sizeof(when));
    char name[256];
    // A long title is cut to fit: snprintf writes at most 255 characters and the terminator.
    std::snprintf(name, sizeof(name), "%s, started %s in v0.27.1 %s", title, when, app_edition_word);
    // Without the scratch VM there is nowhere to build the table, and cur_game_info keeps its
    // former value.
    if (scratch_vm) {
      SqObject game = sqbind::newTable(scratch_vm, 2);
      game.newSlot("name", static_cast<const char*>(name));
      game.newSlot("mode", game_mode_id.c_str());
      cur_game_info = game;
    }
    fetch_universe_data();
    gameobj::init_spell_grid();
    sq_collectgarbage(vm);
  });
  debug("generated universe in %d ms", elapsed_ms(start));
}
