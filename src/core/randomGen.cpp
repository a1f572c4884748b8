// The shared state of the game's random generator (exported for gameobj.so).
#include "core/randomGen.h"

uint64_t game_rnd_seed = 0;
