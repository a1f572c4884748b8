// Channels: one OpenAL source fed with queued buffers by the streaming thread,
// play/pause/stop, attributes and slides, positions, syncs and 3-D attributes.
#include <algorithm>
#include <cmath>

#include "audio/audio_internal.h"

namespace qm_audio {

Channel* find_channel(DWORD handle) {
  auto it = g.channels.find(handle);
  return it == g.channels.end() ? nullptr : it->second;
}

// Compares pointers only: c may already be freed.
static bool alive(DWORD handle, const Channel* c) { return find_channel(handle) == c; }

Channel* create_channel(Sample* sample, Decoder* dec, int chans, int rate, QWORD frames, DWORD flags) {
  Channel* c = new Channel;
  c->sample = sample;
  c->dec = dec;
  c->chans = chans;
  c->rate = rate;
  c->freq = float(rate);
  c->frames = frames;
  c->flags = flags;
  alGetError();
  alGenSources(1, &c->source);
  ALuint buffers[NUM_BUFFERS];
  alGenBuffers(NUM_BUFFERS, buffers);
  if (alGetError() != AL_NO_ERROR) {
    delete c;
    return nullptr;
  }
  c->freeBuffers.assign(buffers, buffers + NUM_BUFFERS);
  c->handle = new_handle();
  g.channels[c->handle] = c;
  if (sample) sample->channels.push_back(c);
  return c;
}

// Runs the channel's syncs of one type; false when one of them freed the channel.
// Free syncs run from free_channel, which keeps c allocated until they are done.
static bool run_syncs(Channel* c, DWORD type) {
  const DWORD h = c->handle;
  const bool freeing = type == BASS_SYNC_FREE;
  std::vector<Sync> list;
  for (const Sync& s : c->syncs)
    if ((s.type & 0xffff) == type) list.push_back(s);
  for (const Sync& s : list) {
    if (!freeing && !alive(h, c)) return false;
    auto it = std::find_if(c->syncs.begin(), c->syncs.end(), [&](const Sync& x) { return x.id == s.id; });
    if (it == c->syncs.end()) continue;  // removed by an earlier sync
    if (s.type & BASS_SYNC_ONETIME) c->syncs.erase(it);
    s.proc(s.id, h, 0, s.user);
  }
  return freeing || alive(h, c);
}

static void flush_queue(Channel* c) {
  alSourceStop(c->source);
  alSourcei(c->source, AL_BUFFER, 0);
  for (const QueuedBuffer& q : c->queued) c->freeBuffers.push_back(q.buffer);
  c->queued.clear();
}

// Unlinked from the table and its sample first, so that a free sync that frees
// the sample or the channel again finds nothing left to free.
void free_channel(Channel* c) {
  g.channels.erase(c->handle);
  if (c->sample) {
    auto& v = c->sample->channels;
    v.erase(std::remove(v.begin(), v.end(), c), v.end());
    c->sample = nullptr;
  }
  run_syncs(c, BASS_SYNC_FREE);
  flush_queue(c);
  alDeleteSources(1, &c->source);
  alDeleteBuffers(ALsizei(c->freeBuffers.size()), c->freeBuffers.data());
  if (c->dec) {
    close_decoder(c->dec);
    delete c->dec;
  }
  delete c;
}

void apply_gain(Channel* c) {
  DWORD gv = c->sample ? g.gvolSample : g.gvolStream;
  float v = c->vol < 0 ? 0 : c->vol;
  alSourcef(c->source, AL_GAIN, v * float(gv) / 10000.0f);
  alSourcef(c->source, AL_PITCH, c->freq > 0 && c->rate > 0 ? c->freq / float(c->rate) : 1.0f);
  if (!c->is3d()) {
    float p = std::clamp(c->pan, -1.0f, 1.0f);
    alSourcei(c->source, AL_SOURCE_RELATIVE, AL_TRUE);
    alSource3f(c->source, AL_POSITION, p, 0, -std::sqrt(1 - p * p));
  }
}

void apply_3d(Channel* c) {
  bool off = c->mode3d == BASS_3DMODE_OFF;
  alSourcei(c->source, AL_SOURCE_RELATIVE, c->mode3d != BASS_3DMODE_NORMAL ? AL_TRUE : AL_FALSE);
  alSource3f(c->source, AL_POSITION, off ? 0 : c->pos.x, off ? 0 : c->pos.y, off ? 0 : -c->pos.z);
  alSource3f(c->source, AL_VELOCITY, off ? 0 : c->vel.x, off ? 0 : c->vel.y, off ? 0 : -c->vel.z);
  alSource3f(c->source, AL_DIRECTION, c->orient.x, c->orient.y, -c->orient.z);
  alSourcef(c->source, AL_REFERENCE_DISTANCE, c->mindist);
  alSourcef(c->source, AL_MAX_DISTANCE, c->maxdist);
  alSourcef(c->source, AL_ROLLOFF_FACTOR, g.rollf);
  alSourcef(c->source, AL_CONE_INNER_ANGLE, float(c->iangle));
  alSourcef(c->source, AL_CONE_OUTER_ANGLE, float(c->oangle));
  alSourcef(c->source, AL_CONE_OUTER_GAIN, c->outvol);
}

// Queues one buffer of decoded audio; at the end of the data runs the end syncs,
// which may seek (a loop point), then loops whole or marks the decode as ended.
// False when a sync freed the channel.
static bool fill_one(Channel* c) {
  static thread_local std::vector<float> in;
  static thread_local std::vector<int16_t> out;
  in.resize(size_t(CHUNK_FRAMES) * c->chans);
  QWORD start = c->decodePos;
  QWORD n = read_frames(c, in.data(), CHUNK_FRAMES);
  if (n) {
    int outChans = c->is3d() ? 1 : (c->chans >= 2 ? 2 : 1);
    out.resize(n * outChans);
    for (QWORD f = 0; f < n; ++f) {
      const float* s = &in[f * c->chans];
      if (outChans == 1) {
        float m = 0;
        for (int k = 0; k < c->chans; ++k) m += s[k];
        m /= float(c->chans);
        out[f] = int16_t(std::lround(std::clamp(m, -1.0f, 1.0f) * 32767.0f));
      } else {
        out[f * 2] = int16_t(std::lround(std::clamp(s[0], -1.0f, 1.0f) * 32767.0f));
        out[f * 2 + 1] = int16_t(std::lround(std::clamp(s[1], -1.0f, 1.0f) * 32767.0f));
      }
    }
    ALuint b = c->freeBuffers.back();
    c->freeBuffers.pop_back();
    alBufferData(b, outChans == 1 ? AL_FORMAT_MONO16 : AL_FORMAT_STEREO16, out.data(),
                 ALsizei(out.size() * sizeof(int16_t)), c->rate);
    alSourceQueueBuffers(c->source, 1, &b);
    c->queued.push_back(QueuedBuffer{b, start, n});
    c->sinceEnd += n;
  }
  if (n == CHUNK_FRAMES && c->decodePos < c->frames) return true;
  // The end of the data. A whole pass since the previous end that decoded nothing
  // (data that does not decode, a loop point at the end) would loop forever.
  if (c->endedOnce && c->sinceEnd == 0) {
    c->decodeEnded = true;
    return true;
  }
  c->endedOnce = true;
  c->sinceEnd = 0;
  c->seekedInSync = false;
  const DWORD h = c->handle;
  DWORD outer = g.syncChannel;
  g.syncChannel = h;
  bool live = run_syncs(c, BASS_SYNC_END);
  g.syncChannel = outer;
  if (!live) return false;
  bool moved = c->seekedInSync;
  if (!moved && (c->flags & BASS_SAMPLE_LOOP)) {
    seek_decoder(c, 0);
    moved = true;
  }
  // Nothing more to play when the data is empty or the new position is its end.
  if (!moved || c->frames == 0 || c->decodePos >= c->frames) c->decodeEnded = true;
  return true;
}

// Each pass either queues a buffer or reaches an end, and two ends in a row
// without data end the decode: the loop is bounded. False when the channel went.
static bool refill(Channel* c) {
  while (!c->decodeEnded && !c->freeBuffers.empty())
    if (!fill_one(c)) return false;
  return true;
}

static void unqueue_processed(Channel* c) {
  ALint processed = 0;
  alGetSourcei(c->source, AL_BUFFERS_PROCESSED, &processed);
  while (processed-- > 0 && !c->queued.empty()) {
    QueuedBuffer q = c->queued.front();
    ALuint b = q.buffer;
    alSourceUnqueueBuffers(c->source, 1, &b);
    c->queued.pop_front();
    c->freeBuffers.push_back(q.buffer);
    c->playedBase = q.start + q.frames;
  }
}

static QWORD heard_frame(Channel* c) {
  if (c->queued.empty()) return c->playedBase;
  ALint off = 0;
  alGetSourcei(c->source, AL_SAMPLE_OFFSET, &off);
  QWORD o = off > 0 ? QWORD(off) : 0;
  for (const QueuedBuffer& q : c->queued) {
    if (o < q.frames) return q.start + o;
    o -= q.frames;
  }
  return c->queued.back().start + c->queued.back().frames;
}

static void set_attribute_value(Channel* c, DWORD attrib, float v) {
  if (attrib == BASS_ATTRIB_VOL) c->vol = v < 0 ? 0 : v;
  if (attrib == BASS_ATTRIB_PAN) c->pan = v;
  if (attrib == BASS_ATTRIB_FREQ) c->freq = v;
}

// A volume slide to a negative value fades out and stops; stopped, the channel
// gets back the volume the fade started from, so that its next play is heard.
static bool is_fade_out(const Slide& s, DWORD attrib) { return attrib == BASS_ATTRIB_VOL && s.on && s.to < 0; }

static void end_fade_out(Channel* c) {
  Slide& s = c->slides[BASS_ATTRIB_VOL];
  if (!is_fade_out(s, BASS_ATTRIB_VOL)) return;
  s.on = false;
  c->vol = s.restore;
}

static void resume_slides(Channel* c) {
  double t = now_seconds();
  for (Slide& s : c->slides) s.last = t;
}

// Advances the slides by the time played since the last call. False when a
// finished fade-out stopped and so freed a sample channel.
static bool update_slides(Channel* c) {
  double t = now_seconds();
  bool stop = false;
  for (DWORD a = 1; a < 4; ++a) {
    Slide& s = c->slides[a];
    if (!s.on) continue;
    s.elapsed += t - s.last;
    s.last = t;
    double k = s.duration > 0 ? s.elapsed / s.duration : 1;
    if (k >= 1) k = 1;
    set_attribute_value(c, a, float(s.from + (s.to - s.from) * k));
    if (k < 1) continue;
    if (is_fade_out(s, a)) {
      stop = true;
      continue;
    }
    s.on = false;
  }
  if (stop) {
    const DWORD h = c->handle;
    BASS_ChannelStop(h);  // ends the fade-out; frees a sample channel
    return alive(h, c);
  }
  if (c->state == BASS_ACTIVE_PLAYING) apply_gain(c);
  return true;
}

void service_channel(DWORD h) {
  Channel* c = find_channel(h);
  if (!c || c->state != BASS_ACTIVE_PLAYING) return;
  if (!update_slides(c) || c->state != BASS_ACTIVE_PLAYING) return;
  unqueue_processed(c);
  if (!refill(c)) return;
  if (c->queued.empty() && c->decodeEnded) {
    c->state = BASS_ACTIVE_STOPPED;
    alSourceStop(c->source);
    if (c->sample) free_channel(c);  // a sample channel goes when it ends
    return;
  }
  ALint st = 0;
  alGetSourcei(c->source, AL_SOURCE_STATE, &st);
  if (st != AL_PLAYING && !c->queued.empty()) alSourcePlay(c->source);
}

// False when a sync freed the channel.
static bool start_playing(Channel* c) {
  c->state = BASS_ACTIVE_PLAYING;
  resume_slides(c);
  apply_gain(c);
  if (c->is3d()) apply_3d(c);
  if (!refill(c)) return false;
  if (!c->queued.empty()) alSourcePlay(c->source);
  return true;
}

// False when a sync freed the channel.
static bool seek_channel(Channel* c, QWORD frame) {
  if (g.syncChannel == c->handle) {  // inside a mix-time sync: continue gaplessly from there
    seek_decoder(c, frame);
    c->seekedInSync = true;
    c->decodeEnded = false;
    return true;
  }
  flush_queue(c);
  seek_decoder(c, frame);
  c->playedBase = c->decodePos;
  c->decodeEnded = false;
  c->endedOnce = false;
  c->sinceEnd = 0;
  if (c->state == BASS_ACTIVE_PLAYING) return start_playing(c);
  return true;
}

}  // namespace qm_audio

