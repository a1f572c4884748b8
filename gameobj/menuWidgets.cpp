// The menus' building blocks: role selectors, the common style sheets, and the
// panel screen's layout, input and drawing.
#include "menuWidgets.h"

#include "propertyChain.h"

#include "render/d3dSize.h"
#include "render/distFont.h"
#include "render/uiDraw.h"

namespace menus {

namespace {

using gobj::SLOT_BACKGROUND;
using gobj::SLOT_FONT_SIZE;
using gobj::SLOT_RADII;
using gobj::SLOT_TEXT_COLOR;

// Matches menu elements by role and, when asked, by hover or pressed state.
class RoleSelector : public GuiSelector {
 public:
  // The order matters, because specificity is 1 + state: ANY gives 1, HOVER 2, PRESSED 3 and
  // DISABLED 4, which ranks a pressed button's sheet above its hover sheet.
  enum { ANY, HOVER, PRESSED, DISABLED };
  int role, state;
  RoleSelector(int role_, int state_) : role(role_), state(state_) {}
  bool matches(GuiElement* elem) override {
    MenuElement* m = dynamic_cast<MenuElement*>(elem);
    if (!m || m->role != role) return false;
    // A disabled button has no action, so it matches neither HOVER nor PRESSED and doesn't light
    // up under the mouse.
    if (state == HOVER) return elem->getHover() && m->click.action;
    if (state == PRESSED) return elem->getPressed() && m->click.action;
    if (state == DISABLED) return !m->click.action;
    return true;
  }
  int specificity() override { return 1 + state; }
};

using Chain = gobj::PropertyChain;

// Notes the click in the screen's pending instead of acting on it. The action may release the
// screen, which must not happen while the element's event is still running; MenuScreen::update
// hands it out afterwards.
class ActionListener : public GuiListener<GuiElement*, int> {
 public:
  MenuScreen* screen;
  explicit ActionListener(MenuScreen* s) : screen(s) {}
  void invoke(GuiElement* e, int) override {
    MenuElement* m = static_cast<MenuElement*>(e);
    if (m->click.action) screen->pending = m->click;
  }
};

// In layout units, not pixels; layout multiplies them by the root's uiScale.
const float button_w = 560, button_h = 64, gap = 14, title_h = 120, text_line_h = 40;

// Counts line breaks plus one, so "a\nb" gives 2, while an empty string gives 0 and takes no room
// in the layout. Long lines aren't wrapped or counted as more.
int line_count(const String& s) {
  if (!s.length()) return 0;
  int n = 1;
  for (const char* p = s.c_str(); *p; ++p)
    if (*p == '\n') ++n;
  return n;
}

}  // namespace

// An element owns its children, so deleting the root frees the whole tree.
MenuElement::~MenuElement() {
  for (GuiElement* c : children) delete c;
}

void build_common_style() {
  // Emptied first because link_gui calls this after each link; otherwise the sheets would pile up.
  common_style.clear();
  common_style.addSheet(new RoleSelector(ROLE_PANEL, RoleSelector::ANY),
                        Chain()
                            .add(SLOT_BACKGROUND, D3dColor(0xB0080C12u))
                            .add(SLOT_RADII, v_splats(18.0f))
                            .add(SLOT_FONT_SIZE, 56.0f)
                            .add(SLOT_TEXT_COLOR, D3dColor(0xFFF0E6C8u))
                            .head);
  common_style.addSheet(new RoleSelector(ROLE_TEXT, RoleSelector::ANY),
                        Chain()
                            .add(SLOT_BACKGROUND, D3dColor(0u))
                            .add(SLOT_RADII, v_splats(0.0f))
                            .add(SLOT_FONT_SIZE, 30.0f)
                            .add(SLOT_TEXT_COLOR, D3dColor(0xFFC8CCD0u))
                            .head);
  // A list of names, each ended by a zero, with the literal's own final zero closing the list. The
  // length is passed explicitly because a plain C string would end after "solid_box".
  static const char button_behaviors[] = "solid_box\0button\0";
  common_style.addSheet(new RoleSelector(ROLE_BUTTON, RoleSelector::ANY),
                        Chain()
                            .add(GUI_PROP_BEHAVIORS, String(button_behaviors, int(sizeof(button_behaviors))))
                            .add(SLOT_BACKGROUND, D3dColor(0xD0202A34u))
                            .add(SLOT_RADII, v_splats(12.0f))
                            .add(SLOT_FONT_SIZE, 34.0f)
                            .add(SLOT_TEXT_COLOR, D3dColor(0xFFD8DCE0u))
                            .head);
  common_style.addSheet(new RoleSelector(ROLE_BUTTON, RoleSelector::HOVER),
                        Chain().add(SLOT_BACKGROUND, D3dColor(0xE0385064u)).add(SLOT_TEXT_COLOR, D3dColor(0xFFFFFFFFu)).head);
  common_style.addSheet(new RoleSelector(ROLE_BUTTON, RoleSelector::PRESSED),
                        Chain().add(SLOT_BACKGROUND, D3dColor(0xF0507898u)).head);
  common_style.addSheet(new RoleSelector(ROLE_BUTTON, RoleSelector::DISABLED),
                        Chain().add(SLOT_BACKGROUND, D3dColor(0x90181C20u)).add(SLOT_TEXT_COLOR, D3dColor(0xFF787C80u)).head);
}

MenuScreen::MenuScreen() {
  style = &common_style;
  root = new MenuElement(ROLE_ROOT, "");
  // Builds the panel and its text at once, since layout and draw use both without a null test.
  clear("", "");
}

MenuScreen::~MenuScreen() { delete root; }

void MenuScreen::clear(const char* title, const char* body) {
  // Runs after the screen's input, never inside an element's event.
  if (panel) {
    // The input state is reset while the old elements still exist, and the root's child list is
    // emptied before the delete; otherwise ~MenuElement would later delete the panel again.
    resetState();
    root->children.clear();
    delete panel;
  }
  panel = new MenuElement(ROLE_PANEL, title);
  root->addChild(panel);
  text = new MenuElement(ROLE_TEXT, body);
  panel->addChild(text);
  pending = MenuAction();
}

MenuElement* MenuScreen::addButton(const char* label, int action, int arg, bool enabled) {
  MenuElement* b = new MenuElement(ROLE_BUTTON, label);
  // A disabled button keeps an empty click, which is what makes the listener ignore it and the
  // DISABLED sheet match it. The panel owns the returned button, and the next clear deletes it.
  if (enabled) b->click = MenuAction{action, arg};
  b->onClick.add(new ActionListener(this));
  panel->addChild(b);
  return b;
}

// Layout units: the screen is 1000 high; the panel is centred.
void MenuScreen::layout() {
  setGeometry();
  float s = root->uiScale;
  // The panel's first child is the text, so buttons are counted without it and placed from index
  // 1.
  int buttons = panel->children.size() - 1;
  float textH = line_count(text->label) * text_line_h + (text->label.length() ? 30 : 0);
  // Six buttons and no text give 120 + 0 + 6 * 78 + 30 = 618 units of height; two lines of text
  // would add 2 * 40 + 30 = 110.
  float pw = button_w + 2 * 50, ph = title_h + textH + buttons * (button_h + gap) + 30;
  float cx = 0.5f * float(d3d_wd), cy = 0.5f * float(d3d_ht);
  float x0 = cx - 0.5f * pw * s, y0 = cy - 0.5f * ph * s;
  panel->setRect(v_make(x0, y0, x0 + pw * s, y0 + ph * s), s);
  float y = y0 + title_h * s;
  text->setRect(v_make(x0 + 40 * s, y, x0 + (pw - 40) * s, y + textH * s), s);
  y += textH * s;
  for (int i = 1; i < panel->children.size(); ++i) {
    panel->children[i]->setRect(v_make(cx - 0.5f * button_w * s, y, cx + 0.5f * button_w * s, y + button_h * s), s);
    y += (button_h + gap) * s;
  }
}

MenuAction MenuScreen::update() {
  // Layout comes first so that the input is tested against current rectangles, and restyle comes
  // after it so that hover and press show at once. Pending is copied and cleared, so a click is
  // returned once.
  layout();
  processInput();
  restyle();
  MenuAction a = pending;
  pending = MenuAction();
  return a;
}

void MenuScreen::drawElement(MenuElement* e, float titleHeight) {
  float s = e->uiScale;
  vec4f r = e->rect;
  D3dColor bg = vec4f_to_color(e->getAnimatedFloat4(SLOT_BACKGROUND));
  // A fully zero colour, as the text's sheet sets, means no box is drawn.
  if (bg.u)
    render_rounded_box(gui_batch, r, v_mul(e->getAnimatedFloat4(SLOT_RADII), v_splats(s)), bg, 0, 0, 0, 0,
                       D3dColor(0u), -1);
  if (e->label.length() && default_font.page) {
    vec4f box = r;
    // The panel's label is its title, so it is kept to the strip at the top instead of the whole
    // panel.
    if (e->role == ROLE_PANEL) box = v_make(v_getx(r), v_gety(r), v_getz(r), v_gety(r) + titleHeight * s);
    float size = v_getx(e->getAnimatedFloat4(SLOT_FONT_SIZE)) * s;
    default_font.renderText(gui_batch, box, 0, vec4f_to_color(e->getAnimatedFloat4(SLOT_TEXT_COLOR)), size,
                            e->label.c_str(), -1, 0, 0, 0, 0, D3dColor(0u), nullptr);
  }
}

void MenuScreen::draw() {
  // Repeated here because the action run after update may have rebuilt the panel, and its new
  // elements have had no layout or style yet.
  layout();
  restyle();
  drawElement(panel, title_h);
  for (GuiElement* c : panel->children) drawElement(static_cast<MenuElement*>(c), 0);
}

// Pairs with end_menu_draw: whatever was left in the shared gui_batch is dropped here, and the
// boxes and text gathered in between reach the screen there, before the font state is ended.
void begin_menu_draw() {
  start_dist_font_render();
  gui_batch.clear();
}

void end_menu_draw() {
  gui_batch.render();
  gui_batch.clear();
  end_dist_font_render();
}

}  // namespace menus
