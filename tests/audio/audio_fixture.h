// Fixtures of the audio tests: WAV files built in memory, waiting on the streaming
// thread, and the new part of the debug log.
#pragma once
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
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
