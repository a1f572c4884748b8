// The spells' effects on a small flat world through the real module: what each one
// does to the target heights, the water and lava and the objects of the world, what
// a cast costs and what it refuses.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <set>
#include <string>

#include "audio/soundScript.h"
#include "core/input.h"
#include "core/matrix44.h"
#include "core/timer.h"
#include "core/visualLog.h"
#include "fx/commonFx.h"
#include "fx/lightning.h"
#include "fx/trailFx.h"
#include "game/frameCompose.h"
#include "game/gameobjLink.h"
#include "game/universe.h"
#include "gameobj_api/gameobjApi.h"
#include "world/hmData.h"
#include "world/hmMorph.h"
#include "world/hmWater.h"
#include "world/worldScript.h"

namespace {

using namespace HeightmapData;

constexpr float GROUND = 10;  // the flat world's land height
// The tests aim here, far from the seam of the 256-cell torus, so an offset such as CX + 20 needs
// no wrapping.
constexpr int CX = 128, CZ = 128;

int test_mana = 0;
std::set<std::string> raised_sounds;  // the sound events traced since SetUp
// The module table holds plain function pointers, which can carry no state, so the amount passes
// through a global.
int owned_mana_stand_in() { return test_mana; }

// The first two tests call TearDown and SetUp themselves for each case, so the pair must work any
// number of times within one test. The helpers that the checks call are static, since those
// lambdas have no fixture of their own.
class SpellWorld : public ::testing::Test {
 public:
  // Public because the check lambdas reach it through a SpellWorld reference, which the derived
  // test classes could not do with a protected member.
  GameObj* player = nullptr;

 protected:
  // The module's own table entry, kept because some cases replace it; TearDown puts it back.
  gameobj::fn_ptr<GF_get_owned_mana> savedMana = nullptr;

  void SetUp() override {
    init_timer();
    alloc_heightmap_data();
    HeightmapData::reset();
    // Land and target start equal, so any later difference between them comes from a test or a
    // spell. The grass matters too: the fireball check expects it to turn to ash.
    for (int i = 0; i < HMAP_CELLS; ++i) {
      hmap[i] = target_hmap[i] = GROUND;
      surface[i].setSurfaceLayer(0xFF3E7A2Cu, ST_GRASS);
    }
    // The fluid step works with two grids. They are made equal here, and again after water is
    // edited by hand ahead of the steps.
    for (int i = 0; i < HMAP_CELLS; ++i) tmpw[i] = water[i];
    reset_common_fx();
    ASSERT_TRUE(load_gameobj_dll(QM_BIN_DIR "/gameobj.so"));
    gameobj::remove_all_gameobj();
    // The flag is set before the grid is built; the "not owned" case sets it the other way and has
    // to build the grid again.
    game_mode_has_universe = false;
    gameobj::init_spell_grid();  // a sandbox: every spell
    player = static_cast<GameObj*>(gameobj::create_player(v_make(CX, 0, CZ - 20, 1)));
    local_player = player;
    player->after_create();
    // Taken after the module is loaded, when the table holds its functions.
    savedMana = gameobj::get<GF_get_owned_mana>();
    log_sound_events = true;
    clear_visual_log();
    raised_sounds.clear();
    reset_input_frame();
  }
  void TearDown() override {
    // The table entry is restored and the objects are removed while the module is still loaded,
    // because the objects' code lives in it.
    gameobj::set<GF_get_owned_mana>(savedMana);
    log_sound_events = false;
    gameobj::remove_all_gameobj();
    reset_common_fx();
    unload_gameobj_dll_and_sources();
  }

  static int cell(int x, int z) { return hm_index(x, z); }
  static float target_at(int x, int z) { return target_hmap[cell(x, z)]; }
  static float depth_at(int x, int z) { return water[cell(x, z)].depth; }
  static vec4f centre() { return v_make(CX, GROUND, CZ, 1); }

