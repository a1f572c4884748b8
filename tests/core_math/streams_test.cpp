// Byte streams: memory bounds and messages, unopened files, short strings, a file
// round trip and lengths read from a file that must not run past the data.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <climits>
#include <csignal>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/streams.h"
#include "test_env.h"

namespace {

// Runs f and returns the exception it threw as (message, offset).
template <class E>
std::pair<std::string, int> thrown(const std::function<void()>& f) {
  try {
    f();
  } catch (const E& e) {
    // Only E is caught; an exception of another type leaves this function and fails the test.
    return {e.message, e.offset};
  }
  // The text matches no expected message, so a missing throw fails the comparison.
  return {"<no throw>", 0};
}
using InEx = InputStream::Exception;
using OutEx = OutputStream::Exception;
typedef std::pair<std::string, int> Thrown;

TEST(MemoryInputStream, BoundsOfTenBytes) {
  char data[10] = "012345678";
  char buf[16];
  MemoryInputStream s(data, 10);
  s.read(buf, 10);
  EXPECT_EQ(s.getPos(), 10);
  EXPECT_EQ(std::string(buf, 10), std::string(data, 10));
  // The offset reported is the position before the call, here the end. readSome at the same place
  // returns 0 instead, and a read of 0 bytes is allowed.
  EXPECT_EQ(thrown<InEx>([&] { s.read(buf, 1); }), Thrown("read() outside of input memory region", 10));
  EXPECT_EQ(s.readSome(buf, 5), 0);
  s.read(buf, 0);
  s.seekToEnd(0);
  EXPECT_EQ(s.getPos(), 10);
  // Away from both ends, so that the offset in the errors shows the position was kept. 11 is the
  // first position past the end; 10 itself is allowed.
  s.seekTo(3);
  EXPECT_EQ(thrown<InEx>([&] { s.seekTo(11); }), Thrown("seek outside of input memory region", 3));
  EXPECT_EQ(thrown<InEx>([&] { s.seekTo(-1); }), Thrown("seek outside of input memory region", 3));
  EXPECT_EQ(thrown<InEx>([&] { s.seekBy(-4); }), Thrown("seek outside of input memory region", 3));
  EXPECT_EQ(thrown<InEx>([&] { s.seekToEnd(1); }), Thrown("seek outside of input memory region", 3));
  EXPECT_EQ(s.getPos(), 3);  // a failed seek leaves the position
  s.seekBy(2);
  // From position 5 there are 5 bytes left, so the 100 asked for are cut to 5.
  EXPECT_EQ(s.readSome(buf, 100), 5);
  EXPECT_EQ(buf[0], '5');
  s.seekToEnd(-2);
  EXPECT_EQ(s.readByte(), '8');
}

TEST(MemoryInputStream, ErrorsWithoutOffset) {
  char buf[4];
  MemoryInputStream none;
  // With no region even a read of 0 bytes throws, unlike one at the end of a region. There is no
  // position to report, so the offset is -1.
  EXPECT_EQ(thrown<InEx>([&] { none.read(buf, 0); }), Thrown("no input memory region set", -1));
  EXPECT_EQ(none.readSome(buf, 4), 0);
  MemoryInputStream s("abcd", 4);
  EXPECT_EQ(thrown<InEx>([&] { s.read(buf, -1); }), Thrown("negative size in read()", -1));
  EXPECT_EQ(s.readSome(buf, -1), 0);
  EXPECT_EQ(s.readSome(buf, 0), 0);
}

TEST(StreamExceptions, AreStreamIOExceptionsWithBoundedMessage) {
  MemoryInputStream s("ab", 2);
  char buf[4];
  bool caught = false;
  try {
    s.read(buf, 3);
  } catch (const StreamIOException& e) {
    caught = true;
    EXPECT_STREQ(e.message, "read() outside of input memory region");
    EXPECT_EQ(e.offset, 0);
  }
  EXPECT_TRUE(caught);
  std::string longText(600, 'x');
  StreamIOException e(longText.c_str(), 7);
  // The message is cut to 511 characters, keeping its terminator.
  EXPECT_EQ(std::strlen(e.message), 511u);
  EXPECT_EQ(e.offset, 7);
}

// A 4-byte length field of 0x7FFFFFFC followed by 8 bytes, in a real file.
std::string write_oversized_length_file() {
  std::string path = qmtest::make_temp_dir("streams") + "/len.bin";
  FileOutputStream out(path.c_str(), "wb");
  out.writeInt(0x7FFFFFFC);
  out.write("12345678", 8);
  // out is destroyed on return, which closes the file, so the caller finds all 12 bytes in it.
  return path;
}

TEST(Streams, OversizedLengthFromFileThrowsInsteadOfOverrunning) {
  std::string path = write_oversized_length_file();
  char small[64];

  FileInputStream f(path.c_str(), "rb");
  int len = f.readInt();
  EXPECT_EQ(len, 0x7FFFFFFC);
  // The file has 8 bytes after the length, so the read puts no more than those into small and
  // stops at 4 + 8 = 12. The memory stream below checks first and stays at 4.
  EXPECT_EQ(thrown<InEx>([&] { f.read(small, len); }), Thrown("error reading file", 12));

  std::vector<char> bytes(12);
  f.seekTo(0);
  f.read(bytes.data(), 12);
  MemoryInputStream m(bytes.data(), 12);
  len = m.readInt();
  EXPECT_EQ(thrown<InEx>([&] { m.read(small, len); }), Thrown("read() outside of input memory region", 4));
  // 4 + 0x7FFFFFFC is 2^31, one more than an int can hold. A bounds check that added them as ints
  // could turn negative and let the seek through.
  EXPECT_EQ(thrown<InEx>([&] { m.seekBy(len); }), Thrown("seek outside of input memory region", 4));
  EXPECT_EQ(thrown<InEx>([&] { m.seekBy(INT_MAX); }), Thrown("seek outside of input memory region", 4));
  EXPECT_EQ(thrown<InEx>([&] { m.seekToEnd(INT_MAX); }), Thrown("seek outside of input memory region", 4));
  EXPECT_EQ(m.getPos(), 4);
  m.read(small, 8);
  EXPECT_EQ(std::string(small, 8), "12345678");
}

TEST(FileInputStream, UnopenedThrowsFileNotOpened) {
  FileInputStream f;
  // The failed open returns false without throwing. The calls in the table must then throw, even
  // the read of 0 bytes, while readSome just returns 0.
  EXPECT_FALSE(f.open((qmtest::make_temp_dir("streams") + "/missing.bin").c_str(), "rb"));
  char buf[4];
  const std::pair<const char*, std::function<void()>> ops[] = {
      {"read", [&] { f.read(buf, 1); }},        {"read0", [&] { f.read(buf, 0); }},
      {"getPos", [&] { f.getPos(); }},          {"seekTo", [&] { f.seekTo(0); }},
      {"seekBy", [&] { f.seekBy(0); }},         {"seekToEnd", [&] { f.seekToEnd(0); }},
      {"readInt", [&] { f.readInt(); }}};
  for (const auto& op : ops) {
    SCOPED_TRACE(op.first);
    EXPECT_EQ(thrown<InEx>(op.second), Thrown("file not opened", -1));
  }
  EXPECT_EQ(f.readSome(buf, 4), 0);
}

TEST(FileOutputStream, UnopenedThrowsFileNotOpened) {
  FileOutputStream f;
  const std::pair<const char*, std::function<void()>> ops[] = {{"write", [&] { f.write("a", 1); }},
                                                               {"getPos", [&] { f.getPos(); }},
                                                               {"seekTo", [&] { f.seekTo(0); }},
                                                               {"seekToEnd", [&] { f.seekToEnd(0); }}};
  for (const auto& op : ops) {
    SCOPED_TRACE(op.first);
    EXPECT_EQ(thrown<OutEx>(op.second), Thrown("file not opened", -1));
  }
}

TEST(FileOutputStream, FailedWriteThrows) {
  // On Linux this device opens normally and refuses writes as if the disk were full.
  FileOutputStream f("/dev/full", "wb");
  if (!f.file) GTEST_SKIP() << "no /dev/full";
  // Larger than a usual stdio buffer, so the write reaches the device during the call and not at
  // the close. How far it got is not fixed, so only the message is compared.
  std::vector<char> big(1 << 20, 'x');
  EXPECT_EQ(thrown<OutEx>([&] { f.write(big.data(), int(big.size())); }).first, "error writing file");
  EXPECT_EQ(thrown<OutEx>([&] { f.write(big.data(), -1); }), Thrown("negative size in write()", -1));
}

// The buffered tail is written by the close: a full disk then is a failed write.
TEST(FileOutputStream, FailedCloseThrows) {
  FileOutputStream f("/dev/full", "wb");
  if (!f.file) GTEST_SKIP() << "no /dev/full";
  f.write("0123456789abcdef", 16);  // still in the stream's buffer
  EXPECT_EQ(thrown<OutEx>([&] { f.close(); }), Thrown("error writing file", 16));
  // The file is let go even when the close fails, so the second close has nothing left to flush.
  EXPECT_EQ(f.file, nullptr);
  f.close();  // closed already: nothing more to report
}

// The file of a folder that only holds it: its bytes, and whether anything else is there.
std::string only_file(const std::string& dir, const std::string& name) {
  // An unexpected file, such as a temporary one left behind, comes back as a text naming it, so
  // one comparison checks both the contents and the folder.
  for (const auto& e : std::filesystem::directory_iterator(dir))
    if (e.path().filename() != name) return "<stray " + e.path().filename().string() + ">";
  return qmtest::read_file(dir + "/" + name);
}

TEST(AtomicFileOutputStream, ReplacesTheFileOnlyWhenCommitted) {
  std::string dir = qmtest::make_temp_dir("atomic");
  std::string path = dir + "/save";
  qmtest::write_file(path, "old contents");
  {
    // Leaving the block destroys the stream without a commit, which must drop what was written and
    // leave no second file.
    AtomicFileOutputStream out;
    ASSERT_TRUE(out.open(path.c_str()));
    out.writeInt(0x41424344);
    EXPECT_EQ(qmtest::read_file(path), "old contents");  // nothing replaced while writing
  }  // never committed
  EXPECT_EQ(only_file(dir, "save"), "old contents");
  {
    AtomicFileOutputStream out;
    ASSERT_TRUE(out.open(path.c_str()));
    out.write("new", 3);
    out.discard();
    // After the discard nothing is open, so a later commit must throw and leave the old file
    // alone.
    EXPECT_EQ(thrown<OutEx>([&] { out.commit(); }), Thrown("file not opened", -1));
  }
  EXPECT_EQ(only_file(dir, "save"), "old contents");
  {
    AtomicFileOutputStream out;
    ASSERT_TRUE(out.open(path.c_str()));
    out.write("new", 3);
    out.commit();
  }
  EXPECT_EQ(only_file(dir, "save"), "new");
  AtomicFileOutputStream none;
  EXPECT_FALSE(none.open((dir + "/missing/save").c_str()));
}

TEST(AtomicFileOutputStream, AFailedCloseKeepsTheOldFile) {
  std::string dir = qmtest::make_temp_dir("atomicfull");
  std::string path = dir + "/save";
  qmtest::write_file(path, "old contents");
  AtomicFileOutputStream out;
  ASSERT_TRUE(out.open(path.c_str()));
  out.write("0123456789abcdef", 16);  // still in the stream's buffer
  Thrown result;
  {
    // A file-size limit below what is buffered: the disk is "full" when it is closed.
    rlimit saved;
    getrlimit(RLIMIT_FSIZE, &saved);
    // Writing past the limit raises SIGXFSZ, which by default ends the process. Ignored, it turns
    // into a failed write that commit can report.
    auto handler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    // 4 is below the 16 buffered bytes. Only the soft limit is lowered, because raising a lowered
    // hard limit again needs privileges.
    small.rlim_cur = 4;
    setrlimit(RLIMIT_FSIZE, &small);
    // Kept and compared later: the limit holds for the whole process, so a failure printed now to
    // a redirected log could itself be cut off. thrown catches the stream's exception, so the
    // limit and the handler are restored below.
    result = thrown<OutEx>([&] { out.commit(); });
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, handler);
  }
  EXPECT_EQ(result, Thrown("error writing file", 16));
  EXPECT_EQ(only_file(dir, "save"), "old contents");
}

