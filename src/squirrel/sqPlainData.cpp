// Plain script data: the writer and reader of the tagged encoding (tags 0..6) and the
// scalar and error pieces the script-state serialisation builds on.
#include "squirrel/sqPlainData.h"

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "squirrel/sqVM.h"

using sqbind::SqObject;

namespace sqdata {

void throw_write(const char* format, ...) {
  // Longer messages are cut to 511 characters. The -1 stands in for a stream position, which write
  // errors do not carry.
  char text[512];
  va_list ap;
  va_start(ap, format);
  std::vsnprintf(text, sizeof(text), format, ap);
  va_end(ap);
  throw OutputStream::Exception(text, -1);
}

static void vthrow_read(int32_t pos, const char* format, va_list ap) {
  char text[512];
  std::vsnprintf(text, sizeof(text), format, ap);
  throw InputStream::Exception(text, pos);
}

void throw_read(InputStream& in, const char* format, ...) {
  // The position is taken when the error is raised, so it lies after the bytes already consumed,
  // such as the tag just read. throw_read_at serves callers that noted an earlier position.
  int32_t pos = in.getPos();
  va_list ap;
  va_start(ap, format);
  vthrow_read(pos, format, ap);
  va_end(ap);
  __builtin_unreachable();
}

void throw_read_at(int32_t pos, const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  vthrow_read(pos, format, ap);
  va_end(ap);
  __builtin_unreachable();
}

// Turns a failed stack growth into the stream's own exception type, so callers of the writer see
// it like other write errors. reserve_for_read does the same for the reader.
void reserve_for_write(SQVM* vm, SQInteger n) {
  if (SQ_FAILED(sqbind::reserve_stack(vm, n))) throw_write("Squirrel stack overflow");
}

void reserve_for_read(SQVM* vm, SQInteger n, InputStream& in) {
  if (SQ_FAILED(sqbind::reserve_stack(vm, n))) throw_read(in, "Squirrel stack overflow");
}

// ---- the write path ----

namespace {

struct PathStep {
  HSQOBJECT key;  // held by the container being written while its step is listed
  // Set when the key itself is being written and not the value stored under it.
  bool isKey;
};
std::vector<PathStep> write_path;
const char* write_path_root = nullptr;

bool is_identifier(const char* s) {
  // The cast to uint8_t matters: the ctype functions are undefined for negative char values, which
  // bytes above 127 can be.
  if (!*s || std::isdigit(uint8_t(*s))) return false;
  for (; *s; ++s)
    if (!std::isalnum(uint8_t(*s)) && *s != '_') return false;
  return true;
}

void append_step(std::string& text, const HSQOBJECT& key) {
  // String keys are cut to 80 bytes, so the longest form, with brackets, quotes and terminator,
  // takes 85 bytes and fits.
  char buf[96];
  switch (key._type) {
    case OT_STRING: {
      const char* k = sq_objtostring(&key);
      if (is_identifier(k))
        std::snprintf(buf, sizeof(buf), ".%.80s", k);
      else
        std::snprintf(buf, sizeof(buf), "[\"%.80s\"]", k);
      break;
    }
    case OT_INTEGER: std::snprintf(buf, sizeof(buf), "[%lld]", (long long)sq_objtointeger(&key)); break;
    case OT_FLOAT: std::snprintf(buf, sizeof(buf), "[%g]", double(sq_objtofloat(&key))); break;
    case OT_BOOL: std::snprintf(buf, sizeof(buf), "[%s]", sq_objtobool(&key) ? "true" : "false"); break;
    default: std::snprintf(buf, sizeof(buf), "[?]"); break;
  }
  text += buf;
}

}  // namespace

// Only the outermost scope names the root and clears the shared path. A scope opened during a
// running write leaves both alone, so its name is ignored and its steps extend the outer path.
WritePathScope::WritePathScope(const char* name) : outermost(write_path_root == nullptr) {
  if (!outermost) return;
  write_path_root = name ? name : "value";
  write_path.clear();
}

WritePathScope::~WritePathScope() {
  if (!outermost) return;
  write_path_root = nullptr;
  write_path.clear();
}

WritePathStep::WritePathStep(const HSQOBJECT& key, bool isKey) { write_path.push_back(PathStep{key, isKey}); }
// The pop also runs while an exception unwinds, so the path stays balanced, but a message that
// names the place has to be built before the throw.
WritePathStep::~WritePathStep() { write_path.pop_back(); }

void write_path_text(char* out, int size) {
  std::string text = write_path_root ? write_path_root : "value";
  // Under the root "cfg", the steps "items" and 2 give cfg.items[2]. If the last step is a key, it
  // is left out and the text becomes "a key of cfg.items".
  bool key = !write_path.empty() && write_path.back().isKey;
  size_t n = write_path.size() - (key ? 1 : 0);
  for (size_t i = 0; i < n; ++i) append_step(text, write_path[i].key);
  if (key) text = "a key of " + text;
  std::snprintf(out, size_t(size), "%s", text.c_str());
}

// Returns false with nothing written when obj is not a scalar, so the caller can still choose its
// own tag.
bool write_scalar(SQVM* vm, const HSQOBJECT& obj, OutputStream& out) {
  switch (obj._type) {
    case OT_NULL:
      out.writeByte(SDT_NULL);
      return true;
    case OT_BOOL:
      out.writeByte(SDT_BOOL);
      out.writeByte(sq_objtobool(&obj) ? 1 : 0);
      return true;
    case OT_INTEGER: {
      SQInteger i = sq_objtointeger(&obj);
      // The range covers both signed and unsigned 32-bit values, -2147483648 to 4294967295. The
      // upper half shares its bits with negative numbers: 4294967295 is stored just like -1.
      // 4294967296 is refused.
      if (i < -(SQInteger(1) << 31) || i >= (SQInteger(1) << 32)) {
        char place[400];
        write_path_text(place, sizeof(place));
        throw_write("integer %lld does not fit in 32 bits at %s", (long long)i, place);
      }
      out.writeByte(SDT_INTEGER);
      out.writeInt(int32_t(uint32_t(uint64_t(i))));
      return true;
    }
    case OT_FLOAT:
      out.writeByte(SDT_FLOAT);
      out.writeFloat(sq_objtofloat(&obj));
      return true;
    case OT_STRING: {
      sqbind::StackRestore restore(vm);
      reserve_for_write(vm, 2);
      // The size and text are read through the stack, so strings need a VM here, while the other
      // scalars do not touch it.
      sq_pushobject(vm, obj);
      SQInteger len = sq_getsize(vm, -1);
      const SQChar* s = nullptr;
      sq_getstring(vm, -1, &s);
      // Checked before the tag goes out, so a refused string leaves no partial record behind.
      if (len < 0 || len > INT32_MAX) throw_write("Squirrel string too long");
      out.writeByte(SDT_STRING);
      out.writeInt(int32_t(uint32_t(len)));
      if (len) out.write(s, int(len));
      return true;
    }
    default:
      return false;
  }
}

// Counts are read as unsigned, so a stored -1 becomes 4294967295 and fails an upper limit instead
// of passing as a negative number.
uint32_t read_count(InputStream& in) { return uint32_t(in.readInt()); }

// The bytes go through the VM's scratch buffer, grown only as data arrives, so that
// a corrupt length cannot ask for more memory than the stream holds.
static void read_string(InputStream& in, SQVM* vm) {
  uint32_t len = read_count(in);
  if (len > uint32_t(INT32_MAX)) throw_read(in, "Squirrel string too long");
  SQInteger have = 0;
  SQChar* buf = nullptr;
  while (have < SQInteger(len)) {
    SQInteger chunk = SQInteger(len) - have;
    // A length of 150000 arrives in chunks of 65536, 65536 and 18928 bytes. Growing the scratch
    // buffer keeps its contents but may move it, so buf is fetched again in each round.
    if (chunk > 65536) chunk = 65536;
    buf = sq_getscratchpad(vm, have + chunk);
    in.read(buf + have, int(chunk));
    have += chunk;
  }
  // The explicit length keeps zero bytes inside the string. With a zero length the loop did not
  // run and buf is still null.
  sq_pushstring(vm, len ? buf : "", SQInteger(len));
}

// The caller has already consumed the tag. True means exactly one value was pushed; false means
// nothing was read or pushed.
bool read_scalar(uint8_t tag, InputStream& in, SQVM* vm) {
  switch (tag) {
    case SDT_NULL:
      sq_pushnull(vm);
      return true;
    case SDT_BOOL:
      sq_pushbool(vm, in.readByte() ? SQTrue : SQFalse);
      return true;
    case SDT_STRING:
      read_string(in, vm);
      return true;
    case SDT_INTEGER:
      sq_pushinteger(vm, SQInteger(in.readInt()));
      return true;
    case SDT_FLOAT:
      sq_pushfloat(vm, in.readFloat());
      return true;
    default:
      return false;
  }
}

}  // namespace sqdata

