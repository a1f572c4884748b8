// Script-state serialisation: shared objects and back references, functions and
// methods by name with their environments, script-class instances, game objects,
// bit maps, the end of a pass, save_ref, and bad input.
#include "core/allocator.h"
#include "gameobj_api/gameobjApi.h"
#include "serial_fixture.h"

using namespace serialtest;
using sqbind::SqObject;

namespace {

// Keeper marks kept and other as persistent but not lost, and counts constructor runs in the root
// slot ctor_runs, so a test can tell restored members from defaults. Derived inherits hello and
// overrides who, which gives both cases for finding the class a method belongs to. Saved state
// holds names, not code, so a VM must run this text before it reads state that uses these classes.
const char* const CLASSES =
    "ctor_runs <- 0;"
    "class Base { function hello() { return \"base\"; } function who() { return \"b\"; } }"
    "class Derived extends Base { function who() { return \"d\"; } function own() { return 2; } }"
    "class Keeper { </ persistent = true /> kept = 1; lost = 2; </ persistent = 0 /> other = null;"
    "  constructor() { ++::ctor_runs; } function get() { return kept; } }"
    "function global_fn() { return 3; }";

// The values share one pass, so an object that occurs in two of them is written in full the first
// time and as a back reference after that. save_script_refs closes the pass. An exception from the
// writer goes through to the caller; write_error is the variant that catches it.
Bytes write_values(std::initializer_list<SqObject> values) {
  MemoryOutputStream out;
  for (SqObject v : values) save_script_data(v, out);
  save_script_refs(out);
  return bytes_of(out);
}

// Reads count values of b into vm; the message of an exception, "" when all read.
std::string read_values(SQVM* vm, const Bytes& b, int count, std::vector<SqObject>* values = nullptr,
                        bool finish = true) {
  MemoryInputStream in(b.data(), int(b.size()));
  try {
    for (int i = 0; i < count; ++i) {
      SqObject o = load_script_data(in, vm);
      // When a later value fails, the ones read before it stay in values and keep their objects
      // referenced.
      if (values) values->push_back(o);
    }
    if (finish) finish_loading_script_data(vm);
    return "";
  } catch (const InputStream::Exception& e) {
    // finish_loading_script_data is not reached on this path. The tests that find script_objects
    // empty after a failed read therefore check that the reader itself dropped the pass.
    return e.message;
  }
}

// Returns the exception's message, or "" when v was written. With ref set, v goes through
// save_ref, which has different rules for instances and containers.
std::string write_error(SqObject v, bool ref = false) {
  MemoryOutputStream out;
  try {
    if (ref)
      save_ref(v, out);
    else
      save_script_data(v, out);
    save_script_refs(out);
    return "";
  } catch (const OutputStream::Exception& e) {
    return e.message;
  }
}

// A stand-in for gameobj.so's objects: serial ids, a lookup and a push.
struct FakeObject {
  // The address of a FakeObject travels as a BaseObject pointer and is cast back in the three
  // functions below. Nothing may use it as a real BaseObject.
  int32_t id;
  SqObject instance;
};
// Static storage outlives the VM of a test, so a test that fills instance has to release it before
// TearDown closes the VM.
FakeObject fake_objects[2];

// An id that no entry holds gives null, which the reader turns into a script null.
BaseObject* fake_find(int id) {
  for (FakeObject& o : fake_objects)
    if (o.id == id) return reinterpret_cast<BaseObject*>(&o);
  return nullptr;
}
int32_t fake_serial_id(const BaseObject* obj) { return reinterpret_cast<const FakeObject*>(obj)->id; }
void fake_push(BaseObject* obj, SQVM* vm) { reinterpret_cast<FakeObject*>(obj)->instance.push(vm); }

}  // namespace

TEST_F(SerialTest, SharedArrayIsWrittenOnceAndReadAsOne) {
  ok("a <- [1]; t <- { x = a, y = a };");
  Bytes b = write_values({global("t")});
  // 0A opens an object that gets a number, 06 says table, and the next four bytes are the slot
  // count, 2, low byte first.
  EXPECT_EQ(hex(Bytes(b.begin(), b.begin() + 6)), "0A 06 02 00 00 00");
  EXPECT_EQ(count_of(b, {0x0A, 0x05, 0x01, 0, 0, 0, 0x03, 0x01, 0, 0, 0}), 1);
  // t takes number 0 and a number 1, so the second slot that holds a is written as 0B with index
  // 1.
  EXPECT_EQ(count_of(b, {0x0B, 0x01, 0, 0, 0}), 1);
  std::vector<SqObject> v;
  ASSERT_EQ(read_values(vm, b, 1, &v), "");
  sqbind::setGlobal(vm, "back", v[0]);
  EXPECT_TRUE(truth("back.x == back.y && back.x[0] == 1"));
  // Appending through x and counting through y shows that both slots hold one array, not two equal
  // ones.
  ok("back.x.append(5)");
  EXPECT_EQ(intOf("back.y.len()"), 2);
}

