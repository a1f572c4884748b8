// Fatal-signal handlers of the crash helper: the alternate stack, the mapping of
// signals to Windows-style exception records, the watchdog and the guard that
// ends the process when anything faults again.
#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <ucontext.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

#include "crash/crash.h"
#include "crash/internal.h"

namespace crash {

static FaultReportFn report_fn = nullptr;
static FaultLeaveFn leave_fn = nullptr;
static int fatal_exit_code = 100;
// Thread that is handling a fault, 0 while none is.
static std::atomic<pid_t> handling{0};
static void* alt_stack = nullptr;

// Big enough for the report and the program's whole fatal path, which run on it.
constexpr size_t ALT_STACK_SIZE = 4u << 20;
// A report or fatal path that hangs (a lock held by the faulting code, a message box
// nobody closes) ends the process instead.
static unsigned watchdog_seconds = 20;

static const int fault_signals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

static void say(const char* text) {
  ssize_t rc = write(STDERR_FILENO, text, strlen(text));
  (void)rc;
}

static void on_watchdog(int) {
  say("\ncrash report timed out\n");
  _exit(fatal_exit_code);
}

// A fault this close to the stack pointer is the stack running out.
static bool near_stack_pointer(uint64_t addr, uint64_t sp) {
  constexpr uint64_t reach = 64 * 1024;
  return addr + reach >= sp && addr < sp + reach;
}

static uint32_t fpe_code(const siginfo_t* si, const ucontext_t* uc) {
  switch (si->si_code) {
    case FPE_INTDIV: return EXC_INT_DIVIDE_BY_ZERO;
    case FPE_INTOVF: return EXC_INT_OVERFLOW;
    case FPE_FLTDIV: return EXC_FLT_DIVIDE_BY_ZERO;
    case FPE_FLTOVF: return EXC_FLT_OVERFLOW;
    case FPE_FLTUND: return EXC_FLT_UNDERFLOW;
    case FPE_FLTSUB: return EXC_ARRAY_BOUNDS_EXCEEDED;
    case FPE_FLTINV:
      // x87 stack fault: invalid operation with the stack-fault bit set.
      if (uc->uc_mcontext.fpregs && (uc->uc_mcontext.fpregs->swd & 0x40))
        return EXC_FLT_STACK_CHECK;
      return EXC_FLT_INVALID_OPERATION;
    default: return EXC_FLT_INVALID_OPERATION;
  }
}

void registers_from_context(const void* context, Registers& r) {
  const ucontext_t* uc = static_cast<const ucontext_t*>(context);
  const greg_t* g = uc->uc_mcontext.gregs;
  r.ip = g[REG_RIP];
  r.sp = g[REG_RSP];
  r.bp = g[REG_RBP];
  r.ax = g[REG_RAX];
  r.bx = g[REG_RBX];
  r.cx = g[REG_RCX];
  r.dx = g[REG_RDX];
  r.si = g[REG_RSI];
  r.di = g[REG_RDI];
  r.r8 = g[REG_R8];
  r.r9 = g[REG_R9];
  r.r10 = g[REG_R10];
  r.r11 = g[REG_R11];
  r.r12 = g[REG_R12];
  r.r13 = g[REG_R13];
  r.r14 = g[REG_R14];
  r.r15 = g[REG_R15];
  r.flags = g[REG_EFL];
  // cs, gs, fs and (when the kernel saved it) ss, 16 bits each.
  uint64_t csgsfs = g[REG_CSGSFS];
  r.cs = csgsfs & 0xFFFF;
  r.gs = (csgsfs >> 16) & 0xFFFF;
  r.fs = (csgsfs >> 32) & 0xFFFF;
  r.ss = (uc->uc_flags & 0x2) ? (csgsfs >> 48) & 0xFFFF : 0;
  // ds and es are not in the context; 64-bit user code never changes them.
  uint16_t ds, es;
  asm volatile("mov %%ds, %0" : "=r"(ds));
  asm volatile("mov %%es, %0" : "=r"(es));
  r.ds = ds;
  r.es = es;
}

static void describe_fault(int sig, const siginfo_t* si, const ucontext_t* uc, Fault& f) {
  memset(&f, 0, sizeof(f));
  f.signal = sig;
  registers_from_context(uc, f.regs);
  f.address = f.regs.ip;
  f.data_address = reinterpret_cast<uintptr_t>(si->si_addr);
  const greg_t* g = uc->uc_mcontext.gregs;
  switch (sig) {
    case SIGSEGV:
      if (si->si_code != SI_KERNEL && near_stack_pointer(f.data_address, f.regs.sp)) {
        f.code = EXC_STACK_OVERFLOW;
      } else {
        f.code = EXC_ACCESS_VIOLATION;
        if (g[REG_TRAPNO] == 14) {
          f.write = (g[REG_ERR] & 2) != 0;  // page-fault error code: bit 1 is a write
        } else {
          f.data_address = ~0ull;  // general-protection fault: no address given
        }
      }
      break;
    case SIGBUS:
      f.code = si->si_code == BUS_ADRALN ? EXC_DATATYPE_MISALIGNMENT : EXC_IN_PAGE_ERROR;
      break;
    case SIGFPE: f.code = fpe_code(si, uc); break;
    case SIGILL:
      f.code = (si->si_code == ILL_PRVOPC || si->si_code == ILL_PRVREG) ? EXC_PRIV_INSTRUCTION
                                                                          : EXC_ILLEGAL_INSTRUCTION;
      break;
    default: f.code = EXC_FATAL_APP_EXIT; break;
  }
}

static void on_fault(int sig, siginfo_t* si, void* context) {
  pid_t self = gettid();
  pid_t none = 0;
  if (!handling.compare_exchange_strong(none, self)) {
    if (none == self) {
      say("\nfault while handling a fault\n");
      _exit(fatal_exit_code);
    }
    // Another thread is reporting; it ends the process (or its watchdog does).
    for (;;) pause();
  }
  Fault f;
  describe_fault(sig, si, static_cast<const ucontext_t*>(context), f);

  // Armed on entry and never disarmed: the report, the message box, close_app and
  // exit all run under it, so a crash always ends.
  struct sigaction sa;
  memset(&sa, 0, sizeof(sa));
  sa.sa_handler = on_watchdog;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGALRM, &sa, nullptr);
  sigset_t alarm_only;
  sigemptyset(&alarm_only);
  sigaddset(&alarm_only, SIGALRM);
  pthread_sigmask(SIG_UNBLOCK, &alarm_only, nullptr);  // this thread at least takes it
  alarm(watchdog_seconds);
  if (report_fn) report_fn(f);
  if (leave_fn) leave_fn(f);
  _exit(fatal_exit_code);
}

