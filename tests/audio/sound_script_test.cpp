// The sound script: bound functions and constants, binding and raising events,
// load errors, script errors, hot reload, 3-D event sounds on the torus and
// music chaining.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "audio/audio.h"
#include "audio/sound.h"
#include "audio/soundScript.h"
#include "audio_fixture.h"
#include "core/randomGen.h"
#include "core/visualLog.h"
#include "game/frameCompose.h"
#include "game/gameMode.h"
#include "script_env.h"

namespace {

using audiotest::LogMark;
using audiotest::wait_for;

// Runs small Squirrel scripts through the sound script layer in a temporary program folder and
// checks the globals they leave behind. start() writes a script and passes it to
// init_sound_script, which runs it and binds the functions of its events table into sound_events;
// play_sound_event then calls a bound function and plays the channel it returns. Failures are read
// from get_error_message, script variables from sound_script_vm. Audio must be open before a
// script starts, since scripts load their sounds as they run.
const char* const BASE_SCRIPT = R"(
s3d <- load_sample("sound/a.wav", 4, SNDF_3D)
s2d <- load_sample("sound/a.wav", 2, 0)
flags <- [SNDF_3D, SNDF_LOOP]
first_rnd <- game_rnd()
chained <- 0
chain_calls <- 0
function do_music_chaining(stream) { ::chained = stream; ::chain_calls++ }
events <- {
  use_portal = @() get_channel(::s2d)
  portal_appears = @() get_channel(::s3d)
  fireball_hit = function() { local c = get_channel(::s3d); set_channel_volume(c, 0.5); return c }
  enter_world = @() 0
  player_hit = function() {}
  start_combat = function() { throw "boom" }
}
)";

// Each test gets a fresh folder with two sounds: a.wav lasts 1 s and short.wav about 50 ms (1102
// frames at 22050 Hz), so it can end or loop within a test.
class SoundScript : public qmscript::AppFolderTest {
 protected:
  void SetUp() override {
    enter_app_folder("soundscript");
    std::filesystem::create_directories(dir + "sound");
    audiotest::write_wav(dir + "sound/a.wav", 22050);
    audiotest::write_wav(dir + "sound/short.wav", 1102);
    ASSERT_TRUE(init_sound(true));
    set_error_message(nullptr);
    // Event sounds go to the image nearest this point, so the expected 3-D positions are worked
    // out from x = 10, z = 0.
    camera_prev_target = v_make(10, 0, 0, 1);
    log_sound_events = false;
  }
  void TearDown() override {
    close_sound_script();
    close_sound();
    set_error_message(nullptr);
    log_sound_events = false;
    leave_app_folder();
  }
  // Writes the script with a modification time that differs from every earlier one.
  void write(const std::string& text) { write_stamped("sound/sound.nut", text); }
  // False does not mean that nothing was bound: a script whose sound files are missing also gives
  // false, yet its events work.
  bool start(const std::string& text) {
    write(text);
    return init_sound_script("sound/sound.nut");
  }
  int global(const char* name) { return sqbind::getGlobal<int>(sound_script_vm.vm, name); }
  std::string error() { return get_error_message(); }
};

TEST_F(SoundScript, BindsEventsAndWarnsOfTheMissingOnes) {
  LogMark mark;
  // An event without a function is a logged warning, not a failure: the start still returns true
  // and the error line stays empty.
  ASSERT_TRUE(start(BASE_SCRIPT));
  EXPECT_EQ(error(), "");
  EXPECT_EQ(script_samples.num, 2);
  EXPECT_FALSE(sound_events[0].isNull());
  EXPECT_TRUE(sound_events[33].isNull());
  std::string log = mark.since();
  EXPECT_NE(log.find("warning: no sound for event 'land_moving'"), std::string::npos);
  EXPECT_EQ(log.find("warning: no sound for event 'use_portal'"), std::string::npos);
  // Constants and the script's own generator.
  sqbind::SqObject flags = sqbind::getGlobal<sqbind::SqObject>(sound_script_vm.vm, "flags");
  EXPECT_EQ(flags.getSlot<int>(0), 1);
  EXPECT_EQ(flags.getSlot<int>(1), 2);
}

TEST_F(SoundScript, GeneratorStartsFromTheGameSeedAndKeepsItsOwnState) {
  game_rnd_seed = 0x123456789ull;
  // rnd_next advances its argument, so after the one call below this copy holds the state that the
  // script's generator should have reached with its single game_rnd().
  uint64_t copy = game_rnd_seed;
  ASSERT_TRUE(start(BASE_SCRIPT));
  EXPECT_EQ(global("first_rnd"), int(rnd_next(copy) & 0x7fffffffu));
  EXPECT_EQ(game_rnd_seed, 0x123456789ull);
  EXPECT_EQ(sound_rnd_state, copy);
}

