// Plain-data serialisation: the exact bytes of each type, round trips of nested
// containers, unsupported values, and truncated, corrupt or deeply nested input.
#include "serial_fixture.h"

using namespace serialtest;

namespace {

// Reads b into vm; the message of the exception, "" when it read, and the position.
std::string load_error(SQVM* vm, const Bytes& b, int* pos = nullptr) {
  MemoryInputStream in(b.data(), int(b.size()));
  try {
    load_data(in, vm);
    return "";
  } catch (const InputStream::Exception& e) {
    // The position is stored only when reading failed; after a successful read the caller's
    // variable keeps its old value.
    if (pos) *pos = e.offset;
    return e.message;
  }
}

}  // namespace

TEST_F(SerialTest, PlainValuesHaveTheirExactBytes) {
  // Each value starts with a tag byte. Numbers, lengths and counts follow as four little-endian
  // bytes, so 1.5, which is 0x3FC00000, appears as 00 00 C0 3F. The stored length is what lets a
  // string contain a zero byte. Table entries are key then value, each with its own tag.
  struct Case {
    const char* value;
    const char* bytes;
  } cases[] = {
      {"null", "00"},
      {"true", "01 01"},
      {"false", "01 00"},
      {"1", "03 01 00 00 00"},
      {"-2", "03 FE FF FF FF"},
      {"0xFFFFFFFF", "03 FF FF FF FF"},  // a colour: its 32-bit pattern
      {"-0x80000000", "03 00 00 00 80"},
      {"1.5", "04 00 00 C0 3F"},
      {"\"abc\"", "02 03 00 00 00 61 62 63"},
      {"\"\"", "02 00 00 00 00"},
      {"\"a\\x00b\"", "02 03 00 00 00 61 00 62"},
      {"{}", "06 00 00 00 00"},
      {"[]", "05 00 00 00 00"},
      {"[null, [7]]", "05 02 00 00 00 00 05 01 00 00 00 03 07 00 00 00"},
      {"{x = 1}", "06 01 00 00 00 02 01 00 00 00 78 03 01 00 00 00"},
  };
  for (const Case& c : cases) {
    ok(std::string("v <- ") + c.value);
    EXPECT_EQ(hex(plain("v")), c.bytes) << c.value;
  }
}

// Saved integers are 32 bits; one that does not fit is an error naming its place,
// and nothing of it is written.
TEST_F(SerialTest, IntegersBeyond32BitsAreErrorsNamingTheirPlace) {
  // The accepted range runs from -0x80000000 up to 0xFFFFFFFF, so that both signed numbers and
  // 32-bit patterns fit. The cases lie just outside it or inside containers. Plain names are
  // joined with dots, other string keys are quoted in brackets, and array items show their index.
  struct Case {
    const char* value;
    const char* message;
  } cases[] = {
      {"0x100000000", "integer 4294967296 does not fit in 32 bits at universe"},
      {"-0x80000001", "integer -2147483649 does not fit in 32 bits at universe"},
      {"{ worlds = [{}, {}, {}, { seed = 1 << 40 }] }",
       "integer 1099511627776 does not fit in 32 bits at universe.worlds[3].seed"},
      {"{ [\"two words\"] = [5, -0x100000000] }",
       "integer -4294967296 does not fit in 32 bits at universe[\"two words\"][1]"},
      {"{ inner = { [1 << 33] = 1 } }", "integer 8589934592 does not fit in 32 bits at a key of universe.inner"},
  };
  for (const Case& c : cases) {
    ok(std::string("v <- ") + c.value);
    MemoryOutputStream out;
    try {
      // The third argument names the root of the path, so the message starts with "universe".
      save_data(global("v"), out, "universe");
      ADD_FAILURE() << c.value << ": written";
    } catch (const OutputStream::Exception& e) {
      EXPECT_STREQ(e.message, c.message) << c.value;
    }
    // The failing integer's own bytes never reach the stream.
    EXPECT_EQ(count_of(bytes_of(out), {0x03, 0x00, 0x00, 0x00, 0x00}), 0) << c.value;
  }
  // Unnamed values are "value"; the next write starts a fresh path.
  ok("v <- [0x7FFFFFFF, 1 << 32]");
  MemoryOutputStream out;
  try {
    save_data(global("v"), out);
    ADD_FAILURE() << "written";
  } catch (const OutputStream::Exception& e) {
    EXPECT_STREQ(e.message, "integer 4294967296 does not fit in 32 bits at value[1]");
  }
}

// Reading grows the VM's stack at every level; a script's captured locals must
// follow the stack when it moves.
std::vector<uint8_t> deep_bytes;
// The bytes come from a global because the script calls this function without arguments.
sqbind::SqObject load_deep(SQVM* vm) {
  MemoryInputStream in(deep_bytes.data(), int(deep_bytes.size()));
  return load_data(in, vm);
}

