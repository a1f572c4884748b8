// Droplet erosion: each droplet starts on a random cell, runs downhill with inertia,
// erodes where it is fast and deposits (with the colour it carries and the colour
// reactions) where it slows or climbs. Also the script's gen_droplet_erosion.
#include "world/hmErosion.h"

#include <cinttypes>
#include <cmath>

#include "core/debug.h"
#include "core/randomGen.h"
#include "core/timer.h"
#include "render/font.h"
#include "squirrel/sqbind.h"
#include "world/hmData.h"

using sqbind::SqObject;
using sqbind::SquirrelError;

namespace HeightmapData {

// Simulates rain droplets that carry land and colour downhill over hmap and surface.
// script_gen_droplet_erosion fills a SqErosionParams from the script table and hands it to
// genDropletErosion, which walks one droplet at a time; erode lowers the land and mixes its colour
// into the droplet, and deposit lays both down again, passing the cell colour through
// runErosionReactions. Droplets share no state but the grid and game_rnd_seed, so each one runs on
// the land its predecessors left. The figures here are written when a run completes; an exception
// from onPeriod leaves the former ones.
ErosionStats erosion_stats;

// Also runs when a bad table or a callback throws, since script_gen_droplet_erosion keeps the
// object on its stack.
SqErosionParams::~SqErosionParams() {
  onPeriodFunc.release();
  reactions.free();
}

void SqErosionParams::onPeriod() {
  if (onPeriodFunc.isNull()) return;
  onPeriodFunc.call();
}

// Integrates the reactions in explicit steps: rates are taken at the start of a substep and held
// until its end. Without reactions, or with a time that is not above 0, the colour comes back
// unchanged.
vec4f runErosionReactions(vec4f color, const ErosionParams& params) {
  const int count = params.reactions.num;
  if (count == 0 || !(params.reactionTime > 0.0f)) return color;
  float c[4];
  v_stu(c, color);
  float left = params.reactionTime;
  // The cap is what ends the loop when a channel at 0 still has a negative rate: tau is then 0, so
  // neither the colour nor the time left changes again.
  for (int sub = 0; sub < MAX_REACTION_SUBSTEPS && left > 0.0f; ++sub) {
    float rate[4] = {0, 0, 0, 0};
    for (int r = 0; r < count; ++r) {
      const ErosionReaction& re = params.reactions[r];
      float prod = 1.0f;
      for (int j = 0; j < 4; ++j)
        for (int e = re.exponents[j]; e > 0; --e) prod *= c[j];
      float d[4];
      v_stu(d, re.delta);
      for (int j = 0; j < 4; ++j) rate[j] += d[j] * prod;
    }
    // The step ends where a falling channel reaches 0; rounding may leave a channel
    // a hair below 0, which must not turn time back.
    float tau = left;
    for (int j = 0; j < 4; ++j)
      if (rate[j] < 0.0f) {
        // With c = 0.5, a rate of -0.1 and 100 left, reach is 5: the channel stops at 0 and the
        // other 95 run with fresh rates.
        float reach = (0.0f - c[j]) / rate[j];
        if (reach < tau) tau = reach;
      }
    if (tau < 0.0f) tau = 0.0f;
    for (int j = 0; j < 4; ++j) c[j] += tau * rate[j];
    left -= tau;
  }
  return v_ldu(c);
}

namespace {

// The weight 1 - d*d/4 integrates to 2 pi over its disc of radius 2, so this factor makes the
// cells' shares add up to about e.
constexpr float INV_TWO_PI = 0.15915494f;
constexpr float FLAT_GRADIENT = 0x1p-23f;

// A position's cell and the fractions within it.
struct CellPos {
  int x, z;
  float fx, fz;
};

// The fraction can come out as 1: for 255 the subtraction rounds to 254.5, which goes to the even
// 254. bilinear still gives the right height then, as it reads the upper corner in full.
inline CellPos cell_pos(float px, float pz) {
  CellPos c;
  c.x = hm_floor(px);
  c.z = hm_floor(pz);
  c.fx = px - float(c.x);
  c.fz = pz - float(c.z);
  return c;
}

struct Corners {
  float h00, h10, h01, h11;
};

inline Corners read_corners(const CellPos& c) {
  return Corners{hmap[hm_index(c.x, c.z)], hmap[hm_index(c.x + 1, c.z)], hmap[hm_index(c.x, c.z + 1)],
                 hmap[hm_index(c.x + 1, c.z + 1)]};
}

inline float bilinear(const Corners& h, float fx, float fz) {
  float a = h.h00 + (h.h10 - h.h00) * fx;
  float b = h.h01 + (h.h11 - h.h01) * fx;
  return a + (b - a) * fz;
}

// Spreads a over the corners of p's cell; each corner takes on the droplet's colour
// by its share, then runs the reactions.
void deposit(float a, const CellPos& p, vec4f dropColor, const ErosionParams& params, double& total) {
  total += a;
  // Bilinear shares that add up to a: fx = 0.25 and fz = 0.5 give 0.375, 0.125, 0.375 and 0.125 of
  // it.
  const float share[4] = {a * (1.0f - p.fx) * (1.0f - p.fz), a * p.fx * (1.0f - p.fz), a * (1.0f - p.fx) * p.fz,
                          a * p.fx * p.fz};
  const int index[4] = {hm_index(p.x, p.z), hm_index(p.x + 1, p.z), hm_index(p.x, p.z + 1),
                        hm_index(p.x + 1, p.z + 1)};
  for (int i = 0; i < 4; ++i) {
    float s = share[i];
    hmap[index[i]] += s;
    Surface& cell = surface[index[i]];
    // Grass survives a deposit, while other layers are stripped so that the changed ground colour
    // shows. erode strips grass as well.
    if (cell.surfaceType() != ST_GRASS) cell.clearSurfaceLayer();
    vec4f c = color_to_vec4f(cell.color);
    // The weight rises from 0 toward 1 with the thickness laid down: a share of 0.375 at
    // depositBlend 2 gives 1 - exp(-0.75), about 0.53.
    c = v_add(c, v_mul(v_sub(dropColor, c), 1.0f - std::exp(-params.depositBlend * s)));
    c = runErosionReactions(c, params);
    cell.color = vec4f_to_color(c);
  }
}

// Takes e from the 4 x 4 cells round p, weighted by distance; the droplet's colour
// mixes in each cell's ground colour by what it took.
void erode(float e, float px, float pz, const CellPos& p, float sediment, vec4f& dropColor) {
  for (int row = p.z - 1; row <= p.z + 2; ++row) {
    float dz = float(row) - pz;
    for (int col = p.x - 1; col <= p.x + 2; ++col) {
      float dx = float(col) - px;
      // Falls to 0 at distance 2, so the 4 x 4 block holds all cells that can count. A droplet
      // exactly on a cell gets weights 1, four of 0.75 and four of 0.5.
      float w = 1.0f - (dx * dx + dz * dz) * 0.25f;
      if (w <= 0.0f) continue;
      float k = w * e * INV_TWO_PI;
      int i = hm_index(col, row);
      hmap[i] -= k;
      surface[i].clearSurfaceLayer();
      // Nothing taken from a droplet without sediment leaves its colour as it is.
      float total = k + sediment;
      if (total > 0.0f)
        dropColor = v_add(v_mul(dropColor, sediment / total), v_mul(color_to_vec4f(surface[i].color), k / total));
    }
  }
}

}  // namespace

void genDropletErosion(unsigned n, ErosionParams& params) {
  const int64_t start = get_ref_time();
  const float Kq = params.Kq, Kw = params.Kw, Kr = params.Kr, Kd = params.Kd, Ki = params.Ki;
  const float minSlope = params.minSlope, twoG = 2.0f * params.g;
  uint64_t pathSteps = 0, cutPaths = 0, randomDirs = 0;
  double eroded = 0, deposited = 0, lost = 0;
  int32_t periodLeft = params.periodStep;

  for (unsigned drop = 0; drop < n; ++drop) {
    if (drop != 0 && drop % 16384 == 0) show_splash("Calculating erosion", float((drop + 0.5) / n));

    // x is drawn before z, and flat land draws further numbers below, so a repeatable result needs
    // the same seed, land and order of draws.
    const int x0 = int(rnd_next(game_rnd_seed) & 255);
    const int z0 = int(rnd_next(game_rnd_seed) & 255);
    // The start cell itself; later cells follow the grid's rounding of the position.
    CellPos p{x0, z0, 0.0f, 0.0f};
    float px = float(x0), pz = float(z0);
    Corners h = read_corners(p);
    float H = hmap[hm_index(p.x, p.z)];
    float dirX = 0.0f, dirZ = 0.0f, speed = 0.0f, water = 1.0f, sediment = 0.0f;
    vec4f color = v_zero();
    int steps = 0;
    bool cut = false;

    for (;;) {
      // Points downhill: the left corners minus the right ones is positive when the land falls
      // toward +x. Ki then pulls it toward the last direction, which is 0 for a new droplet.
      float bx = h.h00 + h.h01 - h.h10 - h.h11;
      float bz = h.h00 + h.h10 - h.h01 - h.h11;
      bx += (dirX - bx) * Ki;
      bz += (dirZ - bz) * Ki;
      float len = std::sqrt(bx * bx + bz * bz);
      if (len <= FLAT_GRADIENT) {
        float angle = 6.2831853f * rnd_float(game_rnd_seed);
        dirX = std::cos(angle);
        dirZ = std::sin(angle);
        ++randomDirs;
      } else {
        dirX = bx / len;
        dirZ = bz / len;
      }

      // Steps have length 1 and the position is not wrapped; hm_index wraps the cells.
      // MAX_DROPLET_STEPS keeps the coordinates small enough for exact cell arithmetic.
      float qx = px + dirX, qz = pz + dirZ;
      CellPos q = cell_pos(qx, qz);
      float Hn = bilinear(read_corners(q), q.fx, q.fz);

      if (H <= Hn) {
        // Fills the hollow to just above the next point. With H = 10, Hn = 10.2 and sediment 0.5
        // it lays down 0.201, keeps 0.299 and goes on with a fall of 0.001; a droplet with too
        // little sediment ends here.
        float f = Hn - H + 0.001f;
        if (sediment <= f) break;
        deposit(f, p, color, params, deposited);
        sediment -= f;
        speed = 0.0f;
        H += f;
      }

      float fall = H - Hn;
      // Speed 0 gives capacity 0, so a droplet cannot erode on its first step or right after
      // filling a hollow.
      float capacity = (fall > minSlope ? fall : minSlope) * speed * water * Kq;
      float gain;
      if (sediment >= capacity) {
        float d = (sediment - capacity) * Kd;
        deposit(d, p, color, params, deposited);
        sediment -= d;
        gain = fall + d;
      } else {
        float e = (capacity - sediment) * Kr;
        // Keeps the old point above the next one, and gain above 0 for the square root below. A
        // fall of 0.2, speed 2, full water, Kq 10 and sediment 1 ask for 2.7 but get 0.198.
        if (e > 0.99f * fall) e = 0.99f * fall;
        erode(e, px, pz, p, sediment, color);
        sediment += e;
        eroded += e;
        gain = fall - e;
      }
      speed = std::sqrt(gain * twoG + speed * speed);
      water *= 1.0f - Kw;

      px = qx;
      pz = qz;
      p = q;
      // H is the height sampled before this step's changes, while the corners are read again after
      // them, so the next direction sees the altered land.
      H = Hn;
      h = read_corners(p);
      if (++steps >= MAX_DROPLET_STEPS) {
        cut = true;
        break;
      }
    }

    if (cut) {
      debug("droplet #%d path is too long!", int(drop));
      ++cutPaths;
      lost += sediment;
    } else {
      // A droplet that ended at a rise drops its remainder in its last cell; it is at most f, so
      // it cannot build a peak.
      deposit(sediment, p, color, params, deposited);
    }
    pathSteps += uint64_t(steps);
    // A periodStep of 0 or less never calls onPeriod. The call falls between droplets, when no
    // sediment is in flight.
    if (periodLeft > 0 && --periodLeft == 0) {
      periodLeft = params.periodStep;
      params.onPeriod();
    }
  }

  const int64_t ticks = get_ref_time() - start;
  const double seconds = double(ticks) / double(time_ticks_per_sec());
  erosion_stats = ErosionStats{n, pathSteps, cutPaths, randomDirs, eroded, deposited, lost, get_time_msec(ticks)};
  debug("computed %7d erosion droplets in %6u ms, %.0f droplets/s", int(n), unsigned(erosion_stats.msec),
        seconds > 0.0 ? double(n) / seconds : 0.0);
  debug("  %.2f average path length, %" PRIu64 " long paths cut, %" PRIu64 " random directions picked",
        n ? double(pathSteps) / double(n) : 0.0, cutPaths, randomDirs);
}

// ---- the script's parameters ----

namespace {

float read_number(SQVM* vm, const SqObject& table, const char* key, float value) {
  if (!sqbind::hasSlot(vm, table, key)) return value;
  SqObject v = sqbind::getSlot<SqObject>(vm, table, key);
  if (!v.isNumeric()) throw SquirrelError("gen_droplet_erosion: params value is not a number");
  return sqbind::finite_float(v.toFloat());
}

// The reactants serve twice, as exponents and as the amounts used up. Reactants (1, 0, 0, 0),
// products (0, 1, 0, 0) and rate 0.5 give delta (-0.5, 0.5, 0, 0): red turns to green at half the
// red present.
void read_reaction(SQVM* vm, const SqObject& item, ErosionReaction& out) {
  if (!item.isArray() || item.len() < 3)
    throw SquirrelError("gen_droplet_erosion: a reaction must be [reactants, products, rate]");
  vec4f reactants = sqbind::script_color_to_vec4f(vm, sqbind::getSlot<SqObject>(vm, item, 0));
  vec4f products = sqbind::script_color_to_vec4f(vm, sqbind::getSlot<SqObject>(vm, item, 1));
  SqObject rate = sqbind::getSlot<SqObject>(vm, item, 2);
  if (!rate.isNumeric()) throw SquirrelError("gen_droplet_erosion: reaction rate is not a number");
  float r[4];
  v_stu(r, reactants);
  for (int j = 0; j < 4; ++j) {
    // Tested before rounding, so whatever passes rounds to 64 at most.
    if (r[j] >= float(MAX_EROSION_EXPONENT) + 0.5f)
      throw SquirrelError("gen_droplet_erosion: reaction exponent above 64");
    out.exponents[j] = round_int(r[j]);
  }
  out.delta = v_mul(v_sub(products, reactants), sqbind::finite_float(rate.toFloat()));
}

}  // namespace

void read_erosion_params(SQVM* vm, const SqObject& table, SqErosionParams& params) {
  if (table.isNull()) return;
  if (!table.isTable()) throw SquirrelError("gen_droplet_erosion: params must be a table or null");
  params.Kq = read_number(vm, table, "Kq", params.Kq);
  params.Kr = read_number(vm, table, "Kr", params.Kr);
  params.Kd = read_number(vm, table, "Kd", params.Kd);
  params.Kw = read_number(vm, table, "Kw", params.Kw);
  params.Ki = read_number(vm, table, "Ki", params.Ki);
  params.minSlope = read_number(vm, table, "minSlope", params.minSlope);
  params.g = read_number(vm, table, "g", params.g);
  params.depositBlend = read_number(vm, table, "depositBlend", params.depositBlend);
  params.reactionTime = read_number(vm, table, "reactionTime", params.reactionTime);
  if (sqbind::hasSlot(vm, table, "onPeriod")) {
    SqObject fn = sqbind::getSlot<SqObject>(vm, table, "onPeriod");
    SQObjectType t = fn.type();
    if (t != OT_CLOSURE && t != OT_NATIVECLOSURE && t != OT_NULL)
      throw SquirrelError("gen_droplet_erosion: onPeriod is not a function");
    if (t != OT_NULL) params.onPeriodFunc.bind(vm, fn);
    // Read only along with an onPeriod key, since the step has no use without a callback.
    if (sqbind::hasSlot(vm, table, "periodStep")) params.periodStep = sqbind::getSlot<int>(vm, table, "periodStep");
  }
  if (sqbind::hasSlot(vm, table, "reactions")) {
    SqObject list = sqbind::getSlot<SqObject>(vm, table, "reactions");
    if (!list.isArray()) throw SquirrelError("gen_droplet_erosion: reactions must be an array");
    const int count = list.len();
    params.reactions.reserve(count);
    for (int i = 0; i < count; ++i) {
      ErosionReaction r;
      read_reaction(vm, sqbind::getSlot<SqObject>(vm, list, i), r);
      // Appended only once fully read, so a bad entry leaves just the complete ones before it.
      params.reactions.push_back(r);
    }
  }
}

}  // namespace HeightmapData

namespace {

void script_gen_droplet_erosion(SQVM* vm, int drops, SqObject table) {
  // Must precede the cast, which would turn -1 into over four billion droplets. The table is then
  // read in full before the first droplet, so a bad one leaves the land untouched.
  if (drops < 0) throw SquirrelError("gen_droplet_erosion: drops must not be negative");
  HeightmapData::SqErosionParams params;
  HeightmapData::read_erosion_params(vm, table, params);
  HeightmapData::genDropletErosion(unsigned(drops), params);
}

}  // namespace

void bind_erosion_functions(SQVM* vm) { sqbind::bind_global(vm, &script_gen_droplet_erosion, "gen_droplet_erosion"); }
