// Poles: stand placement, pick-up, the idle sway and the authored swings, the hit, the snap and the
// head squash of a rider bonked on the helmet.
#include "sim/poles.h"

#include <array>
#include <cmath>
#include <cstdio>

#include "core/rng.h"
#include "sim/modes.h"
#include "sim/race.h"
#include "sim/replay.h"
#include "sim/rig_extra.h"
#include "sim/rig_nodes.h"
#include "sim/riding_util.h"

using riding::kPi;

// Carries poles from roadside stand to snapped debris. Start-up code builds the idle and swing
// tables from a few poses, poleKeyframe samples them by time, and poleMatrices turns the sample
// into world matrices. Each updatePoles call ages the timers, lets riders without a pole take one,
// and advances swings begun by startWhack; at the hit frame a target still in reach goes to
// whackHit. The state lives in Rider: a negative swingTime means no swing, and a negative
// headSquash means no squash.
const float squashTable[kSquashFrames][2] = {
    {1, 1},          {1.21f, 0.76f},   {1.42f, 0.52f},   {1.32f, 0.645f},  {1.10f, 0.92f},   {0.88f, 1.195f},
    {0.78f, 1.32f},  {0.843f, 1.245f}, {0.98f, 1.08f},   {1.117f, 0.915f}, {1.18f, 0.84f},   {1.139f, 0.881f},
    {1.05f, 0.97f},  {0.961f, 1.059f}, {0.92f, 1.10f},   {0.934f, 1.085f}, {0.966f, 1.051f}, {1.004f, 1.009f},
    {1.036f, 0.975f}, {1.05f, 0.96f},  {1.047f, 0.962f}, {1.04f, 0.968f},  {1.03f, 0.976f},  {1.02f, 0.984f},
    {1.01f, 0.992f}, {1.003f, 0.998f}, {1, 1}};

