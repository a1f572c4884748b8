// The script math: the "vec4f" class and its methods, the vector functions, the
// colour functions, the random functions on game_rnd_seed and the small math helpers,
// with the readers of vector and colour arguments.
#include "world/scriptMath.h"

#include <cmath>

#include "core/allocator.h"
#include "core/timer.h"

using sqbind::SquirrelError;

// ---- argument forms ----

static vec4f read_vector_arg(SQVM* v, SQInteger idx) {
  // Slots holding a plain number or an instance take a direct path; every other script type is
  // wrapped in an object and left to script_value_to_vec4f to convert.
  switch (sq_gettype(v, idx)) {
    case OT_INTEGER:
    case OT_FLOAT: return v_splats(sqbind::StackValue<float>::read(v, idx));
    case OT_INSTANCE: return sqbind::read_vec4f(v, idx);
    default: {
      sqbind::SqObject o;
      o.fromStack(v, idx);
      return sqbind::script_value_to_vec4f(v, o);
    }
  }
}

// ScriptVec is a bare float[4] without vector alignment, so it is filled with the unaligned store
// and its get() uses the matching unaligned load.
ScriptVec sqbind::StackValue<ScriptVec>::read(SQVM* v, SQInteger idx) {
  ScriptVec s;
  v_stu(s.f, read_vector_arg(v, idx));
  return s;
}

ScriptColor sqbind::StackValue<ScriptColor>::read(SQVM* v, SQInteger idx) {
  ScriptColor c;
  // The integer test has to come before read_vector_arg, which would treat a packed colour as a
  // plain number and spread it over all four lanes. The cast keeps the low 32 bits, so a colour
  // whose top bit makes it a negative integer still unpacks correctly.
  if (sq_gettype(v, idx) == OT_INTEGER) {
    SQInteger i = 0;
    sq_getinteger(v, idx, &i);
    v_stu(c.f, color_to_vec4f(D3dColor(uint32_t(i))));
  } else {
    v_stu(c.f, read_vector_arg(v, idx));
  }
  return c;
}

// ---- vec4f ----

static float lane(vec4f a, int i) {
  alignas(16) float f[4];
  v_st(f, a);
  return f[i];
}

float SqVec4f::_get(int i) {
  // The unsigned cast turns a negative index into a huge one, so a single comparison rejects both
  // -1 and 4.
  if (unsigned(i) > 3) throw SquirrelError("vec4f index out of range");
  return lane(v, i);
}

void SqVec4f::_set(int i, float value) {
  if (unsigned(i) > 3) throw SquirrelError("vec4f index out of range");
  // The lane number is known only at run time, so the vector goes through memory: store, patch one
  // float, load again. v_st and v_ld need the 16-byte alignment.
  alignas(16) float f[4];
  v_st(f, v);
  f[i] = value;
  v = v_ld(f);
}

vec4f SqVec4f::_add(const ScriptVec& o) { return v_add(v, o.get()); }
vec4f SqVec4f::_sub(const ScriptVec& o) { return v_sub(v, o.get()); }
vec4f SqVec4f::_mul(const ScriptVec& o) { return v_mul(v, o.get()); }
vec4f SqVec4f::_div(const ScriptVec& o) { return v_div(v, o.get()); }
vec4f SqVec4f::_unm() { return v_neg(v); }

// A mask of 15 means the test held in all four lanes. The result is 0 only when every lane is
// equal and 1 only when every lane is greater; anything else, mixed lanes and NaN included, gives
// -1. For example (2, 2, 2, 2) against (1, 1, 1, 2) gives -1 because the last lanes are equal.
int SqVec4f::_cmp(const ScriptVec& o) {
  vec4f b = o.get();
  if (v_signmask(v_cmp_eq(v, b)) == 15) return 0;
  if (v_signmask(v_cmp_gt(v, b)) == 15) return 1;
  return -1;
}

// (x, x, x, x) from one number, (x, y, z, w) from exactly four; otherwise the first
// fills all lanes. No argument gives the zero vector.
static vec4f lanes_from_args(SQVM* v) {
  // Stack slot 1 holds the call's this object, so it is not counted and the first argument sits in
  // slot 2.
  SQInteger n = sq_gettop(v) - 1;
  if (n <= 0) return v_zero();
  float x = sqbind::StackValue<float>::read(v, 2);
  if (n != 4) return v_splats(x);
  return v_make(x, sqbind::StackValue<float>::read(v, 3), sqbind::StackValue<float>::read(v, 4),
                sqbind::StackValue<float>::read(v, 5));
}

