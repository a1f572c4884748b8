// The arena's block chain: first-fit bump allocation over the blocks from newest to
// oldest, new blocks from malloc sized for the worst-case padding.
#include "core/accumAlloc.h"

#include <cstdint>
#include <cstdlib>

#include "core/debug.h"

AccumAlloc::AccumAlloc(unsigned firstSize, unsigned bs) : blockSize(bs ? bs : firstSize) {
  addBlock(firstSize);
}

void* AccumAlloc::takeFrom(Block* b, size_t size, int alignShift) {
  uintptr_t p = roundUp(uintptr_t(b->cur), alignShift);
  uintptr_t end = uintptr_t(b->end);
  // Compared as a remainder so that a huge size cannot wrap past the end.
  if (p < uintptr_t(b->cur) || p > end || size > end - p) return nullptr;
  b->cur = reinterpret_cast<char*>(p + size);
  return reinterpret_cast<void*>(p);
}

void* AccumAlloc::alloc(size_t size, int alignShift) {
  for (Block* b = head; b; b = b->next)
    if (void* p = takeFrom(b, size, alignShift)) return p;

  size_t pad = (size_t(1) << alignShift) - 1;
  size_t need = sizeof(Block) + pad;
  // An overflowing request asks for more than any heap holds: malloc fails below.
  need = size > SIZE_MAX - need ? SIZE_MAX : size + need;
  addBlock(need > blockSize ? need : blockSize);

  void* ptr = takeFrom(head, size, alignShift);
  G_ASSERT(ptr);
  return ptr;
}

void AccumAlloc::addBlock(size_t size) {
  // A block always holds its header, even when asked for less.
  if (size < sizeof(Block)) size = sizeof(Block);
  void* p = std::malloc(size);
  G_ASSERT(p);
  Block* b = static_cast<Block*>(p);
  b->next = head;
  b->cur = b->dataStart();
  b->end = static_cast<char*>(p) + size;
  head = b;
}

size_t AccumAlloc::totalSize() const {
  size_t total = 0;
  for (const Block* b = head; b; b = b->next) total += b->size();
  return total;
}

void AccumAlloc::freeAll() {
  while (head) {
    Block* next = head->next;
    std::free(head);
    head = next;
  }
}
