// The audio wrapper over the audio library: start-up, volumes, sample and stream
// loading (a stream's bytes live in one allocator block released by its free sync),
// the loop and chaining syncs, and the channel and 3-D calls. Owns sound_stream_to_chain.
#include "audio/sound.h"

#include <cstdio>

#include "audio/audio.h"
#include "core/allocator.h"
#include "core/debug.h"
#include "game/appWindow.h"

// Wraps BASS so that callers deal in plain numbers for streams, samples and channels. init_sound
// must succeed before anything loads; until then the loaders return 0. A stream plays straight
// from a memory block that lives as long as the stream does. Work at the end of a stream happens
// in syncs: one jumps back to a loop point, another publishes the channel in sound_stream_to_chain
// for code elsewhere to pick up. Changes to 3-D positions and factors are heard only after
// apply_3d_sound.
unsigned sound_stream_to_chain = 0;
static bool sound_running = false;

bool is_sound_running() { return sound_running; }

// The fourth component is dropped.
static BASS_3DVECTOR to_bass(vec4f v) { return BASS_3DVECTOR{v_getx(v), v_gety(v), v_getz(v)}; }

bool init_sound(bool use3d) {
  // The high word holds the main version, which must match the header this was built with.
  if ((BASS_GetVersion() >> 16) != BASSVERSION) {
    debug("Incorrect BASS version");
    return false;
  }
  // Device -1 is the default output. The 3-D flag must be given here for 3-D streams and samples
  // to work later.
  if (!BASS_Init(-1, 44100, use3d ? BASS_DEVICE_3D : 0, get_app_window(), nullptr)) {
    debug("no audio output (error %d): running without sound", BASS_ErrorGetCode());
    return false;
  }
  debug("BASS init OK, %s mode", use3d ? "3d" : "2d");
  sound_running = true;
  return true;
}

bool close_sound() {
  debug("closing BASS");
  // Cleared before the library goes down, so that the loaders refuse from here on.
  sound_running = false;
  return BASS_Free();
}

float get_master_volume() { return BASS_GetVolume(); }
void set_master_volume(float v) { BASS_SetVolume(v); }
// The global volumes are integers from 0 to 10000, unlike the master volume, which runs from 0 to
// 1.
void set_global_sample_volume(int v) { BASS_SetConfig(BASS_CONFIG_GVOL_SAMPLE, DWORD(v)); }
void set_global_stream_volume(int v) { BASS_SetConfig(BASS_CONFIG_GVOL_STREAM, DWORD(v)); }
int get_global_sample_volume() { return int(BASS_GetConfig(BASS_CONFIG_GVOL_SAMPLE)); }
int get_global_stream_volume() { return int(BASS_GetConfig(BASS_CONFIG_GVOL_STREAM)); }

// ---- syncs (run on the library's threads) ----

static void free_block_sync(HSYNC, DWORD, DWORD, void* user) { dlfree(user); }

// The user pointer is no address: it carries the loop start as a 32-bit byte position.
static void loop_sync(HSYNC, DWORD channel, DWORD, void* user) {
  BASS_ChannelSetPosition(channel, QWORD(uint32_t(uintptr_t(user))), BASS_POS_BYTE);
}

static void chain_sync(HSYNC, DWORD channel, DWORD, void*) {
  // Runs on a BASS thread, so the release store pairs with an atomic read on the other side. There
  // is a single slot: a second stream ending before the first is picked up overwrites it.
  __atomic_store_n(&sound_stream_to_chain, unsigned(channel), __ATOMIC_RELEASE);
}

// ---- loading ----

