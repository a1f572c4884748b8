// The general allocator: mimalloc behind the names the program and its module use.
// Under AddressSanitizer it is the C library's, so that every block is checked.
#include "core/allocator.h"

#if defined(__SANITIZE_ADDRESS__)
#define QM_CHECKED_HEAP 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QM_CHECKED_HEAP 1
#endif
#endif

#ifdef QM_CHECKED_HEAP
#include <cstdlib>

extern "C" {
void* dlmalloc(size_t size) { return std::malloc(size); }
void dlfree(void* p) { std::free(p); }
void* dlrealloc(void* p, size_t size) { return std::realloc(p, size); }
}
#else
#include <mimalloc.h>

extern "C" {
void* dlmalloc(size_t size) { return mi_malloc(size); }
void dlfree(void* p) { mi_free(p); }
void* dlrealloc(void* p, size_t size) { return mi_realloc(p, size); }
}
#endif
