// The sound script: its reloadable VM with the bound sound functions, the binding
// and raising of the 50 sound events, 3-D event sounds kept near the listener on
// the torus, music chaining and hot reload. Owns the globals of soundScript.h.
#include "audio/soundScript.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <exception>

#include "audio/sound.h"
#include "core/debug.h"
#include "core/paths.h"
#include "core/randomGen.h"
#include "core/visualLog.h"
#include "squirrel/sqbind.h"
#include "game/frameCompose.h"
#include "game/gameMode.h"
#include "world/hmData.h"

using sqbind::SqObject;
using sqbind::SquirrelError;

// The VM is defined before the handles, so that at exit the handles go first.
SqReloadableVM sound_script_vm;
// Reseeded by init_sound_script and stepped by each game_rnd call of the script; a hot reload
// leaves it running on.
uint64_t sound_rnd_state = 0;
DynArray<unsigned> script_samples;
DynArray<unsigned> script_streams;
DynArray<char> sound_load_errors;
DynArray<unsigned> active_3d_sounds;
sqbind::SqFunc<int> sound_events[NUM_SOUND_EVENTS];

// The index of a name is its event id, and the name is also the key looked up in the script's
// "events" table. Moving an entry therefore renumbers events for callers that pass ids:
// "use_portal" is 0, "meteor_cast" 24 and "universe_map" 49.
const char* const sound_event_name[NUM_SOUND_EVENTS] = {
    "use_portal",      "enter_world",       "portal_appears",     "portal_loop",        "trigger_activated",
    "player_hit",      "start_combat",      "end_combat",         "spell_appears",      "spell_loop",
    "spell_discharge", "pick_up_spell",     "res_appears",        "res_loop",           "res_discharge",
    "pick_up_res",     "gatherer_summon",   "gatherer_death",     "generic_cast",       "generic_missile",
    "fireball_cast",   "fireball_missile",  "fireball_hit",       "fireball_hit_water", "meteor_cast",
    "meteor_missile",  "meteor_hit",        "lightning_cast",     "thstorm_cast",       "thstorm_missile",
    "thstorm_lightning", "burn_loop",       "tree_regrows",       "land_moving",        "mana_idle",
    "claim_mana",      "wyvern_spawn",      "wyvern_idle",        "wyvern_attack",      "wyvern_hit",
    "caterpillar_spawn", "caterpillar_idle", "caterpillar_attack", "caterpillar_hit",   "bird_idle",
    "bird_hit",        "volcano_explosion", "volcano_eruption",   "main_menu",          "universe_map",
};

// A first snprintf without a buffer only measures the text, the second writes it into an array of
// that length plus the terminator, so a long script error is not cut off.
static void show_sound_script_error(const char* message) {
  static const char* const format = "Error in sound script:\n%s";
  if (!message) message = "unknown error";
  int n = std::snprintf(nullptr, 0, format, message);
  if (n < 0) return;
  DynArray<char> text;
  text.resize(n + 1);
  std::snprintf(text.data, size_t(n) + 1, format, message);
  set_error_message(text.data);
}

// ---- functions bound into the script ----

// Without audio output nothing loads, and that is no fault of the files.
static void note_load_error(const char* path) {
  if (!is_sound_running()) return;
  static const char header[] = "Can't load sound files:\n";
  // The header goes in once, before the first path. Its terminator is left out (sizeof - 1), as a
  // zero byte there would end the text before the paths.
  if (sound_load_errors.num == 0) sound_load_errors.append(int(sizeof(header) - 1), header);
  sound_load_errors.append(int(std::strlen(path)), path);
  sound_load_errors.push_back('\n');
}

// A file that fails gives the script 0 and a line in sound_load_errors instead of an exception, so
// one run of the script collects all the bad paths. The message keeps the path as the script wrote
// it, not the full one.
static unsigned script_load_sample(const char* path, int max, int flags) {
  unsigned s = load_sound_sample(make_full_path(path), max, flags, 1, 0, 0);
  if (s)
    script_samples.push_back(s);
  else
    note_load_error(path);
  return s;
}

static unsigned script_get_channel(unsigned sample) { return get_sound_sample_channel(sample, false); }
static bool script_set_channel_volume(unsigned ch, float v) { return set_sound_volume(ch, v); }
static bool script_set_channel_3d_params(unsigned ch, float min, float max) { return set_sound_3d_params(ch, min, max); }
static bool script_play_channel(unsigned ch, bool restart) { return play_sound(ch, restart); }
static bool script_stop_channel(unsigned ch) { return stop_sound(ch); }
static bool script_fade_out_and_stop(unsigned ch, int ms) { return fade_out_and_stop_sound(ch, ms); }
static bool script_set_sample_volume(unsigned s, float v) { return set_sound_sample_volume(s, v); }
static bool script_set_sample_dist(unsigned s, float min, float max) { return set_sound_sample_dist(s, min, max); }
// Masking to 31 bits keeps the result in 0..2147483647; with the top bit left in, the script could
// get negative numbers.
static int script_game_rnd() { return int(rnd_next(sound_rnd_state) & 0x7fffffffu); }

