// Trails: a fixed pool of 4000 ribbons, each a ring of the 16 newest points its
// owner pushes, drifting, shrinking away when stopped, drawn with a colour ramp
// along the ribbon and an optional head sprite. Owns trail_pool and its free list.
#pragma once
#include "core/color.h"
#include "core/vec4f.h"

class ColorRamp;

constexpr int MAX_TRAILS = 4000;
constexpr int TRAIL_POINTS = 16;
constexpr int TRAIL_SEGMENT_BYTES = 144;  // two triangles of 24-byte vertices

struct TrailPoint {
  vec4f pos;
  vec4f prevPos;  // at the previous step, in the same torus image as pos
  vec4f side;     // half-width: the edges pass through pos + side and pos - side
  vec4f vel;      // drift per second
  D3dColor color;
};

struct TrailFx {
  TrailPoint points[TRAIL_POINTS];  // newest at head, older at head+1, head+2 ... (mod 16)
  ColorRamp* ramp;                  // along the ribbon; never null
  int count;                        // live points; alive while > 0
  int head;
  int nextFree;  // -1 = end of the free list
  float headSize;  // <= 0: no head sprite
  D3dColor color;  // stamped into each pushed point
  float tc[5];     // u per 16 segments, u scroll per second, u offset, v on + edge, v on - edge
  bool stopping;

  bool isAlive() const { return count > 0; }
};

extern TrailFx trail_pool[MAX_TRAILS];
extern int trail_free_head;  // -1 = none
extern ColorRamp default_trail_ramp;

// Gives -1 when all trails are in use. Every call below ignores an index outside
// 0 .. MAX_TRAILS - 1.
int add_trail_fx(vec4f pos, vec4f vel, vec4f side, float headSize, D3dColor color);
void add_trail_point(int index, vec4f pos, vec4f vel, vec4f side);
void kill_trail_fx(int index);
void stop_trail_fx(int index);
void set_trail_color(int index, D3dColor color);
void set_trail_ramp(int index, ColorRamp* ramp);
void set_trail_tc(int index, float tc0, float tc1, float tc2, float tc3, float tc4);

// Parts of the effect pass (commonFx).
void reset_trails();
void update_trails(float dt);
// Into the shared writer, begun for 24-byte triangle lists.
void render_trails(float stepFraction);
