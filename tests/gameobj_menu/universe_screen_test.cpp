// The module's universe screen on a real device: one world icon per world with its
// flags, drawn where the view maps the world; picking a world by click and Enter
// button or by the world script's context menu; the script's tooltip; the view's
// mapping; and the screen coming back after the module is reloaded.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/input.h"
#include "core/paths.h"
#include "core/timer.h"
#include "core/visualLog.h"
#include "game/appWindow.h"
#include "game/gameMode.h"
#include "gameobj_api/gameobjApi.h"
#include "game/gameobjLink.h"
#include "game/uniViewer.h"
#include "game/universe.h"
#include "gui/guiApi.h"
#include "render/d3dRender.h"
#include "render/d3dSize.h"
#include "render/distFont.h"
#include "render/distIcons.h"
#include "render/shaders.h"
#include "render/uiDraw.h"
#include "module_env.h"
#include "render_env.h"
#include "script_env.h"
#include "system/system.h"
#include "world/hmData.h"
#include "world/worldScript.h"

namespace {

namespace fs = std::filesystem;
using sqbind::SqObject;

// Three worlds: the first entered and visited; links 0-1 and 1-2.
const char* const test_universe =
    "test_universe <- { worlds = [\n"
    "  { name = \"Ashmoor\", kind = \"hills\", seed = 11, x = 0.0, y = 0.0, links = [1], visited = true },\n"
    "  { name = \"Coldfell\", kind = \"volcanic\", seed = 22, x = 300, y = 0.0, links = [0, 2], visited = false },\n"
    "  { name = \"Saltmere\", kind = \"marsh\", seed = 33, x = 0.0, y = 200.0, links = [1] }\n"
    "], resources = {}, enteredWorld = 0 }\n";

struct IconVertex {
  float x, y, u, v;
  uint32_t code, colour, flags;
};

class UniverseScreenTest : public rtenv::HiddenWindowTest<640, 360> {
 protected:
  char savedAppPath[260];
  bool fullscreen = true;  // the mouse counts as over the window
  void (*open)() = nullptr;
  void (*close)() = nullptr;
  void (*update)(float) = nullptr;
  void (*draw)(float) = nullptr;
  void (*link)() = nullptr;

  void SetUp() override {
    ASSERT_NE(window, nullptr);
    std::memcpy(savedAppPath, app_path, sizeof(app_path));
    // The build's program folder with a shader cache of this test's own.
    dir = rtenv::make_app_dir("unigui", false);
    modenv::link_program_files(dir);
    rtenv::set_app_path(dir);
    init_timer();
    alloc_heightmap_data();
    set_error_message(nullptr);
    ASSERT_TRUE(rtenv::open_device(window, W, H));
    set_input_host_state(&d3d_wd, &d3d_ht, &fullscreen);
    isAppActive = true;
    reset_input_frame();
    load_module();
    gameobj::init_new_gui();

    ASSERT_TRUE(init_world_script("story")) << get_error_message();
    ASSERT_TRUE(qmscript::run(get_world_script_vm(), test_universe));
    universe = qmscript::global(get_world_script_vm(), "test_universe");
    fetch_universe_data();
    cur_game_mode = nullptr;
    should_close_game_menu = false;
    set_game_mode(universe_mode);
    ASSERT_EQ(cur_game_mode, universe_mode);
  }

  void TearDown() override {
    if (close) close();
    set_game_mode(nullptr);
    close_world_script();
    unload_gameobj_dll_and_sources();
    set_input_host_state(nullptr, nullptr, nullptr);
    rtenv::drop_recording();
    // The GUI's device objects go before the device, so the next test makes them anew.
    modenv::release_gui_device_objects();
    rtenv::close_device(true);
    set_error_message(nullptr);
    should_close_game_menu = false;
    std::memcpy(app_path, savedAppPath, sizeof(app_path));
  }

