// Trails: the pool and its intrusive free list, pushing points across the world's
// edge, the fixed-step drift and shrink, and the ribbon and head-sprite geometry.
#include "fx/trailFx.h"

#include <cmath>

#include "core/debug.h"
#include "core/ramps.h"
#include "core/torus.h"
#include "fx/commonFx.h"
#include "render/d3dRender.h"
#include "render/dynVBWriter.h"

// Keeps a fixed pool of trails, each a ring of points with the newest at head and older ones at
// rising indices. Free records are linked through nextFree, and reset_trails has to build that
// list before a trail can be added. Callers push points by index, while update_trails moves them
// at the fixed step and frees stopped trails that run out of points. render_trails blends between
// the last two positions of each point and writes triangles into common_vb_writer, which must
// already be begun.
TrailFx trail_pool[MAX_TRAILS];
int trail_free_head = -1;  // no trails before the first reset
ColorRamp default_trail_ramp(v_zero(), v_splats(1.0f), v_zero(), 0.75f, 0.01f);

// The unsigned cast turns negative indices into huge ones, so a single comparison rejects both
// ends. The -1 of a failed add_trail_fx can thus be passed to the other calls and does nothing.
static TrailFx* trail_at(int index) { return unsigned(index) < unsigned(MAX_TRAILS) ? &trail_pool[index] : nullptr; }

static void set_free_state(TrailFx& tr) {
  tr.count = 0;
  tr.head = 0;
  tr.ramp = &default_trail_ramp;
  tr.tc[0] = 1;
  tr.tc[1] = tr.tc[2] = tr.tc[3] = 0;
  tr.tc[4] = 0.25f;
  tr.stopping = false;
}

static void free_trail(int index) {
  // Must be called once per live trail: freeing a record already at the head of the list would
  // link it to itself.
  TrailFx& tr = trail_pool[index];
  set_free_state(tr);
  tr.nextFree = trail_free_head;
  trail_free_head = index;
}

static void push_point(TrailFx& tr, vec4f pos, vec4f vel, vec4f side) {
  int oldHead = tr.head;
  // The head steps backwards, from 0 to the last slot. In a full ring that slot holds the oldest
  // point, which is overwritten.
  tr.head = tr.head > 0 ? tr.head - 1 : TRAIL_POINTS - 1;
  TrailPoint& pt = tr.points[tr.head];
  if (tr.count == 0) {
    tr.count = 1;
    pt.pos = pt.prevPos = pos;
  } else {
    if (tr.count < TRAIL_POINTS) tr.count++;
    // The new head starts from where the old head was one step earlier. Drawing blends prevPos to
    // pos, so the tip glides to the new position instead of jumping.
    vec4f ref = tr.points[oldHead].prevPos;
    pt.pos = v_add(ref, wrap_torus(v_sub(pos, ref)));  // continuous across the world's edge
    pt.prevPos = ref;
  }
  pt.side = side;
  pt.vel = vel;
  // The colour is copied into the point, so set_trail_color affects only points pushed after it.
  pt.color = tr.color;
}

void reset_trails() {
  for (int i = 0; i < MAX_TRAILS; i++) {
    set_free_state(trail_pool[i]);
    // Links the records as 0, 1, 2 and so on, with -1 after the last. Indices handed out before a
    // reset no longer name a live trail.
    trail_pool[i].nextFree = i + 1 < MAX_TRAILS ? i + 1 : -1;
  }
  trail_free_head = 0;
}

int add_trail_fx(vec4f pos, vec4f vel, vec4f side, float headSize, D3dColor color) {
  if (trail_free_head < 0) return -1;
  int index = trail_free_head;
  TrailFx& tr = trail_pool[index];
  G_ASSERT(!tr.isAlive());
  trail_free_head = tr.nextFree;
  tr.headSize = headSize;
  tr.color = color;
  tr.stopping = false;
  // Comes after the colour is set, because the first point copies it. Pushing also raises count to
  // 1, which takes the record out of its empty state.
  push_point(tr, pos, vel, side);
  return index;
}

