// The settings file "settings.cfg" in the per-user folder: key=value lines read
// lazily into an ordered list, typed getters and setters, and the write-back.
// ConfigNode offers the same line syntax for any file.
#pragma once
#include "cont/zu_dynArray.h"
#include "misc/zu_utils.h"

struct AppConfigEntry {
  char* name = nullptr;
  char* value = nullptr;
  int nameLen = 0;
  int valueLen = 0;
};

bool get_config_str(const char* name, char* buffer, int size);
bool get_config_int(const char* name, int& v);
bool get_config_bool(const char* name, bool& v);
bool get_config_float(const char* name, float& v);
// False, and nothing changed, for a value with a line break or a name the file could
// not give back (a blank, "=", a line break, a leading "//", the version key).
bool set_config_str(const char* name, const char* value, int len = -1);
bool set_config_int(const char* name, int v);
bool set_config_bool(const char* name, bool b);
bool set_config_float(const char* name, float f);
bool flush_app_config();
// Forgets the settings in memory; the next access reads the file again.
void free_app_config();

// Scans key=value text; calls add(name, nameLen, value, valueLen, ctx) per entry.
void parse_config_text(const char* text, int length,
                       void (*add)(void* ctx, const char* name, int nameLen, const char* value, int valueLen),
                       void* ctx);

class ConfigNode {
 public:
  struct Entry {
    String name;
    String value;
  };
  DynArray<Entry> entries;

  ConfigNode() = default;
  ~ConfigNode() { clear(); }
  void clear() { entries.free(); }
  void parse(const char* text, int length);
  bool load(const char* path);
  static ConfigNode* fromFile(const char* path);
  int findEntry(const char* name) const;
  bool hasValue(const char* name) const { return findEntry(name) != -1; }
  const char* getStr(const char* name, const char* def) const;
  int getInt(const char* name, int def) const;
  double getFloat(const char* name, double def) const;

  static void* operator new(size_t size);
  static void operator delete(void* p);
};
