// The audio wrapper: start-up and shut-down of the audio library, global volumes,
// samples and music streams, channel operations and the 3-D listener. Handles are
// the library's unsigned 32-bit values, 0 = none; who loads a sound frees it.
#pragma once
#include "core/vecmath.h"

// The last chained stream whose end the mixer reported (0 = none); written by the
// mixing thread, read and cleared by update_music_chaining.
extern unsigned sound_stream_to_chain;

// Sample and stream load flags.
constexpr int SOUND_FLAG_3D = 1;
constexpr int SOUND_FLAG_LOOP = 2;
constexpr int SOUND_FLAG_CHAIN = 4;  // streams: report the end for chaining

// False, with one log line, when the library does not start (wrong version, no
// output device): the game then runs silent and every load returns 0 quietly.
bool init_sound(bool use3d);
bool close_sound();
bool is_sound_running();
float get_master_volume();
void set_master_volume(float v);
void set_global_sample_volume(int v);  // 0..10000
void set_global_stream_volume(int v);
int get_global_sample_volume();
int get_global_stream_volume();

// A stream playing the file's bytes [offset, offset + length) (length < 1: to the end);
// loopPos >= 0 seeks back there at every end.
unsigned load_sound_stream(const char* path, double loopPos, int flags, int offset, int length);
bool free_sound_stream(unsigned stream);
// overrideKind: 1 by distance (3-D) or position, 2 volume, 3 position, 4 distance, else none.
unsigned load_sound_sample(const char* path, int max, int flags, int overrideKind, int offset, int length);
bool free_sound_sample(unsigned sample);
bool set_sound_sample_volume(unsigned sample, float v);
bool set_sound_sample_dist(unsigned sample, float min, float max);
unsigned get_sound_sample_channel(unsigned sample, bool onlyNew);

bool play_sound(unsigned ch, bool restart);
bool pause_sound(unsigned ch);
bool stop_sound(unsigned ch);
bool is_sound_playing(unsigned ch);
bool set_sound_volume(unsigned ch, float v);
bool set_sound_pan(unsigned ch, float p);
// ms > 0 slides the volume to v over ms; ms <= 0 sets it at once.
bool slide_sound_volume(unsigned ch, float v, int ms);
// ms > 0 slides the volume out and stops at the end; ms <= 0 stops at once.
bool fade_out_and_stop_sound(unsigned ch, int ms);
// Seeks to fraction (0..1) of the channel's length.
bool set_relative_sound_pos(unsigned ch, float fraction);

bool set_listener_3d_factors(float distance, float rolloff, float doppler);
bool set_sound_3d_params(unsigned ch, float min, float max);
bool set_listener_pos(vec4f pos, vec4f vel, vec4f front, vec4f top);
bool set_sound_3d_pos(unsigned ch, vec4f pos, vec4f vel);
bool set_sound_3d_pos(unsigned ch, vec4f pos);
// On success out = (x, y, z, 1); otherwise out is left as it was.
bool get_sound_3d_pos(unsigned ch, vec4f& out);
void apply_3d_sound();
