// Binding native functions and classes into a VM: the binders that make native
// closures with one free variable, the call thunks that convert arguments and
// results by native type, and the class-definition builder SqClassDef<T>.
#pragma once
#include <squirrel.h>

#include <cstring>
#include <tuple>
#include <type_traits>
#include <utility>

#include "core/debug.h"
#include "squirrel/sqClassBind.h"
#include "squirrel/sqObject.h"
#include "squirrel/sqVM.h"

// vec4f (__m128) carries attributes that template arguments drop; harmless here.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wignored-attributes"

namespace sqbind {
namespace detail {

// How one native parameter is read from the script arguments. Store is what is
// kept while the call runs; takesArg is false for parameters the VM fills itself.
template <class P> struct Param {
  using Store = std::remove_cvref_t<P>;
  static constexpr bool takesArg = true;
  static Store read(SQVM* v, SQInteger idx) { return StackValue<Store>::read(v, idx); }
  static const Store& pass(const Store& s) { return s; }
};
template <> struct Param<SQVM*> {
  using Store = SQVM*;
  static constexpr bool takesArg = false;
  static SQVM* read(SQVM* v, SQInteger) { return v; }
  static SQVM* pass(SQVM* s) { return s; }
};
// A held copy passed by address.
template <> struct Param<tagSQObject*> {
  using Store = SqObject;
  static constexpr bool takesArg = true;
  static SqObject read(SQVM* v, SQInteger idx) { return StackValue<SqObject>::read(v, idx); }
  static tagSQObject* pass(SqObject& s) { return &s.object; }
};
struct Vec4Store {
  float f[4];
};
template <> struct Param<vec4f> {
  using Store = Vec4Store;
  static constexpr bool takesArg = true;
  static Vec4Store read(SQVM* v, SQInteger idx) {
    Vec4Store s;
    v_stu(s.f, StackValue<vec4f>::read(v, idx));
    return s;
  }
  static vec4f pass(const Vec4Store& s) { return v_ldu(s.f); }
};
template <> struct Param<const vec4f&> : Param<vec4f> {};

// Pushing a native result; returns the thunk's result count.
template <class R> inline void push_result(SQVM* v, R&& r) {
  using D = std::remove_cvref_t<R>;
  if constexpr (std::is_same_v<D, vec4f>) {
    push_new_vec4f(v, r);
  } else if constexpr (std::is_pointer_v<D> && BoundClass<std::remove_pointer_t<D>>) {
    push_new(v, r);
  } else if constexpr (std::is_same_v<D, SqObject>) {
    sq_pushobject(v, r.object);
  } else if constexpr (std::is_same_v<D, int> || std::is_same_v<D, unsigned> || std::is_same_v<D, float> ||
                       std::is_same_v<D, bool> || std::is_same_v<D, const char*>) {
    sqbind::push(v, r);
  } else {
    static_assert(sizeof(D) == 0, "no script conversion for this result type");
  }
}

template <class... A> constexpr SQInteger script_arg_count() { return (SQInteger(0) + ... + SQInteger(Param<A>::takesArg)); }

// Stack index of parameter I: the script arguments start at 2.
template <size_t I, class... A> constexpr SQInteger script_index() {
  constexpr bool takes[] = {Param<A>::takesArg..., false};
  SQInteger idx = 2;
  for (size_t j = 0; j < I; ++j) idx += takes[j] ? 1 : 0;
  return idx;
}

// Converts the arguments from the last to the first, calls fn with them and pushes
// the result. Missing script arguments read as null.
template <class R, class... A, class Fn> SQInteger invoke(SQVM* v, Fn&& fn) {
  constexpr SQInteger needed = script_arg_count<A...>();
  SQInteger have = sq_gettop(v) - 1;
  if (have < needed) {
    reserve_stack(v, needed - have + 1);
    for (SQInteger i = have; i < needed; ++i) sq_pushnull(v);
  }
  std::tuple<typename Param<A>::Store...> args;
  constexpr size_t N = sizeof...(A);
  [&]<size_t... I>(std::index_sequence<I...>) {
    ((std::get<N - 1 - I>(args) =
          Param<std::tuple_element_t<N - 1 - I, std::tuple<A...>>>::read(v, script_index<N - 1 - I, A...>())),
     ...);
  }(std::make_index_sequence<N>{});
  return [&]<size_t... I>(std::index_sequence<I...>) -> SQInteger {
    if constexpr (std::is_void_v<R>) {
      fn(Param<A>::pass(std::get<I>(args))...);
      return 0;
    } else {
      push_result(v, fn(Param<A>::pass(std::get<I>(args))...));
      return 1;
    }
  }(std::make_index_sequence<N>{});
}

// Runs a thunk body; any exception becomes a native error of the calling script.
template <class Body> SQInteger guarded(SQVM* v, Body&& body) {
  try {
    return body();
  } catch (const std::exception& e) {
    return raise_native_error(v, e.what());
  } catch (...) {
    return raise_native_error(v, "unknown native exception");
  }
}

template <class MF> struct MemberFn;
template <class C, class R, class... A> struct MemberFn<R (C::*)(A...)> {
  using Class = C;
};
template <class C, class R, class... A> struct MemberFn<R (C::*)(A...) const> {
  using Class = C;
};

}  // namespace detail

// ---- call thunks ----

template <class F> struct FuncThunk;
template <class R, class... A> struct FuncThunk<R (*)(A...)> {
  static SQInteger call(HSQUIRRELVM v) {
    SQUserPointer fp = nullptr;
    if (SQ_FAILED(sq_getuserpointer(v, -1, &fp)) || !fp) return sq_throwerror(v, "no function stored for C++ call");
    sq_pop(v, 1);
    auto f = reinterpret_cast<R (*)(A...)>(fp);
    return detail::guarded(v, [&] { return detail::invoke<R, A...>(v, f); });
  }
};

template <class T, class MF> struct MethodThunk;
template <class T, class MF, class R, class... A> struct MethodThunkImpl {
  static SQInteger call(HSQUIRRELVM v) {
    T* self = instance_ptr<T>(v, 1);
    if (!self) return sq_throwerror(v, "invalid 'this' in C++ method call");
    SQUserPointer ud = nullptr;
    if (SQ_FAILED(sq_getuserdata(v, -1, &ud, nullptr)) || !ud) return sq_throwerror(v, "no method stored for C++ call");
    MF mf;
    std::memcpy(&mf, ud, sizeof(MF));
    sq_pop(v, 1);
    using C = typename detail::MemberFn<MF>::Class;
    C* obj = self;
    return detail::guarded(v, [&] {
      return detail::invoke<R, A...>(v, [&](auto&&... a) -> R { return (obj->*mf)(std::forward<decltype(a)>(a)...); });
    });
  }
};
template <class T, class C, class R, class... A>
struct MethodThunk<T, R (C::*)(A...)> : MethodThunkImpl<T, R (C::*)(A...), R, A...> {};
template <class T, class C, class R, class... A>
struct MethodThunk<T, R (C::*)(A...) const> : MethodThunkImpl<T, R (C::*)(A...) const, R, A...> {};

template <class T, class F> struct CtorThunk;
template <class T, class R, class... A> struct CtorThunk<T, R (*)(A...)> {
  static SQInteger call(HSQUIRRELVM v) {
    SQUserPointer fp = nullptr;
    if (SQ_FAILED(sq_getuserpointer(v, -1, &fp)) || !fp)
      return sq_throwerror(v, "no function stored for C++ ctor call");
    sq_pop(v, 1);
    if (!is_instance_of<T>(v, 1)) return sq_throwerror(v, "invalid 'this' in C++ constructor call");
    auto f = reinterpret_cast<R (*)(A...)>(fp);
    SQInteger r = detail::guarded(v, [&] {
      detail::invoke<void, A...>(v, [&](auto&&... a) { f(std::forward<decltype(a)>(a)...); });
      return SQInteger(0);
    });
    if (SQ_FAILED(r)) return r;
    T* ptr = instance_ptr<T>(v, 1);
    G_ASSERT_FILE(ptr, "squirrel/sqbind");
    return 0;
  }
};

// ---- binders ----

inline void new_native_closure_slot(SQVM* vm, SQFUNCTION thunk) {
  sq_newclosure(vm, thunk, 1);
  sq_newslot(vm, -3, SQFalse);
}

// root[name] = the function.
template <class R, class... A> void bind_global(SQVM* vm, R (*f)(A...), const char* name) {
  sq_pushroottable(vm);
  sq_pushstring(vm, name, -1);
  sq_pushuserpointer(vm, reinterpret_cast<void*>(f));
  new_native_closure_slot(vm, &FuncThunk<R (*)(A...)>::call);
  sq_pop(vm, 1);
}

// table on top of the stack [name] = the function.
template <class R, class... A> SQRESULT bind_func(SQVM* vm, R (*f)(A...), const char* name) {
  sq_pushstring(vm, name, -1);
  sq_pushuserpointer(vm, reinterpret_cast<void*>(f));
  sq_newclosure(vm, &FuncThunk<R (*)(A...)>::call, 1);
  return sq_newslot(vm, -3, SQFalse);
}

// class [name] = a method of T (T defaults to the member pointer's class).
template <class T = void, class MF> void bind_method(SQVM* vm, const SqObject& cls, MF mf, const char* name) {
  using Tag = std::conditional_t<std::is_void_v<T>, typename detail::MemberFn<MF>::Class, T>;
  cls.pushDeref(vm);
  sq_pushstring(vm, name, -1);
  SQUserPointer ud = sq_newuserdata(vm, sizeof(MF));
  G_ASSERT_FILE(ud, "squirrel/sqbind");
  std::memcpy(ud, &mf, sizeof(MF));
  sq_newclosure(vm, &MethodThunk<Tag, MF>::call, 1);
  SQRESULT res = sq_newslot(vm, -3, SQFalse);
  G_ASSERT_FILE(SQ_SUCCEEDED(res), "squirrel/sqbind");
  sq_pop(vm, 1);
}

// class [name] = a plain function (the class arriving as this is ignored).
template <class R, class... A> void bind_static(SQVM* vm, const SqObject& cls, R (*f)(A...), const char* name) {
  cls.pushDeref(vm);
  sq_pushstring(vm, name, -1);
  sq_pushuserpointer(vm, reinterpret_cast<void*>(f));
  new_native_closure_slot(vm, &FuncThunk<R (*)(A...)>::call);
  sq_pop(vm, 1);
}

// class.constructor = f(vm, arguments...), which attaches the native object.
template <class T, class R, class... A> void bind_ctor(SQVM* vm, const SqObject& cls, R (*f)(A...)) {
  cls.pushDeref(vm);
  sq_pushstring(vm, "constructor", -1);
  sq_pushuserpointer(vm, reinterpret_cast<void*>(f));
  new_native_closure_slot(vm, &CtorThunk<T, R (*)(A...)>::call);
  sq_pop(vm, 1);
}

// Builds one script class for native class T while a VM's bindings are made.
template <class T> class SqClassDef {
 public:
  SQVM* vm;
  const char* name;
  const char* baseName;
  SqObject classObject;

  SqClassDef(SQVM* v, const char* className, const char* base = nullptr)
      : vm(v), name(className), baseName(base), classObject(create_class(v, className, base, class_tag<T>())) {}
  ~SqClassDef() { classObject.release(); }
  SqClassDef(const SqClassDef&) = delete;
  SqClassDef& operator=(const SqClassDef&) = delete;

  template <class MF> SqClassDef& method(MF mf, const char* methodName) {
    bind_method<T>(vm, classObject, mf, methodName);
    return *this;
  }
  template <class F> SqClassDef& ctor(F f) {
    bind_ctor<T>(vm, classObject, f);
    return *this;
  }
  template <class F> SqClassDef& staticMethod(F f, const char* methodName) {
    bind_static(vm, classObject, f, methodName);
    return *this;
  }
};

}  // namespace sqbind

#pragma GCC diagnostic pop
