// The living world through the real module on a small rolling world: monsters
// moving over the torus and over the land, their fights with the player and the
// towers, spells' damage, the spawn triggers and the switch, mana ownership with the
// gatherers, and a world saved and loaded with all of them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "core/streams.h"
#include "core/timer.h"
#include "core/torus.h"
#include "core/visualLog.h"
#include "fx/commonFx.h"
#include "game/frameCompose.h"
#include "game/gameobjLink.h"
#include "game/universe.h"
#include "gameobj_api/gameobjApi.h"
#include "render/d3dRender.h"
#include "script_env.h"
#include "world/hmData.h"
#include "world/worldScript.h"

namespace {

using namespace HeightmapData;

// Rolling land: the height changes along x, so a crawler must follow it.
float land_at(int x, int z) { return 10 + 3 * std::sin(float(x) * 6.2831853f / 64.0f) + 0 * z; }

class LivingWorld : public qmscript::AppFolderTest {
 protected:
  SQVM* vm = nullptr;
  std::set<std::string> sounds;

  void SetUp() override {
    enter_app_folder("living");
    qmtest::write_file(dir + "gen/palettes.csv", "name,water\n");
    qmtest::write_file(dir + "gameModes/m/info.nut", "game_mode_info <- {}\n");
    qmtest::write_file(dir + "gen/main.nut",
                       "game_mode_info <- { title = \"T\" }\n"
                       "events <- []\n"
                       "function process_event(e) { if (typeof e == \"table\") events.append(e.event) }\n"
                       "function get_savegame_globals() { return {} }\n");
    init_timer();
    alloc_heightmap_data();
    HeightmapData::reset();
    for (int z = 0; z < HMAP_SIZE; ++z)
      for (int x = 0; x < HMAP_SIZE; ++x) hmap[hm_index(x, z)] = target_hmap[hm_index(x, z)] = land_at(x, z);
    reset_common_fx();
    set_error_message(nullptr);
    ASSERT_TRUE(load_gameobj_dll(QM_BIN_DIR "/gameobj.so"));
    ASSERT_TRUE(init_world_script("m")) << get_error_message();
    vm = get_world_script_vm();
    gameobj::remove_all_gameobj();
    make_player(128, 128);
    log_sound_events = true;
    clear_visual_log();
    cur_frame_color = v_zero();
  }
  void TearDown() override {
    log_sound_events = false;
    close_world_script();
    reset_common_fx();
    unload_gameobj_dll_and_sources();
    set_error_message(nullptr);
    leave_app_folder();
  }

  void make_player(float x, float z) {
    local_player = gameobj::create_player(v_make(x, 0, z, 1));
    static_cast<GameObj*>(local_player)->after_create();
  }
  // Moves the player (its eye stays over the land).
  static void put_player(float x, float z) {
    static_cast<GameObj*>(local_player)->control(0.05f, 0, nullptr, nullptr, 0);
    vec4f p = pos_of(local_player);
    vec4f move = v_make(x - v_getx(p), 0, z - v_getz(p), 0);
    static_cast<GameObj*>(local_player)->control(0.05f, 0, &move, nullptr, 0);
  }

  void script(const std::string& text) { ASSERT_TRUE(qmscript::run(vm, text)) << text << get_error_message(); }
  int int_of(const std::string& expr) {
    script("t_result <- " + expr);
    return sqbind::getGlobal<int>(vm, "t_result");
  }
  float float_of(const std::string& expr) {
    script("t_result <- (" + expr + ").tofloat()");
    return sqbind::getGlobal<float>(vm, "t_result");
  }
  static std::string at(float x, float z, float y = 0) {
    char b[96];
    std::snprintf(b, sizeof(b), "vec4f(%g, %g, %g, 1.0)", x, y, z);
    return b;
  }
  int spawn(const char* kind, float x, float z) { return int_of(std::string("spawn_monster(\"") + kind + "\", " + at(x, z) + ")"); }
  float health(int serial) { return float_of("get_object_health(" + std::to_string(serial) + ")"); }
  bool event_seen(const char* name) {
    return int_of(std::string("events.find(\"") + name + "\") != null ? 1 : 0") == 1;
  }