  // The module and the screen's entry points (the module exports them by their C++ names).
  template <class F>
  F entry(const char* mangled) {
    F f = reinterpret_cast<F>(sys::library_symbol(gameobj_module, mangled));
    EXPECT_NE(f, nullptr) << mangled;
    return f;
  }
  void load_module() {
    ASSERT_TRUE(load_gameobj_dll("gameobj.so"));
    open = entry<void (*)()>("_ZN9uniscreen17open_universe_guiEv");
    close = entry<void (*)()>("_ZN9uniscreen18close_universe_guiEv");
    update = entry<void (*)(float)>("_ZN9uniscreen19update_universe_guiEf");
    draw = entry<void (*)(float)>("_ZN9uniscreen17draw_universe_guiEf");
    link = entry<void (*)()>("_ZN9uniscreen17link_universe_guiEv");
    ASSERT_TRUE(open && close && update && draw && link);
    link();
  }

  static UniverseViewElement* view() {
    if (!universe_screen || !universe_screen->root) return nullptr;
    for (GuiElement* c : universe_screen->root->children)
      if (c->hasBehavior(get_behavior("uni_viewer"))) return static_cast<UniverseViewElement*>(c);
    return nullptr;
  }
  // Where the view draws universe point (x, y).
  static float sx(float x) { return view()->view_origin[0] + x * view()->view_scale[0]; }
  static float sy(float y) { return view()->view_origin[1] + y * view()->view_scale[1]; }
  static float world_x(int i) { return worlds[i]["x"].toFloat(); }
  static float world_y(int i) { return worlds[i]["y"].toFloat(); }

  // Buttons that can be clicked now: the button behaviour, not hidden.
  static void collect_buttons(GuiElement* e, std::vector<GuiElement*>& out) {
    if (e->hasBehavior(get_behavior("button")) && !e->skipHitTest() && e->isInteractive()) out.push_back(e);
    for (GuiElement* c : e->children) collect_buttons(c, out);
  }
  static std::vector<GuiElement*> buttons() {
    std::vector<GuiElement*> out;
    if (universe_screen && universe_screen->root) collect_buttons(universe_screen->root, out);
    return out;
  }

  // One step of the universe mode's menus (the screen, or the entering screen after a pick).
  void step() {
    gameobj::update_game_menu(0.05f);
    reset_input_frame();
  }
  // A picked world is entered once the entering screen was shown.
  void finish_entering() {
    EXPECT_NE(enter_world_screen, nullptr);
    step();
    step();
  }
  void move_to(float x, float y) {
    push_input_event(INPUT_MOUSE_MOVE, 0, 0, 0, x, y);
    step();
  }
  void click_at(float x, float y, int key = 1) {
    int held = key == 1 ? INPUT_LBUTTON : INPUT_RBUTTON;
    push_input_event(INPUT_MOUSE_MOVE, 0, 0, 0, x, y);
    push_input_event(INPUT_BUTTON_DOWN, key, 0, held, x, y);
    push_input_event(INPUT_BUTTON_UP, key, 0, 0, x, y);
    step();
  }
  void click(GuiElement* e) {
    click_at(0.5f * (v_getx(e->rect) + v_getz(e->rect)), 0.5f * (v_gety(e->rect) + v_getw(e->rect)));
  }
  int entered() const { return universe.getSlot<int>("enteredWorld"); }

