// The world script host: the world VM and its lifecycle for a gameplay mode, the list
// of native bindings it is given, its constants, the entry-function handles, the
// mode's flags and the in-place reload of the script and its palettes.
#include "world/worldScript.h"

#include <cstdio>
#include <cstring>

#include "audio/soundScript.h"
#include "core/debug.h"
#include "fx/commonFx.h"
#include "game/frameCompose.h"
#include "game/universe.h"
#include "core/paths.h"
#include "core/visualLog.h"
#include "game/gameMode.h"
#include "gameobj_api/gameobjApi.h"
#include "gameobj_api/moduleScreens.h"
#include "game/version.h"
#include "gui/guiApi.h"
#include "world/hmData.h"
#include "world/scriptMath.h"
#include "world/worldScriptApi.h"

using sqbind::SqObject;
using sqbind::SquirrelError;

// The VM is defined before the handles, so that at exit the handles go first.
SqReloadableVM world_script_vm;

String game_mode_id;
bool game_mode_has_universe = false;
bool game_mode_has_saves = false;
float world_sim_after_leave_time = 0;
vec4f player_start_pos = {0, 0, 0, 1};
int64_t world_palettes_stamp = 0;
int world_script_call_depth = 0;

sqbind::SqFunc<void> generate_world_func;
sqbind::SqFunc<SqObject> generate_universe_func;
sqbind::SqFunc<SqObject> get_world_tooltip_func;
sqbind::SqFunc<SqObject> get_world_ctx_menu_func;
sqbind::SqFunc<void> process_event_func;
sqbind::SqFunc<void> update_script_func;
sqbind::SqFunc<void> activate_current_world_func;
sqbind::SqFunc<void> set_pal_color_func;
sqbind::SqFunc<SqObject> get_cur_pal_color_func;
sqbind::SqFunc<SqObject> get_savegame_globals_func;

SQVM* get_world_script_vm() { return world_script_vm.vm; }

// Formats twice: the first pass only measures, the second writes into a buffer of that size, so a
// long script error is not cut. The format must take exactly one string argument. If measuring
// fails, nothing is shown.
void show_world_script_error(const char* format, const char* message) {
  if (!message) message = "unknown error";
  int n = std::snprintf(nullptr, 0, format, message);
  if (n < 0) return;
  DynArray<char> text;
  text.resize(n + 1);
  std::snprintf(text.data, size_t(n) + 1, format, message);
  set_error_message(text.data);
}

// ---- the binding list ----

namespace {

struct BinderEntry {
  WorldScriptBindStage stage;
  WorldScriptBinder binder;
};

// Gives the module's bind function the binder signature, so that the table below and
// rebind_gameobj_script can share it.
void bind_gameobj_module(SQVM* vm) {
  gameobj::bind_gameobj(vm);
}

const BinderEntry builtin_binders[] = {
    {WSB_GAMEOBJ, bind_gameobj_module},
    {WSB_MATH, bind_math_functions},
    {WSB_GENERATION, bind_world_gen_functions},
};

// Outlives the VM: close_world_script leaves it alone, so a binder added once is run for each VM
// created later.
DynArray<BinderEntry> added_binders;

}  // namespace

void add_world_script_binding(WorldScriptBindStage stage, WorldScriptBinder binder) {
  // The unsigned cast turns a negative stage into a huge number, so one comparison rejects both
  // ends of the range.
  if (!binder || unsigned(stage) >= WSB_STAGE_COUNT) return;
  // Compares the function only: adding a listed binder again under another stage does not move it.
  for (const BinderEntry& e : added_binders)
    if (e.binder == binder) return;
  added_binders.push_back(BinderEntry{stage, binder});
}

void remove_world_script_binding(WorldScriptBinder binder) {
  for (int i = 0; i < added_binders.num; ++i)
    if (added_binders[i].binder == binder) {
      // A binder is listed at most once, so the search can end here, before the changed array is
      // indexed again.
      added_binders.remove(i, 1);
      return;
    }
}