using namespace qm_audio;

#define LOCK_CHANNEL(c, handle)                                  \
  std::lock_guard<std::recursive_mutex> hold(g.lock);           \
  if (!g.inited) return fail(BASS_ERROR_INIT);                  \
  Channel* c = find_channel(handle);                            \
  if (!c) return fail(BASS_ERROR_HANDLE)

// Syncs run inside: nothing reads c after start_playing or seek_channel.
BOOL BASS_ChannelPlay(DWORD handle, BOOL restart) {
  LOCK_CHANNEL(c, handle);
  end_fade_out(c);  // a play is heard, at the volume from before the fade
  set_error(BASS_OK);
  if (c->state == BASS_ACTIVE_PLAYING && !restart) {
    apply_gain(c);
    return TRUE;
  }
  if (c->state == BASS_ACTIVE_PAUSED && !restart) {
    c->state = BASS_ACTIVE_PLAYING;
    resume_slides(c);
    apply_gain(c);
    alSourcePlay(c->source);
    return TRUE;
  }
  if (restart || c->decodeEnded) {
    c->state = BASS_ACTIVE_STOPPED;
    seek_channel(c, 0);  // stopped: runs no sync
  }
  start_playing(c);
  return TRUE;
}

BOOL BASS_ChannelPause(DWORD handle) {
  LOCK_CHANNEL(c, handle);
  if (c->state != BASS_ACTIVE_PLAYING) return fail(BASS_ERROR_NOPLAY);
  alSourcePause(c->source);
  c->state = BASS_ACTIVE_PAUSED;
  set_error(BASS_OK);
  return TRUE;
}

