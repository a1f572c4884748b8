// Private to the crash helper: the loaded modules as the dynamic loader lists
// them (modules.cpp) and the registers of a saved context (signals.cpp).
#pragma once
#include <climits>
#include <cstdint>

namespace crash {

struct ModuleRange {
  uintptr_t base;   // start of the first loaded segment
  uintptr_t size;   // up to the end of the last one
  uintptr_t bias;   // load bias (address of file offset 0 of the ELF image)
  char path[PATH_MAX];  // filled by find_module_range
};

// By full path or file name (case-insensitive), or by base when path is null.
bool find_module_range(const char* path, uintptr_t base, ModuleRange& out);

// Every loaded module with its canonical path (valid during the call only; the
// vDSO keeps its bare name). `fn` returns false to stop.
void for_each_loaded_module(bool (*fn)(const ModuleRange& m, const char* path, void* arg), void* arg);

struct Registers;
// From a ucontext_t, as a signal or getcontext leaves it.
void registers_from_context(const void* context, Registers& out);

}  // namespace crash
