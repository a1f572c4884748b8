// The running game: its player, universe table, game description and save slot,
// the saved games (slot folders with the info, universe and world files) and the
// universe screen's mode (universeMode.cpp).
#pragma once
#include <squirrel.h>

#include <cstdint>

#include "core/vecmath.h"
#include "gameobj_api/gameobjServices.h"
#include "misc/zu_utils.h"
#include "squirrel/sqObject.h"

class GameObj;

constexpr uint32_t SAVE_INFO_MAGIC = 0x13110400;
constexpr uint32_t SAVE_FORMAT_VERSION = 0x02092900;

extern BaseObject* local_player;  // the module's player object (a GameObj), null when none
extern sqbind::SqObject universe;       // held in the world VM, or null
extern sqbind::SqObject worlds;         // universe.worlds, or null
extern sqbind::SqObject cur_game_info;  // {name, mode}, held in scratch_vm
extern int cur_game_slot;               // -1 none; the module sets it for a new game
extern int world_time;

GameObj* local_player_object();
// The camera point of the local player (its position operation); (0, 0, 0, 1) without one.
vec4f local_player_pos();

void fetch_universe_data();
void release_universe_data();
// Gives vm the root functions "save_game" and "leave_world".
void bind_universe(SQVM* vm);

// ---- saved games ----
TempString<260> get_saved_games_folder();
TempString<260> get_saved_game_path(int slot, const char* name);
TempString<260> get_saved_game_name(int slot, bool& incompatible);
bool erase_saved_game(int slot);
bool save_game();
bool load_saved_game(int slot);
bool save_world(const char* path);
bool load_world(const char* path);
bool load_world(int index);
// Ends a visit to a world: saves, removes the player, lets the world go on, returns
// to the universe screen (universeMode.cpp).
void leave_world();