namespace {

const Vec3 kRestGrip{0.36f, 1.40f, 0.02f};
const Quat kIdleBase{-0.042f, -0.955f, -0.243f, 0.165f};

// Blending a quaternion with itself leaves only nlerp's normalising step, which stops rounding
// error building up in the chained products of poleMatrices.
Quat unit(const Quat& q) { return nlerp(q, q, 0); }

// z is the sine of half the bend angle, so 0.349 bends a joint by about 41 degrees. The max keeps
// the root real if rounding takes z past 1.
Quat bendZ(float z) { return {0, 0, z, std::sqrt(std::max(1 - z * z, 0.0f))}; }

// Smoothstep: the slope is zero at both ends, so a swing starts, hits and settles without a jerk.
// An input of 0.25 gives 0.156.
float smooth(float t) {
  t = clampf(t, 0, 1);
  return t * t * (3 - 2 * t);
}

PoleKey blendKey(const PoleKey& a, const PoleKey& b, float f) {
  return {lerpVec3(a.grip, b.grip, f), nlerp(a.base, b.base, f), nlerp(a.mid, b.mid, f), nlerp(a.tip, b.tip, f)};
}

std::array<PoleKey, kPoleIdleFrames> makeIdle() {
  std::array<PoleKey, kPoleIdleFrames> k;
  for (int i = 0; i < kPoleIdleFrames; ++i) {
    // One sine period spans the 60 frames without repeating frame 0 at the end, because
    // poleKeyframe blends frame 59 back into frame 0. The sway peaks at frame 15.
    const float s = std::sin(2 * kPi * static_cast<float>(i) / kPoleIdleFrames);
    k[i] = {kRestGrip, kIdleBase, bendZ(0.033f * s), bendZ(0.043f * s)};
  }
  return k;
}

// Rest pose at the first and last frames, the hit pose at the hit frame, eased in between.
template <int N>
std::array<PoleKey, N> makeSwing(const PoleKey& rest, const PoleKey& hit, int hitFrame) {
  std::array<PoleKey, N> k;
  for (int i = 0; i < N; ++i) {
    // The two halves have their own lengths. For the left swing (54 frames, hit at 23), frame 23
    // gives 1 and frame 38 gives 1 - 15/30, or half way back. hitFrame must be at least 1, or
    // frame 0 divides zero by zero.
    const float t = i <= hitFrame ? smooth(static_cast<float>(i) / hitFrame)
                                  : smooth(1 - static_cast<float>(i - hitFrame) / (N - 1 - hitFrame));
    k[i] = blendKey(rest, hit, t);
  }
  return k;
}

// Start-up fills these tables in order of definition, so the constants they use must stay above
// them, and another file's static initialiser can't count on finding them filled.
const std::array<PoleKey, kPoleIdleFrames> idleTable = makeIdle();
const std::array<PoleKey, kPoleSwingLeftFrames> leftTable = makeSwing<kPoleSwingLeftFrames>(
    {kRestGrip, {0.087f, 0.969f, 0.230f, 0.021f}, {}, {}},
    {{-0.260f, 1.300f, -0.300f}, {-0.628f, 0.774f, -0.063f, 0.051f}, bendZ(-0.208f), bendZ(-0.349f)}, kPoleHitLeft);
const std::array<PoleKey, kPoleSwingRightFrames> rightTable = makeSwing<kPoleSwingRightFrames>(
    {kRestGrip, kIdleBase, {}, {}},
    {{0.800f, 1.200f, -0.240f}, {-0.479f, -0.496f, -0.388f, 0.611f}, bendZ(0.191f), bendZ(0.321f)}, kPoleHitRight);

Vec3 cameraPos(const Race& r) { return r.gfx ? r.gfx->camPos : r.camEye; }

void sound(Race& r, int id, float volume, float rnd) {
  if (r.audio) r.audio->playSfx(id, volume, 1, rnd);
}

// Tested when a target is picked and again at the hit frame, since a rider may crash, go out or
// gain protection in between.
bool hittable(const Rider* o) { return !o->crashed && !o->out && o->protection <= 0; }

// The swing's target: the nearest rider beside within reach, or null.
Rider* whackTargetFor(const Race& race, const Rider* r) {
  Rider* best = nullptr;
  float bestScore = 0;
  for (Rider* o : race.active) {
    if (o == r || !hittable(o)) continue;
    const float dd = std::fabs(o->dist - r->dist), dl = std::fabs(o->lateral - r->lateral);
    if (!(dd < 4.6f) || !(dl > 0.4f && dl < 4)) continue;
    // Distance along the track counts more than the sideways gap: a rider 1 ahead and 3 across
    // scores 2.2 and beats one 2 ahead and 1 across at 2.4.
    const float score = dd + 0.4f * dl;
    if (!best || score < bestScore) {
      best = o;
      bestScore = score;
    }
  }
  return best;
}

void snapPole(Race& race, Rider* r) {
  r->hasPole = false;
  Mat4 m[3];
  // updatePoles has already set swingTime to -1, so the chunks start from the idle pose rather
  // than the end of the swing.
  poleMatrices(race, *r, m);
  for (int i = 0; i < 6; ++i) {
    const float a = rand01(), b = rand01(), c = rand01(), d = rand01(), e = rand01(), f = rand01();
    DebrisChunk ch;
    // Six chunks over three segments give each segment two, and since the colour alternates with
    // i, each segment sheds one pale and one red piece.
    const Mat4& s = m[i % 3];
    ch.pos = {s.m[12], s.m[13], s.m[14]};
    ch.vel = {8 * a - 4, 4 * b + 2, 8 * c - 4};
    ch.angVel = {18 * d - 9, 18 * e - 9, 18 * f - 9};
    ch.orientation = Quat{};
    ch.life = 2.5f;
    ch.colour = i % 2 == 0 ? Vec3{0.95f, 0.93f, 0.88f} : Vec3{0.9f, 0.05f, 0.03f};
    race.debris.push_back(ch);
  }
  sound(race, SfxPoleSnap, 1, 0.04f);
  if (r == race.player) race.popup("Pole snapped! Find another", 0);
}

void updateSquash(Rider* r, float dt) {
  if (r->headSquash < 0) return;
  r->headSquash += dt;
  // Turns seconds into a table row: 0.11 s gives row 6, a head 0.78 wide and 1.32 tall. After 27
  // rows, about 0.45 s, the scale is put back to 1 and the timer to -1.
  const int k = static_cast<int>(std::floor(60 * r->headSquash));
  if (k >= 0 && k < kSquashFrames) {
    rigSetHeadSquash(r->rig, squashTable[k][0], squashTable[k][1]);
  } else {
    rigSetHeadSquash(r->rig, 1, 1);
    r->headSquash = -1;
  }
}

}  // namespace

const PoleKey* const poleIdleKeys = idleTable.data();
const PoleKey* const poleSwingLeft = leftTable.data();
const PoleKey* const poleSwingRight = rightTable.data();

