// The nesting limit of the script-state encoding is the same on both sides: what
// the writer takes at the limit, the reader reads back.
#include "serial_fixture.h"

namespace serialtest {
namespace {

using sqbind::SqObject;

TEST_F(SerialTest, ScalarsInTheDeepestContainerRoundTrip) {
  // SCRIPT_DATA_MAX_DEPTH arrays: the innermost one holds a scalar one level deeper.
  ok("edge <- []; local cur = edge; for (local i = 1; i < 4096; ++i) { local n = []; cur.append(n); cur = n; }"
     "cur.append(7);");
  MemoryOutputStream out;
  SqObject edge = global("edge");
  ASSERT_NO_THROW(save_script_data(edge, out));
  save_script_refs(out);
  Bytes b = bytes_of(out);
  MemoryInputStream in(b.data(), int(b.size()));
  SqObject back;
  try {
    back = load_script_data(in, vm);
    finish_loading_script_data(vm);
  } catch (const InputStream::Exception& e) {
    FAIL() << e.message;
  }
  sqbind::setGlobal(vm, "back", back);
  EXPECT_EQ(intOf("(function() { local c = back; while (typeof c[0] == \"array\") c = c[0]; return c[0]; })()"), 7);
  // One container more is refused by both.
  ok("local c = edge; while (c.len() && typeof c[0] == \"array\") c = c[0]; c[0] = [1];");
  MemoryOutputStream deeper;
  EXPECT_THROW(save_script_data(edge, deeper), OutputStream::Exception);
}

}  // namespace
}  // namespace serialtest
