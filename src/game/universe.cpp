// The universe data of the running game and its saved games: slot folders under
// "saves" in the per-user folder with the info, universe and world files.
#include "game/universe.h"

#include <cstdarg>

#include "core/debug.h"
#include "core/paths.h"
#include "core/streams.h"
#include "core/visualLog.h"
#include "fx/commonFx.h"
#include "game/gameMode.h"
#include "game/gameobjApi.h"
#include "game/mainLoop.h"
#include "game/scratchVM.h"
#include "squirrel/sqPlainData.h"
#include "squirrel/sqThunks.h"
#include "squirrel/sqbind.h"
#include "system/system.h"
#include "world/hmData.h"
#include "world/hmWater.h"
#include "world/sky.h"
#include "world/worldScript.h"

using sqbind::SqObject;
using sqbind::SquirrelError;

BaseObject* local_player = nullptr;
SqObject universe;
SqObject worlds;
SqObject cur_game_info;
int cur_game_slot = -1;
int world_time = 0;

PlayerObject* local_player_object() { return static_cast<PlayerObject*>(local_player); }

vec4f local_player_pos() {
  vec4f p = v_make(0, 0, 0, 1);
  if (PlayerObject* pl = local_player_object()) pl->get_pos(p);
  return p;
}

// ---- universe data ----

void fetch_universe_data() {
  if (!universe.isNull() && sqbind::hasSlot(universe.vm, universe, "worlds"))
    worlds = universe.getSlot<SqObject>("worlds");
  if (SQVM* vm = get_world_script_vm()) sqbind::setGlobal(vm, "universe", universe);
}

void release_universe_data() {
  if (SQVM* vm = get_world_script_vm()) {
    sqbind::setGlobal(vm, "universe", SqObject());
    sqbind::setGlobal(vm, "cur_world", SqObject());
  }
  worlds.release();
  universe.release();
  cur_game_info.release();
}

static bool script_save_game() { return save_game(); }
static void script_leave_world() { leave_world(); }

void bind_universe(SQVM* vm) {
  sqbind::bind_global(vm, &script_save_game, "save_game");
  sqbind::bind_global(vm, &script_leave_world, "leave_world");
}

// ---- slots ----

static void show_error(const char* format, ...) __attribute__((format(printf, 1, 2)));
static void show_error(const char* format, ...) {
  char text[1024];
  va_list ap;
  va_start(ap, format);
  std::vsnprintf(text, sizeof(text), format, ap);
  va_end(ap);
  set_error_message(text);
}

TempString<260> get_saved_games_folder() { return get_appdata_folder_path("saves"); }

TempString<260> get_saved_game_path(int slot, const char* name) {
  TempString<260> path;
  path.format("%s/%d/%s", get_saved_games_folder().c_str(), slot, name ? name : "");
  return path;
}

static TempString<260> world_file_name(int index) {
  TempString<260> name;
  name.format("w%03d", index);
  return name;
}

static void make_slot_folders(int slot) {
  sys::make_directory(get_appdata_folder_path(""));
  sys::make_directory(get_saved_games_folder());
  sys::make_directory(get_saved_game_path(slot, ""));
}

static void open_output(FileOutputStream& out, const char* path) {
  if (!out.open(path, "wb")) throw OutputStream::Exception("Can't create output file", -1);
}
static void open_input(FileInputStream& in, const char* path) {
  if (!in.open(path, "rb")) throw InputStream::Exception("Can't open input file", -1);
}
// Written data reaches the file before the save counts as done.
static void close_output(FileOutputStream& out) {
  if (out.file && std::fflush(out.file) != 0) throw OutputStream::Exception("error writing file", out.getPos());
  out.close();
}

TempString<260> get_saved_game_name(int slot, bool& incompatible) {
  incompatible = false;
  TempString<260> result;
  if (slot < 0 || !scratch_vm) return result;
  FileInputStream in;
  if (!in.open(get_saved_game_path(slot, "info"), "rb")) return result;
  try {
    if (uint32_t(in.readInt()) != SAVE_INFO_MAGIC) {
      incompatible = true;
      result = "? ? ?";
      return result;
    }
    if (uint32_t(in.readInt()) != SAVE_FORMAT_VERSION) incompatible = true;
    SqObject info = load_data(in, scratch_vm);
    if (info.isTable() && sqbind::hasSlot(scratch_vm, info, "name")) {
      SqObject name = info.getSlot<SqObject>("name");
      if (name.isString()) result.set(name.toString(), std::min(name.len(), 259));
    }
  } catch (const StreamIOException&) {
    result.clear();
  } catch (const SquirrelError&) {
    result.clear();
  }
  return result;
}

bool erase_saved_game(int slot) {
  set_error_message(nullptr);
  if (slot < 0) {
    set_error_message("No slot selected for erasing the saved game");
    return false;
  }
  make_slot_folders(slot);
  sys::remove_file(get_saved_game_path(slot, "info"));
  sys::remove_file(get_saved_game_path(slot, "uni"));
  for (int i = 0; i < 1000; ++i) sys::remove_file(get_saved_game_path(slot, world_file_name(i)));
  return true;
}

// ---- worlds ----

