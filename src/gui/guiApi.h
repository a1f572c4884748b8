// The GUI runtime's contract with gameobj.so: property records, elements, styles,
// events, screens and behaviours the module derives from, and the exported
// routing, registry and destruction-queue functions. Shared by the program and the module.
#pragma once
#include <cstdint>

#include "cont/zu_dynArray.h"
#include "core/allocator.h"
#include "core/color.h"
#include "core/input.h"
#include "core/vec4f.h"
#include "misc/zu_utils.h"

class GuiElement;
class GuiStyle;
class NewGuiEventHandler;

// ---- property slots ----
enum {
  NUM_GUI_PROPS = 34,
  GUI_PROP_MARGINS = 20,  // vec4f (left, top, right, bottom) in layout units
  GUI_PROP_PRESSED = 24,
  GUI_PROP_CHECKED = 25,
  GUI_PROP_HOVER = 26,
  GUI_PROP_VALUE = 29,    // double
  GUI_PROP_MINIMUM = 30,  // double, default 0
  GUI_PROP_MAXIMUM = 31,  // double, default 1
  GUI_PROP_TOOLTIP = 33,  // String
  // Ids that occur only in style sheets.
  GUI_PROP_BEHAVIORS = -1,   // String: zero-terminated names ended by an empty name
  GUI_PROP_TRANSITION = -2,  // GuiTransitionValue
};

enum GuiPropKind { GPK_MODULE, GPK_FLOAT, GPK_COLOR, GPK_FLOAT4, GPK_BOOL, GPK_DOUBLE, GPK_TEXT };

struct GuiPropInfo {
  GuiPropKind kind;
  bool animatable;
  float def[4];   // float, colour (as r, g, b, a / 255), four floats
  double defD;    // double slots
};
extern const GuiPropInfo gui_prop_info[NUM_GUI_PROPS];

// A property record: the deleting destructor frees the whole chain after it.
// Records come from the general allocator.
class BaseGuiProperty {
 public:
  BaseGuiProperty* next = nullptr;
  int id = 0;

  explicit BaseGuiProperty(int id_) : id(id_) {}
  virtual ~BaseGuiProperty() {
    while (next) {  // iterative, so long chains do not recurse
      BaseGuiProperty* n = next;
      next = n->next;
      n->next = nullptr;
      delete n;
    }
  }
  static void* operator new(size_t size) { return dlmalloc(size); }
  static void operator delete(void* p) { dlfree(p); }
};

// bool, float, D3dColor, vec4f, double and String records.
template <class T>
class GuiProperty : public BaseGuiProperty {
 public:
  T value;
  GuiProperty(int id_, const T& v) : BaseGuiProperty(id_), value(v) {}
};

// ---- animators, transitions, selectors (classes of the module) ----
class GuiAnimator {
 public:
  virtual ~GuiAnimator() {}
  virtual void setStartValue(vec4f v) = 0;
  // The animated value towards target after a step of dt seconds.
  virtual vec4f value(vec4f target, float dt) = 0;
};

class GuiTransition {
 public:
  virtual ~GuiTransition() {}
  virtual GuiAnimator* createAnimator() = 0;
};

// Value of a GUI_PROP_TRANSITION record: the transition and the slots it applies
// to as bytes slot + 1 (1 to 34); an empty string means every slot.
struct GuiTransitionValue {
  GuiTransition* transition = nullptr;
  String slots;
};

class GuiSelector {
 public:
  virtual ~GuiSelector() {}
  virtual bool matches(GuiElement* elem) = 0;
  virtual int specificity() = 0;
};

// ---- listener lists through which behaviours report to the module ----
template <class... A>
class GuiListener {
 public:
  GuiListener* next = nullptr;
  virtual ~GuiListener() {}
  virtual void invoke(A... args) = 0;
};

template <class... A>
class GuiListenerList {
 public:
  GuiListener<A...>* head = nullptr;

  GuiListenerList() = default;
  GuiListenerList(const GuiListenerList&) = delete;
  GuiListenerList& operator=(const GuiListenerList&) = delete;
  ~GuiListenerList() { clear(); }

  // Appends at the tail; the list owns the listener.
  void add(GuiListener<A...>* l) {
    l->next = nullptr;
    GuiListener<A...>** p = &head;
    while (*p) p = &(*p)->next;
    *p = l;
  }
  void fire(A... args) const {
    for (GuiListener<A...>* l = head; l;) {
      GuiListener<A...>* n = l->next;
      l->invoke(args...);
      l = n;
    }
  }
  void clear() {
    while (head) {
      GuiListener<A...>* n = head->next;
      delete head;
      head = n;
    }
  }
};