TEST_F(SerialTest, SelfReferenceBecomesBackReferenceZero) {
  ok("t <- { n = 4 }; t.me <- t;");
  Bytes b = write_values({global("t")});
  // A table takes its number before its slots are written. That is why t.me already finds t as
  // object 0.
  EXPECT_EQ(count_of(b, {0x0B, 0, 0, 0, 0}), 1);
  std::vector<SqObject> v;
  ASSERT_EQ(read_values(vm, b, 1, &v), "");
  sqbind::setGlobal(vm, "back", v[0]);
  EXPECT_TRUE(truth("back.me == back && back.me.me.n == 4"));
  ok("t.me <- null; back.me <- null;");  // break the cycles for the collector
}

TEST_F(SerialTest, RoundTripIsByteIdentical) {
  // Arrays, one-slot tables and instances keep their order through a read (a table
  // with more slots comes back in the VM's order, not the file's).
  ok(CLASSES);
  // The list mixes the kinds of value that have their own encoding: shared tables, an instance, a
  // function, a bound method, a bit map, a self reference and plain values. The table shared is
  // also written as the third value of the pass, after g already holds it.
  ok("k <- Keeper(); k.kept = [1, 2]; k.other = 2.5; shared <- { s = \"x\" }; self <- {}; self.me <- self;"
     "g <- [shared, shared, k, global_fn, k.get.bindenv(k), { map = BitMap(0) }, self, Base().hello, null, true];"
     "g[5].map.set(3, 4, true); saved_globals <- { score = 1 };");
  // Object 0 is the globals table; finishing a read makes its slots root globals.
  Bytes first = write_values({global("saved_globals"), global("g"), global("shared")});
  std::vector<SqObject> v;
  ASSERT_EQ(read_values(vm, first, 3, &v), "");
  // Writing the values just read must give the first bytes again, which holds only if numbering,
  // order and names all survive the read.
  Bytes second = write_values({v[0], v[1], v[2]});
  EXPECT_EQ(hex(first), hex(second));
  sqbind::setGlobal(vm, "back", v[1]);
  EXPECT_EQ(intOf("score"), 1);
  // The two slots are one table again, but a new one: reading builds copies beside the originals
  // in the same VM.
  EXPECT_TRUE(truth("back[0] == back[1] && back[0] != shared && back[2] instanceof Keeper"));
  EXPECT_TRUE(truth("back[6].me == back[6] && back[7]() == \"base\""));
  EXPECT_EQ(intOf("back[3]()"), 3);
  EXPECT_EQ(intOf("back[4]()[1]"), 2);
  EXPECT_EQ(intOf("back[5].map.area()"), 1);
  // The third value was stored as a back reference into g and still comes back as the table
  // itself.
  EXPECT_TRUE(v[2].isTable());
  ok("back[4] = null; back[2] = null;");
  ok("self.me <- null; back[6].me <- null;");
}