// Within a stage the built-in binders run first, so added ones can build on them. A binder added
// while this runs is still called if its stage is the current or a later one; for an earlier stage
// it waits for the next VM. Exceptions from binders pass to the caller.
void register_world_script_bindings(SQVM* vm) {
  for (int stage = 0; stage < WSB_STAGE_COUNT; ++stage) {
    for (const BinderEntry& e : builtin_binders)
      if (e.stage == stage) e.binder(vm);
    // A binder may add another; the list is read afresh each time.
    for (int i = 0; i < added_binders.num; ++i)
      if (added_binders[i].stage == stage) added_binders[i].binder(vm);
  }
}

// ---- constants ----

namespace {

struct IntConstant {
  const char* name;
  int value;
};

const IntConstant world_constants[] = {
    {"HMAP_SIZE", HMAP_SIZE},   {"HMAP_SIZE_SHIFT", HMAP_SIZE_SHIFT}, {"GT_NONE", GT_NONE},
    {"GT_HOUSE", GT_HOUSE},     {"GT_ROCK", GT_ROCK},                 {"GT_SAND", GT_SAND},
    {"GT_SOIL", GT_SOIL},       {"ST_OPEN", ST_OPEN},                 {"ST_NONE", ST_NONE},
    {"ST_GRASS", ST_GRASS},     {"ST_ASH", ST_ASH},                   {"ST_SNOW", ST_SNOW},
    {"ST_ROAD", ST_ROAD},       {"MARK_OBJ", int(MARK_OBJ)},          {"MARK_PLACE", int(MARK_PLACE)},
    {"MARK_HOUSE", int(MARK_HOUSE)}, {"MARK_WATER", int(MARK_WATER)}, {"MARK_PLACEMENT", int(MARK_PLACEMENT)},
};

// The sound events, ids 0 to 49 in order.
const char* const sound_event_constants[] = {
    "SE_use_portal",        "SE_enter_world",        "SE_portal_appears",    "SE_portal_loop",
    "SE_trigger_activated", "SE_player_hit",         "SE_start_combat",      "SE_end_combat",
    "SE_spell_appears",     "SE_spell_loop",         "SE_spell_discharge",   "SE_pick_up_spell",
    "SE_res_appears",       "SE_res_loop",           "SE_res_discharge",     "SE_pick_up_res",
    "SE_gatherer_summon",   "SE_gatherer_death",     "SE_generic_cast",      "SE_generic_missile",
    "SE_fireball_cast",     "SE_fireball_missile",   "SE_fireball_hit",      "SE_fireball_hit_water",
    "SE_meteor_cast",       "SE_meteor_missile",     "SE_meteor_hit",        "SE_lightning_cast",
    "SE_thstorm_cast",      "SE_thstorm_missile",    "SE_thstorm_lightning", "SE_burn_loop",
    "SE_tree_regrows",      "SE_land_moving",        "SE_mana_idle",         "SE_claim_mana",
    "SE_wyvern_spawn",      "SE_wyvern_idle",        "SE_wyvern_attack",     "SE_wyvern_hit",
    "SE_caterpillar_spawn", "SE_caterpillar_idle",   "SE_caterpillar_attack", "SE_caterpillar_hit",
    "SE_bird_idle",         "SE_bird_hit",           "SE_volcano_explosion", "SE_volcano_eruption",
    "SE_main_menu",         "SE_universe_map",
};
// set_world_constants counts to a literal 50 and uses the position as the id, so inserting a name
// in the middle would renumber those after it. SE_player_hit, the sixth name, is 5.
static_assert(sizeof(sound_event_constants) / sizeof(sound_event_constants[0]) == 50, "50 sound events");

// The player buttons, indices 0 to 10 in order.
const char* const button_constants[] = {"B_forward", "B_back",  "B_left",   "B_right", "B_up",    "B_down",
                                        "B_turbo",   "B_lspell", "B_rspell", "B_map",   "B_spells"};
static_assert(sizeof(button_constants) / sizeof(button_constants[0]) == 11, "11 player buttons");

// Must run before the script is included, because Squirrel resolves constants while compiling.
void set_world_constants(SQVM* vm, const char* mode) {
  for (const IntConstant& c : world_constants) sqbind::setConst(vm, c.name, c.value);
  // Here the name varies and the value is fixed, so a script learns the edition from which
  // constant exists.
  sqbind::setConst(vm, app_edition_word, 1);
  for (int i = 0; i < 50; ++i) sqbind::setConst(vm, sound_event_constants[i], i);
  for (int i = 0; i < 11; ++i) sqbind::setConst(vm, button_constants[i], i);
  sqbind::setConst(vm, "game_mode_id", mode);
}

// The error of a failed run of a script file: the VM's, or the missing file.
SquirrelError run_error(SQVM* vm, const char* path) {
  SquirrelError e(vm);
  // A file that could not be opened leaves no error in the VM, and the message is then the generic
  // text. Only in that case is the file time checked, with 0 taken as missing; a real script error
  // keeps its own message.
  if (std::strcmp(e.message, "unknown error") == 0 && get_file_time(make_full_path(path)) == 0) {
    TempString<300> text;
    text.format("can't open %s", make_full_path(path).str);
    return SquirrelError(text);
  }
  return e;
}

// Each slot is optional and tested before it is read. Without them the mode has no universe, does
// have saves, since noSavedGame is a negative flag, and gets a time of 0.
void read_game_mode_info(SQVM* vm) {
  SqObject info = sqbind::getGlobal<SqObject>(vm, "game_mode_info");
  game_mode_has_universe = sqbind::hasSlot(vm, info, "hasUniverse") && info.getSlot<bool>("hasUniverse");
  game_mode_has_saves = !(sqbind::hasSlot(vm, info, "noSavedGame") && info.getSlot<bool>("noSavedGame"));
  world_sim_after_leave_time =
      sqbind::hasSlot(vm, info, "worldSimAfterLeaveTime") ? info.getSlot<float>("worldSimAfterLeaveTime") : 0.0f;
}

}  // namespace