  // World steps as the program runs them (land morph, fluids, effects, objects).
  static void run(float seconds) {
    // The step is fixed at 0.05, so four seconds make about 80 steps; rounding in the summed t can
    // shift the count by one.
    for (float t = 0; t < seconds; t += 0.05f) {
      // The land moves first, then the fluids over it, then effects and objects. A target height
      // changed by an object therefore reaches the land in the next step.
      updateHmap(0.05f);
      simWater(0.05f);
      update_common_fx(0.05f);
      gameobj::update_gameobj(0.05f);
      collect_sounds();
    }
  }
  // The on-screen log keeps only its last lines: the traces are gathered as they come.
  static void collect_sounds() {
    for (const auto& line : visual_log_lines) {
      std::string l = line.c_str();
      // The prefix with its opening quote is 13 characters long, and the closing quote is one
      // more. A trace of 24 characters for meteor_hit gives substr(13, 10), the bare name.
      if (l.rfind("sound event '", 0) == 0) raised_sounds.insert(l.substr(13, l.size() - 14));
    }
    clear_visual_log();
  }
  // A bowl of the radius round the centre, 2 deep, so that water gathers.
  static void dig_basin(float r) {
    for (int z = -int(r); z <= int(r); ++z)
      for (int x = -int(r); x <= int(r); ++x) {
        float d2 = float(x * x + z * z);
        // A paraboloid that meets the flat land at its rim: with r = 12 the middle lies at 8, a
        // cell 6 away at 10 - 2 * 0.75 = 8.5, and the edge at 10. Land and target are both set, or
        // the morph would fill the bowl again.
        if (d2 < r * r) hmap[cell(CX + x, CZ + z)] = target_hmap[cell(CX + x, CZ + z)] = GROUND - 2 * (1 - d2 / (r * r));
      }
  }
  static int live(DynArray<BaseObject*>& list) {
    int n = 0;
    // A list may still hold objects already marked as destroyed, so its size alone would count too
    // many.
    for (BaseObject* o : list) n += !(o->flags & BaseObject::DESTROYED);
    return n;
  }
  static int live_particles() {
    int n = 0;
    for (const ParticlePool* pool : {&glow_particles, &blend_particles})
      for (const FxParticle& p : pool->parts) n += p.life > 0;
    return n;
  }
  static bool sound_raised(const char* name) {
    // Gathers first, so sounds raised by a direct module call are found even when no run followed
    // it.
    collect_sounds();
    return raised_sounds.count(name) > 0;
  }
  // One grid holds both fluids: depth above zero is water, below zero lava. The result is the
  // total of the chosen one as a positive amount, summed in double because many small depths are
  // added.
  static float fluid_total(bool lava) {
    double s = 0;
    for (int i = 0; i < HMAP_CELLS; ++i) {
      float d = water[i].depth;
      if (lava ? d < 0 : d > 0) s += std::fabs(d);
    }
    return float(s);
  }

