// The main menu and the in-game menu: elements laid out in a centred panel, styled
// by the common style (behaviours "solid_box" and "button" on the buttons), drawn as
// rounded boxes with distance-field labels through gui_batch.
#include "menuScreens.h"

#include "core/visualLog.h"
#include "game/appWindow.h"
#include "game/gameMode.h"
#include "gameobj_api/gameobjApi.h"
#include "game/universe.h"
#include "gui/guiApi.h"
#include "render/d3dSize.h"
#include "render/distFont.h"
#include "render/distIcons.h"
#include "render/uiDraw.h"
#include "world/worldScript.h"

namespace menus {

int menu_pending_action = MENU_NONE;

namespace {

// Slots this module gives a meaning to.
enum {
  SLOT_BACKGROUND = 4,   // colour of the element's box (premultiplied)
  SLOT_FONT_SIZE = 12,   // label height in layout units
  SLOT_TEXT_COLOR = 13,  // label colour
  SLOT_RADII = 21,       // corner radii in layout units
};

enum MenuRole { ROLE_ROOT, ROLE_PANEL, ROLE_BUTTON };

class MenuElement : public GuiElement {
 public:
  int role;
  String label;
  MenuElement(int role_, const char* label_) : role(role_), label(label_) {}
  ~MenuElement() override {
    for (GuiElement* c : children) delete c;
  }
};

// Matches menu elements by role and, when asked, by hover or pressed state.
class RoleSelector : public GuiSelector {
 public:
  enum { ANY, HOVER, PRESSED };
  int role, state;
  RoleSelector(int role_, int state_) : role(role_), state(state_) {}
  bool matches(GuiElement* elem) override {
    MenuElement* m = dynamic_cast<MenuElement*>(elem);
    if (!m || m->role != role) return false;
    if (state == HOVER) return elem->getHover();
    if (state == PRESSED) return elem->getPressed();
    return true;
  }
  int specificity() override { return 1 + state; }
};

// Builds a property chain in the order given.
class Chain {
 public:
  BaseGuiProperty* head = nullptr;
  BaseGuiProperty** tail = &head;
  template <class T>
  Chain& add(int id, const T& v) {
    *tail = new GuiProperty<T>(id, v);
    tail = &(*tail)->next;
    return *this;
  }
};

void build_common_style() {
  common_style.clear();
  common_style.addSheet(new RoleSelector(ROLE_PANEL, RoleSelector::ANY),
                        Chain()
                            .add(SLOT_BACKGROUND, D3dColor(0xB0080C12u))
                            .add(SLOT_RADII, v_splats(18.0f))
                            .add(SLOT_FONT_SIZE, 64.0f)
                            .add(SLOT_TEXT_COLOR, D3dColor(0xFFF0E6C8u))
                            .head);
  static const char button_behaviors[] = "solid_box\0button\0";
  common_style.addSheet(new RoleSelector(ROLE_BUTTON, RoleSelector::ANY),
                        Chain()
                            .add(GUI_PROP_BEHAVIORS, String(button_behaviors, int(sizeof(button_behaviors))))
                            .add(SLOT_BACKGROUND, D3dColor(0xD0202A34u))
                            .add(SLOT_RADII, v_splats(12.0f))
                            .add(SLOT_FONT_SIZE, 40.0f)
                            .add(SLOT_TEXT_COLOR, D3dColor(0xFFD8DCE0u))
                            .head);
  common_style.addSheet(new RoleSelector(ROLE_BUTTON, RoleSelector::HOVER),
                        Chain().add(SLOT_BACKGROUND, D3dColor(0xE0385064u)).add(SLOT_TEXT_COLOR, D3dColor(0xFFFFFFFFu)).head);
  common_style.addSheet(new RoleSelector(ROLE_BUTTON, RoleSelector::PRESSED),
                        Chain().add(SLOT_BACKGROUND, D3dColor(0xF0507898u)).head);
}

class ActionListener : public GuiListener<GuiElement*, int> {
 public:
  int action;
  explicit ActionListener(int a) : action(a) {}
  void invoke(GuiElement*, int) override { menu_pending_action = action; }
};

struct ButtonDef {
  const char* label;
  int action;
};

// A title panel with a column of buttons; the screen owns its element tree.
class MenuScreen : public BaseGuiScreen {
 public:
  MenuElement* panel = nullptr;

  MenuScreen(const char* title, const ButtonDef* buttons, int count) {
    style = &common_style;
    root = new MenuElement(ROLE_ROOT, "");
    panel = new MenuElement(ROLE_PANEL, title);
    root->addChild(panel);
    for (int i = 0; i < count; ++i) {
      MenuElement* b = new MenuElement(ROLE_BUTTON, buttons[i].label);
      b->onClick.add(new ActionListener(buttons[i].action));
      panel->addChild(b);
    }
  }
  ~MenuScreen() override { delete root; }
  void release() override { delete this; }

  // Layout units: the screen is 1000 high; the panel is centred.
  void layout() {
    setGeometry();
    float s = root->uiScale;
    const float bw = 420, bh = 80, gap = 20, title = 140;
    float pw = bw + 2 * 50, ph = title + panel->children.size() * (bh + gap) + 30;
    float cx = 0.5f * float(d3d_wd), cy = 0.5f * float(d3d_ht);
    float x0 = cx - 0.5f * pw * s, y0 = cy - 0.5f * ph * s;
    panel->setRect(v_make(x0, y0, x0 + pw * s, y0 + ph * s), s);
    float y = y0 + title * s;
    for (GuiElement* b : panel->children) {
      b->setRect(v_make(cx - 0.5f * bw * s, y, cx + 0.5f * bw * s, y + bh * s), s);
      y += (bh + gap) * s;
    }
  }