PoleKey poleKeyframe(const Rider& r) {
  const bool idle = r.swingTime < 0;
  const PoleKey* keys;
  int n;
  float c;
  if (idle) {
    keys = poleIdleKeys;
    n = kPoleIdleFrames;
    // The idle loops each second: at 1.525 s, 91.5 wraps to 31.5, which blends frames 31 and 32
    // equally.
    c = std::fmod(60 * r.poleIdleTime, 60.0f);
    // Written as a negated test so that NaN as well as a negative time falls back to the first
    // frame.
    if (!(c >= 0)) c = 0;
  } else {
    keys = r.swingSide > 0 ? poleSwingRight : poleSwingLeft;
    n = r.swingSide > 0 ? kPoleSwingRightFrames : kPoleSwingLeftFrames;
    c = 60 * r.swingTime;
  }
  const int i = static_cast<int>(clampf(std::floor(c), 0, static_cast<float>(n - 1)));
  // Idle wraps from the last frame to the first, while a swing holds its last frame if its time
  // runs past the table.
  const int j = idle ? (i + 1) % n : std::min(i + 1, n - 1);
  const float f = clampf(c - static_cast<float>(i), 0, 1);
  return blendKey(keys[i], keys[j], f);
}

void poleMatrices(const Race& race, const Rider& r, Mat4 out[3]) {
  (void)race;
  const PoleKey k = poleKeyframe(r);
  // Each key stores mid and tip relative to the segment below, so the rotations are multiplied up
  // the chain to bring all three into the model frame.
  const Quat R1 = k.base;
  const Quat R2 = unit(R1 * k.mid);
  const Quat R3 = unit(R2 * k.tip);
  // The hand holds the pole 0.16 above its lower end, so the base starts that far below the grip.
  // The mid segment starts 0.9 further along and the tip 0.85 beyond that.
  const Vec3 B = k.grip - R1.rotate({0, 0.16f, 0});
  const Vec3 C = B + R1.rotate({0, 0.9f, 0});
  const Vec3 T = C + R2.rotate({0, 0.85f, 0});

  const Mat4 W = rigModelWorld(r.rig);
  const Vec3 G = W.transformPoint(k.grip);
  Vec3 h;
  Vec3 hand;
  // The whole pole shifts to meet the real hand, but only if the hand is within 0.35 of the
  // authored grip. Otherwise the pole stays where the key puts it.
  if (rigRightHandPosition(r.rig, hand) && (hand - G).length() <= 0.35f) h = hand - G;
  Mat4 M = Mat4::trs(h, Quat{}, {1, 1, 1}) * W;

  const Vec3 up = normalize(W.transformDir({0, 1, 0}));
  // For a unit up vector this is the sine of the lean angle. Near zero there is no usable lean
  // axis, and the division below would blow up.
  const float a = std::sqrt(up.x * up.x + up.z * up.z);
  if (a > 0.001f) {
    // Doubled below, these take out 75% of the lean when idle and 35% in a swing: at 30 degrees of
    // lean the pole keeps 7.5 or 19.5. Past 90 degrees the sine falls again, and the correction
    // with it.
    const float k2 = r.swingTime < 0 ? 0.375f : 0.175f;
    const Vec3 axis{-up.z / a, 0, up.x / a};
    const Quat rot = Quat::axisAngle(axis, 2 * k2 * std::asin(std::min(a, 1.0f)));
    const Vec3 pivot = G + h;
    // Read right to left: place the pole, move the pivot to the origin, rotate, move back.
    // Pivoting on the hand keeps the grip in place while the pole straightens.
    M = Mat4::trs(pivot, Quat{}, {1, 1, 1}) * Mat4::trs({}, rot, {1, 1, 1}) * Mat4::trs(-pivot, Quat{}, {1, 1, 1}) * M;
  }
  out[0] = M * Mat4::trs(B, R1, {1, 1, 1});
  out[1] = M * Mat4::trs(C, R2, {1, 1, 1});
  out[2] = M * Mat4::trs(T, R3, {1, 1, 1});
}

