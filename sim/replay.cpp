// Replay recorder and viewer: the last 12 s as 30 snapshots a second, played back in a loop under four
// automatic cameras that cut every 3.2 s.
#include "sim/replay.h"

#include <algorithm>
#include <cmath>

#include "core/rng.h"
#include "sim/camera.h"
#include "sim/race.h"
#include "sim/rig_extra.h"
#include "sim/rig_nodes.h"
#include "sim/riding_util.h"

namespace {

// Records the posed rigs during a race and plays them back on the same rigs. Race::recordReplay
// adds frames to a bounded queue; Race::updateReplay finds the two frames around the playback
// time, has applyReplay blend them onto the live riders, and then sets the camera. Because
// playback overwrites live poses, Race::leaveReplay puts the newest frame back. Recording stands
// still while viewing, since the race update returns before reaching it.
constexpr size_t kReplayFrames = 360;
constexpr size_t kReplayParticles = 900;
constexpr float kShotLength = 3.2f;

const char* const shotNames[4] = {"Trackside", "Orbit", "Helicopter", "Wheel cam"};
const float shotFov[4] = {0.593412f, 0.8726647f, 0.73303837f, 1.012291f};

ReplayRider snapshot(const Rider* r) {
  ReplayRider s;
  // The frame keeps a pointer to the live rider, because playback writes the pose back through it.
  // Queued frames must therefore not outlive their riders.
  s.rider = const_cast<Rider*>(r);
  rigCaptureNodes(r->rig, s.translations, s.rotations);
  s.detached = r->rig.detached;
  s.active = r->active;
  rigRiderMatrix(r->rig, s.riderMatrix);
  s.riderPos = rigDetachedPosition(r->rig);
  s.riderRot = rigDetachedRotation(r->rig);
  s.brake = r->brakeLevel;
  s.speed = r->crashed ? 0 : r->speed;
  s.lean = r->lean;
  s.gear = r->gear;
  return s;
}

}  // namespace

// Adding 4 and taking the remainder again maps negative kinds into range: -1 gives 3.
const char* replayShotName(int kind) { return shotNames[((kind % 4) + 4) % 4]; }

Quat nlerp(const Quat& q0, const Quat& q1, float f) {
  Quat b = q1;
  // A quaternion and its negative are the same rotation; flipping the sign makes the blend take
  // the shorter way round.
  if (q0.x * q1.x + q0.y * q1.y + q0.z * q1.z + q0.w * q1.w < 0) b = {-b.x, -b.y, -b.z, -b.w};
  const Quat q{lerp(q0.x, b.x, f), lerp(q0.y, b.y, f), lerp(q0.z, b.z, f), lerp(q0.w, b.w, f)};
  const float len = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
  if (!(len > 1e-12f)) return Quat{};
  return {q.x / len, q.y / len, q.z / len, q.w / len};
}

void applyReplay(Race& race, const ReplayFrame& a, const ReplayFrame& b, float f) {
  std::vector<Vec3> ts;
  std::vector<Quat> qs;
  for (size_t j = 0; j < a.riders.size(); ++j) {
    const ReplayRider& A = a.riders[j];
    // The active list can differ between frames. If the same slot does not hold the same rider, A
    // is blended with itself and the pose holds still.
    const ReplayRider& B = j < b.riders.size() && b.riders[j].rider == A.rider ? b.riders[j] : A;
    if (!A.rider) continue;
    // When a rider comes off or gets back on between two frames, the earlier pose is held until
    // the next frame instead of blending across the switch.
    const float w = A.detached == B.detached ? f : 0.0f;
    Rider& r = *A.rider;
    ts.resize(A.translations.size());
    qs.resize(A.rotations.size());
    for (size_t i = 0; i < ts.size(); ++i)
      ts[i] = i < B.translations.size() ? lerpVec3(A.translations[i], B.translations[i], w) : A.translations[i];
    for (size_t i = 0; i < qs.size(); ++i)
      qs[i] = i < B.rotations.size() ? nlerp(A.rotations[i], B.rotations[i], w) : A.rotations[i];
    rigApplyNodes(r.rig, ts, qs);
    r.rig.detached = A.detached;
    rigSetRiderMatrix(r.rig, A.riderMatrix);
    rigSetDetachedPosition(r.rig, lerpVec3(A.riderPos, B.riderPos, w));
    rigSetDetachedRotation(r.rig, nlerp(A.riderRot, B.riderRot, w));
    rigSetHidden(r.rig, false);
    r.active = A.active;
    rigUpdateWorld(r.rig);
    r.brakeLevel = A.brake;
    rigSetInstruments(r.rig, lerp(A.speed, B.speed, w), race.settings.mph, A.gear, A.lean, race.realClock, A.brake);
  }
  race.replayParticles = a.particles;
}

