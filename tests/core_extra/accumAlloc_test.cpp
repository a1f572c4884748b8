// The block arena: block sizing with worst-case padding, first-fit over the chain,
// rewinding to the same addresses, alignment without overlap, sizes and freeing.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "core/accumAlloc.h"

namespace {

constexpr size_t HEADER = 3 * sizeof(void*);

bool inside(const AccumAlloc::Block* b, const void* p, size_t size) {
  const char* c = static_cast<const char*>(p);
  return c >= reinterpret_cast<const char*>(b + 1) && c + size <= b->end;
}

TEST(AccumAlloc, HeaderIsThreePointersAndFirstBlockIsMadeAtOnce) {
  EXPECT_EQ(sizeof(AccumAlloc::Block), HEADER);
  AccumAlloc a(1000);
  ASSERT_NE(a.head, nullptr);
  EXPECT_EQ(a.blockSize, 1000u);
  EXPECT_EQ(a.head->next, nullptr);
  EXPECT_EQ(a.head->cur, reinterpret_cast<char*>(a.head) + HEADER);
  EXPECT_EQ(a.totalSize(), 1000u);
  AccumAlloc b(1000, 64);
  EXPECT_EQ(b.blockSize, 64u);
}

TEST(AccumAlloc, LargeRequestGetsItsOwnBlockWithWorstCasePadding) {
  struct Case {
    size_t size;
    int alignShift;
  };
  const Case cases[] = {{1000, 0}, {1000, 4}, {4096, 12}, {257, 3}};
  for (const Case& c : cases) {
    AccumAlloc a(256);
    AccumAlloc::Block* first = a.head;
    void* p = a.alloc(c.size, c.alignShift);
    ASSERT_NE(a.head, first);
    EXPECT_EQ(a.head->next, first);
    size_t expect = c.size + HEADER + (size_t(1) << c.alignShift) - 1;
    EXPECT_EQ(a.head->size(), expect) << c.size << " / " << c.alignShift;
    EXPECT_EQ(a.totalSize(), 256 + expect);
    EXPECT_EQ(uintptr_t(p) % (uintptr_t(1) << c.alignShift), 0u);
    EXPECT_TRUE(inside(a.head, p, c.size));
  }
  // A request that fits blockSize but not the free rest makes a block of blockSize.
  AccumAlloc a(256);
  a.alloc(200, 0);
  a.alloc(100, 0);
  EXPECT_EQ(a.head->size(), 256u);
  EXPECT_EQ(a.totalSize(), 512u);
}

TEST(AccumAlloc, OlderBlockServesWhenNewerIsFull) {
  AccumAlloc a(128);
  const size_t data = 128 - HEADER;
  char* first = static_cast<char*>(a.alloc(data - 24, 0));  // 24 bytes left in the old block
  AccumAlloc::Block* oldBlock = a.head;
  a.alloc(data - 4, 0);  // new block, 4 bytes left
  AccumAlloc::Block* newBlock = a.head;
  ASSERT_NE(newBlock, oldBlock);
  char* q = static_cast<char*>(a.alloc(20, 0));
  EXPECT_EQ(q, first + data - 24);
  char* r = static_cast<char*>(a.alloc(2, 0));  // the newest block is tried first
  EXPECT_TRUE(inside(newBlock, r, 2));
  EXPECT_EQ(a.head, newBlock);
  EXPECT_EQ(a.totalSize(), 256u);
}

std::vector<void*> run(AccumAlloc& a, const std::vector<size_t>& sizes) {
  std::vector<void*> got;
  for (size_t i = 0; i < sizes.size(); ++i) got.push_back(a.alloc(sizes[i], int(i % 5)));
  return got;
}

TEST(AccumAlloc, RewindReturnsTheSameAddressesWithoutNewBlocks) {
  // Within one block: the very next run repeats the first.
  AccumAlloc one(1024);
  const std::vector<size_t> small = {10, 150, 3, 64, 1, 77, 33};
  std::vector<void*> first = run(one, small);
  one.rewind();
  for (AccumAlloc::Block* b = one.head; b; b = b->next) EXPECT_EQ(b->cur, b->dataStart());
  EXPECT_EQ(run(one, small), first);
  EXPECT_EQ(one.totalSize(), 1024u);

  // Over a chain the newest block is tried first, so a run that added blocks is laid
  // out differently from the next; once a run adds none, every later run repeats it.
  AccumAlloc a(200, 300);
  const std::vector<size_t> sizes = {10, 150, 3, 290, 64, 1, 500, 77, 33, 120, 260};
  run(a, sizes);
  size_t total = a.totalSize();
  int runs = 0;
  for (;;) {
    a.rewind();
    std::vector<void*> next = run(a, sizes);
    ASSERT_LT(++runs, 10) << "the chain keeps growing";
    if (a.totalSize() == total) {
      AccumAlloc::Block* head = a.head;
      a.rewind();
      EXPECT_EQ(run(a, sizes), next);
      EXPECT_EQ(a.totalSize(), total);
      EXPECT_EQ(a.head, head);
      break;
    }
    total = a.totalSize();
  }
}

TEST(AccumAlloc, PiecesAreAlignedAndDoNotOverlap) {
  AccumAlloc a(512, 1024);
  struct Piece {
    unsigned char* p;
    size_t size;
    unsigned char fill;
  };
  std::vector<Piece> pieces;
  uint32_t seed = 12345;
  for (int i = 0; i < 2000; ++i) {
    seed = seed * 1664525u + 1013904223u;
    size_t size = (seed >> 8) % 200;
    int shift = int((seed >> 20) % 9);
    auto* p = static_cast<unsigned char*>(a.alloc(size, shift));
    ASSERT_EQ(uintptr_t(p) % (uintptr_t(1) << shift), 0u) << i;
    unsigned char fill = static_cast<unsigned char>(i);
    std::memset(p, fill, size);
    pieces.push_back({p, size, fill});
  }
  for (const Piece& pc : pieces)
    for (size_t k = 0; k < pc.size; ++k) ASSERT_EQ(pc.p[k], pc.fill);
  size_t total = 0;
  for (AccumAlloc::Block* b = a.head; b; b = b->next) {
    EXPECT_LE(b->dataStart(), b->cur);
    EXPECT_LE(b->cur, b->end);
    total += b->size();
  }
  EXPECT_EQ(a.totalSize(), total);
}

TEST(AccumAlloc, FreeAllEmptiesAndTheArenaStillAllocates) {
  AccumAlloc a(64, 64);
  a.alloc(100, 2);
  ASSERT_NE(a.head->next, nullptr);
  a.freeAll();
  EXPECT_EQ(a.head, nullptr);
  EXPECT_EQ(a.totalSize(), 0u);
  void* p = a.alloc(8, 3);
  EXPECT_TRUE(inside(a.head, p, 8));
  EXPECT_EQ(a.totalSize(), 64u);
}

TEST(AccumAlloc, FirstBlockSmallerThanItsHeaderStillHoldsTheHeader) {
  AccumAlloc a(4, 64);
  EXPECT_EQ(a.totalSize(), HEADER);
  EXPECT_EQ(a.head->cur, a.head->end);
  void* p = a.alloc(8, 3);
  EXPECT_EQ(a.head->size(), 64u);
  EXPECT_TRUE(inside(a.head, p, 8));
}

TEST(AccumAlloc, RoundUp) {
  EXPECT_EQ(AccumAlloc::roundUp(0, 4), 0u);
  EXPECT_EQ(AccumAlloc::roundUp(1, 4), 16u);
  EXPECT_EQ(AccumAlloc::roundUp(16, 4), 16u);
  EXPECT_EQ(AccumAlloc::roundUp(17, 0), 17u);
  EXPECT_EQ(AccumAlloc::roundUp(4097, 12), 8192u);
}

TEST(AccumAllocDeath, FailedBlockMallocIsFatal) {
  EXPECT_EXIT(
      {
        AccumAlloc a(64);
        a.alloc(SIZE_MAX / 2, 0);
      },
      ::testing::ExitedWithCode(100), "accumAlloc\\([0-9]+\\): failed ASSERT\\(p\\)");
  // A size whose block would wrap around must not turn into a small block.
  EXPECT_EXIT(
      {
        AccumAlloc a(64);
        a.alloc(SIZE_MAX - 8, 4);
      },
      ::testing::ExitedWithCode(100), "accumAlloc\\([0-9]+\\): failed ASSERT\\(p\\)");
}

}  // namespace
