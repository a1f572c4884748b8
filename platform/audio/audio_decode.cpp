// Decoding with libsndfile from memory: samples decoded whole at load, streams
// decoded while they play, and the sample and stream calls that create them.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "audio/audio_internal.h"

namespace qm_audio {

static sf_count_t vio_length(void* user) { return sf_count_t(static_cast<Decoder*>(user)->size); }

// Moves pos within 0 to size, the end included; a target outside gives -1 and leaves pos alone.
// With size 100, SEEK_END and offset -10 land on 90.
static sf_count_t vio_seek(sf_count_t offset, int whence, void* user) {
  Decoder* d = static_cast<Decoder*>(user);
  sf_count_t base = whence == SEEK_CUR ? sf_count_t(d->pos) : whence == SEEK_END ? sf_count_t(d->size) : 0;
  sf_count_t p = base + offset;
  if (p < 0 || p > sf_count_t(d->size)) return -1;
  d->pos = QWORD(p);
  return p;
}

static sf_count_t vio_read(void* ptr, sf_count_t count, void* user) {
  Decoder* d = static_cast<Decoder*>(user);
  // pos never exceeds size, so this unsigned subtraction cannot wrap; at the end it gives 0 and
  // the read returns 0.
  QWORD left = d->size - d->pos;
  QWORD n = QWORD(count) < left ? QWORD(count) : left;
  std::memcpy(ptr, d->data + d->pos, n);
  d->pos += n;
  return sf_count_t(n);
}

static sf_count_t vio_write(const void*, sf_count_t, void*) { return 0; }
static sf_count_t vio_tell(void* user) { return sf_count_t(static_cast<Decoder*>(user)->pos); }

static SF_VIRTUAL_IO memory_io = {vio_length, vio_seek, vio_read, vio_write, vio_tell};

bool open_decoder(Decoder* d) {
  d->pos = 0;
  // libsndfile expects a zero format field when it opens for reading.
  std::memset(&d->sfi, 0, sizeof(d->sfi));
  // d becomes the callbacks' user pointer, so the Decoder must stay at one address until
  // close_decoder.
  d->sf = sf_open_virtual(&memory_io, SFM_READ, &d->sfi, d);
  if (!d->sf) return false;
  if (d->sfi.channels < 1 || d->sfi.samplerate < 1) {
    sf_close(d->sf);
    d->sf = nullptr;
    return false;
  }
  return true;
}

void close_decoder(Decoder* d) {
  if (d->sf) sf_close(d->sf);
  d->sf = nullptr;
}

QWORD read_frames(Channel* ch, float* out, QWORD frames) {
  QWORD n = 0;
  if (ch->sample) {
    // With decodePos 900 of 1000 frames, a request for 512 yields 100; at or past the end it
    // yields 0.
    QWORD left = ch->decodePos < ch->frames ? ch->frames - ch->decodePos : 0;
    n = frames < left ? frames : left;
    std::memcpy(out, ch->sample->pcm.data() + ch->decodePos * ch->chans, n * ch->chans * sizeof(float));
  } else if (ch->dec && ch->dec->sf) {
    // Reads on from libsndfile's own position, which seek_decoder moves along with decodePos. An
    // error or the end counts as 0 frames.
    sf_count_t got = sf_readf_float(ch->dec->sf, out, sf_count_t(frames));
    n = got > 0 ? QWORD(got) : 0;
  }
  ch->decodePos += n;
  return n;
}

void seek_decoder(Channel* ch, QWORD frame) {
  if (frame > ch->frames) frame = ch->frames;
  ch->decodePos = frame;
  if (!ch->sample && ch->dec && ch->dec->sf) sf_seek(ch->dec->sf, sf_count_t(frame), SEEK_SET);
}

// The bytes of a file from offset, length 0 meaning to the end.
static bool read_file_range(const char* path, QWORD offset, QWORD length, std::vector<uint8_t>& out) {
  FILE* f = std::fopen(path, "rb");
  if (!f) return false;
  bool ok = false;
  if (std::fseek(f, 0, SEEK_END) == 0) {
    long size = std::ftell(f);
    if (size >= 0 && offset <= QWORD(size)) {
      // In a file of 1000 bytes, offset 200 and length 0 give 800 bytes. Length 900 would end at
      // 1100, so the call fails rather than returning a shortened range.
      QWORD n = length ? length : QWORD(size) - offset;
      if (offset + n <= QWORD(size) && std::fseek(f, long(offset), SEEK_SET) == 0) {
        out.resize(n);
        ok = n == 0 || std::fread(out.data(), 1, n, f) == n;
      }
    }
  }
  std::fclose(f);
  return ok;
}

// Goes by the encoding, not the container: 16-bit FLAC gives 16, while Vorbis and other unlisted
// encodings give 0.
static DWORD source_bits(int format) {
  switch (format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_U8: return 8;
    case SF_FORMAT_PCM_16: return 16;
    case SF_FORMAT_PCM_24: return 24;
    case SF_FORMAT_PCM_32:
    case SF_FORMAT_FLOAT: return 32;
    default: return 0;
  }
}

}  // namespace qm_audio

