// Fixed-capacity strings (TempString<N>) and heap strings (String) whose block is
// [int32 len][chars][0] from the general allocator; layouts shared with gameobj.so.
#pragma once
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "core/allocator.h"
#include "core/debug.h"

template <int BS>
class TempString {
 public:
  char str[BS];

  TempString() { str[0] = 0; }
  TempString(const char* s, int len = -1) { set(s, len); }
  TempString(const TempString& o) { std::memcpy(str, o.str, BS); }
  TempString& operator=(const TempString& o) {
    if (this != &o) std::memcpy(str, o.str, BS);
    return *this;
  }
  TempString& operator=(const char* s) {
    set(s, -1);
    return *this;
  }

  // Copies len + 1 bytes: the byte at index len (normally the terminator) comes too.
  void set(const char* s, int len = -1) {
    if (!s) {
      str[0] = 0;
      return;
    }
    int l = len < 0 ? int(std::strlen(s)) : len;
    G_ASSERT_FILE(l<BS, "misc/zu_utils");
    if (s != str) std::memmove(str, s, size_t(l) + 1);
  }
  void clear() { str[0] = 0; }
  char* format(const char* fmt, ...) __attribute__((format(printf, 2, 3))) {
    va_list ap;
    va_start(ap, fmt);
    vformat(fmt, ap);
    va_end(ap);
    return str;
  }
  char* vformat(const char* fmt, va_list ap) {
    str[0] = 0;
    std::vsnprintf(str, BS, fmt, ap);
    return str;
  }
  // As format, for names and paths: false, and the string empty, when the text does
  // not fit (format cuts it).
  bool tryFormat(const char* fmt, ...) __attribute__((format(printf, 2, 3))) {
    va_list ap;
    va_start(ap, fmt);
    str[0] = 0;
    int n = std::vsnprintf(str, BS, fmt, ap);
    va_end(ap);
    if (n < 0 || n >= BS) {
      str[0] = 0;
      return false;
    }
    return true;
  }
  int length() const { return int(std::strlen(str)); }
  static constexpr int capacity() { return BS; }
  operator const char*() const { return str; }
  operator char*() { return str; }
  const char* c_str() const { return str; }
};

class String {
 public:
  String() = default;
  String(const char* s) { set(s, s ? int(std::strlen(s)) : 0); }
  String(const char* s, int len) { set(s, len); }
  String(const String& o) { set(o.c_str(), o.length()); }
  String(String&& o) noexcept : block(o.block) { o.block = nullptr; }
  ~String() { release(); }

  String& operator=(const char* s) {
    set(s, s ? int(std::strlen(s)) : 0);
    return *this;
  }
  String& operator=(const String& o) {
    if (this != &o) set(o.c_str(), o.length());
    return *this;
  }
  String& operator=(String&& o) noexcept {
    if (this != &o) {
      release();
      block = o.block;
      o.block = nullptr;
    }
    return *this;
  }

  // Replaces the text with len characters from ptr (ptr may point into this string).
  void set(const char* ptr, int len) {
    char* nb = nullptr;
    if (ptr && len >= 1) {
      nb = static_cast<char*>(dlmalloc(size_t(len) + 5));
      int32_t l = len;
      std::memcpy(nb, &l, 4);
      std::memcpy(nb + 4, ptr, size_t(len));
      nb[4 + len] = 0;
    }
    release();
    block = nb;
  }
  const char* c_str() const { return block ? block + 4 : ""; }
  int length() const {
    if (!block) return 0;
    int32_t l;
    std::memcpy(&l, block, 4);
    return l;
  }
  bool empty() const { return !block || length() == 0; }
  operator const char*() const { return c_str(); }

 private:
  void release() {
    if (block) dlfree(block);
    block = nullptr;
  }
  char* block = nullptr;
};
static_assert(sizeof(String) == sizeof(void*), "String is one pointer");