// Common part of the two music loaders: the stream is recorded in script_streams, which is what
// frees it on reload or close.
static unsigned load_script_stream(const char* path, double loopPos, int flags) {
  unsigned s = load_sound_stream(make_full_path(path), loopPos, flags, 0, 0);
  if (s)
    script_streams.push_back(s);
  else
    note_load_error(path);
  return s;
}

// A loopPos of 0 or more makes the stream seek back there at every end; a negative one leaves it
// without a loop.
static unsigned script_load_music(const char* path, float loopPos) { return load_script_stream(path, loopPos, 0); }
// The negative loopPos turns looping off, and the chain flag has the end reported in
// sound_stream_to_chain, where update_music_chaining picks it up.
static unsigned script_load_chained_music(const char* path) {
  return load_script_stream(path, -1.0, SOUND_FLAG_CHAIN);
}

// The strings are the names scripts call, so changing one breaks the scripts that use it, whatever
// the C++ function is called.
static void register_sound_functions(SQVM* vm) {
  using sqbind::bind_global;
  bind_global(vm, &script_load_sample, "load_sample");
  bind_global(vm, &script_get_channel, "get_channel");
  bind_global(vm, &script_set_channel_volume, "set_channel_volume");
  bind_global(vm, &script_set_channel_3d_params, "set_channel_3d_params");
  bind_global(vm, &script_play_channel, "play_channel");
  bind_global(vm, &script_stop_channel, "stop_channel");
  bind_global(vm, &script_fade_out_and_stop, "fade_out_and_stop");
  bind_global(vm, &script_set_sample_volume, "set_sample_volume");
  bind_global(vm, &script_set_sample_dist, "set_sample_dist");
  bind_global(vm, &script_game_rnd, "game_rnd");
  bind_global(vm, &script_load_music, "load_music");
  bind_global(vm, &script_load_chained_music, "load_chained_music");
  // The script passes these back as the flags of load_sample, and they reach load_sound_sample
  // unchanged, so they must stay equal to SOUND_FLAG_3D and SOUND_FLAG_LOOP.
  sqbind::setConst(vm, "SNDF_3D", SNDF_3D);
  sqbind::setConst(vm, "SNDF_LOOP", SNDF_LOOP);
}

// Turns the collected paths into one exception, to be called after the script has run. The list is
// terminated in place, so it has to be cleared before the next run appends to it.
static void raise_load_errors() {
  if (sound_load_errors.num == 0) return;
  sound_load_errors.push_back(0);
  throw SquirrelError(sound_load_errors.data);
}

// ---- lifecycle ----

// The error of a failed run: the VM's, or the missing file.
static SquirrelError run_error(SQVM* vm, const char* path) {
  SquirrelError e(vm);
  // Only when the VM has no message of its own is the file checked: a file time of 0 is taken as a
  // missing file, and the text then names the full path.
  if (std::strcmp(e.message, "unknown error") == 0 && get_file_time(make_full_path(path)) == 0) {
    TempString<300> text;
    text.format("can't open %s", make_full_path(path).str);
    return SquirrelError(text);
  }
  return e;
}

bool init_sound_script(const char* path) {
  // The same game seed gives the script the same sequence of game_rnd values.
  sound_rnd_state = game_rnd_seed;
  release_sound_events();  // the handles must not outlive a VM opened again
  free_script_sounds();
  if (!sound_script_vm.init(1024)) fatal("error creating sound script VM");
  SQVM* vm = sound_script_vm.vm;
  try {
    register_sound_functions(vm);
    sound_load_errors.clear();
    // An error left from earlier would otherwise be reported by run_error as the cause of this
    // failure.
    sq_reseterror(vm);
    if (!sound_script_vm.include(path)) throw run_error(vm, path);
    // Binding comes before the load errors are raised: with a sound file missing the function
    // returns false, yet the events are bound and the remaining sounds can play.
    bind_sound_events();
    raise_load_errors();
  } catch (const std::exception& e) {
    show_sound_script_error(e.what());
    return false;
  }
  return true;
}

void release_sound_events() {
  for (sqbind::SqFunc<int>& f : sound_events) f.release();
}

// Looks up every event again in the current "events" table, so it must follow each run of the
// script. An event the script lacks stays null, which get_sound_event_channel answers with 0; here
// it only costs a warning.
void bind_sound_events() {
  release_sound_events();
  SQVM* vm = sound_script_vm.vm;
  if (!vm) return;
  SqObject events = sqbind::getGlobal<SqObject>(vm, "events");
  for (int id = 0; id < NUM_SOUND_EVENTS; ++id) sound_events[id].bind(vm, events, sound_event_name[id]);
  for (int id = 0; id < NUM_SOUND_EVENTS; ++id)
    if (sound_events[id].isNull()) debug("warning: no sound for event '%s'", sound_event_name[id]);
}

// Emptying both lists afterwards makes a second call harmless, as when init_sound_script runs
// after close_sound_script.
void free_script_sounds() {
  for (unsigned s : script_samples) free_sound_sample(s);
  for (unsigned s : script_streams) free_sound_stream(s);
  script_samples.clear();
  script_streams.clear();
}