using namespace qm_audio;

HSAMPLE BASS_SampleLoad(BOOL mem, const void* file, QWORD offset, DWORD length, DWORD max, DWORD flags) {
  std::lock_guard<std::recursive_mutex> hold(g.lock);
  if (!g.inited) return fail(BASS_ERROR_INIT);
  if (!file) return fail(BASS_ERROR_ILLPARAM);
  if ((flags & BASS_SAMPLE_3D) && !g.use3d) return fail(BASS_ERROR_NO3D);
  // Lives only for this call: the samples end up in pcm, so neither the file copy nor the caller's
  // block is needed afterwards.
  Decoder d;
  if (mem) {
    if (!length) return fail(BASS_ERROR_ILLPARAM);
    d.data = static_cast<const uint8_t*>(file) + offset;
    d.size = length;
  } else {
    if (!read_file_range(static_cast<const char*>(file), offset, length, d.owned)) return fail(BASS_ERROR_FILEOPEN);
    d.data = d.owned.data();
    d.size = d.owned.size();
  }
  if (!open_decoder(&d)) return fail(BASS_ERROR_FILEFORM);
  Sample* s = new Sample;
  // The header's frame count is only a claim (FLAC's is 36 bits): the buffer grows
  // with what decodes, in chunks of about a million samples, up to that count.
  QWORD claimed = d.sfi.frames > 0 ? QWORD(d.sfi.frames) : 0, got = 0;
  // For stereo this is 524289 frames, or 1048578 floats. The added 1 keeps a chunk from being zero
  // frames, which would stall the loop.
  QWORD chans = QWORD(d.sfi.channels), chunk = (1u << 20) / chans + 1;
  while (got < claimed) {
    QWORD n = claimed - got < chunk ? claimed - got : chunk;
    s->pcm.resize((got + n) * chans);
    sf_count_t r = sf_readf_float(d.sf, s->pcm.data() + got * chans, sf_count_t(n));
    if (r > 0) got += QWORD(r);
    // A short read means the data ended or failed early; what did decode is kept, and the resize
    // below trims the unused tail.
    if (r < sf_count_t(n)) break;
  }
  s->pcm.resize(got * chans);
  s->frames = got;
  close_decoder(&d);
  BASS_SAMPLE& i = s->info;
  i.freq = DWORD(d.sfi.samplerate);
  i.volume = 1;
  i.pan = 0;
  i.flags = flags;
  i.chans = DWORD(d.sfi.channels);
  // Counts bytes in the caller's format, not the floats held in pcm: 44100 stereo frames give
  // 176400, or 352800 with BASS_SAMPLE_FLOAT.
  i.length = DWORD(s->frames * i.chans * ((flags & BASS_SAMPLE_FLOAT) ? 4 : 2));
  i.max = max ? max : 1;
  i.origres = source_bits(d.sfi.format);
  i.mode3d = BASS_3DMODE_NORMAL;
  i.mindist = 1;
  i.maxdist = 10000;
  i.iangle = i.oangle = 360;
  i.outvol = 1;
  s->handle = new_handle();
  g.samples[s->handle] = s;
  set_error(BASS_OK);
  return s->handle;
}

