// Sound script; filled in with the audio.
#include "audio/soundScript.h"

bool init_sound_script(const char* path) { return false; }
void close_sound_script() {}
void update_3d_sounds(vec4f listener) {}
void update_music_chaining() {}
void reload_sound_script() {}
