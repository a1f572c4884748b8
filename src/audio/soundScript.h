// The sound script "sound/sound.nut", its sound events and the tracked 3-D sounds.
#pragma once
#include "core/vecmath.h"

bool init_sound_script(const char* path);
void close_sound_script();
void update_3d_sounds(vec4f listener);
void update_music_chaining();
void reload_sound_script();
unsigned play_sound_event(const char* name);
// The channel the script hands out for event id (0 = none), not yet played.
unsigned get_sound_event_channel(int id);
void stop_world_sounds();