void Race::placePoleStands() {
  poleStands.clear();
  const float L = track.lapLength;
  if (!(L >= 500)) return;
  // About one stand per 240 of track, but at least six: a lap of 2000 gives 8 stands 250 apart,
  // the first at 125.
  const int n = std::max(6, static_cast<int>(std::floor(L / 240)));
  float lateral = 7.6f;
  for (int i = 0; i < n; ++i) {
    const float s = L * (static_cast<float>(i) + 0.5f) / static_cast<float>(n);
    bool skip = false;
    // Probes every 10 from 40 before to 40 after the spot, wrapped across the lap line, and drops
    // the stand if one probe falls in a loop's zone.
    for (int u = -40; u <= 40 && !skip; u += 10) {
      const float p = riding::wrapForward(s + static_cast<float>(u), L);
      for (const TrackLoop& lp : track.loops) {
        const float o = p - lp.sExt;
        if (o >= -kLoopZoneBefore && o < kLoopZoneAfter) skip = true;
      }
    }
    for (const Kicker& k : track.kickers)
      if (std::fabs(trackDelta(s - k.sExt)) < 70) skip = true;
    if (skip) continue;
    PoleStand st;
    st.s = s;
    st.lateral = lateral;
    const float l = loopPathLateral(s, lateral, 1);
    const TrackSample& c = trackSample(groundDistance(s));
    st.x = c.x + std::cos(c.heading) * l;
    st.z = c.z - std::sin(c.heading) * l;
    st.y = kickerHeight(s);
    st.emptyTimer = 0;
    poleStands.push_back(st);
    // The side flips only after a stand is placed, so skipped spots don't break the left-right
    // alternation.
    lateral = -lateral;
  }
}

void Race::startWhack(Rider* r) {
  if (!r || phase != PhaseRacing || paused || !r->hasPole || r->swingTime >= 0 || r->whackCooldown > 0 ||
      r->crashed || r->airborne || r->out)
    return;
  // No target is fine: the swing still plays and ends as a miss. The target is fixed here and not
  // chosen again at the hit frame.
  Rider* t = whackTargetFor(*this, r);
  float side;
  if (t) side = r->lateral < t->lateral ? 1.0f : -1.0f;
  else side = r == player && input.steerLeft ? -1.0f : 1.0f;
  r->whackTarget = t;
  r->swingTime = 0;
  r->swingSide = side > 0 ? 1 : -1;
  r->swingHitDone = false;
  const float d = (riderRoot(r) - cameraPos(*this)).length();
  // Full volume up to a distance of 27, then a linear fall to the floor of 0.1 at 108.
  sound(*this, SfxWhackSwing, clampf(1.3f - d / 90, 0.1f, 1), 0.1f);
}

void whackHit(Race& race, Rider* attacker, Rider* victim, int side) {
  if (race.onlineRace || !attacker || !victim) return;
  const Vec3 head = rigHeadPosition(victim->rig);
  sound(race, SfxBonk, clampf(1.3f - (head - cameraPos(race)).length() / 90, 0.1f, 1), 0.1f);
  for (int i = 0; i < 40; ++i) {
    // Drawing into locals fixes the order of the random numbers, which would be unspecified inside
    // the call's arguments.
    const float a = rand01(), b = rand01(), c = rand01(), r1 = rand01(), r2 = rand01();
    race.spawnParticle(head, {10 * a - 5, 6 * b + 1, 10 * c - 5}, 0.35f + 0.35f * r1, 0.2f + 0.25f * r2,
                       {3.4f, 2.8f, 0.6f}, 5, 0, 2, true, 1);
  }
  // Counted before crash() can refuse, so a hit that knocks nobody down still wears the pole
  // towards snapping.
  attacker->poleHits += 1;
  // Copied before crash() and wantRevenge() run, so the bonus depends on the grudge as it stood
  // before this hit.
  const bool grudge = victim->grudge;
  if (!race.crash(victim, static_cast<float>(side))) return;
  victim->bikeVel.y += 3.5f;
  victim->tumbleSpin *= 2.2f;
  victim->headSquash = 0;
  attacker->takedowns += 1;
  if (attacker == race.player) {
    race.nitro = std::min(race.nitro + 0.4f, 1.0f);
    race.banner("BONK!", victim->name + "  /  +40% nitro", 0);
    race.feed("Pole to the helmet ", victim->name, "");
    if (race.settings.slowmo) {
      race.slowMoTimer = 0.35f;
      race.takedownFlash = 0.5f;
    }
    race.shakePad(0.6f, 0.6f);
    race.cameraKick = std::max(race.cameraKick, 0.35f);
    race.wantRevenge(victim);
    if (grudge) {
      attacker->points += 500;
      race.popup("Grudge match won", 500);
    }
    static const char* const lines[4] = {"BONK! %s got the pole treatment!", "%s just got bonked into next week!",
                                         "That's not how you use a pole! Wait, it is!",
                                         "%s will be feeling that one tomorrow!"};
    const uint32_t pick = gameRng()();
    char text[110];
    // Each line may hold at most one %s, as only the name is passed; the line without one ignores
    // it. Text too long for the buffer is cut.
    std::snprintf(text, sizeof text, lines[pick & 3], victim->name.c_str());
    race.announce(text, 1);
  } else if (victim == race.player) {
    race.banner("BONKED", attacker->name + " got you with a pole", 1);
    race.flashColour = {1, 0.9f, 0.4f};
    race.flash = 0.3f;
    race.wantRevenge(attacker);
  } else {
    race.feed(attacker->name + " bonked ", victim->name, "");
  }
}