using namespace sqdata;

// ---- writing ----

static void write_plain(SQVM* vm, const HSQOBJECT& obj, OutputStream& out, int depth) {
  if (write_scalar(vm, obj, out)) return;
  if (obj._type != OT_ARRAY && obj._type != OT_TABLE)
    throw_write("unsupported Squirrel data type %X", unsigned(obj._type));
  // The outermost value has depth 0, so at most SCRIPT_DATA_MAX_DEPTH containers can be nested.
  // This check also ends the recursion for a table or array that contains itself. Scalars returned
  // above and are not limited.
  if (depth >= SCRIPT_DATA_MAX_DEPTH) throw_write("Squirrel data nested too deeply");

  sqbind::StackRestore restore(vm);
  // Each nesting level reserves its own room, because the containers of the outer levels are still
  // on the stack.
  reserve_for_write(vm, 8);
  sq_pushobject(vm, obj);
  write_container_body(vm, obj._type == OT_TABLE, out,
                       [&](const HSQOBJECT& o) { write_plain(vm, o, out, depth + 1); });
}

void save_data(const SqObject& value, OutputStream& out, const char* name) {
  WritePathScope scope(name);
  // Null, booleans and numbers can be written from a handle without a VM; these three types need
  // one to be read.
  if (!value.vm && (value.isArray() || value.isTable() || value.isString()))
    throw_write("Squirrel value without a VM");
  write_plain(value.vm, value.object, out, 0);
}