TEST_F(SoundScript, PlayingEventsByIdAndName) {
  ASSERT_TRUE(start(BASE_SCRIPT));
  unsigned ch = play_sound_event("use_portal");
  ASSERT_NE(ch, 0u);
  EXPECT_TRUE(is_sound_playing(ch));
  // Fetching a channel runs the event's function without starting playback, so the volume set by
  // the script can be read while the channel is silent.
  unsigned fresh = get_sound_event_channel(20 + 2);  // fireball_hit, not yet played
  ASSERT_NE(fresh, 0u);
  EXPECT_FALSE(is_sound_playing(fresh));
  float v = 0;
  BASS_ChannelGetAttribute(fresh, BASS_ATTRIB_VOL, &v);
  EXPECT_EQ(v, 0.5f);
  // Returning 0 is how a script function says there is no sound; like an unknown name, it leaves
  // the error line empty.
  EXPECT_EQ(play_sound_event(1), 0u);          // enter_world returns 0
  EXPECT_EQ(play_sound_event("Use_portal"), 0u);  // names are case-sensitive
  EXPECT_EQ(play_sound_event("no_such_event"), 0u);
  EXPECT_EQ(error(), "");
}

TEST_F(SoundScript, OutOfRangeIdsAndTheEventTrace) {
  ASSERT_TRUE(start(BASE_SCRIPT));
  log_sound_events = true;
  clear_visual_log();
  // Ids out of range return before the trace, so the visual log stays empty even with logging on.
  EXPECT_EQ(get_sound_event_channel(50), 0u);
  EXPECT_EQ(get_sound_event_channel(-1), 0u);
  EXPECT_EQ(visual_log_lines.num, 0);
  LogMark mark;
  EXPECT_EQ(get_sound_event_channel("land_moving"), 0u);  // unbound still traced
  ASSERT_EQ(visual_log_lines.num, 1);
  EXPECT_STREQ(visual_log_lines[0].str, "sound event 'land_moving'");
  EXPECT_NE(mark.since().find("sound event 'land_moving'"), std::string::npos);
  clear_visual_log();
}

TEST_F(SoundScript, EventErrorsShowOnTheErrorLineAndPlayNothing) {
  ASSERT_TRUE(start(BASE_SCRIPT));
  // The result is converted to an integer handle; a function without a return value gives nothing
  // to convert, and the error names that conversion.
  EXPECT_EQ(play_sound_event("player_hit"), 0u);  // returns nothing
  EXPECT_EQ(error(), "Error in sound script:\nsq_get*() failed (type error)");
  set_error_message(nullptr);
  // A script error was logged with its call stack; the line names the failed call.
  EXPECT_EQ(play_sound_event("start_combat"), 0u);
  EXPECT_EQ(error(), "Error in sound script:\nSqFunc<> call failed");
}

TEST_F(SoundScript, MissingFilesAreListedOnceAndTheRestWorks) {
  // The two bad loads stand before the rest of the script, so its events are bound only if a
  // failed load lets the script run on.
  ASSERT_FALSE(start(std::string("load_sample(\"sound/x.wav\", 1, 0)\nload_music(\"sound/y.ogg\", 0.0)\n") +
                     BASE_SCRIPT));
  EXPECT_EQ(error(), "Error in sound script:\nCan't load sound files:\nsound/x.wav\nsound/y.ogg\n");
  EXPECT_NE(play_sound_event("use_portal"), 0u);
  EXPECT_EQ(script_samples.num, 2);
}

TEST_F(SoundScript, ScriptFailuresAtStartLeaveEveryEventUnbound) {
  struct Case {
    const char* text;
    const char* expect;
  };
  // The three cases fail at different stages: compiling, looking up the events table after the
  // script has run, and running the top-level code.
  const Case cases[] = {
      {"events <- {", "Error in sound script:\n"},
      {"x <- 1", "Error in sound script:\n"},  // no events table
      {"throw \"bad start\"", "bad start"},
  };
  for (const Case& c : cases) {
    LogMark mark;
    set_error_message(nullptr);
    EXPECT_FALSE(start(c.text)) << c.text;
    EXPECT_NE(error().find(c.expect), std::string::npos) << error();
    EXPECT_EQ(error().rfind("Error in sound script:\n", 0), 0u);
    for (int id = 0; id < NUM_SOUND_EVENTS; ++id) EXPECT_TRUE(sound_events[id].isNull());
    if (std::strcmp(c.text, "x <- 1") == 0) {
      EXPECT_NE(mark.since().find("getGlobal 'events' failed"), std::string::npos);
    }
    close_sound_script();
  }
}

