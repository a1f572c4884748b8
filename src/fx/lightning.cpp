// Lightning bolts: the path built once at creation from fractal 1-D noise, the
// ageing at the fixed step and the camera-facing ribbon drawn every frame.
#include "fx/lightning.h"

#include <cmath>

#include "core/randomGen.h"
#include "core/torus.h"
#include "fx/commonFx.h"
#include "render/d3dRender.h"
#include "render/dynVBWriter.h"
#include "world/hmNoise.h"

// Keeps the live bolts and turns them into ribbon triangles. add_lightning_fx fixes a bolt's whole
// path when it is created, so later steps only advance its age, and update_lightning removes it
// once its lifetime is reached. Drawing adds the time since the last step to that age, and
// lightning_pulse turns the result into a brightness for each point. The triangles go into
// common_vb_writer, which has to be begun before render_lightning runs.
DynArray<LightningBolt> lightning_bolts;

static float fractal_noise(float x) {
  // Four octaves, each at about twice the frequency and half the weight of the one before. For x =
  // 1 the noise is sampled at 1, 2.5, 5.5 and 11.5; the weights add up to 1.875.
  float x1 = 2 * x + 0.5f, x2 = 2 * x1 + 0.5f, x3 = 2 * x2 + 0.5f;
  return noise1(x) + 0.5f * noise1(x1) + 0.25f * noise1(x2) + 0.125f * noise1(x3);
}

static float rnd_unit() { return float(double(rnd_next(game_rnd_seed)) / 4294967296.0); }

void add_lightning_fx(vec4f from, vec4f to, vec4f ctrl, float width, float noiseScale, float amplitude,
                      float lifetime, D3dColor color, int segments) {
  LightningBolt& b = lightning_bolts.push_back();
  // Moves the end to the copy nearest the start, so a bolt across the world's edge takes the short
  // way. Its points may then lie outside the world's range.
  to = v_add(from, wrap_torus(v_sub(to, from)));
  b.age = 0;
  b.lifetime = lifetime;
  b.width = width;
  // At least three points keep n - 1 above zero and leave one inner point to light between the two
  // dark ends.
  int n = segments < 3 ? 3 : segments;
  b.points.resize(n);

  float w = rnd_unit();
  float ox = (rnd_unit() * 2 - 1) * 1000, oy = (rnd_unit() * 2 - 1) * 1000, oz = (rnd_unit() * 2 - 1) * 1000;
  // A width or noise scale of 0 (or less, or not a number) would make infinite
  // coordinates: the texture then does not advance and the noise does not vary.
  const float texPerLen = width > 0 && std::isfinite(0.0625f / width) ? 0.0625f / width : 0.0f;
  const float noiseStep = texPerLen * noiseScale;
  // w grows by texPerLen per unit of length, so w * k grows by length / noiseScale. With width 0.5
  // and noiseScale 4, texPerLen is 0.125 and k is 2: a segment 8 long adds 1 to w and 2 to the
  // noise position.
  const float k = noiseStep > 0 && std::isfinite(1 / noiseStep) ? 1 / noiseStep : 0.0f;
  // The path is from + ctrl * t + span * t * t. It leaves along ctrl, and at t = 1 the ctrl terms
  // cancel, so it ends exactly at the target.
  const vec4f span = v_sub(v_sub(to, from), ctrl);
  for (int j = 0; j < n; j++) {
    float a = w * k;
    vec4f noise = v_make(fractal_noise(a + ox), fractal_noise(a + oy), fractal_noise(a + oz), 0);
    float t = float(j) / float(n - 1);
    vec4f pos = v_add(v_add(from, v_mul(ctrl, t)), v_mul(span, t * t));
    // The factor 4t(1 - t) is 0 at both ends and 1 in the middle (0.75 at t = 0.25), so the noise
    // never moves the end points.
    pos = v_add(pos, v_mul(noise, amplitude * 4 * t * (1 - t)));
    LightningPoint& p = b.points[j];
    p.pos = pos;
    p.color = color;
    if (j > 0) w += texPerLen * v_getx(v_len3(v_sub(pos, b.points[j - 1].pos)));
    p.texcoord = w;
  }
  b.points[0].color = D3dColor(0u);
  b.points[n - 1].color = D3dColor(0u);
}

