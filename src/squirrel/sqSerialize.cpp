// Script-state serialisation: the identity-keeping writer and save_ref, the reader with
// back references, functions by name, script-class instances and game objects, the
// end-of-pass steps, and the pass list script_objects with its identity index.
#include "squirrel/sqSerialize.h"

#include <cstring>

#include "core/debug.h"
#include "gameobj_api/gameobjApi.h"
#include "squirrel/sqClassBind.h"
#include "squirrel/sqFunc.h"
#include "squirrel/sqInternals.h"

using sqbind::SqObject;
using sqbind::StackRestore;
using namespace sqdata;

// Saves and restores a graph of script values so that sharing and cycles survive. The writer
// numbers a container or instance on first meeting it by appending it to this list, and writes
// only that number when it meets it again; the reader appends in the same order, so a number leads
// back to the same object. One pass spans many top-level calls that share this list and its hash
// index, until save_script_refs or finish_loading_script_data closes it. An exception in a
// top-level call also ends the pass. The state is global, so only one pass can be open at a time.
DynArray<SqObject> script_objects;
// With both hooks null, saving a game object throws, while loading one pushes null in its place.
GameobjScriptAccess gameobj_script_access = {nullptr, nullptr};

namespace {

// ---- the pass list and its identity index ----

enum PassKind { PASS_NONE, PASS_WRITING, PASS_READING };
PassKind pass_kind = PASS_NONE;

// Open addressing over object addresses; rebuilt whenever it and the list disagree.
struct IndexSlot {
  // Null marks a free slot and ends a probe, so an object without an address can never be stored
  // here.
  const void* key;
  int32_t index;
};
// The size must be a power of two, because size - 1 serves as the bit mask for probing.
DynArray<IndexSlot> index_slots;
int32_t index_count = 0;  // list entries the index covers (null entries included)

// The low bits of aligned addresses hardly vary, so the slot comes from the upper half of the
// product, where the whole address has had an effect.
size_t slot_of(const void* key, int32_t mask) {
  uint64_t h = uint64_t(reinterpret_cast<uintptr_t>(key)) * 0x9E3779B97F4A7C15ull;
  return size_t(h >> 32) & size_t(mask);
}

// Linear probing that ends only at a free slot, so the table must never be full. A key inserted
// twice occupies two slots, and find_object meets the earlier one first, which gives the lower
// index.
void index_insert(const void* key, int32_t index) {
  int32_t mask = index_slots.size() - 1;
  size_t i = slot_of(key, mask);
  while (index_slots[int(i)].key) i = (i + 1) & size_t(mask);
  index_slots[int(i)] = IndexSlot{key, index};
}

// Values that are not reference counted have no address to compare and yield null. They still take
// a place in the list, but get no slot.
const void* identity(const HSQOBJECT& obj) {
  return (obj._type & SQOBJECT_REF_COUNTED) ? static_cast<const void*>(obj._unVal.pRefCounted) : nullptr;
}

// A key's slot depends on the mask, so a new capacity means clearing all slots and inserting the
// whole list again. The capacity must be a power of two larger than the list.
void rebuild_index(int32_t capacity) {
  index_slots.resize(capacity);
  for (IndexSlot& s : index_slots) s = IndexSlot{nullptr, 0};
  for (int i = 0; i < script_objects.size(); ++i)
    if (const void* k = identity(script_objects[i].object)) index_insert(k, i);
  index_count = script_objects.size();
}

// Keeps room for twice the entries plus two: 7 entries need 16 slots, and 8 need 18, which doubles
// the table to 32. A list whose length no longer matches index_count also triggers a rebuild.
void ensure_index() {
  int32_t need = 16;
  while (need < script_objects.size() * 2 + 2) need *= 2;
  if (index_count != script_objects.size() || index_slots.size() < need) rebuild_index(need);
}

// Returns the object's number in the pass, or -1. A null key also gives -1, since the probe stops
// at free slots before comparing.
int find_object(const HSQOBJECT& obj) {
  ensure_index();
  const void* key = identity(obj);
  int32_t mask = index_slots.size() - 1;
  for (size_t i = slot_of(key, mask); index_slots[int(i)].key; i = (i + 1) & size_t(mask))
    if (index_slots[int(i)].key == key) return index_slots[int(i)].index;
  return -1;
}

// The index keeps at most half its slots in use, so one more entry always fits.
void register_object(SQVM* vm, const HSQOBJECT& obj) {
  // Must come before the append: afterwards the list would be one longer than index_count, and
  // each registration would rebuild the whole index.
  ensure_index();
  script_objects.push_back().assign(vm, obj);
  // An entry without identity, such as the null read for a missing game object, is still counted
  // below, so the numbers of later entries stay in step with the file.
  if (const void* k = identity(obj)) index_insert(k, script_objects.size() - 1);
  ++index_count;
}

// The list, index and count have to be cleared together, or old addresses would match objects of
// the next pass.
void reset_pass() {
  script_objects.clear();
  index_slots.clear();
  index_count = 0;
  pass_kind = PASS_NONE;
}

// A pass of the other direction left open (no closing call) is stale: start afresh.
void begin(PassKind kind) {
  // A call in the same direction continues the pass: a table saved by two save_script_data calls
  // becomes a back reference in the second.
  if (pass_kind != kind) {
    if (script_objects.size()) debug("dropping %d script objects of an unfinished pass", script_objects.size());
    reset_pass();
  }
  pass_kind = kind;
}

// Text of a stack value for messages (names read from files need not be strings).
void value_text(SQVM* vm, SQInteger idx, char (&buf)[256]) {
  StackRestore restore(vm);
  const SQChar* s = nullptr;
  // sq_tostring pushes its result, hence the switch to -1; restore drops it again after the text
  // has been copied. Text over 255 characters is cut, which affects messages only, as lookups use
  // the stack value.
  if (sq_gettype(vm, idx) != OT_STRING) {
    sq_tostring(vm, idx);
    idx = -1;
  }
  if (SQ_FAILED(sq_getstring(vm, idx, &s)) || !s) s = "?";
  std::snprintf(buf, sizeof(buf), "%s", s);
}

// True when the instance's class or one of its bases carries tag.
bool instance_has_tag(SQVM* vm, const HSQOBJECT& inst, void* tag) {
  StackRestore restore(vm);
  reserve_for_write(vm, 4);
  sq_pushobject(vm, inst);
  if (SQ_FAILED(sq_getclass(vm, -1))) return false;
  // sq_getbase pushes null for a class without a base, and that ends the walk.
  while (sq_gettype(vm, -1) == OT_CLASS) {
    SQUserPointer t = nullptr;
    if (SQ_SUCCEEDED(sq_gettypetag(vm, -1, &t)) && t == tag) return true;
    if (SQ_FAILED(sq_getbase(vm, -1))) return false;
  }
  return false;
}

SQUserPointer instance_pointer(const HSQOBJECT& inst) {
  SQUserPointer p = nullptr;
  SQRELEASEHOOK hook = nullptr;
  sqbind::internal::instance_info(inst, &p, &hook);
  return p;
}

// Names written this way never enter the pass list, so they use up no numbers; the reader matches
// this by fetching them with read_plain_data.
void write_plain_value(SQVM* vm, const HSQOBJECT& obj, OutputStream& out) {
  SqObject o;
  o.assign(vm, obj);
  save_data(o, out);
}

// ---- writing ----

void write_value(SQVM* vm, const HSQOBJECT& obj, OutputStream& out, int depth, bool ref);

// Tag 12 and the serial id when inst is a game object; false otherwise.
bool write_gameobj(SQVM* vm, const HSQOBJECT& inst, OutputStream& out) {
  // Returns before writing anything, so the caller can still choose another encoding. The tag
  // check is also what justifies the cast below.
  if (!instance_has_tag(vm, inst, sqbind::class_tag<BaseObject>())) return false;
  BaseObject* obj = static_cast<BaseObject*>(instance_pointer(inst));
  if (!obj) throw_write("Native instance pointer is null");
  if (!gameobj_script_access.serialId) throw_write("Unsupported native instance");
  out.writeByte(SDT_GAMEOBJ);
  // Only the id is saved, none of the object's state; read_gameobj looks the object up by that id.
  out.writeInt(gameobj_script_access.serialId(obj));
  return true;
}

void write_container(SQVM* vm, const HSQOBJECT& obj, OutputStream& out, int depth, bool ref) {
  StackRestore restore(vm);
  sq_pushobject(vm, obj);
  write_container_body(vm, obj._type == OT_TABLE, out,
                       [&](const HSQOBJECT& o) { write_value(vm, o, out, depth + 1, ref); });
}

// Writes exactly one value, a null tag if the closure has no environment, because read_function
// expects one after the name.
void write_environment(SQVM* vm, const HSQOBJECT& closure, OutputStream& out, int depth, bool ref) {
  HSQOBJECT env;
  if (sqbind::internal::closure_environment(closure, &env))
    write_value(vm, env, out, depth + 1, ref);
  else
    out.writeByte(SDT_NULL);
}

// Whether the class at idx holds member key (on top of the stack) with prototype proto.
bool class_member_has_proto(SQVM* vm, SQInteger classIdx, const HSQOBJECT& key, const void* proto) {
  // The key is pushed before the class is accessed, so classIdx must be an absolute index, not one
  // relative to the top.
  StackRestore restore(vm);
  sq_pushobject(vm, key);
  if (SQ_FAILED(sq_rawget(vm, classIdx))) return false;
  HSQOBJECT m;
  sq_getstackobj(vm, -1, &m);
  return sqbind::internal::closure_prototype(m) == proto;
}

// A script function by the root slot or the root class member made from its prototype.
void write_closure(SQVM* vm, const HSQOBJECT& obj, OutputStream& out, int depth, bool ref) {
  // Closures are compared by prototype, so a copy bound to another environment still finds its
  // name; the environment is saved separately. Functions reachable only through nested tables or
  // locals are not found and end in the throw below.
  const void* proto = sqbind::internal::closure_prototype(obj);
  StackRestore restore(vm);
  reserve_for_write(vm, 10);
  sq_pushroottable(vm);
  SQInteger root = sq_gettop(vm);
  sq_pushnull(vm);
  while (SQ_SUCCEEDED(sq_next(vm, root))) {
    HSQOBJECT key, value;
    sq_getstackobj(vm, -2, &key);
    sq_getstackobj(vm, -1, &value);
    if (value._type == OT_CLOSURE && sqbind::internal::closure_prototype(value) == proto) {
      out.writeByte(SDT_FUNCTION);
      write_plain_value(vm, key, out);
      write_environment(vm, obj, out, depth, ref);
      return;
    }
    if (value._type == OT_CLASS) {
      SQInteger cls = sq_gettop(vm);
      // Pushes the base class or null. Either way one value lies above cls, so the member iterator
      // sits at a known place.
      sq_getbase(vm, cls);
      SQInteger base = sq_gettop(vm);
      bool hasBase = sq_gettype(vm, base) == OT_CLASS;
      sq_pushnull(vm);
      while (SQ_SUCCEEDED(sq_next(vm, cls))) {
        HSQOBJECT mkey, member;
        sq_getstackobj(vm, -2, &mkey);
        sq_getstackobj(vm, -1, &member);
        // A derived class also holds the members it inherits. If B extends A without overriding
        // foo, B.foo has A.foo's prototype and is skipped here, so the method is saved under A,
        // which defines it. An override has its own prototype and is accepted.
        if (member._type == OT_CLOSURE && sqbind::internal::closure_prototype(member) == proto &&
            !(hasBase && class_member_has_proto(vm, base, mkey, proto))) {
          out.writeByte(SDT_METHOD);
          write_plain_value(vm, key, out);
          write_plain_value(vm, mkey, out);
          write_environment(vm, obj, out, depth, ref);
          return;
        }
        sq_pop(vm, 2);
      }
      // Drops the base and the inner iterator, so that the pop below removes the outer key and
      // value and leaves the outer iterator on top for sq_next.
      sq_settop(vm, cls);
    }
    sq_pop(vm, 2);
  }
  throw_write("Cannot find Squirrel function name");
}

// An instance of a pure script class: its class's root name and persistent members.
void write_script_instance(SQVM* vm, const HSQOBJECT& inst, OutputStream& out, int depth) {
  StackRestore restore(vm);
  reserve_for_write(vm, 12);
  sq_pushobject(vm, inst);
  SQInteger instIdx = sq_gettop(vm);
  sq_getclass(vm, instIdx);
  SQInteger cls = sq_gettop(vm);
  HSQOBJECT clsObj;
  sq_getstackobj(vm, cls, &clsObj);

  sq_pushroottable(vm);
  SQInteger root = sq_gettop(vm);
  bool found = false;
  sq_pushnull(vm);
  while (SQ_SUCCEEDED(sq_next(vm, root))) {
    HSQOBJECT key, value;
    sq_getstackobj(vm, -2, &key);
    sq_getstackobj(vm, -1, &value);
    // Compares class identity, so with several root names for one class the first one iterated is
    // saved. A class that no root slot holds cannot be saved.
    if (value._type == OT_CLASS && value._unVal.pClass == clsObj._unVal.pClass) {
      out.writeByte(SDT_INSTANCE);
      write_value(vm, key, out, depth + 1, false);
      found = true;
      break;
    }
    sq_pop(vm, 2);
  }
  if (!found) throw_write("Cannot find instance class name");
  // Removes the iterator, key and value left by the break; instIdx and cls lie below root and stay
  // valid.
  sq_settop(vm, root);

  int countPos = out.getPos();
  // Placeholder: the number of persistent members is known only after the loop, which patches it.
  out.writeInt(0);
  int32_t count = 0;
  sq_pushnull(vm);
  // Iterates the class, not the instance, because the attributes that mark a member as persistent
  // belong to the class.
  while (SQ_SUCCEEDED(sq_next(vm, cls))) {
    SQInteger entry = sq_gettop(vm);
    HSQOBJECT key;
    sq_getstackobj(vm, entry - 1, &key);
    bool persistent = false;
    sq_pushobject(vm, key);
    if (SQ_SUCCEEDED(sq_getattributes(vm, cls)) && sq_gettype(vm, -1) == OT_TABLE) {
      sq_pushstring(vm, "persistent", -1);
      // The mere presence of the slot counts: a member with persistent = false in its attributes
      // is saved too.
      persistent = SQ_SUCCEEDED(sq_rawget(vm, -2));
    }
    sq_settop(vm, entry);
    if (persistent) {
      sq_pushobject(vm, key);
      // The class holds only the default, so the current value is fetched from the instance.
      if (SQ_SUCCEEDED(sq_rawget(vm, instIdx))) {
        HSQOBJECT value;
        sq_getstackobj(vm, -1, &value);
        {
          WritePathStep step(key, true);
          write_value(vm, key, out, depth + 1, false);
        }
        WritePathStep step(key, false);
        write_value(vm, value, out, depth + 1, false);
        ++count;
      }
      sq_settop(vm, entry);
    }
    sq_pop(vm, 2);
  }
  int end = out.getPos();
  out.seekTo(countPos);
  out.writeInt(count);
  // Back to the end, or the next write would overwrite the members just saved.
  out.seekTo(end);
}

// The order matters: game objects go by id, then the custom hook may claim the instance. A native
// pointer left after that is an error, since a list of script members cannot carry native state.
void write_instance(SQVM* vm, const HSQOBJECT& inst, OutputStream& out, int depth) {
  if (write_gameobj(vm, inst, out)) return;
  SqObject held;
  held.assign(vm, inst);
  if (save_custom_script_instance(held, out)) return;
  if (instance_pointer(inst)) throw_write("Unsupported native instance");
  write_script_instance(vm, inst, out, depth);
}

void write_value(SQVM* vm, const HSQOBJECT& obj, OutputStream& out, int depth, bool ref) {
  if (write_scalar(vm, obj, out)) return;
  if (depth >= SCRIPT_DATA_MAX_DEPTH) throw_write("Squirrel data nested too deeply");
  StackRestore restore(vm);
  reserve_for_write(vm, 8);
  switch (obj._type) {
    case OT_ARRAY:
    case OT_TABLE:
      // With ref set, containers are written bare, neither looked up nor numbered. A table used
      // twice is then written twice, and a cycle runs into the depth limit.
      if (!ref) {
        int k = find_object(obj);
        if (k >= 0) {
          out.writeByte(SDT_BACKREF);
          out.writeInt(k);
          return;
        }
        // Registered before its contents, so that a cycle finds it. For a first table t with
        // t.self = t, t gets number 0 and the output is SDT_SHARED, SDT_TABLE, count 1, "self",
        // SDT_BACKREF, 0.
        register_object(vm, obj);
        out.writeByte(SDT_SHARED);
      }
      write_container(vm, obj, out, depth, ref);
      return;
    case OT_INSTANCE: {
      int k = find_object(obj);
      if (k >= 0) {
        out.writeByte(SDT_BACKREF);
        out.writeInt(k);
        return;
      }
      // A reference must point to an instance already numbered in this pass or to a game object,
      // whose id is then written without SDT_SHARED and takes no number.
      if (ref) {
        if (write_gameobj(vm, obj, out)) return;
        throw_write("Reference to unsaved instance");
      }
      register_object(vm, obj);
      out.writeByte(SDT_SHARED);
      write_instance(vm, obj, out, depth);
      return;
    }
    case OT_CLOSURE:
      write_closure(vm, obj, out, depth, ref);
      return;
    default:
      throw_write(ref ? "unsupported Squirrel ref/data type %X" : "unsupported Squirrel data type %X",
                  unsigned(obj._type));
  }
}

void write_top(SqObject& value, OutputStream& out, bool ref) {
  begin(PASS_WRITING);
  WritePathScope scope("value");
  try {
    // Null, bool, integer and float need no VM; other types, strings included, are refused without
    // one.
    if (!value.vm && !(value.isNull() || value.isBool() || value.isInt() || value.isFloat()))
      throw_write("Squirrel value without a VM");
    write_value(value.vm, value.object, out, 0, ref);
  } catch (...) {
    // The numbers given out so far refer to a broken output, so the next save starts again from 0.
    reset_pass();
    throw;
  }
}

// ---- reading ----

void read_value(InputStream& in, SQVM* vm, int depth);

// Pushes the game object with the id read, or null when there is none.
void read_gameobj(InputStream& in, SQVM* vm) {
  // An unknown id gives null, not an error; one value is pushed in either case, as read_value
  // requires.
  int32_t id = in.readInt();
  BaseObject* obj = gameobj::get_gameobj_by_ser_id(id);
  if (obj && gameobj_script_access.push)
    gameobj_script_access.push(obj, vm);
  else
    sq_pushnull(vm);
}

// Leaves only the top value above base.
void keep_top(SQVM* vm, SQInteger base) {
  while (sq_gettop(vm) > base + 1) sq_remove(vm, base + 1);
}

// Pushes the root table and the function (and for a method its class) named in the
// file. Kept out of the recursion so that its name buffers are not on every level.
__attribute__((noinline)) void lookup_function(InputStream& in, SQVM* vm, uint8_t tag) {
  char name[256];
  sq_pushroottable(vm);
  read_plain_data(in, vm);
  // The text is taken now because sq_get replaces the key with the value found.
  value_text(vm, -1, name);
  if (SQ_FAILED(sq_get(vm, -2))) throw_read(in, "No '%s' %s in script", name, tag == SDT_FUNCTION ? "function" : "class");
  if (tag == SDT_METHOD) {
    char member[256];
    read_plain_data(in, vm);
    value_text(vm, -1, member);
    if (SQ_FAILED(sq_get(vm, -2))) throw_read(in, "No '%s' method in script class %s", member, name);
  }
}

void read_function(InputStream& in, SQVM* vm, uint8_t tag, int depth) {
  SQInteger base = sq_gettop(vm);
  lookup_function(in, vm, tag);
  // The environment follows the name, and is itself a full value that may hold back references.
  read_value(in, vm, depth + 1);
  // A null environment is popped to leave the function as found; otherwise sq_bindenv pushes a
  // bound copy. keep_top then removes the root table, the class and the unbound function beneath
  // the result.
  if (sq_gettype(vm, -1) == OT_NULL) {
    sq_pop(vm, 1);
  } else if (SQ_FAILED(sq_bindenv(vm, -2))) {
    throw_read(in, "Can't bind environment to closure");
  }
  keep_top(vm, base);
}

void read_container(InputStream& in, SQVM* vm, uint8_t kind, int depth, bool shared) {
  read_container_body(
      in, vm, kind == SDT_ARRAY,
      [&] {
        // Runs while the container is still empty, so its number precedes those of its contents,
        // as in the writer, and inner back references to it resolve.
        if (shared) register_object(vm, sqbind::getStack<SqObject>(vm, -1).object);
      },
      [&] { read_value(in, vm, depth + 1); });
}

// Pushes a new instance of the class named in the file, its constructor not run.
__attribute__((noinline)) void create_script_instance(InputStream& in, SQVM* vm) {
  SQInteger base = sq_gettop(vm);
  char name[256];
  sq_pushroottable(vm);
  read_plain_data(in, vm);
  value_text(vm, -1, name);
  if (SQ_FAILED(sq_get(vm, -2))) throw_read(in, "No '%s' class in script", name);
  // The name may now belong to something other than a class, so the type is checked before an
  // instance is made.
  if (sq_gettype(vm, -1) != OT_CLASS || SQ_FAILED(sq_createinstance(vm, -1)))
    throw_read(in, "Can't create instance of %s", name);
  keep_top(vm, base);
}

void read_script_instance(InputStream& in, SQVM* vm, int depth) {
  create_script_instance(in, vm);
  HSQOBJECT inst;
  sq_getstackobj(vm, -1, &inst);
  // Before the members, for the same numbering as in write_value; a member may refer back to this
  // instance.
  register_object(vm, inst);
  uint32_t n = read_count(in);
  for (uint32_t i = 0; i < n; ++i) {
    read_value(in, vm, depth + 1);
    read_value(in, vm, depth + 1);
    // sq_set pops the key and value, which leaves the instance on top for the next pair.
    if (SQ_FAILED(sq_set(vm, -3))) throw_read_at(-1, "error setting Squirrel instance member value");
  }
}

void read_value(InputStream& in, SQVM* vm, int depth) {
  // Each tag must add exactly one value, whatever it used in between; the check at the end relies
  // on this.
  SQInteger expected = sq_gettop(vm) + 1;
  uint8_t tag = uint8_t(in.readByte());
  uint8_t kind = 0;
  reserve_for_read(vm, 10, in);
  if (!read_scalar(tag, in, vm)) {
    // As the writer: scalars at any depth, everything else within the limit.
    if (depth >= SCRIPT_DATA_MAX_DEPTH) throw_read(in, "Squirrel data nested too deeply");
    switch (tag) {
      case SDT_GAMEOBJ:
        read_gameobj(in, vm);
        break;
      case SDT_FUNCTION:
      case SDT_METHOD:
        read_function(in, vm, tag, depth);
        break;
      case SDT_ARRAY:
      case SDT_TABLE:
        // Bare containers are what save_ref writes: read like shared ones, not registered.
        read_container(in, vm, tag, depth, false);
        break;
      case SDT_SHARED:
        // The byte after SDT_SHARED tells what the numbered object is.
        kind = uint8_t(in.readByte());
        if (kind == SDT_ARRAY || kind == SDT_TABLE) {
          read_container(in, vm, kind, depth, true);
        } else if (kind == SDT_INSTANCE) {
          read_script_instance(in, vm, depth);
        } else if (kind == SDT_GAMEOBJ) {
          read_gameobj(in, vm);
          // Registered even when null was pushed: the writer gave this object a number, and
          // skipping it would shift all later back references.
          register_object(vm, sqbind::getStack<SqObject>(vm, -1).object);
        } else if (load_custom_script_instance(kind, in, vm)) {
          register_object(vm, sqbind::getStack<SqObject>(vm, -1).object);
        } else {
          throw_read(in, "unknown Squirrel data type");
        }
        break;
      case SDT_BACKREF: {
        uint32_t index = read_count(in);
        if (index >= uint32_t(script_objects.size())) {
          debug("loaded index %d, have %d objects", int(index), script_objects.size());
          throw_read(in, "script object ref index out of range");
        }
        // Pushes the very object read earlier, possibly a container that is still being filled.
        script_objects[int(index)].push(vm);
        break;
      }
      default:
        throw_read(in, "unknown Squirrel data type");
    }
  }
  // Callers address their container relative to the top (-2 or -3), so one value too many or too
  // few would make them store into the wrong object.
  if (sq_gettop(vm) != expected)
    fatal("Squirrel stack mismatch (%d/%d) in loadScriptData, dataType: %d %d", int(sq_gettop(vm)), int(expected),
          tag, kind);
}

}  // namespace

