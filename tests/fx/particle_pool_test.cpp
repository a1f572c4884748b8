// Particle pools: spawning with its pre-advance, the fixed step with drag, expiry
// and reuse through the free list, reset, and the instance records a frame draws.
#include "fx/commonFx.h"

#include "core/ramps.h"
#include "fx/fxRamps.h"
#include "fx_fixture.h"

namespace {

using fxtest::near3;

// Spawns go through glow() or the add functions, and records are then read by index, which follows
// spawn order until a freed record is reused. Tests move time on with update_common_fx or pass it
// straight to make_particle_instance. The ramps are built before anything else because some
// particles point at the shared ones.
class ParticlePools : public ::testing::Test {
 protected:
  void SetUp() override {
    init_fx_ramps();
    reset_common_fx();
    fxtest::place_camera(0, 0, 0);
  }
  static void glow(vec4f pos, vec4f vel, float life, float delay, D3dColor color = D3dColor(0xFFFFFFFFu),
                   ColorRamp* colorAnim = nullptr) {
    // Acceleration is zero and size is 1, so a test particle moves by its velocity alone.
    add_glow_particle(pos, vel, v_zero(), life, delay, 1.0f, color, 0, 0, 64, 0, 0, colorAnim, nullptr, nullptr);
  }
  static FxParticle& glow_at(int i) { return glow_particles.parts[i]; }
};

TEST_F(ParticlePools, SpawnPreAdvancesByWhatIsLeftOfTheFirstStep) {
  struct Case {
    float delay, x, age;
  } cases[] = {{0.0f, 1.1f, 0.0f}, {-0.5f, 1.1f, 0.5f}, {0.03f, 1.04f, -0.03f}, {0.2f, 1.0f, -0.2f}};
  for (const Case& c : cases) {
    reset_common_fx();
    glow(v_make(1, 2, 3, 7), v_make(2, 0, 0, 0), 1.0f, c.delay);
    const FxParticle& p = glow_at(0);
    // The previous position stays at the spawn point, so the first frames blend from there.
    EXPECT_TRUE(near3(p.prevPos, v_make(1, 2, 3, 0))) << c.delay;
    EXPECT_TRUE(near3(p.pos, v_make(c.x, 2, 3, 0), 1e-6f)) << c.delay;
    EXPECT_EQ(v_getw(p.pos), 7.0f);
    EXPECT_FLOAT_EQ(p.age, c.age);
  }
}

TEST_F(ParticlePools, StepAppliesAccelerationAndDragToXyzOnly) {
  add_blend_particle(v_make(0, 0, 0, 3), v_make(1, 0, 0, 0.5f), v_make(0, -10, 0, 0), 1.0f, 0.0f, 1, 0, 0, 0, 0,
                     0, 0, nullptr, nullptr, nullptr);
  const FxParticle& p = blend_particles.parts[0];
  // One step of 0.05 at spawn: vel = (1 - 1 * 0.5 * 0.05, -0.5), pos += vel * 0.05.
  EXPECT_TRUE(near3(p.vel, v_make(0.975f, -0.5f, 0, 0), 1e-6f));
  // The w of the velocity holds the drag factor, so the step must leave it alone or the drag
  // itself would change over time.
  EXPECT_EQ(v_getw(p.vel), 0.5f);
  EXPECT_TRUE(near3(p.pos, v_make(0.975f * 0.05f, -0.025f, 0, 0), 1e-6f));
  EXPECT_EQ(v_getw(p.pos), 3.0f);
  vec4f before = p.pos;
  update_common_fx(FX_STEP);
  EXPECT_TRUE(near3(p.prevPos, before, 0));
  EXPECT_FLOAT_EQ(p.age, FX_STEP);
  EXPECT_LT(v_gety(p.pos), v_gety(before));
}

TEST_F(ParticlePools, DelayedParticleStartsFromItsSpawnPointOnceItsAgeTurnsPositive) {
  glow(v_make(1, 0, 0, 0), v_make(2, 0, 0, 0), 1.0f, 0.17f);
  FxParticleInstance inst;
  // The age goes from -0.17 to -0.07 in two steps, and the next full step still ends below zero,
  // so nothing moves yet.
  for (int i = 0; i < 2; i++) update_common_fx(FX_STEP);
  EXPECT_TRUE(near3(glow_at(0).pos, v_make(1, 0, 0, 0), 0)) << "not moved while the delay runs";
  update_common_fx(FX_STEP);  // age -0.02: stepped by 0.03
  EXPECT_TRUE(near3(glow_at(0).pos, v_make(1.06f, 0, 0, 0), 1e-5f));
  vec4f cam = v_zero();
  // The age is -0.02, so 0.01 later the particle is still waiting and no record is made.
  EXPECT_FALSE(make_particle_instance(glow_at(0), 0.01f, 0.2f, cam, inst));
  // At 0.03 after the step the particle is 0.01 old, so x = 1 + 2 * 0.01 = 1.02. A plain blend by
  // 0.6 between 1 and 1.06 would give 1.036 and make it start with a jump.
  ASSERT_TRUE(make_particle_instance(glow_at(0), 0.03f, 0.6f, cam, inst));
  EXPECT_NEAR(inst.x, 1.02f, 1e-5f);  // spawn point + vel * (age + sinceUpdate)
}

TEST_F(ParticlePools, ExpiredRecordIsTheNextReused) {
  glow(v_zero(), v_zero(), 1.0f, 0);
  glow(v_zero(), v_zero(), 0.1f, 0);
  update_common_fx(FX_STEP);
  EXPECT_EQ(glow_particles.freeHead, -1);
  update_common_fx(FX_STEP);  // age reaches life exactly
  // A freed record stays in the array, marked by life -1, and its index becomes the head of the
  // free list. The next spawn takes it from there, so the array does not grow.
  EXPECT_EQ(glow_at(1).life, -1.0f);
  EXPECT_EQ(glow_particles.freeHead, 1);
  EXPECT_EQ(glow_at(1).nextFree, -1);
  glow(v_make(5, 0, 0, 0), v_zero(), 2.0f, 0);
  EXPECT_EQ(glow_particles.parts.size(), 2);
  EXPECT_EQ(glow_at(1).life, 2.0f);
  EXPECT_EQ(glow_particles.freeHead, -1);
  // Freed in one update: the later index ends at the head.
  glow_at(0).age = glow_at(1).age = 5;
  update_common_fx(FX_STEP);
  EXPECT_EQ(glow_particles.freeHead, 1);
  // Records are visited in index order and each is pushed at the head, so the list now reads 1,
  // then 0.
  EXPECT_EQ(glow_at(1).nextFree, 0);
}

// A freed record also has a life below zero. If such a life counted as expired, every update would
// push the same record again and the free list would loop.
TEST_F(ParticlePools, LifeNotPositiveIsNeverSteppedDrawnOrFreed) {
  glow(v_zero(), v_make(1, 0, 0, 0), 0.0f, 0);
  glow(v_zero(), v_make(1, 0, 0, 0), -3.0f, 0);
  vec4f pos = glow_at(0).pos;
  for (int i = 0; i < 50; i++) update_common_fx(FX_STEP);
  EXPECT_TRUE(near3(glow_at(0).pos, pos, 0));
  EXPECT_EQ(glow_at(0).age, 0.0f);
  EXPECT_EQ(glow_particles.freeHead, -1);
  FxParticleInstance inst;
  EXPECT_FALSE(make_particle_instance(glow_at(0), 0.0f, 0.0f, v_zero(), inst));
  glow(v_zero(), v_zero(), 1.0f, 0);
  // The two dead records were not freed, so the third spawn has to add a new one.
  EXPECT_EQ(glow_particles.parts.size(), 3);
}

TEST_F(ParticlePools, ResetEmptiesBothPoolsAndReserves) {
  for (int i = 0; i < 5; i++) glow(v_zero(), v_zero(), 0.05f, 0);
  add_blend_particle(v_zero(), v_zero(), v_zero(), 1, 0, 1, 0, 0, 0, 0, 0, 0, nullptr, nullptr, nullptr);
  update_common_fx(FX_STEP);
  // The free list must have an entry before the reset, or the check that it is emptied would prove
  // nothing.
  EXPECT_GE(glow_particles.freeHead, 0);
  reset_common_fx();
  for (ParticlePool* pool : {&blend_particles, &glow_particles}) {
    EXPECT_EQ(pool->parts.size(), 0);
    EXPECT_GE(pool->parts.cap, FX_POOL_RESERVE);
    // A head left over from before would point at a record that no longer exists.
    EXPECT_EQ(pool->freeHead, -1);
  }
  glow(v_make(9, 0, 0, 0), v_zero(), 1, 0);
  EXPECT_EQ(glow_particles.parts.size(), 1);
  EXPECT_EQ(v_getx(glow_at(0).pos), 9.0f);
}

TEST_F(ParticlePools, InstanceIsWrappedToTheCameraImage) {
  glow(v_make(255.5f, 4, 300.25f, 0), v_zero(), 1, 0);
  FxParticleInstance inst;
  ASSERT_TRUE(make_particle_instance(glow_at(0), 0, 0, v_make(0.5f, 100, 0.5f, 1), inst));
  // The world repeats every 256 units in x and z, and the copy nearest the camera is drawn: 255.5
  // becomes -0.5 and 300.25 becomes 44.25. Height is not wrapped.
  EXPECT_FLOAT_EQ(inst.x, -0.5f);
  EXPECT_FLOAT_EQ(inst.y, 4.0f);
  EXPECT_FLOAT_EQ(inst.z, 44.25f);
}

TEST_F(ParticlePools, InstanceReadsTheRampsAtTheLifeFraction) {
  add_glow_particle(v_zero(), v_zero(), v_zero(), 1.0f, 0, 2.0f, D3dColor(0x80FF4020u), 64, 32, 64, 0.5f, 3.0f,
                    nullptr, &size_05_4_anim, &std_roll_anim);
  FxParticleInstance inst;
  ASSERT_TRUE(make_particle_instance(glow_at(0), 0.5f, 1.0f, v_zero(), inst));
  EXPECT_EQ(inst.color.u, 0x80FF4020u) << "no colour ramp: the colour bit for bit";
  // The size ramp gives 2.25 at half life, which scales the particle's own size of 2.
  EXPECT_FLOAT_EQ(inst.size, 2.0f * 2.25f);
  EXPECT_FLOAT_EQ(inst.roll, 0.5f);
  // The record holds the tile's centre and half extents: u = (64 + 32) / 512 and v = (32 + 32) /
  // 256 for a 64-wide tile at (64, 32).
  EXPECT_FLOAT_EQ(inst.u, 96.0f / 512);
  EXPECT_FLOAT_EQ(inst.v, 0.25f);
  EXPECT_FLOAT_EQ(inst.halfU, 32.0f / 512);
  EXPECT_FLOAT_EQ(inst.negHalfV, -32.0f / 256);

  // This works on a copy, so the ages set below do not touch the pool.
  FxParticle p = glow_at(0);
  p.colorAnim = &glow_std_fade_anim;
  struct Case {
    float age, since;
    uint32_t color;
  } cases[] = {{0, 0, 0}, {0.5f, 0.5f, 0}};
  for (const Case& c : cases) {
    p.age = c.age;
    ASSERT_TRUE(make_particle_instance(p, c.since, 1.0f, v_zero(), inst));
    EXPECT_EQ(inst.color.u, c.color) << c.age + c.since;
  }
  p.age = 0.25f;  // s = 0.5, half way down the fade-out: every channel dimmed, none dark
  ASSERT_TRUE(make_particle_instance(p, 0.25f, 1.0f, v_zero(), inst));
  EXPECT_GT(inst.color.a(), 0);
  EXPECT_LT(inst.color.a(), 0x80);
  EXPECT_GT(inst.color.g(), 0);
  EXPECT_LT(inst.color.r(), 0xFF);
  p.age = 0.5f;
  // At exactly its life, as in the second case above, a particle is still drawn; 1.01 is past it.
  EXPECT_FALSE(make_particle_instance(p, 0.51f, 1.0f, v_zero(), inst)) << "past its life";
}

TEST_F(ParticlePools, EmitWritesOneRecordPerDrawnParticle) {
  glow(v_make(1, 0, 0, 0), v_zero(), 1, 0);
  glow(v_make(2, 0, 0, 0), v_zero(), 1, 0.5f);  // still delayed
  glow(v_make(3, 0, 0, 0), v_zero(), 0, 0);     // never alive
  glow(v_make(4, 0, 0, 0), v_zero(), 1, 0);
  fxtest::CpuWriter w;
  emit_particle_pool(glow_particles, 0.0f, 0.0f);
  auto recs = w.records<FxParticleInstance>();
  ASSERT_EQ(recs.size(), 2u);
  EXPECT_EQ(w.count(), 2);
  // The skipped particles leave no gap: the records are packed together in pool order.
  EXPECT_EQ(recs[0].x, 1.0f);
  EXPECT_EQ(recs[1].x, 4.0f);
}

}  // namespace