TEST_F(SerialTest, FunctionsAreWrittenByName) {
  ok(CLASSES);
  // Held in a table: a root slot holding the same function would be found first.
  ok("d <- Derived(); fns <- { inh = d.hello, own = d.own, over = d.who, base_who = Base().who };");
  auto fn = [&](const char* name) { return global("fns").getSlot<SqObject>(name); };
  // 07 is followed by a string (02, length 9, the characters of global_fn) and then by the
  // environment, here 00 because none is bound.
  EXPECT_EQ(hex(write_values({global("global_fn")})), "07 02 09 00 00 00 67 6C 6F 62 61 6C 5F 66 6E 00");
  Bytes inh = write_values({fn("inh")});
  // A method has its own code, 08, and carries two names: the class and then the method.
  EXPECT_EQ(inh[0], 0x08);
  EXPECT_EQ(count_of(inh, {'B', 'a', 's', 'e'}), 1);  // inherited: the base class's name
  EXPECT_EQ(count_of(inh, {'D', 'e', 'r'}), 0);
  EXPECT_EQ(count_of(write_values({fn("own")}), {'D', 'e', 'r', 'i', 'v', 'e', 'd'}), 1);
  // The override is Derived's own function, so Derived is the name to store, although Base has a
  // who as well.
  EXPECT_EQ(count_of(write_values({fn("over")}), {'D', 'e', 'r', 'i', 'v', 'e', 'd'}), 1);
  // Same method name as the override but a different function. The class name has to tell them
  // apart.
  EXPECT_EQ(count_of(write_values({fn("base_who")}), {'B', 'a', 's', 'e'}), 1);
  std::vector<SqObject> v;
  ASSERT_EQ(read_values(vm, inh, 1, &v), "");
  sqbind::setGlobal(vm, "back", v[0]);
  // hello does not use its environment, so the method can be called here without an instance.
  EXPECT_TRUE(truth("back() == \"base\""));
}

TEST_F(SerialTest, MethodBoundToAnInstanceKeepsItAsEnvironment) {
  ok(CLASSES);
  // The table holds k twice, once directly and once as the environment of cb, so the two have to
  // be joined again by the read.
  ok("k <- Keeper(); k.kept = 7; t <- { obj = k, cb = k.get.bindenv(k) };");
  Bytes b = write_values({global("t")});
  // A second VM shares no objects with the first. Whatever works there was rebuilt from the bytes
  // and from the classes it defines itself.
  SQVM* other = open_test_vm();
  ASSERT_TRUE(run_in(other, CLASSES));
  std::vector<SqObject> v;
  ASSERT_EQ(read_values(other, b, 1, &v), "");
  sqbind::setGlobal(other, "back", v[0]);
  // kept is changed through obj and read through cb. A result of 9 in r2 means that the method is
  // bound to the same instance as obj, not to a second copy.
  ASSERT_TRUE(run_in(other, "r1 <- back.cb(); back.obj.kept = 9; r2 <- back.cb();"));
  EXPECT_EQ(sqbind::getGlobal<int>(other, "r1"), 7);
  EXPECT_EQ(sqbind::getGlobal<int>(other, "r2"), 9);
  // No script in this VM calls Keeper(), so a count other than 0 would mean that the reader had
  // run the constructor.
  EXPECT_EQ(sqbind::getGlobal<int>(other, "ctor_runs"), 0);
  // The handles refer to objects of the other VM and have to go before it is closed.
  v.clear();
  sqbind::close_vm(other);
}

TEST_F(SerialTest, OnlyPersistentMembersAreKeptAndTheConstructorDoesNotRun) {
  ok(CLASSES);
  ok("k <- Keeper(); k.kept = 5; k.lost = 6; k.other = \"o\";");
  Bytes b = write_values({global("k")});
  // 09 says instance and 02 starts the string with its class name.
  EXPECT_EQ(hex(Bytes(b.begin(), b.begin() + 3)), "0A 09 02");
  EXPECT_EQ(count_of(b, {'l', 'o', 's', 't'}), 0);
  std::vector<SqObject> v;
  ASSERT_EQ(read_values(vm, b, 1, &v), "");
  sqbind::setGlobal(vm, "back", v[0]);
  EXPECT_EQ(intOf("back.kept"), 5);
  // The 6 was never written, so the new instance shows the class default, 2.
  EXPECT_EQ(intOf("back.lost"), 2);
  EXPECT_TRUE(truth("back.other == \"o\""));  // "persistent" with any value
  // The one run comes from the script line that made k; reading adds none.
  EXPECT_EQ(intOf("ctor_runs"), 1);
  EXPECT_TRUE(truth("back instanceof Keeper"));
}

