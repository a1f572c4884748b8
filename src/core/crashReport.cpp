// Crash reports over the platform's crash helper: the fault report (code, name,
// registers, call stack) followed by the fatal path, debug_dump_stack for fatal,
// and the symbol loading of modules.
#include "core/crashReport.h"

#include <cstdarg>
#include <cstdio>

#include "core/debug.h"
#include "crash/crash.h"

// Logs a call stack with symbols, for a hardware fault or on request. Both report_fault and
// debug_dump_stack copy their walk into stack_frames through store_frames, and format_call_stack
// renders that list into crash_report_text, so each new walk replaces the list and the text of the
// last one. set_except_report_handler loads the program's symbols and then registers report_fault,
// which writes the report, and leave_after_fault, which ends the program.
uintptr_t stack_frames[MAX_STACK_FRAMES];
bool stack_frame_exact[MAX_STACK_FRAMES];
char crash_report_text[CRASH_REPORT_SIZE];

typedef unsigned long long u64;

void ReportWriter::print(const char* fmt, ...) {
  if (left <= 0) return;
  va_list ap;
  va_start(ap, fmt);
  int n = std::vsnprintf(pos, left, fmt, ap);
  va_end(ap);
  // vsnprintf returns the length the whole piece needs, so n equal to left is already a cut: with
  // left 10 only nine characters fit beside the terminator. Setting left to 0 turns later calls
  // into no-ops.
  if (n < 0 || n >= left) {
    pos += left - 1;
    *pos = 0;
    left = 0;
    return;
  }
  pos += n;
  left -= n;
}

struct ExceptionName {
  uint32_t code;
  const char* name;
};

// Also serves as a filter: for a code without an entry here, report_fault writes its first line
// and stops.
static const ExceptionName exception_names[] = {
    {0x80000002, "misaligned data access"},
    {0xC0000005, "access violation"},
    {0xC0000006, "page is inaccessible"},
    {0xC0000008, "invalid handle"},
    {0xC000001D, "illegal opcode"},
    {0xC0000025, "attempt to continue after noncontinuable exception"},
    {0xC0000026, "invalid disposition"},
    {0xC000008C, "out of bounds access"},
    {0xC000008D, "*unknown type*"},
    {0xC000008E, "floating point /0"},
    {0xC0000090, "floating point error"},
    {0xC0000091, "floating point overflow"},
    {0xC0000092, "floating point stack over/underflow"},
    {0xC0000093, "floating point underflow"},
    {0xC0000094, "integer /0"},
    {0xC0000095, "integer overflow"},
    {0xC0000096, "priv instruction"},
    {0xC00000FD, "stack overflow"},
    {crash::EXC_FATAL_APP_EXIT, "abnormal program termination"},
};

const char* exception_name(uint32_t code) {
  for (const ExceptionName& e : exception_names)
    if (e.code == code) return e.name;
  return nullptr;
}

static void store_frames(const crash::StackFrame* frames, int n) {
  for (int i = 0; i < MAX_STACK_FRAMES; ++i) {
    // Unused slots are overwritten too; otherwise frames of a deeper earlier walk would follow a
    // shorter new one.
    stack_frames[i] = i < n ? frames[i].pc : NO_STACK_FRAME;
    stack_frame_exact[i] = i < n && frames[i].activation;
  }
}

// Turns "../../src/a.cpp" into "src/a.cpp"; the loop stops at the terminator, so an empty string
// stays empty.
static const char* skip_leading_separators(const char* file) {
  while (*file == '.' || *file == '/' || *file == '\\') ++file;
  return file;
}

const char* format_call_stack() {
  // A full list has no end marker, so the index is tested before the entry is read.
  int n = 0;
  while (n < MAX_STACK_FRAMES && stack_frames[n] != NO_STACK_FRAME) ++n;
  ReportWriter w(crash_report_text, CRASH_REPORT_SIZE);
  w.print("Call stack (%d frames):\n", n);
  for (int i = 0; i < n; ++i) {
    crash::StackFrame frame{stack_frames[i], stack_frame_exact[i]};
    crash::SymbolInfo s;
    // A failed lookup clears s, so the line shows the address and "--unknown--" rather than
    // half-filled fields.
    if (!crash::describe_address(frame, s)) s = {};
    w.print("  %p", reinterpret_cast<void*>(frame.pc));
    if (s.module) w.print(" %s!", s.module);
    if (s.name && s.file)
      w.print(" %s  +%u/%u\n      %s(%d)    +%d", s.name, unsigned(s.offset), unsigned(s.size),
              skip_leading_separators(s.file), s.line, int(s.line_offset));
    else if (s.name)
      w.print(" %s  +%u/%u", s.name, unsigned(s.offset), unsigned(s.size));
    else if (s.file)
      w.print("    File=%s\n in Line=%d,Col=%d", s.file, s.line, s.column);
    else
      w.print(" --unknown--");
    w.print("\n");
  }
  return crash_report_text;
}

