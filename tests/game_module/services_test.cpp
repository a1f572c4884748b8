// Game-object services: destruction queue, proximity grid, spell and resource tables.
#include <gtest/gtest.h>

#include <cstring>

#include "gameobj_api/gameobjApi.h"
#include "game/scratchVM.h"
#include "game/universe.h"
#include "squirrel/sqbind.h"

namespace {

// Counts onDestroy calls, so a test can tell one destruction from two.
class CountingObject : public GameObj {
 public:
  int destroyed = 0;
  void onDestroy() override { ++destroyed; }
};

TEST(GameobjServices, DestroyQueuesOnceAndCallsOnDestroyOnce) {
  deleted_gameobjs.clear();
  CountingObject* obj = new CountingObject;
  EXPECT_EQ(obj->flags, 0);
  EXPECT_EQ(obj->serialId, 0);
  obj->destroy();
  // The repeated call must change nothing: the queue keeps its single entry and onDestroy is not
  // run again.
  obj->destroy();
  ASSERT_EQ(deleted_gameobjs.size(), 1);
  EXPECT_EQ(deleted_gameobjs[0], obj);
  EXPECT_EQ(obj->destroyed, 1);
  EXPECT_EQ(obj->flags, BaseObject::DESTROYED);

  WeakRef ref;
  ref.setTarget(obj);
  // The queue still holds the address of obj, so it is emptied before the delete leaves that
  // address dangling.
  deleted_gameobjs.clear();
  delete obj;
  EXPECT_EQ(ref.target, nullptr);
}

TEST(GameobjServices, DestroyingAnObjectDetachesItsScriptInstance) {
  create_scratch_vm();
  SQVM* vm = scratch_vm;
  CountingObject* obj = new CountingObject;
  // The class and then its instance go on the stack, which is why two values are popped below.
  sq_newclass(vm, SQFalse);
  sq_createinstance(vm, -1);
  sq_setinstanceup(vm, -1, obj);
  obj->instance.fromStack(vm, -1);
  // A second reference keeps the instance alive after obj is gone, so its user pointer can still
  // be read.
  sqbind::SqObject held;
  held.fromStack(vm, -1);
  sq_pop(vm, 2);
  delete obj;
  held.push(vm);
  // Starts non-null, so a null afterwards can only have been written by the call.
  SQUserPointer up = reinterpret_cast<SQUserPointer>(1);
  sq_getinstanceup(vm, -1, &up, nullptr);
  sq_pop(vm, 1);
  EXPECT_EQ(up, nullptr);
  // The reference belongs to the VM and has to go before the VM is closed.
  held.release();
  close_scratch_vm();
}

TEST(GameobjServices, BasePushThrows) {
  BaseObject obj;
  try {
    obj.push(nullptr);
    FAIL() << "no throw";
  } catch (const sqbind::SquirrelError& e) {
    EXPECT_STREQ(e.what(), "Can't push BaseObject to script");
  }
}

TEST(GameobjServices, ProximityBins) {
  // A box in x and z with the bin it belongs to. Fine cells are 8 units wide, 32 to a row; coarse
  // ones are 16 wide, 16 to a row, shifted by 4 and numbered from 1024. For x 14 to 18, z 20 to
  // 21: (14 + 4) / 16 and (18 + 4) / 16 both give 1, as does z, hence 1024 + 16 + 1 = 1041.
  struct Case {
    float x0, z0, x1, z1;
    int bin;
  } cases[] = {
      {1, 1, 7, 7, 0},                        // one fine cell
      {9, 17, 10, 18, 2 * 32 + 1},            // fine cell (1, 2)
      {-3, 0, -1, 1, 31},                     // wraps to fine column 31
      {6, 0, 10, 2, 1024},                    // crosses 8 within coarse cell 0 (-4 to 12)
      {14, 20, 18, 21, 1024 + 1 * 16 + 1},    // crosses 16 within coarse cell (1, 1)
      {-12, 0, -6, 1, 1024 + 15},             // wraps to coarse column 15
      {-5, 0, 2, 3, PROXIMITY_LARGE_BIN},     // crosses the coarse edge at -4
      {0, 0, 30, 3, PROXIMITY_LARGE_BIN},     // more than one coarse cell
      {250, 250, 255, 255, 31 * 32 + 31},
  };
  for (const Case& c : cases)
    EXPECT_EQ(proximity_bin_of(v_make(c.x0, c.z0, c.x1, c.z1)), c.bin) << c.x0 << " " << c.x1;
}

TEST(GameobjServices, ProximityMovesAndRemoves) {
  CountingObject a, b;
  update_proximity(&a, v_make(1, 1, 2, 2));
  update_proximity(&b, v_make(1, 1, 2, 2));
  ASSERT_EQ(a.proximity_bin, 0);
  ASSERT_EQ(proximity[0].size(), 2);
  // A box 40 units wide fits no coarse cell, so a moves to the large bin and b stays alone in bin
  // 0.
  update_proximity(&a, v_make(0, 0, 40, 40));
  EXPECT_EQ(a.proximity_bin, PROXIMITY_LARGE_BIN);
  ASSERT_EQ(proximity[0].size(), 1);
  EXPECT_EQ(proximity[0][0], &b);

  ProximityQuery q;
  q.proximityQuery(v_make(0, 0, 3, 3), false);
  // Just the two bins that hold an object are listed.
  ASSERT_EQ(q.bins.size(), 2);
  EXPECT_EQ(q.bins[0], 0);
  EXPECT_EQ(q.bins[1], PROXIMITY_LARGE_BIN);
  EXPECT_EQ(q.cursor, 0);
  // The position before the first object of the bin.
  EXPECT_EQ(q.indexInBin, -1);
  // The flag leaves out the large bin, and a repeated query replaces the old list instead of
  // adding to it.
  q.proximityQuery(v_make(0, 0, 3, 3), true);
  ASSERT_EQ(q.bins.size(), 1);
  // A query wider than the world lists each bin once.
  q.proximityQuery(v_make(-1000, -1000, 1000, 1000), true);
  EXPECT_EQ(q.bins.size(), 1);

  // Both objects live on the stack while the grid keeps their addresses, so they must leave it
  // before the test returns.
  remove_proximity_object(&a);
  remove_proximity_object(&b);
  remove_proximity_object(nullptr);
  EXPECT_EQ(a.proximity_bin, -1);
  EXPECT_EQ(proximity[0].size(), 0);
  EXPECT_EQ(proximity[PROXIMITY_LARGE_BIN].size(), 0);
}

TEST(GameobjServices, SpellAndResourceTables) {
  ASSERT_NE(get_spell_info(79), nullptr);
  EXPECT_STREQ(get_spell_info(79)->title, "Use portal");
  EXPECT_EQ(get_spell_info(0), nullptr);
  EXPECT_EQ(get_spell_info(1234), nullptr);
  EXPECT_EQ(get_spell_info("ClaimManaSpell")->id, 11);
  // Names match by exact case, for spells and resources alike.
  EXPECT_EQ(get_spell_info("claimmanaspell"), nullptr);
  EXPECT_EQ(get_spell_info(static_cast<const char*>(nullptr)), nullptr);
  EXPECT_EQ(get_glob_res_id("star"), 3);
  EXPECT_EQ(get_glob_res_id("Star"), -1);
  EXPECT_EQ(get_glob_res_id(nullptr), -1);
}

TEST(GameobjServices, GlobalResourcesLiveInTheUniverse) {
  EXPECT_EQ(get_glob_res_amount("star"), 0);
  EXPECT_FALSE(add_glob_res_amount("star", 3));  // no universe
  create_scratch_vm();
  universe = sqbind::newTable(scratch_vm, 2);
  EXPECT_FALSE(add_glob_res_amount("star", 3));  // no resources table
  EXPECT_EQ(get_glob_res_amount("star"), 0);
  universe.newSlot("resources", sqbind::newTable(scratch_vm, 0));
  EXPECT_EQ(get_glob_res_amount("star"), 0);
  // The first add creates the missing entry: 0 + 3 - 1 leaves 2.
  EXPECT_TRUE(add_glob_res_amount("star", 3));
  EXPECT_TRUE(add_glob_res_amount("star", -1));
  EXPECT_EQ(get_glob_res_amount("star"), 2);
  // A value that is not a number reads as 0, and adding to it is refused.
  universe.getSlot<sqbind::SqObject>("resources").newSlot("seed", "many");
  EXPECT_EQ(get_glob_res_amount("seed"), 0);
  EXPECT_FALSE(add_glob_res_amount("seed", 1));
  universe.release();
  close_scratch_vm();
}

}  // namespace