// ---- lifecycle ----

bool init_world_script(const char* mode) {
  if (!mode) mode = "";
  // Thrown outside the try block below, so it reaches the calling script instead of the error
  // line. The old VM is still untouched at this point.
  if (world_script_call_depth > 0) throw SquirrelError("can't switch the gameplay mode inside a world script call");
  debug("--- switching to gameplay mode <%s>", mode);
  close_world_script();
  if (!world_script_vm.init(1024)) fatal("error creating world gen script VM");
  // Assigned after close_world_script, which clears it.
  game_mode_id = mode[0] ? mode : nullptr;

  SQVM* vm = world_script_vm.vm;
  // Counts loading as a running call, so code started by the script cannot close or replace the VM
  // beneath it.
  WorldScriptCall call;
  try {
    // The order matters: the script's top-level code may use bindings and constants, and the entry
    // functions and game_mode_info are looked up only once that code has run.
    register_world_script_bindings(vm);
    set_world_constants(vm, mode);
    // Clears any error left by the steps above, which run_error would otherwise report as the
    // script's.
    sq_reseterror(vm);
    if (!world_script_vm.include("gen/main.nut")) throw run_error(vm, "gen/main.nut");
    lookup_world_script_functions();
    load_world_palettes(vm);
    read_game_mode_info(vm);
  } catch (const std::exception& e) {
    // The VM stays open after a failure, so reload_world_script_if_changed still has one to work
    // on when the files are corrected.
    show_world_script_error("Error in world gen script:\n%s", e.what());
    return false;
  }
  return true;
}