// ---- reading ----

static void read_plain(InputStream& in, SQVM* vm, int depth) {
  uint8_t tag = uint8_t(in.readByte());
  if (read_scalar(tag, in, vm)) return;
  if (tag != SDT_ARRAY && tag != SDT_TABLE) throw_read(in, "unknown Squirrel data type");
  // The same limit as in write_plain, so nesting the writer accepts is accepted here, and corrupt
  // input cannot recurse without end.
  if (depth >= SCRIPT_DATA_MAX_DEPTH) throw_read(in, "Squirrel data nested too deeply");
  reserve_for_read(vm, 8, in);
  read_container_body(in, vm, tag == SDT_ARRAY, [] {}, [&] { read_plain(in, vm, depth + 1); });
}

void read_plain_data(InputStream& in, SQVM* vm) {
  // Success leaves one new value on top. A failure deep inside can leave half-built containers of
  // several levels, so the height is restored before the exception goes on.
  SQInteger top = sq_gettop(vm);
  try {
    read_plain(in, vm, 0);
  } catch (...) {
    sq_settop(vm, top);
    throw;
  }
}

SqObject load_data(InputStream& in, SQVM* vm) {
  read_plain_data(in, vm);
  SqObject o;
  // The handle must take its reference before the pop, which removes the stack's own.
  o.fromStack(vm, -1);
  sq_pop(vm, 1);
  return o;
}