  void drawElement(MenuElement* e, float titleHeight) {
    float s = e->uiScale;
    vec4f r = e->rect;
    render_rounded_box(gui_batch, r, v_mul(e->getAnimatedFloat4(SLOT_RADII), v_splats(s)),
                       vec4f_to_color(e->getAnimatedFloat4(SLOT_BACKGROUND)), 0, 0, 0, 0, D3dColor(0u), -1);
    if (e->label.length() && default_font.page) {
      vec4f box = r;
      if (e->role == ROLE_PANEL) box = v_make(v_getx(r), v_gety(r), v_getz(r), v_gety(r) + titleHeight * s);
      float size = v_getx(e->getAnimatedFloat4(SLOT_FONT_SIZE)) * s;
      default_font.renderText(gui_batch, box, 0, vec4f_to_color(e->getAnimatedFloat4(SLOT_TEXT_COLOR)), size,
                              e->label.c_str(), -1, 0, 0, 0, 0, D3dColor(0u), nullptr);
    }
  }

  void draw() {
    layout();
    restyle();
    drawElement(panel, 140);
    for (GuiElement* b : panel->children) drawElement(static_cast<MenuElement*>(b), 0);
  }
};

const ButtonDef main_menu_buttons[] = {{"New game", MENU_NEW_GAME}, {"Quit", MENU_QUIT}};
const ButtonDef game_menu_buttons[] = {{"Resume", MENU_RESUME}, {"Main menu", MENU_MAIN_MENU}};

BaseGuiScreen* create_main_menu() { return new MenuScreen("Quillmoor", main_menu_buttons, 2); }
BaseGuiScreen* create_game_menu() { return new MenuScreen("Paused", game_menu_buttons, 2); }

void close_screen(BaseGuiScreen*& screen) {
  if (!screen) return;
  if (cur_game_screen == screen) cur_game_screen = nullptr;
  screen->release();
  screen = nullptr;
}

void open_screen(BaseGuiScreen*& screen, BaseGuiScreen* (*create)()) {
  close_game_menu();
  should_close_game_menu = false;
  menu_pending_action = MENU_NONE;
  screen = create();
  screen->restyle();
  static_cast<MenuScreen*>(screen)->layout();
  cur_game_screen = screen;
}

void run_action(int action) {
  switch (action) {
    case MENU_NEW_GAME: start_sandbox_game(); break;
    // The window's close runs the ordered shut-down of the main loop.
    case MENU_QUIT: PostMessageA(app_window, WM_CLOSE, 0, 0); break;
    case MENU_RESUME: should_close_game_menu = true; break;
    case MENU_MAIN_MENU: go_to_main_menu(); break;
    default: break;
  }
}

}  // namespace

BaseGuiScreen* open_menu_screen() { return main_menu_screen ? main_menu_screen : game_menu_screen; }

void init_new_gui() {
  init_dist_fonts();
  init_dist_icons();
  if (!default_font.load("fonts/sans.fnt")) debug("can't load fonts/sans.fnt");
  if (!ui_icons.load("fonts/icons.txt")) debug("can't load fonts/icons.txt");
  init_rounded_box_render();
  init_ui_image_render();
}

// After every link (before init_new_gui on the first): the style's selectors are this
// module's code, so the style is rebuilt; the unlink released every open screen.
void link_gui() {
  register_std_behaviors();  // once per name; later calls change nothing
  main_menu_screen_createScreen = &create_main_menu;
  game_menu_screen_createScreen = &create_game_menu;
  build_common_style();
}

void open_main_menu() { open_screen(main_menu_screen, &create_main_menu); }
void open_game_menu() { open_screen(game_menu_screen, &create_game_menu); }

void close_game_menu() {
  close_screen(main_menu_screen);
  close_screen(game_menu_screen);
}

void update_game_menu(float dt) {
  // A reloaded module finds its screens gone: reopen the one the mode shows.
  if (!open_menu_screen()) {
    if (cur_game_mode == main_menu_mode) open_main_menu();
    else if (cur_game_mode == game_menu_mode) open_game_menu();
    else return;
  }
  MenuScreen* screen = static_cast<MenuScreen*>(open_menu_screen());
  screen->layout();
  screen->processInput();
  screen->restyle();
  int action = menu_pending_action;
  menu_pending_action = MENU_NONE;
  run_action(action);  // may close the screen
}

void draw_game_menu(float t) {
  MenuScreen* screen = static_cast<MenuScreen*>(open_menu_screen());
  if (!screen) return;
  start_dist_font_render();
  gui_batch.clear();
  screen->draw();
  gui_batch.render();
  gui_batch.clear();
  end_dist_font_render();
}

void start_sandbox_game() {
  set_error_message(nullptr);
  if (!init_world_script("sandbox")) return;  // the error line tells why; the menu stays
  cur_game_slot = -1;
  generate_world("game");
  if (!local_player) local_player = gameobj::create_player(player_start_pos);
  if (PlayerObject* player = local_player_object()) {
    player->after_create();
    vec4f p;
    set_camera_pos(player->get_pos(p));
  }
  camera_yaw = camera_pitch = camera_roll = 0;
  should_close_game_menu = true;
}

}  // namespace menus
