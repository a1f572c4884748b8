// Settings entries, the key=value scanner shared with ConfigNode, and the
// write-back of "settings.cfg" through a temporary file renamed over the old one.
#include "core/appConfig.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/paths.h"
#include "system/system.h"

// Holds the settings as a list of name and value texts, read from disk on first use. The typed
// getters convert the stored text at each call, the setters format into text and change only the
// list, and nothing reaches the disk until flush_app_config. ConfigNode objects fill their own
// entries through the same scanner and share none of this state. The scanner passes pieces of the
// text by pointer and length, without terminators, so both receivers copy them.
static DynArray<AppConfigEntry> config_entries;
// Set as soon as a load is tried, even if it fails, so a missing file is not looked for at every
// lookup.
static bool config_loaded = false;
// Cleared by each accepted set, which tells flush_app_config that there is something to write.
static bool config_clean = false;

static bool is_blank(char c) { return c == ' ' || c == '\t'; }
static bool is_eol(char c) { return c == '\r' || c == '\n'; }

// Calls add for each key=value pair, in file order and with duplicates kept. "  volume = 0.5  "
// gives "volume" and "0.5"; blanks inside a value stay. Two slashes start a comment only where a
// key could start, so "path=a//b" keeps its whole value. The text needs no terminator, as every
// read is checked against end.
void parse_config_text(const char* text, int length,
                       void (*add)(void*, const char*, int, const char*, int), void* ctx) {
  const char* p = text;
  const char* end = text + (length > 0 ? length : 0);
  auto at_comment = [&](const char* q) { return q + 1 < end && q[0] == '/' && q[1] == '/'; };
  while (p < end) {
    while (p < end && is_blank(*p)) ++p;
    if (p >= end) break;
    if (!is_eol(*p) && !at_comment(p)) {
      const char* key = p;
      while (p < end && !is_blank(*p) && !is_eol(*p) && *p != '=') ++p;
      int keyLen = int(p - key);
      while (p < end && is_blank(*p)) ++p;
      if (p < end && *p == '=') {
        ++p;
        while (p < end && is_blank(*p)) ++p;
        const char* value = p;
        while (p < end && !is_eol(*p)) ++p;
        const char* vend = p;
        while (vend > value && is_blank(vend[-1])) --vend;
        // The version line that flush_app_config writes is not a setting and is not passed on.
        if (!(keyLen == 16 && std::memcmp(key, "_CONFIG_VERSION_", 16) == 0))
          add(ctx, key, keyLen, value, int(vend - value));
      } else {
        // For example "foo bar=1" drops "foo" and goes on to read bar=1.
        continue;  // the key is dropped; scanning resumes at this character
      }
    }
    if (at_comment(p)) {
      while (p < end && !is_eol(*p)) ++p;
    }
    while (p < end && is_eol(*p)) ++p;
  }
}

// Adds a terminator that len does not count; the caller owns the copy and releases it with dlfree.
static char* copy_text(const char* s, int len) {
  char* c = static_cast<char*>(dlmalloc(size_t(len) + 1));
  if (len > 0) std::memcpy(c, s, size_t(len));
  c[len] = 0;
  return c;
}

static void free_entry(AppConfigEntry& e) {
  dlfree(e.name);
  dlfree(e.value);
  e.name = e.value = nullptr;
}

static void add_app_entry(void*, const char* name, int nameLen, const char* value, int valueLen) {
  AppConfigEntry& e = config_entries.push_back();
  e.name = copy_text(name, nameLen);
  e.nameLen = nameLen;
  e.value = copy_text(value, valueLen);
  e.valueLen = valueLen;
}

// Changes not yet flushed are lost. With both flags reset, the next lookup reads the file again.
void free_app_config() {
  for (auto& e : config_entries) free_entry(e);
  config_entries.free();
  config_loaded = false;
  config_clean = false;
}

// Reads the whole file; false when it cannot be opened or fully read.
static bool read_whole_file(const char* path, DynArray<char>& out) {
  FILE* f = std::fopen(path, "rb");
  if (!f) return false;
  bool ok = std::fseek(f, 0, SEEK_END) == 0;
  long size = ok ? std::ftell(f) : -1;
  // A size below INT_MAX leaves room for the terminator in the array's int count.
  ok = ok && size >= 0 && size < INT_MAX && std::fseek(f, 0, SEEK_SET) == 0;
  if (ok) {
    out.resize(int(size) + 1);
    ok = std::fread(out.data, 1, size_t(size), f) == size_t(size);
    out[int(size)] = 0;
  }
  std::fclose(f);
  return ok;
}

