// TempData: one fixed-size scratch block from the general allocator.
#pragma once
#include <cstring>

#include "core/allocator.h"
#include "core/debug.h"

// Owns at most one block of SIZE bytes, not SIZE elements, and runs no constructors or destructors
// of T. alloc and free must alternate, which the asserts check; the destructor frees a block still
// held. Contents start unset unless zeroing is requested.
template <class T, int SIZE>
class TempData {
 public:
  T* data = nullptr;

  TempData() = default;
  explicit TempData(bool zero) {
    alloc();
    if (zero) std::memset(data, 0, SIZE);
  }
  TempData(const TempData&) = delete;
  TempData& operator=(const TempData&) = delete;
  ~TempData() {
    if (data) free();
  }

  void alloc() {
    G_ASSERT_FILE(!data, "cont/zu_tempData");
    data = static_cast<T*>(dlrealloc(nullptr, SIZE));
    G_ASSERT_FILE(data, "cont/zu_tempData");
  }
  void free() {
    G_ASSERT_FILE(data, "cont/zu_tempData");
    dlfree(data);
    data = nullptr;
  }
  T& operator[](int i) { return data[i]; }
  operator T*() { return data; }
};