// ---- elements ----
class BaseGuiElement {
 public:
  virtual ~BaseGuiElement() {}
  virtual bool skipHitTest() { return false; }
  // Behaviours ignore input for an element that is not interactive.
  virtual bool isInteractive() { return true; }
  virtual void setRect(vec4f rect, float scale) = 0;
};

// Constructed, laid out and drawn by the module; the runtime owns what it reads
// and writes here. The destructor frees own properties, animators and listeners;
// children and the parent link stay the module's business.
class GuiElement : public BaseGuiElement {
 public:
  GuiElement* parent = nullptr;
  DynArray<GuiElement*> children;        // routing order
  DynArray<NewGuiEventHandler*> behaviors;  // attach order, each once
  int eventMask = 0;                     // OR of the behaviours' masks
  uintptr_t slots[NUM_GUI_PROPS] = {};   // BaseGuiProperty*, bit 0 set: own value
  BaseGuiProperty* ownedProps = nullptr;
  GuiAnimator* animators[NUM_GUI_PROPS] = {};
  int flags = 0;  // GUI_ELEM_SLIDER_KNOB marks the knob child of a slider
  bool needsRestyle = true;
  vec4f rect = v_zero();       // x0, y0, x1, y1 in pixels
  vec4f innerRect = v_zero();  // the track of a horizontal slider
  float uiScale = 1.0f;        // pixels per layout unit

  GuiListenerList<> onPressed;
  GuiListenerList<> onReleased;
  GuiListenerList<bool> onClickChecked;
  GuiListenerList<bool> onCheckedChanged;
  GuiListenerList<GuiElement*, int> onClick;
  GuiListenerList<GuiElement*> onValueChanged;

  GuiElement() = default;
  GuiElement(const GuiElement&) = delete;
  GuiElement& operator=(const GuiElement&) = delete;
  ~GuiElement() override;
  void setRect(vec4f r, float scale) override {
    rect = r;
    uiScale = scale;
  }

  // Sets the parent link and appends to the children.
  void addChild(GuiElement* child);

  BaseGuiProperty* slotProp(int slot) const {
    return reinterpret_cast<BaseGuiProperty*>(slots[slot] & ~uintptr_t(1));
  }
  bool isOwnSlot(int slot) const { return (slots[slot] & 1) != 0; }

  // Own values; unless quiet, a change marks this element and its parent.
  void setPressed(bool v, bool quiet = false);
  void setChecked(bool v, bool quiet = false);
  void setHover(bool v, bool quiet = false);
  void setValue(double v, bool quiet = false);
  void setMargins(vec4f v, bool quiet = false);

  bool getPressed() const { return getBool(GUI_PROP_PRESSED); }
  bool getChecked() const { return getBool(GUI_PROP_CHECKED); }
  bool getHover() const { return getBool(GUI_PROP_HOVER); }
  double getValue() const { return getDouble(GUI_PROP_VALUE); }
  double getMinimum() const { return getDouble(GUI_PROP_MINIMUM); }
  double getMaximum() const { return getDouble(GUI_PROP_MAXIMUM); }
  String getTooltipText() const;
  vec4f getMargins(bool animated) const { return animated ? getAnimatedFloat4(GUI_PROP_MARGINS) : getFloat4(GUI_PROP_MARGINS); }

  // Effective values: the slot's property, else the default.
  bool getBool(int slot) const;
  double getDouble(int slot) const;
  vec4f getFloat4(int slot) const;  // floats fill all lanes, colours / 255
  vec4f getAnimatedFloat4(int slot) const;
  // The 34 values as vectors; unset and module-defined slots give 0.
  void collectValues(vec4f out[NUM_GUI_PROPS]) const;

  void addOwnProperty(BaseGuiProperty* prop);
  void markNeedsRestyle();

  // Attaches a behaviour once (calls its attach, ORs its mask); returns its index
  // in behaviors, -1 for a null handler.
  int addBehavior(NewGuiEventHandler* handler);
  bool addBehavior(const char* name);
  bool hasBehavior(const NewGuiEventHandler* handler) const;
};

enum { GUI_ELEM_SLIDER_KNOB = 0x800 };

