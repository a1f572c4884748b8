// The screen classes of the module that the program calls into beyond the GUI
// runtime's BaseGuiScreen (part of the contract in gameobjApi.h).
#pragma once
#include "gui/guiApi.h"

// The module's universe screen derives from this; the program calls regenerated()
// after the world script made a new universe in place of the shown one.
class UniverseScreenBase : public BaseGuiScreen {
 public:
  virtual void regenerated() {}
};
