// The universe screen's game mode (entering the chosen world, loaded or generated)
// and leaving a world back to it.
#include "audio/soundScript.h"
#include "core/debug.h"
#include "core/visualLog.h"
#include "game/appWindow.h"
#include "game/frameCompose.h"
#include "game/gameMode.h"
#include "gameobj_api/gameobjApi.h"
#include "game/mainLoop.h"
#include "game/universe.h"
#include "render/d3dRender.h"
#include "render/renderTarget.h"
#include "world/worldScript.h"

using sqbind::SqObject;

// Runs the screen between worlds and moves the game into the world that "enteredWorld" names.
// Entering the mode resumes a game that was saved inside a world, while a choice made on the
// screen waits for update() to see should_close_game_menu. Leaving a world saves it, sets
// "enteredWorld" to -1 and returns here, so the screen stays open. Modes without a universe pass
// by the screen in both directions.
UniverseMode universe_mode_inst;

static GameMode* world_play_mode() { return start_in_dev_mode ? static_cast<GameMode*>(dev_mode) : play_mode; }

// "enteredWorld" of the universe; -1 without one or when it cannot be read.
static int entered_world() {
  if (universe.isNull()) return -1;
  try {
    return universe.getSlot<int>("enteredWorld");
  } catch (const sqbind::SquirrelError& e) {
    debug("no enteredWorld in the universe: %s", e.what());
    return -1;
  }
}

static void set_cur_world(int i) {
  SQVM* vm = get_world_script_vm();
  if (!vm) return;
  try {
    // If the index does not exist, getSlot throws before the global is set, so "cur_world" keeps
    // its previous value.
    sqbind::setGlobal(vm, "cur_world", worlds.getSlot<SqObject>(i));
  } catch (const sqbind::SquirrelError& e) {
    debug("no world #%d in the universe: %s", i, e.what());
  }
}

static void destroy_local_player() {
  if (local_player) local_player->destroy();
  local_player = nullptr;
}

// The player of a freshly loaded world: at its only castle, or at the origin.
static void create_world_player() {
  // The file may have brought its own player; it is replaced by a new one.
  destroy_local_player();
  GameObj* castle = nullptr;
  vec4f start = v_make(0, 0, 0, 1);
  // With no castle or with several, the player starts at the origin and nothing is linked.
  if (CastleObject_list.size() == 1) {
    castle = static_cast<GameObj*>(CastleObject_list[0]);
    castle->get_pos(start);
  }
  local_player = gameobj::create_player(start);
  GameObj* player = local_player_object();
  if (!player) return;
  player->after_create();
  if (castle) {
    castle->link.setTarget(player);
    player->link.setTarget(castle);
    if (gameobj::player_has_spell("UsePortalSpell")) player->select_spell(1, 79);
  }
}

void UniverseMode::enter(GameMode* previous) {
  stop_world_sounds();
  if (!game_mode_has_universe) {
    reset_fly_control();
    play_sound_event(1);  // enter_world: the world is entered here, as from the universe
    set_game_mode(world_play_mode());
    return;
  }
  gameobj::open_universe_gui();
  int i = entered_world();
  // No world is entered, so the screen stays open for a choice.
  if (i < 0) return;
  if (load_world(i)) {
    debug("loaded world #%d", i);
    set_cur_world(i);
    set_game_mode(world_play_mode());
  } else {
    // A world is marked as entered but could not be loaded. The flag makes the next update() try
    // again and, failing that, generate the world.
    should_close_game_menu = true;
  }
}

void UniverseMode::leave(GameMode* next) { gameobj::close_game_menu(); }

void UniverseMode::update(float dt) {
  gameobj::update_game_menu(dt);
  if (should_close_game_menu) {
    should_close_game_menu = false;
    int i = entered_world();
    if (load_world(i)) {
      create_world_player();
      debug("loaded world #%d", i);
      set_cur_world(i);
    } else {
      // Clears what the failed load reported, so the check below sees only errors from generating.
      set_error_message(nullptr);
      generate_world("game");
      if (!has_error_message()) save_game();
    }
    reset_update_time();
    gameobj::show_screen_message("");
    gameobj::show_screen_sub_message("");
    play_sound_event(1);
    world_script_str_event("enter_world");
    // Discards the camera angles that load_world read from the file; enter() keeps them.
    camera_yaw = camera_pitch = camera_roll = 0;
    set_game_mode(play_mode);
  }
  handle_common_keys();
}

void UniverseMode::render(float t) {
  set_wireframe(false);
  set_back_buffer_target();
  clear_view_color(0x00001133);
}

void UniverseMode::draw_overlay(float t) { gameobj::draw_game_menu(t); }

void leave_world() {
  if (!game_mode_has_universe) {
    reset_fly_control();
    generate_world("game");
    set_game_mode(play_mode);
    return;
  }
  // If this save fails, the player and the world are left untouched, but the mode still changes.
  bool ok = save_game();
  if (ok) {
    destroy_local_player();
    if (world_sim_after_leave_time > 0) simulate_world(world_sim_after_leave_time);
    // Must come before "enteredWorld" is reset, because save_game takes the world's file name from
    // it.
    ok = save_game();
  }
  try {
    if (!universe.isNull()) universe.setSlot("enteredWorld", -1);
  } catch (const sqbind::SquirrelError& e) {
    debug("can't reset enteredWorld: %s", e.what());
  }
  // Now writes no world file, only the info and the universe with -1, so loading this slot opens
  // the universe screen.
  if (ok) save_game();
  set_game_mode(universe_mode);
}
