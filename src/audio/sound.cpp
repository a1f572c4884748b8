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
