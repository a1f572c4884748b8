// DynArray: the growable array of the program and of gameobj.so (shared layout:
// data, num, cap). Elements move as raw bytes; storage comes from dlrealloc.
#pragma once
#include <cstdint>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>

#include "core/allocator.h"
#include "core/debug.h"

struct DefaultAllocator {
  static void* realloc(void* p, size_t size) { return dlrealloc(p, size); }
  static void free(void* p) { dlfree(p); }
};

template <class T, class Allocator = DefaultAllocator>
class DynArray {
 public:
  T* data = nullptr;
  int32_t num = 0;
  int32_t cap = 0;

  DynArray() = default;
  DynArray(const DynArray& other) { append(other.num, other.data); }
  DynArray(DynArray&& other) noexcept : data(other.data), num(other.num), cap(other.cap) {
    other.data = nullptr;
    other.num = other.cap = 0;
  }
  DynArray& operator=(const DynArray& other) {
    if (this != &other) {
      clear();
      append(other.num, other.data);
    }
    return *this;
  }
  DynArray& operator=(DynArray&& other) noexcept {
    if (this != &other) {
      free();
      data = other.data;
      num = other.num;
      cap = other.cap;
      other.data = nullptr;
      other.num = other.cap = 0;
    }
    return *this;
  }
  ~DynArray() { free(); }

  T& operator[](int i) { return data[i]; }
  const T& operator[](int i) const { return data[i]; }
  int size() const { return num; }
  T* begin() { return data; }
  T* end() { return data + num; }
  const T* begin() const { return data; }
  const T* end() const { return data + num; }

  void reserve(int n) {
    G_ASSERT_FILE(n>=0, "cont/zu_dynArray");
    if (cap >= n) return;
    // A byte count that does not fit is a failed reallocation.
    void* np = size_t(n) <= SIZE_MAX / sizeof(T) ? Allocator::realloc(data, size_t(n) * sizeof(T)) : nullptr;
    G_ASSERT_FILE(np, "cont/zu_dynArray");
    data = static_cast<T*>(np);
    cap = n;
  }

  void resize(int n) {
    G_ASSERT_FILE(n>=0, "cont/zu_dynArray");
    if (n < num) {
      remove(n, num - n);
    } else {
      reserve(n);
      insert(num, n - num, nullptr);
    }
  }

  void remove(int at, int n) {
    destroyRange(at, n);
    if (n == 0) return;
    int tail = num - at - n;
    if (tail > 0) std::memmove((void*)(data + at), (void*)(data + at + n), size_t(tail) * sizeof(T));
    num -= n;
  }

  void removeFast(int at, int n) {
    destroyRange(at, n);
    if (n == 0) return;
    int tail = num - at - n;
    int move = tail < n ? tail : n;
    if (move > 0) std::memcpy((void*)(data + at), (void*)(data + num - move), size_t(move) * sizeof(T));
    num -= n;
  }

  void insert(int at, int n, const T* src) {
    G_ASSERT_FILE(n>=0, "cont/zu_dynArray");
    G_ASSERT_FILE(at>=0 && at<=num, "cont/zu_dynArray");
    if (n == 0) return;
    if (src && src + n > data && src < data + num) {
      // The source lives in this array: copy it out before storage moves.
      DynArray copy;
      copy.append(n, src);
      insert(at, n, copy.data);
      return;
    }
    // Counts are summed in 64 bits: a total past the int32 range is refused, never wrapped.
    G_ASSERT_FILE(n<=INT32_MAX-num, "cont/zu_dynArray");
    int64_t need = int64_t(num) + n;
    if (cap < need) {
      int64_t newcap = int64_t(cap) * 2;
      if (newcap < need) newcap = need + 8;
      if (newcap > INT32_MAX) newcap = INT32_MAX;
      reserve(int(newcap < 8 ? 8 : newcap));
    }
    int tail = num - at;
    if (tail > 0) std::memmove((void*)(data + at + n), (void*)(data + at), size_t(tail) * sizeof(T));
    num += n;
    for (int i = 0; i < n; ++i) {
      if (src)
        new (data + at + i) T(src[i]);
      else
        new (data + at + i) T();
    }
  }

  void append(int n, const T* src) { insert(num, n, src); }
  T& push_back(const T& v) {
    insert(num, 1, &v);
    return back();
  }
  T& push_back() {
    insert(num, 1, nullptr);
    return back();
  }
  T& back() {
    G_ASSERT_FILE(num>0, "cont/zu_dynArray");
    return data[num - 1];
  }
  const T& back() const {
    G_ASSERT_FILE(num>0, "cont/zu_dynArray");
    return data[num - 1];
  }
  void clear() { remove(0, num); }
  void free() {
    remove(0, num);
    if (data) Allocator::free(data);
    data = nullptr;
    cap = 0;
  }

  // Sorts in place (not stable); compare(context, a, b) as the run-time's qsort_s.
  void sort(int (*compare)(void* context, const void* a, const void* b), void* context) {
    struct Thunk {
      int (*compare)(void*, const void*, const void*);
      void* context;
      static int call(const void* a, const void* b, void* arg) {
        Thunk* t = static_cast<Thunk*>(arg);
        return t->compare(t->context, a, b);
      }
    } thunk{compare, context};
    if (num > 1) qsort_r(data, size_t(num), sizeof(T), &Thunk::call, &thunk);
  }

 private:
  // Checks a removal's range and runs the destructors of its elements.
  void destroyRange(int at, int n) {
    G_ASSERT_FILE(n>=0, "cont/zu_dynArray");
    G_ASSERT_FILE(at>=0 && at<=num, "cont/zu_dynArray");
    // Same as at+n<=num, without the sum that could wrap.
    if (__builtin_expect(n > num - at, 0)) fatal("%s(%d): failed ASSERT(%s)", "cont/zu_dynArray", __LINE__, "at+n<=num");
    for (int i = at; i < at + n; ++i) data[i].~T();
  }
};
