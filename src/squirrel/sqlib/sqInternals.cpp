// Reads the library's internal structures for sqInternals.h; compiled into the
// Squirrel library so that its private headers stay private.
#include "squirrel/sqInternals.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-copy"
#pragma GCC diagnostic ignored "-Wclass-memaccess"
#include "sqpcheader.h"
#include "sqvm.h"
#include "sqstring.h"
#include "sqtable.h"
#include "sqarray.h"
#include "sqfuncproto.h"
#include "sqclosure.h"
#include "sqclass.h"
#pragma GCC diagnostic pop

namespace sqbind::internal {

void* native_closure_function(const HSQOBJECT& obj) {
  if (obj._type != OT_NATIVECLOSURE) return nullptr;
  return reinterpret_cast<void*>(obj._unVal.pNativeClosure->_function);
}

bool instance_info(const HSQOBJECT& obj, SQUserPointer* userPointer, SQRELEASEHOOK* hook) {
  if (obj._type != OT_INSTANCE) return false;
  *userPointer = obj._unVal.pInstance->_userpointer;
  *hook = obj._unVal.pInstance->_hook;
  return true;
}

bool instance_has_tag(const HSQOBJECT& obj, const void* tag) {
  if (obj._type != OT_INSTANCE) return false;
  for (SQClass* c = obj._unVal.pInstance->_class; c; c = c->_base)
    if (c->_typetag == tag) return true;
  return false;
}

SQRESULT reserve_stack(SQVM* vm, SQInteger n) {
  SQRESULT r = sq_reservestack(vm, n);
  vm->RelocateOuters();
  return r;
}

const void* closure_prototype(const HSQOBJECT& obj) {
  if (obj._type != OT_CLOSURE) return nullptr;
  return obj._unVal.pClosure->_function;
}

bool closure_environment(const HSQOBJECT& obj, HSQOBJECT* env) {
  if (obj._type != OT_CLOSURE) return false;
  SQWeakRef* w = obj._unVal.pClosure->_env;
  if (!w || w->_obj._type == OT_NULL) return false;
  *env = w->_obj;
  return true;
}

VMCallState vm_call_state(SQVM* vm) {
  return VMCallState{vm->_nnativecalls, vm->_callsstacksize, SQInteger(vm->_etraps.size())};
}

bool native_error_caught_by_script(SQVM* vm) {
  SQInteger n = vm->_callsstacksize;
  // The top frame is the native function's own; above it, the script frames that
  // the error unwinds until the first frame of this run of the VM.
  if (n < 2 || type(vm->_callsstack[n - 1]._closure) != OT_NATIVECLOSURE) return false;
  for (SQInteger i = n - 2; i >= 0; --i) {
    const SQVM::CallInfo& c = vm->_callsstack[i];
    if (type(c._closure) != OT_CLOSURE) return false;
    if (c._etraps > 0) return true;
    if (c._root) return false;
  }
  return false;
}

}  // namespace sqbind::internal