// ---- exported ----

void reset_script_data_pass() {
  if (script_objects.size()) debug("dropping %d script objects of an unfinished pass", script_objects.size());
  reset_pass();
}

void drop_script_objects_of(SQVM* vm) {
  // One entry of this VM discards the whole pass, since removing single entries would renumber the
  // rest. The return is needed because the reset clears the list being iterated.
  for (const SqObject& o : script_objects)
    if (o.vm == vm) {
      reset_script_data_pass();
      return;
    }
}

void save_script_data(SqObject& value, OutputStream& out) { write_top(value, out, false); }
void save_ref(SqObject& value, OutputStream& out) { write_top(value, out, true); }

// Writes nothing to the stream; it closes the saving pass, so the next save numbers from 0.
void save_script_refs(OutputStream&) {
  debug("%d script objects saved", script_objects.size());
  reset_pass();
}

// On success the value stays pushed for the caller. On failure the partly built values are dropped
// from the stack and the pass ends, so earlier numbers can no longer be referred to.
void loadScriptData(InputStream& in, SQVM* vm) {
  begin(PASS_READING);
  SQInteger top = sq_gettop(vm);
  try {
    read_value(in, vm, 0);
  } catch (...) {
    sq_settop(vm, top);
    reset_pass();
    throw;
  }
}

