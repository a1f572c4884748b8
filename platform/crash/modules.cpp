// The dynamic loader's list of modules (dl_iterate_phdr): base, size, bias and
// file of each loaded module, lookup by path, and the path of the executable.
#include <link.h>
#include <strings.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "crash/crash.h"
#include "crash/internal.h"

namespace crash {

// Turns each entry the dynamic loader reports into a ModuleRange and hands it to a callback, on
// which the lookups are built. A lookup goes from find_module through find_module_range to
// match_module, which copies the first match and stops the walk. Nothing is cached between walks
// except the executable's path, which stands in for the loader's empty name.
static char exe_path[PATH_MAX];
static bool exe_path_read = false;

const char* program_path() {
  if (!exe_path_read) {
    ssize_t n = readlink("/proc/self/exe", exe_path, sizeof(exe_path) - 1);
    // readlink adds no terminator, hence the spare byte; a failure (-1) gives "", which is kept
    // too, as the flag is set either way.
    exe_path[n > 0 ? n : 0] = 0;
    exe_path_read = true;
  }
  return exe_path;
}

static const char* file_name_of(const char* path) {
  const char* slash = strrchr(path, '/');
  return slash ? slash + 1 : path;
}

static bool same_module(const char* wanted, const char* module_path) {
  if (!*module_path) return false;
  if (strcasecmp(wanted, module_path) == 0) return true;
  if (strcasecmp(wanted, file_name_of(module_path)) == 0) return true;
  // A relative or non-canonical path given by the caller.
  char resolved[PATH_MAX];
  // realpath needs an existing file, so a path that doesn't resolve is no match.
  return realpath(wanted, resolved) && strcasecmp(resolved, module_path) == 0;
}

struct Visit {
  bool (*fn)(const ModuleRange&, const char*, void*);
  void* arg;
};

static int visit(dl_phdr_info* info, size_t, void* arg) {
  Visit& v = *static_cast<Visit*>(arg);
  uintptr_t lo = UINTPTR_MAX, hi = 0;
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr)& ph = info->dlpi_phdr[i];
    if (ph.p_type != PT_LOAD) continue;
    uintptr_t align = ph.p_align > 1 ? ph.p_align : 1;
    // Rounds down to the segment's alignment: 0x1234 with 0x1000 gives 0x1000. An alignment of 0
    // counts as 1, or the mask would clear the whole address.
    uintptr_t start = ph.p_vaddr & ~(align - 1);
    if (start < lo) lo = start;
    if (ph.p_vaddr + ph.p_memsz > hi) hi = ph.p_vaddr + ph.p_memsz;
  }
  // Without a PT_LOAD segment lo stays above hi; returning 0 goes on to the next module.
  if (lo > hi) return 0;
  // The executable itself comes first, without a name.
  const char* name = info->dlpi_name;
  if (!name || !*name) name = program_path();
  char resolved[PATH_MAX];
  if (*name && realpath(name, resolved)) name = resolved;
  ModuleRange m;
  m.base = info->dlpi_addr + lo;
  m.size = hi - lo;
  m.bias = info->dlpi_addr;
  m.path[0] = 0;
  // The senses are opposite: dl_iterate_phdr stops on nonzero, fn on false.
  return v.fn(m, name, v.arg) ? 0 : 1;
}

void for_each_loaded_module(bool (*fn)(const ModuleRange&, const char*, void*), void* arg) {
  Visit v{fn, arg};
  dl_iterate_phdr(visit, &v);
}

struct Search {
  const char* path;
  uintptr_t base;
  ModuleRange* out;
  bool found;
};

static bool match_module(const ModuleRange& m, const char* path, void* arg) {
  Search& s = *static_cast<Search*>(arg);
  // A given path wins and base is then ignored; true means keep looking.
  if (s.path ? !same_module(s.path, path) : m.base != s.base) return true;
  *s.out = m;
  snprintf(s.out->path, sizeof(s.out->path), "%s", path);
  s.found = true;
  return false;
}

bool find_module_range(const char* path, uintptr_t base, ModuleRange& out) {
  if (path && !*path) return false;
  Search s{path, base, &out, false};
  for_each_loaded_module(match_module, &s);
  return s.found;
}

bool find_module(const char* path, uintptr_t& base, uintptr_t& size) {
  ModuleRange m;
  // A null path would otherwise search for base 0. On failure base and size stay untouched.
  if (!path || !find_module_range(path, 0, m)) return false;
  base = m.base;
  size = m.size;
  return true;
}

}  // namespace crash
