// The sky: colours from "sky.nut" by the sun's elevation, the built-in palette and
// the error box on bad scripts, reload, interpolation between steps, the clamped
// light direction and the sky quad's draw.
#include "world/sky.h"

#include <cmath>

#include "render/d3dRender.h"
#include "render/d3dSize.h"
#include "render/texture.h"
#include "sky_ui_fixture.h"
#include "world/hmRender.h"

namespace {

using skytest::captured;
using skytest::count_of;

// Colour k = (elevation, length of the sky name, k).
const char* const ECHO_SCRIPT =
    "function get_sky_colors(e, name) {\n"
    "  local out = []\n"
    "  for (local k = 0; k < 10; k++) out.append([e, name.len(), k])\n"
    "  return out\n"
    "}\n";

// Multiplying by DEG turns degrees into radians and dividing by it turns radians back into
// degrees.
const double DEG = M_PI / 180.0;

// Unit vector with y up: azimuth 0 points along +x and azimuth 90 along +z, with w left at 0. For
// example sun_at(30) is about (0.866, 0.5, 0).
vec4f sun_at(double elevationDeg, double azimuthDeg = 0) {
  double e = elevationDeg * DEG, a = azimuthDeg * DEG;
  return v_make(float(std::cos(e) * std::cos(a)), float(std::sin(e)), float(std::cos(e) * std::sin(a)), 0);
}

// Only right for unit vectors, since it takes the arcsine of y alone; tests that rely on it for
// interpolated light also check the length.
double elevation_of(vec4f d) { return std::asin(double(v_gety(d))) / DEG; }

// Compares x, y and z but not w. A tolerance of 0 demands equality, and a NaN component fails at
// any tolerance.
void expect_vec(vec4f v, float x, float y, float z, float tol, const char* what) {
  EXPECT_NEAR(v_getx(v), x, tol) << what;
  EXPECT_NEAR(v_gety(v), y, tol) << what;
  EXPECT_NEAR(v_getz(v), z, tol) << what;
}

// Covers the SKY_COLORS palette entries only, not the two fog colours stored behind them in
// sky_colors.
void expect_builtin(const vec4f* colors, const char* what) {
  for (int i = 0; i < SKY_COLORS; i++)
    expect_vec(colors[i], sky_builtin_palette[i][0], sky_builtin_palette[i][1], sky_builtin_palette[i][2], 1e-6f,
               what);
}

class Sky : public skytest::DeviceTest {
 protected:
  // The sky goes before the device because it holds a shader and a texture made with it. The VM
  // pointer tells whether the sky is still open, as some tests call close_sky themselves.
  void TearDown() override {
    if (sky_script_vm.vm) close_sky();
    DeviceTest::TearDown();
  }
  // The script has to be on disk first, since init_sky runs it and evaluates the first colours at
  // once.
  void start(const char* script) {
    write("sky.nut", script);
    init_sky();
  }
};

TEST_F(Sky, InitStartsNormalWithTheSunAtTheDefaultDirection) {
  start(ECHO_SCRIPT);
  EXPECT_STREQ(get_sky_name(), "normal");
  // The default direction is (0, 1, 3) divided by its length, the square root of 10.
  expect_vec(light_dir, 0, 0.3162278f, 0.9486833f, 1e-6f, "light_dir");
  // 0.9396926 is the cosine of 20 degrees. The next value is the tangent belonging to the sine
  // -0.14: -0.14 / sqrt(1 - 0.0196) = -0.1413925, an elevation of about -8.05 degrees.
  EXPECT_NEAR(sun_params[0], 0.9396926f, 1e-7f);
  EXPECT_NEAR(sun_params[1], -0.1413925f, 1e-6f);
  EXPECT_NEAR(sun_params[2], -0.14f, 1e-7f);
  // The first colours are the script's, snapped: elevation asin(0.316) = 18.43 deg.
  EXPECT_NEAR(v_getx(sky_colors[0]), 18.4349f, 1e-3f);
  // The echo script puts the name's length in y, and "normal" has six letters.
  EXPECT_EQ(v_gety(sky_colors[0]), 6.0f);
  EXPECT_EQ(v_getz(sky_colors[9]), 9.0f);
  EXPECT_NE(sky_shader, nullptr);
}

TEST_F(Sky, ScriptColoursFollowTheSunsElevation) {
  start(ECHO_SCRIPT);
  struct Case {
    vec4f dir;
    float elevation;
  } cases[] = {
      {v_make(0, 1, 0, 0), 90},          // straight overhead
      {v_make(0, 5, 0, 0), 90},          // not normalised
      {sun_at(5, 30), 5},
      {v_make(1, 0, 0, 0), 0},
      {sun_at(-30, 200), -30},
      {v_make(0, -2, 0, 0), -90},
  };
  for (const Case& c : cases) {
    // With false as the second argument nothing is interpolated, so the current set and the frame
    // colours must agree straight after the call, without update_sky.
    set_sun_direction(c.dir, false);
    for (int k = 0; k < SKY_COLORS; k++) {
      expect_vec(sky_cur_colors[k], c.elevation, 6, float(k), 1e-3f, "current set");
      expect_vec(sky_colors[k], c.elevation, 6, float(k), 1e-3f, "frame colours snap");
    }
    EXPECT_NEAR(v_getx(v_len3(sun_dir)), 1.0f, 1e-6f);
    EXPECT_NEAR(v_getw(sun_dir), 0.0f, 0.0f);
  }
}

TEST_F(Sky, TheSkyNameReachesTheScriptAndIsCut) {
  start(ECHO_SCRIPT);
  struct Case {
    std::string name;
    float len;
  } cases[] = {{"red", 3}, {"", 0}, {std::string(300, 'x'), 255}};
  for (const Case& c : cases) {
    // Changing the name alone must evaluate the script again; the sun is not moved in this loop.
    set_sky_name(c.name.c_str());
    EXPECT_EQ(v_gety(sky_colors[4]), c.len);
    EXPECT_EQ(std::strlen(get_sky_name()), size_t(c.len));
  }
  // A null name is taken as an empty one instead of being dereferenced.
  set_sky_name(nullptr);
  EXPECT_STREQ(get_sky_name(), "");
  EXPECT_EQ(v_gety(sky_colors[0]), 0.0f);
}

TEST_F(Sky, FogColoursMixTheFirstThreeColours) {
  start(
      "function get_sky_colors(e, n) {\n"
      "  local out = [[0.1, 0.2, 0.3], [1, 2, 3], [0.2, 1, 0.5]]\n"
      "  for (local k = 3; k < 10; k++) out.append([0, 0, 0])\n"
      "  return out\n"
      "}\n");
  const float c0[3] = {0.1f, 0.2f, 0.3f}, c1[3] = {1, 2, 3}, c2[3] = {0.2f, 1, 0.5f};
  // Expected fog is c0 + c1 * exp(-c2 / 0.2) for index 10 and c0 + c1 * exp(-c2) for index 11,
  // channel by channel. In red that is 0.1 + exp(-1) = 0.468 and 0.1 + exp(-0.2) = 0.919.
  float near[3], far[3];
  for (int i = 0; i < 3; i++) {
    near[i] = c0[i] + c1[i] * std::exp(-c2[i] / 0.2f);
    far[i] = c0[i] + c1[i] * std::exp(-c2[i]);
  }
  expect_vec(sky_colors[10], near[0], near[1], near[2], 1e-5f, "fog 10");
  expect_vec(sky_colors[11], far[0], far[1], far[2], 1e-5f, "fog 11");
}

TEST_F(Sky, WithoutGetSkyColorsTheBuiltinPaletteIsUsedSilently) {
  // The capture includes start, because a complaint about the absent function could already come
  // from the evaluation inside init_sky.
  std::string log = captured([&] {
    start("x <- 1\n");
    set_sun_direction(v_make(0, 1, 0, 0), false);
  });
  EXPECT_TRUE(sky_colors_func.isNull());
  expect_builtin(sky_colors, "builtin");
  EXPECT_EQ(log.find("Error in sky script"), std::string::npos) << log;
}

TEST_F(Sky, BadScriptResultsShowOneErrorAndTheBuiltinPalette) {
  // Defined by the good script and left in the VM, so the faulty functions run later from bad.nut
  // can call ten as well.
  const char* const prelude = "function ten(v) { local o = []; for (local k = 0; k < 10; k++) o.append(v); return o }\n";
  struct Case {
    const char* body;
    const char* message;
  } cases[] = {
      {"function get_sky_colors(e, n) { local o = ten([1, 1, 1]); o.pop(); return o }", "10 colours"},
      {"function get_sky_colors(e, n) { return ten(1) }", "[r, g, b]"},
      {"function get_sky_colors(e, n) { return ten([1, \"g\", 1]) }", "must be numbers"},
      {"function get_sky_colors(e, n) { return ten([1, 1]) }", "[r, g, b]"},
      {"function get_sky_colors(e, n) { return \"day\" }", "must return an array"},
      {"function get_sky_colors(e, n) { throw \"no sky\" }", ""},
  };
  for (const Case& c : cases) {
    // Each case begins with a working script whose colours are all 7, so finding the built-in
    // palette afterwards proves that the fallback replaced them.
    start((std::string(prelude) + "function get_sky_colors(e, n) { return ten([7, 7, 7]) }\n").c_str());
    EXPECT_EQ(v_getx(sky_colors[3]), 7.0f);
    // Replace the function in the running VM with the faulty one.
    write("bad.nut", c.body);
    ASSERT_TRUE(sqbind::run_file(sky_script_vm.vm, (dir + "bad.nut").c_str())) << c.body;
    // Binding looks the name up again, so that sky_colors_func refers to the function bad.nut has
    // just defined.
    sky_colors_func.bind(sky_script_vm.vm, "get_sky_colors");
    std::string log = captured([] { set_sun_direction(v_make(0, 1, 0, 0), false); });
    EXPECT_EQ(count_of(log, "ERROR: Error in sky script:\n"), 1) << c.body << "\n" << log;
    EXPECT_NE(log.find(c.message), std::string::npos) << c.body << "\n" << log;
    expect_builtin(sky_colors, c.body);
    // Every case needs a fresh sky, because an error already shown would keep the next one silent.
    close_sky();
  }
}

// A broken script shows one box, not one every evaluation, until it is run again.
TEST_F(Sky, AFailingScriptShowsItsErrorOnceUntilItChanges) {
  start("function get_sky_colors(e, n) { throw \"no sky\" }\n");
  // Capturing starts after init, so the box shown there is not counted. The five sun moves and the
  // name change all evaluate the script again and must stay quiet.
  std::string log = captured([] {
    for (int i = 0; i < 5; ++i) set_sun_direction(sun_at(10 + i), false);
    set_sky_name("other");
  });
  EXPECT_EQ(count_of(log, "Error in sky script:\n"), 0) << log;  // shown once, at init
  expect_builtin(sky_colors, "still failing");

  write("sky.nut", "function get_sky_colors(e, n) { return null }\n");
  // Pushes the file time ahead, so the change is noticed even when both writes fall within the
  // clock's resolution. A later rewrite in the same test needs a larger offset, hence 10 further
  // down.
  set_time("sky.nut", 5);
  log = captured([] {
    reload_sky_script_if_changed();
    set_sun_direction(sun_at(30), false);
  });
  // The reload allows one new box. The evaluation during the reload uses it up, and the sun move
  // after it adds none.
  EXPECT_EQ(count_of(log, "Error in sky script:\n"), 1) << log;
  // NaN from the script is such an error too: the built-in palette stands in.
  write("sky.nut", "function get_sky_colors(e, n) { local o = []; for (local k = 0; k < 10; k++)"
                   " o.append([1, (1e38 * 100) * 0, 1]); return o }\n");
  set_time("sky.nut", 10);
  log = captured([] { reload_sky_script_if_changed(); });
  // The script gets its NaN by overflowing to infinity and multiplying that by 0.
  EXPECT_EQ(count_of(log, "number is not finite"), 1) << log;
  expect_builtin(sky_colors, "nan colour");
}

// A script that runs but returns a bad value is not fatal at init, unlike one that cannot be run
// at all, which ends the program.
TEST_F(Sky, AnErrorDuringInitIsShownAndInitGoesOn) {
  std::string log = captured([&] { start("function get_sky_colors(e, n) { return null }\n"); });
  EXPECT_EQ(count_of(log, "Error in sky script:\n"), 1) << log;
  expect_builtin(sky_colors, "init");
  EXPECT_NE(sky_shader, nullptr);
}

TEST_F(Sky, ChangedScriptIsReloadedAndSnaps) {
  start("function get_sky_colors(e, n) { local o = []; for (local k = 0; k < 10; k++) o.append([1, 0, 0]); return o }\n");
  set_sun_direction(sun_at(10), false);
  // Makes the 10 degree state the previous step. The move to 40 then changes only the current one,
  // and the frame stays at 10 until update_sky runs.
  snapshot_sky();
  set_sun_direction(sun_at(40), true);
  reload_sky_script_if_changed();  // nothing changed: still interpolating
  EXPECT_EQ(v_getx(sky_colors[0]), 1.0f);
  EXPECT_NEAR(elevation_of(light_dir), 10.0, 1e-3);

  write("sky.nut", "function get_sky_colors(e, n) { local o = []; for (local k = 0; k < 10; k++) o.append([e, 2, 0]); return o }\n");
  set_time("sky.nut", 5);
  reload_sky_script_if_changed();
  // Evaluated for light_dir (still 10 deg) and snapped: previous = current.
  EXPECT_NEAR(v_getx(sky_colors[0]), 10.0f, 1e-3f);
  EXPECT_NEAR(v_getx(sky_prev_colors[5]), 10.0f, 1e-3f);
  EXPECT_EQ(v_gety(sky_cur_colors[9]), 2.0f);
  // The reload must also remember the new file time, or the script would be run again on every
  // check.
  EXPECT_FALSE(sky_script_vm.needsReload());
}

TEST_F(Sky, ReloadOfABrokenScriptKeepsTheSkyGoing) {
  start(ECHO_SCRIPT);
  write("sky.nut", "function get_sky_colors(e, n) { return [ }\n");
  set_time("sky.nut", 5);
  std::string log = captured([] { reload_sky_script_if_changed(); });
  // The old function is still defined; its colours stand.
  EXPECT_FALSE(sky_colors_func.isNull());
  // Still the echo script's 6 for "normal", not a built-in colour.
  EXPECT_EQ(v_gety(sky_colors[0]), 6.0f);
  EXPECT_EQ(log.find("Error in sky script"), std::string::npos) << log;

  // An old definition can outlive a reload, as just seen, so this script clears the name itself.
  write("sky.nut", "x <- 2\nget_sky_colors <- null\n");
  set_time("sky.nut", 10);
  reload_sky_script_if_changed();
  expect_builtin(sky_colors, "function removed by reload");
}

TEST_F(Sky, InterpolationMovesLightAndColoursOverOneStep) {
  start(ECHO_SCRIPT);
  set_sun_direction(sun_at(20, 0), false);
  snapshot_sky();
  set_sun_direction(sun_at(60, 0), true);
  // Until the frame update runs, the frame still shows the previous step.
  EXPECT_NEAR(elevation_of(light_dir), 20.0, 1e-3);
  EXPECT_NEAR(v_getx(sky_colors[0]), 20.0f, 1e-3f);
  EXPECT_NEAR(v_getx(sky_cur_colors[0]), 60.0f, 1e-3f);

  // The light vector is mixed linearly and then normalised, so its angle trails the colours away
  // from the midpoint. At f = 0.25 the mix is 0.75 * (0.940, 0.342) + 0.25 * (0.5, 0.866) =
  // (0.830, 0.473), whose elevation is 29.69, while the colour is 0.75 * 20 + 0.25 * 60 = 30.
  struct Case {
    float f;
    double elevation;  // of the light
    float colour;      // colours mix linearly
  } cases[] = {{0, 20, 20}, {1, 60, 60}, {0.5f, 40, 40}, {0.25f, 29.69, 30}};
  for (const Case& c : cases) {
    update_sky(c.f);
    EXPECT_NEAR(elevation_of(light_dir), c.elevation, 0.1) << c.f;
    EXPECT_NEAR(v_getx(v_len3(light_dir)), 1.0f, 1e-6f);
    EXPECT_NEAR(v_getx(sky_colors[3]), c.colour, 1e-3f) << c.f;
  }
  // The next step starts from here; without interpolation everything snaps.
  snapshot_sky();
  // After the snapshot the previous step equals the current one, so even f = 0 gives 60 degrees.
  update_sky(0);
  EXPECT_NEAR(elevation_of(light_dir), 60.0, 1e-3);
  set_sun_direction(sun_at(-10, 90), false);
  EXPECT_NEAR(elevation_of(light_dir), -10.0, 1e-3);
  EXPECT_NEAR(v_getx(sky_colors[7]), -10.0f, 1e-3f);
  // A snapped change sets the previous step too, so the fraction no longer matters.
  update_sky(0.7f);
  EXPECT_NEAR(elevation_of(light_dir), -10.0, 1e-3);
}

TEST_F(Sky, ZeroSunDirectionStaysZero) {
  start(ECHO_SCRIPT);
  // A zero vector has no direction; dividing by its length would give NaN, which the comparisons
  // below would catch.
  set_sun_direction(v_zero(), false);
  expect_vec(sun_dir, 0, 0, 0, 0, "sun_dir");
  update_sky(0.5f);
  expect_vec(light_dir, 0, 0, 0, 0, "light_dir");
  EXPECT_NEAR(v_getx(sky_colors[0]), 0.0f, 1e-6f);  // elevation asin(0)
}

TEST_F(Sky, LowLightIsRaisedTowardTheLowestElevation) {
  start(ECHO_SCRIPT);
  // The raise applies while E - 20 lies below L, that is for E under 11.95, and there the formula
  // shortens to E / 2 + 5.975. At 11.95 both branches give 11.95, so there is no jump; 12 stays 12
  // and -85 becomes -42.5 + 5.975 = -36.525.
  struct Case {
    double elevation;
    double clamped;
  } cases[] = {
      {90, 90}, {30, 30}, {12, 12},
      {5, 8.475},           // E + (L - (E - 20)) / 2 with L = -8.05
      {0, 5.975}, {-8.05, 1.95}, {-20, -4.025},
      // Far below the horizon the raise goes on smoothly (no wrap past -70 deg).
      {-69, -28.525}, {-71, -29.525}, {-85, -36.525},
  };
  for (const Case& c : cases) {
    set_sun_direction(sun_at(c.elevation, 135), false);
    update_sky(1);
    EXPECT_NEAR(elevation_of(clamped_light_dir), c.clamped, 0.01) << c.elevation;
    EXPECT_NEAR(v_getx(v_len3(clamped_light_dir)), 1.0f, 1e-5f);
    // Straight overhead the horizontal part is only rounding noise, so its azimuth means nothing.
    if (c.elevation < 89) {  // the azimuth is kept
      double az = std::atan2(double(v_getz(clamped_light_dir)), double(v_getx(clamped_light_dir))) / DEG;
      EXPECT_NEAR(az, 135.0, 0.01) << c.elevation;
    }
  }
  // Straight down there is no horizontal direction to raise the light along; the result is only
  // required not to be NaN.
  set_sun_direction(v_make(0, -1, 0, 0), false);
  update_sky(1);
  EXPECT_FALSE(std::isnan(v_gety(clamped_light_dir)));
}

// A world file's first sun parameter is limited before anything takes its arccosine.
TEST_F(Sky, LoadedSunParametersAreLimited) {
  start(ECHO_SCRIPT);
  const float values[] = {2.0f, -3.0f, NAN, INFINITY};
  for (float p : values) {
    // Written directly, in place of a loaded world, and set again for each value because the sky
    // code overwrites it with the limited one.
    sun_params[0] = p;
    set_sun_direction(sun_at(3, 40), false);
    update_sky(1);
    // Together the two bounds also reject NaN, since every ordered comparison with it is false.
    EXPECT_GE(sun_params[0], 0.0f) << p;
    EXPECT_LE(sun_params[0], 1.0f) << p;
    EXPECT_FALSE(std::isnan(v_gety(clamped_light_dir))) << p;
    float u, v, dx, dz;
    calc_sun_shadow_band(light_dir, u, v, dx, dz);
    EXPECT_FALSE(std::isnan(u) || std::isnan(v)) << p;
  }
}

// The shadow band of the land for every sun elevation: lit near the zenith, shaded
// below the horizon, and in between a band of at most 20 degrees round the sun.
TEST(SunShadowBand, FollowsTheSunUpToTheZenith) {
  // This test opens no sky, so it sets the parameters itself: the cosine of 20 degrees and the
  // tangent of the lowest light elevation, about -8.05 degrees.
  sun_params[0] = 0.9396926f;
  sun_params[1] = float(-0.14 / std::sqrt(0.9804));
  const double DEG = M_PI / 180.0;
  for (int e = -40; e <= 90; e += 1) {
    // (0.6, 0.8) is a horizontal direction of length 1, which keeps the light a unit vector at
    // every elevation.
    vec4f light = v_make(float(std::cos(e * DEG) * 0.6), float(std::sin(e * DEG)), float(std::cos(e * DEG) * 0.8), 0);
    float u, v, dx, dz;
    SunShadowBand band = calc_sun_shadow_band(light, u, v, dx, dz);
    if (e == 80 || e == -28) continue;  // on the edges, float rounding decides
    if (e > 80) {
      EXPECT_EQ(band, SUN_SHADOW_NONE) << e;
      continue;
    }
    // The first such step is -29: 20 degrees above it is -9, still under -8.05. For -28 it is -8,
    // only just over.
    if (e < -28) {  // 20 degrees above the sun is still below the lowest light
      EXPECT_EQ(band, SUN_SHADOW_ALL) << e;
      continue;
    }
    ASSERT_EQ(band, SUN_SHADOW_BAND) << e;
    // The band limits come back as slopes, so the arctangent turns them into elevations.
    double lo = std::atan(double(u)) / DEG, hi = std::atan(double(v)) / DEG;
    EXPECT_LT(lo, hi) << e;
    EXPECT_LE(hi - lo, 20.001) << e;
    EXPECT_GE(lo, -8.06) << e;  // never below the lowest light elevation
    // For a sun below -8.05 this and the check above pin the lower limit: at e = -20 it must lie
    // between -8.06 and -8.04.
    EXPECT_LE(lo, std::max(double(e), -8.05) + 0.01) << e;  // the sun's slope lies in the band
    EXPECT_GE(hi, e - 0.01) << e;
    // The returned direction is horizontal and of unit length, with the cosine of the elevation
    // divided out.
    EXPECT_NEAR(dx, 0.6f, 1e-5f) << e;
    EXPECT_NEAR(dz, 0.8f, 1e-5f) << e;
  }
}

// Halves go to the even neighbour, so 2.5 gives 2 but 3.5 gives 4. Values out of range are clamped
// and NaN becomes 0; a plain cast of such floats to an integer would be undefined.
TEST(FluidVertex, RoundsToTheSixteenBitRange) {
  struct Case {
    float in;
    int out;
  } cases[] = {{2.5f, 2}, {3.5f, 4}, {-7.4f, -7}, {1e9f, 32767}, {-1e9f, -32768},
               {INFINITY, 32767}, {-INFINITY, -32768}, {NAN, 0}, {-NAN, 0}};
  for (const Case& c : cases) EXPECT_EQ(hm_round_i16(c.in), c.out) << c.in;
}

TEST_F(Sky, DrawSkyFillsTheQuadAroundTheCameraAxes) {
  start(ECHO_SCRIPT);
  set_sun_direction(sun_at(30, 0), false);
  update_sky(1);
  // With an identity rotation the camera axes are the world axes, so the expected corners are
  // plain offsets from (5, 6, 7).
  cur_view_itm = tm_identity();
  cur_view_itm.pos = v_make(5, 6, 7, 1);
  // Recording begins after the setup, so the constant uploads and sampler changes examined below
  // belong to draw_sky.
  start_recording();
  draw_sky();
  auto draws = stop_recording("DrawIndexedPrimitive");
  ASSERT_EQ(draws.size(), 1u);
  const D3dCallRecord* d = draws[0];
  EXPECT_EQ(d->args[0], D3DPT_TRIANGLELIST);
  EXPECT_EQ(d->args.back(), 2);
  EXPECT_EQ(d->stride, 12u);
  // Corner bit 0 selects right and bit 1 selects top. Both triangles wind the same way: 0, 2, 1
  // runs bottom left, top left, bottom right.
  EXPECT_EQ(d->indices, (std::vector<uint32_t>{0, 2, 1, 1, 2, 3}));
  struct P {
    float x, y, z;
  };
  auto v = skytest::vertices_of<P>(d);
  ASSERT_EQ(v.size(), 4u);
  // The quad lies 10 units ahead, at z = 7 + 10, with half height 10 and a half width scaled by
  // the aspect ratio: 13.33 for 320 by 240.
  const float a = 10.0f * float(d3d_wd) / float(d3d_ht);
  for (int i = 0; i < 4; i++) {
    EXPECT_NEAR(v[i].x, 5 + (i & 1 ? a : -a), 1e-4f) << i;
    EXPECT_NEAR(v[i].y, 6 + (i & 2 ? 10 : -10), 1e-4f) << i;
    EXPECT_NEAR(v[i].z, 17, 1e-4f) << i;
  }
  // Stage 0 is point-filtered for the draw and linear again after it.
  int drawAt = -1;
  std::vector<std::pair<int, int64_t>> magFilter;  // (call index, filter)
  // Positions in the full call list show the order of filter changes and draw, which a list of one
  // method's calls could not.
  for (size_t i = 0; i < d3d_recorded_calls.size(); i++) {
    const D3dCallRecord& r = d3d_recorded_calls[i];
    if (r.method == "DrawIndexedPrimitive") drawAt = int(i);
    if (r.method == "SetSamplerState" && r.args[0] == 0 && r.args[1] == D3DSAMP_MAGFILTER)
      magFilter.push_back({int(i), r.args[2]});
  }
  ASSERT_EQ(magFilter.size(), 2u);
  EXPECT_LT(magFilter[0].first, drawAt);
  EXPECT_EQ(magFilter[0].second, D3DTEXF_POINT);
  EXPECT_GT(magFilter[1].first, drawAt);
  EXPECT_EQ(magFilter[1].second, D3DTEXF_LINEAR);
  std::vector<const D3dCallRecord*> ps = d3d_recorded("SetPixelShaderConstantF");
  ASSERT_GE(ps.size(), 2u);
  // The arguments are start register and register count: one register holding the light with
  // sun_params[0] in w, then twelve for all colours.
  EXPECT_EQ(ps[0]->args, (std::vector<int64_t>{0, 1}));
  EXPECT_NEAR(ps[0]->floats[1], 0.5f, 1e-5f);  // sin 30
  EXPECT_NEAR(ps[0]->floats[3], sun_params[0], 0);
  EXPECT_EQ(ps[1]->args, (std::vector<int64_t>{1, 12}));
  EXPECT_NEAR(ps[1]->floats[0], 30.0f, 1e-3f);
  // Four floats per register, so index 44 is the x of colour 11, the second fog colour.
  EXPECT_EQ(ps[1]->floats[44], v_getx(sky_colors[11]));
}

TEST_F(Sky, ShippedScriptBrightensWithTheSunAndTintsByName) {
  std::string log = captured([&] {
    start(qmtest::read_file(std::string(QM_SOURCE_DIR) + "/data/sky.nut").c_str());
  });
  EXPECT_FALSE(sky_colors_func.isNull());
  // Below any possible sum of non-negative channels, so the first elevation always passes.
  float lastSun = -1;
  for (double e : {-90.0, -18.0, -10.0, -4.0, 0.0, 2.0, 8.0, 15.0, 40.0, 60.0, 90.0}) {
    set_sun_direction(sun_at(e), false);
    // The mask clears w before the horizontal add, leaving red + green + blue.
    const float sun = v_getx(v_hadd(v_and(sky_colors[7], v_make_bits(~0u, ~0u, ~0u, 0))));
    EXPECT_GE(sun, lastSun) << e;  // the sun light never dims as the sun rises
    lastSun = sun;
    for (int k = 0; k < SKY_ALL_COLORS; k++)
      for (float ch : {v_getx(sky_colors[k]), v_gety(sky_colors[k]), v_getz(sky_colors[k])})
        EXPECT_TRUE(ch >= 0 && std::isfinite(ch)) << e << " colour " << k;
  }
  // The loop ended with the sun at 90 degrees, and the name checks below rely on that staying
  // unchanged.
  EXPECT_GT(v_getz(sky_colors[3]), 0.5f);  // a blue zenith at noon
  // Kept as a copy, because set_sky_name overwrites sky_colors.
  const vec4f normalZenith = sky_colors[3];
  set_sky_name("red");
  EXPECT_GT(v_getx(sky_colors[3]), v_getx(normalZenith));
  EXPECT_LT(v_getz(sky_colors[3]), v_getz(normalZenith));
  // A name the script does not know gives the same blue as "normal".
  set_sky_name("no such sky");
  EXPECT_EQ(v_getz(sky_colors[3]), v_getz(normalZenith));
  EXPECT_EQ(log.find("Error in sky script"), std::string::npos) << log;
}

TEST_F(Sky, TheGeneratedNoiseTextureIsLoadedAndBoundForTheSky) {
  const std::string noise = std::string(QM_BIN_DIR) + "/noise.dds";
  if (!qmtest::file_exists(noise)) GTEST_SKIP() << "noise.dds is not generated";
  // Must be in place before start, since init_sky loads the texture.
  skytest::fs::copy_file(noise, dir + "noise.dds");
  start(ECHO_SCRIPT);
  ASSERT_NE(sky_noise_tex, nullptr);
  start_recording();
  draw_sky();
  auto binds = stop_recording("SetTexture");
  ASSERT_FALSE(binds.empty());
  EXPECT_EQ(binds[0]->args[0], 0);
  // The recorder keeps arguments as integers, so the texture pointer is converted for the
  // comparison.
  EXPECT_EQ(binds[0]->args[1], int64_t(reinterpret_cast<intptr_t>(get_d3d_texture(sky_noise_tex))));
  // Closed here rather than in TearDown to see that the texture is released and nothing of the sky
  // remains in the cache.
  close_sky();
  EXPECT_EQ(sky_noise_tex, nullptr);
  EXPECT_TRUE(texture_cache.size() == 0);
}

// Pixels of the back buffer as 0x00RRGGBB, top row first.
std::vector<uint32_t> back_buffer_rgb() {
  std::vector<uint32_t> px = rtenv::read_back_buffer();
  // Drops the top byte so that comparisons see colour only.
  for (uint32_t& p : px) p &= 0xFFFFFF;
  return px;
}

TEST_F(Sky, SkyQuadFillsTheViewFromFogToZenith) {
  // Fog red below the horizon, horizon green, zenith blue; no sun glow or disc.
  start(
      "function get_sky_colors(e, n) {\n"
      "  return [[1, 0, 0], [0, 0, 0], [1, 1, 1], [0, 0, 1], [0, 1, 0], [0, 0, 0], [0, 0, 0], [0, 0, 0], [0, 0, 0], [0, 0, 0]]\n"
      "}\n");
  set_sun_direction(v_make(0, -1, 0, 0), false);
  update_sky(1);
  cur_view_itm = tm_identity();
  Matrix44 proj = make_proj_tm(float(M_PI / 3), float(W) / H, 0.1f, 512);
  // Projection goes to registers 0 to 3 and the camera matrix to 4 to 7.
  set_vs_constants(0, &proj.m[0][0], 4);
  set_vs_constants(4, &cur_view_itm.m[0][0], 4);
  d3d->BeginScene();
  // Grey shows up any pixel the quad misses: its 128 in every channel breaks the limits of 8
  // below.
  clear_view(0xFF808080);
  set_zenable(false);
  draw_sky();
  d3d->EndScene();
  std::vector<uint32_t> px = back_buffer_rgb();
  // Shift 16 reads red, 8 green and 0 blue.
  auto ch = [&](int x, int y, int shift) { return int((px[size_t(y) * W + x] >> shift) & 0xFF); };
  // The left, middle and right columns together show that the quad reaches both sides of the view.
  for (int x : {0, W / 2, W - 1}) {
    EXPECT_GT(ch(x, 0, 0), ch(x, 0, 8)) << "top: more zenith than horizon at x " << x;
    EXPECT_LT(ch(x, 0, 16), 8);
    EXPECT_GT(ch(x, H / 2 - 2, 8), 150) << "horizon at x " << x;
    EXPECT_GT(ch(x, H - 1, 16), 240) << "fog below at x " << x;
    EXPECT_LT(ch(x, H - 1, 8), 8);
  }
}

TEST(SkyDeath, InitFailsWhenSkyNutDoesNotRun) {
  struct Case {
    const char* script;  // null: no file
  } cases[] = {{"function get_sky_colors( {"}, {nullptr}};
  for (const Case& c : cases) {
    // The statement runs in a child process, so init_sky may end it there; the exit code and the
    // message on stderr are matched from outside.
    EXPECT_EXIT(
        {
          struct Run : skytest::DeviceTest {
            // The base class leaves TestBody pure virtual, so the local fixture needs one to be
            // instantiated.
            void TestBody() override {}
            void go(const char* script) {
              // The framework does not drive this object, so suite and test setup are called by
              // hand, in this order because SetUp needs the window. Being a derived class also
              // gives access to the protected helpers.
              SetUpTestSuite();
              SetUp();
              // Without this write the program folder has no sky.nut, as SetUp copies only
              // shaders.
              if (script) write("sky.nut", script);
              init_sky();
            }
          } t;
          t.go(c.script);
        },
        testing::ExitedWithCode(100), "error in sky script");
  }
}

}  // namespace
