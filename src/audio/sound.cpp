// Audio wrapper; filled in with the audio.
#include "audio/sound.h"

bool init_sound(bool use3d) { return false; }
void close_sound() {}
void set_listener_3d_factors(float distance, float rolloff, float doppler) {}
void set_global_sample_volume(int v) {}
void set_global_stream_volume(int v) {}
void set_listener_pos(vec4f pos, vec4f vel, vec4f front, vec4f top) {}
void apply_3d_sound() {}
void fade_out_and_stop_sound(unsigned ch, int ms) {}
bool play_sound(unsigned ch, bool restart) { return false; }
bool is_sound_playing(unsigned ch) { return false; }
bool slide_sound_volume(unsigned ch, float v, int ms) { return false; }
bool set_relative_sound_pos(unsigned ch, float fraction) { return false; }
bool set_sound_3d_params(unsigned ch, float min, float max) { return false; }
bool set_sound_3d_pos(unsigned ch, vec4f pos, vec4f vel) { return false; }
