// Sound script; filled in with the audio.
#include "audio/soundScript.h"

#include "world/hmData.h"

bool init_sound_script(const char* path) { return false; }
void close_sound_script() {}
void update_3d_sounds(vec4f listener) {}
void update_music_chaining() {}
void reload_sound_script() {}
unsigned play_sound_event(const char* name) { return 0; }
unsigned get_sound_event_channel(int id) { return 0; }

// The land channels stop first; the tracked 3-D sounds come with the sound events.
void stop_world_sounds() { HeightmapData::stopSounds(); }