TEST(Streams, FileRoundTrip) {
  std::string path = qmtest::make_temp_dir("streams") + "/round.bin";
  {
    FileOutputStream out;
    ASSERT_TRUE(out.open(path.c_str(), "wb"));
    out.writeInt(0);  // patched below
    // Only the low byte is stored: 0x1FE reads back as 0xFE.
    out.writeByte(0x1FE);
    out.writeFloat(-2.5f);
    out.writeDouble(1.0 / 3);
    out.writeVec4f(v_make(1, 2, 3, 4));
    out.writeShortString("hello");
    out.writeShortString("abcdef", 3);
    // A short string takes one length byte plus its characters: 6 for hello and 4 for the first 3
    // characters of abcdef. The sum is 43.
    EXPECT_EQ(out.getPos(), 4 + 1 + 4 + 8 + 16 + 6 + 4);
    out.seekTo(0);
    out.writeInt(-123456);
    // Without this the last byte would overwrite the one after the patched int. Written at the
    // end, it makes 44 bytes.
    out.seekToEnd(0);
    out.writeByte(7);
  }
  EXPECT_EQ(qmtest::read_file(path).size(), 44u);
  EXPECT_EQ(qmtest::read_file(path).substr(0, 4), std::string("\xC0\x1D\xFE\xFF", 4));  // little-endian

  FileInputStream in(path.c_str(), "rb");
  ASSERT_TRUE(in.file);
  EXPECT_EQ(in.readInt(), -123456);
  EXPECT_EQ(in.readByte(), 0xFE);
  EXPECT_EQ(in.readFloat(), -2.5f);
  EXPECT_EQ(in.readDouble(), 1.0 / 3);
  vec4f v = in.readVec4f();
  EXPECT_EQ(v_signmask(v_cmp_eq(v, v_make(1, 2, 3, 4))), 15);
  // Room for 255 characters at most and the terminator that readShortString adds.
  char str[256];
  EXPECT_EQ(in.readShortString(str), 5);
  EXPECT_STREQ(str, "hello");
  EXPECT_EQ(in.readShortString(str), 3);
  EXPECT_STREQ(str, "abc");
  EXPECT_EQ(in.getPos(), 43);
  EXPECT_EQ(in.readByte(), 7);
  char buf[4];
  EXPECT_EQ(thrown<InEx>([&] { in.read(buf, 1); }), Thrown("error reading file", 44));
  in.read(buf, 0);
  in.seekToEnd(-1);
  EXPECT_EQ(in.readByte(), 7);
  in.seekTo(4);
  in.seekBy(1);
  EXPECT_EQ(in.readFloat(), -2.5f);
  EXPECT_EQ(thrown<InEx>([&] { in.seekTo(-5); }).first, "file seek error");
}

