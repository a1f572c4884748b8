// Universe and saved games; filled in with the game host.
#include "game/universe.h"

BaseObject* local_player = nullptr;

vec4f local_player_pos() { return v_make(0, 0, 0, 1); }

sqbind::SqObject universe;
sqbind::SqObject cur_game_info;
int world_time = 0;

void fetch_universe_data() {}
// The held universe and game info go before their VMs close; the world VM's root
// slots and the world list come with the saved games.
void release_universe_data() {
  universe.release();
  cur_game_info.release();
}
int get_glob_res_amount(const char* name) { return 0; }