static void load_app_config() {
  config_loaded = true;
  DynArray<char> text;
  if (!read_whole_file(get_appdata_folder_path("settings.cfg"), text)) {
    // Marked as unsaved, so that the next flush creates the missing file even if nothing was set.
    config_clean = false;
    return;
  }
  for (auto& e : config_entries) free_entry(e);
  config_entries.clear();
  parse_config_text(text.data, text.size() - 1, add_app_entry, nullptr);
  config_clean = true;
}

// The first match wins, so a later duplicate in the file is never seen. The pointer holds only
// until an entry is added, since the array may then move.
static AppConfigEntry* find_app_entry(const char* name) {
  if (!config_loaded) load_app_config();
  int len = int(std::strlen(name));
  for (auto& e : config_entries)
    if (e.nameLen == len && std::memcmp(e.name, name, size_t(len)) == 0) return &e;
  return nullptr;
}

bool get_config_str(const char* name, char* buffer, int size) {
  AppConfigEntry* e = find_app_entry(name);
  // The value must fit with its terminator, or the buffer is left untouched: a value of 63
  // characters needs a size of 64.
  if (!e || size < e->valueLen + 1) return false;
  std::memcpy(buffer, e->value, size_t(e->valueLen) + 1);
  return true;
}

// strtol with base 0, kept to 32 bits; false when no digits were read.
static bool parse_int32(const char* s, int& v) {
  char* end;
  errno = 0;
  // Base 0 reads "0x10" as 16 and "010" as 8, and text after the digits is ignored.
  long long n = std::strtoll(s, &end, 0);
  if (end == s) return false;
  // "3000000000" becomes 2147483647 rather than wrapping to a negative number.
  if (n > INT_MAX) n = INT_MAX;
  if (n < INT_MIN) n = INT_MIN;
  v = int(n);
  return true;
}

bool get_config_int(const char* name, int& v) {
  char buf[64];
  if (!get_config_str(name, buf, sizeof(buf))) return false;
  return parse_int32(buf, v);
}

// Reads a number, so a value such as "true" has no digits and returns false with v unchanged.
bool get_config_bool(const char* name, bool& v) {
  int n;
  if (!get_config_int(name, n)) return false;
  v = n != 0;
  return true;
}

bool get_config_float(const char* name, float& v) {
  char buf[64];
  if (!get_config_str(name, buf, sizeof(buf))) return false;
  char* end;
  double d = std::strtod(buf, &end);
  if (end == buf) return false;
  v = float(d);
  return true;
}

// A name or value that the file could not give back as one entry: a line break would
// start a new line (another key), and a name stops at a blank or "=".
static bool storable(const char* name, const char* value, int len) {
  if (!name || (name[0] == '/' && name[1] == '/')) return false;
  // The scanner skips this key, so a setting stored under it would be gone after the next load.
  if (std::strlen(name) == 16 && std::memcmp(name, "_CONFIG_VERSION_", 16) == 0) return false;
  for (const char* p = name; *p; ++p)
    if (is_blank(*p) || is_eol(*p) || *p == '=') return false;
  for (int i = 0; i < len; ++i)
    if (is_eol(value[i]) || value[i] == 0) return false;
  return true;
}

bool set_config_str(const char* name, const char* value, int len) {
  if (!value) value = "";
  if (len < 0) len = int(std::strlen(value));
  if (!storable(name, value, len)) return false;
  // The lookup also loads the file on first use, so the new value is laid over the file's entries;
  // a load after the set would free it.
  AppConfigEntry* e = find_app_entry(name);
  if (e) {
    // Copied before the old value is freed, because the caller's text may point into it.
    char* nv = copy_text(value, len);
    dlfree(e->value);
    e->value = nv;
    e->valueLen = len;
  } else {
    add_app_entry(nullptr, name, int(std::strlen(name)), value, len);
  }
  config_clean = false;
  return true;
}

