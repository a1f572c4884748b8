// The library's start-up and shut-down over an OpenAL Soft device, the error code,
// the global volumes and configuration, the 3-D listener and factors, and the
// streaming thread that feeds every playing channel.
#include <AL/alext.h>

#include <chrono>

#include "audio/audio_internal.h"

namespace qm_audio {

// Holds the one State that the audio layer shares and runs its life from BASS_Init to BASS_Free.
// BASS_Init opens the device, resets the listener and starts the thread, which then services
// playing channels under g.lock about every 5 ms. The 3-D setters only store values; BASS_Apply3D
// passes them to OpenAL. Volume and configuration changes take effect at once.
State g;
// One code per thread, so errors raised on the streaming thread do not overwrite what the
// program's own thread reads.
static thread_local int last_error = BASS_OK;

void set_error(int code) { last_error = code; }

// Only the difference between two results means anything; the steady clock is not moved by changes
// to the system time.
double now_seconds() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// Handles are not reused while one is alive: after a wrap the live ones are skipped,
// so a kept handle never names a newer object.
DWORD new_handle() {
  for (;;) {
    DWORD h = g.nextHandle++;
    // 0 is kept out because fail() returns it in place of a handle; after 0xFFFFFFFF the count
    // resumes at 1.
    if (g.nextHandle == 0) g.nextHandle = 1;
    if (!g.channels.count(h) && !g.samples.count(h)) return h;
  }
}

// By handle: servicing one channel runs syncs, which may free any channel.
void streaming_thread() {
  std::vector<DWORD> playing;
  while (!g.quit.load()) {
    {
      // Held for the whole pass but released before the sleep, which is when other threads can get
      // in.
      std::lock_guard<std::recursive_mutex> hold(g.lock);
      playing.clear();
      for (auto& kv : g.channels)
        if (kv.second->state == BASS_ACTIVE_PLAYING) playing.push_back(kv.first);
      for (DWORD h : playing) service_channel(h);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

// The default front (0, 0, 1) becomes (0, 0, -1), the way OpenAL's listener faces by default.
static void to_al(const BASS_3DVECTOR& v, ALfloat* out) {
  out[0] = v.x;
  out[1] = v.y;
  out[2] = -v.z;  // the program's space is left-handed
}

static void apply_listener() {
  ALfloat p[3], v[3], o[6];
  to_al(g.lpos, p);
  to_al(g.lvel, v);
  to_al(g.lfront, o);
  to_al(g.ltop, o + 3);
  alListenerfv(AL_POSITION, p);
  alListenerfv(AL_VELOCITY, v);
  alListenerfv(AL_ORIENTATION, o);
  alListenerf(AL_GAIN, g.master);
  alDopplerFactor(g.doppf);
  // A larger distf means fewer units per metre, so sound crosses fewer units a second: a factor of
  // 2 gives 171.65.
  alSpeedOfSound(343.3f / (g.distf > 0 ? g.distf : 1.0f));
}

}  // namespace qm_audio

using namespace qm_audio;

DWORD BASS_GetVersion() { return g.versionOverride ? g.versionOverride : 0x02040100; }

void audio_test_set_version(DWORD version) { g.versionOverride = version; }

void audio_test_set_no_device(bool none) { g.noDevice = none; }

int BASS_ErrorGetCode() { return last_error; }

BOOL BASS_Init(int device, DWORD freq, DWORD flags, void* win, const void* clsid) {
  std::lock_guard<std::recursive_mutex> hold(g.lock);
  if (g.inited) return fail(BASS_ERROR_ALREADY);
  // Both accepted numbers open the system's default device.
  if (device != -1 && device != 1) return fail(BASS_ERROR_DEVICE);
  g.device = g.noDevice ? nullptr : alcOpenDevice(nullptr);
  if (!g.device) return fail(BASS_ERROR_DEVICE);
  const ALCint attrs[] = {ALC_FREQUENCY, ALCint(freq ? freq : 44100), 0};
  g.context = alcCreateContext(g.device, attrs);
  if (!g.context || !alcMakeContextCurrent(g.context)) {
    if (g.context) alcDestroyContext(g.context);
    alcCloseDevice(g.device);
    g.context = nullptr;
    g.device = nullptr;
    return fail(BASS_ERROR_DRIVER);
  }
  // OpenAL calls act on the current context, so this and apply_listener must come after
  // alcMakeContextCurrent.
  alDistanceModel(AL_INVERSE_DISTANCE_CLAMPED);
  g.use3d = (flags & BASS_DEVICE_3D) != 0;
  g.inited = true;
  // A new start gets default volume and 3-D settings, but gvolSample and gvolStream keep their
  // values.
  g.master = 1;
  g.distf = g.rollf = g.doppf = 1;
  g.lpos = g.lvel = BASS_3DVECTOR{};
  g.lfront = BASS_3DVECTOR{0, 0, 1};
  g.ltop = BASS_3DVECTOR{0, 1, 0};
  apply_listener();
  // An earlier BASS_Free leaves this true, and the new thread would then exit at once.
  g.quit = false;
  g.thread = std::thread(streaming_thread);
  set_error(BASS_OK);
  return TRUE;
}

BOOL BASS_Free() {
  {
    std::lock_guard<std::recursive_mutex> hold(g.lock);
    if (!g.inited) return fail(BASS_ERROR_INIT);
    g.quit = true;
  }
  // Joined with the lock released, since the thread may need it to finish its pass.
  if (g.thread.joinable()) g.thread.join();
  // Channels go before the samples whose data they use, and both before the context. The loop
  // takes begin() afresh because free_channel must erase the entry.
  std::lock_guard<std::recursive_mutex> hold(g.lock);
  while (!g.channels.empty()) free_channel(g.channels.begin()->second);
  for (auto& kv : g.samples) delete kv.second;
  g.samples.clear();
  alcMakeContextCurrent(nullptr);
  alcDestroyContext(g.context);
  alcCloseDevice(g.device);
  g.context = nullptr;
  g.device = nullptr;
  g.inited = false;
  set_error(BASS_OK);
  return TRUE;
}

BOOL BASS_SetVolume(float volume) {
  std::lock_guard<std::recursive_mutex> hold(g.lock);
  if (!g.inited) return fail(BASS_ERROR_INIT);
  // Written as a negated range so that NaN is refused too.
  if (!(volume >= 0 && volume <= 1)) return fail(BASS_ERROR_ILLPARAM);
  g.master = volume;
  alListenerf(AL_GAIN, volume);
  set_error(BASS_OK);
  return TRUE;
}

float BASS_GetVolume() {
  std::lock_guard<std::recursive_mutex> hold(g.lock);
  if (!g.inited) {
    set_error(BASS_ERROR_INIT);
    // 0 is a valid volume, so failure needs a value outside 0 to 1.
    return -1;
  }
  set_error(BASS_OK);
  return g.master;
}

BOOL BASS_SetConfig(DWORD option, DWORD value) {
  std::lock_guard<std::recursive_mutex> hold(g.lock);
  if (option != BASS_CONFIG_GVOL_SAMPLE && option != BASS_CONFIG_GVOL_STREAM) return fail(BASS_ERROR_ILLTYPE);
  // Larger values are capped, not refused: 12000 is stored as 10000. This also works before
  // BASS_Init.
  if (value > 10000) value = 10000;
  (option == BASS_CONFIG_GVOL_SAMPLE ? g.gvolSample : g.gvolStream) = value;
  if (g.inited)
    for (auto& kv : g.channels) apply_gain(kv.second);
  set_error(BASS_OK);
  return TRUE;
}

DWORD BASS_GetConfig(DWORD option) {
  std::lock_guard<std::recursive_mutex> hold(g.lock);
  set_error(BASS_OK);
  if (option == BASS_CONFIG_GVOL_SAMPLE) return g.gvolSample;
  if (option == BASS_CONFIG_GVOL_STREAM) return g.gvolStream;
  set_error(BASS_ERROR_ILLTYPE);
  // Stored values stop at 10000, so this cannot be mistaken for one.
  return DWORD(-1);
}

BOOL BASS_Set3DFactors(float distf, float rollf, float doppf) {
  std::lock_guard<std::recursive_mutex> hold(g.lock);
  if (!g.inited) return fail(BASS_ERROR_INIT);
  if (!g.use3d) return fail(BASS_ERROR_NO3D);
  // Zero or negative leaves distf as it was, since apply_listener divides by it; the other two
  // accept 0.
  if (distf > 0) g.distf = distf;
  if (rollf >= 0) g.rollf = rollf;
  if (doppf >= 0) g.doppf = doppf;
  set_error(BASS_OK);
  return TRUE;
}

BOOL BASS_Get3DFactors(float* distf, float* rollf, float* doppf) {
  std::lock_guard<std::recursive_mutex> hold(g.lock);
  if (!g.inited) return fail(BASS_ERROR_INIT);
  if (!g.use3d) return fail(BASS_ERROR_NO3D);
  if (distf) *distf = g.distf;
  if (rollf) *rollf = g.rollf;
  if (doppf) *doppf = g.doppf;
  set_error(BASS_OK);
  return TRUE;
}

BOOL BASS_Set3DPosition(const BASS_3DVECTOR* pos, const BASS_3DVECTOR* vel, const BASS_3DVECTOR* front,
                        const BASS_3DVECTOR* top) {
  std::lock_guard<std::recursive_mutex> hold(g.lock);
  if (!g.inited) return fail(BASS_ERROR_INIT);
  if (!g.use3d) return fail(BASS_ERROR_NO3D);
  if (pos) g.lpos = *pos;
  if (vel) g.lvel = *vel;
  // Front and top change only as a pair; one given alone is ignored.
  if (front && top) {
    g.lfront = *front;
    g.ltop = *top;
  }
  set_error(BASS_OK);
  return TRUE;
}

BOOL BASS_Get3DPosition(BASS_3DVECTOR* pos, BASS_3DVECTOR* vel, BASS_3DVECTOR* front, BASS_3DVECTOR* top) {
  std::lock_guard<std::recursive_mutex> hold(g.lock);
  if (!g.inited) return fail(BASS_ERROR_INIT);
  if (!g.use3d) return fail(BASS_ERROR_NO3D);
  if (pos) *pos = g.lpos;
  if (vel) *vel = g.lvel;
  if (front) *front = g.lfront;
  if (top) *top = g.ltop;
  set_error(BASS_OK);
  return TRUE;
}

void BASS_Apply3D() {
  std::lock_guard<std::recursive_mutex> hold(g.lock);
  if (!g.inited) return;
  // Sends the stored listener state first, then updates each 3-D channel.
  apply_listener();
  for (auto& kv : g.channels)
    if (kv.second->is3d()) apply_3d(kv.second);
}
