// The audio layer over OpenAL Soft's null output: start-up, samples and streams
// from memory, attributes and slides, 3-D positions and the end, free and loop syncs.
#include <gtest/gtest.h>

#include <atomic>

#include "audio/audio.h"
#include "audio_fixture.h"

namespace {

using audiotest::make_wav;
using audiotest::sleep_ms;
using audiotest::wait_for;

// A plain TEST, because the fixture's SetUp would already have started the library.
TEST(AudioLayerStart, VersionAndCallsBeforeInit) {
  // Only the high word of the version is compared, so a different revision in the low word still
  // passes.
  EXPECT_EQ(BASS_GetVersion() >> 16, DWORD(BASSVERSION));
  EXPECT_FALSE(BASS_ChannelPlay(1, TRUE));
  EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_INIT);
  std::vector<uint8_t> w = make_wav(100);
  EXPECT_EQ(BASS_SampleLoad(TRUE, w.data(), 0, DWORD(w.size()), 1, 0), 0u);
  EXPECT_FALSE(BASS_Free());
}

// Gives each test a freshly started library and closes it again. TearDown runs before the members
// are destroyed, so wav outlives the streams that read from its memory.
class AudioLayer : public testing::Test {
 protected:
  // Device -1 is the default one. BASS_DEVICE_3D is needed by the tests that load 3-D samples, and
  // a failed assertion here keeps the test body from running.
  void SetUp() override { ASSERT_TRUE(BASS_Init(-1, 44100, BASS_DEVICE_3D, nullptr, nullptr)); }
  void TearDown() override { BASS_Free(); }
  std::vector<uint8_t> wav = make_wav(2205);  // 0.1 s
  // Passes the whole file image, header included, and returns 0 on failure. The sound data alone
  // is 2205 * 2 = 4410 bytes, and that is what lengths and positions count.
  HSTREAM stream(DWORD flags = 0) {
    return BASS_StreamCreateFile(TRUE, wav.data(), 0, wav.size(), flags);
  }
};

TEST_F(AudioLayer, SecondInitFails) {
  EXPECT_FALSE(BASS_Init(-1, 44100, 0, nullptr, nullptr));
  EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ALREADY);
}

// The braces run in a child process, so the library is started there and std::exit runs the exit
// handlers while it is still open. A crash during that clean-up would replace the code 100.
TEST(AudioLayerStartDeathTest, ExitWithTheLibraryRunningKeepsTheExitCode) {
  EXPECT_EXIT(
      {
        BASS_Init(-1, 44100, BASS_DEVICE_3D, nullptr, nullptr);
        std::exit(100);
      },
      testing::ExitedWithCode(100), "");
}

TEST(AudioLayerStart, WithoutThreeDThereAreNoThreeDSounds) {
  ASSERT_TRUE(BASS_Init(-1, 44100, 0, nullptr, nullptr));
  std::vector<uint8_t> w = make_wav(100);
  EXPECT_EQ(BASS_SampleLoad(TRUE, w.data(), 0, DWORD(w.size()), 1, BASS_SAMPLE_3D), 0u);
  EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_NO3D);
  EXPECT_FALSE(BASS_Set3DFactors(1, 1, 1));
  // The same data loads without the 3-D flag, which shows that the flag alone caused the refusal
  // above.
  EXPECT_NE(BASS_SampleLoad(TRUE, w.data(), 0, DWORD(w.size()), 1, 0), 0u);
  // There is no fixture here to close the library, and leaving it open would make the next
  // BASS_Init fail.
  EXPECT_TRUE(BASS_Free());
}