void add_trail_point(int index, vec4f pos, vec4f vel, vec4f side) {
  TrailFx* tr = trail_at(index);
  // A dead trail sits in the free list: reviving it there would break the list.
  if (tr && tr->isAlive()) push_point(*tr, pos, vel, side);
}

void kill_trail_fx(int index) {
  TrailFx* tr = trail_at(index);
  // Frees the trail at once, without the shrinking that stop_trail_fx starts. The record goes to
  // the head of the list, so the next add_trail_fx gets this same index.
  if (tr && tr->isAlive()) free_trail(index);
}

void stop_trail_fx(int index) {
  TrailFx* tr = trail_at(index);
  if (tr && tr->isAlive()) tr->stopping = true;
}

// The setters change live trails only: a freed trail keeps its free state, so the
// next add_trail_fx that takes it starts from the defaults.
static TrailFx* live_trail_at(int index) {
  TrailFx* tr = trail_at(index);
  return tr && tr->isAlive() ? tr : nullptr;
}

void set_trail_color(int index, D3dColor color) {
  if (TrailFx* tr = live_trail_at(index)) tr->color = color;
}

void set_trail_ramp(int index, ColorRamp* ramp) {
  TrailFx* tr = live_trail_at(index);
  if (tr && ramp) tr->ramp = ramp;  // the ribbon always has a ramp
}

void set_trail_tc(int index, float tc0, float tc1, float tc2, float tc3, float tc4) {
  TrailFx* tr = live_trail_at(index);
  if (!tr) return;
  // As render_trail uses them: tc[0] / 16 is the u step per segment, tc[1] the u scroll per
  // second, tc[2] the scroll reached so far, and tc[3] and tc[4] the v of the two ribbon edges.
  tr->tc[0] = tc0;
  tr->tc[1] = tc1;
  tr->tc[2] = tc2;
  tr->tc[3] = tc3;
  tr->tc[4] = tc4;
}

// False when the trail has shrunk away.
static bool update_trail(TrailFx& tr, float dt) {
  // Free records return true, so update_trails does not free them a second time.
  if (tr.count <= 0) return true;
  // Lowering count drops the oldest point, as points are counted from the head. A trail stopped
  // with 3 points has 2, then 1, and is freed on the third step if none are added.
  if (tr.stopping && --tr.count <= 0) return false;
  tr.tc[2] += tr.tc[1] * dt;
  // Keep the head inside [0, 256) in x and z; the whole ring moves with it.
  vec4f p = tr.points[tr.head].pos;
  auto shift_of = [](float c) {
    float t = c / 256.0f + 16.0f;
    // Gives the multiple of 256 that brings c into range, apart from rounding: c = -10 yields 256
    // (new value 246) and c = 300 yields -256 (new value 44).
    return (t - std::floor(t)) * 256.0f - c;
  };
  vec4f shift = v_make(shift_of(v_getx(p)), 0, shift_of(v_getz(p)), 0);
  for (int k = 0; k < tr.count; k++) {
    TrailPoint& pt = tr.points[(tr.head + k) % TRAIL_POINTS];
    // prevPos gets the same shift as pos. Without it, the blend in render_trail would sweep the
    // trail across the whole world for one step.
    pt.prevPos = v_add(pt.pos, shift);
    pt.pos = v_add(v_add(pt.pos, v_mul(pt.vel, dt)), shift);
  }
  return true;
}

void update_trails(float dt) {
  for (int i = 0; i < MAX_TRAILS; i++)
    if (!update_trail(trail_pool[i], dt)) free_trail(i);
}

static FxVertex* put(FxVertex* v, vec4f p, D3dColor c, float u, float tv) {
  v->x = v_getx(p);
  v->y = v_gety(p);
  v->z = v_getz(p);
  v->color = c;
  v->u = u;
  v->v = tv;
  return v + 1;
}

