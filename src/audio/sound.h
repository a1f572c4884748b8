// The audio wrapper: samples, streams, channels, volumes and the 3-D listener.
#pragma once
#include "core/vecmath.h"

bool init_sound(bool use3d);
void close_sound();
void set_listener_3d_factors(float distance, float rolloff, float doppler);
void set_global_sample_volume(int v);
void set_global_stream_volume(int v);
void set_listener_pos(vec4f pos, vec4f vel, vec4f front, vec4f top);
void apply_3d_sound();
// ms > 0 slides the volume out and stops at the end; ms <= 0 stops at once.
void fade_out_and_stop_sound(unsigned ch, int ms);
bool play_sound(unsigned ch, bool restart);
bool is_sound_playing(unsigned ch);
// ms > 0 slides the volume to v over ms; ms <= 0 sets it at once.
bool slide_sound_volume(unsigned ch, float v, int ms);
// Seeks to fraction (0..1) of the channel's length.
bool set_relative_sound_pos(unsigned ch, float fraction);
bool set_sound_3d_params(unsigned ch, float min, float max);
bool set_sound_3d_pos(unsigned ch, vec4f pos, vec4f vel);
