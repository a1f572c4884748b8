// The general allocator: mimalloc behind the names the program and its module use.
// The sanitizer build takes the C library's malloc instead, so that ASan sees every block.
#include "core/allocator.h"

#ifdef QM_SYSTEM_MALLOC
#include <cstdlib>

extern "C" {
void* dlmalloc(size_t size) { return malloc(size); }
void dlfree(void* p) { free(p); }
// mimalloc keeps a block for size 0 where realloc would free it; callers see the same here.
void* dlrealloc(void* p, size_t size) { return realloc(p, size ? size : 1); }
}
#else
#include <mimalloc.h>

extern "C" {
void* dlmalloc(size_t size) { return mi_malloc(size); }
void dlfree(void* p) { mi_free(p); }
void* dlrealloc(void* p, size_t size) { return mi_realloc(p, size); }
}
#endif
