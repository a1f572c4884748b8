// The universe data of the running game and its saved games: slot folders under
// "saves" in the per-user folder with the info, universe and world files.
#include "game/universe.h"

#include <algorithm>
#include <cstdarg>
#include <cstring>

#include "core/debug.h"
#include "core/paths.h"
#include "core/streams.h"
#include "core/visualLog.h"
#include "fx/commonFx.h"
#include "game/gameMode.h"
#include "gameobj_api/gameobjApi.h"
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

// Holds the running game's script tables and moves them between memory and a slot folder. Saving
// writes the files of a slot to atomic outputs and commits them at the end. Loading goes in steps:
// the info file names the mode, the mode starts the world script, and only then can the universe
// table be read into that script's VM. Worlds can also be loaded singly, which the universe screen
// uses to switch between them. Saving and loading turn stream and script exceptions into the error
// message and a false result.
BaseObject* local_player = nullptr;
SqObject universe;
SqObject worlds;
SqObject cur_game_info;
int cur_game_slot = -1;
int world_time = 0;

GameObj* local_player_object() { return static_cast<GameObj*>(local_player); }

vec4f local_player_pos() {
  vec4f p = v_make(0, 0, 0, 1);
  if (GameObj* pl = local_player_object()) pl->get_pos(p);
  return p;
}

// ---- universe data ----

void fetch_universe_data() {
  // A universe without a "worlds" slot leaves worlds as it was; the check avoids reading a slot
  // that is not there.
  if (!universe.isNull() && sqbind::hasSlot(universe.vm, universe, "worlds"))
    worlds = universe.getSlot<SqObject>("worlds");
  if (SQVM* vm = get_world_script_vm()) sqbind::setGlobal(vm, "universe", universe);
}

// load_saved_game calls this before init_world_script, so the old script's globals and the
// references held here are dropped before the script is set up again.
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
  // Text beyond 1023 characters is cut; vsnprintf still terminates it.
  std::vsnprintf(text, sizeof(text), format, ap);
  va_end(ap);
  set_error_message(text);
}

TempString<260> get_saved_games_folder() {
  TempString<260> folder;
  get_appdata_folder_path("saves", folder);
  return folder;
}

// The empty text when the path does not fit: a cut path would name another file
// (a long folder would make w000 and w001 the same).
TempString<260> get_saved_game_path(int slot, const char* name) {
  TempString<260> path;
  TempString<260> folder = get_saved_games_folder();
  // Without this check an empty folder would yield a path such as "/3/info" at the root of the
  // file system.
  if (!folder.str[0]) return path;
  // Slot 3 with "info" gives the saves folder plus "/3/info"; a null or empty name gives the slot
  // folder itself, with a trailing slash.
  int n = std::snprintf(path.str, sizeof(path.str), "%s/%d/%s", folder.c_str(), slot, name ? name : "");
  // snprintf returns the length it needed, so 259 still fits with the terminator and 260 means the
  // path was cut.
  if (n < 0 || n >= int(sizeof(path.str))) path.clear();
  return path;
}

static const char* const PATH_TOO_LONG = "The path of the saved game is too long";

// The path of a file of a slot for reading or writing; a path that does not fit throws.
static TempString<260> slot_file(int slot, const char* name) {
  // Callers need a handler for StreamIOException, even when they only build a path.
  TempString<260> path = get_saved_game_path(slot, name);
  if (!path.str[0]) throw StreamIOException(PATH_TOO_LONG, -1);
  return path;
}

static TempString<260> world_file_name(int index) {
  TempString<260> name;
  name.format("w%03d", index);
  return name;
}

// Goes from the outermost folder inwards, because each one lies inside the one before. The results
// are not checked here, but slot_file can throw.
static void make_slot_folders(int slot) {
  TempString<260> user;
  get_appdata_folder_path("", user);
  sys::make_directory(user);
  sys::make_directory(get_saved_games_folder());
  sys::make_directory(slot_file(slot, ""));
}

static void open_output(AtomicFileOutputStream& out, const char* path) {
  // Turns a failed open into an exception, so a save has one error route for opening and writing
  // alike.
  if (!out.open(path)) throw OutputStream::Exception("Can't create output file", -1);
}
static void open_input(FileInputStream& in, const char* path) {
  if (!in.open(path, "rb")) throw InputStream::Exception("Can't open input file", -1);
}
// Every saved file is read to its end: more data than its fields is damage too.
static void expect_end(InputStream& in) {
  char extra;
  // The extra byte has already been consumed, so its own offset is one less: if the fields end at
  // offset 100, the position is now 101 and 100 is reported.
  if (in.readSome(&extra, 1) != 0) throw InputStream::Exception("unexpected data after the end", in.getPos() - 1);
}