// ---- styles ----
class GuiStyle {
 public:
  // Owns its selector and property chain; sheets move as raw bytes and are never copied.
  struct Sheet {
    GuiSelector* selector = nullptr;
    BaseGuiProperty* properties = nullptr;
    int specificity = 0;
    ~Sheet();
  };
  DynArray<Sheet> sheets;

  GuiStyle() = default;
  GuiStyle(const GuiStyle&) = delete;
  GuiStyle& operator=(const GuiStyle&) = delete;
  ~GuiStyle() { clear(); }

  void addSheet(GuiSelector* selector, BaseGuiProperty* chain);
  void restyle(GuiElement* elem, bool force);
  void clear() { sheets.free(); }
};

extern GuiStyle common_style, spells_style, tooltip_style;

// ---- events ----
enum {
  GUI_EV_NOTIFY = 1,
  GUI_EV_HITTEST = 2,
  GUI_EV_KEY_INPUT = 4,
  GUI_EV_MOUSE_ENTER = 16,
  GUI_EV_MOUSE_LEAVE = 32,
  GUI_EV_BUTTON_UP = 64,
  GUI_EV_BUTTON_DOWN = 128,
  GUI_EV_MOUSE_MOVE = 256,
  GUI_EV_WHEEL = 512,
  GUI_EV_RESET = 1024,
  GUI_EV_TOOLTIP = 2048,
};

// Handler results.
enum { GUI_NOT_HANDLED = 0, GUI_HANDLED = 1, GUI_HANDLED_SKIP_CHILDREN = 2 };
// Routing modes of send_event.
enum { GUI_ROUTE_ANCESTORS_FIRST = 0, GUI_ROUTE_BUBBLE = 1, GUI_ROUTE_ELEMENT = 2, GUI_ROUTE_DEPTH_FIRST = 3 };

class NewGuiEvent {
 public:
  int type;
  explicit NewGuiEvent(int type_) : type(type_) {}
  virtual ~NewGuiEvent() {}
};

class NewGuiHittestEvent : public NewGuiEvent {
 public:
  float x, y;
  BaseGuiElement* result = nullptr;
  NewGuiHittestEvent(float x_, float y_) : NewGuiEvent(GUI_EV_HITTEST), x(x_), y(y_) {}
};

class NewGuiInputEvent : public NewGuiEvent {
 public:
  InputEvent input;
  explicit NewGuiInputEvent(const InputEvent& in, int type_ = 0) : NewGuiEvent(type_), input(in) {}
  // The left or the right mouse button is down (the middle one does not count).
  bool buttonHeld() const { return (input.flags & (INPUT_LBUTTON | INPUT_RBUTTON)) != 0; }
};

class NewGuiTooltipEvent : public NewGuiEvent {
 public:
  float x, y;
  NewGuiTooltipEvent(float x_, float y_) : NewGuiEvent(GUI_EV_TOOLTIP), x(x_), y(y_) {}
};

// The module's notify events carry a code; code 1 makes a slider place its knob.
class NewGuiNotifyEvent : public NewGuiEvent {
 public:
  int code;
  explicit NewGuiNotifyEvent(int code_) : NewGuiEvent(GUI_EV_NOTIFY), code(code_) {}
};

// ---- behaviours ----
// Stateless and shared by every element they are attached to.
class NewGuiEventHandler {
 public:
  int mask;  // the event types handled
  constexpr explicit NewGuiEventHandler(int mask_) : mask(mask_) {}
  // GUI_NOT_HANDLED, GUI_HANDLED or GUI_HANDLED_SKIP_CHILDREN.
  virtual int handleEvent(NewGuiEvent& ev, GuiElement* elem, int mode) = 0;
  virtual void attach(GuiElement* elem) {}
  virtual void detach(GuiElement* elem) {}
};

struct GuiBehaviorEntry {
  const char* name;  // a copy of the registered name, kept for the whole run
  NewGuiEventHandler* handler;
};
extern DynArray<GuiBehaviorEntry> gui_behaviors;

void register_behavior(NewGuiEventHandler* handler, const char* name);
NewGuiEventHandler* get_behavior(const char* name);
void register_std_behaviors();

class NewGuiHittestHandler : public NewGuiEventHandler {
 public:
  constexpr NewGuiHittestHandler() : NewGuiEventHandler(GUI_EV_HITTEST) {}
  int handleEvent(NewGuiEvent& ev, GuiElement* elem, int mode) override;
  // x0 < x <= x1 and y0 < y <= y1.
  virtual bool isInside(GuiElement* elem, float x, float y);
};