TEST(ShortStrings, LengthLimit) {
  std::string s255(255, 'q'), s256(256, 'q');
  MemoryOutputStream out;
  out.writeShortString(s255.c_str());
  EXPECT_EQ(out.data.size(), 256);
  // Cast because a plain char may be signed and would then give -1.
  EXPECT_EQ(uint8_t(out.data[0]), 255);
  EXPECT_EQ(thrown<OutEx>([&] { out.writeShortString(s256.c_str()); }), Thrown("string is longer than 255", 256));
  EXPECT_EQ(thrown<OutEx>([&] { out.writeShortString("abc", 300); }), Thrown("string is longer than 255", 256));
  EXPECT_EQ(out.data.size(), 256);  // nothing written by the failed calls
  out.writeShortString("");
  EXPECT_EQ(out.data.size(), 257);

  MemoryInputStream in(out.data.data, out.data.size());
  char buf[256];
  EXPECT_EQ(in.readShortString(buf), 255);
  EXPECT_EQ(std::string(buf), s255);
  EXPECT_EQ(in.readShortString(buf), 0);
  EXPECT_STREQ(buf, "");
  // A length byte with too few characters after it.
  MemoryInputStream cut("\x05" "ab", 3);
  // Of the 5 characters promised there are 2. The length byte has been read, so the position is 1,
  // and no character is taken.
  EXPECT_EQ(thrown<InEx>([&] { cut.readShortString(buf); }), Thrown("read() outside of input memory region", 1));
}

