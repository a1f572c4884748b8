// The script math: the vec4f class with its argument forms, the vector, colour and
// math functions and the random functions on game_rnd_seed.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "core/vecmath.h"
#include "world/scriptMath.h"
#include "world_script_fixture.h"

namespace {

// Evaluates short script expressions in a VM that has the math functions bound and compares the
// results with known numbers. An expression's result is stored in the script global r and read
// back from there, as four lanes or as a plain script object; a bad expression is run for its
// error text instead. The random tests work backwards: they compute the seed whose next draw is a
// chosen 32-bit value, so the ends of a range can be hit exactly. Script and C++ share
// game_rnd_seed, which is set before a call and read after it.
struct V4 {
  float x, y, z, w;
};

class ScriptMathTest : public qmscript::VmTest {
 protected:
  void SetUp() override {
    VmTest::SetUp();
    // A fatal assertion in the base SetUp only returns from that function, so without this check
    // the binding would go on with a VM that may not have been opened.
    if (HasFatalFailure()) return;
    bind_math_functions(vm);
  }

  // Evaluates a script expression that gives a vec4f.
  V4 vec(const std::string& expr) {
    std::string text = "r <- " + expr;
    // The helper returns a value, so it can't use ASSERT_TRUE; after a failed run it still goes on
    // and reads r.
    EXPECT_TRUE(wstest::run(vm, text.c_str())) << expr;
    sqbind::SqObject r = wstest::global(vm, "r");
    sqbind::StackRestore restore(vm);
    r.push(vm);
    // Index -1 is the top of the stack, so the read has to follow the push directly.
    vec4float f = v_to_vec4float(sqbind::read_vec4f(vm, -1));
    return {f.x, f.y, f.z, f.w};
  }
  sqbind::SqObject value(const std::string& expr) {
    std::string text = "r <- " + expr;
    EXPECT_TRUE(wstest::run(vm, text.c_str())) << expr;
    return wstest::global(vm, "r");
  }
  std::string error(const std::string& text) { return wstest::error_of(vm, text.c_str()); }
};

// The tolerance is absolute and holds for each lane; the approximate functions are given a wider
// one.
void expect_vec(const V4& v, float x, float y, float z, float w, float eps = 1e-6f) {
  EXPECT_NEAR(v.x, x, eps);
  EXPECT_NEAR(v.y, y, eps);
  EXPECT_NEAR(v.z, z, eps);
  EXPECT_NEAR(v.w, w, eps);
}

TEST_F(ScriptMathTest, ConstructorsTakeOneOrFourNumbers) {
  expect_vec(vec("vec4f(7)"), 7, 7, 7, 7);
  // Two or three numbers are no error: the first fills all lanes and the rest are ignored.
  expect_vec(vec("vec4f(1, 2)"), 1, 1, 1, 1);
  expect_vec(vec("vec4f(1, 2, 3)"), 1, 1, 1, 1);
  expect_vec(vec("vec4f(1, 2, 3, 4)"), 1, 2, 3, 4);
  expect_vec(vec("make4f(1.5)"), 1.5f, 1.5f, 1.5f, 1.5f);
  expect_vec(vec("make4f(1, 2, 3, 4)"), 1, 2, 3, 4);
  EXPECT_EQ(error("vec4f(\"a\")"), "sq_get*() failed (type error)");
}

TEST_F(ScriptMathTest, LanesAreReadAndWrittenByIndex) {
  ASSERT_TRUE(wstest::run(vm, "v <- vec4f(1, 2, 3, 4); v[2] = 9; a <- v[0] + v[3]; b <- v[2]"));
  EXPECT_FLOAT_EQ(wstest::global(vm, "a").toFloat(), 5.0f);
  EXPECT_FLOAT_EQ(wstest::global(vm, "b").toFloat(), 9.0f);
  EXPECT_EQ(error("vec4f(1)[4]"), "vec4f index out of range");
  EXPECT_EQ(error("vec4f(1)[-1]"), "vec4f index out of range");
  EXPECT_EQ(error("local v = vec4f(1); v[4] = 2"), "vec4f index out of range");
  // Member syntax passes a string key where a lane number is wanted, hence the type error and not
  // the range error.
  EXPECT_EQ(error("vec4f(1).x"), "sq_get*() failed (type error)");
}

// A vector argument is a vec4f, a number or an array of four numbers.
TEST_F(ScriptMathTest, ArithmeticTakesEveryVectorForm) {
  expect_vec(vec("vec4f(1, 2, 3, 4) + vec4f(1)"), 2, 3, 4, 5);
  expect_vec(vec("vec4f(1, 2, 3, 4) - 1"), 0, 1, 2, 3);
  expect_vec(vec("vec4f(1, 2, 3, 4) * [2, 0, 1, 0.5]"), 2, 0, 3, 2);
  expect_vec(vec("vec4f(8) / 2.0"), 4, 4, 4, 4);
  expect_vec(vec("-vec4f(1, -2, 3, 0)"), -1, 2, -3, 0);
  // The fourth lane takes no part: 1*2 + 2*2 + 3*2 = 12, and the 9 is left out. The sum is put in
  // all four lanes.
  expect_vec(vec("dot3([1, 2, 3, 9], 2)"), 12, 12, 12, 12);
  EXPECT_EQ(error("vec4f(1) * \"a\""), "getInst: invalid argument type");
  EXPECT_EQ(error("vec4f(1) + null"), "getInst: invalid argument type");
  EXPECT_NE(error("vec4f(1) + [1, 2]"), "");  // fewer than four elements
}

TEST_F(ScriptMathTest, ComparisonIsAllLanesOrLess) {
  // A pair is greater only if every lane is, and equal lanes satisfy both <= and >=. Mixed lanes
  // count as less whichever side they stand on, so m1 and m2 are both true with their operands
  // swapped; such an order is no good for sorting. In n the last lanes are equal, which is enough
  // to make > false.
  ASSERT_TRUE(wstest::run(vm,
                          "a <- vec4f(2) > vec4f(1); e <- vec4f(3) <= vec4f(3) && vec4f(3) >= vec4f(3);"
                          "m1 <- vec4f(1, 5, 0, 0) < vec4f(2, 3, 0, 0); m2 <- vec4f(2, 3, 0, 0) < vec4f(1, 5, 0, 0);"
                          "n <- vec4f(1) > vec4f(0, 0, 0, 1)"));
  EXPECT_TRUE(wstest::global(vm, "a").toBool());
  EXPECT_TRUE(wstest::global(vm, "e").toBool());
  EXPECT_TRUE(wstest::global(vm, "m1").toBool());
  EXPECT_TRUE(wstest::global(vm, "m2").toBool());
  EXPECT_FALSE(wstest::global(vm, "n").toBool());
}

TEST_F(ScriptMathTest, VectorFunctions) {
  expect_vec(vec("cross(vec4f(1, 0, 0, 3), vec4f(0, 1, 0, 5))"), 0, 0, 1, 0);
  expect_vec(vec("len3Sq([3, 4, 0, 7])"), 25, 25, 25, 25);
  expect_vec(vec("len3(vec4f(3, 4, 0, 7))"), 5, 5, 5, 5);
  // The length comes from x, y and z (here 5), but w is divided by it too: 10 / 5 = 2.
  expect_vec(vec("norm3(vec4f(0, 3, 4, 10))"), 0, 0.6f, 0.8f, 2);
  // With a zero xyz the whole result is zero, w included, instead of a division by zero.
  expect_vec(vec("norm3(vec4f(0, 0, 0, 5))"), 0, 0, 0, 0);
  expect_vec(vec("norm3a(vec4f(0, 3, 4, 0))"), 0, 0.6f, 0.8f, 0, 1e-3f);
  // Each getter lands in its own decimal digit, 1 + 20 + 300, so a swapped lane would show in the
  // sum.
  ASSERT_TRUE(wstest::run(vm, "s <- getx(vec4f(1, 2, 3, 4)) + gety([1, 2, 3, 4]) * 10 + getz(vec4f(1, 2, 3, 4)) * 100"));
  EXPECT_FLOAT_EQ(wstest::global(vm, "s").toFloat(), 321.0f);
  // Angles are in whole turns: a quarter turn points along +z, and the half turn below gives the
  // negated first axis.
  expect_vec(vec("make_dir_xz(0.25)"), 0, 0, 1, 0, 1e-6f);
  expect_vec(vec("make_dir_2d(vec4f(1, 0, 0, 0), vec4f(0, 1, 0, 0), 0.5)"), -1, 0, 0, 0, 1e-6f);
}

TEST_F(ScriptMathTest, WrapAndRound) {
  // wrap brings a value into the range above -128 up to and including 128 by steps of 256: 200 -
  // 256 = -56, -300 + 256 = -44, and -128 becomes 128. round takes halves to the even neighbour,
  // so 2.5 gives 2 but 3.5 gives 4.
  struct Case {
    const char* expr;
    float result;
  } cases[] = {{"wrap(128)", 128},   {"wrap(-128)", 128}, {"wrap(200)", -56}, {"wrap(-300)", -44},
               {"wrap(0.5)", 0.5f},  {"round(2.5)", 2},   {"round(3.5)", 4},  {"round(-1.5)", -2},
               {"round(1.49)", 1}};
  for (const Case& c : cases) EXPECT_FLOAT_EQ(value(c.expr).toFloat(), c.result) << c.expr;
  EXPECT_TRUE(value("round(2.7)").isInt());
}

// Integers are packed colours; any other value is a vector, so a float is a grey level.
TEST_F(ScriptMathTest, ColourArguments) {
  EXPECT_EQ(uint32_t(value("tocolor(vec4f(1, 0, 0, 1))").toInt()), 0xFFFF0000u);
  // Script integers are signed, so a colour with its top alpha bit set reads as negative; the
  // other checks cast to uint32_t for that reason.
  EXPECT_LT(value("tocolor(vec4f(1, 0, 0, 1))").toInt(), 0);
  EXPECT_EQ(uint32_t(value("tocolor(2.0)").toInt()), 0xFFFFFFFFu);
  EXPECT_EQ(value("tocolor(5)").toInt(), 5);
  // Lanes are scaled by 255 and rounded: 127.5 gives 0x80 and 63.75 gives 0x40.
  EXPECT_EQ(uint32_t(value("tocolor([0.5, 0.25, 0, 1])").toInt()), 0xFF804000u);
  expect_vec(vec("lerpcolor(0xFF000000, 0xFFFFFFFF, 0.5)"), 0.5f, 0.5f, 0.5f, 1);
  expect_vec(vec("lerpcolor(0.0, 1.0, 0.5)"), 0.5f, 0.5f, 0.5f, 0.5f);
  // Packed colours and vectors mix in one call, and the sum isn't clamped: blue is 1 * 2 = 2,
  // alpha 0.5 + 0.5 + 0 = 1.
  expect_vec(vec("mix3colors(0xFFFF0000, 0.5, 0xFF00FF00, 0.5, vec4f(0, 0, 1, 0), 2)"), 0.5f, 0.5f, 2, 1);
  expect_vec(vec("mix4colors(1.0, 0.25, 1.0, 0.25, 1.0, 0.25, 1.0, 0.25)"), 1, 1, 1, 1);
}

TEST_F(ScriptMathTest, HsvAndLch) {
  // The hue is in degrees and wraps, so -60 and 300 are the same magenta.
  expect_vec(vec("hsv2rgba(-60, 1, 1, 1)"), 1, 0, 1, 1);
  expect_vec(vec("hsv2rgba(300, 1, 1, 1)"), 1, 0, 1, 1);
  expect_vec(vec("hsv2rgba(120, 1, 0.5, 0.25)"), 0, 0.5f, 0, 0.25f);
  expect_vec(vec("hsv2rgba(33, 0, 0.7, 1)"), 0.7f, 0.7f, 0.7f, 1);
  // CIE white, black and the sRGB red primary.
  expect_vec(vec("lch2rgba(100, 0, 0, 1)"), 1, 1, 1, 1, 2e-3f);
  expect_vec(vec("lch2rgba(0, 0, 0, 0.5)"), 0, 0, 0, 0.5f, 1e-6f);
  expect_vec(vec("lch2rgba(53.2408, 104.5518, 39.9990, 1)"), 1, 0, 0, 1, 2e-3f);

  vec4float h = v_to_vec4float(rgb2hsv(v_make(0, 0, 1, 0.5f)));
  EXPECT_FLOAT_EQ(h.x, 240);
  EXPECT_FLOAT_EQ(h.y, 1);
  EXPECT_FLOAT_EQ(h.z, 1);
  // The input alpha of 0.5 isn't carried over; w comes back as 0.
  EXPECT_FLOAT_EQ(h.w, 0);
  h = v_to_vec4float(rgb2hsv(v_make(1, 0, 0.5f, 1)));
  // Red is the largest lane, so the hue is 60 * (0 - 0.5) = -30, brought up to 330.
  EXPECT_FLOAT_EQ(h.x, 330);
  h = v_to_vec4float(rgb2hsv(v_make(0.5f, 0.5f, 0.5f, 1)));
  EXPECT_FLOAT_EQ(h.z, 0.5f);
  EXPECT_FLOAT_EQ(h.y, 0);
  h = v_to_vec4float(rgb2hsv(v_zero()));
  EXPECT_FLOAT_EQ(h.z, 0);
}

// ---- random functions ----

// The state whose next draw yields u (the LCG step inverted).
uint64_t state_before(uint32_t u) {
  const uint64_t a = 6364136223846793005ull, c = 1442695040888963407ull;
  uint64_t inv = a;  // Newton's iteration for the inverse modulo 2^64
  // An odd number is its own inverse modulo 8, so the start has 3 correct bits. Each round doubles
  // them, 3, 6, 12, 24, 48, 96, and six rounds are more than enough for 64.
  for (int i = 0; i < 6; ++i) inv *= 2 - a * inv;
  // A draw is the upper half of the new state, so u goes there and the lower half may be anything.
  uint64_t next = (uint64_t(u) << 32) | 0x12345678u;
  return (next - c) * inv;
}

TEST_F(ScriptMathTest, RandomFunctionsDrawOncePerCall) {
  // u is the raw draw and expected the result made from it. For hmsrnd, 0x40000000 is a quarter of
  // the range: 0.25 * 256 - 128 = -64. rndi includes both bounds and accepts them in either order;
  // its last case spans 2^32 values, a count that doesn't fit in 32 bits.
  struct Case {
    const char* expr;
    uint32_t u;
    double expected;
  } cases[] = {
      {"hmrnd()", 0xABCDEF12u, 0x12},
      {"irnd()", 0xFFFFFFFFu, 0x7FFFFFFF},
      {"frnd()", 0x80000000u, 0.5},
      {"frnd()", 0xFFFFFFFFu, 1.0},  // rounds up to the bound as a float
      {"srnd()", 0xFFFFFFFFu, 1.0},
      {"srnd()", 0, -1.0},
      {"hmfrnd()", 0xFFFFFFFFu, 256.0},
      {"hmsrnd()", 0xFFFFFFFFu, 128.0},
      {"hmsrnd()", 0x40000000u, -64.0},
      {"rndf(2, 4)", 0x80000000u, 3.0},
      {"rndi(2, 5)", 0xFFFFFFFFu, 5},
      {"rndi(5, 2)", 0xFFFFFFFFu, 5},
      {"rndi(5, 2)", 0, 2},
      {"rndi(3, 3)", 0x9999u, 3},
      {"rndi(-2147483648, 2147483647)", 0xFFFFFFFFu, 2147483647},
  };
  for (const Case& c : cases) {
    game_rnd_seed = state_before(c.u);
    // The copy must be taken before the script runs, since the call moves the shared seed.
    // Advancing the copy once gives the state that exactly one draw leaves behind.
    uint64_t after = game_rnd_seed;
    rnd_next(after);
    EXPECT_DOUBLE_EQ(value(c.expr).toFloat(), float(c.expected)) << c.expr;
    EXPECT_EQ(game_rnd_seed, after) << c.expr << " makes one draw";
  }
}

TEST_F(ScriptMathTest, SeedIsSignExtended) {
  ASSERT_TRUE(wstest::run(vm, "set_rnd_seed(-1)"));
  // The script's -1 must fill all 64 bits, not just the lower 32.
  EXPECT_EQ(game_rnd_seed, ~0ull);
  ASSERT_TRUE(wstest::run(vm, "set_rnd_seed(77)"));
  EXPECT_EQ(game_rnd_seed, 77ull);
  ASSERT_TRUE(wstest::run(vm, "randomize_rnd_seed()"));
  EXPECT_NE(game_rnd_seed, 77ull);
}

}  // namespace