BOOL BASS_ChannelStop(DWORD handle) {
  LOCK_CHANNEL(c, handle);
  end_fade_out(c);
  for (Slide& s : c->slides) s.on = false;
  set_error(BASS_OK);
  if (c->sample) {
    free_channel(c);
    return TRUE;
  }
  unqueue_processed(c);
  QWORD at = heard_frame(c);
  c->state = BASS_ACTIVE_STOPPED;
  flush_queue(c);
  seek_decoder(c, at);
  c->playedBase = at;
  c->decodeEnded = c->frames == 0 || at >= c->frames;
  c->endedOnce = false;
  c->sinceEnd = 0;
  return TRUE;
}

DWORD BASS_ChannelIsActive(DWORD handle) {
  std::lock_guard<std::recursive_mutex> hold(g.lock);
  Channel* c = g.inited ? find_channel(handle) : nullptr;
  if (!c) {
    set_error(g.inited ? BASS_ERROR_HANDLE : BASS_ERROR_INIT);
    return BASS_ACTIVE_STOPPED;
  }
  set_error(BASS_OK);
  return DWORD(c->state);
}

BOOL BASS_ChannelSetAttribute(DWORD handle, DWORD attrib, float value) {
  LOCK_CHANNEL(c, handle);
  if (attrib < 1 || attrib > 3) return fail(BASS_ERROR_ILLTYPE);
  c->slides[attrib].on = false;
  if (attrib == BASS_ATTRIB_VOL) c->vol = value < 0 ? 0 : value;
  if (attrib == BASS_ATTRIB_PAN) c->pan = std::clamp(value, -1.0f, 1.0f);
  if (attrib == BASS_ATTRIB_FREQ) c->freq = value > 0 ? value : float(c->rate);
  apply_gain(c);
  set_error(BASS_OK);
  return TRUE;
}

