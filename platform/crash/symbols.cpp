// The libdw session of the crash helper: the process's modules, stack walks from
// a register context (CFI unwinding over our own memory), symbol names, source
// lines, and loading / forgetting a module's symbols.
#include <cxxabi.h>
#include <elfutils/libdwfl.h>
#include <execinfo.h>
#include <fcntl.h>
#include <libelf.h>
#include <sys/uio.h>
#include <ucontext.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "crash/crash.h"
#include "crash/internal.h"

namespace crash {

static Dwfl* dwfl = nullptr;
static bool attached = false;          // thread state callbacks in place (CFI walks)
// An ELF header of our own machine that lives for the whole run: it gives the
// unwinder its architecture. Left to libdw, that would be borrowed from the first
// module, which a later report can free.
static Elf64_Ehdr process_ehdr;
static Elf* process_elf = nullptr;
static Registers walk_start;           // initial registers of the walk in progress
static char* demangle_buf = nullptr;   // kept across calls; __cxa_demangle may replace it
static size_t demangle_len = 0;

// DWARF is read from the module files themselves. Separate debug files are not
// searched: the standard search may ask a debuginfod server over the network,
// which a crash report must never do.
static int find_no_debuginfo(Dwfl_Module*, void**, const char*, Dwarf_Addr, const char*,
                             const char*, GElf_Word, char**) {
  return -1;
}

static char* no_debuginfo_path = nullptr;
static const Dwfl_Callbacks callbacks = {
    dwfl_linux_proc_find_elf, find_no_debuginfo, nullptr, &no_debuginfo_path};

// The walked thread is always the calling one.
static pid_t next_thread(Dwfl*, void*, void** thread_argp) {
  if (*thread_argp) return 0;
  *thread_argp = reinterpret_cast<void*>(1);
  return gettid();
}

static bool get_thread(Dwfl*, pid_t, void*, void** thread_argp) {
  *thread_argp = reinterpret_cast<void*>(1);
  return true;
}

// Reads go through the kernel so that a wild address gives an error, not a
// fault: process_vm_readv, or where a sandbox forbids it, a write into a pipe.
static bool vm_read_allowed = true;
static int read_pipe[2] = {-1, -1};

static bool memory_read(Dwfl*, Dwarf_Addr addr, Dwarf_Word* result, void*) {
  void* from = reinterpret_cast<void*>(addr);
  if (vm_read_allowed) {
    iovec local{result, sizeof(*result)};
    iovec remote{from, sizeof(*result)};
    ssize_t n = process_vm_readv(getpid(), &local, 1, &remote, 1, 0);
    if (n == sizeof(*result)) return true;
    if (n >= 0 || (errno != EPERM && errno != ENOSYS)) return false;
    vm_read_allowed = false;
  }
  if (read_pipe[0] < 0 && pipe2(read_pipe, O_CLOEXEC) != 0) return false;
  if (write(read_pipe[1], from, sizeof(*result)) != sizeof(*result)) return false;
  return read(read_pipe[0], result, sizeof(*result)) == sizeof(*result);
}

// x86-64 DWARF register numbers: rax rdx rcx rbx rsi rdi rbp rsp r8..r15, then the return address.
static bool set_initial_registers(Dwfl_Thread* thread, void*) {
  const Registers& r = walk_start;
  Dwarf_Word regs[17] = {r.ax, r.dx, r.cx, r.bx, r.si, r.di, r.bp, r.sp, r.r8,
                         r.r9, r.r10, r.r11, r.r12, r.r13, r.r14, r.r15, r.ip};
  if (!dwfl_thread_state_registers(thread, 0, 17, regs)) return false;
  dwfl_thread_state_register_pc(thread, r.ip);
  return true;
}

static const Dwfl_Thread_Callbacks thread_callbacks = {
    next_thread, get_thread, memory_read, set_initial_registers, nullptr, nullptr};

// What the session holds, taken before a new report so that modules still
// loaded are reported again as they are (keeping what was read of them).
struct KnownModule {
  const char* name;
  Dwarf_Addr start, end;
};
static KnownModule* known = nullptr;
static int known_count = 0, known_max = 0;

static int collect_module(Dwfl_Module* mod, void**, const char* name, Dwarf_Addr start, void* arg) {
  if (mod == arg) return DWARF_CB_OK;
  if (known_count == known_max) {
    int max = known_max ? known_max * 2 : 64;
    void* grown = realloc(known, max * sizeof(KnownModule));
    if (!grown) return DWARF_CB_ABORT;
    known = static_cast<KnownModule*>(grown);
    known_max = max;
  }
  Dwarf_Addr end = start;
  dwfl_module_info(mod, nullptr, nullptr, &end, nullptr, nullptr, nullptr, nullptr);
  known[known_count++] = {name, start, end};
  return DWARF_CB_OK;
}

static void collect_known(Dwfl_Module* leave_out) {
  known_count = 0;
  dwfl_getmodules(dwfl, collect_module, leave_out, 0);
}

static bool report_loaded(const ModuleRange& m, const char* path, void*) {
  if (path[0] != '/') return true;  // the vDSO has no file
  for (int i = 0; i < known_count; ++i) {
    if (known[i].start == m.base && strcmp(known[i].name, path) == 0) {
      dwfl_report_module(dwfl, known[i].name, known[i].start, known[i].end);
      return true;
    }
  }
  dwfl_report_elf(dwfl, path, path, -1, m.bias, true);
  return true;
}

// The session's modules become the dynamic loader's list. (The kernel's map of
// the process is no guide: libelf's own mappings of the files show up in it.)
static bool report_process_modules() {
  collect_known(nullptr);
  dwfl_report_begin(dwfl);
  for_each_loaded_module(report_loaded, nullptr);
  return dwfl_report_end(dwfl, nullptr, nullptr) == 0;
}

bool symbols_init() {
  if (dwfl) return true;
  if (!demangle_buf) {
    demangle_len = 4096;
    demangle_buf = static_cast<char*>(malloc(demangle_len));
  }
  dwfl = dwfl_begin(&callbacks);
  if (!dwfl) return false;
  if (!report_process_modules()) {
    dwfl_end(dwfl);
    dwfl = nullptr;
    return false;
  }
  if (!process_elf) {
    elf_version(EV_CURRENT);
    Elf64_Ehdr& h = process_ehdr;
    memcpy(h.e_ident, ELFMAG, SELFMAG);
    h.e_ident[EI_CLASS] = ELFCLASS64;
    h.e_ident[EI_DATA] = ELFDATA2LSB;
    h.e_ident[EI_VERSION] = EV_CURRENT;
    h.e_type = ET_DYN;
    h.e_machine = EM_X86_64;
    h.e_version = EV_CURRENT;
    h.e_ehsize = sizeof(h);
    process_elf = elf_memory(reinterpret_cast<char*>(&h), sizeof(h));
  }
  attached = process_elf &&
             dwfl_attach_state(dwfl, process_elf, getpid(), &thread_callbacks, nullptr);
  return true;
}

bool symbols_ready() { return dwfl != nullptr; }

struct WalkState {
  StackFrame* out;
  int max, skip, count;
};

static int on_frame(Dwfl_Frame* frame, void* arg) {
  WalkState& w = *static_cast<WalkState*>(arg);
  Dwarf_Addr pc;
  bool activation = false;
  if (!dwfl_frame_pc(frame, &pc, &activation)) return DWARF_CB_ABORT;
  if (w.skip > 0) {
    --w.skip;
    return DWARF_CB_OK;
  }
  w.out[w.count++] = {static_cast<uintptr_t>(pc), activation};
  return w.count < w.max ? DWARF_CB_OK : DWARF_CB_ABORT;
}

static int walk_from(const Registers& regs, StackFrame* out, int max, int skip) {
  if (max <= 0) return 0;
  if (!attached) {
    if (skip > 0) return 0;
    out[0] = {static_cast<uintptr_t>(regs.ip), true};
    return 1;
  }
  walk_start = regs;
  WalkState w{out, max, skip, 0};
  dwfl_getthread_frames(dwfl, gettid(), on_frame, &w);
  return w.count;
}

__attribute__((noinline)) int walk_current_stack(StackFrame* out, int max, int skip) {
  if (max <= 0) return 0;
  if (!attached) {
    // Without the CFI walker the C library's backtrace still gives addresses.
    void* pcs[64];
    int n = backtrace(pcs, 64);
    int count = 0;
    for (int i = 1 + skip; i < n && count < max; ++i)
      out[count++] = {reinterpret_cast<uintptr_t>(pcs[i]), false};
    return count;
  }
  ucontext_t uc;
  memset(&uc, 0, sizeof(uc));
  if (getcontext(&uc) != 0) return 0;
  Registers r;
  registers_from_context(&uc, r);
  // Frame 0 is this function itself.
  int n = walk_from(r, out, max, skip + 1);
  asm volatile("" ::: "memory");  // keeps this frame a real one (no tail call)
  return n;
}

int walk_fault_stack(const Fault& fault, StackFrame* out, int max) {
  return walk_from(fault.regs, out, max, 0);
}

static const char* file_name_of(const char* path) {
  const char* slash = strrchr(path, '/');
  return slash ? slash + 1 : path;
}

static const char* demangle(const char* name) {
  if (name[0] != '_' || name[1] != 'Z' || !demangle_buf) return name;
  int status = 0;
  size_t len = demangle_len;
  char* out = abi::__cxa_demangle(name, demangle_buf, &len, &status);
  if (!out || status != 0) return name;
  // When the name did not fit, the buffer was replaced and len is its new size.
  demangle_buf = out;
  demangle_len = len;
  return out;
}

bool describe_address(const StackFrame& frame, SymbolInfo& out) {
  out = {};
  if (!dwfl) return false;
  // A return address belongs to the call before it.
  Dwarf_Addr pc = frame.pc;
  Dwarf_Addr look = frame.activation || pc == 0 ? pc : pc - 1;
  Dwfl_Module* mod = dwfl_addrmodule(dwfl, look);
  if (!mod) {
    // Something loaded since the last look: take the process's map again.
    report_process_modules();
    mod = dwfl_addrmodule(dwfl, look);
  }
  if (!mod) return false;
  const char* modname = dwfl_module_info(mod, nullptr, nullptr, nullptr, nullptr, nullptr,
                                         nullptr, nullptr);
  if (modname) out.module = file_name_of(modname);

  GElf_Off offset = 0;
  GElf_Sym sym;
  const char* name = dwfl_module_addrinfo(mod, look, &offset, &sym, nullptr, nullptr, nullptr);
  if (name && *name) {
    out.name = demangle(name);
    out.offset = pc - (look - offset);
    out.size = sym.st_size;
  }
  if (Dwfl_Line* line = dwfl_module_getsrc(mod, look)) {
    Dwarf_Addr line_addr = 0;
    int lineno = 0, col = 0;
    const char* file = dwfl_lineinfo(line, &line_addr, &lineno, &col, nullptr, nullptr);
    if (file) {
      out.file = file;
      out.line = lineno;
      out.column = col;
      out.line_offset = pc - line_addr;
    }
  }
  return true;
}

// Reads the module's symbol table and DWARF now rather than at the first lookup,
// which may be in a fault handler.
static void read_symbols(Dwfl_Module* mod) {
  Dwarf_Addr bias;
  dwfl_module_getsymtab(mod);
  dwfl_module_getdwarf(mod, &bias);
}

bool load_module_symbols(const char* path, uintptr_t base, uintptr_t size) {
  if (!dwfl || (!path && !base)) return false;
  ModuleRange m;
  bool listed = base ? find_module_range(nullptr, base, m) : find_module_range(path, 0, m);
  if (!listed && !base) return false;
  Dwfl_Module* mod = dwfl_addrmodule(dwfl, listed ? m.base : base);
  if (!mod) {
    dwfl_report_begin_add(dwfl);
    if (listed)
      mod = dwfl_report_elf(dwfl, m.path, m.path, -1, m.bias, true);
    else
      mod = dwfl_report_elf(dwfl, path, path, -1, base, false);
    if (dwfl_report_end(dwfl, nullptr, nullptr) != 0) mod = nullptr;
  }
  if (!mod) return false;
  read_symbols(mod);
  return true;
}

bool unload_module_symbols(const char* path, uintptr_t base) {
  if (!dwfl) return false;
  if (!base) {
    ModuleRange m;
    if (!path || !find_module_range(path, 0, m)) return false;
    base = m.base;
  }
  Dwfl_Module* drop = dwfl_addrmodule(dwfl, base);
  if (!drop) return false;
  // Reporting a module again with the same name and range keeps it as it is;
  // the one left out is dropped at the end of the report.
  collect_known(drop);
  dwfl_report_begin(dwfl);
  for (int i = 0; i < known_count; ++i)
    dwfl_report_module(dwfl, known[i].name, known[i].start, known[i].end);
  return dwfl_report_end(dwfl, nullptr, nullptr) == 0;
}

}  // namespace crash