// Without a running library nothing loads, and the start-up line has said why.
unsigned load_sound_stream(const char* path, double loopPos, int flags, int offset, int length) {
  if (!sound_running) return 0;
  FILE* f = std::fopen(path, "rb");
  if (!f) {
    debug("failed to open stream file '%s'", path);
    return 0;
  }
  // A length below 1 means from offset to the end of the file: 1000 bytes with offset 200 give
  // 800. An offset at or past the end leaves nothing and is refused.
  if (length < 1) {
    std::fseek(f, 0, SEEK_END);
    long size = std::ftell(f);
    long n = size - long(offset);
    if (n < 1 || offset < 0 || n > 0x7fffffffL) {
      debug("invalid offset %d for '%s'", offset, path);
      std::fclose(f);
      return 0;
    }
    length = int(n);
  }
  void* block = nullptr;
  if (offset < 0 || std::fseek(f, offset, SEEK_SET) != 0) {
    debug("error reading stream file '%s'", path);
    std::fclose(f);
    return 0;
  }
  block = dlmalloc(size_t(length));
  if (!block) {
    debug("not enough memory for '%s'", path);
    std::fclose(f);
    return 0;
  }
  // A short read is a failure, so an explicit length reaching past the end of the file loads
  // nothing.
  if (std::fread(block, 1, size_t(length), f) != size_t(length)) {
    debug("error reading stream file '%s'", path);
    dlfree(block);
    std::fclose(f);
    return 0;
  }
  std::fclose(f);

  DWORD bflags = BASS_SAMPLE_FLOAT;
  if (flags & SOUND_FLAG_LOOP) bflags |= BASS_SAMPLE_LOOP;
  if (flags & SOUND_FLAG_3D) bflags |= BASS_SAMPLE_3D;
  // TRUE means that BASS plays from this memory without copying it, so the block must outlive the
  // stream.
  HSTREAM stream = BASS_StreamCreateFile(TRUE, block, 0, QWORD(length), bflags);
  if (!stream) {
    debug("error creating stream from '%s'", path);
    // No stream took the block over, so it is released here.
    dlfree(block);
    return 0;
  }
  // From here on the block belongs to the stream: freeing the stream releases it, and nothing else
  // may.
  BASS_ChannelSetSync(stream, BASS_SYNC_FREE, 0, free_block_sync, block);
  // A negative loopPos means no loop point; 0 loops from the start.
  if (loopPos >= 0) {
    QWORD bytes = BASS_ChannelSeconds2Bytes(stream, loopPos);
    // A failed conversion falls back to looping from the start.
    if (bytes == QWORD(-1)) bytes = 0;
    // Mix time runs the sync when the mixer reaches the end, not when the end is heard, so the
    // jump leaves no gap.
    BASS_ChannelSetSync(stream, BASS_SYNC_END | BASS_SYNC_MIXTIME, 0, loop_sync,
                        reinterpret_cast<void*>(uintptr_t(uint32_t(bytes))));
  }
  // Also at mix time, so the channel number is published a little before the end is audible.
  if (flags & SOUND_FLAG_CHAIN) BASS_ChannelSetSync(stream, BASS_SYNC_END | BASS_SYNC_MIXTIME, 0, chain_sync, nullptr);
  return stream;
}

bool free_sound_stream(unsigned stream) { return BASS_StreamFree(stream); }

unsigned load_sound_sample(const char* path, int max, int flags, int overrideKind, int offset, int length) {
  if (!sound_running) return 0;
  DWORD bflags = BASS_SAMPLE_VAM;
  if (flags & SOUND_FLAG_LOOP) bflags |= BASS_SAMPLE_LOOP;
  if (flags & SOUND_FLAG_3D) bflags |= BASS_SAMPLE_3D;
  // Chooses which playing channel gives way when all max channels are busy. Kind 1 depends on the
  // flags: the farthest one for 3-D samples, the longest playing one otherwise. Other kinds set no
  // override flag.
  switch (overrideKind) {
    case 1: bflags |= (flags & SOUND_FLAG_3D) ? BASS_SAMPLE_OVER_DIST : BASS_SAMPLE_OVER_POS; break;
    case 2: bflags |= BASS_SAMPLE_OVER_VOL; break;
    case 3: bflags |= BASS_SAMPLE_OVER_POS; break;
    case 4: bflags |= BASS_SAMPLE_OVER_DIST; break;
    default: break;
  }
  HSAMPLE s = BASS_SampleLoad(FALSE, path, QWORD(int64_t(offset)), DWORD(length), DWORD(max), bflags);
  if (!s) {
    // Read straight after the failure, since a later BASS call would replace the error code.
    bool tooLong = BASS_ErrorGetCode() == BASS_ERROR_MEM;
    debug("error loading sample from '%s'", path);
    if (tooLong) debug("'%s' decodes to more than %u values: too long for a sample", path, BASS_SAMPLE_MAX_VALUES);
  }
  return s;
}

bool free_sound_sample(unsigned sample) { return BASS_SampleFree(sample); }

bool set_sound_sample_volume(unsigned sample, float v) {
  BASS_SAMPLE info;
  // The record is read, changed and written back whole, so the sample's other settings are kept.
  if (!BASS_SampleGetInfo(sample, &info)) return false;
  info.volume = v;
  return BASS_SampleSetInfo(sample, &info);
}

