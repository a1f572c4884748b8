// The scratch VM: a plain VM with the standard math and string libraries, and the
// scan of the gameplay-mode folders whose "info.nut" scripts run in it.
#include "game/scratchVM.h"

#include <sqstdmath.h>
#include <sqstdstring.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/debug.h"
#include "core/paths.h"
#include "squirrel/sqVM.h"
#include "system/system.h"

SQVM* scratch_vm = nullptr;

void create_scratch_vm() {
  if (scratch_vm) close_scratch_vm();
  scratch_vm = sqbind::open_vm(1024);
  if (!scratch_vm) fatal("Can't create scratch VM");
  sq_pushroottable(scratch_vm);
  sqstd_register_mathlib(scratch_vm);
  sqstd_register_stringlib(scratch_vm);
  sq_pop(scratch_vm, 1);
}

void close_scratch_vm() {
  if (!scratch_vm) return;
  sqbind::close_vm(scratch_vm);
  scratch_vm = nullptr;
}

bool is_gameplay_mode(const char* name) {
  if (!name) return false;
  size_t len = std::strlen(name);
  if (len < 1 || len > size_t(GAMEPLAY_MODE_NAME_MAX)) return false;
  if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) return false;
  for (const char* p = name; *p; ++p)
    if (*p == '/' || *p == '\\' || (unsigned char)*p < 0x20 || *p == 0x7F) return false;
  TempString<260> modes = make_full_path("gameModes");
  std::string folder = std::string(modes.c_str()) + "/" + name;
  // Its info.nut path must fit the program's path buffers too.
  if (folder.size() + std::strlen("/info.nut") > 259) return false;
  return sys::is_directory(folder.c_str());
}

static void array_append(SQVM* vm, const sqbind::SqObject& array, const sqbind::SqObject& value) {
  sqbind::StackRestore restore(vm);
  array.push(vm);
  value.push(vm);
  sq_arrayappend(vm, -2);
}

static void remove_global(SQVM* vm, const char* name) {
  sqbind::StackRestore restore(vm);
  sq_pushroottable(vm);
  sq_pushstring(vm, name, -1);
  sq_deleteslot(vm, -2, SQFalse);
}

// By "sortOrder" (absent: 0), then by folder name: the listing's order is the file
// system's, and the library's sort is not stable.
static const char SORT_SCRIPT[] =
    "modes.sort(function(a, b) { local c = (\"sortOrder\" in a ? a.sortOrder : 0) <=> "
    "(\"sortOrder\" in b ? b.sortOrder : 0); return c != 0 ? c : a.id <=> b.id })";

sqbind::SqObject scan_gameplay_modes() {
  SQVM* vm = scratch_vm;
  if (!vm) throw sqbind::SquirrelError("no scratch VM for the gameplay modes");
  sqbind::SqObject result = sqbind::newArray(vm, 0);
  std::vector<sys::DirEntry> entries;
  if (!sys::list_directory(make_full_path("gameModes"), entries)) return result;

  for (const sys::DirEntry& entry : entries) {
    if (!entry.is_dir || entry.name == "." || entry.name == "..") continue;
    const char* name = entry.name.c_str();
    try {
      // A script that defines no table must not pass on the previous mode's.
      remove_global(vm, "game_mode_info");
      TempString<260> path;
      if (!path.tryFormat("gameModes/%s/info.nut", name) || !make_full_path(path).str[0]) {
        debug("game mode folder name too long: %.64s...", name);
        continue;
      }
      if (!sqbind::run_file(vm, make_full_path(path))) continue;
      sqbind::SqObject info = sqbind::getGlobal<sqbind::SqObject>(vm, "game_mode_info");
      if (!info.isTable()) continue;
      debug("found gameplay mode %s", name);
      info.newSlot("id", name);
      array_append(vm, result, info);
    } catch (const sqbind::SquirrelError& e) {
      debug("Error in game mode script:\n%s", e.message);
    }
  }

  sqbind::setGlobal(vm, "modes", result);
  if (sqbind::compile_buffer(vm, SORT_SCRIPT, int(std::strlen(SORT_SCRIPT)), "modes sort")) {
    sq_pushroottable(vm);
    sq_call(vm, 1, SQFalse, SQTrue);
    sq_pop(vm, 1);
  }
  return result;
}
