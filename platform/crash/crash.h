// The crash helper: fatal-signal handlers that hand the program a Windows-style
// fault record, stack walks, symbols with source lines (libdw) and module lookup.
// Implementation: signals.cpp (handlers), symbols.cpp (libdw), modules.cpp (loaded modules).
#pragma once
#include <cstdint>

namespace crash {

// Exception codes the program names in its crash reports.
constexpr uint32_t EXC_DATATYPE_MISALIGNMENT = 0x80000002;
constexpr uint32_t EXC_ACCESS_VIOLATION = 0xC0000005;
constexpr uint32_t EXC_IN_PAGE_ERROR = 0xC0000006;
constexpr uint32_t EXC_ILLEGAL_INSTRUCTION = 0xC000001D;
constexpr uint32_t EXC_ARRAY_BOUNDS_EXCEEDED = 0xC000008C;
constexpr uint32_t EXC_FLT_DIVIDE_BY_ZERO = 0xC000008E;
constexpr uint32_t EXC_FLT_INVALID_OPERATION = 0xC0000090;
constexpr uint32_t EXC_FLT_OVERFLOW = 0xC0000091;
constexpr uint32_t EXC_FLT_STACK_CHECK = 0xC0000092;
constexpr uint32_t EXC_FLT_UNDERFLOW = 0xC0000093;
constexpr uint32_t EXC_INT_DIVIDE_BY_ZERO = 0xC0000094;
constexpr uint32_t EXC_INT_OVERFLOW = 0xC0000095;
constexpr uint32_t EXC_PRIV_INSTRUCTION = 0xC0000096;
constexpr uint32_t EXC_STACK_OVERFLOW = 0xC00000FD;
// abort() (SIGABRT): the code Windows gives a fatal application exit.
constexpr uint32_t EXC_FATAL_APP_EXIT = 0x40000015;

// The x86-64 context at the fault. Segment selectors are 16-bit.
struct Registers {
  uint64_t ip, sp, bp, ax, bx, cx, dx, si, di;
  uint64_t r8, r9, r10, r11, r12, r13, r14, r15;
  uint64_t flags;
  uint16_t cs, ss, ds, es, fs, gs;
};

struct Fault {
  uint32_t code;           // one of the EXC_ codes
  int signal;              // the POSIX signal behind it
  uint64_t address;        // the faulting instruction
  // Access violations: the data address and whether it was a write. When the
  // address is not known (a general-protection fault) it is all ones.
  uint64_t data_address;
  bool write;
  Registers regs;
};

// A frame of a walked stack. `activation` is set when pc is the address of the
// instruction itself (the faulting frame) rather than a return address.
struct StackFrame {
  uintptr_t pc;
  bool activation;
};

// What is known of one code address; strings stay valid until the next call.
struct SymbolInfo {
  const char* module;        // file name of the module, null when unknown
  const char* name;          // demangled symbol name, null when none
  uint64_t offset, size;     // pc - symbol start, symbol size
  const char* file;          // source file, null when no line is known
  int line, column;
  uint64_t line_offset;      // pc - first address of that line
};

// Installs handlers for SIGSEGV, SIGBUS, SIGFPE, SIGILL and SIGABRT on an
// alternate stack of the calling thread. On a fault, `report` writes the report,
// then `leave` takes the program's fatal path; neither may return into the faulting
// code: when `leave` returns, or anything faults again, the process ends at once
// with exit_code. Both run under a watchdog armed on entry: when they have not
// ended the process after `watchdog_seconds`, it ends with exit_code. A fault on a
// second thread meanwhile waits for the first to end the process.
using FaultReportFn = void (*)(const Fault& fault);
using FaultLeaveFn = void (*)(const Fault& fault);
bool install_fault_handlers(FaultReportFn report, FaultLeaveFn leave, int exit_code,
                            unsigned watchdog_seconds = 20);

// Symbols: one libdw session over the modules mapped into the process.
bool symbols_init();
bool symbols_ready();
// Stack of the calling thread; frame 0 is the caller of walk_current_stack,
// after `skip` more frames are left out. Returns the number of frames stored.
int walk_current_stack(StackFrame* out, int max, int skip);
// Stack of a fault, starting at the faulting instruction.
int walk_fault_stack(const Fault& fault, StackFrame* out, int max);
// Symbol, module and line of a frame; false when nothing at all is known.
bool describe_address(const StackFrame& frame, SymbolInfo& out);

// Loaded modules. `path` matches the module's full path or its file name,
// case-insensitively; base is the start of the first loaded segment.
bool find_module(const char* path, uintptr_t& base, uintptr_t& size);
// Makes the module's symbols available (reading them now); base 0 looks it up.
bool load_module_symbols(const char* path, uintptr_t base, uintptr_t size);
bool unload_module_symbols(const char* path, uintptr_t base);
// Full path of the running executable ("" when it cannot be read).
const char* program_path();

}  // namespace crash
