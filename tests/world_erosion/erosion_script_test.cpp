// gen_droplet_erosion in a script VM: the table's keys, the reactions, onPeriod's
// schedule and errors, refused arguments, and the binding in the world script host.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/paths.h"
#include "core/visualLog.h"
#include "erosion_fixture.h"
#include "squirrel/sqbind.h"
#include "test_env.h"
#include "world/scriptMath.h"
#include "world/worldScript.h"

using namespace etest;
using HeightmapData::erosion_stats;

namespace {

// Runs script snippets in a VM and checks what gen_droplet_erosion did through the shared height
// and surface arrays, erosion_stats and script globals. Each test on this fixture gets its own VM
// over rolling land; run() turns success or failure into a string, so tests compare messages
// instead of catching exceptions. The last test uses the plain erosion fixture and goes through
// the world script host, with script files in a temporary folder. Its results come back through
// the global error message.
class ErosionScriptTest : public ErosionTest {
 protected:
  SQVM* vm = nullptr;
  void SetUp() override {
    // The base set-up comes first because it allocates the height grid that fill_heights writes.
    ErosionTest::SetUp();
    fill_heights(rolling);
    vm = sqbind::open_vm(1024);
    ASSERT_NE(vm, nullptr);
    bind_math_functions(vm);
    bind_erosion_functions(vm);
  }
  void TearDown() override { sqbind::close_vm(vm); }

