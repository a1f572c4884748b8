// The general allocator: mimalloc behind the names the program and its module use.
// Under AddressSanitizer (the sanitizer and fuzz builds) it is the C library's malloc,
// so that every block is checked.
#include "core/allocator.h"

#if !defined(QM_SYSTEM_MALLOC) && defined(__SANITIZE_ADDRESS__)
#define QM_SYSTEM_MALLOC 1
#elif !defined(QM_SYSTEM_MALLOC) && defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QM_SYSTEM_MALLOC 1
#endif
#endif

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