// The gameplay mode of a game-info table: its "mode" slot, "story" without one; the
// empty text when the slot holds no name of an existing mode.
static TempString<260> game_info_mode(const SqObject& info) {
  TempString<260> mode("story");
  if (info.isTable() && sqbind::hasSlot(info.vm, info, "mode")) {
    SqObject m = info.getSlot<SqObject>("mode");
    // Drops the default first, so that a "mode" slot of the wrong type or length gives the empty
    // text and not "story".
    mode.clear();
    // Comparing strlen with the script length rejects a name with a zero inside: "story", a zero
    // and one more character has length 7 but strlen 5, and would otherwise pass as "story".
    if (m.isString() && m.len() <= GAMEPLAY_MODE_NAME_MAX && int(std::strlen(m.toString())) == m.len())
      mode = m.toString();
  }
  if (!is_gameplay_mode(mode)) mode.clear();
  return mode;
}

// A missing or damaged file gives the empty text, and a wrong magic number gives "? ? ?" with
// incompatible set. Another version or an unknown mode sets incompatible but still returns the
// name if the table can be read. The flag keeps its value when reading fails after it was set.
TempString<260> get_saved_game_name(int slot, bool& incompatible) {
  incompatible = false;
  TempString<260> result;
  if (slot < 0 || !scratch_vm) return result;
  TempString<260> path = get_saved_game_path(slot, "info");
  FileInputStream in;
  if (!path.str[0] || !in.open(path, "rb")) return result;
  try {
    if (uint32_t(in.readInt()) != SAVE_INFO_MAGIC) {
      incompatible = true;
      result = "? ? ?";
      return result;
    }
    // Only flagged, not refused as in load_saved_game, so the name can still be shown.
    if (uint32_t(in.readInt()) != SAVE_FORMAT_VERSION) incompatible = true;
    SqObject info = load_data(in, scratch_vm);
    expect_end(in);
    if (!game_info_mode(info).str[0]) incompatible = true;
    if (info.isTable() && sqbind::hasSlot(scratch_vm, info, "name")) {
      SqObject name = info.getSlot<SqObject>("name");
      if (name.isString()) {
        // Cut to the field, its terminator inside it.
        int n = std::min(name.len(), TempString<260>::capacity() - 1);
        std::memcpy(result.str, name.toString(), size_t(n));
        result.str[n] = 0;
      }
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
  try {
    make_slot_folders(slot);
    sys::remove_file(slot_file(slot, "info"));
    sys::remove_file(slot_file(slot, "uni"));
    // The slot keeps no list of its world files here, so each name from w000 to w999 is tried,
    // whether or not it exists.
    for (int i = 0; i < 1000; ++i) sys::remove_file(slot_file(slot, world_file_name(i)));
  } catch (const StreamIOException& e) {
    show_error("Error erasing the saved game:\n%s", e.message);
    return false;
  }
  return true;
}

// ---- worlds ----

// Writes the world file into out and closes it, without replacing the file yet;
// false (with the error line set) when that fails.
static bool write_world(AtomicFileOutputStream& out, const char* path) {
  debug("saving world to %s", path);
  gameobj::delete_gameobj();
  try {
    open_output(out, path);
    // The fields carry no tags, so load_world must read them in exactly this order. A change to
    // the layout needs a new SAVE_FORMAT_VERSION, which the info and universe files share; older
    // slots are then refused as a whole.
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
    gameobj::save_gameobjs(out);
    out.finish();
    return true;
  } catch (const StreamIOException& e) {
    show_error("Error saving the world:\n%s", e.message);
  } catch (const SquirrelError& e) {
    show_error("Error saving the world:\n%s", e.what());
  }
  // Reached only after an exception; the partial output is dropped so that it cannot replace the
  // existing world file.
  out.discard();
  return false;
}

bool save_world(const char* path) {
  AtomicFileOutputStream out;
  // write_world has already set the error message.
  if (!write_world(out, path)) return false;
  try {
    out.commit();
  } catch (const StreamIOException& e) {
    show_error("Error saving the world:\n%s", e.message);
    return false;
  }
  return true;
}

// The current objects are removed before the file is opened, so they are gone even when this
// returns false. A file that cannot be opened gives false without a message, while a damaged one
// sets it.
bool load_world(const char* path) {
  debug("loading world from %s", path);
  gameobj::remove_all_gameobj();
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
    gameobj::load_gameobjs(in);
    expect_end(in);
    in.close();
  } catch (const StreamIOException& e) {
    show_error("Error loading the world:\n%s (at %X)", e.message, unsigned(e.offset));
    // Nothing is rolled back: terrain, sun, camera and time read before the error stay in place.
    return false;
  } catch (const SquirrelError& e) {
    show_error("Error loading the world:\n%s", e.what());
    return false;
  }
  // leave_world saves again after destroying the player, so a world file can hold none. The
  // pointer is then not set here, and UniverseMode::update creates a player.
  if (Player_list.size()) local_player = Player_list[0];
  reset_water_levels();
  reset_update_time();
  return true;
}

bool load_world(int index) {
  // An index of -1, meaning no entered world, fails quietly here, as does a game without a slot.
  if (index < 0 || cur_game_slot < 0) return false;
  TempString<260> path = get_saved_game_path(cur_game_slot, world_file_name(index));
  if (!path.str[0]) {
    show_error("Error loading the world:\n%s", PATH_TOO_LONG);
    return false;
  }
  return load_world(path);
}

// ---- games ----

// All files of the slot are written and closed before the first replaces its old
// one: a save that fails on the way leaves the previous save as it was.
bool save_game() {
  set_error_message(nullptr);
  // Counts as success, so callers can go on in modes that keep no saves.
  if (!game_mode_has_saves) return true;
  if (cur_game_slot < 0) {
    set_error_message("No slot selected for the saved game");
    return false;
  }
  try {
    if (cur_game_info.isNull()) throw StreamIOException("There is no game to save", -1);
    const int slot = cur_game_slot;
    // Every path is known to fit before anything is written.
    TempString<260> world_path;
    bool with_world = true;
    if (game_mode_has_universe) {
      int i = universe.getSlot<int>("enteredWorld");
      // A negative index means that no world is being visited; only the info and universe files
      // are written then.
      with_world = i >= 0;
      if (with_world) world_path = slot_file(slot, world_file_name(i));
    } else {
      world_path = slot_file(slot, "world");
    }
    TempString<260> info_path = slot_file(slot, "info"), uni_path = slot_file(slot, "uni");
    make_slot_folders(slot);
    // Comes before the tables are written, just as load_spells comes after they are read back.
    gameobj::save_spells();
    AtomicFileOutputStream info, uni, world;
    open_output(info, info_path);
    info.writeInt(int32_t(SAVE_INFO_MAGIC));
    info.writeInt(int32_t(SAVE_FORMAT_VERSION));
    save_data(cur_game_info, info, "cur_game_info");
    info.finish();
    // Decided once, so that the write and the commit below agree.
    const bool with_uni = !universe.isNull();
    if (with_uni) {
      open_output(uni, uni_path);
      uni.writeInt(int32_t(SAVE_FORMAT_VERSION));
      save_data(universe, uni, "universe");
      uni.finish();
    }
    // write_world has set the message. Returning here leaves the finished info and universe
    // outputs uncommitted, so the old files stay.
    if (with_world && !write_world(world, world_path)) return false;
    info.commit();
    if (with_uni) uni.commit();
    if (with_world) world.commit();
    return true;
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
  // Stays -1 until the whole load succeeds; after a failed load save_game refuses to run and
  // cannot overwrite a slot with half a game.
  cur_game_slot = -1;
  release_universe_data();
  try {
    SqObject info;
    {
      FileInputStream in;
      open_input(in, slot_file(slot, "info"));
      // The operands run left to right, so the magic number is read before the version, and a
      // wrong one stops the reading there.
      if (uint32_t(in.readInt()) != SAVE_INFO_MAGIC || uint32_t(in.readInt()) != SAVE_FORMAT_VERSION)
        throw InputStream::Exception("Unsupported saved game version", in.getPos());
      if (!scratch_vm) throw SquirrelError("no script VM for the game info");
      // The info table lives in scratch_vm because the world VM cannot be started before the mode
      // in this table is known.
      info = load_data(in, scratch_vm);
      expect_end(in);
    }
    TempString<260> mode = game_info_mode(info);
    if (!mode.str[0]) throw InputStream::Exception("Unsupported gameplay mode", -1);
    // Must precede the universe file, whose table is created inside the VM fetched below.
    init_world_script(mode);
    cur_game_info = info;
    {
      FileInputStream in;
      open_input(in, slot_file(slot, "uni"));
      if (uint32_t(in.readInt()) != SAVE_FORMAT_VERSION)
        throw InputStream::Exception("Unsupported saved game version", in.getPos());
      SQVM* vm = get_world_script_vm();
      if (!vm) throw SquirrelError("the world script is not running");
      universe = load_data(in, vm);
      expect_end(in);
    }
    fetch_universe_data();
    gameobj::load_spells();
    // The path form is needed, since cur_game_slot is still -1 and the index form would refuse.
    // With a universe, UniverseMode loads the world later from "enteredWorld".
    if (!game_mode_has_universe && !load_world(slot_file(slot, "world"))) return false;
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