BOOL BASS_SampleFree(HSAMPLE handle) {
  std::lock_guard<std::recursive_mutex> hold(g.lock);
  if (!g.inited) return fail(BASS_ERROR_INIT);
  auto it = g.samples.find(handle);
  if (it == g.samples.end()) return fail(BASS_ERROR_HANDLE);
  // The channels play from this sample's pcm, so they go first. The loop relies on free_channel
  // taking each one out of s->channels.
  Sample* s = it->second;
  while (!s->channels.empty()) free_channel(s->channels.back());
  g.samples.erase(it);
  delete s;
  set_error(BASS_OK);
  return TRUE;
}

BOOL BASS_SampleGetInfo(HSAMPLE handle, BASS_SAMPLE* info) {
  std::lock_guard<std::recursive_mutex> hold(g.lock);
  auto it = g.samples.find(handle);
  if (!g.inited || it == g.samples.end() || !info) return fail(g.inited ? BASS_ERROR_HANDLE : BASS_ERROR_INIT);
  *info = it->second->info;
  set_error(BASS_OK);
  return TRUE;
}

// Changes the defaults of later playbacks; rate, length, channels and resolution stay.
BOOL BASS_SampleSetInfo(HSAMPLE handle, const BASS_SAMPLE* info) {
  std::lock_guard<std::recursive_mutex> hold(g.lock);
  auto it = g.samples.find(handle);
  if (!g.inited || it == g.samples.end() || !info) return fail(g.inited ? BASS_ERROR_HANDLE : BASS_ERROR_INIT);
  BASS_SAMPLE& i = it->second->info;
  i.volume = info->volume;
  i.pan = info->pan;
  // Only the override rule and the loop flag are taken over. BASS_SAMPLE_FLOAT has to stay as
  // loaded because info.length was computed from it.
  i.flags = (i.flags & ~(BASS_SAMPLE_OVER_MASK | BASS_SAMPLE_LOOP)) |
            (info->flags & (BASS_SAMPLE_OVER_MASK | BASS_SAMPLE_LOOP));
  // A limit of 0 would make BASS_SampleGetChannel fail even with no channel in existence.
  i.max = info->max ? info->max : 1;
  i.mingap = info->mingap;
  i.mode3d = info->mode3d;
  i.mindist = info->mindist;
  i.maxdist = info->maxdist;
  i.iangle = info->iangle;
  i.oangle = info->oangle;
  i.outvol = info->outvol;
  i.vam = info->vam;
  i.priority = info->priority;
  set_error(BASS_OK);
  return TRUE;
}

static float listener_distance(const Channel* c) {
  float dx = c->pos.x - g.lpos.x, dy = c->pos.y - g.lpos.y, dz = c->pos.z - g.lpos.z;
  return std::sqrt(dx * dx + dy * dy + dz * dz);
}

