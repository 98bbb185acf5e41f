// Stand-in rig nodes: a bike pose per rig with the rider sitting on it. Replaced by the world layer's
// rig; nothing here draws or animates.
#include <unordered_map>

#include "sim/rig_nodes.h"

namespace {

// Keeps a small pose for each rig: the root position and detached flag live in the rig itself, the
// rotations, tumble state and hidden flag in a map keyed by its address. World poses are worked
// out on each call from root and tilt, so setters have no matrices to refresh. While the rider is
// detached, head and hips follow the detached pose instead of the bike.
struct NodeState {
  Quat rootRot;
  Quat tiltRot;
  Vec3 detachPos;
  Quat detachRot;
  Vec3 tumbleAngles;
  bool hidden = false;
};

// Rider rigs live in the race's deque, so their addresses are stable keys.
std::unordered_map<const RiderRig*, NodeState>& states() {
  static std::unordered_map<const RiderRig*, NodeState> map;
  return map;
}

// A first lookup inserts a default entry, even from a getter. References into the map stay valid
// when it grows.
NodeState& state(const RiderRig& rig) { return states()[&rig]; }

constexpr float kModelLift = 0.0f;
const Vec3 kHeadLocal{0.0f, 1.55f, 0.12f};  // seated rider, bike forward is −z
const Vec3 kHipsLocal{0.0f, 0.98f, 0.32f};

}  // namespace

Vec3 rigRootPosition(const RiderRig& rig) { return rig.rootPos; }
Quat rigRootRotation(const RiderRig& rig) { return state(rig).rootRot; }

void rigSetRoot(RiderRig& rig, const Vec3& pos, const Quat& rot) {
  rig.rootPos = pos;
  state(rig).rootRot = rot;
}

void rigSetTiltRoll(RiderRig& rig, float roll) { state(rig).tiltRot = Quat::axisAngle({0, 0, 1}, roll); }

Quat rigTiltWorld(const RiderRig& rig) {
  const NodeState& s = state(rig);
  return s.rootRot * s.tiltRot;
}

Mat4 rigModelWorld(const RiderRig& rig) {
  return Mat4::trs(rig.rootPos + Vec3{0, kModelLift, 0}, rigTiltWorld(rig), {1, 1, 1});
}

float rigModelLift(const RiderRig&) { return kModelLift; }

Vec3 rigHeadPosition(const RiderRig& rig) {
  // The head sits 0.57 above and 0.2 ahead of the hips, and that offset turns about them.
  if (rig.detached) return state(rig).detachPos + state(rig).detachRot.rotate(kHeadLocal - kHipsLocal);
  return rigModelWorld(rig).transformPoint(kHeadLocal);
}

Vec3 rigHipsPosition(const RiderRig& rig) {
  if (rig.detached) return state(rig).detachPos;
  return rigModelWorld(rig).transformPoint(kHipsLocal);
}

void rigCrashPose(RiderRig&) {}

void rigDetachRider(RiderRig& rig) {
  NodeState& s = state(rig);
  // Read before the flag is set, since afterwards the hips getter would return the old detached
  // position.
  s.detachPos = rigHipsPosition(rig);
  s.detachRot = Quat{};
  s.tumbleAngles = Vec3{};
  rig.detached = true;
}

Vec3 rigDetachedPosition(const RiderRig& rig) { return state(rig).detachPos; }
void rigSetDetachedPosition(RiderRig& rig, const Vec3& pos) { state(rig).detachPos = pos; }
void rigSetDetachedRotation(RiderRig& rig, const Quat& rot) { state(rig).detachRot = rot; }
void rigFlailLimbs(RiderRig&, float, float) {}
Vec3 rigTumbleAngles(const RiderRig& rig) { return state(rig).tumbleAngles; }
void rigSetTumbleAngles(RiderRig& rig, const Vec3& a) { state(rig).tumbleAngles = a; }

void rigRestoreRider(RiderRig& rig) {
  NodeState& s = state(rig);
  rig.detached = false;
  s.detachRot = Quat{};
  s.tiltRot = Quat{};
  // Only the height is reset; x, z and yaw stay. The old detached position and tumble angles
  // remain until the next detach overwrites them.
  rig.rootPos.y = 0;
}

void rigSetHidden(RiderRig& rig, bool hidden) { state(rig).hidden = hidden; }
bool rigHidden(const RiderRig& rig) { return state(rig).hidden; }
