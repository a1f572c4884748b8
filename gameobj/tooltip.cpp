// The tooltip: the GUI runtime asks for it (an element under the mouse with a
// tooltip text) and takes it away; it fades in next to the element and is drawn
// over the screen that asked. Its screen holds the box element.
#include <algorithm>
#include <cstring>

#include "render/d3dSize.h"
#include "render/distFont.h"
#include "spellsUi.h"
#include "uiKit.h"

#include "gameobj_api/gameobjApi.h"

namespace spellsui {

namespace {

// Keeps the state of a single tooltip in one screen object, made on first use. Showing and hiding
// only record what is wanted, update_tooltip() moves the opacity towards it, and draw_tooltip()
// measures the text, places the box by its anchor and paints it. link_tooltip_gui() has to run
// before that first use, because it supplies the function that creates the screen.
constexpr float FADE_IN = 0.15f, FADE_OUT = 0.08f;

// Owns its root element: release() deletes the screen and the destructor frees the element with
// it.
class tooltip_screen_Class : public BaseGuiScreen {
 public:
  String text;
  vec4f anchor = v_zero();
  bool wanted = false;
  float alpha = 0;

  tooltip_screen_Class() {
    style = &tooltip_style;
    root = new ui::Elem(ui::K_PANEL, "");
  }
  ~tooltip_screen_Class() override { delete root; }
  void release() override { delete this; }
  static BaseGuiScreen* createScreen() { return new tooltip_screen_Class; }
};

// Returns null while no screen exists and no creator is linked, so callers must check.
tooltip_screen_Class* tip() {
  if (!tooltip_screen && tooltip_screen_createScreen) tooltip_screen = tooltip_screen_createScreen();
  return static_cast<tooltip_screen_Class*>(tooltip_screen);
}

}  // namespace

void link_tooltip_gui() { tooltip_screen_createScreen = &tooltip_screen_Class::createScreen; }

void init_tooltip() { tip(); }

void show_tooltip(const String& text, vec4f rect) {
  tooltip_screen_Class* t = tip();
  if (!t) return;
  // Empty text counts as a request to hide; the old text and anchor stay stored.
  if (!text.length()) {
    t->wanted = false;
    return;
  }
  // Changed text drops the opacity to at most half, so the change shows as a short fade. Repeating
  // the same text leaves the fade alone.
  if (std::strcmp(t->text.c_str(), text.c_str()) != 0) t->alpha = std::min(t->alpha, 0.5f);
  t->text = text;
  t->anchor = rect;
  t->wanted = true;
}

void hide_tooltip() {
  if (tooltip_screen) static_cast<tooltip_screen_Class*>(tooltip_screen)->wanted = false;
}

// The pointer leads into the stored text, so use it before the next show_tooltip() replaces that
// text.
const char* tooltip_text() {
  tooltip_screen_Class* t = static_cast<tooltip_screen_Class*>(tooltip_screen);
  return t && t->wanted ? t->text.c_str() : "";
}

void update_tooltip(float dt) {
  tooltip_screen_Class* t = tip();
  // The negated test also turns away a NaN dt, which would otherwise stick in alpha.
  if (!t || !(dt >= 0)) return;
  // Linear in time: a dt of 0.03 adds 0.2 on the way in and takes off 0.375 on the way out.
  t->alpha = t->wanted ? std::min(1.0f, t->alpha + dt / FADE_IN) : std::max(0.0f, t->alpha - dt / FADE_OUT);
}

void draw_tooltip() {
  tooltip_screen_Class* t = static_cast<tooltip_screen_Class*>(tooltip_screen);
  if (!t || !t->wanted || !t->text.length() || !default_font.page) return;
  float a = std::max(t->alpha, 0.35f);  // shown from the first frame, then brighter
  // Sizes follow the screen height: at 1080 lines s is 1.08 and the text 30.24 high.
  float s = float(d3d_ht) * 0.001f, size = 28 * s, pad = 14 * s;
  vec4f box = default_font.calcTextBox(t->text.c_str(), -1, nullptr);
  // Converts the measured box from the font's own size to the drawn size; the fallback of 1 avoids
  // dividing by zero.
  float k = size / float(default_font.size > 0 ? default_font.size : 1);
  float w = (v_getz(box) - v_getx(box)) * k + 2 * pad, h = (v_getw(box) - v_gety(box)) * k + 2 * pad;
  GuiElement* e = t->root;
  // The size must be set before place_popup() positions the element, and the drawing below reads
  // the resulting rect.
  e->setRect(v_make(0, 0, w, h), s);
  ui::place_popup(e, t->anchor);
  uint8_t al = uint8_t(255 * a);
  ui::draw_box(e->rect, 8 * s, D3dColor(0x10, 0x14, 0x1C, uint8_t(230 * a)));
  default_font.renderText(gui_batch, e->rect, 0, D3dColor(0xF0, 0xEC, 0xE0, al), size, t->text.c_str(), -1, 0, 0, 0,
                          0, D3dColor(0u), nullptr);
}

void render_tooltip(float t) {
  ui::begin_draw();
  draw_tooltip();
  ui::end_draw();
}

}  // namespace spellsui