void Race::recordReplay(float dt) {
  if (paused) return;
  replayTick += dt;
  if (replayTick < 1.0f / 30.0f) return;
  replayTick = 0;
  ReplayFrame fr;
  fr.time = realClock;
  if (player) {
    if (player->crashed) {
      // After a crash the cameras follow the thrown rider, not the bike.
      fr.focus = rigDetachedPosition(player->rig);
      fr.heading = player->crashForward;
    } else {
      fr.focus = rigRootPosition(player->rig);
      const float th = riding::headingAt(player->dist) + player->headingOffset;
      fr.heading = {-std::sin(th), 0, -std::cos(th)};
    }
    fr.focusSpeed = player->speed;
  }
  fr.riders.reserve(active.size());
  for (const Rider* r : active) fr.riders.push_back(snapshot(r));
  particleInstances(fr.particles, kReplayParticles);
  replay.push_back(std::move(fr));
  while (replay.size() > kReplayFrames) replay.pop_front();
}

void Race::enterReplay() {
  // About one second of recording is the least that can be viewed.
  if (replay.size() < 30) return;
  replayViewing = true;
  replayTime = 0;
  replayStart = replay.front().time;
  // No real shot has this number, so the first update always sets up a new one.
  replayShot = -1;
}

void Race::leaveReplay() {
  if (!replayViewing) return;
  replayViewing = false;
  if (!replay.empty()) applyReplay(*this, replay.back(), replay.back(), 0);
  replayParticles.clear();
  // The reapplied frame may show eliminated riders as active, so they are switched off again.
  for (Rider* r : this->active)
    if (r->out) r->active = false;
}

void Race::updateReplay(float dt) {
  if (replay.size() < 2) {
    leaveReplay();
    return;
  }
  // Playback runs at half speed while the takedown flash lasts; the race update keeps counting
  // that down during a replay.
  replayTime += takedownFlash > 0 ? dt / 2 : dt;
  const float span = replay.back().time - replay.front().time;
  if (replayTime > span) {
    replayTime = 0;
    replayShot = -1;
  }
  const float t = replayStart + replayTime;
  // Stops at the second-to-last frame, so i + 1 is always valid.
  size_t i = 0;
  while (i + 2 < replay.size() && replay[i + 1].time < t) ++i;
  const ReplayFrame& a = replay[i];
  const ReplayFrame& b = replay[i + 1];
  const float f = clampf((t - a.time) / std::max(b.time - a.time, 0.0001f), 0, 1);
  applyReplay(*this, a, b, f);

  const Vec3 P = lerpVec3(a.focus, b.focus, f);
  const Vec3 D = normalize(lerpVec3(a.heading, b.heading, f));
  const float v = a.focusSpeed;

  const int s = static_cast<int>(replayTime / kShotLength);
  if (s != replayShot) {
    replayShot = s;
    if (s % 4 == 0) {
      const float u = rand01();
      const float sigma = u < 0.5f ? -1.0f : 1.0f;
      // Fixed once per shot, ahead of the rider and 13 to a random side, so the rider comes past
      // it. At speed 40 it stands 12 + 52 = 64 ahead.
      replayAnchor = P + D * (12 + 1.3f * v) + Vec3{-D.z, 0, D.x} * (13 * sigma);
      replayAnchor.y = std::max(P.y + 1.2f, 1.4f);
    } else {
      replayAnchor = P;
    }
  }
  const int kind = s % 4;
  const float k = replayTime - kShotLength * static_cast<float>(s);
  Vec3 eye, target = P + Vec3{0, 0.9f, 0};
  switch (kind) {
    case 0: eye = replayAnchor; break;
    // Adding the shot number starts each orbit at a different angle; one shot sweeps about 1.44
    // radians.
    case 1: eye = P + Vec3{5.5f * std::cos(0.45f * k + s), 1.1f, 5.5f * std::sin(0.45f * k + s)}; break;
    case 2: eye = {P.x - 16 * D.x - 6 * D.z, P.y - 16 * D.y + 14, P.z - 16 * D.z + 6 * D.x}; break;
    default: {
      // Slides the wheel camera back along the bike, from 1.5 ahead to 0.22 ahead by the end of
      // the shot.
      const float w = 1.5f - 0.4f * k;
      eye = {P.x - 2.6f * D.z + w * D.x, P.y + 0.45f + w * D.y, P.z + 2.6f * D.x + w * D.z};
      target = P + D * 2 + Vec3{0, 0.6f, 0};
      break;
    }
  }
  // Stored before the gfx check, since the race update reads camEye when there is no renderer.
  camEye = eye;
  camTarget = target;
  if (!gfx) return;
  gfx->camPos = eye;
  gfx->view = lookAt(eye, target, {0, 1, 0});
  gfx->fovY = shotFov[kind];
  // The floor of 1 keeps a window of zero height from dividing by zero.
  gfx->aspect = static_cast<float>(std::max(gfx->width, 1)) / static_cast<float>(std::max(gfx->height, 1));
  gfx->nearPlane = 0.08f;
  gfx->proj = reversedInfiniteProjection(gfx->fovY, gfx->aspect, gfx->nearPlane);
}