class TooltipBoxBehavior : public NewGuiEventHandler {
 public:
  constexpr TooltipBoxBehavior() : NewGuiEventHandler(GUI_EV_TOOLTIP) {}
  int handleEvent(NewGuiEvent& ev, GuiElement* elem, int mode) override;
  virtual int showTooltip(GuiElement* elem, NewGuiTooltipEvent& ev);
};

class ButtonBehavior : public NewGuiEventHandler {
 public:
  constexpr ButtonBehavior() : NewGuiEventHandler(0x4F0) {}
  int handleEvent(NewGuiEvent& ev, GuiElement* elem, int mode) override;
  void attach(GuiElement* elem) override;
  void detach(GuiElement* elem) override;
  virtual void onClick(GuiElement* elem, NewGuiInputEvent& ev);
};

class CheckboxBehavior : public ButtonBehavior {
 public:
  constexpr CheckboxBehavior() = default;
  void attach(GuiElement* elem) override;
  void onClick(GuiElement* elem, NewGuiInputEvent& ev) override;
};

class RadioButtonBehavior : public ButtonBehavior {
 public:
  constexpr RadioButtonBehavior() = default;
  void attach(GuiElement* elem) override;
  void onClick(GuiElement* elem, NewGuiInputEvent& ev) override;
};

class HSliderBehavior : public NewGuiEventHandler {
 public:
  constexpr HSliderBehavior() : NewGuiEventHandler(0x5F1) {}
  int handleEvent(NewGuiEvent& ev, GuiElement* elem, int mode) override;
  void attach(GuiElement* elem) override;
  void detach(GuiElement* elem) override;
  // Moves the knob child to t (0 to 1) of the track.
  virtual void placeKnob(GuiElement* slider, float t);
};

class KeyBoxBehavior : public NewGuiEventHandler {
 public:
  constexpr KeyBoxBehavior() : NewGuiEventHandler(0x4B4) {}
  int handleEvent(NewGuiEvent& ev, GuiElement* elem, int mode) override;
  void attach(GuiElement* elem) override;
  void detach(GuiElement* elem) override;
};

extern NewGuiHittestHandler gui_hittest_box_handler;
extern ButtonBehavior* button_behavior;
extern CheckboxBehavior* checkbox_behavior;
extern RadioButtonBehavior* radio_button_behavior;
extern HSliderBehavior* h_slider_behavior;
extern KeyBoxBehavior* keybox_behavior;

// ---- routing ----
// The element's behaviours whose masks hold the type, in attach order; the first
// non-zero result.
int dispatchToElement(GuiElement* elem, NewGuiEvent& ev, int mode);
int send_event(NewGuiEvent& ev, BaseGuiElement* elem, int mode, BaseGuiElement* stop);
BaseGuiElement* hit_test(BaseGuiElement* root, float x, float y);

// ---- screens ----
class BaseGuiScreen {
 public:
  GuiElement* root = nullptr;
  GuiElement* captured = nullptr;  // took the last button-down, until the buttons are up
  GuiElement* hovered = nullptr;
  GuiStyle* style = nullptr;

  // Screens are listed while they live, so that an element that dies is forgotten
  // by every screen that holds it as its root, capture or hover.
  BaseGuiScreen();
  BaseGuiScreen(const BaseGuiScreen&) = delete;
  BaseGuiScreen& operator=(const BaseGuiScreen&) = delete;
  virtual ~BaseGuiScreen();
  virtual void processInputEvent(NewGuiInputEvent& ev, GuiElement* target);
  virtual void restyle();
  virtual void afterRestyle() {}
  // Called before the module is unloaded.
  virtual void release() {}

  // Drains the input queue into the screen, then asks for a tooltip.
  void processInput();
  // Forgets capture and hover (the hovered element gets a mouse leave).
  void resetState();
  void setGeometry();
};

extern BaseGuiScreen* cur_game_screen;
// An element is going: no screen may keep pointing at it.
void forget_gui_element(const GuiElement* elem);

// ---- destruction queues: objects die at the end of the update step ----
extern DynArray<BaseGuiScreen*> queued_gui_screens;
extern DynArray<BaseGuiElement*> queued_gui_elements;
void queue_destruction(BaseGuiElement* elem);
void queue_destruction(BaseGuiScreen* screen);
void destroy_queued_gui_elements();