  // The left hand casts the spell, the camera at from looking along dir.
  void cast(int spell, vec4f from, vec4f dir) {
    // Hand 0 answers to the left button, so the press pushed below casts this spell.
    player->select_spell(0, spell);
    // The third axis is the view direction and the last row the eye. The first two axes stay the
    // world's x and y however the aim is tilted.
    Matrix44 cam = tm_make(v_make(1, 0, 0, 0), v_make(0, 1, 0, 0), dir, from);
    // The press has to be queued before control, which casts on it. The release and the frame
    // reset come after, so that no press is left over for the next cast.
    push_input_event(INPUT_BUTTON_DOWN, 1, 0, INPUT_LBUTTON, 0, 0);
    player->control(0.05f, 0, nullptr, &cam, 0);
    push_input_event(INPUT_BUTTON_UP, 1, 0, 0, 0, 0);
    reset_input_frame();
  }
  // From 20 units south of the centre and 10 above the land, aimed at the centre.
  void cast_at_centre(int spell) {
    vec4f from = v_make(CX, GROUND + 10, CZ - 20, 1);
    vec4f d = v_sub(centre(), from);
    // The offset (0, -10, 20) has length 22.36, which gives the unit direction (0, -0.447, 0.894):
    // downward and toward larger z.
    cast(spell, from, v_mul(d, 1.0f / v_getx(v_len3(v_make(v_getx(d), v_gety(d), v_getz(d), 0)))));
  }
};

bool house_near_centre() {
  // Searches a square of 9 by 9 cells, so a building passes wherever its house cells lie within 4
  // of the centre.
  for (int z = -4; z <= 4; ++z)
    for (int x = -4; x <= 4; ++x)
      if (surface[hm_index(CX + x, CZ + z)].groundType() == GT_HOUSE) return true;
  return false;
}

int spell_id(const char* name) { return gameobj::gameobj_id_by_name(name); }

// Each spell cast through the player's hand at the middle of the flat world, then
// four seconds of the world: the change the spell makes there.
TEST_F(SpellWorld, EachSpellChangesTheWorldAtItsTarget) {
  // before prepares the grids of a fresh world ahead of the cast; check runs after four seconds of
  // steps.
  struct Case {
    const char* spell;
    std::function<void()> before;
    std::function<void(SpellWorld&)> check;
  };
  auto nothing = [] {};
  Case cases[] = {
      {"HillSpell", nothing,
       [](SpellWorld&) {
         EXPECT_GT(target_at(CX, CZ), GROUND + 3) << "target raised at the centre";
         // The land only moves toward its target over time, so its bound is looser than the
         // target's.
         EXPECT_GT(hmap[cell(CX, CZ)], GROUND + 1) << "the land follows the target";
         EXPECT_FLOAT_EQ(target_at(CX + 12, CZ), GROUND) << "untouched beyond the radius";
       }},
      {"PitSpell", nothing,
       [](SpellWorld&) {
         EXPECT_LT(target_at(CX, CZ), GROUND - 3);
         EXPECT_LT(hmap[cell(CX, CZ)], GROUND - 1);
         EXPECT_FLOAT_EQ(target_at(CX, CZ + 12), GROUND);
       }},
      {"WaterSourceSpell", [] { dig_basin(12); },
       [](SpellWorld&) {
         EXPECT_EQ(live(WaterSource_list), 1);
         EXPECT_GT(fluid_total(false), 6.0f) << "water poured";
         // The source stands at the centre, so water 4 cells away must have been carried there by
         // the fluid steps.
         EXPECT_GT(depth_at(CX + 4, CZ), 0.0f) << "and flowed away from the source";
       }},
      {"FireballSpell", nothing,
       [](SpellWorld&) {
         EXPECT_LT(target_at(CX, CZ), GROUND - 0.5f) << "a crater";
         EXPECT_EQ(surface[cell(CX, CZ)].surfaceType(), ST_ASH) << "grass burnt";
         EXPECT_EQ(live(BurnEffect_list), 1) << "a fire burning";
         EXPECT_TRUE(sound_raised("fireball_hit"));
       }},
      {"WaterballSpell", [] { dig_basin(12); },
       [](SpellWorld&) { EXPECT_NEAR(fluid_total(false), 40.0f, 6.0f) << "the globe's water, less evaporation"; }},
      {"VolcanoSpell", nothing,
       [](SpellWorld&) {
         // Measured 3 cells off the middle, because the middle itself is sunk by the crater.
         EXPECT_GT(target_at(CX + 3, CZ), GROUND + 4) << "the cone";
         EXPECT_LT(target_at(CX, CZ), target_at(CX + 2, CZ)) << "with a crater on top";
         EXPECT_EQ(live(LavaSource_list), 1);
         EXPECT_GT(fluid_total(true), 1.0f) << "lava poured";
       }},
      {"FaultSpell", nothing,
       [](SpellWorld&) {
         // The aim runs north, the crack across it (east-west) through the centre.
         for (int dx : {-8, 0, 8}) EXPECT_LT(target_at(CX + dx, CZ), GROUND - 1.5f) << dx;
         EXPECT_GT(target_at(CX, CZ + 3), GROUND) << "the sides pushed up";
         EXPECT_FLOAT_EQ(target_at(CX + 20, CZ), GROUND) << "no crack past its end";
       }},
      {"MeteorSpell", nothing,
       [](SpellWorld&) {
         EXPECT_LT(target_at(CX, CZ), GROUND - 2) << "a deep crater";
         EXPECT_GT(target_at(CX + 8, CZ), GROUND) << "with a rim";
         EXPECT_TRUE(sound_raised("meteor_hit"));
       }},
      {"WaterSinkSpell",
       [] {
         for (int z = -8; z <= 8; ++z)
           for (int x = -8; x <= 8; ++x) water[cell(CX + x, CZ + z)].depth = tmpw[cell(CX + x, CZ + z)].depth = 0.3f;
       },
       [](SpellWorld&) {
         EXPECT_EQ(live(WaterSinkMissile_list), 1) << "the sink stays";
         float inner = 0;
         for (int z = -2; z <= 2; ++z)
           for (int x = -2; x <= 2; ++x) inner += depth_at(CX + x, CZ + z);
         // The 25 cells held 0.3 each, 7.5 in all; less than a quarter of that, 1.875, may remain,
         // though water from the wider pool keeps flowing in.
         EXPECT_LT(inner, 0.3f * 25 * 0.25f) << "and drains round it";
       }},
      {"ThunderstormSpell", nothing,
       [](SpellWorld&) {
         EXPECT_EQ(live(ThunderstormObject_list), 1);
         EXPECT_TRUE(sound_raised("thstorm_lightning")) << "striking";
         // Where the bolts fall is not fixed, so the whole square of 29 by 29 cells is searched
         // for lowered targets.
         int scorched = 0;
         for (int z = -14; z <= 14; ++z)
           for (int x = -14; x <= 14; ++x) scorched += target_at(CX + x, CZ + z) < GROUND - 0.1f;
         EXPECT_GT(scorched, 0) << "where the bolts struck";
       }},
      {"LightningSpell", nothing,
       [](SpellWorld&) {
         EXPECT_LT(target_at(CX, CZ), GROUND) << "a scorch where it struck";
         EXPECT_TRUE(sound_raised("lightning_cast"));
       }},
      {"HealingSpell",
       [] {
         for (int z = -3; z <= 3; ++z)
           for (int x = -3; x <= 3; ++x) {
             surface[cell(CX + x, CZ + z)].setSurfaceLayer(0xFF202020u, ST_ASH);
             // Only the target is lowered. It starts at 8, and the check wants it above 8.5, so
             // the spell must have raised it.
             target_hmap[cell(CX + x, CZ + z)] = GROUND - 2;
           }
       },
       [](SpellWorld&) {
         EXPECT_EQ(surface[cell(CX, CZ)].surfaceType(), ST_GRASS) << "ash greened";
         EXPECT_GT(target_at(CX, CZ), GROUND - 1.5f) << "the scar smoothed";
       }},
      {"GuardTowerSpell", nothing,
       [](SpellWorld&) {
         EXPECT_TRUE(house_near_centre()) << "the tower stands";
         EXPECT_NE(surface[cell(CX, CZ)].marks() & MARK_HOUSE, 0u);
       }},
      {"CastleSpell", nothing,
       [](SpellWorld& w) {
         EXPECT_EQ(live(CastleObject_list), 1);
         EXPECT_TRUE(house_near_centre());
         // Stops the check before the last entry is indexed, since an empty list would give index
         // -1.
         ASSERT_GT(CastleObject_list.size(), 0);
         // The castle's link names its owner, which must be the player made by this case's SetUp.
         EXPECT_EQ(static_cast<GameObj*>(CastleObject_list[CastleObject_list.size() - 1])->link.target, w.player);
       }},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.spell);
    // The framework has already run SetUp once before the body, so each case first tears that
    // world down. The last world is left to the framework's own TearDown.
    TearDown();
    SetUp();
    c.before();
    for (int i = 0; i < HMAP_CELLS; ++i) tmpw[i] = water[i];
    int id = spell_id(c.spell);
    ASSERT_GT(id, 0);
    cast_at_centre(id);
    DynArray<BaseObject*>* list = nullptr;
    // No step has run since the cast, so an object whose type name has the spell's id was made by
    // the cast itself.
    for (int i = 0; i < GAMEOBJ_LIST_COUNT; ++i)
      for (BaseObject* o : *gameobj_lists[i])
        if (gameobj::gameobj_id_by_name(o->getTypeName()) == id) list = gameobj_lists[i];
    EXPECT_NE(list, nullptr) << "the cast's spell object";
    // Counted after the cast, so particles it started at once do not pass the check; more must
    // appear during the steps. Bolts are added only to the later count.
    int before = live_particles();
    run(0.3f);
    EXPECT_GT(live_particles() + lightning_bolts.size(), before) << "an effect started";
    run(3.7f);
    c.check(*this);
  }
}

