// Exact byte streams for every binary file: abstract InputStream / OutputStream with
// file and memory implementations, their exceptions, typed helpers and short strings.
// Shared with gameobj.so: no virtual destructors, operations in fixed slot order.
#pragma once
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "cont/zu_dynArray.h"
#include "core/vec4f.h"

// A failed stream operation: the message (at most 511 characters) and the stream
// position it concerns, or -1.
class StreamIOException {
 public:
  char message[512];
  int32_t offset;

  StreamIOException(const char* msg, int32_t offset);
};

class InputStream {
 public:
  class Exception : public StreamIOException {
   public:
    using StreamIOException::StreamIOException;
  };

  // Up to n bytes; returns the count, 0 at the end. Never throws.
  virtual int readSome(void* buffer, int n) = 0;
  // Exactly n bytes or an Exception.
  virtual void read(void* buffer, int n) = 0;
  virtual int getPos() = 0;
  virtual void seekTo(int pos) = 0;
  virtual void seekBy(int delta) = 0;
  virtual void seekToEnd(int delta) = 0;

  int readByte() {
    uint8_t v;
    read(&v, 1);
    return v;
  }
  int32_t readInt() {
    int32_t v;
    read(&v, 4);
    return v;
  }
  float readFloat() {
    float v;
    read(&v, 4);
    return v;
  }
  double readDouble() {
    double v;
    read(&v, 8);
    return v;
  }
  vec4f readVec4f() {
    float v[4];
    read(v, 16);
    return v_ldu(v);
  }
  // Length byte, then that many characters; buffer must hold 256. Returns the length.
  int readShortString(char* buffer) {
    int len = readByte();
    read(buffer, len);
    buffer[len] = 0;
    return len;
  }

 protected:
  ~InputStream() = default;
};

class OutputStream {
 public:
  class Exception : public StreamIOException {
   public:
    using StreamIOException::StreamIOException;
  };

  virtual void write(const void* buffer, int n) = 0;
  virtual int getPos() = 0;
  virtual void seekTo(int pos) = 0;
  virtual void seekToEnd(int delta) = 0;

  void writeByte(int v) {
    uint8_t b = uint8_t(v);
    write(&b, 1);
  }
  void writeInt(int32_t v) { write(&v, 4); }
  void writeFloat(float v) { write(&v, 4); }
  void writeDouble(double v) { write(&v, 8); }
  void writeVec4f(vec4f v) {
    float f[4];
    v_stu(f, v);
    write(f, 16);
  }
  // One length byte (len < 0: strlen), then the characters without terminator.
  void writeShortString(const char* text, int len = -1);

 protected:
  ~OutputStream() = default;
};

// Reads from a memory block it does not own.
class MemoryInputStream : public InputStream {
 public:
  const uint8_t* data = nullptr;
  int32_t size = 0;
  int32_t pos = 0;

  MemoryInputStream() = default;
  MemoryInputStream(const void* d, int sz) : data(static_cast<const uint8_t*>(d)), size(sz) {}

  int readSome(void* buffer, int n) override;
  void read(void* buffer, int n) override;
  int getPos() override { return pos; }
  void seekTo(int p) override;
  void seekBy(int delta) override;
  void seekToEnd(int delta) override;
};

class FileInputStream : public InputStream {
 public:
  FILE* file = nullptr;

  FileInputStream() = default;
  explicit FileInputStream(FILE* f) : file(f) {}  // adopts f
  FileInputStream(const char* path, const char* mode) { open(path, mode); }
  FileInputStream(const FileInputStream&) = delete;
  FileInputStream& operator=(const FileInputStream&) = delete;
  ~FileInputStream() { close(); }

  bool open(const char* path, const char* mode);
  void close();

  int readSome(void* buffer, int n) override;
  void read(void* buffer, int n) override;
  int getPos() override;
  void seekTo(int p) override;
  void seekBy(int delta) override;
  void seekToEnd(int delta) override;
};

class FileOutputStream : public OutputStream {
 public:
  FILE* file = nullptr;

  FileOutputStream() = default;
  explicit FileOutputStream(FILE* f) : file(f) {}  // adopts f
  FileOutputStream(const char* path, const char* mode) { open(path, mode); }
  FileOutputStream(const FileOutputStream&) = delete;
  FileOutputStream& operator=(const FileOutputStream&) = delete;
  ~FileOutputStream() { closeQuietly(); }

  bool open(const char* path, const char* mode);
  // Throws Exception when closing fails (the buffered data could not be written);
  // the stream is closed either way.
  void close();
  // Closes without reporting: for giving up on a file already known to be bad.
  void closeQuietly();

  void write(const void* buffer, int n) override;
  int getPos() override;
  void seekTo(int p) override;
  void seekToEnd(int delta) override;
};

// Writes a file through a temporary one in the same folder that is renamed over the
// file only once all of it is written and closed, so a write that fails (or is never
// committed) leaves the previous file byte for byte as it was.
class AtomicFileOutputStream : public OutputStream {
 public:
  AtomicFileOutputStream() = default;
  AtomicFileOutputStream(const AtomicFileOutputStream&) = delete;
  AtomicFileOutputStream& operator=(const AtomicFileOutputStream&) = delete;
  ~AtomicFileOutputStream() { discard(); }

  // False when the temporary file cannot be created.
  bool open(const char* path);
  // Writes the data out to the disk and closes the temporary file; throws Exception
  // (and drops it) when that fails. For saving several files all or none.
  void finish();
  // finish() when not done yet, then the rename; throws Exception when either fails,
  // the temporary file gone in every case.
  void commit();
  // Drops what was written; the file stays as it was.
  void discard();

  void write(const void* buffer, int n) override { out.write(buffer, n); }
  int getPos() override { return out.getPos(); }
  void seekTo(int p) override { out.seekTo(p); }
  void seekToEnd(int delta) override { out.seekToEnd(delta); }

 private:
  FileOutputStream out;
  std::string path, temp_path;
  bool finished = false;
};

// Writes into a growable block; writing past the end extends it.
class MemoryOutputStream : public OutputStream {
 public:
  DynArray<char> data;
  int32_t pos = 0;

  void write(const void* buffer, int n) override;
  int getPos() override { return pos; }
  void seekTo(int p) override;
  void seekToEnd(int delta) override;
};