  // World steps as the program runs them; the traces of raised sounds are kept.
  void run(float seconds, const std::function<void()>& each = nullptr) {
    for (float t = 0; t < seconds; t += 0.05f) {
      update_common_fx(0.05f);
      gameobj::update_gameobj(0.05f);
      for (const auto& line : visual_log_lines) {
        std::string l = line.c_str();
        if (l.rfind("sound event '", 0) == 0) sounds.insert(l.substr(13, l.size() - 14));
      }
      clear_visual_log();
      if (each) each();
    }
  }

  static vec4f pos_of(BaseObject* o) {
    vec4f p = v_make(0, 0, 0, 1);
    if (o) static_cast<GameObj*>(o)->get_pos(p);
    return p;
  }
  static vec4f pos_of(int serial) { return pos_of(gameobj::get_gameobj_by_ser_id(serial)); }
  static float flat_dist(vec4f a, vec4f b) {
    vec4f d = wrap_torus(v_sub(a, b));
    return std::sqrt(v_getx(d) * v_getx(d) + v_getz(d) * v_getz(d));
  }
  static int live(DynArray<BaseObject*>& list) {
    int n = 0;
    for (BaseObject* o : list) n += !(o->flags & BaseObject::DESTROYED);
    return n;
  }
};

// Each kind, 18 units from the player across the world's x = 0 seam, closes in over
// the seam (never the long way round) and keeps to its height over the land.
TEST_F(LivingWorld, MonstersCrossTheSeamTowardThePlayerOverTheLand) {
  struct Case {
    const char* kind;
    bool crawls;
  } cases[] = {{"wyvern", false}, {"caterpillar", true}, {"bird", false}, {"LandMonster", true}};
  for (const Case& c : cases) {
    put_player(6, 128);
    int m = spawn(c.kind, 248, 128);
    ASSERT_GT(m, 0) << c.kind;
    float start = flat_dist(pos_of(m), pos_of(local_player));
    ASSERT_NEAR(start, 14, 0.5f);
    bool crossed = false;
    run(4, [&] {
      vec4f p = pos_of(m);
      float x = v_getx(p), z = v_getz(p);
      ASSERT_TRUE(x >= 0 && x < 256 && z >= 0 && z < 256) << c.kind << " at " << x;
      ASSERT_TRUE(x > 200 || x < 20) << c.kind << " went the long way: " << x;
      crossed = crossed || x < 20;
      float ground = gameobj::get_land_height(x, z);
      if (c.crawls) ASSERT_NEAR(v_gety(p), ground, 0.01f) << c.kind << " off the land at x " << x;
      else ASSERT_GE(v_gety(p), ground + 0.4f) << c.kind << " below the land at x " << x;
    });
    EXPECT_LT(flat_dist(pos_of(m), pos_of(local_player)), 5) << c.kind;
    EXPECT_TRUE(crossed) << c.kind;
    gameobj::remove_all_monsters();
    run(0.05f);
  }
}

// A kind the world script names wrongly, or a position that is no position, is refused.
TEST_F(LivingWorld, ScriptRefusesUnknownKindsAndBadNumbers) {
  for (const char* text : {"spawn_monster(\"dragon\", vec4f(1, 0, 1, 1))", "set_monster_spawn(\"bird\", -1)",
                           "create_mana_ball(vec4f(1, 0, 1, 1), 0)", "set_monster_spawn(\"slime\", 1)"})
    EXPECT_NE(qmscript::error_of(vm, text), "") << text;
  EXPECT_EQ(gameobj::count_alive_monsters(), 0);
}

// A monster beside the player strikes it: health drops, the frame flashes, the hit is
// heard; beaten to nothing the player is carried back to its castle and healed.
TEST_F(LivingWorld, MonsterNextToThePlayerHurtsIt) {
  EXPECT_FLOAT_EQ(float_of("get_player_health()"), 100);
  spawn("caterpillar", 129.5f, 128);
  run(0.5f);
  float h = float_of("get_player_health()");
  EXPECT_LT(h, 100);
  EXPECT_GT(v_getx(cur_frame_color), 0.3f) << "red flash";
  EXPECT_TRUE(sounds.count("player_hit"));
  EXPECT_TRUE(sounds.count("start_combat"));

  // A castle far off; the fight goes on until the player is beaten.
  script("create_castle(" + at(40, 40, 12) + ")");
  run(20);
  vec4f p = pos_of(local_player);
  EXPECT_TRUE(event_seen("player_beaten"));
  EXPECT_LT(flat_dist(p, v_make(40, 0, 40, 1)), 20) << "carried toward the castle";
  EXPECT_GT(float_of("get_player_health()"), 60);
}

// A monster in a tower's range is shot until it dies; one far away is left alone.
TEST_F(LivingWorld, TowerShootsMonstersInRangeToDeath) {
  put_player(128, 40);  // far from the fight
  int tower = int_of("build_guard_tower(" + at(128, 128) + ")");
  ASSERT_GT(tower, 0);
  EXPECT_EQ(live(GuardTower_list), 1);
  EXPECT_EQ(surface[hm_index(128, 128)].groundType(), GT_HOUSE) << "the tower's cells";
  int near = spawn("wyvern", 148, 128), far = spawn("caterpillar", 128, 230);
  EXPECT_FLOAT_EQ(health(near), 60);
  bool shotAt = false;
  run(8, [&] { shotAt = shotAt || (health(near) > 0 && health(near) < 60); });
  EXPECT_TRUE(shotAt);
  EXPECT_EQ(health(near), -1) << "shot dead";
  EXPECT_TRUE(event_seen("monster_killed"));
  EXPECT_FLOAT_EQ(health(far), 90) << "out of range";
  EXPECT_GT(health(tower), 0);
  EXPECT_EQ(gameobj::count_alive_monsters(), 1);
}

// Monsters wear a tower down when nothing shoots them first.
TEST_F(LivingWorld, MonstersWearATowerDown) {
  put_player(128, 20);
  int tower = int_of("build_guard_tower(" + at(128, 128) + ")");
  float full = health(tower);
  for (int i = 0; i < 4; ++i) spawn("caterpillar", 126 + float(i), 126);
  run(1);
  EXPECT_LT(health(tower), full);
}

// Spells' damage hurts the monsters within the radius only, and nothing else.
TEST_F(LivingWorld, DamageInRadiusHurtsMonstersOnly) {
  put_player(128, 20);
  int tower = int_of("build_guard_tower(" + at(60, 60) + ")");
  int a = spawn("bird", 250, 128), b = spawn("bird", 30, 128), c = spawn("wyvern", 2, 128);
  // From x = 1 across the seam: the bird at 250 is 7 away, the one at 30 is 29 away.
  float ya = v_gety(pos_of(a));
  EXPECT_EQ(int_of("damage_monsters(" + at(1, 128, ya) + ", 10.0, 5.0)"), 2);
  EXPECT_FLOAT_EQ(health(a), 15);
  EXPECT_FLOAT_EQ(health(b), 20);
  EXPECT_FLOAT_EQ(health(c), 55);
  EXPECT_EQ(int_of("damage_monsters(" + at(60, 60, 18) + ", 10.0, 1000.0)"), 0);
  EXPECT_FLOAT_EQ(health(tower), 250);
  EXPECT_EQ(int_of("damage_monsters(" + at(1, 128, ya) + ", 10.0, 1000.0)"), 2);
  run(0.05f);
  EXPECT_EQ(gameobj::count_alive_monsters(), 1);
  EXPECT_TRUE(sounds.count("bird_hit"));
}

// The world's triggers summon monsters near the player at their rate up to the cap;
// the switch stops them and remove_all_monsters clears the world.
TEST_F(LivingWorld, SpawnTriggersTheSwitchAndTheCount) {
  put_player(100, 100);
  script("set_monster_spawn(\"bird\", 600)");
  EXPECT_EQ(live(TimeTrigger_list), 1);
  run(1);
  int n = gameobj::count_alive_monsters();
  EXPECT_GE(n, 3);
  EXPECT_EQ(n, live(BirdMonster_list));
  for (BaseObject* o : BirdMonster_list) {
    float d = flat_dist(pos_of(o), pos_of(local_player));
    EXPECT_TRUE(d > 25 && d < 61) << d;  // a ring round the player, still on the way in
  }
  run(10);
  EXPECT_EQ(gameobj::count_alive_monsters(), 16) << "the cap";

  gameobj::remove_all_monsters();
  EXPECT_EQ(gameobj::count_alive_monsters(), 0);
  gameobj::toggle_monster_spawn();  // off
  run(2);
  EXPECT_EQ(gameobj::count_alive_monsters(), 0);
  gameobj::toggle_monster_spawn();  // on again
  run(1);
  EXPECT_GT(gameobj::count_alive_monsters(), 0);

  // A rate of 0 takes the kind's trigger away.
  script("set_monster_spawn(\"bird\", 0)");
  run(0.05f);
  EXPECT_EQ(live(TimeTrigger_list), 0);
}

// The switch turned on in a world without triggers gives it some of every kind.
TEST_F(LivingWorld, SwitchOnInAQuietWorldAddsTriggers) {
  gameobj::toggle_monster_spawn();
  EXPECT_EQ(live(TimeTrigger_list), 0);
  gameobj::toggle_monster_spawn();
  EXPECT_EQ(live(TimeTrigger_list), 3);
}

// Claimed balls count toward the player's mana; a claimed ball summons its gatherer;
// a gatherer killed by monsters frees its ball and the mana is lost.
TEST_F(LivingWorld, ManaOwnershipFollowsClaimsAndGatherers) {
  put_player(20, 20);
  int b1 = int_of("create_mana_ball(" + at(128, 128) + ", 40.0)");
  int b2 = int_of("create_mana_ball(" + at(128, 200) + ", 60.0)");  // out of the fight
  ASSERT_GT(b1, 0);
  ASSERT_GT(b2, 0);
  EXPECT_EQ(int_of("get_owned_mana()"), 0);
  EXPECT_EQ(int_of("claim_mana(" + at(127, 128) + ") ? 1 : 0"), 1);
  EXPECT_EQ(int_of("get_owned_mana()"), 40);
  // An owned ball is not taken again; the other one is out of reach from there.
  EXPECT_EQ(int_of("claim_mana(" + at(127, 128) + ") ? 1 : 0"), 0);
  EXPECT_EQ(int_of("claim_mana(" + at(128, 175) + ") ? 1 : 0"), 1);
  EXPECT_EQ(int_of("get_owned_mana()"), 100);

  run(1.5f);
  EXPECT_EQ(live(ManaGatherer_list), 2);
  EXPECT_TRUE(sounds.count("gatherer_summon"));
  EXPECT_TRUE(sounds.count("claim_mana"));

  // Caterpillars at the first ball kill its gatherer.
  for (int i = 0; i < 4; ++i) spawn("caterpillar", 128 + float(i % 2), 126 + float(i / 2));
  run(15, [&] {
    if (live(ManaGatherer_list) < 2) gameobj::remove_all_monsters();
  });
  EXPECT_EQ(live(ManaGatherer_list), 1);
  EXPECT_TRUE(sounds.count("gatherer_death"));
  EXPECT_TRUE(event_seen("gatherer_killed"));
  EXPECT_EQ(int_of("get_owned_mana()"), 60) << "the freed ball's mana is lost";
}

class LivingSaves : public LivingWorld {
 protected:
  MemoryOutputStream saved;
  void save() {
    saved.data.clear();
    saved.pos = 0;
    gameobj::save_gameobjs(saved);
  }
  void load(const char* data, int size) {
    gameobj::remove_all_gameobj();
    MemoryInputStream in(data, size);
    gameobj::load_gameobjs(in);
    local_player = Player_list.size() ? Player_list[0] : nullptr;
  }
};

// A world saved with its monsters, tower, trigger and claimed ball with its gatherer
// comes back with each of them where and as it was, and goes on living.
TEST_F(LivingSaves, WorldComesBackWithItsLivingObjects) {
  put_player(60, 60);
  int w = spawn("wyvern", 200, 200), c = spawn("caterpillar", 210, 200), b = spawn("bird", 220, 200);
  int tower = int_of("build_guard_tower(" + at(30, 200) + ")");
  int ball = int_of("create_mana_ball(" + at(62, 60) + ", 50.0)");
  script("claim_mana(" + at(62, 60) + ")");
  run(1.5f);
  ASSERT_EQ(live(ManaGatherer_list), 1);
  script("set_monster_spawn(\"wyvern\", 1)");
  vec4f at_c = pos_of(c);
  script("damage_monsters(" + at(v_getx(at_c), v_getz(at_c), v_gety(at_c)) + ", 1.0, 30.0)");
  float hw = health(w), hc = health(c), hb = health(b);
  ASSERT_FLOAT_EQ(hc, 60);
  vec4f pw = pos_of(w), pc = pos_of(c);
  int mana = int_of("get_owned_mana()");
  ASSERT_GE(mana, 50);

  save();
  load(saved.data.data, saved.data.size());
  EXPECT_EQ(live(WyvernMonster_list), 1);
  EXPECT_EQ(live(LandMonster_list), 1);
  EXPECT_EQ(live(BirdMonster_list), 1);
  EXPECT_EQ(live(GuardTower_list), 1);
  EXPECT_EQ(live(ManaBall_list), 1);
  EXPECT_EQ(live(ManaGatherer_list), 1);
  EXPECT_EQ(live(TimeTrigger_list), 1);
  EXPECT_FLOAT_EQ(health(w), hw);
  EXPECT_FLOAT_EQ(health(c), hc);
  EXPECT_FLOAT_EQ(health(b), hb);
  EXPECT_FLOAT_EQ(health(tower), 250);
  EXPECT_EQ(v_getx(pos_of(w)), v_getx(pw));
  EXPECT_EQ(v_getz(pos_of(c)), v_getz(pc));
  EXPECT_EQ(int_of("get_owned_mana()"), mana) << "the ball's owner came back";
  EXPECT_GT(ball, 0);

  // It goes on: the monsters move, no second gatherer is summoned.
  run(1);
  EXPECT_GT(flat_dist(pos_of(c), pc), 0.5f);
  EXPECT_EQ(live(ManaGatherer_list), 1);
}

// A damaged world file is refused with the stream's error wherever it is cut or
// spoiled, never a crash; a clean load after it still works.
TEST_F(LivingSaves, DamagedFilesAreRefused) {
  spawn("wyvern", 200, 200);
  int_of("build_guard_tower(" + at(30, 200) + ")");
  int_of("create_mana_ball(" + at(62, 60) + ", 50.0)");
  script("set_monster_spawn(\"bird\", 3)");
  save();
  std::vector<char> good(saved.data.data, saved.data.data + saved.data.size());
  int refused = 0;
  for (size_t cut = 0; cut < good.size(); cut += 5) {
    try {
      load(good.data(), int(cut));
    } catch (const StreamIOException&) {
      ++refused;
    } catch (const sqbind::SquirrelError&) {
      ++refused;
    }
  }
  EXPECT_EQ(refused, int((good.size() + 4) / 5));
  // Every float of the objects' fields spoiled to NaN in turn: refused or loaded
  // with finite positions, never garbage.
  for (size_t at4 = 8; at4 + 16 <= good.size(); ++at4) {
    std::vector<char> bad = good;
    float nan = NAN;
    std::memcpy(&bad[at4], &nan, 4);
    try {
      load(bad.data(), int(bad.size()));
    } catch (const StreamIOException&) {
      continue;
    } catch (const sqbind::SquirrelError&) {
      continue;
    }
    for (DynArray<BaseObject*>* list : {&WyvernMonster_list, &GuardTower_list, &ManaBall_list})
      for (BaseObject* o : *list) {
        vec4f p = pos_of(o);
        ASSERT_TRUE(std::isfinite(v_getx(p)) && std::isfinite(v_gety(p)) && std::isfinite(v_getz(p))) << at4;
        if (list != &ManaBall_list) ASSERT_GT(health(o->serialId), 0) << at4;  // NaN fails this too
      }
    run(0.05f);  // and the world steps on
  }
  load(good.data(), int(good.size()));
  EXPECT_EQ(live(WyvernMonster_list), 1);
  EXPECT_EQ(live(TimeTrigger_list), 1);
}

}  // namespace