BOOL BASS_ChannelGetAttribute(DWORD handle, DWORD attrib, float* value) {
  LOCK_CHANNEL(c, handle);
  if (attrib < 1 || attrib > 3 || !value) return fail(BASS_ERROR_ILLTYPE);
  *value = attrib == BASS_ATTRIB_VOL ? c->vol : attrib == BASS_ATTRIB_PAN ? c->pan : c->freq;
  set_error(BASS_OK);
  return TRUE;
}

// Slides advance while the channel plays. A fade-out of a channel that is not
// heard (or over no time) stops it at once and leaves its volume as it was.
BOOL BASS_ChannelSlideAttribute(DWORD handle, DWORD attrib, float value, DWORD time) {
  LOCK_CHANNEL(c, handle);
  if (attrib < 1 || attrib > 3) return fail(BASS_ERROR_ILLTYPE);
  Slide& s = c->slides[attrib];
  bool fadeOut = attrib == BASS_ATTRIB_VOL && value < 0;
  if (fadeOut && (c->state != BASS_ACTIVE_PLAYING || time == 0)) return BASS_ChannelStop(handle);
  if (time == 0) return BASS_ChannelSetAttribute(handle, attrib, value);
  float now = attrib == BASS_ATTRIB_VOL ? c->vol : attrib == BASS_ATTRIB_PAN ? c->pan : c->freq;
  // A second fade-out keeps the volume the first one started from.
  s.restore = is_fade_out(s, attrib) ? s.restore : now;
  s.from = now;
  s.to = value;
  s.elapsed = 0;
  s.last = now_seconds();
  s.duration = time / 1000.0;
  s.on = true;
  set_error(BASS_OK);
  return TRUE;
}

