// The rig nodes the crash, tumble and camera code read and write, on the rider's real rig.
#include <cmath>

#include "sim/rig_nodes.h"

namespace {

// Poses and reads the rig by writing local translations and rotations, then calling updateWorld so
// that the world matrices follow. Most functions accept a rig without a template: readers fall
// back to a stored or identity value and the pose functions return early. A crash runs through
// rigDetachRider, which captures where the body sat, then the detached position and rotation
// setters, and ends with rigRestoreRider.
bool has(const RiderRig& rig, int node) { return rig.tpl && node >= 0 && node < int(rig.localT.size()); }

// Limb chains back to rest and the hips to their seat.
void restLimbs(RiderRig& rig) {
  for (const ArmChain& a : rig.arms)
    for (int n : {a.upperArm, a.forearm, a.hand})
      if (has(rig, n)) rig.localR[n] = rig.restR[n];
  for (const LegChain& l : rig.legs)
    for (int n : {l.thigh, l.shin})
      if (has(rig, n)) rig.localR[n] = rig.restR[n];
  // Only the translation of the hips is reset; their rotation stays as it is.
  if (has(rig, rig.hips)) rig.localT[rig.hips] = rig.hipsRest;
}

}  // namespace

Vec3 rigRootPosition(const RiderRig& rig) { return rig.tpl ? rig.localT[rig.tpl->root] : rig.rootPos; }
Quat rigRootRotation(const RiderRig& rig) { return rig.tpl ? rig.localR[rig.tpl->root] : Quat{}; }

void rigSetRoot(RiderRig& rig, const Vec3& pos, const Quat& rot) {
  // Stored before the template check, so rigRootPosition can still answer for a rig without nodes.
  rig.rootPos = pos;
  if (!rig.tpl) return;
  rig.localT[rig.tpl->root] = pos;
  rig.localR[rig.tpl->root] = rot;
  rig.updateWorld();
}

void rigSetTiltRoll(RiderRig& rig, float roll) {
  if (!rig.tpl) return;
  rig.localR[rig.tpl->tilt] = Quat::axisAngle({0, 0, 1}, roll);
  rig.updateWorld();
}

Quat rigTiltWorld(const RiderRig& rig) { return rig.tpl ? rig.worldR[rig.tpl->tilt] : Quat{}; }
Mat4 rigModelWorld(const RiderRig& rig) { return rig.tpl ? rig.worldM[rig.tpl->model] : Mat4{}; }
float rigModelLift(const RiderRig& rig) { return rig.tpl ? rig.localT[rig.tpl->model].y : 0.0f; }
Vec3 rigHeadPosition(const RiderRig& rig) { return rig.worldPos(rig.head); }
Vec3 rigHipsPosition(const RiderRig& rig) { return rig.worldPos(rig.hips); }

void rigCrashPose(RiderRig& rig) {
  if (!rig.tpl) return;
  const RigTemplate& t = *rig.tpl;
  rig.localR[t.pitch] = Quat{};
  rig.localR[t.spin] = Quat{};
  rig.localT[t.inner] = Vec3{};
  rig.localT[t.pitch] = Vec3{};
  rig.updateWorld();
}

void rigDetachRider(RiderRig& rig) {
  if (!rig.tpl) return;
  // The flag is off during this update, so the hips position and rider matrix below are captured
  // from the attached pose, even after an earlier detachment.
  rig.detached = false;
  rig.updateWorld();
  rig.detachPos = rigHipsPosition(rig);
  rig.detachRot = Quat{};
  rig.tumbleAngles = Vec3{};
  // The rider's matrix relative to the hips, so the body turns about its hips and starts where it sat.
  Mat4 toHips;
  // Elements 12 to 14 hold the translation. Hips at (2, 1, 5) give (-2, -1, -5), which moves the
  // hips to the origin.
  toHips[12] = -rig.detachPos.x;
  toHips[13] = -rig.detachPos.y;
  toHips[14] = -rig.detachPos.z;
  rig.detachBase = has(rig, rig.rider) ? toHips * rig.worldM[rig.rider] : toHips;
  rig.detached = true;
  rig.updateWorld();
}

Vec3 rigDetachedPosition(const RiderRig& rig) { return rig.detachPos; }

void rigSetDetachedPosition(RiderRig& rig, const Vec3& pos) {
  rig.detachPos = pos;
  rig.updateWorld();
}

void rigSetDetachedRotation(RiderRig& rig, const Quat& rot) {
  rig.detachRot = rot;
  rig.updateWorld();
}

Vec3 rigTumbleAngles(const RiderRig& rig) { return rig.tumbleAngles; }
void rigSetTumbleAngles(RiderRig& rig, const Vec3& angles) { rig.tumbleAngles = angles; }

void rigFlailLimbs(RiderRig& rig, float a, float t) {
  if (!rig.tpl) return;
  // Each call starts from rest, so the swings never accumulate and forearms and hands stay at
  // their rest rotation.
  restLimbs(rig);
  const auto R = [](float x, float y, float z, float angle) { return Quat::axisAngle({x, y, z}, angle); };
  for (int k = 0; k < 2; ++k) {
    // The side index shifts the phases, so left and right limbs do not move in step. The angles
    // scale with a: at 1, an upper arm swings up to 1.4 radians about x.
    const float kf = float(k);
    if (int n = rig.arms[k].upperArm; has(rig, n))
      rig.localR[n] = rig.restR[n] * R(1, 0, 0, 1.4f * a * std::sin(17 * t + kf)) *
                      R(0, 1, 0, a * std::cos(13 * t + kf)) * R(0, 0, 1, a * std::sin(11 * t + 2 * kf));
    if (int n = rig.legs[k].thigh; has(rig, n))
      rig.localR[n] =
          rig.restR[n] * R(1, 0, 0, 1.1f * a * std::sin(12 * t + 3 * kf)) * R(0, 0, 1, 0.5f * a * std::cos(9 * t + kf));
    if (int n = rig.legs[k].shin; has(rig, n)) rig.localR[n] = rig.restR[n] * R(1, 0, 0, 0.9f * a * std::cos(14 * t + kf));
  }
  rig.updateWorld();
}

void rigRestoreRider(RiderRig& rig) {
  if (!rig.tpl) return;
  rig.detached = false;
  if (has(rig, rig.rider)) {
    rig.localT[rig.rider] = rig.restT[rig.rider];
    rig.localR[rig.rider] = rig.restR[rig.rider];
  }
  restLimbs(rig);
  // Only the height is dropped to 0; x and z keep the place where the rider ended up.
  rig.localT[rig.tpl->root].y = 0;
  rig.updateWorld();
}

// This is a separate flag from the one rigIsVisible reads, and no transform changes, so no update
// is needed.
void rigSetHidden(RiderRig& rig, bool hidden) { rig.hideHelmet = hidden; }
bool rigHidden(const RiderRig& rig) { return rig.hideHelmet; }