// The event handles refer to objects of the VM, so they are released while it is still open.
void close_sound_script() {
  release_sound_events();
  free_script_sounds();
  sound_script_vm.close();
  active_3d_sounds.clear();
}

void reload_sound_script() {
  if (!sound_script_vm.vm || !sound_script_vm.needsReload()) return;
  set_error_message(nullptr);
  // Running the script again loads its sounds anew, so the old ones go first; otherwise the lists
  // would hold both sets.
  free_script_sounds();
  sound_load_errors.clear();
  SQVM* vm = sound_script_vm.vm;
  try {
    sq_reseterror(vm);
    if (!sound_script_vm.reload(true)) throw SquirrelError(vm);
    bind_sound_events();
    raise_load_errors();
  } catch (const std::exception& e) {
    show_sound_script_error(e.what());
  }
}

void update_music_chaining() {
  // One exchange: an end reported between a read and a clear would be lost.
  unsigned stream = __atomic_exchange_n(&sound_stream_to_chain, 0u, __ATOMIC_ACQUIRE);
  if (!stream) return;
  SQVM* vm = sound_script_vm.vm;
  if (!vm) return;
  try {
    sqbind::SqFunc<void> chain;
    // Looked up at each stream end, so a reloaded script's function is used at once. A script
    // without do_music_chaining is accepted, and the end is then ignored.
    chain.bind(vm, "do_music_chaining");
    if (!chain.func.isNull()) chain.call(int(stream));
  } catch (const std::exception& e) {
    show_sound_script_error(e.what());
  }
}

// ---- events ----

unsigned get_sound_event_channel(int id) {
  // The unsigned comparison catches negative ids as well: -1 becomes 4294967295, which is not
  // below 50.
  if (unsigned(id) >= unsigned(NUM_SOUND_EVENTS)) return 0;
  if (log_sound_events) {
    debug("sound event '%s'", sound_event_name[id]);
    visual_log("sound event '%s'", sound_event_name[id]);
  }
  sqbind::SqFunc<int>& f = sound_events[id];
  if (f.isNull()) return 0;
  try {
    // Handles travel through the script as int; the cast restores one above 2147483647 that had
    // turned negative.
    return unsigned(f.call());
  } catch (const std::exception& e) {
    show_sound_script_error(e.what());
    return 0;
  }
}

static int find_sound_event(const char* name) {
  if (!name) return -1;
  for (int id = 0; id < NUM_SOUND_EVENTS; ++id)
    if (std::strcmp(name, sound_event_name[id]) == 0) return id;
  return -1;
}

unsigned get_sound_event_channel(const char* name) {
  int id = find_sound_event(name);
  return id < 0 ? 0 : get_sound_event_channel(id);
}

unsigned play_sound_event(int id) {
  unsigned ch = get_sound_event_channel(id);
  if (ch) play_sound(ch, true);
  return ch;
}

unsigned play_sound_event(const char* name) {
  int id = find_sound_event(name);
  return id < 0 ? 0 : play_sound_event(id);
}

// Keeps each channel in active_3d_sounds once, however often its event is raised, and places it
// before starting it, so that it is not heard from its previous position.
unsigned play_sound_event(int id, vec4f pos, vec4f vel) {
  unsigned ch = get_sound_event_channel(id);
  if (!ch) return 0;
  // The script may hand out a channel that is tracked already (a looping one).
  if (std::find(active_3d_sounds.begin(), active_3d_sounds.end(), ch) == active_3d_sounds.end())
    active_3d_sounds.push_back(ch);
  set_sound_3d_pos(ch, torus_near(pos, camera_prev_target), vel);
  play_sound(ch, true);
  return ch;
}

// Moves the channel without tracking it; update_3d_sounds handles only channels started through
// the 3-D play_sound_event.
void update_3d_sound(unsigned channel, vec4f pos, vec4f vel) {
  if (!channel) return;
  set_sound_3d_pos(channel, torus_near(pos, camera_prev_target), vel);
}

void update_3d_sounds(vec4f listener) {
  for (int i = 0; i < active_3d_sounds.num;) {
    vec4f p;
    if (!get_sound_3d_pos(active_3d_sounds[i], p)) {
      // The last channel takes the freed slot, so i must not advance: with {5, 8, 9} and 5 gone,
      // the list becomes {9, 8} and 9 is looked at next.
      active_3d_sounds.removeFast(i, 1);
      continue;
    }
    vec4f near = torus_near(p, listener);
    // The position is written back only if some component changed, that is when another image of
    // the point has become the nearest to the listener.
    if (_mm_movemask_ps(_mm_cmpneq_ps(near, p)) != 0) set_sound_3d_pos(active_3d_sounds[i], near);
    ++i;
  }
}

void stop_world_sounds() {
  HeightmapData::stopSounds();
  // The channels fade over 10 ms and are dropped from tracking at once, so update_3d_sounds no
  // longer moves them.
  for (unsigned ch : active_3d_sounds) fade_out_and_stop_sound(ch, 10);
  active_3d_sounds.clear();
}