TEST_F(SoundScript, ReloadRebindsAndReplacesTheSounds) {
  ASSERT_TRUE(start(BASE_SCRIPT));
  unsigned oldSample = script_samples[0];
  unsigned oldChannel = play_sound_event("use_portal");
  // A reload that runs clears the error line, as the next one shows, so this marker surviving
  // proves that the unchanged file was skipped.
  set_error_message("stale");
  reload_sound_script();  // nothing changed: nothing happens
  EXPECT_EQ(error(), "stale");

  write(std::string(BASE_SCRIPT) + "events.enter_world <- @() get_channel(::s2d)\n");
  reload_sound_script();
  EXPECT_EQ(error(), "");
  // Still 2 and not 4: a reload drops the old samples instead of adding to them.
  EXPECT_EQ(script_samples.num, 2);
  BASS_SAMPLE info;
  EXPECT_FALSE(BASS_SampleGetInfo(oldSample, &info));  // freed with its channels
  EXPECT_FALSE(is_sound_playing(oldChannel));
  EXPECT_NE(play_sound_event(1), 0u);

  // A failed reload keeps the bindings; the error line shows why.
  write("events <- {");
  reload_sound_script();
  EXPECT_EQ(error().rfind("Error in sound script:\n", 0), 0u);
  EXPECT_FALSE(sound_events[1].isNull());
  // The old sounds are gone although the new text did not compile, so a binding that was kept has
  // no loaded sample behind it.
  EXPECT_EQ(script_samples.num, 0);
}

TEST_F(SoundScript, ThreeDEventsArePlacedAtTheNearestImage) {
  ASSERT_TRUE(start(BASE_SCRIPT));
  struct Case {
    float x, z, wantX, wantZ;
  };
  // The world repeats every 256 units. From x = 10, 250 is 240 away but its image 250 - 256 = -6
  // is 16 away, so -6 is used; 138 is exactly 128 away and stays; -300 becomes -44. On z the
  // distance is taken from 0, so 250 again gives -6.
  const Case cases[] = {{250, 7, -6, 7}, {138, 7, 138, 7}, {10, 250, 10, -6}, {-300, 0, -44, 0}};
  for (const Case& c : cases) {
    unsigned ch = play_sound_event(3 - 1, v_make(c.x, 5, c.z, 1), v_zero());  // portal_appears
    ASSERT_NE(ch, 0u);
    vec4f p;
    ASSERT_TRUE(get_sound_3d_pos(ch, p));
    EXPECT_EQ(v_getx(p), c.wantX) << c.x;
    EXPECT_EQ(v_gety(p), 5.0f);
    EXPECT_EQ(v_getz(p), c.wantZ) << c.z;
    stop_sound(ch);
  }
  // Stopped sounds stay listed until update_3d_sounds looks at them, so the list is emptied here
  // to count from zero.
  active_3d_sounds.clear();
  EXPECT_EQ(play_sound_event(1, v_make(1, 1, 1, 1), v_zero()), 0u);  // enter_world: nothing
  EXPECT_EQ(active_3d_sounds.num, 0);
}

TEST_F(SoundScript, TrackedSoundsFollowTheListenerAndGoneOnesAreDropped) {
#ifdef __SANITIZE_ADDRESS__
  // Known fault, fixed separately: when a fade-out ends on a sample channel, the
  // streaming thread reads the channel it has just freed (service_channel after
  // update_slides). Remove this skip with that fix.
  GTEST_SKIP() << "heap-use-after-free on the audio streaming thread";
#endif
  ASSERT_TRUE(start(BASE_SCRIPT));
  unsigned a = play_sound_event(2, v_make(250, 0, 0, 1), v_zero());  // placed at -6
  unsigned b = play_sound_event(2, v_make(20, 0, 0, 1), v_zero());
  unsigned c = play_sound_event(2, v_make(30, 0, 0, 1), v_zero());
  ASSERT_EQ(active_3d_sounds.num, 3);
  stop_sound(a);  // a sample channel is freed when stopped
  update_3d_sound(c, v_make(-100, 0, 0, 1), v_zero());  // near 10: -100 stays
  update_3d_sound(0, v_zero(), v_zero());
  // The listener moves to x = 200 and the live sounds move to their images nearest it: b from 20
  // to 276, 76 away, and c from -100 to 156, 44 away. The stopped a is dropped from the list in
  // this call, not earlier.
  update_3d_sounds(v_make(200, 0, 0, 1));
  ASSERT_EQ(active_3d_sounds.num, 2);
  EXPECT_EQ(active_3d_sounds[0], c);  // the last moved into the gap
  EXPECT_EQ(active_3d_sounds[1], b);
  vec4f p;
  ASSERT_TRUE(get_sound_3d_pos(b, p));
  EXPECT_EQ(v_getx(p), 276.0f);
  ASSERT_TRUE(get_sound_3d_pos(c, p));
  EXPECT_EQ(v_getx(p), 156.0f);

  // The list empties at once, but the channels may take a moment to fall silent, hence the wait
  // below.
  stop_world_sounds();
  EXPECT_EQ(active_3d_sounds.num, 0);
  EXPECT_TRUE(wait_for([&] { return !is_sound_playing(b) && !is_sound_playing(c); }, 500));
}

