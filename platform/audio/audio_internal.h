// State shared by the audio layer's files: samples, channels, the output device
// and the streaming thread. Everything is guarded by one recursive lock, held
// while syncs run so that a sync may call back into the library.
#pragma once
#include <AL/al.h>
#include <AL/alc.h>
#include <sndfile.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

#include "audio/audio.h"

namespace qm_audio {

constexpr int NUM_BUFFERS = 4;
constexpr int CHUNK_FRAMES = 2048;

struct Sync {
  HSYNC id;
  DWORD type;
  SYNCPROC* proc;
  void* user;
};

struct Channel;

struct Sample {
  DWORD handle = 0;
  BASS_SAMPLE info{};
  std::vector<float> pcm;  // interleaved, info.chans per frame
  QWORD frames = 0;
  std::vector<Channel*> channels;
};

// A stream's decoder over its bytes (a caller's block, or a copy of a file).
struct Decoder {
  std::vector<uint8_t> owned;
  const uint8_t* data = nullptr;
  QWORD size = 0;
  QWORD pos = 0;
  SNDFILE* sf = nullptr;
  SF_INFO sfi{};
};

// Slides advance only while the channel plays: a slide set on a stopped channel
// starts with its next play, and a paused one waits.
struct Slide {
  bool on = false;
  float from = 0, to = 0;
  float restore = 0;  // a fade-out's volume to return to when it has stopped the channel
  double elapsed = 0, last = 0, duration = 0;
};

struct QueuedBuffer {
  ALuint buffer;
  QWORD start, frames;
};

struct Channel {
  DWORD handle = 0;
  Sample* sample = nullptr;  // null for a stream
  Decoder* dec = nullptr;
  int chans = 1, rate = 44100;
  QWORD frames = 0;
  DWORD flags = 0;
  int state = BASS_ACTIVE_STOPPED;
  bool decodeEnded = false;
  bool seekedInSync = false;
  QWORD decodePos = 0;
  QWORD sinceEnd = 0;     // frames decoded since the last end of the data
  bool endedOnce = false;  // the end was reached since the last play or seek
  QWORD playedBase = 0;  // heard position while nothing is queued
  float vol = 1, pan = 0, freq = 0;
  Slide slides[4];  // by attribute number
  DWORD mode3d = BASS_3DMODE_NORMAL;
  float mindist = 1, maxdist = 10000;
  DWORD iangle = 360, oangle = 360;
  float outvol = 1;
  BASS_3DVECTOR pos{}, orient{}, vel{};
  ALuint source = 0;
  std::vector<ALuint> freeBuffers;
  std::deque<QueuedBuffer> queued;
  std::vector<Sync> syncs;

  bool is3d() const { return (flags & BASS_SAMPLE_3D) != 0; }
  DWORD bytesPerFrame() const { return DWORD(chans) * ((flags & BASS_SAMPLE_FLOAT) ? 4 : 2); }
};

struct State {
  std::recursive_mutex lock;
  bool inited = false;
  bool use3d = false;
  ALCdevice* device = nullptr;
  ALCcontext* context = nullptr;
  std::unordered_map<DWORD, Sample*> samples;
  std::unordered_map<DWORD, Channel*> channels;
  DWORD nextHandle = 1;
  DWORD nextSync = 1;
  DWORD gvolSample = 10000, gvolStream = 10000;
  float master = 1;
  float distf = 1, rollf = 1, doppf = 1;
  BASS_3DVECTOR lpos{}, lvel{}, lfront{0, 0, 1}, ltop{0, 1, 0};
  DWORD syncChannel = 0;  // the channel whose mix-time syncs are running
  std::thread thread;
  std::atomic<bool> quit{false};
  DWORD versionOverride = 0;
  bool noDevice = false;  // test hook: the output device cannot be opened

  // An exit without BASS_Free still stops the thread (a joinable one would abort).
  ~State() {
    quit = true;
    if (thread.joinable()) thread.join();
  }
};

extern State g;

void set_error(int code);
inline BOOL fail(int code) {
  set_error(code);
  return FALSE;
}
double now_seconds();
DWORD new_handle();

// Decoding (audio_decode.cpp).
bool open_decoder(Decoder* d);
void close_decoder(Decoder* d);
QWORD read_frames(Channel* ch, float* out, QWORD frames);  // at decodePos, advances it
void seek_decoder(Channel* ch, QWORD frame);

// Channels (audio_channel.cpp). A call that may run syncs may free the channel:
// callers keep its handle and look it up again, never reading the channel first.
Channel* find_channel(DWORD handle);
Channel* create_channel(Sample* sample, Decoder* dec, int chans, int rate, QWORD frames, DWORD flags);
void free_channel(Channel* ch);
void service_channel(DWORD handle);
void apply_gain(Channel* ch);
void apply_3d(Channel* ch);
void streaming_thread();

}  // namespace qm_audio
