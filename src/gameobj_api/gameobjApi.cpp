// The table of module functions and their names in link order, the class tables,
// the per-class object lists and the module's screen slots.
#include "gameobj_api/gameobjApi.h"

void* gameobj_funcs[GAMEOBJ_FUNC_COUNT] = {};
void* gameobj_class_vtables[GAMEOBJ_CLASS_COUNT] = {};

#define GAMEOBJ_DEFINE_LIST(cls) DynArray<BaseObject*> cls##_list;
GAMEOBJ_CLASS_LISTS(GAMEOBJ_DEFINE_LIST)
#undef GAMEOBJ_DEFINE_LIST

#define GAMEOBJ_LIST_ENTRY(cls) &cls##_list,
DynArray<BaseObject*>* const gameobj_lists[GAMEOBJ_LIST_COUNT] = {GAMEOBJ_CLASS_LISTS(GAMEOBJ_LIST_ENTRY)};
#undef GAMEOBJ_LIST_ENTRY

#define GAMEOBJ_DEFINE_SCREEN(name) \
  BaseGuiScreen* name = nullptr;    \
  BaseGuiScreen* (*name##_createScreen)() = nullptr;
GAMEOBJ_SCREENS(GAMEOBJ_DEFINE_SCREEN)
#undef GAMEOBJ_DEFINE_SCREEN

#define GAMEOBJ_SCREEN_ENTRY(name) {&name, &name##_createScreen},
const GameobjScreenSlot gameobj_screens[GAMEOBJ_SCREEN_COUNT] = {GAMEOBJ_SCREENS(GAMEOBJ_SCREEN_ENTRY)};
#undef GAMEOBJ_SCREEN_ENTRY

#define GAMEOBJ_NAME_ENTRY(i, name, R, P) #name,
const char* const gameobj_func_names[GAMEOBJ_FUNC_COUNT] = {GAMEOBJ_FUNCS(GAMEOBJ_NAME_ENTRY)};
#undef GAMEOBJ_NAME_ENTRY