BOOL BASS_ChannelIsSliding(DWORD handle, DWORD attrib) {
  LOCK_CHANNEL(c, handle);
  set_error(BASS_OK);
  if (attrib >= 1 && attrib <= 3) return c->slides[attrib].on;
  return c->slides[1].on || c->slides[2].on || c->slides[3].on;
}

QWORD BASS_ChannelGetLength(DWORD handle, DWORD mode) {
  std::lock_guard<std::recursive_mutex> hold(g.lock);
  Channel* c = g.inited ? find_channel(handle) : nullptr;
  if (!c || mode != BASS_POS_BYTE) {
    set_error(!g.inited ? BASS_ERROR_INIT : !c ? BASS_ERROR_HANDLE : BASS_ERROR_NOTAVAIL);
    return QWORD(-1);
  }
  set_error(BASS_OK);
  return c->frames * c->bytesPerFrame();
}

QWORD BASS_ChannelGetPosition(DWORD handle, DWORD mode) {
  std::lock_guard<std::recursive_mutex> hold(g.lock);
  Channel* c = g.inited ? find_channel(handle) : nullptr;
  if (!c || mode != BASS_POS_BYTE) {
    set_error(!g.inited ? BASS_ERROR_INIT : !c ? BASS_ERROR_HANDLE : BASS_ERROR_NOTAVAIL);
    return QWORD(-1);
  }
  set_error(BASS_OK);
  return heard_frame(c) * c->bytesPerFrame();
}

BOOL BASS_ChannelSetPosition(DWORD handle, QWORD pos, DWORD mode) {
  LOCK_CHANNEL(c, handle);
  if (mode != BASS_POS_BYTE) return fail(BASS_ERROR_NOTAVAIL);
  QWORD frame = pos / c->bytesPerFrame();
  if (frame > c->frames) return fail(BASS_ERROR_POSITION);
  seek_channel(c, frame);
  set_error(BASS_OK);
  return TRUE;
}

double BASS_ChannelBytes2Seconds(DWORD handle, QWORD pos) {
  std::lock_guard<std::recursive_mutex> hold(g.lock);
  Channel* c = g.inited ? find_channel(handle) : nullptr;
  if (!c) {
    set_error(g.inited ? BASS_ERROR_HANDLE : BASS_ERROR_INIT);
    return -1;
  }
  set_error(BASS_OK);
  return double(pos / c->bytesPerFrame()) / double(c->rate);
}

