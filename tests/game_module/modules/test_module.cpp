// A stand-in for gameobj.so in the link tests: any function name resolves (but one,
// in one variant), the class tables are slots of a static array, and link_gui counts.
#include <cstring>

namespace {
// The other build's tables lie elsewhere even when it is loaded at the same address.
#if GM_VARIANT_OTHER
constexpr int first_table = 64;
#else
constexpr int first_table = 0;
#endif
char tables[first_table + 91];
void* table_list[91];
void any_function() {}
}  // namespace

extern "C" {
__attribute__((visibility("default"))) int link_gui_calls = 0;

static void link_gui() { ++link_gui_calls; }

__attribute__((visibility("default"))) void* get_gameobj_func_by_name(const char* name) {
#if GM_VARIANT_MISSING
  if (std::strcmp(name, "create_player") == 0) return nullptr;
#endif
  if (std::strcmp(name, "link_gui") == 0) return reinterpret_cast<void*>(&link_gui);
  return reinterpret_cast<void*>(&any_function);
}

__attribute__((visibility("default"))) void** get_gameobj_vtables(int* count) {
  for (int i = 0; i < 91; ++i) table_list[i] = &tables[first_table + i];
#if GM_VARIANT_COUNT90
  *count = 90;
#else
  *count = 91;
#endif
  return table_list;
}
}
