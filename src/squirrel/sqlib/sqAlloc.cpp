// Squirrel's allocation hooks (the library is built without its own), routed to the
// program's general allocator so that script memory shares the program's heap.
#include <squirrel.h>

#include "core/allocator.h"

void* sq_vm_malloc(SQUnsignedInteger size) { return dlmalloc(size_t(size)); }

void* sq_vm_realloc(void* p, SQUnsignedInteger, SQUnsignedInteger size) { return dlrealloc(p, size_t(size)); }

void sq_vm_free(void* p, SQUnsignedInteger) { dlfree(p); }