QWORD BASS_ChannelSeconds2Bytes(DWORD handle, double pos) {
  std::lock_guard<std::recursive_mutex> hold(g.lock);
  Channel* c = g.inited ? find_channel(handle) : nullptr;
  if (!c || !(pos >= 0)) {
    set_error(!g.inited ? BASS_ERROR_INIT : !c ? BASS_ERROR_HANDLE : BASS_ERROR_ILLPARAM);
    return QWORD(-1);
  }
  set_error(BASS_OK);
  return QWORD(std::floor(pos * c->rate)) * c->bytesPerFrame();
}

HSYNC BASS_ChannelSetSync(DWORD handle, DWORD type, QWORD param, SYNCPROC* proc, void* user) {
  LOCK_CHANNEL(c, handle);
  DWORD kind = type & 0xffff;
  if (!proc || (kind != BASS_SYNC_END && kind != BASS_SYNC_FREE)) return fail(BASS_ERROR_ILLTYPE);
  HSYNC id = g.nextSync++;
  c->syncs.push_back(Sync{id, type, proc, user});
  set_error(BASS_OK);
  return id;
}

BOOL BASS_ChannelRemoveSync(DWORD handle, HSYNC sync) {
  LOCK_CHANNEL(c, handle);
  for (size_t i = 0; i < c->syncs.size(); ++i)
    if (c->syncs[i].id == sync) {
      c->syncs.erase(c->syncs.begin() + long(i));
      set_error(BASS_OK);
      return TRUE;
    }
  return fail(BASS_ERROR_HANDLE);
}

BOOL BASS_ChannelSet3DAttributes(DWORD handle, int mode, float min, float max, int iangle, int oangle,
                                 float outvol) {
  LOCK_CHANNEL(c, handle);
  if (!c->is3d()) return fail(BASS_ERROR_NO3D);
  if (mode >= 0) c->mode3d = DWORD(mode);
  if (min >= 0) c->mindist = min;
  if (max >= 0) c->maxdist = max;
  if (iangle >= 0) c->iangle = DWORD(iangle);
  if (oangle >= 0) c->oangle = DWORD(oangle);
  if (outvol >= 0) c->outvol = outvol;
  set_error(BASS_OK);
  return TRUE;
}

BOOL BASS_ChannelGet3DAttributes(DWORD handle, DWORD* mode, float* min, float* max, DWORD* iangle,
                                 DWORD* oangle, float* outvol) {
  LOCK_CHANNEL(c, handle);
  if (!c->is3d()) return fail(BASS_ERROR_NO3D);
  if (mode) *mode = c->mode3d;
  if (min) *min = c->mindist;
  if (max) *max = c->maxdist;
  if (iangle) *iangle = c->iangle;
  if (oangle) *oangle = c->oangle;
  if (outvol) *outvol = c->outvol;
  set_error(BASS_OK);
  return TRUE;
}

BOOL BASS_ChannelSet3DPosition(DWORD handle, const BASS_3DVECTOR* pos, const BASS_3DVECTOR* orient,
                               const BASS_3DVECTOR* vel) {
  LOCK_CHANNEL(c, handle);
  if (!c->is3d()) return fail(BASS_ERROR_NO3D);
  if (pos) c->pos = *pos;
  if (orient) c->orient = *orient;
  if (vel) c->vel = *vel;
  set_error(BASS_OK);
  return TRUE;
}

BOOL BASS_ChannelGet3DPosition(DWORD handle, BASS_3DVECTOR* pos, BASS_3DVECTOR* orient, BASS_3DVECTOR* vel) {
  LOCK_CHANNEL(c, handle);
  if (!c->is3d()) return fail(BASS_ERROR_NO3D);
  if (pos) *pos = c->pos;
  if (orient) *orient = c->orient;
  if (vel) *vel = c->vel;
  set_error(BASS_OK);
  return TRUE;
}