bool set_sound_sample_dist(unsigned sample, float min, float max) {
  BASS_SAMPLE info;
  if (!BASS_SampleGetInfo(sample, &info)) return false;
  info.mindist = min;
  info.maxdist = max;
  return BASS_SampleSetInfo(sample, &info);
}

// With onlyNew set, BASS does not recycle a channel that is already in use.
unsigned get_sound_sample_channel(unsigned sample, bool onlyNew) { return BASS_SampleGetChannel(sample, onlyNew); }

// ---- channels ----

bool play_sound(unsigned ch, bool restart) { return BASS_ChannelPlay(ch, restart); }
bool pause_sound(unsigned ch) { return BASS_ChannelPause(ch); }
bool stop_sound(unsigned ch) { return BASS_ChannelStop(ch); }
bool is_sound_playing(unsigned ch) { return BASS_ChannelIsActive(ch) == BASS_ACTIVE_PLAYING; }
bool set_sound_volume(unsigned ch, float v) { return BASS_ChannelSetAttribute(ch, BASS_ATTRIB_VOL, v); }
bool set_sound_pan(unsigned ch, float p) { return BASS_ChannelSetAttribute(ch, BASS_ATTRIB_PAN, p); }

bool slide_sound_volume(unsigned ch, float v, int ms) {
  // A time of zero or less sets the volume at once.
  if (ms > 0) return BASS_ChannelSlideAttribute(ch, BASS_ATTRIB_VOL, v, DWORD(ms));
  return BASS_ChannelSetAttribute(ch, BASS_ATTRIB_VOL, v);
}

bool fade_out_and_stop_sound(unsigned ch, int ms) {
  // Sliding to -1 makes BASS fade to silence and then stop the channel by itself, so no timer is
  // needed.
  if (ms > 0) return BASS_ChannelSlideAttribute(ch, BASS_ATTRIB_VOL, -1.0f, DWORD(ms));
  // Without a fade time the channel is silenced first and then stopped.
  BASS_ChannelSetAttribute(ch, BASS_ATTRIB_VOL, 0.0f);
  return BASS_ChannelStop(ch);
}

// Goes by way of time: a fraction of 0.5 in a 10-second sound becomes 5 seconds, then the matching
// byte position.
bool set_relative_sound_pos(unsigned ch, float fraction) {
  QWORD length = BASS_ChannelGetLength(ch, BASS_POS_BYTE);
  double seconds = BASS_ChannelBytes2Seconds(ch, length);
  QWORD bytes = BASS_ChannelSeconds2Bytes(ch, seconds * fraction);
  return BASS_ChannelSetPosition(ch, bytes, BASS_POS_BYTE);
}

// ---- 3-D ----

bool set_listener_3d_factors(float distance, float rolloff, float doppler) {
  return BASS_Set3DFactors(distance, rolloff, doppler);
}

bool set_sound_3d_params(unsigned ch, float min, float max) {
  // The -1 values leave mode, cone angles and outer volume unchanged; only the two distances are
  // set.
  return BASS_ChannelSet3DAttributes(ch, -1, min, max, -1, -1, -1.0f);
}

bool set_listener_pos(vec4f pos, vec4f vel, vec4f front, vec4f top) {
  BASS_3DVECTOR p = to_bass(pos), v = to_bass(vel), f = to_bass(front), t = to_bass(top);
  return BASS_Set3DPosition(&p, &v, &f, &t);
}

bool set_sound_3d_pos(unsigned ch, vec4f pos, vec4f vel) {
  BASS_3DVECTOR p = to_bass(pos), v = to_bass(vel);
  // The null orientation keeps the one the channel has.
  return BASS_ChannelSet3DPosition(ch, &p, nullptr, &v);
}

bool set_sound_3d_pos(unsigned ch, vec4f pos) {
  BASS_3DVECTOR p = to_bass(pos);
  // Here the velocity is kept as well.
  return BASS_ChannelSet3DPosition(ch, &p, nullptr, nullptr);
}

bool get_sound_3d_pos(unsigned ch, vec4f& out) {
  BASS_3DVECTOR p;
  // On failure out is left untouched.
  if (!BASS_ChannelGet3DPosition(ch, &p, nullptr, nullptr)) return false;
  out = v_make(p.x, p.y, p.z, 1.0f);
  return true;
}

// BASS holds back 3-D changes until this call, so a whole set of moves can be applied together.
void apply_3d_sound() { BASS_Apply3D(); }
