// The audio layer where channels go away under its feet: fades that end by
// stopping, syncs that free channels and samples, streams that decode to nothing,
// headers that claim more than the data holds, and fades on channels not playing.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>

#include "audio/audio.h"
#include "audio_fixture.h"

namespace {

using audiotest::make_flac;
using audiotest::make_wav;
using audiotest::sleep_ms;
using audiotest::wait_for;

class AudioLifetime : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(BASS_Init(-1, 44100, BASS_DEVICE_3D, nullptr, nullptr)); }
  void TearDown() override { BASS_Free(); }
  std::vector<uint8_t> wav = make_wav(22050);  // 1 s
  HSTREAM stream(DWORD flags = 0) { return BASS_StreamCreateFile(TRUE, wav.data(), 0, wav.size(), flags); }
  HSAMPLE sample() { return BASS_SampleLoad(TRUE, wav.data(), 0, DWORD(wav.size()), 4, 0); }
  static float volume(DWORD ch) {
    float v = -1;
    BASS_ChannelGetAttribute(ch, BASS_ATTRIB_VOL, &v);
    return v;
  }
};

std::atomic<int> frees{0};
void count_free(HSYNC, DWORD, DWORD, void*) { frees++; }
void free_own_stream(HSYNC, DWORD ch, DWORD, void*) { BASS_StreamFree(ch); }
void free_other_stream(HSYNC, DWORD, DWORD, void* user) { BASS_StreamFree(DWORD(uintptr_t(user))); }
void free_the_sample(HSYNC, DWORD, DWORD, void* user) {
  frees++;
  BASS_SampleFree(DWORD(uintptr_t(user)));
}

// The streaming thread stops a sample channel at the end of its fade, which frees it.
TEST_F(AudioLifetime, FadeOutEndingOnASampleChannelFreesItOnce) {
  HSAMPLE s = sample();
  frees = 0;
  for (int i = 0; i < 3; ++i) {
    HCHANNEL ch = BASS_SampleGetChannel(s, FALSE);
    ASSERT_NE(BASS_ChannelSetSync(ch, BASS_SYNC_FREE, 0, count_free, nullptr), 0u);
    ASSERT_TRUE(BASS_ChannelPlay(ch, FALSE));
    ASSERT_TRUE(BASS_ChannelSlideAttribute(ch, BASS_ATTRIB_VOL, -1.0f, 20 + 10 * i));
  }
  ASSERT_TRUE(wait_for([] { return frees.load() == 3; }, 1000));
  sleep_ms(50);
  EXPECT_EQ(frees.load(), 3);
  EXPECT_NE(BASS_SampleGetChannel(s, TRUE), 0u);  // all of its playbacks are free again
}