HCHANNEL BASS_SampleGetChannel(HSAMPLE handle, BOOL onlynew) {
  std::lock_guard<std::recursive_mutex> hold(g.lock);
  if (!g.inited) return fail(BASS_ERROR_INIT);
  auto it = g.samples.find(handle);
  if (it == g.samples.end()) return fail(BASS_ERROR_HANDLE);
  Sample* s = it->second;
  // Counts the channels in the list whatever their state. A call frees at most one, so lowering
  // max does not trim a list that is already longer.
  if (s->channels.size() >= s->info.max) {
    if (onlynew) return fail(BASS_ERROR_NOCHAN);
    DWORD rule = s->info.flags & BASS_SAMPLE_OVER_MASK;
    Channel* victim = nullptr;
    for (Channel* c : s->channels) {
      // The first channel stands until another beats it strictly, so ties keep the earlier one.
      // The rules pick the lowest volume, the furthest position or the greatest distance from the
      // listener.
      if (!victim) {
        victim = c;
      } else if (rule == BASS_SAMPLE_OVER_VOL) {
        if (c->vol < victim->vol) victim = c;
      } else if (rule == BASS_SAMPLE_OVER_POS) {
        if (BASS_ChannelGetPosition(c->handle, BASS_POS_BYTE) > BASS_ChannelGetPosition(victim->handle, BASS_POS_BYTE))
          victim = c;
      } else if (rule == BASS_SAMPLE_OVER_DIST) {
        if (listener_distance(c) > listener_distance(victim)) victim = c;
      }
    }
    if (!rule || !victim) return fail(BASS_ERROR_NOCHAN);
    free_channel(victim);
  }
  // The channel takes the sample's flags and defaults as they are now; a later BASS_SampleSetInfo
  // does not rewrite these fields.
  Channel* c = create_channel(s, nullptr, int(s->info.chans), int(s->info.freq), s->frames, s->info.flags);
  if (!c) return fail(BASS_ERROR_MEM);
  c->vol = s->info.volume;
  c->pan = s->info.pan;
  c->mode3d = s->info.mode3d;
  c->mindist = s->info.mindist;
  c->maxdist = s->info.maxdist;
  c->iangle = s->info.iangle;
  c->oangle = s->info.oangle;
  c->outvol = s->info.outvol;
  // The fields above were set directly, so they have to be applied before the handle is returned.
  apply_gain(c);
  if (c->is3d()) apply_3d(c);
  set_error(BASS_OK);
  return c->handle;
}

HSTREAM BASS_StreamCreateFile(BOOL mem, const void* file, QWORD offset, QWORD length, DWORD flags) {
  std::lock_guard<std::recursive_mutex> hold(g.lock);
  if (!g.inited) return fail(BASS_ERROR_INIT);
  if (!file) return fail(BASS_ERROR_ILLPARAM);
  if ((flags & BASS_SAMPLE_3D) && !g.use3d) return fail(BASS_ERROR_NO3D);
  // This function owns the decoder until create_channel succeeds; the failure paths delete it
  // themselves.
  Decoder* d = new Decoder;
  if (mem) {
    // The block is not copied, so the caller must keep it in place for as long as the stream
    // exists. Length 0 does not mean "to the end" here and is refused below.
    d->data = static_cast<const uint8_t*>(file) + offset;
    d->size = length;
  } else if (read_file_range(static_cast<const char*>(file), offset, length, d->owned)) {
    d->data = d->owned.data();
    d->size = d->owned.size();
  } else {
    delete d;
    return fail(BASS_ERROR_FILEOPEN);
  }
  if (!d->size || !open_decoder(d)) {
    delete d;
    return fail(BASS_ERROR_FILEFORM);
  }
  QWORD frames = d->sfi.frames > 0 ? QWORD(d->sfi.frames) : 0;
  Channel* c = create_channel(nullptr, d, d->sfi.channels, d->sfi.samplerate, frames, flags);
  if (!c) {
    close_decoder(d);
    delete d;
    return fail(BASS_ERROR_MEM);
  }
  apply_gain(c);
  if (c->is3d()) apply_3d(c);
  set_error(BASS_OK);
  return c->handle;
}

BOOL BASS_StreamFree(HSTREAM handle) {
  std::lock_guard<std::recursive_mutex> hold(g.lock);
  if (!g.inited) return fail(BASS_ERROR_INIT);
  Channel* c = find_channel(handle);
  // A channel made from a sample is refused here as a wrong handle.
  if (!c || c->sample) return fail(BASS_ERROR_HANDLE);
  free_channel(c);
  set_error(BASS_OK);
  return TRUE;
}
