// Plain script data on byte streams: null, bools, integers, floats, strings and arrays
// and tables of these in a tagged binary encoding, plus the tag set, the scalars and
// the container bodies that the script-state serialisation (sqSerialize.h) shares.
#pragma once
#include <squirrel.h>

#include <cstdint>

#include "core/streams.h"
#include "squirrel/sqObject.h"

// One-byte tags of the encodings; 0..6 are plain data.
enum ScriptDataTag : uint8_t {
  SDT_NULL = 0,
  SDT_BOOL = 1,
  SDT_STRING = 2,
  SDT_INTEGER = 3,
  SDT_FLOAT = 4,
  SDT_ARRAY = 5,
  SDT_TABLE = 6,
  SDT_FUNCTION = 7,
  SDT_METHOD = 8,
  SDT_INSTANCE = 9,
  SDT_SHARED = 10,
  SDT_BACKREF = 11,
  SDT_GAMEOBJ = 12,
  SDT_BITMAP = 100,
};

// Containers nest at most this deep in either encoding; deeper data (or a cycle in
// plain data) is an error, so that neither the native stack nor the VM's can overflow.
constexpr int SCRIPT_DATA_MAX_DEPTH = 4096;

// Writes value (exported). Throws OutputStream::Exception, e.g. "unsupported Squirrel
// data type %X"; what was written before the failing value stays in the stream.
// name is the value's name in messages that tell where in it writing failed.
void save_data(const sqbind::SqObject& value, OutputStream& out, const char* name = "value");
// Reads one value into vm and returns it held; the stack is left as it was (exported).
sqbind::SqObject load_data(InputStream& in, SQVM* vm);
// Reads one value and leaves it pushed on vm's stack; on any exception the stack is
// left as it was. Throws InputStream::Exception ("unknown Squirrel data type" with
// the stream position, or the stream's own).
void read_plain_data(InputStream& in, SQVM* vm);

namespace sqdata {

// Where the writer is inside the value being written, for its messages: the name
// of the outermost value, then one step per container level. A scope names the
// outermost value unless a write is already running (nested writers share it).
struct WritePathScope {
  bool outermost;
  explicit WritePathScope(const char* name);
  ~WritePathScope();
  WritePathScope(const WritePathScope&) = delete;
  WritePathScope& operator=(const WritePathScope&) = delete;
};
// One level: the entry under key (a table key, an array index, a member name); isKey
// when the key itself is being written.
struct WritePathStep {
  WritePathStep(const HSQOBJECT& key, bool isKey);
  ~WritePathStep();
  WritePathStep(const WritePathStep&) = delete;
  WritePathStep& operator=(const WritePathStep&) = delete;
};
// "universe.worlds[3].seed", or "a key of universe.worlds" while a key is written.
void write_path_text(char* out, int size);

// Writes a null, bool, integer, float or string; false for other types. An integer
// is saved as 32 bits: [-2^31, 2^32) as its 32-bit pattern (colours 0xAARRGGBB read
// back as negative numbers); anything else is an error naming the value's place.
bool write_scalar(SQVM* vm, const HSQOBJECT& obj, OutputStream& out);
// Pushes the payload of a scalar tag; false (nothing read) for other tags.
bool read_scalar(uint8_t tag, InputStream& in, SQVM* vm);
// Element or entry count of a container; an entry's stack needs are reserved by the caller.
uint32_t read_count(InputStream& in);

[[noreturn]] void throw_write(const char* format, ...) __attribute__((format(printf, 1, 2)));
[[noreturn]] void throw_read(InputStream& in, const char* format, ...) __attribute__((format(printf, 2, 3)));
[[noreturn]] void throw_read_at(int32_t pos, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Room for n more values on the VM's stack; throws (reading: with the stream's
// position) when the stack cannot grow, since pushes past it are not checked.
void reserve_for_write(SQVM* vm, SQInteger n);
void reserve_for_read(SQVM* vm, SQInteger n, InputStream& in);

// Table creation hint for a count from a file: never more than a modest preallocation.
inline SQInteger table_hint(uint32_t n) { return n < 1024 ? SQInteger(n) : 1024; }

// Writes the container pushed on top of vm: its tag, its count, then each table key
// and each value through element(const HSQOBJECT&). A table's count is patched last.
template <class Element>
void write_container_body(SQVM* vm, bool table, OutputStream& out, Element element) {
  int countPos = 0;
  out.writeByte(table ? SDT_TABLE : SDT_ARRAY);
  if (table) {
    countPos = out.getPos();
    out.writeInt(0);
  } else {
    out.writeInt(int32_t(sq_getsize(vm, -1)));
  }
  int32_t count = 0;
  sq_pushnull(vm);
  while (SQ_SUCCEEDED(sq_next(vm, -2))) {
    HSQOBJECT key, value;
    sq_getstackobj(vm, -2, &key);
    sq_getstackobj(vm, -1, &value);
    if (table) {
      WritePathStep step(key, true);
      element(key);
    }
    {
      WritePathStep step(key, false);
      element(value);
    }
    ++count;
    sq_pop(vm, 2);
  }
  if (table) {
    int end = out.getPos();
    out.seekTo(countPos);
    out.writeInt(count);
    out.seekTo(end);
  }
}

// Reads an array or table after its tag and pushes it; created() runs once the empty
// container is on the stack, element() pushes each key and value in turn.
template <class Created, class Element>
void read_container_body(InputStream& in, SQVM* vm, bool array, Created created, Element element) {
  uint32_t n = read_count(in);
  if (array) {
    // Grown as elements arrive: a corrupt count cannot preallocate.
    sq_newarray(vm, 0);
    created();
    for (uint32_t i = 0; i < n; ++i) {
      element();
      sq_arrayappend(vm, -2);
    }
  } else {
    sq_newtableex(vm, table_hint(n));
    created();
    for (uint32_t i = 0; i < n; ++i) {
      element();
      element();
      if (SQ_FAILED(sq_newslot(vm, -3, SQFalse))) throw_read(in, "invalid Squirrel table key");
    }
  }
}

}  // namespace sqdata