void Race::updatePoles(float dt) {
  for (PoleStand& s : poleStands)
    if (s.emptyTimer > 0) s.emptyTimer -= dt;
  for (Rider* r : active) {
    r->poleIdleTime += dt;
    if (r->whackCooldown > 0) r->whackCooldown -= dt;
    // Runs before the skip below because the squashed rider has usually just been crashed by the
    // hit.
    updateSquash(r, dt);
    if (r->out || r->crashed) continue;

    if (!r->hasPole) {
      if (!spec.items || onlineRace || phase != PhaseRacing || r->airborne || r->ridingLoop) continue;
      for (PoleStand& s : poleStands) {
        if (s.emptyTimer > 0 || !(std::fabs(trackDelta(r->dist - s.s)) < 2.4f) ||
            !(std::fabs(r->lateral - s.lateral) < 2.3f))
          continue;
        // Marked empty at once, so a rider later in this same loop can't take the same pole.
        s.emptyTimer = 14;
        r->hasPole = true;
        r->poleHits = 0;
        r->swingTime = -1;
        r->whackCooldown = 0.3f;
        if (r == player) {
          popup("Got a POLE  /  " + boundKeyName(ActPoleWhack) + " to whack", 0);
          sound(*this, SfxPoleGrab, 1, 0.04f);
        }
        break;
      }
      if (!r->hasPole) continue;
    }

    if (r->swingTime >= 0) {
      r->swingTime += dt;
      const float F = 60 * r->swingTime;
      const bool right = r->swingSide > 0;
      const float H = right ? kPoleHitRight : kPoleHitLeft;
      const float E = right ? kPoleSwingRightFrames - 1 : kPoleSwingLeftFrames - 1;
      // Testing >= with a done flag resolves the hit exactly once, even when a long step jumps
      // over the hit frame.
      if (!r->swingHitDone && F >= H) {
        r->swingHitDone = true;
        Rider* t = r->whackTarget;
        bool connects = false;
        // The reach is wider than in whackTargetFor, which allows for drift during the swing, but
        // the target must still be on the side the swing went.
        if (t && hittable(t) && std::fabs(t->dist - r->dist) < 5.5f && std::fabs(t->lateral - r->lateral) < 4.6f) {
          const int sideOf = t->lateral - r->lateral > 0 ? 1 : -1;
          connects = sideOf == r->swingSide;
        }
        if (connects) whackHit(*this, r, t, r->swingSide);
        else if (r == player) popup("Whiff!", 0);
      }
      if (F >= E) {
        r->swingTime = -1;
        r->whackCooldown = 0.2f;
        // The third hit snaps the pole only once the swing has played out.
        if (r->poleHits >= 3) snapPole(*this, r);
      }
      continue;
    }

    if ((r == player && !autopilot) || r->whackCooldown > 0) continue;
    for (Rider* o : active) {
      if (o == r || !hittable(o)) continue;
      const float dd = std::fabs(o->dist - r->dist), dl = std::fabs(o->lateral - r->lateral);
      if (!(dd < 3.2f) || !(dl > 0.5f && dl < 3.5f)) continue;
      // Chance per second for each rider in range: at dt 1/60 and aggression 1, 3.75 gives about
      // 6% a step. This range lies inside whackTargetFor's, so startWhack finds a target, though
      // perhaps a nearer one.
      const float rate = (o == player || r->grudge) ? 3.75f : 2.5f;
      const float u = rand01();
      if (u < rate * dt * r->aiAggression) {
        startWhack(r);
        break;
      }
    }
  }
}