TEST_F(SerialTest, DeepLoadFromANativeKeepsCapturedLocals) {
  deep_bytes.clear();
  const int depth = 3000;  // far more stack than the VM starts with
  // Each round adds an array with one item, and the integer 7 below closes the innermost one.
  for (int i = 0; i < depth; ++i) deep_bytes.insert(deep_bytes.end(), {0x05, 0x01, 0x00, 0x00, 0x00});
  deep_bytes.insert(deep_bytes.end(), {0x03, 0x07, 0x00, 0x00, 0x00});
  sqbind::bind_global(vm, &load_deep, "load_deep");
  // While f runs, get and put reach x through its place on the stack, and load_deep makes that
  // stack grow and move. If the closures kept the old place, get() would miss the 42 and x would
  // miss the 9.
  ok("function f() {"
     "  local x = 1;"
     "  local get = function() { return x };"
     "  local put = function(v) { x = v };"
     "  local d = load_deep();"
     "  x = 42; local seen = get();"
     "  put(9); return [seen, x, d];"
     "}"
     "r <- f(); depth <- 0; for (local a = r[2]; typeof a == \"array\"; a = a[0]) depth++;");
  EXPECT_EQ(intOf("r[0]"), 42);
  EXPECT_EQ(intOf("r[1]"), 9);
  // The script steps inward until an item is no longer an array, which happens after all 3000
  // levels.
  EXPECT_EQ(intOf("depth"), depth);
}

TEST_F(SerialTest, NestedPlainDataRoundTrips) {
  // Covers integer, float and bool keys beside names, since keys are stored as tagged values and
  // must keep their type.
  ok("v <- { name = \"w\", list = [1, 2.5, { deep = [true, null, \"\"] }], [3] = -7, [1.25] = false, [true] = [] }");
  Bytes first = plain("v");
  MemoryInputStream in(first.data(), int(first.size()));
  SQInteger top = sq_gettop(vm);
  sqbind::setGlobal(vm, "back", load_data(in, vm));
  EXPECT_EQ(sq_gettop(vm), top);
  // The reader stops exactly at the end of the value, so more data could follow it in the same
  // stream.
  EXPECT_EQ(in.getPos(), int(first.size()));
  EXPECT_TRUE(truth("deep_eq(v, back)"));
  EXPECT_TRUE(truth("back[3] == -7 && back[1.25] == false && back[true].len() == 0"));
  // Once read, the bytes are stable: reading and writing again gives the same file.
  Bytes second = plain("back");
  MemoryInputStream in2(second.data(), int(second.size()));
  sqbind::setGlobal(vm, "again", load_data(in2, vm));
  EXPECT_EQ(plain("again"), second);
  // Only the length is compared with the first bytes, because a rebuilt table may list its slots
  // in another order.
  EXPECT_EQ(second.size(), first.size());
}

TEST_F(SerialTest, ReadPlainDataLeavesTheValuePushed) {
  // The same bytes are written for 0xFFFFFFFF and for -1, so a colour saved this way comes back as
  // a negative number with the same low 32 bits.
  Bytes b = {0x03, 0xFF, 0xFF, 0xFF, 0xFF};
  MemoryInputStream in(b.data(), int(b.size()));
  SQInteger top = sq_gettop(vm);
  read_plain_data(in, vm);
  // Unlike load_data, which returns a handle and leaves the stack level, this call leaves one
  // value that the caller has to pop.
  ASSERT_EQ(sq_gettop(vm), top + 1);
  SQInteger i = 0;
  sq_getinteger(vm, -1, &i);
  EXPECT_EQ(i, -1);  // sign-extended
  sq_pop(vm, 1);
}

TEST_F(SerialTest, UnsupportedValuesStopWritingAtThatValue) {
  ok("v <- [1, function() {}, 2]; n <- [print]; c <- [IntMap]; i <- { m = IntMap(0) };");
  MemoryOutputStream out;
  try {
    save_data(global("v"), out);
    FAIL() << "no exception";
  } catch (const OutputStream::Exception& e) {
    // The number is the Squirrel type of a script closure, printed in hexadecimal.
    EXPECT_STREQ(e.message, "unsupported Squirrel data type 8000100");
    EXPECT_EQ(e.offset, -1);
  }
  // What came before the failure stays in the stream: the array header with its count of 3 and the
  // first item. The output is incomplete and cannot be read back.
  EXPECT_EQ(hex(bytes_of(out)), "05 03 00 00 00 03 01 00 00 00");
  // A native function, a class and an instance are refused as well, also when they sit inside a
  // container.
  for (const char* name : {"n", "c", "i"}) {
    MemoryOutputStream o;
    EXPECT_THROW(save_data(global(name), o), OutputStream::Exception) << name;
  }
}

