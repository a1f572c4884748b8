// What no public Squirrel call gives: a native closure's function, an instance's user
// pointer and release hook from a bare value, a closure's prototype and bound
// environment, and a VM's call state. Implemented in
// sqlib/sqInternals.cpp, the one file that reads the library's internal structures.
#pragma once
#include <squirrel.h>

namespace sqbind::internal {

// The C function a native closure calls; null for any other value.
void* native_closure_function(const HSQOBJECT& obj);
// User pointer and release hook of an instance; false for any other value.
bool instance_info(const HSQOBJECT& obj, SQUserPointer* userPointer, SQRELEASEHOOK* hook);
// True when obj is an instance whose class or one of its bases carries tag. Unlike
// sq_getinstanceup it neither touches the stack nor sets the VM's last error.
bool instance_has_tag(const HSQOBJECT& obj, const void* tag);

// sq_reservestack, then the captured locals of running functions (open outers) are
// pointed at the stack again: growing it moves it. Every growth goes through here.
SQRESULT reserve_stack(SQVM* vm, SQInteger n);

// The compiled function a script closure was made from (shared by its clones and
// bound copies); null for any other value.
const void* closure_prototype(const HSQOBJECT& obj);
// The object a closure's environment refers to; false when it has none or it is gone.
bool closure_environment(const HSQOBJECT& obj, HSQOBJECT* env);

struct VMCallState {
  SQInteger nativeCalls;  // nested native calls (the library allows 100)
  SQInteger callFrames;   // frames on the VM's call stack
  SQInteger traps;        // open try blocks
};
VMCallState vm_call_state(SQVM* vm);

// Inside a native function called by a script: true when an error it raises now is
// caught by a try block of the calling script (in the same run of the VM). False
// when the error returns to native code first.
bool native_error_caught_by_script(SQVM* vm);

}  // namespace sqbind::internal
