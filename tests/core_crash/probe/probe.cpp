// A small library for the crash-report tests: loaded at run time, it calls back
// so that a call stack passes through it.
extern "C" __attribute__((visibility("default"), noinline)) void probe_call(void (*fn)()) {
  fn();
  asm volatile("" ::: "memory");  // a real frame, not a tail call
}