// The refusals: not owned, too little mana, nothing to aim at, a target that
// cannot take the spell. A refused cast starts nothing.
TEST_F(SpellWorld, RefusedCastsStartNothing) {
  // casts is the expected outcome, and aimUp replaces the aim at the centre with one straight up.
  struct Case {
    const char* name;
    const char* spell;
    std::function<void(SpellWorld&)> arrange;
    bool aimUp;
    bool casts;
  };
  auto none = [](SpellWorld&) {};
  Case cases[] = {
      {"owned hill", "HillSpell", none, false, true},
      {"not owned", "HillSpell",
       [](SpellWorld&) {
         game_mode_has_universe = true;
         gameobj::init_spell_grid();  // the story's start: "Use portal" only
       },
       false, false},
      {"mana below the cost", "HillSpell",
       [](SpellWorld&) {
         // With the next mana case this pins the hill's cost at 10: 9 is refused, while exactly 10
         // is enough.
         test_mana = 9;
         gameobj::set<GF_get_owned_mana>(&owned_mana_stand_in);
       },
       false, false},
      {"mana at the cost", "HillSpell",
       [](SpellWorld&) {
         test_mana = 10;
         gameobj::set<GF_get_owned_mana>(&owned_mana_stand_in);
       },
       false, true},
      {"aimed at the sky", "HillSpell", none, true, false},
      {"a fireball needs no land", "FireballSpell", none, true, true},
      {"castle on water", "CastleSpell",
       [](SpellWorld&) { water[cell(CX + 2, CZ)].depth = 0.5f; }, false, false},
      {"tower on a house", "GuardTowerSpell",
       [](SpellWorld&) { mark_rect(CX - 1, CZ - 1, CX + 1, CZ + 1, MARK_HOUSE, 0); }, false, false},
      {"claim mana without a mana ball", "ClaimManaSpell", none, false, false},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    int id = spell_id(c.spell);
    // Selected while the grid still owns every spell, so the "not owned" case meets a hand that
    // already held it. cast selects it again after arrange.
    player->select_spell(0, id);
    c.arrange(*this);
    if (c.aimUp) cast(id, v_make(CX, GROUND + 10, CZ, 1), v_make(0, 1, 0, 0));
    else cast_at_centre(id);
    int objects = 0;
    // Counted before any step, while a new spell object must still exist. The callback is a plain
    // function, so the counter travels through the pointer; the player accounts for one.
    gameobj::for_each_game_object([](BaseObject*, void* n) { ++*static_cast<int*>(n); }, &objects);
    EXPECT_EQ(objects > 1, c.casts) << "objects besides the player: " << objects - 1;
    run(4);
    // After four seconds a delayed effect would show as well, so a refused hill must leave the
    // target exactly as it was.
    if (!c.casts && std::string(c.spell) == "HillSpell") {
      EXPECT_FLOAT_EQ(target_at(CX, CZ), GROUND);
    }
  }
}

