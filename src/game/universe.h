// The running game: its player, universe and saved-game slot.
#pragma once
#include "core/vecmath.h"
#include "squirrel/sqObject.h"

struct BaseObject;
extern BaseObject* local_player;

// The camera point of the local player (its position operation).
vec4f local_player_pos();

extern sqbind::SqObject universe;
extern sqbind::SqObject cur_game_info;
extern int world_time;
void fetch_universe_data();
void release_universe_data();

// Resource amounts of the running game (game-object services).
int get_glob_res_amount(const char* name);