bool save_world(const char* path) {
  debug("saving world to %s", path);
  call_gameobj(GF_delete_gameobj);
  try {
    FileOutputStream out;
    open_output(out, path);
    out.writeInt(int32_t(SAVE_FORMAT_VERSION));
    HeightmapData::saveWorldData(out);
    out.writeVec4f(light_dir);
    out.writeFloat(sun_params[0]);
    out.writeShortString(get_sky_name());
    out.writeFloat(camera_yaw);
    out.writeFloat(camera_pitch);
    out.writeFloat(camera_roll);
    out.writeInt(world_time);
    debug("saving gameobjs");
    if (auto save = gameobj_fn<void (*)(OutputStream&)>(GF_save_gameobjs)) save(out);
    close_output(out);
    return true;
  } catch (const StreamIOException& e) {
    show_error("Error saving the world:\n%s", e.message);
  } catch (const SquirrelError& e) {
    show_error("Error saving the world:\n%s", e.what());
  }
  return false;
}

bool load_world(const char* path) {
  debug("loading world from %s", path);
  call_gameobj(GF_remove_all_gameobj);
  reset_common_fx();
  FileInputStream in;
  if (!in.open(path, "rb")) return false;
  try {
    if (uint32_t(in.readInt()) != SAVE_FORMAT_VERSION)
      throw InputStream::Exception("Unsupported saved game version", in.getPos());
    HeightmapData::loadWorldData(in);
    vec4f dir = in.readVec4f();
    sun_params[0] = in.readFloat();
    set_sun_direction(dir, false);
    char sky[256];
    in.readShortString(sky);
    set_sky_name(sky);
    camera_yaw = in.readFloat();
    camera_pitch = in.readFloat();
    camera_roll = in.readFloat();
    world_time = in.readInt();
    if (auto load = gameobj_fn<void (*)(InputStream&)>(GF_load_gameobjs)) load(in);
    in.close();
  } catch (const StreamIOException& e) {
    show_error("Error loading the world:\n%s (at %X)", e.message, unsigned(e.offset));
    return false;
  } catch (const SquirrelError& e) {
    show_error("Error loading the world:\n%s", e.what());
    return false;
  }
  if (Player_list.size()) local_player = Player_list[0];
  reset_water_levels();
  reset_update_time();
  return true;
}

bool load_world(int index) {
  if (index < 0 || cur_game_slot < 0) return false;
  return load_world(get_saved_game_path(cur_game_slot, world_file_name(index)));
}

// ---- games ----

bool save_game() {
  set_error_message(nullptr);
  if (!game_mode_has_saves) return true;
  if (cur_game_slot < 0) {
    set_error_message("No slot selected for the saved game");
    return false;
  }
  try {
    make_slot_folders(cur_game_slot);
    call_gameobj(GF_save_spells);
    {
      FileOutputStream out;
      open_output(out, get_saved_game_path(cur_game_slot, "info"));
      out.writeInt(int32_t(SAVE_INFO_MAGIC));
      out.writeInt(int32_t(SAVE_FORMAT_VERSION));
      save_data(cur_game_info, out, "cur_game_info");
      close_output(out);
    }
    if (!universe.isNull()) {
      FileOutputStream out;
      open_output(out, get_saved_game_path(cur_game_slot, "uni"));
      out.writeInt(int32_t(SAVE_FORMAT_VERSION));
      save_data(universe, out, "universe");
      close_output(out);
    }
    if (game_mode_has_universe) {
      int i = universe.getSlot<int>("enteredWorld");
      if (i < 0) return true;
      return save_world(get_saved_game_path(cur_game_slot, world_file_name(i)));
    }
    return save_world(get_saved_game_path(cur_game_slot, "world"));
  } catch (const StreamIOException& e) {
    show_error("Error saving the game:\n%s", e.message);
  } catch (const SquirrelError& e) {
    show_error("Error saving the game:\n%s", e.what());
  }
  return false;
}

bool load_saved_game(int slot) {
  set_error_message(nullptr);
  if (slot < 0) {
    set_error_message("No slot selected for loading the game");
    return false;
  }
  cur_game_slot = -1;
  release_universe_data();
  try {
    SqObject info;
    {
      FileInputStream in;
      open_input(in, get_saved_game_path(slot, "info"));
      if (uint32_t(in.readInt()) != SAVE_INFO_MAGIC || uint32_t(in.readInt()) != SAVE_FORMAT_VERSION)
        throw InputStream::Exception("Unsupported saved game version", in.getPos());
      if (!scratch_vm) throw SquirrelError("no script VM for the game info");
      info = load_data(in, scratch_vm);
    }
    TempString<260> mode("story");
    if (info.isTable() && sqbind::hasSlot(scratch_vm, info, "mode")) {
      SqObject m = info.getSlot<SqObject>("mode");
      if (m.isString() && m.len() < 260) mode = m.toString();
    }
    init_world_script(mode);
    cur_game_info = info;
    {
      FileInputStream in;
      open_input(in, get_saved_game_path(slot, "uni"));
      if (uint32_t(in.readInt()) != SAVE_FORMAT_VERSION)
        throw InputStream::Exception("Unsupported saved game version", in.getPos());
      SQVM* vm = get_world_script_vm();
      if (!vm) throw SquirrelError("the world script is not running");
      universe = load_data(in, vm);
    }
    fetch_universe_data();
    call_gameobj(GF_load_spells);
    if (!game_mode_has_universe && !load_world(get_saved_game_path(slot, "world"))) return false;
  } catch (const StreamIOException& e) {
    show_error("Error loading the game:\n%s", e.message);
    return false;
  } catch (const SquirrelError& e) {
    show_error("Error loading the game:\n%s", e.what());
    return false;
  }
  cur_game_slot = slot;
  return true;
}