static bool make_alt_stack() {
  if (alt_stack) return true;
  long page = sysconf(_SC_PAGESIZE);
  size_t total = ALT_STACK_SIZE + page;
  void* mem = mmap(nullptr, total, PROT_READ | PROT_WRITE,
                   MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_STACK, -1, 0);
  if (mem == MAP_FAILED) return false;
  mprotect(mem, page, PROT_NONE);  // guard below the stack
  stack_t ss;
  memset(&ss, 0, sizeof(ss));
  ss.ss_sp = static_cast<char*>(mem) + page;
  ss.ss_size = ALT_STACK_SIZE;
  if (sigaltstack(&ss, nullptr) != 0) {
    munmap(mem, total);
    return false;
  }
  alt_stack = mem;
  return true;
}

bool install_fault_handlers(FaultReportFn report, FaultLeaveFn leave, int exit_code, unsigned watchdog) {
  watchdog_seconds = watchdog > 0 ? watchdog : 1;
  report_fn = report;
  leave_fn = leave;
  fatal_exit_code = exit_code;
  bool ok = make_alt_stack();
  struct sigaction sa;
  memset(&sa, 0, sizeof(sa));
  sa.sa_sigaction = on_fault;
  // Not deferred: a fault inside the handler reaches the guard instead of
  // killing the process with the default action.
  sa.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_NODEFER;
  sigemptyset(&sa.sa_mask);
  for (int sig : fault_signals) ok = sigaction(sig, &sa, nullptr) == 0 && ok;
  return ok;
}

}  // namespace crash
