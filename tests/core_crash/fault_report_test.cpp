// Hardware faults: each is reported (code, name, registers, call stack) and then
// ends the program on its fatal path with exit code 100.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <mutex>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/crashReport.h"
#include "crash/crash.h"

namespace {

// The faults are meant to reach the hardware: the sanitizer build must not stop them first.
#define HARDWARE_FAULT __attribute__((noinline, no_sanitize("undefined")))

HARDWARE_FAULT int read_null() {
  int* volatile p = nullptr;
  return *p;
}

struct Record {
  int a[4];
};
HARDWARE_FAULT int write_near_null() {
  volatile Record* volatile r = nullptr;
  r->a[3] = 7;
  return 0;
}

HARDWARE_FAULT int divide_by_zero() {
  volatile int zero = 0;
  return 100 / zero;
}

int recurse(int n);
int (*volatile recurse_ptr)(int) = recurse;  // opaque call: no tail-call or loop

__attribute__((noinline)) int recurse(int n) {
  volatile char pad[512];
  pad[0] = char(n);
  return n ? recurse_ptr(n - 1) + pad[0] : 0;
}

__attribute__((noinline)) int overflow_stack() {
  rlimit lim;
  if (getrlimit(RLIMIT_STACK, &lim) == 0 && (lim.rlim_cur == RLIM_INFINITY || lim.rlim_cur > (8u << 20))) {
    lim.rlim_cur = 8u << 20;
    setrlimit(RLIMIT_STACK, &lim);
  }
  return recurse_ptr(1 << 30);
}

__attribute__((noinline)) int call_abort() { abort(); }

struct FaultCase {
  const char* label;
  int (*fn)();
  // Texts expected in this order on the crash's output.
  std::vector<std::string> texts;
  bool first_frame_is_fault;  // the stack starts in our function, at the register IP
};

const std::string oops = "Oops! The game crashed. See log file for more info.\n";

const FaultCase fault_cases[] = {
    {"null read", read_null,
     {"exception C0000005\n", "Exception C0000005 at ", ": access violation\n",
      "  attempt to read memory at 00000000\n", "  CS:", " IP:", " SP:", " flags:", "  AX:",
      " DI:", "  BP:", " GS:", "Call stack (", "read_null()", oops},
     true},
    {"write near null", write_near_null,
     {"exception C0000005\n", ": access violation\n", "  attempt to write to memory at 0000000C\n",
      "Call stack (", "write_near_null()", oops},
     true},
    {"integer division by zero", divide_by_zero,
     {"exception C0000094\n", "Exception C0000094 at ", ": integer /0\n", "  CS:",
      "Call stack (", "divide_by_zero()", oops},
     true},
    {"stack overflow", overflow_stack,
     {"exception C00000FD\n", ": stack overflow\n", "  CS:", "Call stack (", "recurse(int)", oops},
     true},
    {"abort", call_abort,
     {"exception 40000015\n", ": abnormal program termination\n", "Call stack (", "call_abort()",
      oops},
     false},
};

unsigned long long hex_after(const std::string& text, const std::string& key) {
  size_t at = text.find(key);
  if (at == std::string::npos) return 0;
  return std::strtoull(text.c_str() + at + key.size(), nullptr, 16);
}

MATCHER_P(ReportsFault, fault, "") {
  size_t at = 0;
  for (const std::string& t : fault->texts) {
    size_t found = arg.find(t, at);
    if (found == std::string::npos) {
      *result_listener << "missing (in order) \"" << t << "\"";
      return false;
    }
    at = found + t.size();
  }
  if (arg.find("attempt to") != std::string::npos && fault->texts[0].find("C0000005") == std::string::npos) {
    *result_listener << "an access line for a fault that is no access violation";
    return false;
  }
  if (fault->first_frame_is_fault) {
    // The report's address, its IP and its first frame are the faulting instruction.
    unsigned long long at_addr = hex_after(arg, " at ");
    unsigned long long ip = hex_after(arg, " IP:");
    unsigned long long frame0 = hex_after(arg, "frames):\n  0x");
    if (ip == 0 || at_addr != ip || frame0 != ip) {
      *result_listener << "address " << std::hex << at_addr << ", IP " << ip << ", frame 0 " << frame0;
      return false;
    }
    size_t first = arg.find("frames):\n  0x");
    std::string line0 = arg.substr(first, arg.find('\n', first + 10) - first);
    if (line0.find("test_core_crash!") == std::string::npos ||
        line0.find(fault->texts[fault->texts.size() - 2]) == std::string::npos) {
      *result_listener << "first frame is " << line0;
      return false;
    }
  }
  return true;
}

// debug() writes to standard output; the death test reads standard error.
void crash_with(int (*fn)()) {
  fflush(stdout);
  dup2(STDERR_FILENO, STDOUT_FILENO);
  set_except_report_handler();
  fn();
}

TEST(FaultReport, FaultIsReportedThenEndsOnTheFatalPath) {
  for (const FaultCase& c : fault_cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EXIT(crash_with(c.fn), testing::ExitedWithCode(100), ReportsFault(&c));
  }
}

TEST(FaultReport, BreakpointIsPassedOn) {
  auto trap = [] { return raise(SIGTRAP); };
  EXPECT_EXIT(crash_with(trap), testing::KilledBySignal(SIGTRAP),
              testing::AllOf(testing::HasSubstr("symhlp_load: <"),
                             testing::Not(testing::HasSubstr("exception"))));
}

// The report itself faults: the process ends at once, still with code 100.
void faulting_report(const crash::Fault&) { read_null(); }
void no_leave(const crash::Fault&) {}

TEST(FaultReport, FaultInsideTheReportEndsAtOnce) {
  auto crash_twice = [] {
    crash::install_fault_handlers(faulting_report, no_leave, 100);
    divide_by_zero();
  };
  EXPECT_EXIT(crash_twice(), testing::ExitedWithCode(100), testing::HasSubstr("fault while handling a fault"));
}

// A fatal path that returns still never goes back into the faulting code.
void quiet_report(const crash::Fault&) {}

TEST(FaultReport, LeavingThatReturnsStillEnds) {
  auto crash_once = [] {
    crash::install_fault_handlers(quiet_report, no_leave, 100);
    read_null();
    fprintf(stderr, "returned into the program\n");
  };
  // Returning would run the faulting instruction again and hit the guard.
  EXPECT_EXIT(crash_once(), testing::ExitedWithCode(100),
              testing::AllOf(testing::Not(testing::HasSubstr("returned")),
                             testing::Not(testing::HasSubstr("fault while handling"))));
}

// The fatal path hangs on a lock the faulting code held: the watchdog still ends
// the process with the fatal exit code.
std::mutex held_lock;
void leave_on_held_lock(const crash::Fault&) {
  held_lock.lock();
  fprintf(stderr, "lock taken\n");
}

TEST(FaultReport, HangingFatalPathIsEndedByTheWatchdog) {
  auto crash_holding_a_lock = [] {
    crash::install_fault_handlers(quiet_report, leave_on_held_lock, 100, 1);
    held_lock.lock();
    read_null();
  };
  EXPECT_EXIT(crash_holding_a_lock(), testing::ExitedWithCode(100),
              testing::AllOf(testing::HasSubstr("crash report timed out"), testing::Not(testing::HasSubstr("lock taken"))));
}

}  // namespace
