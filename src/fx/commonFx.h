// The program's effects: the blend and glow particle pools, their fixed-step update,
// and the per-frame effect pass that draws particles, trails and lightning into the
// effect targets and composites them over the scene image.
#pragma once
#include "cont/zu_dynArray.h"
#include "core/color.h"
#include "core/vec4f.h"

class ColorRamp;
class FloatRamp;
struct Shader;
struct Texture;
struct VertexBuffer;
struct IndexBuffer;
struct IDirect3DVertexDeclaration9;

constexpr float FX_STEP = 0.05f;           // the fixed update step the pools advance by
constexpr int FX_POOL_RESERVE = 10000;     // records a reset reserves per pool
constexpr int FX_INSTANCE_BYTES = 40;      // one particle's instance record
constexpr int FX_QUAD_DRAW_ARG = 0x40002;  // 4 vertices, 2 triangles per instance

struct FxParticle {
  vec4f pos;      // world position
  vec4f vel;      // per second; w is the drag coefficient per second
  vec4f accel;    // per second squared
  vec4f prevPos;  // position at the previous step
  float life;     // > 0 alive, -1 free
  union {
    float age;     // negative while the spawn delay runs
    int nextFree;  // free records: the next free index, -1 = end
  };
  float size;
  D3dColor color;
  float u, v;  // atlas cell centre
  float halfMapSize;
  float startRoll;
  float rollScale;
  ColorRamp* colorAnim;
  FloatRamp* sizeAnim;
  FloatRamp* rollAnim;
};

struct ParticlePool {
  DynArray<FxParticle> parts;
  int freeHead = -1;
};

// The instance record of one drawn particle (vertex stream 1).
struct FxParticleInstance {
  float x, y, z;
  float size;
  float roll;
  D3dColor color;
  float u, v;
  float halfU, negHalfV;  // halfMapSize / 512, -halfMapSize / 256
};
static_assert(sizeof(FxParticleInstance) == FX_INSTANCE_BYTES, "particle instance is 40 bytes");

// The trail and lightning vertex (stream 0 of the effect declaration).
struct FxVertex {
  float x, y, z;
  D3dColor color;
  float u, v;
};
static_assert(sizeof(FxVertex) == 24, "effect vertex is 24 bytes");

extern ParticlePool blend_particles;
extern ParticlePool glow_particles;
extern bool single_target_fx;  // the floating-point effects target exists

// Resources of the effect pass, held for the whole run.
extern Texture* blend_fx_tex;
extern Texture* glow_fx_tex;
extern Texture* lightning_fx_tex;
extern Shader* fx_shaders[2][4];  // [single target][effect, blendPart, glowPart, postBlend]
extern IDirect3DVertexDeclaration9* fx_effect_decl;
extern IDirect3DVertexDeclaration9* fx_particle_decl;
extern VertexBuffer* fx_quad_vb;
extern IndexBuffer* fx_quad_ib;

void init_common_fx();
void update_common_fx(float dt);
void reset_common_fx();
// Once per frame: sinceUpdate in seconds since the last step, stepFraction the same
// as a fraction of the step.
void render_common_fx(float sinceUpdate, float stepFraction);

// Spawn one particle into the blend or the glow pool.
void add_blend_particle(vec4f pos, vec4f vel, vec4f accel, float life, float delay, float size, D3dColor color,
                        float mapU, float mapV, float mapSize, float startRoll, float rollScale,
                        ColorRamp* colorAnim, FloatRamp* sizeAnim, FloatRamp* rollAnim);
void add_glow_particle(vec4f pos, vec4f vel, vec4f accel, float life, float delay, float size, D3dColor color,
                       float mapU, float mapV, float mapSize, float startRoll, float rollScale,
                       ColorRamp* colorAnim, FloatRamp* sizeAnim, FloatRamp* rollAnim);

// Steps of the pools, also used by the tests.
void update_particle_pool(ParticlePool& pool, float dt);
// Writes the pool's drawn particles as instance records into the shared writer,
// which must have been begun with the instanced-draw callback.
void emit_particle_pool(const ParticlePool& pool, float sinceUpdate, float stepFraction);
// The instance record of one alive particle, or false when it is not drawn now.
bool make_particle_instance(const FxParticle& p, float sinceUpdate, float stepFraction, vec4f camPos,
                            FxParticleInstance& out);

// A vec4f colour times a ramp factor, clamped and packed.
D3dColor modulate_color(D3dColor c, vec4f factor);