SqObject load_script_data(InputStream& in, SQVM* vm) {
  loadScriptData(in, vm);
  SqObject o;
  o.fromStack(vm, -1);
  sq_pop(vm, 1);
  return o;
}

// The tags tell bare and numbered values apart, so references need no reader of their own.
SqObject load_ref(InputStream& in, SQVM* vm) { return load_script_data(in, vm); }

static void set_saved_globals(SQVM* vm, const SqObject& globals) {
  StackRestore restore(vm);
  reserve_for_write(vm, 8);
  globals.push(vm);
  SQInteger table = sq_gettop(vm);
  sq_pushroottable(vm);
  SQInteger root = sq_gettop(vm);
  sq_pushnull(vm);
  while (SQ_SUCCEEDED(sq_next(vm, table))) {
    SQInteger entry = sq_gettop(vm);
    char name[256];
    value_text(vm, entry - 1, name);
    debug("setting script global %s", name);
    // sq_newslot pops a key and value, so copies are pushed; it adds the global or overwrites an
    // existing one.
    sq_push(vm, entry - 1);
    sq_push(vm, entry);
    sq_newslot(vm, root, SQFalse);
    // Removes the key and value but keeps the iterator for sq_next.
    sq_settop(vm, entry - 2);
  }
}

void finish_loading_script_data(SQVM* vm) {
  debug("%d script objects loaded", script_objects.size());
  if (!script_objects.size()) {
    reset_pass();
    return;
  }
  try {
    // Entry 0 is the first object registered in the pass, so the table of globals has to be the
    // first one saved.
    SqObject globals = script_objects[0];
    if (globals.isTable())
      set_saved_globals(vm, globals);
    else
      debug("script object 0 is not a table: no globals set");
    // Starts only after everything is loaded and the globals are set, so an onLoaded handler sees
    // the complete graph. Handlers run in numbering order.
    for (int i = 0; i < script_objects.size(); ++i) {
      SqObject obj = script_objects[i];
      if (!(obj.isTable() || obj.isInstance() || obj.isArray())) continue;
      sqbind::SqFunc<void> onLoaded;
      onLoaded.bind(vm, obj, "onLoaded");
      SQObjectType t = onLoaded.func.type();
      // The handler is optional: objects without a callable onLoaded are passed over.
      if ((t == OT_CLOSURE || t == OT_NATIVECLOSURE) && !onLoaded.isNull()) onLoaded.call();
    }
  } catch (...) {
    // A throwing handler ends the pass, and the handlers after it do not run.
    reset_pass();
    throw;
  }
  reset_pass();
}
