// The audio wrapper: start-up and the version check, global volumes, streams from
// files with their loop and chaining syncs, sample flags, fades, seeks and 3-D calls.
#include <gtest/gtest.h>

#include "audio/audio.h"
#include "audio/sound.h"
#include "audio_fixture.h"

namespace {

using audiotest::LogMark;
using audiotest::sleep_ms;
using audiotest::wait_for;

// Calls the sound wrapper on small generated WAV files and reads the results back, often straight
// from the BASS channel or sample underneath. init_sound must succeed first, or loads return 0. A
// sample is a loaded sound from which channels are taken, while a stream's handle is itself the
// channel that plays; volumes, fades, seeks and 3-D calls act on such channels. The end of a
// chained stream is reported through sound_stream_to_chain.
TEST(SoundStart, WrongLibraryVersionLeavesTheGameSilent) {
  // These lie on either side of 2.4, which BASS reports as 0x0204 in the high word.
  for (DWORD version : {0x02030000u, 0x02050000u}) {
    LogMark mark;
    audio_test_set_version(version);
    EXPECT_FALSE(init_sound(true));
    // Zero ends the override. The file written below exists and is a valid WAV, so its loads
    // return 0 because start-up failed.
    audio_test_set_version(0);
    EXPECT_NE(mark.since().find("Incorrect BASS version"), std::string::npos);
    std::string dir = qmtest::make_temp_dir("silent");
    audiotest::write_wav(dir + "/a.wav", 1000);
    EXPECT_EQ(load_sound_sample((dir + "/a.wav").c_str(), 1, 0, 1, 0, 0), 0u);
    EXPECT_EQ(load_sound_stream((dir + "/a.wav").c_str(), -1.0, 0, 0, 0), 0u);
  }
}

TEST(SoundStart, InitLogsTheModeAndCloseLogsToo) {
  LogMark mark;
  ASSERT_TRUE(init_sound(false));
  EXPECT_NE(mark.since().find("BASS init OK, 2d mode"), std::string::npos);
  EXPECT_TRUE(close_sound());
  EXPECT_NE(mark.since().find("closing BASS"), std::string::npos);
}

// Opens audio in 3-D mode for each test and writes two files, one of 0.1 s (2205 frames) and one
// of 1 s (22050 frames).
class SoundWrapper : public testing::Test {
 protected:
  std::string dir;
  std::string shortWav, longWav;
  void SetUp() override {
    ASSERT_TRUE(init_sound(true));
    dir = qmtest::make_temp_dir("sound");
    shortWav = dir + "/short.wav";
    longWav = dir + "/long.wav";
    audiotest::write_wav(shortWav, 2205);
    audiotest::write_wav(longWav, 22050);
  }
  void TearDown() override { close_sound(); }
};

TEST_F(SoundWrapper, GlobalVolumes) {
  set_global_sample_volume(2500);
  set_global_stream_volume(7000);
  EXPECT_EQ(get_global_sample_volume(), 2500);
  EXPECT_EQ(get_global_stream_volume(), 7000);
  set_master_volume(0.5f);
  EXPECT_EQ(get_master_volume(), 0.5f);
  // These settings are global, so full volume is put back for later tests; the sample and stream
  // volumes run from 0 to 10000, the master from 0 to 1.
  set_global_sample_volume(10000);
  set_global_stream_volume(10000);
  set_master_volume(1.0f);
}

TEST_F(SoundWrapper, StreamLoadFailuresAreLogged) {
  struct Case {
    const char* path;
    int offset;
    const char* line;
  };
  std::string missing = dir + "/missing.wav";
  long size = long(audiotest::make_wav(2205).size());
  // Each row fails one stage later: opening the file, checking the offset, reading the sound. An
  // offset equal to the file's size leaves no bytes and counts as invalid; offset 3 is in range
  // but starts inside the RIFF tag.
  const Case cases[] = {
      {missing.c_str(), 0, "failed to open stream file '"},
      {shortWav.c_str(), int(size), "invalid offset "},
      {shortWav.c_str(), 3, "error creating stream from '"},  // the bytes are no sound file
  };
  for (const Case& c : cases) {
    LogMark mark;
    EXPECT_EQ(load_sound_stream(c.path, -1.0, 0, c.offset, 0), 0u) << c.line;
    std::string text = mark.since();
    EXPECT_NE(text.find(c.line), std::string::npos) << text;
  }
  LogMark mark;
  load_sound_stream(shortWav.c_str(), -1.0, 0, int(size), 0);
  EXPECT_NE(mark.since().find("invalid offset " + std::to_string(size) + " for '" + shortWav + "'"), std::string::npos);
  EXPECT_EQ(load_sound_sample(missing.c_str(), 1, 0, 1, 0, 0), 0u);
}

TEST_F(SoundWrapper, StreamPlaysTheWholeFileOnceOrLoopsFromItsLoopPoint) {
  unsigned once = load_sound_stream(shortWav.c_str(), -1.0, 0, 0, 0);
  // A loop point of 0.0 repeats from the start of the file, while the -1.0 above means no loop.
  unsigned looped = load_sound_stream(shortWav.c_str(), 0.0, 0, 0, 0);
  ASSERT_NE(once, 0u);
  ASSERT_NE(looped, 0u);
  // 2205 mono samples of 4 bytes make 8820 bytes: the stream decodes to float, although the file
  // holds 16-bit samples.
  EXPECT_EQ(BASS_ChannelGetLength(once, BASS_POS_BYTE), 2205u * 4);  // float samples
  ASSERT_TRUE(play_sound(once, true));
  ASSERT_TRUE(play_sound(looped, true));
  // Four times the length of the file, so the first stream has ended and the second has looped.
  sleep_ms(400);
  EXPECT_FALSE(is_sound_playing(once));
  EXPECT_TRUE(is_sound_playing(looped));
  EXPECT_TRUE(free_sound_stream(once));
  EXPECT_TRUE(free_sound_stream(looped));
  EXPECT_FALSE(free_sound_stream(looped));
}

TEST_F(SoundWrapper, ChainedStreamReportsItsEnd) {
  sound_stream_to_chain = 0;
  unsigned s = load_sound_stream(shortWav.c_str(), -1.0, SOUND_FLAG_CHAIN, 0, 0);
  ASSERT_NE(s, 0u);
  play_sound(s, true);
  EXPECT_TRUE(wait_for([&] { return sound_stream_to_chain == s; }));
  // The variable outlives the fixture, so a handle left here would look like a waiting stream to
  // later code.
  sound_stream_to_chain = 0;
}

TEST_F(SoundWrapper, SampleFlagsFollowTheOverrideKind) {
  struct Case {
    int flags, kind;
    DWORD over;
  };
  // The kind picks which playback gives way when all are in use. Kind 1 depends on the 3-D flag:
  // the furthest with it, the longest playing without it. Kinds 2, 3 and 4 name a rule directly,
  // and 0 and 5 set none.
  const Case cases[] = {
      {SOUND_FLAG_3D, 1, BASS_SAMPLE_OVER_DIST}, {0, 1, BASS_SAMPLE_OVER_POS}, {0, 2, BASS_SAMPLE_OVER_VOL},
      {0, 3, BASS_SAMPLE_OVER_POS},              {0, 4, BASS_SAMPLE_OVER_DIST}, {0, 0, 0}, {0, 5, 0},
  };
  for (const Case& c : cases) {
    unsigned s = load_sound_sample(shortWav.c_str(), 3, c.flags | SOUND_FLAG_LOOP, c.kind, 0, 0);
    ASSERT_NE(s, 0u);
    BASS_SAMPLE info{};
    ASSERT_TRUE(BASS_SampleGetInfo(s, &info));
    EXPECT_EQ(info.flags & BASS_SAMPLE_OVER_MASK, c.over) << c.kind;
    EXPECT_EQ(info.flags & (BASS_SAMPLE_3D | BASS_SAMPLE_LOOP | BASS_SAMPLE_VAM),
              DWORD((c.flags ? BASS_SAMPLE_3D : 0) | BASS_SAMPLE_LOOP | BASS_SAMPLE_VAM));
    EXPECT_EQ(info.max, 3u);
    free_sound_sample(s);
  }
}

TEST_F(SoundWrapper, SampleDefaultsReachNewChannels) {
  unsigned s = load_sound_sample(shortWav.c_str(), 2, SOUND_FLAG_3D, 1, 0, 0);
  // A channel takes over the sample's settings when it is created, so both calls must come before
  // the channel is fetched.
  ASSERT_TRUE(set_sound_sample_volume(s, 0.25f));
  ASSERT_TRUE(set_sound_sample_dist(s, 3.0f, 90.0f));
  unsigned ch = get_sound_sample_channel(s, false);
  float v = 0, mn = 0, mx = 0;
  BASS_ChannelGetAttribute(ch, BASS_ATTRIB_VOL, &v);
  BASS_ChannelGet3DAttributes(ch, nullptr, &mn, &mx, nullptr, nullptr, nullptr);
  EXPECT_EQ(v, 0.25f);
  EXPECT_EQ(mn, 3.0f);
  EXPECT_EQ(mx, 90.0f);
  // Distances can still be changed on a single channel afterwards, replacing what it got from the
  // sample.
  EXPECT_TRUE(set_sound_3d_params(ch, 1.0f, 20.0f));
  BASS_ChannelGet3DAttributes(ch, nullptr, &mn, &mx, nullptr, nullptr, nullptr);
  EXPECT_EQ(mx, 20.0f);
  EXPECT_FALSE(set_sound_sample_volume(0, 1.0f));
  EXPECT_FALSE(set_sound_sample_dist(12345, 1.0f, 2.0f));
}

TEST_F(SoundWrapper, FadeOutStopsAtOnceOrAtTheEndOfTheSlide) {
  unsigned s = load_sound_stream(longWav.c_str(), -1.0, 0, 0, 0);
  play_sound(s, true);
  EXPECT_TRUE(fade_out_and_stop_sound(s, 0));
  EXPECT_FALSE(is_sound_playing(s));
  float v = 1;
  BASS_ChannelGetAttribute(s, BASS_ATTRIB_VOL, &v);
  EXPECT_EQ(v, 0.0f);

  // The immediate fade left the volume at 0, so without this line the second fade would start from
  // silence.
  set_sound_volume(s, 1.0f);
  play_sound(s, true);
  EXPECT_TRUE(fade_out_and_stop_sound(s, 10));
  // With a fade time the call returns while the sound still plays; it stops when the slide ends.
  EXPECT_TRUE(is_sound_playing(s));
  EXPECT_TRUE(wait_for([&] { return !is_sound_playing(s); }, 500));
  EXPECT_FALSE(fade_out_and_stop_sound(0, 10));
}

TEST_F(SoundWrapper, SlideAndRelativeSeek) {
  unsigned s = load_sound_stream(longWav.c_str(), -1.0, 0, 0, 0);
  EXPECT_TRUE(set_relative_sound_pos(s, 0.5f));
  // Half of 22050 samples is 11025, and each takes 4 bytes as float.
  EXPECT_EQ(BASS_ChannelGetPosition(s, BASS_POS_BYTE), 11025u * 4);
  // A slide time of 0 sets the volume at once, even though the stream is not playing yet.
  EXPECT_TRUE(slide_sound_volume(s, 0.3f, 0));
  float v = 0;
  BASS_ChannelGetAttribute(s, BASS_ATTRIB_VOL, &v);
  EXPECT_EQ(v, 0.3f);
  play_sound(s, false);
  EXPECT_TRUE(slide_sound_volume(s, 0.8f, 20));
  EXPECT_TRUE(wait_for([&] {
    BASS_ChannelGetAttribute(s, BASS_ATTRIB_VOL, &v);
    // The exact comparison needs the slide to finish on the target value itself, not just near it.
    return v == 0.8f;
  }, 500));
  EXPECT_FALSE(set_relative_sound_pos(0, 0.5f));
}

TEST_F(SoundWrapper, ThreeDPositionsReadBackWithWOne) {
  unsigned s = load_sound_sample(longWav.c_str(), 1, SOUND_FLAG_3D, 1, 0, 0);
  unsigned ch = get_sound_sample_channel(s, false);
  // The w of 7 is not kept: the position reads back with w = 1.
  ASSERT_TRUE(set_sound_3d_pos(ch, v_make(1, 2, 3, 7), v_make(1, 0, 0, 0)));
  vec4f out = v_zero();
  ASSERT_TRUE(get_sound_3d_pos(ch, out));
  EXPECT_EQ(v_getx(out), 1.0f);
  EXPECT_EQ(v_getz(out), 3.0f);
  EXPECT_EQ(v_getw(out), 1.0f);
  EXPECT_TRUE(set_listener_3d_factors(1, 1, 1));
  EXPECT_TRUE(set_listener_pos(v_make(0, 0, 0, 1), v_zero(), v_make(0, 0, 1, 0), v_make(0, 1, 0, 0)));
  apply_3d_sound();
  // A freed channel has no position and leaves the output alone.
  ASSERT_TRUE(stop_sound(ch));
  // The nines stand out from a real position, so they show that the failed call wrote nothing.
  vec4f keep = v_make(9, 9, 9, 9);
  EXPECT_FALSE(get_sound_3d_pos(ch, keep));
  EXPECT_EQ(v_getx(keep), 9.0f);
  EXPECT_EQ(v_getw(keep), 9.0f);
}

}  // namespace
