// SqFunc<R>: a script function found by name (or given as a value) together with its
// environment, called from native code with converted arguments and result.
#pragma once
#include <squirrel.h>

#include <type_traits>

#include "squirrel/sqClassBind.h"
#include "squirrel/sqObject.h"
#include "squirrel/sqVM.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wignored-attributes"

namespace sqbind {

namespace detail {
inline void push_call_arg(SQVM* v, int a) { sq_pushinteger(v, SQInteger(int32_t(a))); }
inline void push_call_arg(SQVM* v, float a) { sq_pushfloat(v, a); }
inline void push_call_arg(SQVM* v, const char* a) { sqbind::push(v, a); }
inline void push_call_arg(SQVM* v, const SqObject& a) { sq_pushobject(v, a.object); }
inline void push_call_arg(SQVM* v, vec4f a) { push_new_vec4f(v, a); }
}  // namespace detail

template <class R> class SqFunc {
 public:
  SQVM* vm = nullptr;
  SqObject env;   // weak reference: the call's this
  SqObject func;  // null when the name was not found

  SqFunc() = default;
  SqFunc(SQVM* v, const char* name) { bind(v, name); }
  SqFunc(SQVM* v, const SqObject& function) { bind(v, function); }
  ~SqFunc() { release(); }
  SqFunc(const SqFunc&) = delete;
  SqFunc& operator=(const SqFunc&) = delete;

  // Looks name up in the environment object; a missing name leaves func null.
  void bind(SQVM* v, const SqObject& envObject, const char* name) {
    release();
    vm = v;
    env.setWeak(v, envObject.object);
    StackRestore restore(v);
    envObject.pushDeref(v);
    sq_pushstring(v, name, -1);
    if (SQ_SUCCEEDED(sq_get(v, -2))) func.fromStack(v, -1);
  }

  // Looks name up in the root table.
  void bind(SQVM* v, const char* name) {
    StackRestore restore(v);
    sq_pushroottable(v);
    SqObject root;
    root.fromStack(v, -1);
    bind(v, root, name);
    root.release();
  }

  void bind(SQVM* v, const SqObject& function) {
    release();
    vm = v;
    {
      StackRestore restore(v);
      sq_pushroottable(v);
      HSQOBJECT root;
      sq_getstackobj(v, -1, &root);
      env.setWeak(v, root);
    }
    func.assign(v, function.object);
  }

  void setEnv(const SqObject& object) { env.setWeak(vm, object.object); }

  // True when there is no function or its environment is gone.
  bool isNull() const {
    if (!vm || func.isNull() || env.isNull() || env.type() != OT_WEAKREF) return true;
    StackRestore restore(vm);
    env.push(vm);
    if (SQ_FAILED(sq_getweakrefval(vm, -1))) return true;
    return sq_gettype(vm, -1) == OT_NULL;
  }

  // Pushes the function, then the environment as this.
  void push() const {
    if (env.type() != OT_WEAKREF) throw SquirrelError("SqFunc: can't deref weakptr to object");
    func.push(vm);
    env.push(vm);
    sq_getweakrefval(vm, -1);
    sq_remove(vm, -2);
  }

  template <class... A> R call(const A&... args) const {
    if (!vm) throw SquirrelError("SqFunc<> call failed");
    StackRestore restore(vm);
    push();
    reserve_stack(vm, SQInteger(sizeof...(A)) + 1);
    (detail::push_call_arg(vm, args), ...);
    if (SQ_FAILED(sq_call(vm, SQInteger(sizeof...(A)) + 1, std::is_void_v<R> ? SQFalse : SQTrue, SQTrue))) {
      rethrow_native_error(vm);
      throw SquirrelError("SqFunc<> call failed");
    }
    if constexpr (!std::is_void_v<R>) return StackValue<R>::read(vm, -1);
  }

  void release() {
    if (vm) {
      env.release();
      func.release();
    }
    vm = nullptr;
  }
};

}  // namespace sqbind

#pragma GCC diagnostic pop