  // The world icons of one drawn frame: vertices drawn with the world icon shader.
  std::vector<IconVertex> draw_icons() {
    rtenv::start_recording();
    d3d->BeginScene();
    clear_view(0xFF000000);
    draw(0);
    d3d->EndScene();
    d3d_recording = false;
    int64_t icon_vs = int64_t(intptr_t(world_icon_batch_state.shader ? world_icon_batch_state.shader->vs : nullptr));
    int64_t vs = 0;
    std::vector<IconVertex> out;
    for (const D3dCallRecord& r : d3d_recorded_calls) {
      if (r.method == "SetVertexShader") vs = r.args[0];
      if (r.method.rfind("Draw", 0) == 0 && vs == icon_vs && r.stride == sizeof(IconVertex)) {
        size_t n = r.vertices.size() / sizeof(IconVertex);
        size_t at = out.size();
        out.resize(at + n);
        std::memcpy(out.data() + at, r.vertices.data(), n * sizeof(IconVertex));
      }
    }
    return out;
  }
};

TEST_F(UniverseScreenTest, DrawsOneIconPerWorldWhereTheViewPutsIt) {
  open();
  ASSERT_NE(universe_screen, nullptr);
  EXPECT_EQ(cur_game_screen, universe_screen);
  ASSERT_NE(view(), nullptr);
  // The view starts on the entered world.
  EXPECT_FLOAT_EQ(view()->view_center_x, 0);
  EXPECT_FLOAT_EQ(view()->view_center_y, 0);

  std::vector<IconVertex> v = draw_icons();
  ASSERT_NE(world_icon_batch_state.shader, nullptr);
  ASSERT_EQ(v.size(), 18u) << "six vertices per world";
  const uint32_t want_flags[3] = {1 | 2 | 4, 0, 0};  // entered, visited and selected; unexplored
  const uint32_t want_code[3] = {11, 22, 33};
  for (int i = 0; i < 3; ++i) {
    const IconVertex* q = &v[size_t(i) * 6];
    EXPECT_NEAR(0.5f * (q[0].x + q[2].x), sx(world_x(i)), 0.01f) << i;
    EXPECT_NEAR(0.5f * (q[0].y + q[2].y), sy(world_y(i)), 0.01f) << i;
    EXPECT_EQ(q[0].flags, want_flags[i]) << i;
    EXPECT_EQ(q[0].code, want_code[i]) << i;
  }
  EXPECT_NE(v[6].colour & 0xFFFFFF, v[12].colour & 0xFFFFFF) << "kinds tell worlds apart";

  // The shader draws the hill world green and the volcanic world red over a dark map.
  std::vector<uint32_t> px = rtenv::read_back_buffer();
  auto at = [&](float x, float y) { return px[size_t(int(y)) * W + size_t(int(x))]; };
  auto ch = [](uint32_t c, int shift) { return int((c >> shift) & 0xFF); };
  uint32_t hills = at(sx(0), sy(0)), volcanic = at(sx(300), sy(0));
  EXPECT_GT(ch(hills, 8), ch(hills, 16) + 20) << std::hex << hills;
  EXPECT_GT(ch(hills, 8), ch(hills, 0) + 20) << std::hex << hills;
  EXPECT_GT(ch(volcanic, 16), ch(volcanic, 8) + 30) << std::hex << volcanic;
  uint32_t empty = at(sx(150), sy(120));
  EXPECT_LT(ch(empty, 16) + ch(empty, 8) + ch(empty, 0), 60) << std::hex << empty;

  // A regenerated universe replaces the worlds on the screen.
  ASSERT_TRUE(qmscript::run(get_world_script_vm(),
                            "test_universe <- { worlds = [{ name = \"A\", x = 5, y = 5 }, "
                            "{ name = \"B\", x = -50, y = 40 }], enteredWorld = -1 }"));
  universe = qmscript::global(get_world_script_vm(), "test_universe");
  fetch_universe_data();
  static_cast<UniverseScreenBase*>(universe_screen)->regenerated();
  EXPECT_EQ(draw_icons().size(), 12u);
  EXPECT_FLOAT_EQ(view()->view_center_x, 5) << "centred on the first world";
}

TEST_F(UniverseScreenTest, ClickingAWorldThenEnterPicksIt) {
  universe.newSlot("enteredWorld", -1);
  open();
  step();
  EXPECT_EQ(buttons().size(), 1u) << "the first world starts selected, with its Enter button";
  EXPECT_EQ(entered(), -1);

  click_at(sx(world_x(2)), sy(world_y(2)));
  EXPECT_EQ(entered(), -1) << "a single click only selects";
  EXPECT_FALSE(should_close_game_menu);
  std::vector<GuiElement*> b = buttons();
  ASSERT_EQ(b.size(), 1u);

  // Clicking the empty map drops the selection; selecting again brings Enter back.
  click_at(sx(150), sy(100));
  EXPECT_TRUE(buttons().empty());
  click_at(sx(world_x(2)) + 3, sy(world_y(2)) - 2);
  b = buttons();
  ASSERT_EQ(b.size(), 1u);
  click(b[0]);
  finish_entering();
  EXPECT_EQ(entered(), 2);
  EXPECT_TRUE(should_close_game_menu);
}

TEST_F(UniverseScreenTest, TooltipAndContextMenuComeFromTheWorldScript) {
  SQVM* vm = get_world_script_vm();
  ASSERT_TRUE(qmscript::run(vm,
                            "function get_world_tooltip(w) { return \"tip \" + w.name }\n"
                            "function get_world_ctx_menu(w) {\n"
                            "  return [{ text = \"Look at \" + w.name, action = \"details\" }, \"junk\", { action = \"x\" },\n"
                            "          { text = \"Go\", action = \"enter\" }]\n"
                            "}\n"));
  lookup_world_script_functions();
  universe.newSlot("enteredWorld", -1);
  open();
  step();
  click_at(sx(150), sy(100));  // no world selected

  move_to(sx(world_x(1)), sy(world_y(1)));
  EXPECT_STREQ(view()->getTooltipText().c_str(), "tip Coldfell");
  move_to(sx(150), sy(100));
  EXPECT_STREQ(view()->getTooltipText().c_str(), "");
  move_to(sx(world_x(2)) + 2, sy(world_y(2)));
  EXPECT_STREQ(view()->getTooltipText().c_str(), "tip Saltmere");

  // A right click opens the world's menu; entries without text are left out.
  click_at(sx(world_x(1)), sy(world_y(1)), 2);
  std::vector<GuiElement*> items = buttons();
  ASSERT_EQ(items.size(), 2u);
  EXPECT_LT(v_gety(items[0]->rect), v_gety(items[1]->rect));
  // "details" selects the world (its panel with Enter appears); "enter" picks it.
  click(items[0]);
  EXPECT_EQ(entered(), -1);
  EXPECT_EQ(buttons().size(), 1u) << "the menu closed, the Enter button shows";
  click_at(sx(world_x(1)), sy(world_y(1)), 2);
  items = buttons();
  ASSERT_EQ(items.size(), 3u) << "two menu items over the Enter button";
  click(items[1]);
  finish_entering();
  EXPECT_EQ(entered(), 1);
  EXPECT_TRUE(should_close_game_menu);
}

TEST_F(UniverseScreenTest, ViewChangesKeepTheCentreOnTheElementsCentre) {
  open();
  step();
  UniverseViewElement* v = view();
  ASSERT_NE(v, nullptr);
  float cx = 0.5f * (v_getx(v->rect) + v_getz(v->rect)), cy = 0.5f * (v_gety(v->rect) + v_getw(v->rect));
  float side = std::min(v_getz(v->rect) - v_getx(v->rect), v_getw(v->rect) - v_gety(v->rect));
  ASSERT_GT(side, 0);
  struct Case {
    float x, y, extent;
  } cases[] = {{0, 0, 400}, {300, 0, 160}, {-75.5f, 180, 1000}};
  for (const Case& c : cases) {
    v->view_center_x = c.x;
    v->view_center_y = c.y;
    v->view_extent = c.extent;
    v->on_view_changed(0);  // through the program's declaration of the element
    EXPECT_NEAR(sx(c.x), cx, 1e-3f) << c.extent;
    EXPECT_NEAR(sy(c.y), cy, 1e-3f) << c.extent;
    EXPECT_NEAR(v->view_scale[0], side / c.extent, 1e-5f);
    EXPECT_EQ(v->view_scale[0], v->view_scale[1]);
    EXPECT_NEAR(sx(c.x + 0.5f * c.extent), cx + 0.5f * side, 1e-2f) << "the extent spans the shorter side";
  }

  // A wheel notch through the screen shrinks the extent; the mapping follows it.
  v->view_center_x = 0;
  v->view_center_y = 0;
  v->view_extent = 500;
  v->on_view_changed(0);
  push_input_event(INPUT_MOUSE_MOVE, 0, 0, 0, cx, cy);
  push_input_event(INPUT_WHEEL, 1, 0, 0, cx, cy);
  step();
  EXPECT_FLOAT_EQ(v->view_extent, 400);
  EXPECT_NEAR(v->view_scale[0], side / v->view_extent, 1e-5f);
  EXPECT_NEAR(sx(v->view_center_x), cx, 1e-3f);
}

TEST_F(UniverseScreenTest, ScreenComesBackAfterTheModuleIsReloaded) {
  open();
  ASSERT_NE(universe_screen, nullptr);
  unload_gameobj_dll();
  EXPECT_EQ(universe_screen, nullptr) << "released with the module";
  EXPECT_EQ(universe_screen_createScreen, nullptr);
  close = nullptr;

  load_module();
  EXPECT_NE(universe_screen_createScreen, nullptr);
  step();
  ASSERT_NE(universe_screen, nullptr) << "reopened in the universe mode";
  EXPECT_EQ(draw_icons().size(), 18u);
}

}  // namespace
