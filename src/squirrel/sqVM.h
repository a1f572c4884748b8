// Opening and closing script VMs, compiling and running script files, the shared
// print function and error handlers, and the hand-over of native errors: a native
// error raised inside a script call comes back out of that call as SquirrelError.
#pragma once
#include <squirrel.h>

namespace sqbind {

// A new VM with the print function, compiler and runtime error handlers; null on failure.
SQVM* open_vm(int stackSize);
void set_error_handlers(SQVM* vm);
// Drops what the script-state serialisation holds of the VM, garbage collection,
// then close; null does nothing.
void close_vm(SQVM* vm);

// Room for n more values on the VM's stack (pushes are not checked). Growing moves
// the stack, so the captured locals of running functions are relocated with it:
// native code grows a VM's stack only through here.
SQRESULT reserve_stack(SQVM* vm, SQInteger n);

// Compiles with errors reported; on success the function is on top of the stack.
bool compile_buffer(SQVM* vm, const char* text, int length, const char* sourceName);
bool compile_file(SQVM* vm, const char* path);
// Compiles and calls the file with the root table as this; false on a script error.
// A native error raised during the run is thrown as SquirrelError.
bool run_file(SQVM* vm, const char* path);

// Native errors. A call thunk never lets a C++ exception cross the VM's frames: it
// raises the message as a script error marked as native (no call stack is printed
// for it) and returns the library's error code. An error that a try block of the
// calling script catches is a plain script error and leaves no mark.
SQInteger raise_native_error(SQVM* vm, const char* message);
// After a failed call into the VM: throws SquirrelError with the native error's
// message when the failure was one; otherwise returns.
void rethrow_native_error(SQVM* vm);

}  // namespace sqbind

// Logs one script value (the world script's debug_object).
void sq_debug_object(HSQOBJECT* obj);
