// Our world script (data/gen/main.nut) with the ramps and masks present, as the game
// runs it: water and lava, ground types by height and slope, surface types and ramp
// colours; generation repeats exactly for a seed.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "core/allocator.h"
#include "core/paths.h"
#include "core/timer.h"
#include "core/visualLog.h"
#include "fx/fxRamps.h"
#include "squirrel/sqbind.h"
#include "world/hmData.h"
#include "world/hmMask.h"
#include "world/worldScript.h"

namespace {

using namespace HeightmapData;

// Runs the world script for chosen seeds and kinds and checks the grids it fills. The fixture
// points app_path at the source tree and starts the script; generate then sets cur_world and the
// seed, and the tests count cells or compare hashes of the grids. The grids are global, so a test
// must read or hash one world before it generates the next.
uint64_t grid_hash() {
  uint64_t h = 14695981039346656037ull;
  auto mix = [&](const void* data, size_t size) {
    const unsigned char* p = static_cast<const unsigned char*>(data);
    // FNV-1a: xor, then multiply, so the order of the bytes counts too; the unsigned product wraps
    // modulo 2^64.
    for (size_t i = 0; i < size; ++i) h = (h ^ p[i]) * 1099511628211ull;
  };
  mix(hmap, sizeof(float) * HMAP_CELLS);
  mix(surface, sizeof(Surface) * HMAP_CELLS);
  mix(water, sizeof(Water) * HMAP_CELLS);
  return h;
}

class GameWorldContent : public testing::Test {
 protected:
  // Receives sizeof(app_path) bytes, so it must be at least as large as app_path.
  char savedAppPath[260];
  void SetUp() override {
    std::memcpy(savedAppPath, app_path, sizeof(app_path));
    std::snprintf(app_path, sizeof(app_path), "%s/data/", QM_SOURCE_DIR);
    init_timer();
    alloc_heightmap_data();
    init_fx_ramps();  // lists the ramp classes, as the effects' start-up does
    add_world_script_binding(WSB_MAPS, bind_hmap_mask);
    set_error_message(nullptr);
    ASSERT_TRUE(init_world_script("story")) << get_error_message();
  }
  void TearDown() override {
    close_world_script();
    set_error_message(nullptr);
    std::memcpy(app_path, savedAppPath, sizeof(app_path));
  }
  void generate(uint64_t seed, const char* kind = nullptr) {
    SQVM* vm = get_world_script_vm();
    if (kind) {
      sqbind::SqObject w = sqbind::newTable(vm, 2);
      w.newSlot("kind", kind);
      w.newSlot("seed", int(seed));
      sqbind::setGlobal(vm, "cur_world", w);
    } else {
      // Without this the script would still find the kind and seed of an earlier call.
      sqbind::clearGlobal(vm, "cur_world");
    }
    game_rnd_seed = seed;
    generate_world("game");
    ASSERT_STREQ(get_error_message(), "") << seed;
  }
};

TEST_F(GameWorldContent, TheScriptSeesRampsAndMasks) {
  SQVM* vm = get_world_script_vm();
  for (const char* name : {"ColorRamp", "FloatRamp", "HmapMask", "apply_water_mask", "repaint_land"}) {
    // The root table and the fetched value are left on the VM stack, so each pass needs its own
    // restore.
    sqbind::StackRestore restore(vm);
    sq_pushroottable(vm);
    sq_pushstring(vm, name, -1);
    EXPECT_TRUE(SQ_SUCCEEDED(sq_get(vm, -2))) << name;
  }
}

TEST_F(GameWorldContent, WorldsHaveWaterGroundBySlopeAndSurfaces) {
  for (const char* kind : {"hills", "mountains", "islands", "mesas", "volcanic", "marsh"}) {
    generate(4242, kind);
    // Low values mean steep. The mask is heap memory that this test must free with dlfree.
    HmapMask* flat = hmap_mask_from_slope();
    int wet = 0, steep = 0, steepRock = 0, sand = 0;
    std::set<int> surfaces;
    for (int i = 0; i < HMAP_CELLS; ++i) {
      const Surface& s = surface[i];
      wet += water[i].depth > 0;
      surfaces.insert(s.surfaceType());
      sand += s.groundType() == GT_SAND;
      // Steep, away from houses (which flatten and repaint their own cells).
      if (flat->cells[i] < 0.5f && s.groundType() != GT_HOUSE && !(s.marks() & MARK_HOUSE)) {
        ++steep;
        steepRock += s.groundType() == GT_ROCK;
      }
    }
    dlfree(flat);
    EXPECT_GT(wet, 200) << kind;
    EXPECT_GT(sand, 0) << kind;
    EXPECT_GE(surfaces.size(), 2u) << kind;
    EXPECT_TRUE(surfaces.count(ST_GRASS) || surfaces.count(ST_ASH)) << kind;
    EXPECT_GT(steep, 0) << kind;
    // Integer arithmetic: 15 steep cells give 15 * 9 / 10 = 13, so at least 14 must be rock.
    EXPECT_GT(steepRock, steep * 9 / 10) << kind << " " << steepRock << "/" << steep;
  }
}

TEST_F(GameWorldContent, VolcanicWorldsHaveLavaInTheirCraters) {
  int lava = 0;
  // Tries seeds 31, 62, 93 and 124, stopping after the first world with a negative depth.
  for (uint64_t seed = 1; seed <= 4 && lava == 0; ++seed) {
    generate(seed * 31, "volcanic");
    for (int i = 0; i < HMAP_CELLS; ++i) lava += water[i].depth < 0;
  }
  EXPECT_GT(lava, 0);
}

TEST_F(GameWorldContent, SameSeedSameWorldOtherSeedOtherWorld) {
  generate(1234567);
  uint64_t a = grid_hash();
  // This run starts on the grids the first one left, so leftovers that alter the result show up as
  // another hash.
  generate(1234567);
  EXPECT_EQ(grid_hash(), a);
  generate(7654321);
  EXPECT_NE(grid_hash(), a);
}

TEST_F(GameWorldContent, ReloadedScriptMakesTheSameWorld) {
  generate(99, "islands");
  uint64_t a = grid_hash();
  ASSERT_TRUE(world_script_vm.reloadScripts(true));
  // Must follow the reload and precede generate, so that the functions looked up are the reloaded
  // script's.
  lookup_world_script_functions();
  generate(99, "islands");
  EXPECT_EQ(grid_hash(), a);
}

}  // namespace
