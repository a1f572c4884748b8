// Mana: the balls floating over the land, their owners (the ball's link names its
// player), the gatherer each owned ball summons to fill it, and the owned mana that
// spells are paid from.
#include <cmath>

#include "audio/soundScript.h"
#include "game/gameMode.h"
#include "game/universe.h"
#include "monsters.h"

namespace gobj {

// Each ball's update keeps it above the ground, summons or dismisses its gatherer and retotals the
// local player's mana, while the gatherer's update circles the ball and pours mana into it. The
// two hold each other by serial number and look it up afresh at each use, so either may vanish
// without leaving a stale pointer. A claim sets the ball's link, later updates find an owner
// without a gatherer and spawn one, and the gatherer's death clears the link again. Spending takes
// mana from the balls themselves and then refreshes the cached total.
GAMEOBJ_CLASS(ManaBall, CLS_ManaBall);
GAMEOBJ_CLASS(ManaGatherer, CLS_ManaGatherer);

using namespace living;

// While this hook is null, the gatherer's update draws it as two glows instead.
void (*render_gatherer_body)(const ManaGatherer* g, float t) = nullptr;

namespace {

constexpr float BALL_HOVER = 1.5f;
constexpr float GATHERER_ORBIT = 3;
constexpr float SUMMON_DELAY = 1.0f;
constexpr float MAX_BALL_CAPACITY = 10000;

int owned_mana_cache = 0;

bool owned_by_local(const ManaBall* b) {
  BaseObject* o = b->owner();
  return o && o == local_player && !(o->flags & BaseObject::DESTROYED);
}

// Yields null both for a serial that finds nothing and for one that finds another class, so the
// cast is made only on a real ball.
ManaBall* ball_of(int serial) {
  BaseObject* o = find_object(serial);
  return o && static_cast<ModObject*>(o)->classId() == CLS_ManaBall ? static_cast<ManaBall*>(o) : nullptr;
}

}  // namespace

// ---- the ball ----

void ManaBall::update(float dt) {
  float x = wrap_world(v_getx(pos)), z = wrap_world(v_getz(pos));
  pos = v_make(x, ground_height(x, z) + BALL_HOVER, z, 1);
  update_proximity(this, v_make(x - 1, z - 1, x + 1, z + 1));

  BaseObject* own = owner();
  // The link must be dropped before the gatherer logic below, which then sees a free ball and
  // dismisses the gatherer.
  if (own && (own->flags & BaseObject::DESTROYED)) {
    link.setTarget(nullptr);
    own = nullptr;
  }
  ManaGatherer* g = nullptr;
  if (BaseObject* o = find_object(gathererSerial))
    if (static_cast<ModObject*>(o)->classId() == CLS_ManaGatherer) g = static_cast<ManaGatherer*>(o);
  // Forgetting a serial that no longer finds a gatherer lets an owned ball start its summoning
  // delay again.
  if (!g) gathererSerial = 0;
  if (own && !g) {
    // Claimed: the gatherer comes after a moment.
    summonTimer += dt;
    if (summonTimer >= SUMMON_DELAY) {
      summonTimer = 0;
      ManaGatherer* ng = spawn_object<ManaGatherer>(v_add(pos, v_make(GATHERER_ORBIT, 0, 0, 0)));
      ng->health = ng->maxHealth();
      // Both serials are set in the same step: without this one the gatherer would find no ball in
      // its first update and destroy itself.
      ng->ballSerial = serialId;
      gathererSerial = ng->serialId;
      gatherer_summon_fx(pos);
      play_sound_event(msnd::gatherer_summon, pos, v_zero());
      need_mana_recalc = true;
    }
  } else if (!own && g) {
    // A freed ball sends its gatherer away.
    g->destroy();
    gathererSerial = 0;
  }

  idleTimer -= dt;
  if (idleTimer <= 0) {
    // The integer remainder spreads the sounds over 6 to 10 seconds, so neighbouring balls don't
    // hum in step: serial 3 at world_time 10 gives 31 % 5 = 1, a wait of 7.
    idleTimer = 6 + float((serialId * 7 + world_time) % 5);
    play_sound_event(msnd::mana_idle, pos, v_zero());
  }
  if (++fxTimer % 3 == 0) {
    // An empty capacity counts as no fill, avoiding a division by zero; the glow grows from 0.6
    // when empty to 1.4 when full.
    float fill = capacity > 0 ? mana / capacity : 0;
    D3dColor c = own ? D3dColor(0xFF3070FFu) : D3dColor(0xFF9090A0u);
    glow_at(pos, v_make(0, 0.3f, 0, 0), 0.3f, 0.6f + 0.8f * fill, c);
  }
  recalc_owned_mana();
}

void ManaBall::onDestroy() {
  remove_proximity_object(this);
  if (BaseObject* g = find_object(gathererSerial)) g->destroy();
  need_mana_recalc = true;
}

void ManaBall::onLoaded() {
  // The owner is looked up here and not in loadState, which keeps just the serial. Anything but a
  // player leaves the ball free.
  BaseObject* o = find_object(ownerSerial);
  link.setTarget(o && static_cast<ModObject*>(o)->classId() == CLS_Player ? o : nullptr);
  recalc_owned_mana();
}

void ManaBall::saveState(OutputStream& out) {
  out.writeVec4f(pos);
  out.writeFloat(mana);
  out.writeFloat(capacity);
  out.writeInt(owner() ? owner()->serialId : 0);
  out.writeInt(gathererSerial);
}

void ManaBall::loadState(InputStream& in) {
  pos = wrapped(check_pos(in.readVec4f(), in, "mana ball position"));
  mana = in.readFloat();
  capacity = check_float(in.readFloat(), 0, MAX_BALL_CAPACITY, in, "mana capacity");
  // Checked after capacity has been read and checked, since capacity is its upper limit.
  check_float(mana, 0, capacity, in, "mana");
  ownerSerial = in.readInt();
  gathererSerial = in.readInt();
}

// ---- the gatherer ----

void ManaGatherer::update(float dt) {
  ManaBall* ball = ball_of(ballSerial);
  // A gatherer lives only as long as its ball has an owner.
  if (!ball || !ball->owner()) {
    destroy();
    return;
  }
  phase += dt * 0.8f;
  if (phase > 6.2831853f) phase -= 6.2831853f;
  vec4f c = ball->pos;
  float x = wrap_world(v_getx(c) + std::cos(phase) * GATHERER_ORBIT);
  float z = wrap_world(v_getz(c) + std::sin(phase) * GATHERER_ORBIT);
  pos = v_make(x, ground_height(x, z) + 1.0f + 0.3f * std::sin(phase * 3), z, 1);
  standInGrid();
  // Filling stops at capacity. The cached total picks the gain up at the next recalc_owned_mana,
  // which each ball's update calls.
  ball->mana = std::fmin(ball->capacity, ball->mana + rate * dt);
  if (!render_gatherer_body && ++fxTimer % 2 == 0) {
    glow_at(pos, v_zero(), 0.15f, 0.9f, D3dColor(0xFF50C0A0u));
    glow_at(v_add(pos, v_make(0, 0.4f, 0, 0)), v_zero(), 0.15f, 0.35f, D3dColor(0xFFFFFFFFu));  // the eye
  }
}

void ManaGatherer::die() {
  gatherer_death_fx(pos);
  play_sound_event(msnd::gatherer_death, pos, v_zero());
  // The ball is free again: its mana is lost to the player.
  if (ManaBall* ball = ball_of(ballSerial)) {
    // With the link left in place, the ball's update would find an owner without a gatherer and
    // summon a replacement after SUMMON_DELAY.
    ball->link.setTarget(nullptr);
    ball->gathererSerial = 0;
  }
  need_mana_recalc = true;
  world_event("gatherer_killed", "", pos);
  recalc_owned_mana();
}

void ManaGatherer::saveState(OutputStream& out) {
  Destructible::saveState(out);
  out.writeInt(ballSerial);
  out.writeFloat(phase);
}

void ManaGatherer::loadState(InputStream& in) {
  Destructible::loadState(in);
  ballSerial = in.readInt();
  phase = check_float(in.readFloat(), -10, 10, in, "gatherer phase");
}

// ---- ownership ----

BaseObject* nearest_mana_ball_to(vec4f pos, float reach) {
  if (!finite3(pos)) return nullptr;
  ManaBall* best = nullptr;
  float bestDist = reach;
  for (BaseObject* o : ManaBall_list) {
    if (o->flags & BaseObject::DESTROYED) continue;
    ManaBall* b = static_cast<ManaBall*>(o);
    float d = torus_dist3(pos, b->pos);
    // The limit is inclusive and shrinks with each hit, so of two balls at equal distance the
    // later in the list wins.
    if (d <= bestDist) best = b, bestDist = d;
  }
  return best;
}

void claim_mana_ball(BaseObject* ball, BaseObject* owner) {
  if (!ball || static_cast<ModObject*>(ball)->classId() != CLS_ManaBall) return;
  ManaBall* b = static_cast<ManaBall*>(ball);
  b->link.setTarget(owner);
  // Restarts the full delay, even if an earlier owner had run part of it down.
  b->summonTimer = 0;
  if (owner) play_sound_event(msnd::claim_mana, b->pos, v_zero());
  need_mana_recalc = true;
  recalc_owned_mana();
}

bool claim_mana_at(vec4f pos) {
  if (!local_player || !finite3(pos)) return false;
  ManaBall* best = nullptr;
  float bestDist = 30;
  for (BaseObject* o : ManaBall_list) {
    ManaBall* b = static_cast<ManaBall*>(o);
    // Only the local player's own balls are passed over; one linked to somebody else can be taken.
    if ((o->flags & BaseObject::DESTROYED) || owned_by_local(b)) continue;
    float d = torus_dist3(pos, b->pos);
    if (d <= bestDist) best = b, bestDist = d;
  }
  if (!best) return false;
  claim_mana_ball(best, local_player);
  return true;
}

void recalc_owned_mana() {
  float sum = 0;
  for (BaseObject* o : ManaBall_list) {
    ManaBall* b = static_cast<ManaBall*>(o);
    if (!(o->flags & BaseObject::DESTROYED) && owned_by_local(b)) sum += b->mana;
  }
  // Fractions are summed first and cut once: 10.6 and 5.7 give 16, not 15.
  owned_mana_cache = int(sum);
}

int owned_mana() { return owned_mana_cache; }

bool spend_owned_mana(int amount) {
  recalc_owned_mana();
  if (amount <= 0) return true;
  if (owned_mana_cache < amount) return false;
  float left = float(amount);
  // Each round empties the fullest ball or finishes the payment, so the loop ends. Paying 60 from
  // balls of 50 and 30 takes 50, then 10, leaving 0 and 20.
  while (left > 0) {
    ManaBall* fullest = nullptr;
    for (BaseObject* o : ManaBall_list) {
      ManaBall* b = static_cast<ManaBall*>(o);
      if ((o->flags & BaseObject::DESTROYED) || !owned_by_local(b) || !(b->mana > 0)) continue;
      if (!fullest || b->mana > fullest->mana) fullest = b;
    }
    if (!fullest) break;
    float take = std::fmin(left, fullest->mana);
    fullest->mana -= take;
    left -= take;
  }
  recalc_owned_mana();
  return true;
}

}  // namespace gobj