// Syncs that free their own channel, a channel the thread is about to service, or
// the sample of the channel being freed: nothing is touched after it is gone.
TEST_F(AudioLifetime, SyncsThatFreeChannelsAndSamples) {
  frees = 0;
  std::vector<uint8_t> shortWav = make_wav(500);
  HSTREAM own = BASS_StreamCreateFile(TRUE, shortWav.data(), 0, shortWav.size(), BASS_SAMPLE_LOOP);
  BASS_ChannelSetSync(own, BASS_SYNC_END | BASS_SYNC_MIXTIME, 0, free_own_stream, nullptr);
  BASS_ChannelSetSync(own, BASS_SYNC_END | BASS_SYNC_MIXTIME, 0, count_free, nullptr);  // never runs
  BASS_ChannelSetSync(own, BASS_SYNC_FREE, 0, count_free, nullptr);
  ASSERT_TRUE(BASS_ChannelPlay(own, TRUE));  // its end is decoded at once: freed inside the play
  EXPECT_EQ(BASS_ChannelIsActive(own), DWORD(BASS_ACTIVE_STOPPED));
  EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_HANDLE);
  EXPECT_EQ(frees.load(), 1);

  // Streams ending in one pass of the thread (longer than the queued buffers), each
  // freeing another at its end.
  std::vector<uint8_t> mid = make_wav(10000);
  std::vector<HSTREAM> ring;
  for (int i = 0; i < 6; ++i) ring.push_back(BASS_StreamCreateFile(TRUE, mid.data(), 0, mid.size(), 0));
  for (int i = 0; i < 6; ++i) {
    BASS_ChannelSetSync(ring[i], BASS_SYNC_END, 0, free_other_stream, reinterpret_cast<void*>(uintptr_t(ring[(i + 3) % 6])));
    BASS_ChannelPlay(ring[i], TRUE);
  }
  EXPECT_TRUE(wait_for([&] {
    for (HSTREAM h : ring)
      if (BASS_ChannelIsActive(h) == BASS_ACTIVE_PLAYING) return false;
    return true;
  }));

  // A free sync of one channel that frees the whole sample.
  HSAMPLE s = sample();
  HCHANNEL a = BASS_SampleGetChannel(s, FALSE), b = BASS_SampleGetChannel(s, FALSE);
  frees = 0;
  BASS_ChannelSetSync(a, BASS_SYNC_FREE, 0, free_the_sample, reinterpret_cast<void*>(uintptr_t(s)));
  BASS_ChannelSetSync(b, BASS_SYNC_FREE, 0, count_free, nullptr);
  EXPECT_TRUE(BASS_SampleFree(s));
  EXPECT_EQ(frees.load(), 2);
  EXPECT_FALSE(BASS_ChannelPlay(a, TRUE));
  EXPECT_FALSE(BASS_ChannelPlay(b, TRUE));
  BASS_SAMPLE info;
  EXPECT_FALSE(BASS_SampleGetInfo(s, &info));
}

std::atomic<int> ends{0};
void count_end(HSYNC, DWORD, DWORD, void*) { ends++; }
void seek_to_start(HSYNC, DWORD ch, DWORD, void*) {
  ends++;
  BASS_ChannelSetPosition(ch, 0, BASS_POS_BYTE);
}

// Data that claims frames and decodes none, looping whole or from a loop point,
// ends: the play call returns, the channel stops and the lock is free.
TEST(AudioLifetimeDeathTest, LoopingStreamThatDecodesToNothingEnds) {
  struct Case {
    const char* name;
    DWORD flags;
    SYNCPROC* sync;
  };
  const Case cases[] = {{"loop flag", BASS_SAMPLE_LOOP, count_end}, {"loop point", 0, seek_to_start}};
  for (const Case& c : cases) {
    EXPECT_EXIT(
        {
          alarm(5);  // a spinning play never returns
          std::vector<uint8_t> empty = make_flac(2205, 22050, false);
          BASS_Init(-1, 44100, 0, nullptr, nullptr);
          HSTREAM h = BASS_StreamCreateFile(TRUE, empty.data(), 0, empty.size(), c.flags);
          if (!h) std::exit(2);
          if (BASS_ChannelGetLength(h, BASS_POS_BYTE) != 22050u * 2) std::exit(3);
          BASS_ChannelSetSync(h, BASS_SYNC_END | BASS_SYNC_MIXTIME, 0, c.sync, nullptr);
          BASS_ChannelPlay(h, TRUE);
          if (!wait_for([&] { return BASS_ChannelIsActive(h) == BASS_ACTIVE_STOPPED; }, 1000)) std::exit(4);
          if (ends.load() != 1) std::exit(5);
          BASS_StreamFree(h);
          BASS_Free();
          std::exit(0);
        },
        testing::ExitedWithCode(0), "")
        << c.name;
  }
}