TEST_F(AudioLayer, SampleFromMemoryDescribesItselfAndLimitsPlaybacks) {
  // The 2 is the highest number of simultaneous playbacks, which the channel requests below run
  // into.
  HSAMPLE s = BASS_SampleLoad(TRUE, wav.data(), 0, DWORD(wav.size()), 2, BASS_SAMPLE_3D);
  ASSERT_NE(s, 0u);
  BASS_SAMPLE info{};
  ASSERT_TRUE(BASS_SampleGetInfo(s, &info));
  EXPECT_EQ(info.freq, 22050u);
  EXPECT_EQ(info.chans, 1u);
  EXPECT_EQ(info.length, 2205u * 2);
  EXPECT_EQ(info.max, 2u);
  EXPECT_EQ(info.origres, 16u);
  // Neither channel is ever played: handing one out is enough to use up one of the two places.
  HCHANNEL a = BASS_SampleGetChannel(s, FALSE), b = BASS_SampleGetChannel(s, FALSE);
  EXPECT_NE(a, 0u);
  EXPECT_NE(b, 0u);
  EXPECT_NE(a, b);
  // Both busy, no override rule: no third playback.
  EXPECT_EQ(BASS_SampleGetChannel(s, FALSE), 0u);
  EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_NOCHAN);
  // With one, a busy playback makes way.
  info.flags |= BASS_SAMPLE_OVER_VOL;
  // info is only a copy, so the added flag has no effect until it is written back.
  ASSERT_TRUE(BASS_SampleSetInfo(s, &info));
  // Makes b quieter than a, which keeps its default volume, so the override rule has a definite
  // choice.
  BASS_ChannelSetAttribute(b, BASS_ATTRIB_VOL, 0.1f);
  HCHANNEL c = BASS_SampleGetChannel(s, FALSE);
  EXPECT_NE(c, 0u);
  EXPECT_EQ(BASS_ChannelIsActive(b), DWORD(BASS_ACTIVE_STOPPED));
  // A stopped channel and a dead handle both read as stopped; the error code shows that b no
  // longer exists.
  EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_HANDLE);  // the quietest one went
  // TRUE accepts only a new channel, so the override rule does not help while both places are
  // taken.
  EXPECT_EQ(BASS_SampleGetChannel(s, TRUE), 0u);
  // Freeing the sample takes its channels with it.
  EXPECT_TRUE(BASS_SampleFree(s));
  // a is used because it survived the override; b was already gone before the sample was freed.
  EXPECT_FALSE(BASS_ChannelPlay(a, TRUE));
  EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_HANDLE);
}

TEST_F(AudioLayer, BadDataAndWrongHandlesFail) {
  const char junk[] = "not a sound file at all";
  EXPECT_EQ(BASS_SampleLoad(TRUE, junk, 0, sizeof(junk), 1, 0), 0u);
  EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_FILEFORM);
  EXPECT_EQ(BASS_StreamCreateFile(FALSE, "/nonexistent/x.wav", 0, 0, 0), 0u);
  EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_FILEOPEN);
  HSAMPLE s = BASS_SampleLoad(TRUE, wav.data(), 0, DWORD(wav.size()), 1, 0);
  // The handle is valid but of the wrong kind, unlike the zero handle on the next line.
  EXPECT_FALSE(BASS_StreamFree(s));  // a sample is no stream
  EXPECT_FALSE(BASS_ChannelPlay(0, TRUE));
}

TEST_F(AudioLayer, SampleChannelPlaysToItsEndAndIsFreed) {
  HSAMPLE s = BASS_SampleLoad(TRUE, wav.data(), 0, DWORD(wav.size()), 1, 0);
  HCHANNEL ch = BASS_SampleGetChannel(s, FALSE);
  ASSERT_TRUE(BASS_ChannelPlay(ch, FALSE));
  EXPECT_EQ(BASS_ChannelIsActive(ch), DWORD(BASS_ACTIVE_PLAYING));
  // A position of -1 means the call failed, so this waits until the channel has been freed by
  // itself and not merely until it falls silent.
  ASSERT_TRUE(wait_for([&] { return BASS_ChannelGetPosition(ch, BASS_POS_BYTE) == QWORD(-1); }));
  EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_HANDLE);
  // The sample gives a new playback afterwards.
  EXPECT_NE(BASS_SampleGetChannel(s, FALSE), 0u);
}

