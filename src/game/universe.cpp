// Universe and saved games; filled in with the game host.
#include "game/universe.h"

BaseObject* local_player = nullptr;

vec4f local_player_pos() { return v_make(0, 0, 0, 1); }