  // The error running text raises, "" when it runs.
  std::string run(const std::string& text) {
    // Failure can arrive as a false return, a failed call status or a thrown SquirrelError; all
    // three end as returned text.
    try {
      if (!sqbind::compile_buffer(vm, text.c_str(), int(text.size()), "test.nut")) return "compile error";
      // The root table is the script's "this", the one argument sq_call counts. The call removes
      // it but leaves the compiled closure, which the sq_pop takes off.
      sq_pushroottable(vm);
      SQRESULT r = sq_call(vm, 1, SQFalse, SQTrue);
      sq_pop(vm, 1);
      if (SQ_FAILED(r)) {
        sqbind::rethrow_native_error(vm);
        return sqbind::SquirrelError(vm).message;
      }
      return "";
    } catch (const sqbind::SquirrelError& e) {
      return e.message;
    }
  }
  int global_int(const char* name) { return sqbind::getGlobal<int>(vm, name); }
};

TEST_F(ErosionScriptTest, TableKeysOverrideTheDefaults) {
  const Snapshot start = Snapshot::take();
  // Kr 0: the heights stay; a reaction given as arrays and vectors takes the red away.
  ASSERT_EQ(run("gen_droplet_erosion(200, { Kr = 0, reactionTime = 50,"
                "  reactions = [[[1, 0, 0, 0], vec4f(0, 0, 0, 0), 1.0]] })"),
            "");
  EXPECT_TRUE(start.sameHeights());
  int reddened = 0;
  // Counts cells whose red fell to 0, leaving out those that had none at the start.
  for (int i = 0; i < HMAP_CELLS; ++i) reddened += surface[i].color.r() == 0 && start.cells[i].color.r() != 0;
  EXPECT_GE(reddened, 200);

  // null params: the defaults erode.
  ASSERT_EQ(run("gen_droplet_erosion(200, null)"), "");
  // The snapshot still serves here, since the first run left the heights as they were.
  EXPECT_FALSE(start.sameHeights());
  // 200 and not 400: the count covers the latest call alone.
  EXPECT_EQ(erosion_stats.droplets, 200u);
}

// The expected calls are drops / periodStep rounded down, or 0 without a function or with a zero
// step.
struct PeriodCase {
  int drops, periodStep;
  bool withFunction;
  int calls;
};

class PeriodTest : public ErosionScriptTest, public testing::WithParamInterface<PeriodCase> {};

TEST_P(PeriodTest, OnPeriodRunsAfterEveryPeriodStepDroplets) {
  const PeriodCase& c = GetParam();
  // The counter is a root table slot, so the callback reaches it as ::calls and global_int can
  // read it afterwards.
  std::string text = "calls <- 0\ngen_droplet_erosion(" + std::to_string(c.drops) + ", { periodStep = " +
                     std::to_string(c.periodStep) +
                     (c.withFunction ? ", onPeriod = function() { ::calls++ } })" : " })");
  ASSERT_EQ(run(text), "");
  EXPECT_EQ(global_int("calls"), c.calls);
}

// With 10 drops and step 3 the calls follow droplets 3, 6 and 9, and the tenth completes no
// period. With 9 drops the last droplet still brings its call.
INSTANTIATE_TEST_SUITE_P(Cases, PeriodTest,
                         testing::Values(PeriodCase{10, 3, true, 3}, PeriodCase{9, 3, true, 3},
                                         PeriodCase{4, 1, true, 4}, PeriodCase{5, 10, true, 0},
                                         PeriodCase{5, 0, true, 0}, PeriodCase{10, 3, false, 0}));

TEST_F(ErosionScriptTest, FailingOnPeriodStopsTheErosionAndReachesTheCaller) {
  const Snapshot start = Snapshot::take();
  std::string error = run("calls <- 0\n"
                          "gen_droplet_erosion(50, { periodStep = 5, onPeriod = function() { ::calls++; throw \"stop\" } })");
  EXPECT_EQ(error, "SqFunc<> call failed");
  // 50 droplets in steps of 5 would give ten calls; a count of one shows that the first throw
  // ended the run.
  EXPECT_EQ(global_int("calls"), 1);
  EXPECT_FALSE(start.sameHeights());  // the first five droplets stay
}

TEST_F(ErosionScriptTest, BadArgumentsAreScriptErrorsThatChangeNothing) {
  const Snapshot start = Snapshot::take();
  // Each pair is a script and a fragment its error must contain.
  const char* cases[][2] = {
      {"gen_droplet_erosion(-1, null)", "must not be negative"},
      {"gen_droplet_erosion(10, 5)", "table or null"},
      {"gen_droplet_erosion(10, { Kq = \"x\" })", "not a number"},
      {"gen_droplet_erosion(10, { onPeriod = 3 })", "not a function"},
      {"gen_droplet_erosion(10, { reactions = 1 })", "must be an array"},
      {"gen_droplet_erosion(10, { reactions = [[1, 2]] })", "[reactants, products, rate]"},
      {"gen_droplet_erosion(10, { reactions = [[[65, 0, 0, 0], [0, 0, 0, 0], 1]] })", "above 64"},
      {"gen_droplet_erosion(10, { reactions = [[[1, 0, 0, 0], [0, 0, 0, 0], \"r\"]] })", "not a number"},
  };
  for (auto& c : cases) {
    std::string error = run(c[0]);
    // run() returns "" on success, so a call that is wrongly accepted fails this check too.
    EXPECT_NE(error.find(c[1]), std::string::npos) << c[0] << ": " << error;
  }
  EXPECT_TRUE(start.sameHeights());
}

// The world script host gives the script gen_droplet_erosion at the generation stage.
TEST_F(ErosionTest, WorldScriptErodesDuringGenerationAndReportsErrors) {
  char saved[260];
  // app_path is global to the process, so the whole buffer is kept and put back at the end.
  std::memcpy(saved, app_path, sizeof(app_path));
  std::string dir = qmtest::make_temp_dir("erosion") + "/";
  std::snprintf(app_path, sizeof(app_path), "%s", dir.c_str());
  qmtest::write_file(dir + "gen/palettes.csv", "name,water\ntest,0xFF102030\n");
  // The name picks the path: "game" erodes once, while "bad" goes on to a second call whose
  // callback throws after its first droplet.
  qmtest::write_file(dir + "gen/main.nut",
                     "game_mode_info <- { title = \"T\" }\n"
                     "function generate_world(name) {\n"
                     "  add_simplex_noise(0.0, 20.0, 4, 5, 0.5)\n"
                     "  gen_droplet_erosion(100, { Kq = 5 })\n"
                     "  if (name == \"bad\") gen_droplet_erosion(10, { onPeriod = function() { throw \"eroded badly\" },"
                     " periodStep = 1 })\n"
                     "}\n");
  add_world_script_binding(WSB_GENERATION, bind_erosion_functions);
  // Clears any earlier message, so the check after generate_world sees only errors from here on.
  set_error_message(nullptr);
  ASSERT_TRUE(init_world_script("test")) << get_error_message();
  generate_world("game");
  EXPECT_FALSE(has_error_message()) << get_error_message();
  EXPECT_EQ(erosion_stats.droplets, 100u);
  generate_world("bad");
  // The script error does not leave generate_world as an exception; it is stored behind the host's
  // heading.
  EXPECT_STREQ(get_error_message(), "Error in world gen script:\nSqFunc<> call failed");
  close_world_script();
  set_error_message(nullptr);
  std::memcpy(app_path, saved, sizeof(app_path));
}

}  // namespace
