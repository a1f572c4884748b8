// Shared pieces of the serialisation tests: a script VM with the maps bound, running
// script text, byte helpers and writing or reading values through memory streams.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "squirrel/sqPlainData.h"
#include "squirrel/sqSerialize.h"
#include "squirrel/sqbind.h"
#include "world/bitMap.h"
#include "world/intMap.h"

namespace serialtest {

using Bytes = std::vector<uint8_t>;

inline Bytes bytes_of(const MemoryOutputStream& out) {
  const uint8_t* d = reinterpret_cast<const uint8_t*>(out.data.data);
  return Bytes(d, d + out.data.size());
}

inline std::string hex(const Bytes& b) {
  std::string s;
  // Two digits, a space and the terminating zero.
  char buf[4];
  for (uint8_t c : b) {
    std::snprintf(buf, sizeof(buf), "%02X ", c);
    s += buf;
  }
  if (!s.empty()) s.pop_back();
  return s;
}

// Occurrences of a byte sequence.
inline int count_of(const Bytes& hay, const Bytes& needle) {
  int n = 0;
  // Matches may overlap. Adding to i, rather than subtracting the sizes, keeps the unsigned
  // arithmetic right when the needle is longer than the data.
  for (size_t i = 0; i + needle.size() <= hay.size(); ++i)
    if (std::memcmp(hay.data() + i, needle.data(), needle.size()) == 0) ++n;
  return n;
}

SQVM* open_test_vm();
bool run_in(SQVM* vm, const std::string& text);
std::string error_in(SQVM* vm, const std::string& text);

class SerialTest : public testing::Test {
 protected:
  SQVM* vm = nullptr;

  void SetUp() override {
    vm = open_test_vm();
    ASSERT_NE(vm, nullptr);
  }
  void TearDown() override {
    // Checked before the close, because closing the VM can itself drop an open pass and hide the
    // mistake.
    EXPECT_EQ(script_objects.size(), 0) << "a pass was left open";
    sqbind::close_vm(vm);
  }
  // A failed assertion returns from this method only; the test that called it carries on.
  void ok(const std::string& text) { ASSERT_EQ(error_in(vm, text), "") << text; }
  std::string err(const std::string& text) { return error_in(vm, text); }
  sqbind::SqObject global(const char* name) { return sqbind::getGlobal<sqbind::SqObject>(vm, name); }
  int intOf(const std::string& expr) {
    // The result passes through the root slot _r, which the next call overwrites. It stays in the
    // VM between calls and keeps its last value alive.
    ok("_r <- (" + expr + ")");
    return global("_r").toInt();
  }
  // The script turns the condition into 1 or 0, so Squirrel's own truth rules apply and intOf
  // always gets an integer.
  bool truth(const std::string& expr) { return intOf("(" + expr + ") ? 1 : 0") != 0; }
  Bytes plain(const char* name) {
    MemoryOutputStream out;
    // Uses the plain-data writer, which needs no closing call here, unlike the script-state
    // passes.
    save_data(global(name), out);
    return bytes_of(out);
  }
};

// The deep comparison scripts use to check values read back.
constexpr const char* DEEP_EQ =
    "function deep_eq(a, b) {"
    "  if (typeof a != typeof b) return false;"
    "  if (typeof a == \"table\") { if (a.len() != b.len()) return false;"
    "    foreach (k, v in a) { if (!(k in b) || !deep_eq(v, b[k])) return false; } return true; }"
    "  if (typeof a == \"array\") { if (a.len() != b.len()) return false;"
    "    foreach (i, v in a) if (!deep_eq(v, b[i])) return false; return true; }"
    "  return a == b; }";

}  // namespace serialtest