TEST_F(AudioLayer, StreamFromMemoryLengthPositionAndConversions) {
  HSTREAM h = stream(BASS_SAMPLE_FLOAT);
  ASSERT_NE(h, 0u);
  // The float flag makes each sample 4 bytes although the WAV stores 2, so the length is 8820
  // bytes.
  EXPECT_EQ(BASS_ChannelGetLength(h, BASS_POS_BYTE), 2205u * 4);
  EXPECT_DOUBLE_EQ(BASS_ChannelBytes2Seconds(h, 2205 * 4), 0.1);
  // 0.05 s is 1102.5 frames at 22050 Hz; the result is rounded down to whole frames, 1102 * 4 =
  // 4408 bytes.
  EXPECT_EQ(BASS_ChannelSeconds2Bytes(h, 0.05), QWORD(1102) * 4);
  EXPECT_TRUE(BASS_ChannelSetPosition(h, 1000 * 4, BASS_POS_BYTE));
  EXPECT_EQ(BASS_ChannelGetPosition(h, BASS_POS_BYTE), 1000u * 4);
  // Frame 3000 lies past the 2205 frames of the stream, so the seek is refused.
  EXPECT_FALSE(BASS_ChannelSetPosition(h, 3000 * 4, BASS_POS_BYTE));
  EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_POSITION);
  // Playing moves the heard position on and stops at the end.
  ASSERT_TRUE(BASS_ChannelPlay(h, TRUE));
  ASSERT_TRUE(wait_for([&] { return BASS_ChannelIsActive(h) == BASS_ACTIVE_STOPPED; }));
  // Unlike a sample's channel, a stream survives its end: the handle stays valid and reports the
  // end position.
  EXPECT_EQ(BASS_ChannelGetPosition(h, BASS_POS_BYTE), 2205u * 4);
  // Pause and resume.
  ASSERT_TRUE(BASS_ChannelPlay(h, TRUE));
  EXPECT_TRUE(BASS_ChannelPause(h));
  EXPECT_EQ(BASS_ChannelIsActive(h), DWORD(BASS_ACTIVE_PAUSED));
  // FALSE resumes from the paused position; TRUE would start again from the beginning.
  EXPECT_TRUE(BASS_ChannelPlay(h, FALSE));
  EXPECT_EQ(BASS_ChannelIsActive(h), DWORD(BASS_ACTIVE_PLAYING));
}

TEST_F(AudioLayer, PlayWithoutRestartGoesOnWhilePlaying) {
  std::vector<uint8_t> longWav = make_wav(22050);
  HSTREAM h = BASS_StreamCreateFile(TRUE, longWav.data(), 0, longWav.size(), 0);
  ASSERT_TRUE(BASS_ChannelPlay(h, TRUE));
  // Waits until more than 2000 frames, about 0.09 s, have been heard, so that a restart shows
  // clearly as a smaller position.
  ASSERT_TRUE(wait_for([&] { return BASS_ChannelGetPosition(h, BASS_POS_BYTE) > 2000u * 2; }));
  QWORD before = BASS_ChannelGetPosition(h, BASS_POS_BYTE);
  ASSERT_TRUE(BASS_ChannelPlay(h, FALSE));
  EXPECT_GE(BASS_ChannelGetPosition(h, BASS_POS_BYTE), before);
  ASSERT_TRUE(BASS_ChannelPlay(h, TRUE));
  // Holds as long as the check follows the restart faster than those 2000 frames can play again.
  EXPECT_LT(BASS_ChannelGetPosition(h, BASS_POS_BYTE), before);
}

TEST_F(AudioLayer, AttributesAndSlides) {
  std::vector<uint8_t> longWav = make_wav(22050);
  HSTREAM h = BASS_StreamCreateFile(TRUE, longWav.data(), 0, longWav.size(), 0);
  float v = 0;
  ASSERT_TRUE(BASS_ChannelGetAttribute(h, BASS_ATTRIB_VOL, &v));
  // Exact comparison works for 1, 0.5 and -0.25, which a float holds exactly; the end of the slide
  // is compared with a tolerance.
  EXPECT_EQ(v, 1.0f);
  EXPECT_TRUE(BASS_ChannelSetAttribute(h, BASS_ATTRIB_VOL, 0.5f));
  EXPECT_TRUE(BASS_ChannelSetAttribute(h, BASS_ATTRIB_PAN, -0.25f));
  BASS_ChannelGetAttribute(h, BASS_ATTRIB_VOL, &v);
  EXPECT_EQ(v, 0.5f);
  BASS_ChannelGetAttribute(h, BASS_ATTRIB_PAN, &v);
  EXPECT_EQ(v, -0.25f);
  // An unknown attribute number is refused.
  EXPECT_FALSE(BASS_ChannelSetAttribute(h, 99, 1.0f));

  ASSERT_TRUE(BASS_ChannelPlay(h, TRUE));
  ASSERT_TRUE(BASS_ChannelSlideAttribute(h, BASS_ATTRIB_VOL, 0.2f, 60));
  EXPECT_TRUE(BASS_ChannelIsSliding(h, BASS_ATTRIB_VOL));
  ASSERT_TRUE(wait_for([&] { return !BASS_ChannelIsSliding(h, BASS_ATTRIB_VOL); }));
  BASS_ChannelGetAttribute(h, BASS_ATTRIB_VOL, &v);
  EXPECT_FLOAT_EQ(v, 0.2f);
  // Reaching an ordinary target volume leaves the channel playing, in contrast to the slide to -1
  // below.
  EXPECT_EQ(BASS_ChannelIsActive(h), DWORD(BASS_ACTIVE_PLAYING));
  // A slide to -1 stops the channel when it ends.
  ASSERT_TRUE(BASS_ChannelSlideAttribute(h, BASS_ATTRIB_VOL, -1.0f, 30));
  EXPECT_EQ(BASS_ChannelIsActive(h), DWORD(BASS_ACTIVE_PLAYING));
  // The limit of 500 ms, after a slide of 60 ms, stays within the one-second tone, so a stop seen
  // in time comes from the slide and not from the end of the sound.
  EXPECT_TRUE(wait_for([&] { return BASS_ChannelIsActive(h) == BASS_ACTIVE_STOPPED; }, 500));
}

