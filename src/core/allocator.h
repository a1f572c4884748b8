// The general allocator behind containers, strings, script VMs and game objects.
// Exported under these names so that gameobj.so allocates from the same heap.
#pragma once
#include <cstddef>

extern "C" {
void* dlmalloc(size_t size);
void dlfree(void* p);
void* dlrealloc(void* p, size_t size);
}
