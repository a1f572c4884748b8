// The stream implementations: memory and C-stream files, their exact operations and
// the exceptions they throw; also short strings.
#include "core/streams.h"

#include <cstdint>

#include "system/system.h"

// Moves exact byte counts to and from memory blocks and C files: read and write transfer all n
// bytes or throw, while readSome returns what it could get. Exceptions carry the stream position,
// or -1 where none applies; a null message is stored as empty text and a long one is cut. The
// atomic stream writes to a temporary file in the order open, write, finish, commit, and a failed
// finish or commit discards that file.
StreamIOException::StreamIOException(const char* msg, int32_t off) : offset(off) {
  std::snprintf(message, sizeof(message), "%s", msg ? msg : "");
}

void OutputStream::writeShortString(const char* text, int len) {
  if (len < 0) len = int(std::strlen(text));
  // A strlen result too large for int can turn negative in the cast above.
  if (len < 0) throw Exception("negative string length", getPos());
  // Checked before the length byte goes out, so a rejected string writes nothing.
  if (len > 255) throw Exception("string is longer than 255", getPos());
  writeByte(len);
  write(text, len);
}

// --- MemoryInputStream ---

int MemoryInputStream::readSome(void* buffer, int n) {
  if (n <= 0 || !data) return 0;
  int avail = size - pos;
  if (avail <= 0) return 0;
  if (n > avail) n = avail;
  std::memcpy(buffer, data + pos, size_t(n));
  pos += n;
  return n;
}

void MemoryInputStream::read(void* buffer, int n) {
  if (!data) throw Exception("no input memory region set", -1);
  // A negative n would pass the range test below and reach memcpy as a huge size.
  if (n < 0) throw Exception("negative size in read()", -1);
  // Written so that a length read from a file cannot overflow the test.
  if (n > size - pos) throw Exception("read() outside of input memory region", pos);
  // A zero-length read never calls memcpy, so buffer may be null then. Reading zero bytes at the
  // very end succeeds.
  if (n) std::memcpy(buffer, data + pos, size_t(n));
  pos += n;
}

// p is 64-bit so that the callers' sums cannot overflow. p equal to size is allowed and means the
// end; with size 100, seekToEnd(-16) goes to 84. A failed seek leaves pos unchanged.
static void memory_seek(int32_t& pos, int32_t size, int64_t p) {
  if (p < 0 || p > size) throw InputStream::Exception("seek outside of input memory region", pos);
  pos = int32_t(p);
}

void MemoryInputStream::seekTo(int p) { memory_seek(pos, size, p); }
void MemoryInputStream::seekBy(int delta) { memory_seek(pos, size, int64_t(pos) + delta); }
void MemoryInputStream::seekToEnd(int delta) { memory_seek(pos, size, int64_t(size) + delta); }

// --- FileInputStream ---

bool FileInputStream::open(const char* path, const char* mode) {
  close();
  file = std::fopen(path, mode);
  return file != nullptr;
}

void FileInputStream::close() {
  if (file) std::fclose(file);
  file = nullptr;
}

int FileInputStream::readSome(void* buffer, int n) {
  if (!file || n <= 0) return 0;
  // A short count means either the end of the file or a read error; the caller cannot tell which.
  return int(std::fread(buffer, 1, size_t(n), file));
}

void FileInputStream::read(void* buffer, int n) {
  if (!file) throw Exception("file not opened", -1);
  if (n < 0) throw Exception("negative size in read()", -1);
  if (n == 0) return;
  if (std::fread(buffer, 1, size_t(n), file) != size_t(n))
    throw Exception("error reading file", int32_t(std::ftell(file)));
}

int FileInputStream::getPos() {
  if (!file) throw Exception("file not opened", -1);
  return int(std::ftell(file));
}

// E is the calling stream's own Exception type, so input and output failures can be caught
// separately.
template <class E>
static void file_seek(FILE* file, long off, int whence) {
  if (!file) throw E("file not opened", -1);
  if (std::fseek(file, off, whence) != 0) throw E("file seek error", int32_t(std::ftell(file)));
}

void FileInputStream::seekTo(int p) { file_seek<Exception>(file, p, SEEK_SET); }
void FileInputStream::seekBy(int delta) { file_seek<Exception>(file, delta, SEEK_CUR); }
void FileInputStream::seekToEnd(int delta) { file_seek<Exception>(file, delta, SEEK_END); }

