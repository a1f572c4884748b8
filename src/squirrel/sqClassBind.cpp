// The class registry of a VM (root-table class, registry slot by tag), instance
// creation for native objects and the release hooks of the program's classes.
#include "squirrel/sqClassBind.h"

#include "core/allocator.h"
#include "core/debug.h"
#include "squirrel/sqInternals.h"

namespace sqbind {

// Binds native objects to script classes, using a type tag as the key. create_class stores a class
// in the root table under its name and in the registry under its tag; push_instance finds it there
// by tag, so the class must be created in the same VM first. Instances carry a raw pointer and, if
// given, a release hook that frees it when the instance dies. The hooks here end in dlfree, so
// their blocks must come from dlmalloc.
static SQInteger free_block(SQUserPointer p) {
  if (p) dlfree(p);
  return 0;
}

SQInteger release_vec4f(SQUserPointer p, SQInteger) { return free_block(p); }
SQInteger release_color_ramp(SQUserPointer p, SQInteger) { return free_block(p); }
SQInteger release_float_ramp(SQUserPointer p, SQInteger) { return free_block(p); }
SQInteger release_hmap_mask(SQUserPointer p, SQInteger) { return free_block(p); }
SQInteger release_int_map(SQUserPointer p, SQInteger) { return free_block(p); }
SQInteger release_bit_map(SQUserPointer p, SQInteger) { return free_block(p); }

bool instance_has_class_tag(const HSQOBJECT& obj, const void* tag) { return internal::instance_has_tag(obj, tag); }

void* tagged_instance_ptr(const HSQOBJECT& obj, const void* tag) {
  // The tag is checked before the pointer is read, so callers can cast the result; null means a
  // different class or no pointer set.
  if (!internal::instance_has_tag(obj, tag)) return nullptr;
  SQUserPointer p = nullptr;
  SQRELEASEHOOK hook = nullptr;
  internal::instance_info(obj, &p, &hook);
  return p;
}

void throw_ctor_this_error() { throw SquirrelError("invalid 'this' in C++ constructor call"); }

SqObject create_class(SQVM* vm, const char* name, const char* baseName, void* tag) {
  sq_pushroottable(vm);
  sq_pushstring(vm, name, -1);
  // The name is pushed twice: sq_get consumes one copy, and the other stays as the key for
  // sq_newslot. Either way the stack then holds root, name, class.
  sq_pushstring(vm, name, -1);
  if (SQ_FAILED(sq_get(vm, -3))) {
    // Not bound in this VM yet: make it (root, name on the stack).
    bool hasBase = false;
    if (baseName) {
      sq_pushstring(vm, baseName, -1);
      if (SQ_FAILED(sq_get(vm, -3))) fatal("no base class '%s' bound for '%s'", baseName, name);
      hasBase = true;
    }
    if (SQ_FAILED(sq_newclass(vm, hasBase ? SQTrue : SQFalse))) {
      sq_pop(vm, 2);
      fatal("can't create class '%s'", name);
    }
  }
  SqObject cls;
  // The object takes its hold on the class now, because sq_newslot below pops it from the stack.
  cls.fromStack(vm, -1);
  if (SQ_FAILED(sq_settypetag(vm, -1, tag))) {
    sq_pop(vm, 3);
    fatal("can't set type tag for class '%s'", name);
  }
  if (SQ_FAILED(sq_newslot(vm, -3, SQFalse))) {
    sq_pop(vm, 1);
    fatal("can't register class '%s' in root table", name);
  }
  sq_pop(vm, 1);

  sq_pushregistrytable(vm);
  sq_pushuserpointer(vm, tag);
  cls.push(vm);
  if (SQ_FAILED(sq_newslot(vm, -3, SQFalse))) fatal("can't register class '%s' in registry table", name);
  sq_pop(vm, 1);
  return cls;
}

bool push_instance(SQVM* vm, void* ptr, void* tag, const char* className, SQRELEASEHOOK hook) {
  // A null native pointer becomes a script null and counts as success; no class lookup is made.
  if (!ptr) {
    sq_pushnull(vm);
    return true;
  }
  SQInteger top = sq_gettop(vm);
  auto fail = [&](const char* why) {
    // Restoring the stack top drops whatever had been pushed, so callers find the stack as it was
    // when the exception reaches them.
    sq_settop(vm, top);
    debug("failed to create %s", className);
    throw SquirrelError(why);
  };
  sq_pushregistrytable(vm);
  sq_pushuserpointer(vm, tag);
  if (SQ_FAILED(sq_get(vm, -2))) fail("can't get script class");
  sq_remove(vm, -2);
  if (sq_gettype(vm, -1) != OT_CLASS || SQ_FAILED(sq_createinstance(vm, -1))) fail("can't create script instance");
  sq_remove(vm, -2);
  if (SQ_FAILED(sq_setinstanceup(vm, -1, ptr))) fail("can't set instance user pointer");
  // The hook is set last, after every step that can fail. If this function throws, ptr still
  // belongs to the caller.
  if (hook) sq_setreleasehook(vm, -1, hook);
  return true;
}

bool init_instance(void* ptr, SQVM* vm, SQRELEASEHOOK hook) {
  // Slot 1 is 'this' in a native constructor call, so the instance already exists and only
  // receives its pointer. On failure no hook is set and ptr stays with the caller.
  if (SQ_FAILED(sq_setinstanceup(vm, 1, ptr))) {
    debug("failed to init scripted object %p", ptr);
    throw SquirrelError("can't set scripted instance user pointer");
  }
  if (hook) sq_setreleasehook(vm, 1, hook);
  return true;
}

void push_new_vec4f(SQVM* vm, vec4f value) {
  float* block = static_cast<float*>(dlmalloc(sizeof(vec4f)));
  if (!block) {
    sq_pushnull(vm);
    return;
  }
  // The unaligned store avoids relying on the allocator's alignment.
  v_stu(block, value);
  try {
    push_instance(vm, block, class_tag<SqVec4f>(), "vec4f", release_vec4f);
  } catch (...) {
    // push_instance has not taken the block when it throws, so it is freed here, exactly once.
    dlfree(block);
    throw;
  }
}

}  // namespace sqbind
