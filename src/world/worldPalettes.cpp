// The colour palettes of the world script: "gen/palettes.csv" read into the root
// slot `world_palettes` (one table per palette, keyed by the column names), its
// number format and its file stamp.
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/paths.h"
#include "world/worldScript.h"

using sqbind::SqObject;
using sqbind::SquirrelError;

static const char PALETTES_FILE[] = "gen/palettes.csv";

// As the C library's strtoul reads it with a 32-bit unsigned long: optional sign,
// then decimal, 0x hexadecimal or leading-zero octal digits; beyond 32 bits the
// result is 0xFFFFFFFF; a minus sign negates modulo 2^32.
bool parse_palette_value(const char* text, int32_t& value) {
  const char* s = text;
  while (std::isspace(static_cast<unsigned char>(*s))) ++s;
  bool negative = false;
  if (*s == '+' || *s == '-') negative = *s++ == '-';
  if (!std::isdigit(static_cast<unsigned char>(*s))) return false;
  errno = 0;
  char* end = nullptr;
  unsigned long long magnitude = std::strtoull(s, &end, 0);
  uint32_t bits;
  if (errno == ERANGE || magnitude > 0xFFFFFFFFull)
    bits = 0xFFFFFFFFu;
  else
    bits = negative ? uint32_t(0u - uint32_t(magnitude)) : uint32_t(magnitude);
  value = int32_t(bits);
  return true;
}

namespace {

bool is_separator(char c) { return c == ',' || c == ';' || c == '\r' || c == '\n'; }

// The next token of a line; runs of separators count as one.
bool next_token(const char*& p, std::string& token) {
  while (*p && is_separator(*p)) ++p;
  if (!*p) return false;
  const char* start = p;
  while (*p && !is_separator(*p)) ++p;
  token.assign(start, size_t(p - start));
  return true;
}

// One whole line, however long; false at the end of the file.
bool read_line(std::FILE* f, std::string& line) {
  line.clear();
  char buffer[1024];
  while (std::fgets(buffer, sizeof(buffer), f)) {
    line += buffer;
    if (!line.empty() && line.back() == '\n') return true;
  }
  return !line.empty();
}

struct PaletteFile {
  std::FILE* f;
  explicit PaletteFile(const char* path) : f(std::fopen(path, "rb")) {}
  ~PaletteFile() {
    if (f) std::fclose(f);
  }
};

}  // namespace

void load_world_palettes(SQVM* vm) {
  TempString<260> path = make_full_path(PALETTES_FILE);
  world_palettes_stamp = get_file_time(path);
  PaletteFile file(path);
  TempString<300> text;
  if (!file.f) throw SquirrelError(text.format("can't open %s", path.str));
  read_world_palettes(vm, file.f, path);
}

void read_world_palettes(SQVM* vm, std::FILE* f, const char* path) {
  TempString<300> text;
  std::string line, token;
  if (!read_line(f, line)) throw SquirrelError(text.format("error reading %s", path));

  DynArray<TempString<260>> columns;
  for (const char* p = line.c_str(); next_token(p, token);)
    columns.push_back().format("%.259s", token.c_str());

  SqObject palettes = sqbind::newTable(vm, 50);
  sqbind::setGlobal(vm, "world_palettes", palettes);
  if (columns.num == 0) return;

  while (read_line(f, line)) {
    if (line[0] == '#') continue;
    const char* p = line.c_str();
    if (!next_token(p, token)) continue;
    SqObject palette = sqbind::newTable(vm, columns.num);
    palette.newSlot(columns[0].str, token.c_str());
    palettes.newSlot(token.c_str(), palette);
    for (int i = 1; i < columns.num && next_token(p, token); ++i) {
      int32_t value;
      if (parse_palette_value(token.c_str(), value)) palette.newSlot(columns[i].str, int(value));
    }
  }
}

bool palettes_file_changed() { return get_file_time(make_full_path(PALETTES_FILE)) != world_palettes_stamp; }
