// The settings file "settings.cfg" and ConfigNode text: scanned, read back through
// the typed getters, changed and written back.
#include <cstdint>
#include <string>

#include "core/appConfig.h"
#include "fuzz_env.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  qmfuzz::enter_temp_folders("appConfig");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1 << 20)) return 0;
  const char* text = reinterpret_cast<const char*>(data);

  ConfigNode node;
  node.parse(text, int(size));
  for (int i = 0; i < node.entries.size() && i < 16; ++i) {
    const char* name = node.entries[i].name.c_str();
    node.getStr(name, "");
    node.getInt(name, 0);
    node.getFloat(name, 0);
  }

  // The settings proper, read lazily from their file.
  qmfuzz::write_file(std::string(get_appdata_folder_path("settings.cfg").c_str()), data, size);
  free_app_config();
  char buffer[64];
  int n;
  bool b;
  float f;
  for (int i = 0; i < node.entries.size() && i < 16; ++i) {
    const char* name = node.entries[i].name.c_str();
    get_config_str(name, buffer, sizeof(buffer));
    get_config_int(name, n);
    get_config_bool(name, b);
    get_config_float(name, f);
  }
  set_config_int("fuzz_count", int(size));
  flush_app_config();
  free_app_config();
  return 0;
}