static SQInteger vec4f_constructor(HSQUIRRELVM v) {
  return sqbind::detail::guarded(v, [&] {
    vec4f value = lanes_from_args(v);
    // A null result means the instance is still being built and needs a block of its own.
    SqVec4f* held = sqbind::constructed_instance<SqVec4f>(v);
    if (held) {  // the constructor called again on a live instance
      held->v = value;
      return SQInteger(0);
    }
    SqVec4f* p = static_cast<SqVec4f*>(dlmalloc(sizeof(SqVec4f)));
    G_ASSERT_FILE(p, "squirrel/sqbind");
    p->v = value;
    // The block belongs to this function until init_script_instance succeeds, so a throw must free
    // it before passing the error on.
    try {
      sqbind::init_script_instance(p, v);
    } catch (...) {
      dlfree(p);
      throw;
    }
    return SQInteger(0);
  });
}

static SQInteger script_make4f(HSQUIRRELVM v) {
  return sqbind::detail::guarded(v, [&] {
    sqbind::push_new_vec4f(v, lanes_from_args(v));
    return SQInteger(1);
  });
}

// Binds a native function that reads its own arguments from the stack, which a variable argument
// count requires. A null table selects the root table.
static void bind_raw(SQVM* vm, const sqbind::SqObject* table, SQFUNCTION fn, const char* name) {
  sqbind::StackRestore restore(vm);
  if (table)
    table->pushDeref(vm);
  else
    sq_pushroottable(vm);
  sq_pushstring(vm, name, -1);
  sq_newclosure(vm, fn, 0);
  // The table lies at -3, below the name and the closure, and sq_newslot pops those two. The push
  // order above must therefore stay table, name, closure.
  sq_newslot(vm, -3, SQFalse);
}

static vec4f script_cross(ScriptVec a, ScriptVec b) {
  vec4float p = v_to_vec4float(a.get()), q = v_to_vec4float(b.get());
  return v_make(p.y * q.z - p.z * q.y, p.z * q.x - p.x * q.z, p.x * q.y - p.y * q.x, p.w * q.w - p.w * q.w);
}
static vec4f script_dot3(ScriptVec a, ScriptVec b) {
  vec4float p = v_to_vec4float(a.get()), q = v_to_vec4float(b.get());
  return v_splats(p.x * q.x + p.y * q.y + p.z * q.z);
}
static vec4f script_len3sq(ScriptVec a) { return v_len3sq(a.get()); }
static vec4f script_len3(ScriptVec a) { return v_len3(a.get()); }
static vec4f script_norm3(ScriptVec a) { return v_norm3(a.get()); }
static vec4f script_norm3a(ScriptVec a) { return v_norm3a(a.get()); }
static float script_getx(ScriptVec a) { return a.f[0]; }
static float script_gety(ScriptVec a) { return a.f[1]; }
static float script_getz(ScriptVec a) { return a.f[2]; }

void bind_vec4f(SQVM* vm) {
  {
    sqbind::SqClassDef<SqVec4f> cls(vm, "vec4f");
    bind_raw(vm, &cls.classObject, vec4f_constructor, "constructor");
    cls.method(&SqVec4f::_get, "_get")
        .method(&SqVec4f::_set, "_set")
        .method(&SqVec4f::_add, "_add")
        .method(&SqVec4f::_sub, "_sub")
        .method(&SqVec4f::_mul, "_mul")
        .method(&SqVec4f::_div, "_div")
        .method(&SqVec4f::_unm, "_unm")
        .method(&SqVec4f::_cmp, "_cmp");
  }
  bind_raw(vm, nullptr, script_make4f, "make4f");
  sqbind::bind_global(vm, &script_cross, "cross");
  sqbind::bind_global(vm, &script_dot3, "dot3");
  sqbind::bind_global(vm, &script_len3sq, "len3Sq");
  sqbind::bind_global(vm, &script_len3, "len3");
  sqbind::bind_global(vm, &script_norm3, "norm3");
  sqbind::bind_global(vm, &script_norm3a, "norm3a");
  sqbind::bind_global(vm, &script_getx, "getx");
  sqbind::bind_global(vm, &script_gety, "gety");
  sqbind::bind_global(vm, &script_getz, "getz");
}

// ---- random functions: one draw each; floats formed in double, rounded on return ----