// --- FileOutputStream ---

bool FileOutputStream::open(const char* path, const char* mode) {
  // The quiet close keeps a failure of the previous file from being thrown out of open().
  closeQuietly();
  file = std::fopen(path, mode);
  return file != nullptr;
}

void FileOutputStream::close() {
  if (!file) return;
  FILE* f = file;
  // Cleared before fclose, so the stream counts as closed even when this throws and the destructor
  // does not close the file again.
  file = nullptr;
  int32_t end = int32_t(std::ftell(f));
  // fclose writes the buffered tail: its failure is a failed write.
  if (std::fclose(f) != 0) throw Exception("error writing file", end);
}

void FileOutputStream::closeQuietly() {
  if (file) std::fclose(file);
  file = nullptr;
}

void FileOutputStream::write(const void* buffer, int n) {
  if (!file) throw Exception("file not opened", -1);
  if (n < 0) throw Exception("negative size in write()", -1);
  if (n == 0) return;
  if (std::fwrite(buffer, 1, size_t(n), file) != size_t(n))
    throw Exception("error writing file", int32_t(std::ftell(file)));
}

int FileOutputStream::getPos() {
  if (!file) throw Exception("file not opened", -1);
  return int(std::ftell(file));
}

void FileOutputStream::seekTo(int p) { file_seek<Exception>(file, p, SEEK_SET); }
void FileOutputStream::seekToEnd(int delta) { file_seek<Exception>(file, delta, SEEK_END); }

// --- AtomicFileOutputStream ---

bool AtomicFileOutputStream::open(const char* p) {
  // Reopening drops an earlier temporary file that was not committed.
  discard();
  out.file = sys::create_temp_file_beside(p, temp_path);
  if (!out.file) return false;
  path = p;
  return true;
}

void AtomicFileOutputStream::finish() {
  // Lets commit() follow a separate finish(). To save several files, finish all of them first, so
  // that write errors show up before any file is replaced.
  if (finished) return;
  if (!out.file) throw Exception("file not opened", -1);
  int32_t end = int32_t(std::ftell(out.file));
  FILE* f = out.file;
  // The sync call takes over the handle; clearing it here keeps discard() from closing it a second
  // time.
  out.file = nullptr;
  if (!sys::sync_and_close_file(f)) {
    discard();
    throw Exception("error writing file", end);
  }
  finished = true;
}

void AtomicFileOutputStream::commit() {
  finish();
  // Runs only after the data is synced and closed, so the old file is not replaced by one still
  // being written.
  if (!sys::rename_file(temp_path.c_str(), path.c_str())) {
    discard();
    throw Exception("can't replace the file", -1);
  }
  // The temporary name no longer belongs to this stream; clearing it keeps the destructor's
  // discard() from removing anything under it.
  temp_path.clear();
  finished = false;
}

void AtomicFileOutputStream::discard() {
  // Closed before the removal because some systems refuse to delete an open file.
  out.closeQuietly();
  if (!temp_path.empty()) sys::remove_file(temp_path.c_str());
  temp_path.clear();
  finished = false;
}

// --- MemoryOutputStream ---

void MemoryOutputStream::write(const void* buffer, int n) {
  if (n < 0) throw Exception("negative size in write()", -1);
  if (n == 0) return;
  // Tested by subtraction, since pos + n itself could overflow.
  if (n > INT32_MAX - pos) throw Exception("write() beyond 2 GiB", pos);
  // Grows through insert, which doubles the capacity, rather than resize's exact fit.
  if (pos + n > data.size()) data.insert(data.size(), pos + n - data.size(), nullptr);
  // Overwrites and extends in one copy: at pos 4 of a 10-byte block, writing 8 bytes first adds 2,
  // then fills 4 to 11.
  std::memcpy(data.data + pos, buffer, size_t(n));
  pos += n;
}

// Seeking past the end is refused, so the block never has a gap that was not written.
static void memory_out_seek(int32_t& pos, int32_t size, int64_t p) {
  if (p < 0 || p > size) throw OutputStream::Exception("seek outside of output memory region", pos);
  pos = int32_t(p);
}

void MemoryOutputStream::seekTo(int p) { memory_out_seek(pos, data.size(), p); }
void MemoryOutputStream::seekToEnd(int delta) { memory_out_seek(pos, data.size(), int64_t(data.size()) + delta); }
