// Crash reports: the fault handler that logs the exception, registers and call
// stack, the call stacks of fatal errors, and the symbol loading of modules.
// Owns the frame list and the report buffer.
#pragma once
#include <cstdint>

// Thrown for hardware exceptions where the program catches them; carries 0.
struct MyException {
  int code;
  explicit MyException(int c = 0) : code(c) {}
};

constexpr int MAX_STACK_FRAMES = 32;
constexpr int CRASH_REPORT_SIZE = 8192;
constexpr uintptr_t NO_STACK_FRAME = ~uintptr_t(0);  // unfilled entry; ends the list

// The last walked stack: addresses, and whether each is the instruction itself
// (the faulting frame) rather than a return address.
extern uintptr_t stack_frames[MAX_STACK_FRAMES];
extern bool stack_frame_exact[MAX_STACK_FRAMES];
// The last formatted call stack.
extern char crash_report_text[CRASH_REPORT_SIZE];

// Formatted output into a fixed buffer: a piece that does not fit is cut, the
// text ends at the buffer's last character and nothing more is written.
struct ReportWriter {
  char* pos;
  int left;
  ReportWriter(char* buf, int size) : pos(buf), left(size) {
    if (size > 0) *buf = 0;
  }
  void print(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
};

void set_except_report_handler();
void debug_dump_stack(const char* title, int skip);
bool symhlp_load(const char* path, uintptr_t base, uintptr_t size);
bool symhlp_unload(const char* path, uintptr_t base);

// Name of a reported exception code; null for codes the report leaves alone.
const char* exception_name(uint32_t code);
// Formats stack_frames into crash_report_text and returns it.
const char* format_call_stack();
