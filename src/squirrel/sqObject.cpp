// SqObject's reference handling, SquirrelError, the non-template slot helpers and
// the vector and colour conversions of script values.
#include "squirrel/sqObject.h"

#include <cstring>

#include "core/allocator.h"
#include "core/debug.h"
#include "squirrel/sqClassBind.h"

namespace sqbind {

// ---- SquirrelError ----

void SquirrelError::set(const char* text) {
  // Each constructor and the assignment end up here. It writes over owned without freeing it, so a
  // caller that already holds a block must keep the old pointer and free it afterwards. When the
  // allocation fails, owned is null and message points at a literal, which leaves the destructor
  // nothing to free.
  if (!text) text = "unknown error";
  size_t n = std::strlen(text) + 1;
  owned = static_cast<char*>(dlmalloc(n));
  if (owned) {
    std::memcpy(owned, text, n);
    message = owned;
  } else {
    message = "out of memory";
  }
}

SquirrelError::SquirrelError(const char* text) { set(text); }

SquirrelError::SquirrelError(SQVM* vm) {
  const SQChar* text = nullptr;
  // sq_getlasterror pushes the error value, and text points into that string. The copy in set
  // therefore has to be made before the pop below, which may drop the last reference to it.
  sq_getlasterror(vm);
  if (sq_gettype(vm, -1) != OT_STRING || SQ_FAILED(sq_getstring(vm, -1, &text))) text = nullptr;
  set(text ? text : "unknown error");
  sq_pop(vm, 1);
}

SquirrelError::SquirrelError(const SquirrelError& other) : std::exception(other) { set(other.message); }

SquirrelError& SquirrelError::operator=(const SquirrelError& other) {
  if (this != &other) {
    // The old block is freed only after set has copied the new text; the self-assignment test
    // above keeps message from being freed while this object still uses it.
    char* old = owned;
    set(other.message);
    if (old) dlfree(old);
  }
  return *this;
}

SquirrelError::~SquirrelError() {
  if (owned) dlfree(owned);
}

void throw_type_error() { throw SquirrelError("sq_get*() failed (type error)"); }
void throw_inst_error() { throw SquirrelError("getInst: invalid argument type"); }
void throw_no_vm() { throw SquirrelError("script value without a VM"); }
void throw_not_finite() { throw SquirrelError("number is not finite"); }

// ---- SqObject ----
// A new reference is always taken before the old one is given back, so that
// assigning a value to the handle that holds its last reference is safe.

SqObject::SqObject(const SqObject& other) : object(other.object), vm(other.vm) {
  if (vm) sq_addref(vm, &object);
}

// The reference moves with the handle, so no count changes. Clearing other.vm is what stops its
// destructor from giving the same reference back a second time.
SqObject::SqObject(SqObject&& other) noexcept : object(other.object), vm(other.vm) {
  other.vm = nullptr;
  sq_resetobject(&other.object);
}

SqObject& SqObject::operator=(const SqObject& other) {
  if (this == &other) return *this;
  HSQOBJECT oldObj = object;
  SQVM* oldVm = vm;
  object = other.object;
  vm = other.vm;
  if (vm) sq_addref(vm, &object);
  if (oldVm) sq_release(oldVm, &oldObj);
  return *this;
}

SqObject& SqObject::operator=(SqObject&& other) noexcept {
  if (this == &other) return *this;
  // Releasing first works here because other still holds its own reference, which keeps the value
  // alive even if both handles name the same object.
  release();
  object = other.object;
  vm = other.vm;
  other.vm = nullptr;
  sq_resetobject(&other.object);
  return *this;
}

// Also the destructor's work. A handle without a VM owns no reference and is only reset, so
// calling this twice does no harm.
void SqObject::release() {
  if (vm) sq_release(vm, &object);
  vm = nullptr;
  sq_resetobject(&object);
}

void SqObject::init(const HSQOBJECT& obj, SQVM* v) { assign(v, obj); }

void SqObject::assign(SQVM* v, const HSQOBJECT& obj) {
  HSQOBJECT oldObj = object;
  SQVM* oldVm = vm;
  object = obj;
  vm = v;
  sq_addref(vm, &object);
  if (oldVm) sq_release(oldVm, &oldObj);
}

// On failure the handle drops what it held before and becomes empty; the previous value is not
// kept.
bool SqObject::fromStack(SQVM* v, SQInteger idx) {
  HSQOBJECT obj;
  sq_resetobject(&obj);
  if (SQ_FAILED(sq_getstackobj(v, idx, &obj))) {
    release();
    return false;
  }
  assign(v, obj);
  return true;
}

void SqObject::setWeak(SQVM* v, const HSQOBJECT& obj) {
  if (obj._type == OT_WEAKREF) {
    assign(v, obj);
    return;
  }
  // sq_weakref pushes its result above the value: a weak reference, or the value itself for types
  // without reference counting. assign must take its reference before both are popped, since the
  // stack may hold the only other one.
  sq_pushobject(v, obj);
  sq_weakref(v, -1);
  HSQOBJECT weak;
  sq_getstackobj(v, -1, &weak);
  assign(v, weak);
  sq_pop(v, 2);
}

void SqObject::pushDeref(SQVM* v) const {
  sq_pushobject(v, object);
  // The referent is pushed above the weak reference, which is then removed, so exactly one value
  // is added either way. If the referent is gone, that value is null.
  if (object._type == OT_WEAKREF && SQ_SUCCEEDED(sq_getweakrefval(v, -1))) sq_remove(v, -2);
}

int SqObject::len() const {
  if (!vm) return -1;
  pushDeref(vm);
  SQInteger n = sq_getsize(vm, -1);
  sq_pop(vm, 1);
  return int(n);
}

// ---- slot helpers ----

void push_slot_container(SQVM* v, const SqObject& obj) { obj.pushDeref(v); }

void pop_slot_failed(SQVM* v, const char* logText, const char* name) {
  // A failed sq_get has already popped the key, so only the container is left to drop. The
  // exception then takes its text from the VM's last error.
  sq_pop(v, 1);
  debug(logText, name);
  throw SquirrelError(v);
}

bool hasSlot(SQVM* v, const SqObject& obj, const char* name) {
  // Unlike the other slot helpers, a missing VM is answered with false instead of an exception. A
  // slot that holds null still counts as present.
  if (!v) return false;
  StackRestore restore(v);
  push_slot_container(v, obj);
  sq_pushstring(v, name, -1);
  return SQ_SUCCEEDED(sq_get(v, -2));
}

void setSlot(SQVM* v, const SqObject& obj, const char* name, int value) {
  require_vm(v);
  StackRestore restore(v);
  push_slot_container(v, obj);
  sq_pushstring(v, name, -1);
  push(v, value);
  // With the container, key and value pushed, the container is at -3. sq_set does not create table
  // slots, so a missing name comes out as an exception.
  if (SQ_FAILED(sq_set(v, -3))) throw SquirrelError(v);
}

// The writers do not check the library's result, but never leave anything on the stack.
template <class T> static void set_array_item(SQVM* v, const SqObject& obj, int index, T value) {
  require_vm(v);
  StackRestore restore(v);
  // The handle is pushed as it is, so a weak reference to an array is not followed here, unlike in
  // setSlot. An index outside the array changes nothing and raises no exception.
  obj.push(v);
  sq_pushinteger(v, index);
  push(v, value);
  sq_set(v, -3);
}

void setArrayItem(SQVM* v, const SqObject& obj, int index, int value) { set_array_item(v, obj, index, value); }
void setArrayItem(SQVM* v, const SqObject& obj, int index, float value) { set_array_item(v, obj, index, value); }

template <class T> static void new_slot_in(SQVM* v, void (*pushTable)(HSQUIRRELVM), const char* name, T value) {
  require_vm(v);
  StackRestore restore(v);
  pushTable(v);
  sq_pushstring(v, name, -1);
  push(v, value);
  // sq_newslot creates the slot or overwrites an existing one, so setting the same name twice
  // keeps the later value.
  sq_newslot(v, -3, SQFalse);
}

void setGlobal(SQVM* v, const char* name, SqObject value) {
  new_slot_in(v, sq_pushroottable, name, static_cast<const SqObject&>(value));
}
// This stores null and does not delete the slot, so the name still exists in the root table
// afterwards.
void clearGlobal(SQVM* v, const char* name) { new_slot_in(v, sq_pushroottable, name, nullptr); }
// The Squirrel compiler resolves constants while compiling, so a value set here reaches only
// scripts compiled later.
void setConst(SQVM* v, const char* name, int value) { new_slot_in(v, sq_pushconsttable, name, value); }
void setConst(SQVM* v, const char* name, const char* value) { new_slot_in(v, sq_pushconsttable, name, value); }

SqObject newArray(SQVM* v, int size) {
  require_vm(v);
  sq_newarray(v, size);
  SqObject o;
  // The handle takes its reference while the array is still on the stack; popping first would
  // destroy it. The array starts with size null elements.
  o.fromStack(v, -1);
  sq_pop(v, 1);
  return o;
}

SqObject newTable(SQVM* v, int sizeHint) {
  require_vm(v);
  // sizeHint only reserves room; the new table has no slots.
  sq_newtableex(v, sizeHint);
  SqObject o;
  o.fromStack(v, -1);
  sq_pop(v, 1);
  return o;
}

template <> SqObject getStack<SqObject>(SQVM* v, SQInteger idx) {
  SqObject o;
  // StackValue<SqObject> would return an empty handle here; this specialisation reports an
  // unreadable slot as a type error.
  if (!o.fromStack(v, idx)) throw_type_error();
  return o;
}

template <> SqObject popValue<SqObject>(SQVM* v, SQInteger idx) {
  SqObject o = getStack<SqObject>(v, idx);
  // The pop comes after the read, so a failed read throws with the stack unchanged. The handle's
  // own reference keeps the value alive past the pop.
  sq_pop(v, 2);
  return o;
}

// ---- conversions ----

vec4f script_value_to_vec4f(SQVM* v, const SqObject& obj) {
  // A single number fills all four lanes: 2 gives (2, 2, 2, 2).
  if (obj.isNumeric()) return v_splats(finite_float(obj.toFloat()));
  if (obj.isArray()) {
    // Four elements are required: [1, 2, 3] throws at index 3, while elements past the fourth are
    // ignored. getSlot<float> also refuses lanes that are not finite.
    float x = getSlot<float>(v, obj, 0);
    float y = getSlot<float>(v, obj, 1);
    float z = getSlot<float>(v, obj, 2);
    float w = getSlot<float>(v, obj, 3);
    return v_make(x, y, z, w);
  }
  require_vm(v);
  StackRestore restore(v);
  obj.push(v);
  // Whatever is neither a number nor an array must be a vec4f instance, or this throws the
  // instance error.
  return read_vec4f(v, -1);
}

vec4f script_color_to_vec4f(SQVM* v, const SqObject& obj) {
  // Integers must be tested first, because script_value_to_vec4f would spread them over the lanes
  // as plain numbers. Here they are packed colours: 4294967295 narrows to -1 and converts back to
  // 0xFFFFFFFF. A float such as 1.0 still fills all lanes.
  if (obj.isInt()) return color_to_vec4f(D3dColor(uint32_t(obj.toInt())));
  return script_value_to_vec4f(v, obj);
}

D3dColor script_color_to_d3dcolor(SQVM* v, const SqObject& obj) {
  if (obj.isInt()) return D3dColor(uint32_t(obj.toInt()));
  return vec4f_to_color(script_value_to_vec4f(v, obj));
}

}  // namespace sqbind