// Being noinline keeps this function a frame of its own, so the number of frames to skip does not
// change with inlining.
__attribute__((noinline)) void debug_dump_stack(const char* title, int skip) {
  if (!crash::symbols_ready()) crash::symbols_init();
  crash::StackFrame frames[MAX_STACK_FRAMES];
  int n = crash::walk_current_stack(frames, MAX_STACK_FRAMES, skip > 0 ? skip : 0);
  store_frames(frames, n);
  format_call_stack();
  if (title)
    debug("%s: %s", title, crash_report_text);
  else
    debug("%s", crash_report_text);
}

bool symhlp_load(const char* path, uintptr_t base, uintptr_t size) {
  if (!path) path = "";
  if (!crash::symbols_ready()) crash::symbols_init();
  // Base 0 means the module is looked up by its path; a base given by the caller is used as it is.
  if (!base) crash::find_module(path, base, size);
  debug("symhlp_load: <%s> base=%08llX size=%08llX", path, u64(base), u64(size));
  return crash::load_module_symbols(path, base, size);
}

bool symhlp_unload(const char* path, uintptr_t base) {
  if (!path) path = "";
  uintptr_t size = 0;
  if (!base) crash::find_module(path, base, size);
  debug("symhlp_unload: <%s> base=%08llX", path, u64(base));
  return crash::unload_module_symbols(path, base);
}

// Runs in the fault handler, on its own stack.
static void report_fault(const crash::Fault& f) {
  // Logged before the name lookup, so even a code that gets no report leaves a trace.
  debug("exception %X", f.code);
  const char* name = exception_name(f.code);
  if (!name) return;
  // debug_ leaves the line open; the next call adds the name and the line end.
  debug_("Exception %X at %08llX", f.code, u64(f.address));
  debug(": %s", name);
  if (f.code == crash::EXC_ACCESS_VIOLATION)
    debug("  attempt to %s memory at %08llX", f.write ? "write to" : "read", u64(f.data_address));
  const crash::Registers& r = f.regs;
  debug("  CS:%8X IP:%016llX SS:%8X SP:%016llX flags:%08X", r.cs, u64(r.ip), r.ss, u64(r.sp),
        unsigned(r.flags));
  debug("  AX:%016llX BX:%016llX CX:%016llX DX:%016llX SI:%016llX DI:%016llX", u64(r.ax),
        u64(r.bx), u64(r.cx), u64(r.dx), u64(r.si), u64(r.di));
  debug("  BP:%016llX DS:%8X ES:%8X FS:%8X GS:%8X", u64(r.bp), r.ds, r.es, r.fs, r.gs);
  debug("  R8:%016llX R9:%016llX R10:%016llX R11:%016llX", u64(r.r8), u64(r.r9), u64(r.r10),
        u64(r.r11));
  debug("  R12:%016llX R13:%016llX R14:%016llX R15:%016llX", u64(r.r12), u64(r.r13), u64(r.r14),
        u64(r.r15));
  crash::StackFrame frames[MAX_STACK_FRAMES];
  // Walks from the fault's own context, because a walk of the current stack would start in the
  // handler.
  int n = crash::walk_fault_stack(f, frames, MAX_STACK_FRAMES);
  store_frames(frames, n);
  debug("%s", format_call_stack());
}

// A hardware fault never returns into the program: it ends the way the main
// function's handler ends a MyException.
static void leave_after_fault(const crash::Fault&) {
  // Unless a fatal error is already running, fatal walks the stack again and overwrites
  // stack_frames, so the faulting stack has to be logged before this.
  fatal("Oops! The game crashed. See log file for more info.");
}

void set_except_report_handler() {
  crash::symbols_init();
  const char* path = crash::program_path();
  // A failed load is only logged; the handlers are installed anyway, and report_fault still prints
  // the registers and addresses.
  if (!symhlp_load(path, 0, 0)) debug("can't load sym for: %s", path);
  crash::install_fault_handlers(report_fault, leave_after_fault, 100);
}
