// The world script "gen/main.nut" of the current gameplay mode: its reloadable VM,
// the mode's flags, the entry functions, the palettes, the list of native bindings
// it is given, and the calls the game and gameobj.so make into it.
#pragma once
#include <cstdint>
#include <cstdio>

#include "core/color.h"
#include "core/vec4f.h"
#include "misc/zu_utils.h"
#include "squirrel/sqFunc.h"
#include "squirrel/sqVMReload.h"

extern SqReloadableVM world_script_vm;

// Set by init_world_script from the mode's game_mode_info (exported).
extern String game_mode_id;  // null for the empty mode name
extern bool game_mode_has_universe;
extern bool game_mode_has_saves;
extern float world_sim_after_leave_time;

// Where a generated world creates a new player; (0, 0, 0, 1) until set_player_pos.
extern vec4f player_start_pos;
// Modification time of "gen/palettes.csv" when the palettes were last read.
extern int64_t world_palettes_stamp;

// The entry functions, looked up in the root table; a missing one stays null.
extern sqbind::SqFunc<void> generate_world_func;
extern sqbind::SqFunc<sqbind::SqObject> generate_universe_func;
extern sqbind::SqFunc<sqbind::SqObject> get_world_tooltip_func;
extern sqbind::SqFunc<sqbind::SqObject> get_world_ctx_menu_func;
extern sqbind::SqFunc<void> process_event_func;
extern sqbind::SqFunc<void> update_script_func;
extern sqbind::SqFunc<void> activate_current_world_func;
extern sqbind::SqFunc<void> set_pal_color_func;
extern sqbind::SqFunc<sqbind::SqObject> get_cur_pal_color_func;
extern sqbind::SqFunc<sqbind::SqObject> get_savegame_globals_func;

// ---- native bindings of the world VM ----
// init_world_script registers, stage by stage in this order, everything the world
// script is given; within a stage in the order the binders were added. The stages
// marked built-in are always present; subsystems add theirs before the first init.
enum WorldScriptBindStage {
  WSB_RAMPS,       // ColorRamp, FloatRamp
  WSB_MAPS,        // HmapMask and its functions, then IntMap and BitMap with theirs
  WSB_UNIVERSE,    // save_game, leave_world
  WSB_GAMEOBJ,     // built-in: gameobj.so's bind_gameobj
  WSB_MATH,        // built-in: vec4f, vector, random, colour and math functions
  WSB_GENERATION,  // built-in: the generation API; erosion, spells and the like added after it
  WSB_STAGE_COUNT
};
typedef void (*WorldScriptBinder)(SQVM* vm);
// Adds a binder once (a binder already listed keeps its place).
void add_world_script_binding(WorldScriptBindStage stage, WorldScriptBinder binder);
void remove_world_script_binding(WorldScriptBinder binder);
// Runs every binder, built-in ones included, in stage order.
void register_world_script_bindings(SQVM* vm);

// ---- lifecycle ----
// (Re)creates the world VM for a gameplay mode ("mainMenu" for the main menu); false
// when an error was shown. Raises a script error when called inside a world script call.
bool init_world_script(const char* mode);
void close_world_script();
SQVM* get_world_script_vm();  // null while closed
void lookup_world_script_functions();
void rebind_gameobj_script();
// The once-a-second check: reloads changed scripts and palettes in place, then
// regenerates the current universe or world.
void reload_world_script_if_changed();

// ---- palettes ----
void load_world_palettes(SQVM* vm);
// The same from an open file; path names it in the error.
void read_world_palettes(SQVM* vm, FILE* f, const char* path);
bool palettes_file_changed();
// One palette value: an unsigned number in C notation, stored as its 32-bit pattern;
// false when the text does not start with a number.
bool parse_palette_value(const char* text, int32_t& value);

// ---- calls into the script; errors go to the error line ----
void activate_current_world();
void update_world_script(float dt);
void world_script_event(const sqbind::SqObject& event);
void world_script_str_event(const char* event);
sqbind::SqObject get_world_tooltip(const sqbind::SqObject& obj);
sqbind::SqObject get_world_ctx_menu(const sqbind::SqObject& obj);
sqbind::SqObject get_savegame_globals();
void set_world_pal_color(const char* name, uint32_t color);
D3dColor get_cur_pal_color(const char* name);
bool call_bool_func(sqbind::SqFunc<bool>& f, bool fallback);
int get_world_script_bool(const char* name, int fallback);
// World and universe generation (also the script's generate_new_world). generate_world
// raises a script error when called from inside a world generation.
void generate_world(const char* name);
void generate_universe();

// ---- calls in progress ----
// Depth of the host's calls into the world VM that are running. The VM is not closed,
// re-created or regenerated from inside one.
extern int world_script_call_depth;
struct WorldScriptCall {
  WorldScriptCall() { ++world_script_call_depth; }
  ~WorldScriptCall() { --world_script_call_depth; }
  WorldScriptCall(const WorldScriptCall&) = delete;
  WorldScriptCall& operator=(const WorldScriptCall&) = delete;
};
// Shows "<format with message>" on the error line.
void show_world_script_error(const char* format, const char* message);
