// The running game: its player, universe and saved-game slot.
#pragma once
#include "core/vecmath.h"

struct BaseObject;
extern BaseObject* local_player;

// The camera point of the local player (its position operation).
vec4f local_player_pos();