void update_lightning(float dt) {
  for (int i = 0; i < lightning_bolts.size();) {
    LightningBolt& b = lightning_bolts[i];
    b.age += dt;
    // After a removal i stays where it is, because that slot then holds a bolt that has not been
    // aged yet.
    if (b.age >= b.lifetime)
      lightning_bolts.removeFast(i, 1);
    else
      i++;
  }
}

void reset_lightning() { lightning_bolts.clear(); }

float lightning_pulse(float s, int i, int n) {
  // With x = i / (n - 1), a point is lit while 2s - x lies between 0 and 1, with smooth edges 0.05
  // wide. The middle point (x = 0.5) lights from s = 0.25 and is dark again at s = 0.75. The whole
  // bolt is dark at s = 0 and s = 1. n must be at least 2.
  float g = (0.5f - f_abs(2 * s - float(i) / float(n - 1) - 0.5f)) * 20;
  g = g < 0 ? 0 : g > 1 ? 1 : g;
  return g * g * (3 - 2 * g);
}

static void put(uint8_t*& at, vec4f p, D3dColor c, float u, float v) {
  FxVertex* fv = reinterpret_cast<FxVertex*>(at);
  fv->x = v_getx(p);
  fv->y = v_gety(p);
  fv->z = v_getz(p);
  fv->color = c;
  fv->u = u;
  fv->v = v;
  at += sizeof(FxVertex);
}

static void render_bolt(const LightningBolt& b, float sinceUpdate, vec4f camPos) {
  const int n = b.points.size();
  float s = b.lifetime > 0 ? (b.age + sinceUpdate) / b.lifetime : 1;
  // Written as a negated test so that a NaN also becomes 1, where the bolt is dark.
  if (!(s <= 1)) s = 1;
  // One offset, taken from the first point, moves the whole bolt near the camera. Separate offsets
  // could tear the ribbon at the world's edge.
  vec4f m = torus_offset(b.points[0].pos, camPos);
  vec4f p0 = v_add(b.points[0].pos, m);
  // No side (a degenerate segment, a view along the bolt) rather than a NaN one.
  auto side_at = [&](vec4f p, vec4f dir) {
    // The cross product is perpendicular to both the bolt and the view ray, which turns the
    // ribbon's flat side to the camera.
    vec4f c = v_cross(dir, v_sub(p, camPos));
    float len2 = v_getx(v_len3sq(c));
    if (!(len2 > 1e-20f) || !(b.width > 0)) return v_zero();
    return v_mul(v_norm3a(c), b.width);
  };
  vec4f prevP = p0;
  vec4f prevSide = side_at(p0, v_sub(v_add(b.points[1].pos, m), p0));
  D3dColor prevC = b.points[0].color;
  float prevU = b.points[0].texcoord;
  DynVBWriter& w = common_vb_writer;
  for (int i = 1; i < n; i++) {
    const LightningPoint& lp = b.points[i];
    vec4f p = v_add(lp.pos, m);
    // The direction runs from the bolt's start and not from the previous point, so small jags turn
    // the ribbon less.
    vec4f side = side_at(p, v_sub(p, p0));
    D3dColor c = vec4f_to_color(v_mul(color_to_vec4f(lp.color), lightning_pulse(s, i, n)));
    // A segment is six vertices of 24 bytes. The cursor is read after a possible flush, and the
    // previous edge is kept in locals, so the ribbon continues unbroken in the next batch.
    if (w.bytesLeft() < LIGHTNING_SEGMENT_BYTES) w.flush(false);
    uint8_t* at = w.cur;
    put(at, v_add(prevP, prevSide), prevC, prevU, 0);
    put(at, v_sub(prevP, prevSide), prevC, prevU, 1);
    put(at, v_add(p, side), c, lp.texcoord, 0);
    put(at, v_sub(prevP, prevSide), prevC, prevU, 1);
    put(at, v_sub(p, side), c, lp.texcoord, 1);
    put(at, v_add(p, side), c, lp.texcoord, 0);
    w.cur = at;
    w.count += 2;
    prevP = p;
    prevSide = side;
    prevC = c;
    prevU = lp.texcoord;
  }
}

void render_lightning(float sinceUpdate) {
  vec4f camPos = cur_view_itm.pos;
  for (const LightningBolt& b : lightning_bolts) render_bolt(b, sinceUpdate, camPos);
}