// The land and fluid functions of the module table, called as the program would.
TEST_F(SpellWorld, ModuleFunctionsShapeTargetsAndFluids) {
  // Hill and pit: a dome of the height at the centre, nothing at the radius.
  gameobj::create_hill(centre(), 6, 4);
  EXPECT_NEAR(target_at(CX, CZ), GROUND + 4, 1e-4f);
  EXPECT_FLOAT_EQ(target_at(CX + 6, CZ), GROUND);
  EXPECT_FLOAT_EQ(hmap[cell(CX, CZ)], GROUND) << "the land itself moves only with the steps";
  gameobj::create_hill(centre(), 6, -4);
  // A negative height digs by the same shape, so the two calls cancel out: 10 + 4 - 4.
  EXPECT_NEAR(target_at(CX, CZ), GROUND, 1e-4f);
  gameobj::create_hill(centre(), 0, 4);
  gameobj::create_hill(v_make(NAN, 0, 0, 1), 6, 4);
  gameobj::create_hill(centre(), 6, INFINITY);
  EXPECT_NEAR(target_at(CX, CZ), GROUND, 1e-4f) << "degenerate arguments change nothing";

  // The cone rises toward its middle; at the edge of the torus it wraps.
  gameobj::volcano_cone(v_make(1, 0, 1, 1), 8, 6);
  // The cone stands at x = 1, so x = 255 is 2 cells from its middle across the seam, well inside
  // the radius of 8.
  EXPECT_GT(target_at(255, 1), GROUND + 3) << "wrapped round x";
  EXPECT_GT(target_at(3, 1), target_at(6, 1));

  // Water over lava turns it to land; a globe holds its amount.
  water[cell(60, 60)].depth = -0.2f;
  gameobj::add_source_water(v_make(60, 0, 60, 1), 0.5f);
  // The 0.5 of water meets 0.2 of lava: that much of both becomes land, raising the target by 0.2,
  // and 0.3 of water is left.
  EXPECT_NEAR(water[cell(60, 60)].depth, 0.3f, 1e-5f);
  EXPECT_NEAR(target_hmap[cell(60, 60)], GROUND + 0.2f, 1e-5f);
  gameobj::add_water_globe(v_make(90, 0, 90, 1), 20);
  double sum = 0;
  for (int z = 70; z < 110; ++z)
    for (int x = 70; x < 110; ++x) sum += water[cell(x, z)].depth;
  // The window of 40 by 40 cells holds the whole globe and leaves out the water at (60, 60), so
  // the sum is the poured amount alone.
  EXPECT_NEAR(sum, 20.0, 1e-3);
  gameobj::add_source_lava(v_make(30, 0, 30, 1), -1);
  gameobj::add_source_lava(v_make(30, 0, 30, 1), NAN);
  EXPECT_EQ(water[cell(30, 30)].depth, 0.0f) << "no negative or NaN pours";
  gameobj::add_source_lava(v_make(30.5f, 0, 30, 1), 1);
  // x = 30.5 lies midway, so each cell gets half of the 1 poured, stored as a negative depth
  // because it is lava.
  EXPECT_NEAR(water[cell(30, 30)].depth, -0.5f, 1e-5f) << "split between the two cells";
  EXPECT_NEAR(water[cell(31, 30)].depth, -0.5f, 1e-5f);

  // A crack carved in two pieces digs each cell once.
  gameobj::carve_crack(v_make(150, 0, 200, 1), v_make(160, 0, 200, 1));
  float once = target_at(155, 200);
  EXPECT_LT(once, GROUND - 2);
  EXPECT_FLOAT_EQ(target_at(160, 200), GROUND) << "the end of a piece is the next one's";
  EXPECT_GT(target_at(155, 203), GROUND) << "the sides pushed up";
  gameobj::carve_crack(v_make(160, 0, 200, 1), v_make(170, 0, 200, 1));
  // The pieces share the point x = 160, which only the second one digs. Without that rule a crack
  // built up piece by piece would be deeper at every joint.
  EXPECT_FLOAT_EQ(target_at(155, 200), once) << "each cell carved once";
  EXPECT_LT(target_at(160, 200), GROUND - 2);
  EXPECT_FLOAT_EQ(target_at(175, 200), GROUND);

  // The fireball on water: steam, no fire.
  for (int z = -4; z <= 4; ++z)
    for (int x = -4; x <= 4; ++x) water[cell(200 + x, 60 + z)].depth = 1.0f;
  gameobj::apply_fireball(v_make(200, GROUND, 60, 1), 3);
  EXPECT_NEAR(water[cell(200, 60)].depth, 0.4f, 1e-5f);
  EXPECT_TRUE(sound_raised("fireball_hit_water"));

  // Lightning needs a target; without a creature in reach there is none.
  EXPECT_EQ(gameobj::pick_lightning_target(centre()), nullptr);
  int bolts = lightning_bolts.size();
  gameobj::cast_lightning(centre(), nullptr);
  EXPECT_EQ(lightning_bolts.size(), bolts);

  // simulate_water runs the fluid step: a lone cell spreads.
  water[cell(220, 220)].depth = 2;
  // The calls above changed water directly, so the second grid is brought level before the fluid
  // steps.
  for (int i = 0; i < HMAP_CELLS; ++i) tmpw[i] = water[i];
  for (int i = 0; i < 10; ++i) gameobj::simulate_water(0.05f);
  EXPECT_GT(water[cell(221, 220)].depth, 0.0f);
  gameobj::simulate_water(NAN);
}

// The natural volcano smokes and erupts; a water source with its life ends.
TEST_F(SpellWorld, SourcesPourAndEnd) {
  dig_basin(12);
  gameobj::add_water_source(centre());
  ASSERT_EQ(live(WaterSource_list), 1);
  run(2);
  float poured = fluid_total(false);
  EXPECT_GT(poured, 5.0f);
  run(30);
  // The source is gone after 32 seconds in all; the amount measured after 2 seconds shows that it
  // did pour before it ended.
  EXPECT_EQ(live(WaterSource_list), 0) << "the source runs dry after its life";

  // Placed well away from the bowl. Its lava source exists at once, before any step, while the two
  // sounds are looked for after a second.
  gameobj::add_magic_volcano(v_make(60, 0, 60, 1));
  EXPECT_EQ(live(LavaSource_list), 1);
  run(1);
  EXPECT_TRUE(sound_raised("volcano_explosion"));
  EXPECT_TRUE(sound_raised("volcano_eruption"));
}

}  // namespace