TEST_F(SerialTest, WriterErrorsEndThePass) {
  ok(CLASSES);
  // Each value is unsupported for its own reason. anon keeps its function in an array because a
  // root slot would give it a name, and the class of lone is a local for the same reason. The
  // numbers in the messages are Squirrel type tags in hex: 8000200 is a native function and
  // 8004000 a class.
  ok("anon <- [function() {}]; nat <- print; local C = class { x = 1 }; lone <- C(); im <- IntMap(0); cls <- Keeper;");
  struct Case {
    const char* name;
    const char* message;
  } cases[] = {
      {"anon", "Cannot find Squirrel function name"},
      {"nat", "unsupported Squirrel data type 8000200"},
      {"lone", "Cannot find instance class name"},
      {"im", "Unsupported native instance"},
      {"cls", "unsupported Squirrel data type 8004000"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(write_error(global(c.name)), c.message) << c.name;
    EXPECT_EQ(script_objects.size(), 0) << c.name;  // the failed pass left nothing behind
  }
  // The next pass numbers its objects from 0 again.
  ok("t <- {}; t.me <- t;");
  // A leftover entry would shift the numbering, and t would then refer to itself with an index
  // other than 0.
  EXPECT_EQ(count_of(write_values({global("t")}), {0x0B, 0, 0, 0, 0}), 1);
  ok("t.me <- null;");
}

TEST_F(SerialTest, AnUnfinishedPassIsDroppedByTheNextPass) {
  ok("a <- [1]; t <- { x = a };");
  Bytes b = write_values({global("t")});
  MemoryInputStream in(b.data(), int(b.size()));
  load_script_data(in, vm);  // no finish_loading_script_data
  // The two entries are t and the array in it. They stay because nothing has closed the pass.
  EXPECT_EQ(script_objects.size(), 2);
  MemoryOutputStream out;
  SqObject a = global("a");
  // This first write belongs to a new pass, so the entries left by the read are dropped before a
  // is numbered.
  save_script_data(a, out);
  save_script_data(a, out);
  EXPECT_EQ(script_objects.size(), 1);  // numbered afresh from 0
  save_script_refs(out);
  // The array with its one integer is object 0, and the second save of it is just 0B with index 0.
  EXPECT_EQ(hex(bytes_of(out)), "0A 05 01 00 00 00 03 01 00 00 00 0B 00 00 00 00");
}

// A pass the module leaves open (no closing call): the exported reset ends it, and
// closing its VM drops it before the VM goes.
TEST_F(SerialTest, AnOpenPassIsResetOrDroppedWithItsVm) {
  ok("a <- [1]; t <- { x = a };");
  MemoryOutputStream out;
  SqObject t = global("t");
  save_script_data(t, out);
  EXPECT_EQ(script_objects.size(), 2);
  // Ends the pass without a stream, so it also suits a caller that cannot finish its writing.
  reset_script_data_pass();
  EXPECT_EQ(script_objects.size(), 0);
  MemoryOutputStream again;
  save_script_data(t, again);  // numbered afresh: t is object 0 again
  save_script_data(t, again);
  save_script_refs(again);
  EXPECT_EQ(count_of(bytes_of(again), {0x0B, 0, 0, 0, 0}), 1);

  SQVM* other = open_test_vm();
  ASSERT_TRUE(run_in(other, "u <- { y = [2] }"));
  {
    // The inner block releases the handle u before its VM is closed further down. The pass keeps
    // its own entries for u and its array.
    SqObject u = sqbind::getGlobal<SqObject>(other, "u");
    MemoryOutputStream o;
    save_script_data(u, o);
  }
  save_script_data(t, out);  // this VM's values in the same open pass
  // Two entries belong to the other VM (u and its array) and two to this one (t and a).
  EXPECT_EQ(script_objects.size(), 4);
  sqbind::close_vm(other);  // would release the entries into a closed VM later
  // The whole pass goes, this VM's two entries included, since removing a part would change the
  // numbers of the rest.
  EXPECT_EQ(script_objects.size(), 0);
  // A pass without entries of a VM survives that VM's close.
  save_script_data(t, out);
  SQVM* third = open_test_vm();
  sqbind::close_vm(third);
  // The third VM owned none of the entries, so t and a are still there after its close.
  EXPECT_EQ(script_objects.size(), 2);
  // TearDown fails a test that leaves entries behind, so this open pass must be ended here.
  reset_script_data_pass();
}

TEST_F(SerialTest, StateIntegersBeyond32BitsNameTheirPlace) {
  ok(CLASSES);
  // 1 << 35 is 34359738368, too large for the 32-bit integer of the format.
  ok("k <- Keeper(); k.kept = [1, 1 << 35]; g <- { keeper = k }");
  MemoryOutputStream out;
  SqObject g = global("g");
  try {
    save_script_data(g, out);
    ADD_FAILURE() << "written";
  } catch (const OutputStream::Exception& e) {
    // The path starts at "value", the object passed in, and gains a part per level: the slot
    // keeper, the member kept, then index 1 of the array.
    EXPECT_STREQ(e.message, "integer 34359738368 does not fit in 32 bits at value.keeper.kept[1]");
  }
  EXPECT_EQ(script_objects.size(), 0);
}

TEST_F(SerialTest, ManySharedObjectsKeepTheirNumbers) {
  // slice copies the references and not the tables, so rev holds the same 3000 tables in reverse.
  // The second array is then made of back references alone.
  ok("objs <- []; for (local i = 0; i < 3000; ++i) objs.append({ v = i }); rev <- objs.slice(0); rev.reverse(); list <- [objs, rev];");
  Bytes b = write_values({global("list")});
  std::vector<SqObject> v;
  ASSERT_EQ(read_values(vm, b, 1, &v), "");
  sqbind::setGlobal(vm, "back", v[0]);
  // Item i of the first array is item 2999 - i of the second, so 0 pairs with 2999. The numbers
  // reach past 3000 because the arrays are counted too.
  EXPECT_TRUE(truth("back[0][0] == back[1][2999] && back[0][1234].v == 1234 && back[1][0].v == 2999"));
}

TEST_F(SerialTest, SaveRefWritesInlineAndOnlyReferencesInstances) {
  ok(CLASSES);
  ok("k <- Keeper(); v <- [1, { a = global_fn }];");
  MemoryOutputStream out;
  SqObject v = global("v"), k = global("k");
  save_ref(v, out);
  // The array starts with its type code directly. Without the 0A it takes no number, so later
  // values cannot refer back to it.
  EXPECT_EQ(bytes_of(out)[0], 0x05);
  EXPECT_EQ(count_of(bytes_of(out), {0x0A}), 0);
  save_script_refs(out);
  // save_ref does not write an instance's contents. k has not been written in this new pass, so
  // there is nothing to refer to.
  EXPECT_EQ(write_error(k, true), "Reference to unsaved instance");
  EXPECT_EQ(write_error(global("print"), true), "unsupported Squirrel ref/data type 8000200");
  // An instance already written in the pass is a back reference.
  MemoryOutputStream o2;
  save_script_data(k, o2);
  // The position separates the full instance from the bytes that save_ref adds, which are the ones
  // compared below.
  int start = o2.getPos();
  save_ref(k, o2);
  save_script_refs(o2);
  Bytes b = bytes_of(o2);
  EXPECT_EQ(hex(Bytes(b.begin() + start, b.end())), "0B 00 00 00 00");
  // load_ref reads the inline containers back.
  Bytes inl = bytes_of(out);
  MemoryInputStream in(inl.data(), int(inl.size()));
  sqbind::setGlobal(vm, "back", load_ref(in, vm));
  // load_ref belongs to a read pass as load_script_data does, and this call closes it.
  finish_loading_script_data(vm);
  EXPECT_EQ(intOf("back[1].a()"), 3);
}

TEST_F(SerialTest, GameObjectsAreWrittenByIdAndResolvedWhenRead) {
  sqbind::create_class(vm, "GameObjBase", nullptr, sqbind::class_tag<BaseObject>());
  // Both instances inherit from the native class, but orphan never gets a native pointer, which is
  // the failing case further down.
  ok("class Unit extends GameObjBase { hp = 3; } u <- Unit(); orphan <- Unit();");
  fake_objects[0] = {42, global("u")};
  // Id -1 keeps the unused entry from matching the ids 42 and 43 looked up here.
  fake_objects[1] = {-1, SqObject()};
  {
    // Takes the pushed instance off the VM stack again at the end of the block.
    sqbind::StackRestore r(vm);
    global("u").push(vm);
    sq_setinstanceup(vm, -1, &fake_objects[0]);
  }
  // These hooks are shared by the whole process, so the test keeps the old values and puts them
  // back for the tests that follow.
  GameobjScriptAccess saved = gameobj_script_access;
  void* savedFind = gameobj_funcs[GF_get_gameobj_by_ser_id];
  gameobj_script_access = {fake_serial_id, fake_push};
  gameobj::set<GF_get_gameobj_by_ser_id>(&fake_find);

  ok("t <- [u, u];");
  Bytes b = write_values({global("t")});
  // The array is object 0. u follows as object 1, written as 0C with id 42 (2A), and its second
  // occurrence is 0B with index 1. Its member hp is not stored.
  EXPECT_EQ(hex(b), "0A 05 02 00 00 00 0A 0C 2A 00 00 00 0B 01 00 00 00");
  EXPECT_EQ(write_error(global("orphan")), "Native instance pointer is null");
  MemoryOutputStream ref;
  SqObject u = global("u");
  save_ref(u, ref);
  save_script_refs(ref);
  // The same id form without 0A, so the object takes no number. Unlike a script instance, a game
  // object need not have been saved first.
  EXPECT_EQ(hex(bytes_of(ref)), "0C 2A 00 00 00");

  std::vector<SqObject> v;
  ASSERT_EQ(read_values(vm, b, 1, &v), "");
  sqbind::setGlobal(vm, "back", v[0]);
  // The id leads to the existing instance; the read does not create another Unit.
  EXPECT_TRUE(truth("back[0] == u && back[1] == u"));
  v.clear();
  // Id 43 no longer exists.
  ASSERT_EQ(read_values(vm, {0x0A, 0x05, 0x01, 0, 0, 0, 0x0C, 0x2B, 0, 0, 0}, 1, &v), "");
  sqbind::setGlobal(vm, "back", v[0]);
  EXPECT_TRUE(truth("back[0] == null"));

  gameobj_funcs[GF_get_gameobj_by_ser_id] = savedFind;
  gameobj_script_access = saved;
  // Without the module every game object reads as null.
  v.clear();
  ASSERT_EQ(read_values(vm, {0x0C, 0x2A, 0, 0, 0}, 1, &v), "");
  EXPECT_TRUE(v[0].isNull());
  {
    // The instance lives on in global u until the VM closes, so its pointer into fake_objects is
    // taken away first.
    sqbind::StackRestore r(vm);
    global("u").push(vm);
    sq_setinstanceup(vm, -1, nullptr);
  }
  // The array outlives this VM, so the reference must be given up while the VM is still open.
  fake_objects[0].instance.release();
}

TEST_F(SerialTest, BitMapsInsideSavedState) {
  ok("m <- BitMap(0); m.set(250, 3, true); m.set(2, 3, true); m.bounds(); t <- { a = m, b = m };");
  Bytes b = write_values({global("t")});
  // One map body for two slots: b is stored as a back reference to the map in a.
  EXPECT_EQ(count_of(b, {0x0A, 0x64}), 1);
  EXPECT_GT(b.size(), size_t(8192));
  std::vector<SqObject> v;
  ASSERT_EQ(read_values(vm, b, 1, &v), "");
  sqbind::setGlobal(vm, "back", v[0]);
  EXPECT_TRUE(truth("back.a == back.b && back.a != m"));
  EXPECT_EQ(intOf("back.a.bounds()[0]"), 250);
  // The marked columns 250 and 2 lie on both sides of the wrap. From 250 to 255 are 6 columns and
  // from 0 to 2 are 3, which makes 9.
  EXPECT_EQ(intOf("back.a.bounds()[2]"), 9);
  EXPECT_EQ(intOf("back.a.testMask(m, 6, 0, 0)"), 0);
  // Truncated map data: the stream's error and an empty list.
  Bytes part(b.begin(), b.begin() + 100);
  EXPECT_NE(read_values(vm, part, 1), "");
  EXPECT_EQ(script_objects.size(), 0);
}

TEST_F(SerialTest, FinishingAReadSetsGlobalsAndCallsOnLoaded) {
  ok(CLASSES);
  ok("class Hook { </ persistent = true /> n = 0; function onLoaded() { ::loaded_hooks.append(n); } }"
     "function tbl_loaded() { ::loaded_hooks.append(\"t\"); }"
     "loaded_hooks <- []; h <- Hook(); h.n = 8; globals <- { score = 12, hook = h, tbl = { onLoaded = tbl_loaded } };");
  Bytes b = write_values({global("globals")});
  // Clearing both means that a score of 12 and the hook entries can only come from the read.
  ok("score <- 0; loaded_hooks <- [];");
  std::vector<SqObject> v;
  std::string log;
  testing::internal::CaptureStdout();
  std::string e = read_values(vm, b, 1, &v);
  log = testing::internal::GetCapturedStdout();
  ASSERT_EQ(e, "");
  EXPECT_EQ(intOf("score"), 12);
  EXPECT_EQ(intOf("hook.n"), 8);
  // One entry comes from the Hook instance and one from the table, so onLoaded is called on both
  // kinds of object.
  EXPECT_EQ(intOf("loaded_hooks.len()"), 2);
  EXPECT_NE(log.find("setting script global score"), std::string::npos);
  EXPECT_NE(log.find("script objects loaded"), std::string::npos);
  // An error in onLoaded reaches the caller and still ends the pass.
  ok("class Bad { function onLoaded() { throw \"bad hook\"; } } bad <- Bad();");
  Bytes bb = write_values({global("bad")});
  // The calls are made directly here because read_values catches stream exceptions only, and an
  // error in a script hook is a SquirrelError.
  MemoryInputStream in(bb.data(), int(bb.size()));
  load_script_data(in, vm);
  EXPECT_THROW(finish_loading_script_data(vm), sqbind::SquirrelError);
  EXPECT_EQ(script_objects.size(), 0);
}

TEST_F(SerialTest, ReaderErrorsCarryTheirMessages) {
  ok(CLASSES);
  // Each row is a small hand-made stream that is valid up to the one thing its message names. The
  // row for z, for example, names an existing class, so the class lookup passes and the method
  // lookup fails. The bound integer 1 fails because it cannot serve as an environment.
  struct Case {
    Bytes bytes;
    const char* message;
  } cases[] = {
      {{0x0B, 0x05, 0, 0, 0}, "script object ref index out of range"},
      {{0x07, 0x02, 0x02, 0, 0, 0, 'n', 'o', 0x00}, "No 'no' function in script"},
      {{0x08, 0x02, 0x02, 0, 0, 0, 'N', 'o', 0x00}, "No 'No' class in script"},
      {{0x08, 0x02, 0x04, 0, 0, 0, 'B', 'a', 's', 'e', 0x02, 0x01, 0, 0, 0, 'z', 0x00}, "No 'z' method in script class Base"},
      {{0x0A, 0x09, 0x02, 0x04, 0, 0, 0, 'N', 'o', 'p', 'e', 0, 0, 0, 0}, "No 'Nope' class in script"},
      {{0x0A, 0x09, 0x02, 0x09, 0, 0, 0, 'g', 'l', 'o', 'b', 'a', 'l', '_', 'f', 'n', 0, 0, 0, 0, 0}, "Can't create instance of global_fn"},
      {{0x0A, 0x09, 0x02, 0x06, 0, 0, 0, 'K', 'e', 'e', 'p', 'e', 'r', 0x01, 0, 0, 0, 0x02, 0x01, 0, 0, 0, 'q', 0x00},
       "error setting Squirrel instance member value"},
      {{0x07, 0x02, 0x09, 0, 0, 0, 'g', 'l', 'o', 'b', 'a', 'l', '_', 'f', 'n', 0x03, 1, 0, 0, 0}, "Can't bind environment to closure"},
      {{0x09}, "unknown Squirrel data type"},
      {{0x0A, 0x07}, "unknown Squirrel data type"},
      {{0x0A, 0x63}, "unknown Squirrel data type"},
      {{0x0D}, "unknown Squirrel data type"},
  };
  for (const Case& c : cases) {
    // The reader works on the VM stack, and an exception thrown halfway must not leave values on
    // it.
    SQInteger top = sq_gettop(vm);
    std::string log;
    // The reader prints details that the exception does not carry, such as the index and the
    // object count checked below for a bad reference.
    testing::internal::CaptureStdout();
    std::string e = read_values(vm, c.bytes, 1);
    log = testing::internal::GetCapturedStdout();
    EXPECT_EQ(e, c.message) << hex(c.bytes);
    EXPECT_EQ(sq_gettop(vm), top);
    EXPECT_EQ(script_objects.size(), 0);
    if (c.bytes[0] == 0x0B) {
      EXPECT_NE(log.find("loaded index 5, have 0 objects"), std::string::npos);
    }
  }
}

TEST_F(SerialTest, TruncatedAndCorruptScriptStateNeverCrashes) {
  ok(CLASSES);
  ok("k <- Keeper(); k.kept = \"v\"; a <- [1, 2.5];"
     "g <- { list = [a, a, k], fn = global_fn, m = k.get.bindenv(k), n = null, [3] = true };");
  // The sample mixes shared arrays, an instance, a function, a bound method, null and a non-string
  // key, so that cuts and changed bytes land in many kinds of record.
  Bytes good = write_values({global("g")});
  // n stops before the full size, so each input lacks at least one byte and must be refused.
  for (size_t n = 0; n < good.size(); ++n) {
    SQInteger top = sq_gettop(vm);
    EXPECT_NE(read_values(vm, Bytes(good.begin(), good.begin() + n), 1), "") << n;
    EXPECT_EQ(sq_gettop(vm), top);
    EXPECT_EQ(script_objects.size(), 0);
  }
  for (size_t i = 0; i < good.size(); ++i)
    for (uint8_t val : {0x00, 0x05, 0x0A, 0x0B, 0xFF}) {
      // Most of the replacement values are codes the format uses, which turns one kind of record
      // into another; 0xFF spoils codes, lengths and indexes.
      Bytes bad = good;
      bad[i] = val;
      // A damaged stream that still reads may set root globals when the pass is finished. A new VM
      // for each variant keeps that from affecting the next one.
      SQVM* fresh = open_test_vm();
      ASSERT_TRUE(run_in(fresh, CLASSES));
      SQInteger top = sq_gettop(fresh);
      read_values(fresh, bad, 1);  // may read or throw, never more
      EXPECT_EQ(sq_gettop(fresh), top);
      EXPECT_EQ(script_objects.size(), 0);
      sqbind::close_vm(fresh);
    }
}

TEST_F(SerialTest, DeepScriptStateNestingRoundTripsOrIsRefused) {
  // The loop adds 2999 arrays to the outer one, so the data is 3000 levels deep.
  ok("d <- []; local cur = d; for (local i = 1; i < 3000; ++i) { local n = []; cur.append(n); cur = n; }");
  Bytes b = write_values({global("d")});
  std::vector<SqObject> v;
  ASSERT_EQ(read_values(vm, b, 1, &v), "");
  sqbind::setGlobal(vm, "back", v[0]);
  // Walks down until it meets the empty innermost array, which takes 2999 steps for 3000 arrays.
  EXPECT_EQ(intOf("(function() { local n = 0; local c = back; while (c.len()) { c = c[0]; ++n; } return n; })()"), 2999);
  v.clear();
  ok("deep <- []; local cur = deep; for (local i = 1; i < 5000; ++i) { local n = []; cur.append(n); cur = n; }");
  // At 5000 levels the writer refuses. The limit therefore lies above 3000 and below 5000.
  EXPECT_EQ(write_error(global("deep")), "Squirrel data nested too deeply");
  Bytes crafted;
  // Each six bytes open an array of one item whose item is the next array. The data never closes,
  // so the reader has to stop at its depth limit and not at the end of the input.
  for (int i = 0; i < 100000; ++i) crafted.insert(crafted.end(), {0x0A, 0x05, 0x01, 0, 0, 0});
  EXPECT_EQ(read_values(vm, crafted, 1), "Squirrel data nested too deeply");
  EXPECT_EQ(script_objects.size(), 0);
  // Environments nest too: a function whose environment is a table holding a function...
  ok("function f() {}");
  Bytes envs;
  // Each round is a function named f whose environment is a table with one slot: key 0, and as its
  // value the function of the next round. The depth count has to include environments to stop
  // this.
  for (int i = 0; i < 100000; ++i) envs.insert(envs.end(), {0x07, 0x02, 0x01, 0, 0, 0, 'f', 0x0A, 0x06, 0x01, 0, 0, 0, 0x03, 0, 0, 0, 0});
  SQInteger top = sq_gettop(vm);
  EXPECT_EQ(read_values(vm, envs, 1), "Squirrel data nested too deeply");
  EXPECT_EQ(sq_gettop(vm), top);
}

TEST_F(SerialTest, ReaderErrorsCarryTheStreamPosition) {
  // An array of two items: the integer 1, then a reference to object 7 when only the array, object
  // 0, exists.
  Bytes b = {0x0A, 0x05, 0x02, 0, 0, 0, 0x03, 1, 0, 0, 0, 0x0B, 0x07, 0, 0, 0};
  MemoryInputStream in(b.data(), int(b.size()));
  try {
    load_script_data(in, vm);
    FAIL() << "no exception";
  } catch (const InputStream::Exception& e) {
    EXPECT_STREQ(e.message, "script object ref index out of range");
    // The index is read before it is checked, so the position is after it: 6 bytes for the array
    // head, 5 for the integer and 5 for the reference.
    EXPECT_EQ(e.offset, 16);
  }
  EXPECT_EQ(script_objects.size(), 0);
}
