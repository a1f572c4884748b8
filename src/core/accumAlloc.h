// AccumAlloc: an arena of malloc'd blocks handing out aligned pieces by pointer bump;
// pieces are never freed one by one, the arena is rewound or freed as a whole.
#pragma once
#include <cstddef>
#include <cstdint>

class AccumAlloc {
 public:
  // Header at the start of every block; the data area follows it.
  struct Block {
    Block* next;  // older block
    char* cur;    // first free byte
    char* end;    // one past the block's last byte

    char* dataStart() { return reinterpret_cast<char*>(this + 1); }
    size_t size() const { return size_t(end - reinterpret_cast<const char*>(this)); }
  };

  Block* head = nullptr;    // newest block
  unsigned blockSize = 0;   // size of a block made when none has room

  explicit AccumAlloc(unsigned firstSize, unsigned blockSize = 0);
  ~AccumAlloc() { freeAll(); }
  AccumAlloc(const AccumAlloc&) = delete;
  AccumAlloc& operator=(const AccumAlloc&) = delete;

  // size bytes aligned to 2^alignShift; never fails (out of memory is fatal).
  void* alloc(size_t size, int alignShift);
  void rewind() {
    for (Block* b = head; b; b = b->next) b->cur = b->dataStart();
  }
  size_t totalSize() const;
  void freeAll();

  static uintptr_t roundUp(uintptr_t v, int alignShift) {
    uintptr_t mask = (uintptr_t(1) << alignShift) - 1;
    return (v + mask) & ~mask;
  }

 private:
  static void* takeFrom(Block* b, size_t size, int alignShift);
  void addBlock(size_t size);
};
