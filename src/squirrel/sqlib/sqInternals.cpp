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

}  // namespace sqbind::internal