static uint32_t draw() { return rnd_next(game_rnd_seed); }
// Scales a 32-bit draw to [0, 1) in steps of 2^-32, exact in double. Rounding to float afterwards
// can lift the largest draws to the upper bound itself, so frnd can return 1.0.
static double unit() { return double(draw()) * 0x1p-32; }

static int script_hmrnd() { return int(draw() & 255); }
static float script_hmfrnd() { return float(unit() * 256.0); }
static float script_hmsrnd() { return float((unit() * 2.0 - 1.0) * 128.0); }
// Clearing the sign bit keeps the result in 0 to 2147483647.
static int script_irnd() { return int(draw() & 0x7FFFFFFF); }
static float script_frnd() { return float(unit()); }
static float script_srnd() { return float(unit() * 2.0 - 1.0); }
static float script_rndf(float a, float b) { return float(double(a) + unit() * (double(b) - double(a))); }

static int script_rndi(int a, int b) {
  int lo = a < b ? a : b;
  // Both ends are included and may come in either order. The 64-bit arithmetic lets the full int
  // range give a span of 2^32, whose product with a draw still fits in 64 bits. For rndi(5, 2), lo
  // is 2 and span is 4; a draw of 0x80000000 adds 2 and returns 4.
  uint64_t span = uint64_t(int64_t(a < b ? b : a) - int64_t(lo)) + 1;
  return int(int64_t(lo) + int64_t((span * draw()) >> 32));
}

static void script_set_rnd_seed(int seed) { game_rnd_seed = uint64_t(int64_t(seed)); }
static void script_randomize_rnd_seed() { game_rnd_seed = uint64_t(get_ref_time()); }

// ---- colours ----

vec4f hsv2rgba(float h, float s, float v, float a) {
  if (s == 0) return v_make(v, v, v, a);
  float f = h / 360.0f;
  // Dropping the whole turns lets hue be negative or above 360. For -90, f goes from -0.25 to 0.75
  // and then 4.5, which is sector 4 with r = 0.5.
  f = (f - std::floor(f)) * 6.0f;
  int i = int(std::floor(f));
  float r = f - float(i);
  // p is the lowest channel, q falls and t rises across the sector. With h = 30, s = 1 and v = 1,
  // r is 0.5 and t is 0.5, giving the orange (1, 0.5, 0).
  float p = (1 - s) * v, q = (1 - s * r) * v, t = (1 - s * (1 - r)) * v;
  switch (i) {
    case 0: return v_make(v, t, p, a);
    case 1: return v_make(q, v, p, a);
    case 2: return v_make(p, v, t, a);
    case 3: return v_make(p, q, v, a);
    case 4: return v_make(t, p, v, a);
    default: return v_make(v, p, q, a);
  }
}

vec4f rgb2hsv(vec4f rgb) {
  vec4float c = v_to_vec4float(rgb);
  float v = f_max(c.x, f_max(c.y, c.z));
  // Black and, below, grey return early, since the divisions by v and d would otherwise be by
  // zero.
  if (v <= 0) return v_zero();
  float d = v - f_min(c.x, f_min(c.y, c.z));
  if (d == 0) return v_make(0, 0, v, 0);
  float s = d / v, h;
  // Exact float comparison works here because v is a copy of one of the channels. On a tie red
  // wins over green, and green over blue.
  if (c.x == v) {
    h = (c.y - c.z) * 60.0f / d;
    // Hue turns negative when blue exceeds green: (1, 0, 0.5) gives -30, which becomes 330.
    if (h < 0) h += 360.0f;
  } else if (c.y == v) {
    h = (c.z - c.x) * 60.0f / d + 120.0f;
  } else {
    h = (c.x - c.y) * 60.0f / d + 240.0f;
  }
  return v_make(h, s, v, 0);
}