TEST_F(AudioLayer, ThreeDPositionsFactorsAndAttributes) {
  HSAMPLE s = BASS_SampleLoad(TRUE, wav.data(), 0, DWORD(wav.size()), 1, BASS_SAMPLE_3D);
  HCHANNEL ch = BASS_SampleGetChannel(s, FALSE);
  // All six components differ, so a swapped axis or a mix-up of position and velocity would show.
  BASS_3DVECTOR p{1, 2, 3}, v{4, 5, 6}, got{}, gotv{};
  ASSERT_TRUE(BASS_ChannelSet3DPosition(ch, &p, nullptr, &v));
  ASSERT_TRUE(BASS_ChannelGet3DPosition(ch, &got, nullptr, &gotv));
  EXPECT_EQ(got.x, 1);
  EXPECT_EQ(got.z, 3);
  EXPECT_EQ(gotv.y, 5);
  BASS_3DVECTOR q{7, 8, 9};
  ASSERT_TRUE(BASS_ChannelSet3DPosition(ch, &q, nullptr, nullptr));  // velocity kept
  BASS_ChannelGet3DPosition(ch, &got, nullptr, &gotv);
  EXPECT_EQ(got.x, 7);
  EXPECT_EQ(gotv.x, 4);
  // -1 leaves mode, angles and outside volume as they were.
  ASSERT_TRUE(BASS_ChannelSet3DAttributes(ch, -1, 5.0f, 50.0f, -1, -1, -1.0f));
  // The start values differ from the expected ones, so a getter that writes nothing is noticed;
  // mode starts at 9 because BASS_3DMODE_NORMAL is 0.
  DWORD mode = 9, ia = 0;
  float mn = 0, mx = 0, ov = 0;
  ASSERT_TRUE(BASS_ChannelGet3DAttributes(ch, &mode, &mn, &mx, &ia, nullptr, &ov));
  EXPECT_EQ(mode, DWORD(BASS_3DMODE_NORMAL));
  EXPECT_EQ(mn, 5.0f);
  EXPECT_EQ(mx, 50.0f);
  EXPECT_EQ(ia, 360u);
  EXPECT_EQ(ov, 1.0f);
  ASSERT_TRUE(BASS_Set3DFactors(2.0f, 0.5f, -1.0f));
  float d = 0, r = 0, dp = 0;
  ASSERT_TRUE(BASS_Get3DFactors(&d, &r, &dp));
  EXPECT_EQ(d, 2.0f);
  EXPECT_EQ(r, 0.5f);
  // The negative factor passed above means "leave unchanged", so the Doppler factor still has its
  // default of 1.
  EXPECT_EQ(dp, 1.0f);
  BASS_3DVECTOR lp{10, 0, 0}, lv{}, lf{0, 0, 1}, lt{0, 1, 0}, out{};
  ASSERT_TRUE(BASS_Set3DPosition(&lp, &lv, &lf, &lt));
  // Changes to 3-D settings take effect only when they are applied.
  BASS_Apply3D();
  ASSERT_TRUE(BASS_Get3DPosition(&out, nullptr, nullptr, nullptr));
  EXPECT_EQ(out.x, 10);
  // A channel without 3-D has no position.
  HSTREAM flat = stream();
  // The device supports 3-D, but this stream was opened without the flag, and that is what
  // decides.
  EXPECT_FALSE(BASS_ChannelGet3DPosition(flat, &got, nullptr, nullptr));
  EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_NO3D);
}

// The counters are atomic because the callbacks may run on another thread than the test. loopTo is
// plain: it is set before the sync is registered and only read afterwards.
struct SyncLog {
  std::atomic<int> ends{0}, frees{0};
  std::atomic<void*> freedUser{nullptr};
  QWORD loopTo = 0;
};

