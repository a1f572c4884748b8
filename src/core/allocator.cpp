// The general allocator: mimalloc behind the names the program and its module use.
#include "core/allocator.h"

#include <mimalloc.h>

extern "C" {
void* dlmalloc(size_t size) { return mi_malloc(size); }
void dlfree(void* p) { mi_free(p); }
void* dlrealloc(void* p, size_t size) { return mi_realloc(p, size); }
}
