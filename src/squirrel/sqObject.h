// Held script values (SqObject), the binding layer's exception (SquirrelError), the
// helpers that read and write slots and stack values, and the script-to-vector and
// colour conversions. Every native use of a script value goes through this header.
#pragma once
#include <squirrel.h>

#include <cstdint>
#include <exception>

#include "core/color.h"
#include "core/vec4f.h"

static_assert(sizeof(SQInteger) == 8 && sizeof(SQFloat) == 4,
              "script integers are 64-bit and floats 32-bit; native code keeps 32-bit integers");

namespace sqbind {

// The exception that carries a script-related failure to the native code that
// started the script work. Owns a copy of its message.
class SquirrelError : public std::exception {
 public:
  const char* message;

  explicit SquirrelError(const char* text);
  // From the VM's last error; "unknown error" when there is none or it is no string.
  explicit SquirrelError(SQVM* vm);
  SquirrelError(const SquirrelError& other);
  SquirrelError& operator=(const SquirrelError& other);
  ~SquirrelError() override;
  const char* what() const noexcept override { return message; }

 private:
  char* owned = nullptr;
  void set(const char* text);
};

// Restores the VM's stack height at the end of a scope (helpers that throw leave
// the stack as they found it).
struct StackRestore {
  SQVM* vm;
  SQInteger top;
  explicit StackRestore(SQVM* v) : vm(v), top(sq_gettop(v)) {}
  ~StackRestore() { sq_settop(vm, top); }
  StackRestore(const StackRestore&) = delete;
  StackRestore& operator=(const StackRestore&) = delete;
};

// One script value with the VM that holds a reference for it; vm null means the
// handle owns no reference (empty handle or raw copy).
class SqObject {
 public:
  HSQOBJECT object;
  SQVM* vm;

  SqObject() : vm(nullptr) { sq_resetobject(&object); }
  SqObject(const SqObject& other);
  SqObject(SqObject&& other) noexcept;
  SqObject& operator=(const SqObject& other);
  SqObject& operator=(SqObject&& other) noexcept;
  ~SqObject() { release(); }

  void release();
  void init(const HSQOBJECT& obj, SQVM* v);
  void assign(SQVM* v, const HSQOBJECT& obj);
  // Holds stack slot idx; stays empty (no error) when the slot cannot be read.
  bool fromStack(SQVM* v, SQInteger idx);
  // Holds a weak reference to obj (values without reference counting stay as they are).
  void setWeak(SQVM* v, const HSQOBJECT& obj);

  void push(SQVM* v) const { sq_pushobject(v, object); }
  // Pushes the value; a weak reference is replaced by the value it refers to.
  void pushDeref(SQVM* v) const;

  SQObjectType type() const { return object._type; }
  bool isNull() const { return object._type == OT_NULL; }
  bool isInt() const { return object._type == OT_INTEGER; }
  bool isFloat() const { return object._type == OT_FLOAT; }
  bool isBool() const { return object._type == OT_BOOL; }
  bool isString() const { return object._type == OT_STRING; }
  bool isTable() const { return object._type == OT_TABLE; }
  bool isArray() const { return object._type == OT_ARRAY; }
  bool isClosure() const { return object._type == OT_CLOSURE; }
  bool isClass() const { return object._type == OT_CLASS; }
  bool isInstance() const { return object._type == OT_INSTANCE; }
  bool isNumeric() const { return (object._type & SQOBJECT_NUMERIC) != 0; }

  // Element count of an array, slot count of a table, length of a string; -1 for
  // a value without a size or a handle without a VM.
  int len() const;
  bool toBool() const { return sq_objtobool(&object) != 0; }
  int toInt() const { return int32_t(sq_objtointeger(&object)); }
  float toFloat() const { return sq_objtofloat(&object); }
  const char* toString() const { return sq_objtostring(&object); }