TEST_F(SerialTest, PlainWriterRefusesCyclesAndTooDeepData) {
  // The table contains itself, so following it never ends. The depth limit is what stops the
  // writer, hence the message about nesting.
  ok("t <- {}; t.me <- t;");
  MemoryOutputStream out;
  try {
    save_data(global("t"), out);
    FAIL() << "no exception";
  } catch (const OutputStream::Exception& e) {
    EXPECT_STREQ(e.message, "Squirrel data nested too deeply");
  }
  ok("d <- []; local cur = d; for (local i = 1; i < 3000; ++i) { local n = []; cur.append(n); cur = n; }");
  Bytes b = plain("d");
  MemoryInputStream in(b.data(), int(b.size()));
  sqbind::setGlobal(vm, "back", load_data(in, vm));
  // There are 3000 arrays in all, the outer one plus 2999 added by the loop, so the walk takes
  // 2999 steps to the empty innermost one.
  EXPECT_EQ(intOf("(function() { local n = 0; local c = back; while (c.len()) { c = c[0]; ++n; } return n; })()"), 2999);
}

TEST_F(SerialTest, UnknownTagsAndBadKeysThrowWithThePosition) {
  int pos = 0;
  EXPECT_EQ(load_error(vm, {0x05, 0x02, 0, 0, 0, 0x03, 1, 0, 0, 0, 0x63}, &pos), "unknown Squirrel data type");
  // The array header and the integer take 5 bytes each, and the unknown tag is the eleventh, so
  // the position is just behind that tag.
  EXPECT_EQ(pos, 11);
  for (uint8_t tag : {7, 8, 9, 10, 11, 12, 100, 255}) EXPECT_EQ(load_error(vm, {tag}), "unknown Squirrel data type") << int(tag);
  // The key here is null, which a Squirrel table cannot hold, so the entry is refused although the
  // value after it is well formed.
  EXPECT_EQ(load_error(vm, {0x06, 0x01, 0, 0, 0, 0x00, 0x03, 1, 0, 0, 0}, &pos), "invalid Squirrel table key");
}

TEST_F(SerialTest, TruncatedAndCorruptPlainInputNeverCrashes) {
  ok("v <- { a = [1, \"xyz\", 2.5, { b = true }], c = null, [4] = \"q\" }");
  Bytes good = plain("v");
  SQInteger top = sq_gettop(vm);
  // Every shorter piece must fail, the empty one included, because the counts and lengths already
  // read promise more than is there.
  for (size_t n = 0; n < good.size(); ++n) {
    Bytes part(good.begin(), good.begin() + n);
    EXPECT_NE(load_error(vm, part), "") << n;
    // The reader builds values on the VM's stack, so it has to remove half-built containers when
    // it throws.
    EXPECT_EQ(sq_gettop(vm), top) << n;
  }
  for (size_t i = 0; i < good.size(); ++i)
    for (uint8_t val : {0x00, 0x05, 0x06, 0x7F, 0xFF}) {
      Bytes bad = good;
      bad[i] = val;
      load_error(vm, bad);  // may read or throw, never more
      EXPECT_EQ(sq_gettop(vm), top);
    }
}

TEST_F(SerialTest, HugeCountsInInputAllocateNothingUpFront) {
  int pos = 0;
  // The count claims far more items than the single one that follows. Reserving room for the count
  // first could use up memory before the end of the data is noticed.
  EXPECT_NE(load_error(vm, {0x05, 0xFF, 0xFF, 0xFF, 0xFF, 0x00}, &pos), "");
  EXPECT_NE(load_error(vm, {0x06, 0xFF, 0xFF, 0xFF, 0x7F}), "");
  // A length with the top bit set is rejected as a length, before a missing byte is noticed.
  EXPECT_EQ(load_error(vm, {0x02, 0xF0, 0xFF, 0xFF, 0xFF, 'a'}), "Squirrel string too long");
  EXPECT_NE(load_error(vm, {0x02, 0xFF, 0xFF, 0xFF, 0x7F, 'a', 'b'}), "");  // end of data
}

TEST_F(SerialTest, DeeplyNestedPlainInputIsRefused) {
  Bytes b;
  // A hundred thousand levels, against the 3000 that other tests load, take only five bytes each.
  // The reader must refuse them at its limit and unwind all the arrays opened so far.
  for (int i = 0; i < 100000; ++i) b.insert(b.end(), {0x05, 0x01, 0, 0, 0});
  b.push_back(0x00);
  SQInteger top = sq_gettop(vm);
  EXPECT_EQ(load_error(vm, b), "Squirrel data nested too deeply");
  EXPECT_EQ(sq_gettop(vm), top);
}
