// The game screens' elements, form screens and their drawing, and the radio,
// slider and popup helpers.
#include "uiKit.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "render/d3dSize.h"
#include "render/distFont.h"
#include "render/distIcons.h"
#include "render/uiDraw.h"

namespace ui {

namespace {

const D3dColor PANEL_BG(0xE40C1118u), TEXT_FG(0xFFE6E2D6u), DIM_FG(0xFF8C9096u), ACCENT(0xFF4C8CC0u),
    CONTROL_BG(0xFF222C36u), HOVER_BG(0xFF34485Au), PRESSED_BG(0xFF507898u), TITLE_FG(0xFFF0E6C8u);

// Turns a click on an element into an entry in the queue, so the action waits for
// ActionQueue::run. The cast to Elem holds because attach_kind_behaviors adds this listener to
// Elem objects; a plain GuiElement must not get one.
class QueueListener : public GuiListener<GuiElement*, int> {
 public:
  ActionQueue* queue;
  explicit QueueListener(ActionQueue* q) : queue(q) {}
  void invoke(GuiElement* e, int key) override { queue->push(static_cast<Elem*>(e), key); }
};

// The slider's counterpart of QueueListener. A value change carries no key or mouse button, so the
// action receives 0 as its key.
class ValueListener : public GuiListener<GuiElement*> {
 public:
  ActionQueue* queue;
  explicit ValueListener(ActionQueue* q) : queue(q) {}
  void invoke(GuiElement* e) override { queue->push(static_cast<Elem*>(e), 0); }
};

// Layout units of the form.
const float title_h = 110, row_h = 58, text_line_h = 38, button_h = 64, button_w = 280, gap = 16, pad = 50;

// Empty text counts as 0 lines and a trailing newline adds one: "a\nb" gives 2, "a\n" also gives
// 2. The layout turns this into row height.
int line_count(const String& s) {
  if (!s.length()) return 0;
  int n = 1;
  for (const char* p = s.c_str(); *p; ++p) n += *p == '\n';
  return n;
}

float rx0(vec4f r) { return v_getx(r); }
float ry0(vec4f r) { return v_gety(r); }
float rx1(vec4f r) { return v_getz(r); }
float ry1(vec4f r) { return v_getw(r); }

// The tests run from strongest to weakest state: a disabled control ignores press and hover, and a
// pressed one shows the pressed colour even while the mouse is over it.
D3dColor control_colour(Elem* e) {
  if (!e->enabled) return D3dColor(0xFF181C20u);
  if (e->getPressed()) return PRESSED_BG;
  if (e->getHover()) return HOVER_BG;
  return CONTROL_BG;
}

}  // namespace

// An element owns its children, so deleting a panel frees its rows and their controls. An element
// deleted on its own must first be taken out of its parent's list, as FormScreen::clear does.
Elem::~Elem() {
  for (GuiElement* c : children) delete c;
}

void Elem::setTooltip(const char* text) {
  String t(text ? text : "");
  // Once the element has its own tooltip property the value is replaced in place, so repeated
  // calls don't add a second property for the slot. Null text is stored as empty text.
  if (isOwnSlot(GUI_PROP_TOOLTIP)) {
    static_cast<GuiProperty<String>*>(slotProp(GUI_PROP_TOOLTIP))->value = t;
    return;
  }
  addOwnProperty(new GuiProperty<String>(GUI_PROP_TOOLTIP, t));
}

// Panels, texts, radio groups and knobs return early and get neither behaviours nor a listener.
// With a null queue the control still reacts to the mouse, but its action is not queued. Calling
// this twice on one element would add the listener twice and queue its action twice.
void attach_kind_behaviors(Elem* e, ActionQueue* queue) {
  const char* names[3] = {nullptr, nullptr, nullptr};
  switch (e->kind) {
    case K_BUTTON:
    case K_CELL: names[0] = "button", names[1] = "tooltip_box"; break;
    case K_CHECK: names[0] = "checkbox"; break;
    case K_RADIO: names[0] = "radio_button"; break;
    case K_SLIDER: names[0] = "h_slider"; break;
    case K_KEYBOX: names[0] = "keybox"; break;
    default: return;
  }
  e->addBehavior("solid_box");
  for (const char* n : names)
    if (n) e->addBehavior(n);
  if (!queue) return;
  // A slider reports through its value, the other kinds through clicks. The action itself is
  // looked up in run(), so it may be assigned after this call.
  if (e->kind == K_SLIDER) e->onValueChanged.add(new ValueListener(queue));
  else e->onClick.add(new QueueListener(queue));
}

// The queue is copied and emptied before an action runs, so an action that calls clear() or causes
// new pushes doesn't disturb this loop. New entries wait for the next run. The queued pointers
// must still be alive here, which is why clear() also empties pending.
void ActionQueue::run() {
  DynArray<Pending> now;
  for (const Pending& p : pending) now.push_back(p);
  pending.clear();
  for (const Pending& p : now) {
    // A copy: the action may rebuild the element that holds it.
    Action a = p.elem->action;
    // An element without an action still uses up this step, since the loop ends after its first
    // entry either way.
    if (a) a(p.elem, p.key);
    break;  // one action per step: the first may have rebuilt the others
  }
}

// ---- form screen ----

FormScreen::FormScreen() {
  root = new Elem(K_ROOT, "");
  // The panel is still null here, so this first call skips the teardown and builds an empty,
  // untitled panel.
  clear("");
}

FormScreen::~FormScreen() { delete root; }

// Throws the form away and starts a new one. Pointers returned by earlier add calls are dead
// afterwards, so callers must not keep them across a rebuild. The footer is emptied too and has to
// be set again.
void FormScreen::clear(const char* title) {
  if (panel) {
    // The screen's state is reset while the old elements still exist. The panel then leaves the
    // root's list before it is deleted, otherwise the root would keep a dangling child and delete
    // it again.
    resetState();
    root->children.clear();
    delete panel;
  }
  buttons.clear();
  pending.clear();
  panel = new Elem(K_PANEL, title);
  root->addChild(panel);
  footer = String("");
}

// A row is a K_TEXT element holding the label, with the control as its single child; layout()
// tells control rows from plain text by that child. The result is the control when there is one,
// so callers get the element they can change later.
Elem* FormScreen::row(const char* label, Elem* control) {
  Elem* r = panel->add(new Elem(K_TEXT, label));
  if (control) {
    r->add(control);
    attach_kind_behaviors(control, this);
  }
  return control ? control : r;
}

Elem* FormScreen::addText(const char* text) { return row(text, nullptr); }

Elem* FormScreen::addCheck(const char* label, bool checked, Action a) {
  Elem* c = new Elem(K_CHECK, "");
  c->setChecked(checked, true);
  c->action = std::move(a);
  return row(label, c);
}

Elem* FormScreen::addSlider(const char* label, double minimum, double maximum, double value, Action a) {
  Elem* s = new Elem(K_SLIDER, "");
  s->addOwnProperty(new GuiProperty<double>(GUI_PROP_MINIMUM, minimum));
  s->addOwnProperty(new GuiProperty<double>(GUI_PROP_MAXIMUM, maximum));
  s->setValue(value, true);
  Elem* knob = s->add(new Elem(K_KNOB, ""));
  knob->flags |= GUI_ELEM_SLIDER_KNOB;
  // Here id is a one-time flag for layout(), not a value for the owner; it is back to 0 after the
  // first layout.
  s->id = 1;  // the knob is placed after the first layout
  s->action = std::move(a);
  return row(label, s);
}

// The group itself gets no listener, as attach_kind_behaviors ignores its kind. The buttons carry
// the clicks and forward them to the group's action, with the group as the element and the picked
// index in place of the key. A value outside 0 to count - 1 leaves no button checked.
Elem* FormScreen::addRadio(const char* label, const char* const* names, int count, int value, Action a) {
  Elem* group = new Elem(K_RADIO_GROUP, "");
  group->action = a;
  Elem* r = row(label, group);
  for (int i = 0; i < count; ++i) {
    Elem* b = group->add(new Elem(K_RADIO, names[i]));
    b->id = i;
    b->setChecked(i == value, true);
    attach_kind_behaviors(b, this);
    // The group's action with the index picked.
    b->action = [a](Elem* e, int) {
      if (a) a(static_cast<Elem*>(e->parent), e->id);
    };
  }
  return r;
}

Elem* FormScreen::addKey(const char* label, const char* keyName, Action a) {
  Elem* k = new Elem(K_KEYBOX, keyName);
  k->action = std::move(a);
  return row(label, k);
}

Elem* FormScreen::addRowButton(const char* label, const char* text, Action a) {
  Elem* b = new Elem(K_BUTTON, text);
  b->action = std::move(a);
  return row(label, b);
}

// Bottom buttons sit directly in the panel instead of in a row. The row loops of layout() skip
// them by kind, and the buttons list, which doesn't own them, gives their order from left to
// right.
Elem* FormScreen::addButton(const char* label, Action a) {
  Elem* b = panel->add(new Elem(K_BUTTON, label));
  b->action = std::move(a);
  attach_kind_behaviors(b, this);
  buttons.push_back(b);
  return b;
}

// Works in two passes: the first adds up the row heights to size and centre the panel, the second
// places the rows from the top down. Sizes are layout units times s. Two control rows and a bottom
// button without a footer give 110 + 2 * 58 + 64 + 2 * 16 = 322 units. Both passes must use the
// same row heights, or the rows drift out of the panel.
void FormScreen::layout() {
  setGeometry();
  float s = root->uiScale;
  float rowsH = 0;
  for (GuiElement* g : panel->children) {
    Elem* r = static_cast<Elem*>(g);
    if (r->kind != K_TEXT) continue;
    rowsH += r->children.size() ? row_h : line_count(r->label) * text_line_h + 10;
  }
  float footH = footer.length() ? text_line_h : 0;
  float pw = panelWidth, ph = title_h + rowsH + footH + (buttons.size() ? button_h + 2 * gap : gap);
  float cx = 0.5f * float(d3d_wd), cy = 0.5f * float(d3d_ht);
  float x0 = cx - 0.5f * pw * s, y0 = cy - 0.5f * ph * s;
  panel->setRect(v_make(x0, y0, x0 + pw * s, y0 + ph * s), s);
  float y = y0 + title_h * s;
  // With the default width of 980 the labels start 50 units from the panel's left edge and the
  // controls at 441; both columns end at 930.
  float labelX = x0 + pad * s, controlX = x0 + pw * 0.45f * s, controlX1 = x0 + (pw - pad) * s;
  for (GuiElement* g : panel->children) {
    Elem* r = static_cast<Elem*>(g);
    if (r->kind != K_TEXT) continue;
    if (!r->children.size()) {
      float h = (line_count(r->label) * text_line_h + 10) * s;
      r->setRect(v_make(labelX, y, controlX1, y + h), s);
      y += h;
      continue;
    }
    float h = row_h * s, m = 7 * s;
    r->setRect(v_make(labelX, y, controlX, y + h), s);
    Elem* c = r->child(0);
    float cy0 = y + m, cy1 = y + h - m;
    switch (c->kind) {
      case K_CHECK: c->setRect(v_make(controlX, cy0, controlX + (cy1 - cy0), cy1), s); break;
      case K_SLIDER: {
        vec4f track = v_make(controlX, cy0, controlX + 400 * s, cy1);
        c->setRect(track, s);
        c->innerRect = track;
        Elem* knob = c->child(0);
        // The knob's offset along the track is kept in its left margin, in layout units, so it
        // survives a change of window size.
        float left = v_getx(knob->getMargins(true)) * s;
        knob->setRect(v_make(controlX + left, cy0, controlX + left + 30 * s, cy1), s);
        // The knob can be placed from the value once the track has its rectangle. The flag is
        // cleared first, so later layouts leave the knob where the user dragged it.
        if (c->id == 1) {
          c->id = 0;
          set_slider(c, float(c->getValue()));
        }
        break;
      }
      case K_RADIO_GROUP: {
        c->setRect(v_make(controlX, cy0, controlX1, cy1), s);
        int n = c->children.size();
        // Options are 170 units wide until they no longer fit the 489 units of the default panel:
        // two options get 170 each, four get about 122. An empty group takes 0, which avoids the
        // division by zero.
        float w = n ? std::min(170 * s, (controlX1 - controlX) / float(n)) : 0;
        for (int i = 0; i < n; ++i)
          c->child(i)->setRect(v_make(controlX + i * w, cy0, controlX + (i + 1) * w - 8 * s, cy1), s);
        break;
      }
      default: c->setRect(v_make(controlX, cy0, std::min(controlX1, controlX + 380 * s), cy1), s); break;
    }
    y += h;
  }
  y += footH * s + gap * s;
  int n = buttons.size();
  // The gaps lie between the buttons, so two of them take 2 * 280 + 16 = 576 units, centred on the
  // screen.
  float bw = button_w * s, total = n * bw + (n > 0 ? (n - 1) * gap * s : 0);
  float bx = cx - 0.5f * total;
  for (Elem* b : buttons) {
    b->setRect(v_make(bx, y, bx + bw, y + button_h * s), s);
    bx += bw + gap * s;
  }
}

// The order matters: input is tested against the rectangles just laid out, styles follow the new
// hover and press states, and the queued action comes last because it may delete the elements the
// earlier steps use.
void FormScreen::update() {
  layout();
  processInput();
  restyle();
  run();
}

void FormScreen::draw() {
  // Laid out again because an action at the end of update() may have rebuilt the form, leaving new
  // elements without rectangles.
  layout();
  draw_elem(panel);
  if (footer.length()) {
    float s = panel->uiScale;
    // With buttons the line sits one gap above them, in the space layout() reserved right after
    // the rows: 16 + 38 units up from the button tops. Without buttons it takes the last 38 units
    // of the panel.
    float y = buttons.size() ? ry0(buttons[0]->rect) - (gap + text_line_h) * s : ry1(panel->rect) - text_line_h * s;
    draw_text(v_make(rx0(panel->rect), y, rx1(panel->rect), y + text_line_h * s), 0, DIM_FG, 28 * s,
              footer.c_str());
  }
}

// ---- drawing ----

void begin_draw() {
  start_dist_font_render();
  gui_batch.clear();
}

void end_draw() {
  gui_batch.render();
  gui_batch.clear();
  end_dist_font_render();
}

void draw_box(vec4f r, float radius, D3dColor c) {
  // A colour with zero alpha draws nothing, so the box is left out of the batch.
  if (c.u >> 24) render_rounded_box(gui_batch, r, v_splats(radius), c, 0, 0, 0, 0, D3dColor(0u), -1);
}

void draw_text(vec4f r, int align, D3dColor c, float size, const char* text) {
  if (!text || !*text || !default_font.page) return;
  default_font.renderText(gui_batch, r, align, c, size, text, -1, 0, 0, 0, 0, D3dColor(0u), nullptr);
}

void draw_icon(float x, float y, float size, int icon, D3dColor fill, D3dColor shadow) {
  if (icon < 0 || !ui_icons.page) return;
  // The icon's longer side is scaled to size, which keeps its proportions: a 40 by 20 icon drawn
  // at size 60 gets a factor of 1.5. Sides of zero are rejected before the division.
  float org = std::max(ui_icons.getOrgW(icon), ui_icons.getOrgH(icon));
  if (org <= 0) return;
  ui_icons.renderIcon(gui_batch, v_make(x, y, 1, 0), size / org, icon, 0, 4, 4, 0, fill, shadow, D3dColor(0u),
                      D3dColor(0xFFFFFFFFu), D3dColor(0xFFFFFFFFu));
}

// A parent is drawn before its children, so they appear on top of it. An invisible element returns
// at once and hides its whole subtree.
void draw_elem(Elem* e) {
  if (!e->visible) return;
  float s = e->uiScale;
  vec4f r = e->rect;
  float h = ry1(r) - ry0(r);
  switch (e->kind) {
    case K_PANEL:
      draw_box(r, 18 * s, PANEL_BG);
      draw_text(v_make(rx0(r), ry0(r), rx1(r), ry0(r) + title_h * s), 0, TITLE_FG, 52 * s, e->label.c_str());
      break;
    case K_TEXT:
      draw_text(r, e->children.size() ? 1 : 5, e->children.size() ? TEXT_FG : DIM_FG, 30 * s, e->label.c_str());
      break;
    case K_BUTTON:
      draw_box(r, 10 * s, control_colour(e));
      draw_text(r, 0, e->enabled ? TEXT_FG : DIM_FG, 0.52f * h, e->label.c_str());
      break;
    case K_CHECK:
      draw_box(r, 6 * s, control_colour(e));
      // The mark is the box moved in by 8 units on each side: 28 units wide inside the 44 of a
      // laid out checkbox.
      if (e->getChecked()) draw_box(v_add(r, v_make(8 * s, 8 * s, -8 * s, -8 * s)), 4 * s, ACCENT);
      break;
    case K_RADIO:
      draw_box(r, 10 * s, e->getChecked() ? ACCENT : control_colour(e));
      draw_text(r, 0, TEXT_FG, 0.5f * h, e->label.c_str());
      break;
    case K_SLIDER: {
      float cy = 0.5f * (ry0(r) + ry1(r));
      draw_box(v_make(rx0(r), cy - 4 * s, rx1(r), cy + 4 * s), 4 * s, CONTROL_BG);
      double lo = e->getMinimum(), hi = e->getMaximum();
      // The value's place between the ends: 0.5 on a slider from 0 to 2 shows 25%. An empty or
      // reversed range shows 0% instead of dividing by zero or a negative span.
      int pct = hi > lo ? int(std::lround(100 * (e->getValue() - lo) / (hi - lo))) : 0;
      char t[16];
      std::snprintf(t, sizeof(t), "%d%%", pct);
      draw_text(v_make(rx1(r) + 20 * s, ry0(r), rx1(r) + 140 * s, ry1(r)), 1, TEXT_FG, 0.6f * h, t);
      break;
    }
    case K_KNOB: draw_box(r, 8 * s, e->parent && e->parent->getHover() ? PRESSED_BG : ACCENT); break;
    case K_KEYBOX:
      draw_box(r, 8 * s, e->getHover() ? HOVER_BG : CONTROL_BG);
      draw_text(r, 0, e->getHover() ? TITLE_FG : TEXT_FG, 0.52f * h,
                e->getHover() ? "press a key or a mouse button" : e->label.c_str());
      break;
    default: break;
  }
  for (GuiElement* c : e->children) draw_elem(static_cast<Elem*>(c));
}

// ---- helpers ----

void set_radio(GuiElement* group, int value) {
  if (!group) return;
  for (int i = 0; i < group->children.size(); ++i) group->children[i]->setChecked(i == value);
}

// Returns the first checked index, or -1 for a null group or one with nothing checked.
int get_radio(GuiElement* group) {
  if (!group) return -1;
  for (int i = 0; i < group->children.size(); ++i)
    if (group->children[i]->getChecked()) return i;
  return -1;
}

// A null slider or a value that isn't finite changes nothing. NaN has to be stopped here because a
// clamp would let it through.
void set_slider(GuiElement* slider, float value) {
  if (!slider || !std::isfinite(value)) return;
  double lo = slider->getMinimum(), hi = slider->getMaximum();
  // std::clamp requires its lower bound to be no greater than the upper one, so the ends are
  // sorted in case the slider runs from high to low.
  double v = std::clamp(double(value), std::min(lo, hi), std::max(lo, hi));
  slider->setValue(v);
  // The slider's behaviour places its knob from the value.
  NewGuiNotifyEvent ev(1);
  send_event(ev, slider, GUI_ROUTE_ELEMENT, nullptr);
}

// The popup's current rectangle supplies its size, so it must be sized before this call. On a
// screen 1080 high, an anchor from 900 to 940 and a popup 200 high don't fit below (944 + 200), so
// the popup starts at 900 - 4 - 200 = 696.
void place_popup(GuiElement* popup, vec4f anchor) {
  if (!popup) return;
  float w = rx1(popup->rect) - rx0(popup->rect), h = ry1(popup->rect) - ry0(popup->rect);
  float W = float(d3d_wd), H = float(d3d_ht);
  // Below the anchor, else above it; shifted to stay on the screen.
  float x = rx0(anchor), y = ry1(anchor) + 4;
  if (y + h > H) y = ry0(anchor) - 4 - h;
  // The inner max keeps the upper bound from going below 0 when the popup is larger than the
  // screen; its top left corner then stays visible.
  x = std::clamp(x, 0.0f, std::max(0.0f, W - w));
  y = std::clamp(y, 0.0f, std::max(0.0f, H - h));
  popup->setRect(v_make(x, y, x + w, y + h), popup->uiScale);
}

// Both pointers are cleared before the release, which may delete the screen, so code reached from
// the release doesn't find a half destroyed screen through them.
void close_screen(BaseGuiScreen*& screen) {
  if (!screen) return;
  if (cur_game_screen == screen) cur_game_screen = nullptr;
  BaseGuiScreen* s = screen;
  screen = nullptr;
  s->release();
}

}  // namespace ui
