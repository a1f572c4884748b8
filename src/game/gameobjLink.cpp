// Loading gameobj.so from the program folder, linking its named functions and class
// tables (re-pointing live objects at the new tables), unlinking, and swapping in a
// freshly built gameobj_new.so while the game runs.
#include "game/gameobjLink.h"

#include <cstring>

#include "core/crashReport.h"
#include "core/debug.h"
#include "core/paths.h"
#include "gameobj_api/gameobjApi.h"
#include "gui/guiRuntime.h"
#include "system/system.h"

void* gameobj_module = nullptr;
char gameobj_dll_path[260] = "";
DynArray<FileStamp> gameobj_sources;
char gameobj_src_dir[260] = "";
char gameobj_root_source[260] = "";
FILE* rebuild_pipe = nullptr;
int64_t rebuild_start_time = 0;
bool force_gameobj_reload = false;

static const char* const GAMEOBJ_FILE = "gameobj.so";
static const char* const GAMEOBJ_NEW_FILE = "gameobj_new.so";

void init_gameobj_dll(const char* src_dir, const char* root_name) {
  unload_gameobj_dll_and_sources();
  const int BS = 260;
  int l = src_dir ? int(std::strlen(src_dir)) : 0;
  G_ASSERT(l<BS);
  std::memcpy(gameobj_src_dir, src_dir ? src_dir : "", size_t(l) + 1);
  l += root_name ? int(std::strlen(root_name)) : 0;
  G_ASSERT(l<BS);
  std::snprintf(gameobj_root_source, sizeof(gameobj_root_source), "%s%s", gameobj_src_dir, root_name ? root_name : "");
  if (!load_gameobj_dll(GAMEOBJ_FILE)) fatal("can't load %s", GAMEOBJ_FILE);
  scan_gameobj_sources(gameobj_root_source);
}

bool load_gameobj_dll(const char* name) {
  std::snprintf(gameobj_dll_path, sizeof(gameobj_dll_path), "%s", make_full_path(name).c_str());
  gameobj_module = load_library(gameobj_dll_path);
  if (!gameobj_module) {
    debug("can't load %s: %s", gameobj_dll_path, sys::library_error());
    return false;
  }
  symhlp_load(gameobj_dll_path, 0, 0);
  link_gameobj_dll(gameobj_module);
  return true;
}

static inline void*& table_of(BaseObject* obj) { return *reinterpret_cast<void**>(obj); }

// Live objects still hold the tables of the unloaded module until the loop below
// re-points them, so the dynamic-type check of -fsanitize=vptr cannot apply here.
__attribute__((no_sanitize("vptr"))) void link_gameobj_dll(void* module) {
  auto by_name = reinterpret_cast<GetGameobjFuncByName>(get_proc_address(module, "get_gameobj_func_by_name"));
  auto vtables = reinterpret_cast<GetGameobjVtables>(get_proc_address(module, "get_gameobj_vtables"));
  if (!by_name || !vtables) fatal("invalid %s", GAMEOBJ_FILE);

  for (int i = 0; i < GAMEOBJ_FUNC_COUNT; ++i) {
    void* f = by_name(gameobj_func_names[i]);
    if (!f) fatal("no \"%s\" function in %s", gameobj_func_names[i], GAMEOBJ_FILE);
    gameobj_funcs[i] = f;
  }

  int count = 0;
  void** tables = vtables(&count);
  if (count != GAMEOBJ_CLASS_COUNT || !tables) fatal("gameobj classes changed, need restart");

  // An object may stand in several lists: the mark makes it move once.
  for (DynArray<BaseObject*>* list : gameobj_lists)
    for (BaseObject* obj : *list) {
      if (obj->flags & BaseObject::RELINK_MARK) continue;
      obj->flags |= BaseObject::RELINK_MARK;
      int i = 1;
      while (i < GAMEOBJ_CLASS_COUNT && gameobj_class_vtables[i] != table_of(obj)) ++i;
      if (i >= GAMEOBJ_CLASS_COUNT) fatal("cannot find object vtable");
      table_of(obj) = tables[i];
    }
  for (DynArray<BaseObject*>* list : gameobj_lists)
    for (BaseObject* obj : *list) obj->flags &= ~BaseObject::RELINK_MARK;

  std::memcpy(gameobj_class_vtables, tables, sizeof(gameobj_class_vtables));

  auto link_gui = reinterpret_cast<GameobjLinkGui>(by_name(GAMEOBJ_LINK_GUI_NAME));
  if (!link_gui) fatal("no \"%s\" function in %s", GAMEOBJ_LINK_GUI_NAME, GAMEOBJ_FILE);
  link_gui();
}

void unlink_gameobj_dll() {
  for (void*& f : gameobj_funcs) f = nullptr;
  for (const GameobjScreenSlot& s : gameobj_screens) {
    // The screen's code goes with the module: release it now and forget it.
    if (BaseGuiScreen* screen = *s.screen) {
      screen->release();
      *s.screen = nullptr;
    }
    *s.createScreen = nullptr;
  }
  destroy_queued_gui_elements();
  common_style.clear();
  spells_style.clear();
  tooltip_style.clear();
}

void unload_gameobj_dll() {
  if (!gameobj_module) return;
  unlink_gameobj_dll();
  symhlp_unload(gameobj_dll_path, 0);
  free_library(gameobj_module);
  gameobj_module = nullptr;
}

void unload_gameobj_dll_and_sources() {
  unload_gameobj_dll();
  gameobj_sources.clear();
}

bool reload_gameobj(bool force) {
  if (poll_gameobj_rebuild()) return false;
  TempString<260> new_path = make_full_path(GAMEOBJ_NEW_FILE);
  if (get_file_time(new_path) == 0 && !force) return false;
  if (gameobj_module) unload_gameobj_dll();

  bool ok = true;
  if (!force) {
    // One rename over the old file: there is a module file at every moment, and a
    // failed rename leaves the old one to load again.
    TempString<260> path = make_full_path(GAMEOBJ_FILE);
    if (!sys::rename_file(new_path, path)) ok = false;
  }
  if (!load_gameobj_dll(GAMEOBJ_FILE)) fatal("can't load %s", GAMEOBJ_FILE);
  debug("gameobj reload %s", ok ? "ok" : "failed");
  return ok;
}