bool set_config_int(const char* name, int v) {
  char buf[32];
  std::snprintf(buf, sizeof(buf), "%d", v);
  return set_config_str(name, buf);
}

bool set_config_bool(const char* name, bool b) { return set_config_str(name, b ? "1" : "0"); }

// "%g" keeps six significant digits, so 0.123456789 is stored as "0.123457".
bool set_config_float(const char* name, float f) {
  char buf[64];
  std::snprintf(buf, sizeof(buf), "%g", double(f));
  return set_config_str(name, buf);
}

bool flush_app_config() {
  // A flush before any get or set reads the file first: writing an empty list over it
  // would lose every setting.
  if (!config_loaded) load_app_config();
  if (config_clean) return true;
  config_clean = true;
  TempString<260> path = get_appdata_folder_path("settings.cfg");
  TempString<260> temp;
  // An empty path or a temporary name that cannot be formed ends the flush before any folder or
  // file is touched.
  if (!path.str[0] || !temp.tryFormat("%s.tmp", path.c_str())) return false;
  sys::make_directory(get_appdata_folder_path(""));
  FILE* f = std::fopen(temp, "w");
  if (!f) return false;
  bool ok = std::fputs("// Game settings\n_CONFIG_VERSION_=1\n\n", f) >= 0;
  for (int i = 0; ok && i < config_entries.size(); ++i) {
    const AppConfigEntry& e = config_entries[i];
    ok = std::fwrite(e.name, 1, size_t(e.nameLen), f) == size_t(e.nameLen) && std::fputc('=', f) != EOF &&
         std::fwrite(e.value, 1, size_t(e.valueLen), f) == size_t(e.valueLen) && std::fputc('\n', f) != EOF;
  }
  // fclose writes out what is still buffered, so a full disk may show only here. It stands first
  // in the expression so that the file is closed even after a failed write.
  ok = (std::fclose(f) == 0) && ok;
  // The old file is replaced only by a complete new one.
  if (!ok || !sys::rename_file(temp, path)) {
    sys::remove_file(temp);
    return false;
  }
  debug("app config saved");
  return true;
}

static void add_node_entry(void* ctx, const char* name, int nameLen, const char* value, int valueLen) {
  ConfigNode::Entry& e = static_cast<ConfigNode*>(ctx)->entries.push_back();
  e.name.set(name, nameLen);
  e.value.set(value, valueLen);
}

// Adds to the entries already present; as findEntry returns the first match, earlier text takes
// precedence over later text.
void ConfigNode::parse(const char* text, int length) { parse_config_text(text, length, add_node_entry, this); }

bool ConfigNode::load(const char* path) {
  DynArray<char> text;
  if (!read_whole_file(path, text)) return false;
  parse(text.data, text.size() - 1);
  return true;
}

// The caller owns the node and deletes it; null means the file could not be read, while an empty
// file gives a node without entries.
ConfigNode* ConfigNode::fromFile(const char* path) {
  ConfigNode* node = new ConfigNode;
  if (!node->load(path)) {
    delete node;
    return nullptr;
  }
  return node;
}

int ConfigNode::findEntry(const char* name) const {
  for (int i = 0; i < entries.size(); ++i)
    if (std::strcmp(entries[i].name.c_str(), name) == 0) return i;
  return -1;
}

// The result points into the entry, or is def itself, so it is valid only while the entries stay
// unchanged.
const char* ConfigNode::getStr(const char* name, const char* def) const {
  int i = findEntry(name);
  return i < 0 ? def : entries[i].value.c_str();
}

// def is returned for a missing name and also for a value without digits; numbers out of range are
// clamped as in parse_int32.
int ConfigNode::getInt(const char* name, int def) const {
  int i = findEntry(name);
  int v;
  if (i < 0 || !parse_int32(entries[i].value.c_str(), v)) return def;
  return v;
}

double ConfigNode::getFloat(const char* name, double def) const {
  int i = findEntry(name);
  if (i < 0) return def;
  const char* s = entries[i].value.c_str();
  char* end;
  double d = std::strtod(s, &end);
  return end == s ? def : d;
}

// Nodes come from the general allocator, so they must be released through the matching operator
// delete, not with the C library's free.
void* ConfigNode::operator new(size_t size) { return dlmalloc(size); }
void ConfigNode::operator delete(void* p) { dlfree(p); }
