// Samples decoded whole at load: a header's frame count is a claim, and the
// buffer is sized from the frames that decode, not from it.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "audio/audio.h"

namespace {

// A FLAC stream header (STREAMINFO only, no audio frames) claiming `frames` frames
// of 16-bit mono at 22050 Hz.
std::vector<uint8_t> flac_claiming(uint64_t frames) {
  std::vector<uint8_t> b = {'f', 'L', 'a', 'C', 0x80, 0, 0, 34};
  auto put = [&](uint64_t v, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) b.push_back(uint8_t(v >> (8 * i)));
  };
  put(4096, 2);  // block sizes
  put(4096, 2);
  put(0, 3);  // frame sizes unknown
  put(0, 3);
  // 20 bits rate, 3 bits channels - 1, 5 bits bits - 1, 36 bits total frames.
  uint64_t packed = uint64_t(22050) << 44 | uint64_t(0) << 41 | uint64_t(15) << 36 | (frames & 0xFFFFFFFFFull);
  put(packed, 8);
  for (int i = 0; i < 16; ++i) b.push_back(0);  // MD5 unknown
  return b;
}

TEST(SampleClaim, FrameCountBeyondTheDataLoadsOnlyWhatDecodes) {
  ASSERT_TRUE(BASS_Init(-1, 44100, 0, nullptr, nullptr));
  for (uint64_t claim : {uint64_t(1) << 35, (uint64_t(1) << 36) - 1}) {
    std::vector<uint8_t> f = flac_claiming(claim);
    HSAMPLE s = BASS_SampleLoad(TRUE, f.data(), 0, DWORD(f.size()), 1, 0);
    if (s) {
      BASS_SAMPLE info;
      ASSERT_TRUE(BASS_SampleGetInfo(s, &info));
      EXPECT_EQ(info.length, 0u) << claim;
      BASS_SampleFree(s);
    } else {
      EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_FILEFORM) << claim;
    }
  }
  BASS_Free();
}

}  // namespace