static void release_entry_functions() {
  generate_world_func.release();
  generate_universe_func.release();
  get_world_tooltip_func.release();
  get_world_ctx_menu_func.release();
  process_event_func.release();
  update_script_func.release();
  activate_current_world_func.release();
  set_pal_color_func.release();
  get_cur_pal_color_func.release();
  get_savegame_globals_func.release();
}

void close_world_script() {
  // Closing would free the VM under the running call (only a fatal exit gets here).
  if (world_script_call_depth > 0) {
    debug("world script is running: not closed");
    return;
  }
  // Whatever may hold objects of this VM lets go of them first; the VM itself closes last. The
  // binder list and player_start_pos are kept.
  gameobj::set_spells_ui_actions(SqObject());
  gameobj::remove_all_gameobj();
  reset_common_fx();
  release_universe_data();
  release_entry_functions();
  world_script_vm.close();
  game_mode_id = nullptr;
  game_mode_has_universe = false;
  game_mode_has_saves = false;
  world_sim_after_leave_time = 0;
}

// Needed again after each reload, since running the script defines new functions and the old
// handles would keep calling the previous ones. With no VM the handles are emptied.
void lookup_world_script_functions() {
  SQVM* vm = world_script_vm.vm;
  if (!vm) {
    release_entry_functions();
    return;
  }
  generate_world_func.bind(vm, "generate_world");
  generate_universe_func.bind(vm, "generate_universe");
  get_world_tooltip_func.bind(vm, "get_world_tooltip");
  get_world_ctx_menu_func.bind(vm, "get_world_ctx_menu");
  process_event_func.bind(vm, "process_event");
  update_script_func.bind(vm, "update_script");
  activate_current_world_func.bind(vm, "activate_current_world");
  set_pal_color_func.bind(vm, "set_pal_color");
  get_cur_pal_color_func.bind(vm, "get_cur_pal_color");
  get_savegame_globals_func.bind(vm, "get_savegame_globals");
}

// Repeats just the gameobj binder on the open VM, leaving the other bindings, the script and the
// entry handles alone.
void rebind_gameobj_script() {
  SQVM* vm = world_script_vm.vm;
  if (!vm) return;
  WorldScriptCall call;
  try {
    bind_gameobj_module(vm);
  } catch (const std::exception& e) {
    show_world_script_error("Error in world gen script:\n%s", e.what());
  }
}

void reload_world_script_if_changed() {
  SQVM* vm = world_script_vm.vm;
  // A check skipped during a call loses nothing: no stamp is updated here, so the change is
  // noticed next time.
  if (!vm || world_script_call_depth > 0) return;
  bool scripts = world_script_vm.needsReload();
  bool palettes = palettes_file_changed();
  if (!scripts && !palettes) return;

  // Clears the line first, so that an error from an earlier load does not outlast its correction.
  set_error_message(nullptr);
  {
    // The inner braces end this count before the generation below, which must not start from
    // inside a call.
    WorldScriptCall call;
    try {
      if (scripts) {
        sq_reseterror(vm);
        if (!world_script_vm.reloadScripts(true)) throw SquirrelError(vm);
        // Reached only when the reload succeeded; after a failure the previous handles stay in
        // use.
        lookup_world_script_functions();
      }
      // If the script part threw, this is skipped and the palette stamp stays old, so the next
      // check tries the palettes again.
      if (palettes) load_world_palettes(vm);
    } catch (const std::exception& e) {
      show_world_script_error("Error in world gen script:\n%s", e.what());
    }
  }
  // Runs after a failed reload too. The first test matters when both pointers are null, which
  // would otherwise compare equal and pick the universe branch.
  if (universe_mode && cur_game_mode == universe_mode) {
    generate_universe();
    if (universe_screen) static_cast<UniverseScreenBase*>(universe_screen)->regenerated();
  } else {
    generate_world("game");
  }
}