vec4f lch2rgba(float L, float C, float h, float a) {
  const double deg = M_PI / 180.0;
  double fy = (double(L) + 16.0) / 116.0;
  double as = double(C) * std::cos(double(h) * deg), bs = double(C) * std::sin(double(h) * deg);
  double f[3] = {fy + as / 500.0, fy, fy - bs / 200.0};
  const double white[3] = {95.047, 100.0, 108.883};
  double xyz[3];
  for (int i = 0; i < 3; ++i) {
    double f3 = f[i] * f[i] * f[i];
    // The cube is undone only above the threshold; near black a straight line replaces it. With L
    // = 0 and C = 0, each f is 16/116, so t is 0 and the result is black.
    double t = f3 > 0.008856 ? f3 : (f[i] - 16.0 / 116.0) / 7.787;
    xyz[i] = t * white[i] * 0.01;
  }
  double rgb[3] = {3.2406 * xyz[0] - 1.5372 * xyz[1] - 0.4986 * xyz[2],
                   -0.9689 * xyz[0] + 1.8758 * xyz[1] + 0.0415 * xyz[2],
                   0.0557 * xyz[0] - 0.2040 * xyz[1] + 1.0570 * xyz[2]};
  // Negative components, which out-of-gamut colours produce, take the linear branch, so pow never
  // receives a negative base.
  for (double& c : rgb) c = c > 0.0031308 ? 1.055 * std::pow(c, 1.0 / 2.4) - 0.055 : 12.92 * c;
  return v_make(float(rgb[0]), float(rgb[1]), float(rgb[2]), a);
}

static vec4f script_lerpcolor(ScriptColor a, ScriptColor b, float t) { return v_lerp(a.get(), b.get(), t); }

// The weights are used as given, without normalising, and they scale alpha as well; weights that
// sum to 1 keep the result within the range of the inputs.
static vec4f script_mix3colors(ScriptColor c0, float w0, ScriptColor c1, float w1, ScriptColor c2, float w2) {
  return v_add(v_add(v_mul(c0.get(), w0), v_mul(c1.get(), w1)), v_mul(c2.get(), w2));
}

static vec4f script_mix4colors(ScriptColor c0, float w0, ScriptColor c1, float w1, ScriptColor c2, float w2,
                               ScriptColor c3, float w3) {
  vec4f s = v_add(v_add(v_mul(c0.get(), w0), v_mul(c1.get(), w1)), v_mul(c2.get(), w2));
  return v_add(s, v_mul(c3.get(), w3));
}

static int script_tocolor(SQVM* v, sqbind::SqObject c) {
  // An integer is already a packed colour and passes through unchanged.
  if (c.isInt()) return c.toInt();
  return int(vec4f_to_color(sqbind::script_value_to_vec4f(v, c)).u);
}

// ---- math ----

static float script_wrap(float d) { return wrap_torus(d); }
static int script_round(float x) { return round_int(x); }

// Angles are given in turns, so 0.25 is a quarter turn, or pi/2 radians.
static float turn_angle(float t) { return float(2.0 * M_PI * double(t)); }

static vec4f script_make_dir_2d(ScriptVec a, ScriptVec b, float t) {
  float ang = turn_angle(t);
  // t = 0 gives a and t = 0.25 gives b, up to rounding. Nothing is normalised, so the result has
  // unit length for every t only if a and b are perpendicular unit vectors.
  return v_add(v_mul(a.get(), f_cos(ang)), v_mul(b.get(), f_sin(ang)));
}

static vec4f script_make_dir_xz(float t) {
  float ang = turn_angle(t);
  return v_make(f_cos(ang), 0, f_sin(ang), 0);
}

void bind_math_functions(SQVM* vm) {
  using sqbind::bind_global;
  bind_vec4f(vm);
  bind_global(vm, &script_hmrnd, "hmrnd");
  bind_global(vm, &script_hmfrnd, "hmfrnd");
  bind_global(vm, &script_hmsrnd, "hmsrnd");
  bind_global(vm, &script_irnd, "irnd");
  bind_global(vm, &script_frnd, "frnd");
  bind_global(vm, &script_srnd, "srnd");
  bind_global(vm, &script_rndf, "rndf");
  bind_global(vm, &script_rndi, "rndi");
  bind_global(vm, &script_lerpcolor, "lerpcolor");
  bind_global(vm, &lch2rgba, "lch2rgba");
  bind_global(vm, &hsv2rgba, "hsv2rgba");
  bind_global(vm, &script_wrap, "wrap");
  bind_global(vm, &script_set_rnd_seed, "set_rnd_seed");
  bind_global(vm, &script_randomize_rnd_seed, "randomize_rnd_seed");
  bind_global(vm, &script_mix3colors, "mix3colors");
  bind_global(vm, &script_mix4colors, "mix4colors");
  bind_global(vm, &script_make_dir_2d, "make_dir_2d");
  bind_global(vm, &script_make_dir_xz, "make_dir_xz");
  bind_global(vm, &script_tocolor, "tocolor");
  bind_global(vm, &script_round, "round");
}