TEST_F(SoundScript, MusicChainingCallsTheScriptWithTheLatestStream) {
  ASSERT_TRUE(start(BASE_SCRIPT));
  update_music_chaining();
  EXPECT_EQ(global("chain_calls"), 0);
  sound_stream_to_chain = 41;
  sound_stream_to_chain = 42;  // two ends before a look: the later one counts
  update_music_chaining();
  // Zero means that no stream is waiting; clearing it lets each noticed end reach the script once.
  EXPECT_EQ(sound_stream_to_chain, 0u);
  EXPECT_EQ(global("chain_calls"), 1);
  EXPECT_EQ(global("chained"), 42);
  update_music_chaining();
  EXPECT_EQ(global("chain_calls"), 1);
}

TEST_F(SoundScript, ChainedMusicEndingReachesTheScript) {
  ASSERT_TRUE(start(std::string(BASE_SCRIPT) + "track <- load_chained_music(\"sound/short.wav\")\n"));
  int track = global("track");
  ASSERT_NE(track, 0);
  EXPECT_EQ(script_streams.num, 1);
  play_sound(unsigned(track), true);
  // The end of the stream only sets this variable; the script is called later, from
  // update_music_chaining, so the test polls for it first.
  ASSERT_TRUE(wait_for([] { return sound_stream_to_chain != 0; }));
  update_music_chaining();
  EXPECT_EQ(global("chained"), track);
}

TEST_F(SoundScript, ChainingErrorsShowOnTheErrorLine) {
  ASSERT_TRUE(start(std::string(BASE_SCRIPT) + "function do_music_chaining(s) { throw \"no next track\" }\n"));
  sound_stream_to_chain = 7;
  update_music_chaining();
  EXPECT_EQ(error(), "Error in sound script:\nSqFunc<> call failed");
}

TEST_F(SoundScript, LoopedMusicFromTheScriptKeepsPlaying) {
  ASSERT_TRUE(start(std::string(BASE_SCRIPT) + "music <- load_music(\"sound/short.wav\", 0.01)\n"));
  unsigned m = unsigned(global("music"));
  play_sound(m, true);
  // The file lasts about 50 ms, so still playing after 300 ms means that it has gone back to its
  // loop point several times.
  audiotest::sleep_ms(300);
  EXPECT_TRUE(is_sound_playing(m));
}

TEST(SoundScriptShipped, TheGameScriptLoadsEverySoundAndBindsEveryEvent) {
  char saved[260];
  std::memcpy(saved, app_path, sizeof(app_path));
  // Loads the script and sounds of the build's own program folder. app_path is global, so the
  // saved path is put back at the end.
  std::snprintf(app_path, sizeof(app_path), "%s/", QM_BIN_DIR);
  ASSERT_TRUE(init_sound(true));
  set_error_message(nullptr);
  EXPECT_TRUE(init_sound_script("sound/sound.nut"));
  EXPECT_EQ(std::string(get_error_message()), "");
  for (int id = 0; id < NUM_SOUND_EVENTS; ++id) EXPECT_FALSE(sound_events[id].isNull()) << sound_event_name[id];
  for (int id = 0; id < NUM_SOUND_EVENTS; ++id) {
    // Playing every event catches functions that bind but then fail or return no channel.
    unsigned ch = play_sound_event(id);
    EXPECT_NE(ch, 0u) << sound_event_name[id];
  }
  EXPECT_EQ(std::string(get_error_message()), "");
  close_sound_script();
  close_sound();
  std::memcpy(app_path, saved, sizeof(app_path));
}

}  // namespace
