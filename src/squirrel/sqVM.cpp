// Script VMs: open and close, compile and run files, the print function and the
// compiler and runtime error reports written to the debug log, the native-error
// hand-over and sq_debug_object.
#include "squirrel/sqVM.h"

#include <cstdarg>
#include <cstdio>

#include "core/allocator.h"
#include "core/debug.h"
#include "squirrel/sqInternals.h"
#include "squirrel/sqObject.h"
#include "squirrel/sqSerialize.h"

namespace sqbind {

// Opens, runs and closes Squirrel VMs and sends script failures down two routes. Compile errors
// and ordinary runtime errors are printed through the VM's own print function, which ends in the
// debug log. An error raised by native code leaves its message in the registry table instead: the
// runtime handler stays silent for it, and the code that made the failed call turns it back into a
// C++ exception with rethrow_native_error. That has to happen before another error replaces the
// VM's last error.
static void print_func(HSQUIRRELVM, const SQChar* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  vdebug(fmt, ap);
  va_end(ap);
  std::fflush(stdout);
}

static void compiler_error(HSQUIRRELVM v, const SQChar* desc, const SQChar* source, SQInteger line,
                           SQInteger column) {
  SQPRINTFUNCTION pf = sq_getprintfunc(v);
  if (pf) pf(v, "bin/%s(%d,%d): error: %s\n", source, int(line), int(column), desc);
}

// ---- native errors ----
// The registry keeps the message string of the last native error; the library
// interns strings, so the VM's last error is that very string when it is this error.

static const char* const NATIVE_ERROR_KEY = "sqbind.nativeError";

// A null message clears the mark: the slot then holds null, which is_native_error rejects because
// it accepts only a string there.
static void set_native_mark(SQVM* vm, const char* message) {
  StackRestore restore(vm);
  sq_pushregistrytable(vm);
  sq_pushstring(vm, NATIVE_ERROR_KEY, -1);
  if (message)
    sq_pushstring(vm, message, -1);
  else
    sq_pushnull(vm);
  sq_newslot(vm, -3, SQFalse);
}

static bool is_native_error(SQVM* vm, const HSQOBJECT& err) {
  if (err._type != OT_STRING) return false;
  StackRestore restore(vm);
  sq_getlasterror(vm);  // a failed lookup below must not replace the VM's last error
  sq_pushregistrytable(vm);
  sq_pushstring(vm, NATIVE_ERROR_KEY, -1);
  bool native = false;
  if (SQ_SUCCEEDED(sq_rawget(vm, -2))) {
    HSQOBJECT mark;
    sq_getstackobj(vm, -1, &mark);
    // The mark's own reference keeps its string alive, so another string cannot take over the
    // address and match by accident.
    native = mark._type == OT_STRING && mark._unVal.pString == err._unVal.pString;
    sq_pop(vm, 1);
  }
  // Leaves the saved last error on top: a successful rawget replaced the key with the value popped
  // above, a failed one removed the key.
  sq_pop(vm, 1);
  sq_throwobject(vm);  // restores the last error and pops it
  return native;
}

SQInteger raise_native_error(SQVM* vm, const char* message) {
  if (!message) message = "unknown error";
  // A mark left by an error the script catches would make a later script error
  // with the same text look native.
  set_native_mark(vm, internal::native_error_caught_by_script(vm) ? nullptr : message);
  return sq_throwerror(vm, message);
}

void rethrow_native_error(SQVM* vm) {
  StackRestore restore(vm);
  sq_getlasterror(vm);
  HSQOBJECT err;
  sq_getstackobj(vm, -1, &err);
  if (!is_native_error(vm, err)) return;
  SquirrelError e(sq_objtostring(&err));
  // Cleared before the throw so that one native error is handed over once; a later script error
  // with the same text then counts as a script error.
  set_native_mark(vm, nullptr);
  throw e;
}

// ---- runtime error report ----

static void print_local(SQVM* v, SQPRINTFUNCTION pf, const char* name) {
  switch (sq_gettype(v, -1)) {
    case OT_NULL: pf(v, "[%s] NULL\n", name); break;
    case OT_INTEGER: {
      SQInteger i = 0;
      sq_getinteger(v, -1, &i);
      pf(v, "[%s] %lld\n", name, (long long)i);
      break;
    }
    case OT_FLOAT: {
      SQFloat f = 0;
      sq_getfloat(v, -1, &f);
      pf(v, "[%s] %.14g\n", name, double(f));
      break;
    }
    case OT_BOOL: {
      SQBool b = SQFalse;
      sq_getbool(v, -1, &b);
      pf(v, "[%s] %s\n", name, b ? "true" : "false");
      break;
    }
    case OT_STRING: {
      const SQChar* s = "";
      sq_getstring(v, -1, &s);
      pf(v, "[%s] \"%s\"\n", name, s);
      break;
    }
    case OT_TABLE: pf(v, "[%s] TABLE\n", name); break;
    case OT_ARRAY: pf(v, "[%s] ARRAY\n", name); break;
    case OT_USERDATA: pf(v, "[%s] USERDATA\n", name); break;
    case OT_CLOSURE: pf(v, "[%s] CLOSURE\n", name); break;
    case OT_NATIVECLOSURE: pf(v, "[%s] NATIVECLOSURE\n", name); break;
    case OT_GENERATOR: pf(v, "[%s] GENERATOR\n", name); break;
    case OT_USERPOINTER: pf(v, "[%s] USERPOINTER\n", name); break;
    case OT_THREAD: pf(v, "[%s] THREAD\n", name); break;
    case OT_CLASS: pf(v, "[%s] CLASS\n", name); break;
    case OT_INSTANCE: pf(v, "[%s] INSTANCE\n", name); break;
    case OT_WEAKREF: pf(v, "[%s] WEAKREF\n", name); break;
    default: G_ASSERT_FILE(0, "sqbind");
  }
}

static void print_call_stack(SQVM* v, SQPRINTFUNCTION pf, const char* error) {
  pf(v, "\nCALLSTACK\n");
  SQStackInfos si;
  // Level 0 is the error handler itself, so the walk starts at 1, the function in which the error
  // arose.
  for (SQInteger level = 1; SQ_SUCCEEDED(sq_stackinfos(v, level, &si)); ++level) {
    const char* src = si.source ? si.source : "unknown";
    const char* fn = si.funcname ? si.funcname : "unknown";
    if (level == 1)
      pf(v, "bin/%s(%d): ERROR: %s (in %s())\n", src, int(si.line), error, fn);
    else
      pf(v, "bin/%s(%d): function %s() (CALLSTACK)\n", src, int(si.line), fn);
  }
  pf(v, "\nLOCALS\n");
  for (SQUnsignedInteger level = 0; level < 20; ++level) {
    const SQChar* name;
    // sq_getlocal pushes a value only when it returns a name, hence one pop per name. A null name
    // ends just this level: a native frame has no locals to list, yet the levels beyond it are
    // still tried.
    for (SQUnsignedInteger seq = 0; (name = sq_getlocal(v, level, seq)) != nullptr; ++seq) {
      print_local(v, pf, name);
      sq_pop(v, 1);
    }
  }
}

static SQInteger runtime_error(HSQUIRRELVM v) {
  SQPRINTFUNCTION pf = sq_getprintfunc(v);
  if (!pf || sq_gettop(v) < 1) return 0;
  const SQChar* error = "unknown";
  HSQOBJECT err;
  // Without an error argument the object stays null, so is_native_error still gets a valid value
  // and answers false.
  sq_resetobject(&err);
  if (sq_gettop(v) >= 2) {
    sq_getstackobj(v, 2, &err);
    if (err._type == OT_STRING) error = sq_objtostring(&err);
  }
  // A native error is shown by the native code that called the script.
  if (is_native_error(v, err)) return 0;
  print_call_stack(v, pf, error);
  return 0;
}

// ---- VMs and files ----

SQVM* open_vm(int stackSize) {
  SQVM* vm = sq_open(stackSize);
  if (!vm) return nullptr;
  sq_setprintfunc(vm, print_func, print_func);
  set_error_handlers(vm);
  return vm;
}

void set_error_handlers(SQVM* vm) {
  sq_setcompilererrorhandler(vm, compiler_error);
  sq_newclosure(vm, runtime_error, 0);
  sq_seterrorhandler(vm);
}

void close_vm(SQVM* vm) {
  if (!vm) return;
  drop_script_objects_of(vm);
  // Reference counting alone does not free cycles of script objects; collecting them here lets
  // their release hooks run while the VM is still whole.
  sq_collectgarbage(vm);
  sq_close(vm);
}

SQRESULT reserve_stack(SQVM* vm, SQInteger n) { return internal::reserve_stack(vm, n); }

bool compile_buffer(SQVM* vm, const char* text, int length, const char* sourceName) {
  return SQ_SUCCEEDED(sq_compilebuffer(vm, text, length, sourceName, SQTrue));
}

bool compile_file(SQVM* vm, const char* path) {
  // Binary mode keeps the length from ftell equal to the bytes fread returns; text translation
  // could make them differ and fail the size check below.
  std::FILE* f = std::fopen(path, "rb");
  if (!f) return false;
  long length = -1;
  if (std::fseek(f, 0, SEEK_END) == 0) length = std::ftell(f);
  if (length < 0 || length > 0x7FFFFFFF || std::fseek(f, 0, SEEK_SET) != 0) {
    std::fclose(f);
    return false;
  }
  // The extra byte keeps the request above zero for an empty file. Nothing writes a terminator, as
  // the compiler is given the length.
  char* buffer = static_cast<char*>(dlmalloc(size_t(length) + 1));
  if (!buffer) {
    std::fclose(f);
    return false;
  }
  if (std::fread(buffer, 1, size_t(length), f) != size_t(length) || std::ferror(f)) {
    dlfree(buffer);
    std::fclose(f);
    return false;
  }
  std::fclose(f);
  bool ok = compile_buffer(vm, buffer, int(length), path);
  dlfree(buffer);
  return ok;
}

bool run_file(SQVM* vm, const char* path) {
  if (!compile_file(vm, path)) return false;
  sq_pushroottable(vm);
  SQRESULT r = sq_call(vm, 1, SQFalse, SQTrue);
  // sq_call has already taken the root table off, on failure too, so this removes the compiled
  // function. Doing it before the rethrow means an exception leaves no extra value on the stack.
  sq_pop(vm, 1);
  if (SQ_FAILED(r)) {
    rethrow_native_error(vm);
    return false;
  }
  return true;
}

}  // namespace sqbind

void sq_debug_object(HSQOBJECT* obj) {
  if (void* fn = sqbind::internal::native_closure_function(*obj)) {
    debug("(native func %p)", fn);
    return;
  }
  SQUserPointer up;
  SQRELEASEHOOK hook;
  if (sqbind::internal::instance_info(*obj, &up, &hook)) {
    debug("(instance UP=%p hook=%p)", up, reinterpret_cast<void*>(hook));
    return;
  }
  // sq_objtostring gives text only for strings and null for other types, so the integer 5 is
  // logged as (null).
  const char* text = sq_objtostring(obj);
  debug("%s", text ? text : "(null)");
}
