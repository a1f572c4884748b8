// Saved games: the slot's "info" file (magic, version, game description) read for
// the slot name and the game load, and its "uni" file (version, universe table).
//   input: [info length:2, little-endian][info][uni]
#include <cstdint>
#include <string>

#include "core/timer.h"
#include "core/visualLog.h"
#include "fuzz_env.h"
#include "game/scratchVM.h"
#include "game/universe.h"
#include "world/hmData.h"
#include "world/worldScript.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  qmfuzz::enter_temp_folders("savedGame");
  init_timer();
  alloc_heightmap_data();
  create_scratch_vm();
  qmfuzz::write_file(qmfuzz::app_file("gen/palettes.csv"), "name,water\nlake,0xFF2040A0\n");
  qmfuzz::write_file(qmfuzz::app_file("gen/main.nut"),
                     "game_mode_info <- { title = \"Fuzz\", hasUniverse = true }\n");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size > (1 << 20)) return 0;
  size_t infoLen = size_t(data[0]) | size_t(data[1]) << 8;
  if (2 + infoLen > size) return 0;
  qmfuzz::write_file(get_saved_game_path(0, "info").c_str(), data + 2, infoLen);
  qmfuzz::write_file(get_saved_game_path(0, "uni").c_str(), data + 2 + infoLen, size - 2 - infoLen);

  bool incompatible = false;
  get_saved_game_name(0, incompatible);
  load_saved_game(0);

  close_world_script();
  release_universe_data();
  cur_game_slot = -1;
  set_error_message(nullptr);
  return 0;
}
