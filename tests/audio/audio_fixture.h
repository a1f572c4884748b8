// Fixtures of the audio tests: WAV files built in memory, waiting on the streaming
// thread, and the new part of the debug log.
#pragma once
#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "core/debug.h"
#include "core/paths.h"
#include "test_env.h"

namespace audiotest {

// A 16-bit PCM WAV of a 440 Hz tone.
inline std::vector<uint8_t> make_wav(int frames, int rate = 22050, int chans = 1) {
  std::vector<uint8_t> b;
  auto u32 = [&](uint32_t v) { for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i))); };
  auto u16 = [&](uint16_t v) { b.push_back(uint8_t(v)); b.push_back(uint8_t(v >> 8)); };
  uint32_t data = uint32_t(frames * chans * 2);
  b.insert(b.end(), {'R', 'I', 'F', 'F'});
  u32(36 + data);
  b.insert(b.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
  u32(16);
  u16(1);
  u16(uint16_t(chans));
  u32(uint32_t(rate));
  u32(uint32_t(rate * chans * 2));
  u16(uint16_t(chans * 2));
  u16(16);
  b.insert(b.end(), {'d', 'a', 't', 'a'});
  u32(data);
  for (int i = 0; i < frames; ++i)
    for (int c = 0; c < chans; ++c) u16(uint16_t(int16_t(8000 * std::sin(i * 0.125))));
  return b;
}

inline void write_wav(const std::string& path, int frames, int rate = 22050) {
  std::vector<uint8_t> w = make_wav(frames, rate);
  qmtest::write_file(path, std::string(w.begin(), w.end()));
}

inline void write_bytes(const std::string& path, const std::vector<uint8_t>& b) {
  qmtest::write_file(path, std::string(b.begin(), b.end()));
}

// A FLAC file of the tone whose header claims `claim` frames (36 bits). With
// audio false it ends after its metadata: nothing in it decodes.
inline std::vector<uint8_t> make_flac(int frames, uint64_t claim, bool audio = true) {
  struct Mem {
    std::vector<uint8_t> b;
    sf_count_t pos = 0;
  } m;
  SF_VIRTUAL_IO io = {
      [](void* u) -> sf_count_t { return sf_count_t(static_cast<Mem*>(u)->b.size()); },
      [](sf_count_t off, int whence, void* u) -> sf_count_t {
        Mem* m = static_cast<Mem*>(u);
        m->pos = (whence == SEEK_SET ? 0 : whence == SEEK_CUR ? m->pos : sf_count_t(m->b.size())) + off;
        return m->pos;
      },
      [](void* p, sf_count_t n, void* u) -> sf_count_t {
        Mem* m = static_cast<Mem*>(u);
        sf_count_t k = std::min<sf_count_t>(n, sf_count_t(m->b.size()) - m->pos);
        if (k <= 0) return 0;
        std::memcpy(p, m->b.data() + m->pos, size_t(k));
        m->pos += k;
        return k;
      },
      [](const void* p, sf_count_t n, void* u) -> sf_count_t {
        Mem* m = static_cast<Mem*>(u);
        if (m->b.size() < size_t(m->pos + n)) m->b.resize(size_t(m->pos + n));
        std::memcpy(m->b.data() + m->pos, p, size_t(n));
        m->pos += n;
        return n;
      },
      [](void* u) -> sf_count_t { return static_cast<Mem*>(u)->pos; }};
  SF_INFO info{};
  info.samplerate = 22050;
  info.channels = 1;
  info.format = SF_FORMAT_FLAC | SF_FORMAT_PCM_16;
  SNDFILE* sf = sf_open_virtual(&io, SFM_WRITE, &info, &m);
  EXPECT_NE(sf, nullptr) << sf_strerror(nullptr);
  if (!sf) return {};
  std::vector<short> pcm(static_cast<size_t>(frames));
  for (int i = 0; i < frames; ++i) pcm[size_t(i)] = short(8000 * std::sin(i * 0.125));
  sf_writef_short(sf, pcm.data(), frames);
  sf_close(sf);
  std::vector<uint8_t>& b = m.b;
  // STREAMINFO follows "fLaC" and a 4-byte block header; its total-sample count is
  // the low 36 bits of the big-endian 64-bit value at byte 18 of the file.
  uint64_t v = 0;
  for (int i = 0; i < 8; ++i) v = (v << 8) | b[size_t(18 + i)];
  v = (v & ~((uint64_t(1) << 36) - 1)) | (claim & ((uint64_t(1) << 36) - 1));
  for (int i = 7; i >= 0; --i, v >>= 8) b[size_t(18 + i)] = uint8_t(v);
  if (!audio) {  // cut after the last metadata block
    size_t at = 4;
    for (bool last = false; !last && at + 4 <= b.size();) {
      last = (b[at] & 0x80) != 0;
      at += 4 + ((size_t(b[at + 1]) << 16) | (size_t(b[at + 2]) << 8) | b[at + 3]);
    }
    b.resize(at);
  }
  return b;
}

// Polls cond every 5 ms for up to ms milliseconds.
inline bool wait_for(const std::function<bool()>& cond, int ms = 2000) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < end) {
    if (cond()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return cond();
}

inline void sleep_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

inline std::string log_text() {
  flush_debug_log();
  std::string path = get_appdata_folder_path("log.txt").c_str();
  return qmtest::file_exists(path) ? qmtest::read_file(path) : std::string();
}

// The log written since construction.
struct LogMark {
  size_t at = log_text().size();
  std::string since() const {
    std::string t = log_text();
    return at <= t.size() ? t.substr(at) : t;
  }
};

}  // namespace audiotest