void end_count(HSYNC, DWORD, DWORD, void* user) { static_cast<SyncLog*>(user)->ends++; }
void free_note(HSYNC, DWORD, DWORD, void* user) {
  SyncLog* log = static_cast<SyncLog*>(user);
  log->frees++;
  log->freedUser = user;
}
// As a mix-time end sync it runs when the mixer reaches the end, before that end is heard, so the
// seek continues the sound without a stop.
void seek_back(HSYNC, DWORD ch, DWORD, void* user) {
  SyncLog* log = static_cast<SyncLog*>(user);
  log->ends++;
  BASS_ChannelSetPosition(ch, log->loopTo, BASS_POS_BYTE);
}

TEST_F(AudioLayer, EndSyncRunsOnceAtTheEndAndFreeSyncOnFree) {
  SyncLog log;
  HSTREAM h = stream();
  ASSERT_NE(BASS_ChannelSetSync(h, BASS_SYNC_END | BASS_SYNC_MIXTIME, 0, end_count, &log), 0u);
  ASSERT_NE(BASS_ChannelSetSync(h, BASS_SYNC_FREE, 0, free_note, &log), 0u);
  ASSERT_TRUE(BASS_ChannelPlay(h, TRUE));
  ASSERT_TRUE(wait_for([&] { return BASS_ChannelIsActive(h) == BASS_ACTIVE_STOPPED; }));
  // No wait is needed: the mix-time callback ran before the stream was seen to stop.
  EXPECT_EQ(log.ends.load(), 1);
  EXPECT_EQ(log.frees.load(), 0);
  EXPECT_TRUE(BASS_StreamFree(h));
  // Checked without waiting, so the free callback must have finished by the time BASS_StreamFree
  // returns.
  EXPECT_EQ(log.frees.load(), 1);
  EXPECT_EQ(log.freedUser.load(), &log);
  EXPECT_FALSE(BASS_StreamFree(h));
}

TEST_F(AudioLayer, FreeSyncRunsForStreamsLeftAtShutDown) {
  SyncLog log;
  // The handles are not kept, so only the shutdown below can free these two streams.
  BASS_ChannelSetSync(stream(), BASS_SYNC_FREE, 0, free_note, &log);
  BASS_ChannelSetSync(stream(), BASS_SYNC_FREE, 0, free_note, &log);
  BASS_Free();
  EXPECT_EQ(log.frees.load(), 2);
  // Starts the library again so that TearDown finds it running, as after the other tests.
  ASSERT_TRUE(BASS_Init(-1, 44100, BASS_DEVICE_3D, nullptr, nullptr));
}

TEST_F(AudioLayer, EndSyncSeekingToALoopPointKeepsPlaying) {
  SyncLog log;
  HSTREAM h = stream();
  // From frame 1500 to 2205 a pass lasts 705 frames, about 0.03 s, so four ends come after roughly
  // 0.2 s.
  log.loopTo = 1500 * 2;  // near the end: each pass is short
  BASS_ChannelSetSync(h, BASS_SYNC_END | BASS_SYNC_MIXTIME, 0, seek_back, &log);
  ASSERT_TRUE(BASS_ChannelPlay(h, TRUE));
  ASSERT_TRUE(wait_for([&] { return log.ends.load() >= 4; }));
  EXPECT_EQ(BASS_ChannelIsActive(h), DWORD(BASS_ACTIVE_PLAYING));
  // After the first pass the heard position stays within the looped part.
  sleep_ms(150);
  QWORD pos = BASS_ChannelGetPosition(h, BASS_POS_BYTE);
  // The looped part runs from byte 3000 to byte 4410; a position below it would mean that the
  // stream had restarted from the beginning.
  EXPECT_GE(pos, log.loopTo);
  EXPECT_LE(pos, QWORD(2205 * 2));
}

TEST_F(AudioLayer, LoopFlagRepeatsTheWholeStreamAndOneTimeSyncsGo) {
  SyncLog log;
  HSTREAM h = stream(BASS_SAMPLE_LOOP);
  BASS_ChannelSetSync(h, BASS_SYNC_END | BASS_SYNC_MIXTIME | BASS_SYNC_ONETIME, 0, end_count, &log);
  ASSERT_TRUE(BASS_ChannelPlay(h, TRUE));
  sleep_ms(400);
  EXPECT_EQ(BASS_ChannelIsActive(h), DWORD(BASS_ACTIVE_PLAYING));
  // 400 ms covers about four passes of 0.1 s, yet the count is 1 because the one-time sync is
  // removed after its first run.
  EXPECT_EQ(log.ends.load(), 1);
  EXPECT_TRUE(BASS_ChannelStop(h));
  EXPECT_EQ(BASS_ChannelIsActive(h), DWORD(BASS_ACTIVE_STOPPED));
}

}  // namespace