TEST(MemoryOutputStream, GrowsOverwritesAndSeeks) {
  MemoryOutputStream out;
  for (int i = 0; i < 1000; ++i) out.writeInt(i);
  EXPECT_EQ(out.getPos(), 4000);
  EXPECT_EQ(out.data.size(), 4000);
  out.seekTo(8);
  out.writeInt(-1);
  EXPECT_EQ(out.data.size(), 4000);
  // 4000 - 2 = 3998, so the next int overwrites 2 bytes and adds 2, making 4002.
  out.seekToEnd(-2);
  out.writeInt(0x01020304);
  EXPECT_EQ(out.data.size(), 4002);
  // A seek may go up to the size but not beyond it, so no gap can form in the data.
  EXPECT_EQ(thrown<OutEx>([&] { out.seekTo(4003); }), Thrown("seek outside of output memory region", 4002));
  EXPECT_EQ(thrown<OutEx>([&] { out.seekToEnd(INT_MAX); }), Thrown("seek outside of output memory region", 4002));

  MemoryInputStream in(out.data.data, out.data.size());
  EXPECT_EQ(in.readInt(), 0);
  EXPECT_EQ(in.readInt(), 1);
  EXPECT_EQ(in.readInt(), -1);
  in.seekToEnd(-4);
  EXPECT_EQ(in.readInt(), 0x01020304);
}

}  // namespace
