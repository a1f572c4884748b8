// Script-visible native classes: the exported class tags (their addresses identify a
// class in every VM and across module reloads), the class registry functions, the
// release hooks of the program's classes and the instance push and read helpers.
#pragma once
#include <squirrel.h>

#include <cstdint>
#include <type_traits>

#include "core/debug.h"
#include "squirrel/sqObject.h"

// Native classes the program binds (defined by their own subsystems).
struct SqVec4f;
struct SqColorRamp;
struct SqFloatRamp;
struct HmapMask;
struct IntMap;
struct BitMap;
struct BaseObject;

namespace sqbind {

// One exported integer per bound class; only its address is used.
template <class T> struct ClassTag {
  static int32_t uniqueTag;
};

template <class T> inline void* class_tag() { return &ClassTag<T>::uniqueTag; }

// Script name and release hook of a class whose native objects scripts own.
template <class T> struct ScriptClass;

SQInteger release_vec4f(SQUserPointer p, SQInteger size);
SQInteger release_color_ramp(SQUserPointer p, SQInteger size);
SQInteger release_float_ramp(SQUserPointer p, SQInteger size);
SQInteger release_hmap_mask(SQUserPointer p, SQInteger size);
SQInteger release_int_map(SQUserPointer p, SQInteger size);
SQInteger release_bit_map(SQUserPointer p, SQInteger size);

#define SQBIND_SCRIPT_CLASS(T, scriptName, hook)                 \
  template <> struct ScriptClass<T> {                            \
    static constexpr const char* name = scriptName;              \
    static constexpr SQRELEASEHOOK release = hook;               \
  }
SQBIND_SCRIPT_CLASS(::SqVec4f, "vec4f", release_vec4f);
SQBIND_SCRIPT_CLASS(::SqColorRamp, "ColorRamp", release_color_ramp);
SQBIND_SCRIPT_CLASS(::SqFloatRamp, "FloatRamp", release_float_ramp);
SQBIND_SCRIPT_CLASS(::HmapMask, "HmapMask", release_hmap_mask);
SQBIND_SCRIPT_CLASS(::IntMap, "IntMap", release_int_map);
SQBIND_SCRIPT_CLASS(::BitMap, "BitMap", release_bit_map);
#undef SQBIND_SCRIPT_CLASS

template <class T>
concept BoundClass = requires {
  ScriptClass<T>::name;
  ScriptClass<T>::release;
};

// Registry functions (exported; gameobj.so binds its classes with them).
// The class named `name` in the root table (made when missing), registered under tag.
SqObject create_class(SQVM* vm, const char* name, const char* baseName, void* tag);
// Pushes a new instance of the class registered under tag owning ptr (null for a null ptr).
bool push_instance(SQVM* vm, void* ptr, void* tag, const char* className, SQRELEASEHOOK hook);
// Attaches ptr to the instance under construction (stack slot 1).
bool init_instance(void* ptr, SQVM* vm, SQRELEASEHOOK hook);

template <BoundClass T> void push_new(SQVM* vm, T* ptr) {
  if (!ptr) {
    sq_pushnull(vm);
    return;
  }
  try {
    push_instance(vm, ptr, class_tag<T>(), ScriptClass<T>::name, ScriptClass<T>::release);
  } catch (...) {
    ScriptClass<T>::release(ptr, 0);  // no instance owns it
    throw;
  }
}

// A new "vec4f" instance owning a copy of value; null when the block cannot be had.
void push_new_vec4f(SQVM* vm, vec4f value);
template <class T>
  requires std::is_same_v<T, ::SqVec4f>
inline void push_new(SQVM* vm, vec4f value) {
  push_new_vec4f(vm, value);
}

template <BoundClass T> void init_script_instance(T* p, SQVM* vm) {
  G_ASSERT_FILE(p, "squirrel/sqbind");
  init_instance(p, vm, ScriptClass<T>::release);
}

// The one tag-checked way to an instance's native pointer (the library's
// sq_getinstanceup hands out another class's pointer before it checks the tag).
// True when obj is an instance of the class tagged tag or of one derived from it.
bool instance_has_class_tag(const HSQOBJECT& obj, const void* tag);
// Its native pointer when it is such an instance; null otherwise.
void* tagged_instance_ptr(const HSQOBJECT& obj, const void* tag);

// The native object of the instance at idx when it is of class T (or derived from it).
template <class T> T* instance_ptr(SQVM* v, SQInteger idx) {
  HSQOBJECT o;
  if (SQ_FAILED(sq_getstackobj(v, idx, &o))) return nullptr;
  return static_cast<T*>(tagged_instance_ptr(o, class_tag<T>()));
}
template <class T> bool is_instance_of(SQVM* v, SQInteger idx) {
  HSQOBJECT o;
  return SQ_SUCCEEDED(sq_getstackobj(v, idx, &o)) && instance_has_class_tag(o, class_tag<T>());
}

[[noreturn]] void throw_ctor_this_error();
// For a native constructor of T: the object already attached to `this` when the
// constructor runs again on a live instance, else null. `this` that is not an
// instance of T is a script error.
template <class T> T* constructed_instance(SQVM* v) {
  if (!is_instance_of<T>(v, 1)) throw_ctor_this_error();
  return instance_ptr<T>(v, 1);
}

// The value of a "vec4f" instance (or of a class derived from it); lanes that are
// not finite are refused like any float argument.
inline vec4f read_vec4f(SQVM* v, SQInteger idx) {
  const float* p = reinterpret_cast<const float*>(instance_ptr<::SqVec4f>(v, idx));
  if (!p) throw_inst_error();
  for (int i = 0; i < 4; ++i) finite_float(p[i]);
  return v_ldu(p);
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wignored-attributes"
template <> struct StackValue<vec4f> {
  static vec4f read(SQVM* v, SQInteger idx) { return read_vec4f(v, idx); }
};
#pragma GCC diagnostic pop

// A bound-class pointer: null gives null, otherwise an instance of that class.
template <class T> struct StackValue<T*, std::enable_if_t<BoundClass<T>>> {
  static T* read(SQVM* v, SQInteger idx) {
    if (sq_gettype(v, idx) == OT_NULL) return nullptr;
    T* p = instance_ptr<T>(v, idx);
    if (!p) throw_inst_error();
    return p;
  }
};

}  // namespace sqbind

// Tags of the program's classes.
template <> int32_t sqbind::ClassTag<SqVec4f>::uniqueTag;
template <> int32_t sqbind::ClassTag<SqColorRamp>::uniqueTag;
template <> int32_t sqbind::ClassTag<SqFloatRamp>::uniqueTag;
template <> int32_t sqbind::ClassTag<HmapMask>::uniqueTag;
template <> int32_t sqbind::ClassTag<IntMap>::uniqueTag;
template <> int32_t sqbind::ClassTag<BitMap>::uniqueTag;
template <> int32_t sqbind::ClassTag<BaseObject>::uniqueTag;
