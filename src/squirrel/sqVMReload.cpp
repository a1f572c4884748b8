// Reloadable script VMs: the list of included files with their times, the script
// function `include` and the in-place reload of changed files.
#include "squirrel/sqVMReload.h"

#include <sqstdmath.h>
#include <sqstdstring.h>

#include <cstring>

#include "core/debug.h"
#include "core/paths.h"
#include "squirrel/sqThunks.h"
#include "squirrel/sqVM.h"

static const char* const REGISTRY_KEY = "SqReloadableVM";

namespace sqbind {

void* get_registry_pointer(SQVM* vm, const char* name) {
  StackRestore restore(vm);
  sq_pushregistrytable(vm);
  sq_pushstring(vm, name, -1);
  if (SQ_FAILED(sq_get(vm, -2))) pop_slot_failed(vm, "getReg '%s' failed", name);
  return StackValue<void*>::read(vm, -1);
}

}  // namespace sqbind

static void script_include(const char* path, SQVM* vm) {
  SqReloadableVM* rvm = sqbind::getReg<SqReloadableVM*>(vm, REGISTRY_KEY);
  G_ASSERT_FILE(rvm, "sqVMReload");
  rvm->include(path);
}

SqReloadableVM::~SqReloadableVM() {
  SqReloadableVM::close();
  files.free();
}

bool SqReloadableVM::init(int stackSize) {
  close();
  vm = sqbind::open_vm(stackSize);
  if (!vm) return false;
  sq_pushregistrytable(vm);
  sq_pushstring(vm, REGISTRY_KEY, -1);
  sq_pushuserpointer(vm, this);
  sq_newslot(vm, -3, SQFalse);
  sq_pop(vm, 1);
  return bindFunctions();
}

void SqReloadableVM::close() {
  if (!vm) return;
  sqbind::close_vm(vm);
  vm = nullptr;
  files.free();
}

bool SqReloadableVM::include(const char* path) {
  TempString<260> full = make_full_path(path);
  for (const FileStamp& f : files)
    if (std::strcmp(f.path, full) == 0) return true;
  FileStamp& stamp = files.push_back();
  std::memcpy(stamp.path, full.str, sizeof(stamp.path));
  stamp.time = get_file_time(full);
  return sqbind::run_file(vm, full);
}

bool SqReloadableVM::needsReload() {
  for (const FileStamp& f : files)
    if (get_file_time(f.path) != f.time) return true;
  return false;
}

bool SqReloadableVM::reload(bool force) { return reloadScripts(force); }

bool SqReloadableVM::bindFunctions() {
  sqbind::bind_global(vm, &script_include, "include");
  sq_pushroottable(vm);
  sqstd_register_mathlib(vm);
  sqstd_register_stringlib(vm);
  sq_pop(vm, 1);
  return true;
}

bool SqReloadableVM::reloadScripts(bool force) {
  // A run may include new files: they are appended and visited too, and the list
  // may move, so the record is read again after every run.
  for (int i = 0; i < files.num; ++i) {
    TempString<260> path(files[i].path);
    int64_t time = get_file_time(path);
    if (!force && time == files[i].time) continue;
    files[i].time = time;
    if (!sqbind::run_file(vm, path)) return false;
  }
  return true;
}
