// DynArray growth, removal and its fatal preconditions; TempString limits; String
// blocks; weak references and TempData.
#include <gtest/gtest.h>

#include "cont/zu_dynArray.h"
#include "cont/zu_tempData.h"
#include "cont/zu_weakRef.h"
#include "misc/zu_utils.h"

namespace {

// Pins down the storage rules of the basic containers by looking at their public fields as well as
// their results. The DynArray tests build small arrays with make_array and check capacity, order
// and self-insertion, while a table of death cases covers the broken preconditions. The remaining
// tests cover fixed-size and heap strings, the ring that links weak references to their target,
// and temporary buffers.
DynArray<int> make_array(std::initializer_list<int> v) {
  DynArray<int> a;
  for (int x : v) a.push_back(x);
  return a;
}

TEST(DynArray, GrowsByDoublingOrNeedPlusEightNeverBelowEight) {
  DynArray<int> a;
  // Inserting nothing must not allocate, so data and cap stay at zero.
  a.insert(0, 0, nullptr);
  EXPECT_EQ(a.data, nullptr);
  EXPECT_EQ(a.cap, 0);
  a.push_back(1);  // doubling 0 is not enough: need + 8
  EXPECT_EQ(a.cap, 9);
  for (int i = 1; i < 9; ++i) a.push_back(i);
  EXPECT_EQ(a.cap, 9);
  // The tenth element needs 10 places; doubling 9 gives 18, which is enough, so the plus-eight
  // rule is not used.
  a.push_back(9);
  EXPECT_EQ(a.cap, 18);
  DynArray<int> r;
  r.reserve(4);
  r.push_back(1);
  EXPECT_EQ(r.cap, 4);
  r.append(4, r.data);  // 5 needed, doubling gives 8
  EXPECT_EQ(r.cap, 8);

  DynArray<int> b;
  // Doubling 0 cannot hold 100, so the capacity becomes 100 + 8 = 108. A null source means
  // value-initialised elements, hence the 0 at index 99.
  b.insert(0, 100, nullptr);
  EXPECT_EQ(b.cap, 108);
  EXPECT_EQ(b.size(), 100);
  EXPECT_EQ(b[99], 0);
}

TEST(DynArray, RemoveKeepsOrderRemoveFastFillsFromTheEnd) {
  DynArray<int> a = make_array({0, 1, 2, 3, 4});
  // The two holes at the front are filled with the last two elements, 3 and 4, while 2 stays where
  // it is: {3, 4, 2}.
  a.removeFast(0, 2);
  ASSERT_EQ(a.size(), 3);
  EXPECT_EQ(a[0], 3);
  EXPECT_EQ(a[1], 4);
  EXPECT_EQ(a[2], 2);

  DynArray<int> b = make_array({0, 1, 2, 3, 4});
  b.remove(1, 2);
  ASSERT_EQ(b.size(), 3);
  EXPECT_EQ(b[0], 0);
  EXPECT_EQ(b[1], 3);
  EXPECT_EQ(b[2], 4);

  DynArray<int> c = make_array({0, 1, 2, 3, 4});
  c.removeFast(3, 2);  // at + n == num: nothing moves
  EXPECT_EQ(c.size(), 3);
  EXPECT_EQ(c[2], 2);
  // A position equal to the size is valid as long as the count is 0.
  c.remove(c.size(), 0);
  EXPECT_EQ(c.size(), 3);
}

TEST(DynArray, ResizeZeroKeepsStorageFreeReleasesIt) {
  DynArray<int> a = make_array({1, 2, 3});
  a.resize(0);
  EXPECT_EQ(a.size(), 0);
  EXPECT_NE(a.data, nullptr);
  EXPECT_EQ(a.cap, 9);
  a.free();
  EXPECT_EQ(a.data, nullptr);
  EXPECT_EQ(a.cap, 0);
  a.push_back(7);
  EXPECT_EQ(a[0], 7);
}

TEST(DynArray, InsertOfItsOwnElementsSurvivesGrowth) {
  DynArray<int> a = make_array({1, 2, 3, 4, 5, 6, 7, 8, 9});
  // The array must be exactly full here, otherwise the next push_back would not reallocate and the
  // test would prove nothing.
  ASSERT_EQ(a.cap, a.size());
  a.push_back(a[0]);  // grows: the source must be read before storage moves
  EXPECT_EQ(a[9], 1);
  // The array now holds 10 elements with room for 18, so nothing is reallocated. The source 7, 8,
  // 9 at indices 6 to 8 moves to 9 to 11 as the tail shifts by 3, and the insert has to follow it.
  a.insert(0, 3, &a[6]);  // source in the tail that shifts
  EXPECT_EQ(a[0], 7);
  EXPECT_EQ(a[1], 8);
  EXPECT_EQ(a[2], 9);
  EXPECT_EQ(a[3], 1);
  // Appending the first four elements to 13 gives 17, still within 18, so a[13] is a copy of a[0],
  // which is 7.
  a.append(4, a.data);
  EXPECT_EQ(a.size(), 17);
  EXPECT_EQ(a[13], 7);
}

TEST(DynArray, ConstructsAndDestroysOnlyInsertedElements) {
  DynArray<String> a;
  a.push_back(String("alpha"));
  a.push_back();
  // A null source builds an empty String between the two existing ones, which must keep their
  // contents.
  a.insert(1, 1, nullptr);
  EXPECT_STREQ(a[0].c_str(), "alpha");
  EXPECT_TRUE(a[1].empty());
  a.remove(0, 1);
  EXPECT_EQ(a.size(), 2);
  DynArray<String> copy(a);
  EXPECT_EQ(copy.size(), 2);
}

TEST(DynArray, SortUsesTheComparatorAndContext) {
  DynArray<int> a = make_array({5, 1, 4, 2, 3});
  int calls = 0;
  // The context pointer carries the call counter, since a lambda with captures could not be passed
  // as a plain function pointer.
  a.sort([](void* ctx, const void* x, const void* y) {
    ++*static_cast<int*>(ctx);
    return *static_cast<const int*>(x) - *static_cast<const int*>(y);
  }, &calls);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(a[i], i + 1);
  EXPECT_GT(calls, 0);
}

struct DeathCase {
  const char* name;
  void (*run)();
  const char* expr;
};

// Each expr is a regular expression matched against the printed assertion, so the plus sign is
// escaped. The lambdas capture nothing and therefore convert to the plain function pointer in
// DeathCase.
const DeathCase dyn_array_deaths[] = {
    {"RemoveOnePastEnd", [] { make_array({1, 2}).remove(2, 1); }, "at\\+n<=num"},
    {"RemoveNegativeCount", [] { make_array({1}).remove(0, -1); }, "n>=0"},
    {"RemoveFastBeyondEnd", [] { make_array({1}).removeFast(2, 0); }, "at>=0 && at<=num"},
    {"InsertPastEnd", [] { make_array({1}).insert(2, 1, nullptr); }, "at>=0 && at<=num"},
    {"BackOfEmpty", [] { DynArray<int>().back(); }, "num>0"},
    {"ResizeNegative", [] { DynArray<int>().resize(-1); }, "n>=0"},
    // Counts whose sum passes the int32 range are refused, not wrapped into a small block.
    {"InsertPastInt32Range", [] { make_array({1, 2}).insert(2, INT32_MAX, nullptr); }, "n<=INT32_MAX-num"},
    {"RemoveCountThatWraps", [] { make_array({1, 2}).remove(1, INT32_MAX); }, "at\\+n<=num"},
    {"RemoveFastCountThatWraps", [] { make_array({1, 2}).removeFast(2, INT32_MAX); }, "at\\+n<=num"},
};

class DynArrayDeath : public ::testing::TestWithParam<DeathCase> {};

TEST_P(DynArrayDeath, IsAFatalAssertionNamingTheHeader) {
  const DeathCase& c = GetParam();
  std::string pattern = std::string("cont/zu_dynArray\\([0-9]+\\): failed ASSERT\\(") + c.expr + "\\)";
  // The statement runs in a child process, which must exit with code 100 and print the pattern to
  // stderr; the test process itself goes on.
  EXPECT_EXIT(c.run(), ::testing::ExitedWithCode(100), pattern);
}

INSTANTIATE_TEST_SUITE_P(Preconditions, DynArrayDeath, ::testing::ValuesIn(dyn_array_deaths),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(TempString, AcceptsUpToCapacityMinusOne) {
  std::string t63(63, 'x');
  // 63 characters and the terminator fill the 64 bytes exactly; the 64-character text below leaves
  // no room for it.
  TempString<64> s(t63.c_str());
  EXPECT_EQ(s.length(), 63);
  std::string t64(64, 'x');
  EXPECT_EXIT(TempString<64>{t64.c_str()}, ::testing::ExitedWithCode(100),
              "misc/zu_utils\\([0-9]+\\): failed ASSERT\\(l<BS\\)");
}

TEST(TempString, SetCopiesTheByteAtLenAndFormatEmptiesFirst) {
  // The literal is split in two because "\01" would be read as a single octal escape instead of a
  // zero followed by the digit 1.
  const char list[] = "A\0" "1\0";  // two strings then the closing empty one
  TempString<16> d;
  // Length 4 covers 'A', 0, '1', 0; the byte at index 4 is the literal's own terminator, and
  // copying it too closes the list.
  d.set(list, 4);
  EXPECT_STREQ(d.str, "A");
  EXPECT_STREQ(d.str + 2, "1");
  EXPECT_EQ(d.str[4], 0);
  TempString<16> f("old text");
  EXPECT_STREQ(f.format("%d-%s", 7, "x"), "7-x");
  TempString<16> n(nullptr);
  EXPECT_STREQ(n, "");
}

TEST(String, EmptyIsNullAndCopiesAreDeep) {
  String e("");
  EXPECT_TRUE(e.empty());
  EXPECT_STREQ(e.c_str(), "");
  // The whole object is one pointer, which leaves no room for a stored length.
  EXPECT_EQ(sizeof(String), sizeof(void*));

  String a("hello");
  String b(a);
  a = "changed";
  EXPECT_STREQ(b.c_str(), "hello");
  EXPECT_EQ(b.length(), 5);
  b = b;
  EXPECT_STREQ(b.c_str(), "hello");
  // The source lies inside the string's own storage, so it must not be freed or overwritten before
  // the three characters are taken.
  b.set(b.c_str() + 1, 3);  // from its own characters
  EXPECT_STREQ(b.c_str(), "ell");
  b.set("x", 0);
  EXPECT_TRUE(b.empty());
}

struct Obj : WeakRefTarget {
  int v = 3;
};

TEST(WeakRef, NewestReferenceIsHeadAndDeathClearsAll) {
  TWeakRef<Obj> r1, r2;
  {
    Obj o;
    r1 = &o;
    r2 = &o;
    // The references form a ring with the newest as head: r2 leads to r1, and r1 leads back to r2.
    EXPECT_EQ(o.head, &r2);
    EXPECT_EQ(r1.get()->v, 3);
    EXPECT_EQ(r2.next, &r1);
    EXPECT_EQ(r1.next, &r2);
  }
  // The object died at the end of the inner block while both references live on, so its destructor
  // must have cleared their targets and links.
  EXPECT_EQ(r1.target, nullptr);
  EXPECT_EQ(r2.target, nullptr);
  EXPECT_EQ(r1.get(), nullptr);
  EXPECT_EQ(r2.next, nullptr);
}

TEST(WeakRef, UnlinkingTheOnlyReferenceClearsHeadAndDestroyedRefsUnlink) {
  Obj o;
  TWeakRef<Obj> r;
  r = &o;
  r.unlink();
  EXPECT_EQ(o.head, nullptr);
  {
    TWeakRef<Obj> temp(&o);
    TWeakRef<Obj> other(&o);
    // The locals are destroyed in reverse order: other goes first while it is the head, then temp
    // as the last one, which leaves the head null.
    EXPECT_EQ(o.head, &other);
  }
  EXPECT_EQ(o.head, nullptr);
  r = &o;
  // Assigning null must unlink as well, or the object would keep a head pointing at a reference
  // that no longer refers to it.
  r = nullptr;
  EXPECT_EQ(o.head, nullptr);
}

TEST(TempData, ZeroFilledAndFreesOnlyWhatItHolds) {
  TempData<float, 262144> d(true);
  EXPECT_EQ(d[0], 0.0f);
  EXPECT_EQ(d[65535], 0.0f);
  d.free();
  EXPECT_EQ(d.data, nullptr);
  // destructor after free must not free again (would crash under the allocator)
  TempData<float, 1024> never;
  // Without the constructor argument nothing is allocated, so the destructor has nothing to free.
  EXPECT_EQ(never.data, nullptr);
}

}  // namespace