// A header's frame count is a claim: the sample holds what decodes.
TEST_F(AudioLifetime, SampleHeadersClaimingMoreThanTheDataHold) {
  std::vector<uint8_t> flac = make_flac(1500, (uint64_t(1) << 36) - 1);
  ASSERT_LT(flac.size(), 8000u);
  std::vector<uint8_t> wavClaim = make_wav(1500);
  const uint32_t claimBytes = 0x7ffffff0u;
  std::memcpy(&wavClaim[40], &claimBytes, 4);  // the data chunk's size
  for (const std::vector<uint8_t>* file : {&flac, &wavClaim}) {
    HSAMPLE s = BASS_SampleLoad(TRUE, file->data(), 0, DWORD(file->size()), 1, 0);
    ASSERT_NE(s, 0u) << BASS_ErrorGetCode();
    BASS_SAMPLE info{};
    ASSERT_TRUE(BASS_SampleGetInfo(s, &info));
    EXPECT_EQ(info.length, 1500u * 2);
    HCHANNEL ch = BASS_SampleGetChannel(s, FALSE);
    EXPECT_EQ(BASS_ChannelGetLength(ch, BASS_POS_BYTE), 1500u * 2);
    ASSERT_TRUE(BASS_ChannelPlay(ch, FALSE));
    EXPECT_TRUE(wait_for([&] { return BASS_ChannelIsActive(ch) == BASS_ACTIVE_STOPPED; }));
  }
}

// A fade-out needs a playing channel; whatever its state, the next play is heard
// at the volume the channel had.
TEST_F(AudioLifetime, FadesLeaveTheNextPlayAudible) {
  struct Case {
    const char* name;
    bool playFirst;   // fade while playing (to its end), else while stopped
    bool pauseFirst;  // or while paused
  };
  const Case cases[] = {{"stopped", false, false}, {"paused", true, true}, {"faded to its end", true, false}};
  for (const Case& c : cases) {
    HSTREAM h = stream();
    BASS_ChannelSetAttribute(h, BASS_ATTRIB_VOL, 0.7f);
    if (c.playFirst) BASS_ChannelPlay(h, TRUE);
    if (c.pauseFirst) BASS_ChannelPause(h);
    ASSERT_TRUE(BASS_ChannelSlideAttribute(h, BASS_ATTRIB_VOL, -1.0f, 30)) << c.name;
    EXPECT_TRUE(wait_for([&] { return BASS_ChannelIsActive(h) == BASS_ACTIVE_STOPPED; }, 500)) << c.name;
    EXPECT_FLOAT_EQ(volume(h), 0.7f) << c.name;
    sleep_ms(40);
    ASSERT_TRUE(BASS_ChannelPlay(h, TRUE));
    sleep_ms(100);
    EXPECT_EQ(BASS_ChannelIsActive(h), DWORD(BASS_ACTIVE_PLAYING)) << c.name;
    EXPECT_FLOAT_EQ(volume(h), 0.7f) << c.name;
    BASS_StreamFree(h);
  }
  // A play during a fade-out calls it off; a second fade keeps the first's volume.
  HSTREAM h = stream();
  BASS_ChannelPlay(h, TRUE);
  BASS_ChannelSlideAttribute(h, BASS_ATTRIB_VOL, -1.0f, 200);
  sleep_ms(60);
  BASS_ChannelSlideAttribute(h, BASS_ATTRIB_VOL, -1.0f, 200);
  ASSERT_TRUE(BASS_ChannelPlay(h, TRUE));
  EXPECT_FLOAT_EQ(volume(h), 1.0f);
  sleep_ms(300);
  EXPECT_EQ(BASS_ChannelIsActive(h), DWORD(BASS_ACTIVE_PLAYING));
  // A slide set while stopped runs from the next play.
  std::vector<uint8_t> longWav = make_wav(66150);
  HSTREAM l = BASS_StreamCreateFile(TRUE, longWav.data(), 0, longWav.size(), 0);
  BASS_ChannelSlideAttribute(l, BASS_ATTRIB_VOL, 0.2f, 1000);
  sleep_ms(300);
  EXPECT_FLOAT_EQ(volume(l), 1.0f);
  BASS_ChannelPlay(l, FALSE);
  sleep_ms(50);
  EXPECT_GT(volume(l), 0.5f);
  EXPECT_TRUE(wait_for([&] { return !BASS_ChannelIsSliding(l, BASS_ATTRIB_VOL); }, 2500));
  EXPECT_FLOAT_EQ(volume(l), 0.2f);
}

}  // namespace
