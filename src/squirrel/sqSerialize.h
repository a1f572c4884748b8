// Script-state serialisation: live script values (shared tables, arrays and instances,
// functions by name with their environments, game objects by serial id, bit maps)
// written and read so that shared objects stay shared; owns the pass list script_objects.
#pragma once
#include <squirrel.h>

#include <cstdint>

#include "cont/zu_dynArray.h"
#include "core/streams.h"
#include "squirrel/sqObject.h"
#include "squirrel/sqPlainData.h"

struct BaseObject;

// The shared objects of the current pass in order of first appearance; an object's
// index is its back-reference number. Empty between passes (exported).
extern DynArray<sqbind::SqObject> script_objects;

// ---- writing pass ----
// The identity-keeping writer; throws OutputStream::Exception (position -1).
void save_script_data(sqbind::SqObject& value, OutputStream& out);
// Ends a writing pass: logs the count and empties script_objects; writes nothing.
void save_script_refs(OutputStream& out);
// Writes value registering nothing: containers inline, instances only as back
// references or game objects.
void save_ref(sqbind::SqObject& value, OutputStream& out);

// ---- reading pass ----
// Reads one value into vm and returns it held; the stack is left as it was.
// Throws InputStream::Exception with the stream position.
sqbind::SqObject load_script_data(InputStream& in, SQVM* vm);
sqbind::SqObject load_ref(InputStream& in, SQVM* vm);
// The reader's body: pushes exactly one value (on an exception, nothing).
void loadScriptData(InputStream& in, SQVM* vm);
// Ends a reading pass: sets the globals of object 0, calls every object's onLoaded,
// empties script_objects. An onLoaded error is thrown as sqbind::SquirrelError.
void finish_loading_script_data(SQVM* vm);

// ---- passes ----
// Ends whatever pass is open without its closing call: releases and empties
// script_objects (exported). A caller that may have left a pass open (an exception
// between its calls) starts the next one with it.
void reset_script_data_pass();
// Ends the open pass when it holds objects of vm; close_vm calls it while the VM can
// still take the references back.
void drop_script_objects_of(SQVM* vm);

// ---- hooks ----
// Native instances that are not game objects (defined with the bit maps): the first
// writes the kind byte and data and returns true when it handles value; the second
// pushes a new instance for kind and returns true, or reads nothing and returns false.
bool save_custom_script_instance(sqbind::SqObject& value, OutputStream& out);
bool load_custom_script_instance(uint8_t tag, InputStream& in, SQVM* vm);

// What the serialisation needs of a game object: its serial id and pushing its script
// instance (exactly one value, or a throw). Filled by the game-object services; while
// unset, a game-object instance cannot be written and a read one comes back null.
// Objects are looked up by id through gameobj.so's get_gameobj_by_ser_id.
struct GameobjScriptAccess {
  int32_t (*serialId)(const BaseObject* obj);
  void (*push)(BaseObject* obj, SQVM* vm);
};
extern GameobjScriptAccess gameobj_script_access;