  // The slot helpers throw SquirrelError for a handle without a VM.
  template <class T> T getSlot(const char* key) const;
  template <class T> T getSlot(int index) const;
  SqObject operator[](const char* key) const;
  SqObject operator[](int index) const;
  void setSlot(const char* name, int value) const;  // the slot must exist
  template <class T> void newSlot(const char* name, T value) const;
};

// Reading the value at a stack slot as T; a wrong type throws
// "sq_get*() failed (type error)" (or "getInst: invalid argument type" for instances).
template <class T, class Enable = void> struct StackValue;

[[noreturn]] void throw_type_error();
[[noreturn]] void throw_inst_error();
[[noreturn]] void throw_no_vm();
[[noreturn]] void throw_not_finite();

// A helper given no VM (a handle that holds no reference) never calls the library.
inline void require_vm(SQVM* v) {
  if (!v) throw_no_vm();
}

// Every float a script hands to native code passes here: NaN and the infinities are
// refused as a script error, so that they never reach heights, water or positions.
inline float finite_float(float f) {
  uint32_t bits;
  __builtin_memcpy(&bits, &f, 4);
  if ((bits & 0x7F800000u) == 0x7F800000u) throw_not_finite();
  return f;
}

template <> struct StackValue<SqObject> {
  static SqObject read(SQVM* v, SQInteger idx) {
    SqObject o;
    o.fromStack(v, idx);
    return o;
  }
};
template <> struct StackValue<int> {
  static int read(SQVM* v, SQInteger idx) {
    SQInteger i;
    if (SQ_FAILED(sq_getinteger(v, idx, &i))) throw_type_error();
    return int32_t(i);
  }
};
template <> struct StackValue<unsigned> {
  static unsigned read(SQVM* v, SQInteger idx) { return unsigned(StackValue<int>::read(v, idx)); }
};
template <> struct StackValue<float> {
  static float read(SQVM* v, SQInteger idx) {
    SQFloat f;
    if (SQ_FAILED(sq_getfloat(v, idx, &f))) throw_type_error();
    return finite_float(f);
  }
};
template <> struct StackValue<bool> {
  static bool read(SQVM* v, SQInteger idx) {
    SQBool b;
    sq_tobool(v, idx, &b);
    return b != 0;
  }
};
template <> struct StackValue<const char*> {
  static const char* read(SQVM* v, SQInteger idx) {
    const SQChar* s;
    if (SQ_FAILED(sq_getstring(v, idx, &s))) throw_type_error();
    return s;
  }
};
template <> struct StackValue<void*> {
  static void* read(SQVM* v, SQInteger idx) {
    SQUserPointer p;
    if (SQ_FAILED(sq_getuserpointer(v, idx, &p))) throw_type_error();
    return p;
  }
};

// A held value that an owner reads from: the handle's VM, else the given one.
inline SQVM* vm_of(const SqObject& o, SQVM* fallback) { return o.vm ? o.vm : fallback; }

// Slot and stack helpers (each leaves the stack as it found it, unless it says otherwise).
void push_slot_container(SQVM* v, const SqObject& obj);  // weak reference dereferenced

template <class T> T getSlot(SQVM* v, const SqObject& obj, const char* name);
template <class T> T getSlot(SQVM* v, const SqObject& obj, int index);
template <class T> T getGlobal(SQVM* v, const char* name);
bool hasSlot(SQVM* v, const SqObject& obj, const char* name);
void setSlot(SQVM* v, const SqObject& obj, const char* name, int value);  // the slot must exist
void setArrayItem(SQVM* v, const SqObject& obj, int index, int value);
void setArrayItem(SQVM* v, const SqObject& obj, int index, float value);
void setGlobal(SQVM* v, const char* name, SqObject value);
void clearGlobal(SQVM* v, const char* name);
void setConst(SQVM* v, const char* name, int value);
void setConst(SQVM* v, const char* name, const char* value);
SqObject newArray(SQVM* v, int size);
SqObject newTable(SQVM* v, int sizeHint);

inline void push(SQVM* v, int value) { sq_pushinteger(v, SQInteger(int32_t(value))); }
inline void push(SQVM* v, unsigned value) { sq_pushinteger(v, SQInteger(int32_t(value))); }
inline void push(SQVM* v, float value) { sq_pushfloat(v, value); }
inline void push(SQVM* v, bool value) { sq_pushbool(v, value ? SQTrue : SQFalse); }
inline void push(SQVM* v, const char* value) {
  if (value)
    sq_pushstring(v, value, -1);
  else
    sq_pushnull(v);
}
inline void push(SQVM* v, std::nullptr_t) { sq_pushnull(v); }
inline void push(SQVM* v, const SqObject& value) { sq_pushobject(v, value.object); }
inline void push(SQVM* v, const HSQOBJECT& value) { sq_pushobject(v, value); }
inline void push(SQVM* v, void* value) { sq_pushuserpointer(v, value); }

// Reads slot idx as T, then pops two values (the value and what is under it).
template <class T> T popValue(SQVM* v, SQInteger idx) {
  StackRestore restore(v);
  T value = StackValue<T>::read(v, idx);
  restore.top -= 2;
  return value;
}
template <> SqObject popValue<SqObject>(SQVM* v, SQInteger idx);
// Reads slot idx as T without popping.
template <class T> T getStack(SQVM* v, SQInteger idx) { return StackValue<T>::read(v, idx); }
template <> SqObject getStack<SqObject>(SQVM* v, SQInteger idx);

// Conversions of script values into the program's vector and colour types.
vec4f script_value_to_vec4f(SQVM* v, const SqObject& obj);
vec4f script_color_to_vec4f(SQVM* v, const SqObject& obj);
D3dColor script_color_to_d3dcolor(SQVM* v, const SqObject& obj);

// ---- templates ----

void pop_slot_failed(SQVM* v, const char* logText, const char* name);

template <class T> T getSlot(SQVM* v, const SqObject& obj, const char* name) {
  require_vm(v);
  StackRestore restore(v);
  push_slot_container(v, obj);
  sq_pushstring(v, name, -1);
  if (SQ_FAILED(sq_get(v, -2))) pop_slot_failed(v, "getSlot '%s' failed", name);
  return StackValue<T>::read(v, -1);
}

template <class T> T getSlot(SQVM* v, const SqObject& obj, int index) {
  require_vm(v);
  StackRestore restore(v);
  obj.push(v);
  sq_pushinteger(v, index);
  if (SQ_FAILED(sq_get(v, -2))) throw SquirrelError(v);
  return StackValue<T>::read(v, -1);
}

template <class T> T getGlobal(SQVM* v, const char* name) {
  require_vm(v);
  StackRestore restore(v);
  sq_pushroottable(v);
  sq_pushstring(v, name, -1);
  if (SQ_FAILED(sq_get(v, -2))) pop_slot_failed(v, "getGlobal '%s' failed", name);
  return StackValue<T>::read(v, -1);
}

template <class T> T SqObject::getSlot(const char* key) const { return sqbind::getSlot<T>(vm, *this, key); }
template <class T> T SqObject::getSlot(int index) const { return sqbind::getSlot<T>(vm, *this, index); }
inline SqObject SqObject::operator[](const char* key) const { return getSlot<SqObject>(key); }
inline SqObject SqObject::operator[](int index) const { return getSlot<SqObject>(index); }

inline void SqObject::setSlot(const char* name, int value) const { sqbind::setSlot(vm, *this, name, value); }

// Creates or overwrites the slot; the library's result is not checked.
template <class T> void SqObject::newSlot(const char* name, T value) const {
  require_vm(vm);
  StackRestore restore(vm);
  push_slot_container(vm, *this);
  sq_pushstring(vm, name, -1);
  sqbind::push(vm, value);
  sq_newslot(vm, -3, SQFalse);
}

}  // namespace sqbind
