// Stand-in for the rig services of rig_extra.h on top of the stand-in nodes of rig_nodes.h: the
// stand-in rig has a `_root` and a `_tilt` node and a tumbling rider, nothing more.
#include <cmath>
#include <cstring>
#include <unordered_map>

#include "sim/rig_extra.h"
#include "sim/rig_nodes.h"

namespace {

// Answers the rig services with very little state. Head scale and rider matrix sit in a map keyed
// by the rig's address, filled with defaults on first use and kept until the program ends, while
// poses go through the node accessors. Capture and apply are a pair: one translation, then the
// root and tilt rotations in that order.
struct Extra {
  float headA = 1, headB = 1;
  float riderMatrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
};

Extra& extra(const RiderRig& rig) {
  static std::unordered_map<const RiderRig*, Extra> map;
  return map[&rig];
}

Quat conjugate(const Quat& q) { return {-q.x, -q.y, -q.z, q.w}; }

}  // namespace

void rigSetHeadSquash(RiderRig& rig, float a, float b) {
  extra(rig).headA = a;
  extra(rig).headB = b;
}

void rigHeadSquash(const RiderRig& rig, float& a, float& b) {
  a = extra(rig).headA;
  b = extra(rig).headB;
}

bool rigRightHandPosition(const RiderRig&, Vec3&) { return false; }

void rigCaptureNodes(const RiderRig& rig, std::vector<Vec3>& t, std::vector<Quat>& q) {
  const Quat root = rigRootRotation(rig);
  t.assign({rigRootPosition(rig)});
  // World tilt is root times roll, so the conjugate of the unit root rotation leaves just the
  // roll.
  q.assign({root, conjugate(root) * rigTiltWorld(rig)});
}

void rigApplyNodes(RiderRig& rig, const std::vector<Vec3>& t, const std::vector<Quat>& q) {
  // Lists too short for both nodes leave the pose untouched.
  if (t.empty() || q.size() < 2) return;
  rigSetRoot(rig, t[0], q[0]);
  // The tilt turns about z alone, so a roll of 0.6 is stored as sin 0.3 and cos 0.3 and comes back
  // as 0.6.
  rigSetTiltRoll(rig, 2 * std::atan2(q[1].z, q[1].w));
}

Quat rigDetachedRotation(const RiderRig& rig) {
  const Vec3 a = rigTumbleAngles(rig);
  return Quat::axisAngle({1, 0, 0}, a.x) * Quat::axisAngle({0, 1, 0}, a.y) * Quat::axisAngle({0, 0, 1}, a.z);
}

void rigRiderMatrix(const RiderRig& rig, float out[16]) { std::memcpy(out, extra(rig).riderMatrix, sizeof(float) * 16); }
void rigSetRiderMatrix(RiderRig& rig, const float m[16]) { std::memcpy(extra(rig).riderMatrix, m, sizeof(float) * 16); }
void rigUpdateWorld(RiderRig&) {}
void rigSetInstruments(RiderRig&, float, bool, int, float) {}
