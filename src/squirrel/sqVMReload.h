// SqReloadableVM: a script VM that records every file it ran with the file's time
// and re-runs changed files in place; scripts load more files through `include`.
#pragma once
#include <squirrel.h>

#include <cstdint>

#include "cont/zu_dynArray.h"
#include "core/fileStamp.h"
#include "squirrel/sqObject.h"

class SqReloadableVM {
 public:
  SQVM* vm;
  DynArray<FileStamp> files;  // full paths (make_full_path), in the order of first inclusion

  explicit SqReloadableVM(SQVM* v = nullptr) : vm(v) {}
  virtual ~SqReloadableVM();

  virtual bool init(int stackSize);
  virtual void close();
  // Runs the file unless it is listed already (then true at once).
  virtual bool include(const char* path);
  virtual bool needsReload();
  virtual bool reload(bool force);
  virtual bool bindFunctions();
  // Re-runs the changed files (all with force) in list order; false at the first failure.
  virtual bool reloadScripts(bool force);

  SqReloadableVM(const SqReloadableVM&) = delete;
  SqReloadableVM& operator=(const SqReloadableVM&) = delete;
};

namespace sqbind {

// The user pointer stored under name in the VM's registry table.
void* get_registry_pointer(SQVM* vm, const char* name);
template <class T> T getReg(SQVM* vm, const char* name) { return static_cast<T>(get_registry_pointer(vm, name)); }

}  // namespace sqbind