static void render_trail(const TrailFx& tr, float f, vec4f camPos, const vec4f right0, const vec4f up0) {
  DynVBWriter& w = common_vb_writer;
  // A trail needs at most count quads: count - 1 ribbon segments and one head sprite. Room for all
  // of them is secured here, so the writes below need no further checks.
  if (w.bytesLeft() < tr.count * TRAIL_SEGMENT_BYTES) w.flush(false);
  FxVertex* v = reinterpret_cast<FxVertex*>(w.cur);
  const TrailPoint& hp = tr.points[tr.head];
  vec4f P = v_lerp(hp.prevPos, hp.pos, f);
  // The head's offset is used for every point, which keeps the ribbon in one piece across the
  // world's edge.
  vec4f m = torus_offset(P, camPos);
  vec4f H = v_add(P, m);
  int prims = 0;

  if (tr.headSize > 0) {
    vec4f r = v_mul(right0, tr.headSize), u = v_mul(up0, tr.headSize);
    D3dColor c = hp.color;
    v = put(v, v_add(v_sub(H, r), u), c, 0, 0.25f);
    v = put(v, v_sub(v_sub(H, r), u), c, 0, 0.5f);
    v = put(v, v_add(v_add(H, r), u), c, 0.125f, 0.25f);
    v = put(v, v_sub(v_sub(H, r), u), c, 0, 0.5f);
    v = put(v, v_sub(v_add(H, r), u), c, 0.125f, 0.5f);
    v = put(v, v_add(v_add(H, r), u), c, 0.125f, 0.25f);
    prims += 2;
  }

  if (tr.count >= 2) {
    const float v0 = tr.tc[3], v1 = tr.tc[4], du = tr.tc[0] / 16.0f;
    vec4f prevA = v_add(H, hp.side), prevB = v_sub(H, hp.side);
    D3dColor prevC = D3dColor(0u);
    // Between steps the scroll advances by tc[1] * 0.05, one fixed step's worth, and the head
    // moves on by one segment. With tc[0] = 1 and no scroll, the head reaches u = 0.0625 at f = 1;
    // after a push, that point is k = 1 and again has 0.0625, so the texture does not jump.
    float prevU = (tr.tc[1] * 0.05f + du) * f + tr.tc[2];
    for (int n = tr.count - 1, k = 1; n >= 1; n--, k++) {
      const TrailPoint& pt = tr.points[(tr.head + k) % TRAIL_POINTS];
      vec4f Q = v_add(v_lerp(pt.prevPos, pt.pos, f), m);
      vec4f a = v_add(Q, pt.side), b = v_sub(Q, pt.side);
      // The ramp is read from 1 next to the head down towards 0 at the tail. With 5 points it gets
      // 1, 0.75 and 0.5, and the last point is forced to colour 0. As the head edge also starts at
      // 0, a trail of two points has no coloured edge.
      D3dColor c = n == 1 ? D3dColor(0u) : modulate_color(pt.color, tr.ramp->get(float(n) / float(tr.count - 1)));
      float u = prevU + du;
      v = put(v, prevA, prevC, prevU, v0);
      v = put(v, prevB, prevC, prevU, v1);
      v = put(v, a, c, u, v0);
      v = put(v, prevB, prevC, prevU, v1);
      v = put(v, b, c, u, v1);
      v = put(v, a, c, u, v0);
      prims += 2;
      prevA = a;
      prevB = b;
      prevC = c;
      prevU = u;
    }
  }
  // The writer's cursor and triangle count are updated together, after all vertices of the trail
  // are written.
  w.cur = reinterpret_cast<uint8_t*>(v);
  w.count += prims;
}

void render_trails(float stepFraction) {
  vec4f camPos = cur_view_itm.pos;
  for (const TrailFx& tr : trail_pool)
    if (tr.count > 0) render_trail(tr, stepFraction, camPos, cur_view_itm.right, cur_view_itm.up);
}
