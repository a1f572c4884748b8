// The sound script "sound/sound.nut": its VM and bound functions, the 50 sound
// events it defines, the tracked 3-D event sounds on the torus and music chaining.
#pragma once
#include <cstdint>

#include "cont/zu_dynArray.h"
#include "core/vecmath.h"
#include "squirrel/sqFunc.h"
#include "squirrel/sqVMReload.h"

constexpr int NUM_SOUND_EVENTS = 50;
constexpr int SNDF_3D = 1;
constexpr int SNDF_LOOP = 2;

extern SqReloadableVM sound_script_vm;
extern uint64_t sound_rnd_state;            // the script's own generator
extern DynArray<unsigned> script_samples;   // owned by the script, freed together
extern DynArray<unsigned> script_streams;
extern DynArray<char> sound_load_errors;    // "Can't load sound files:\n" + a path per line
extern const char* const sound_event_name[NUM_SOUND_EVENTS];
extern sqbind::SqFunc<int> sound_events[NUM_SOUND_EVENTS];
extern DynArray<unsigned> active_3d_sounds;  // channels started as 3-D events

// Start-up; false when the script raised an error (shown on the error line).
bool init_sound_script(const char* path);
void close_sound_script();
void reload_sound_script();
void update_music_chaining();

// The channel the script hands out for the event (0 = none), not yet played.
unsigned get_sound_event_channel(int id);
unsigned get_sound_event_channel(const char* name);
unsigned play_sound_event(int id);
unsigned play_sound_event(const char* name);
// A 3-D event placed at the image of pos nearest camera_prev_target, then tracked.
unsigned play_sound_event(int id, vec4f pos, vec4f vel);
void update_3d_sound(unsigned channel, vec4f pos, vec4f vel);
// Re-places the tracked sounds near the listener; drops channels that are gone.
void update_3d_sounds(vec4f listener);
void stop_world_sounds();

void bind_sound_events();
void release_sound_events();
void free_script_sounds();
