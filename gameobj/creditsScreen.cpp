// The credits screen.
#include "gameScreens.h"
#include "uiKit.h"

#include "gameobj_api/gameobjApi.h"

namespace screens {

namespace {

// Builds a fixed form in its constructor: a title, one block of text and a Back button that only
// raises wantClose, leaving the release to the code that updates the screen.
class credits_screen_Class : public ui::FormScreen {
 public:
  static BaseGuiScreen* createScreen() { return new credits_screen_Class; }

  credits_screen_Class() {
    panelWidth = 900;
    clear("Credits");
    addText("Quillmoor\n\nA game of wizards, worlds and the land they shape.\n\n"
            "Programming, worlds and effects: the Quillmoor team\n"
            "Font: DejaVu Sans\n"
            "Built with SDL, OpenGL, OpenAL Soft, libsndfile and Squirrel");
    addButton("Back", [this](ui::Elem*, int) { wantClose = true; });
  }
};

}  // namespace

// Stores createScreen in the hook that open_credits calls.
void link_credits_screen() { credits_screen_createScreen = &credits_screen_Class::createScreen; }

}  // namespace screens
