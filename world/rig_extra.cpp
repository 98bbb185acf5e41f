// Rig services of the pole, item and replay code, on the rider's real rig.
#include <cstring>

#include "sim/rig_extra.h"

void rigSetHeadSquash(RiderRig& rig, float a, float b) {
  rig.headSquash[0] = a;
  rig.headSquash[1] = b;
  if (rig.head < 0 || rig.head >= int(rig.localT.size())) return;
  const Vec3 r = rig.restT[rig.head];
  rig.localT[rig.head] = {r.x * a, r.y * b, r.z * a};
  rig.updateNode(rig.head);
}

void rigHeadSquash(const RiderRig& rig, float& a, float& b) {
  a = rig.headSquash[0];
  b = rig.headSquash[1];
}

bool rigRightHandPosition(const RiderRig& rig, Vec3& out) {
  const int hand = rig.arms[0].hand;
  if (hand < 0 || hand >= int(rig.worldM.size())) return false;
  out = rig.worldPos(hand);
  return true;
}

// Snapshots follow the template's parents-first order, which starts at `_root`: a shorter snapshot sets
// the first nodes (the bike's placement) and leaves the rest of the pose alone.
void rigCaptureNodes(const RiderRig& rig, std::vector<Vec3>& translations, std::vector<Quat>& rotations) {
  translations.clear();
  rotations.clear();
  if (!rig.tpl) return;
  for (int i : rig.tpl->order) {
    translations.push_back(rig.localT[i]);
    rotations.push_back(rig.localR[i]);
  }
}

void rigApplyNodes(RiderRig& rig, const std::vector<Vec3>& translations, const std::vector<Quat>& rotations) {
  if (!rig.tpl) return;
  const std::vector<int>& order = rig.tpl->order;
  for (size_t k = 0; k < order.size() && k < translations.size(); ++k) rig.localT[order[k]] = translations[k];
  for (size_t k = 0; k < order.size() && k < rotations.size(); ++k) rig.localR[order[k]] = rotations[k];
  rig.updateWorld();
}

Quat rigDetachedRotation(const RiderRig& rig) { return rig.detachRot; }

void rigRiderMatrix(const RiderRig& rig, float out[16]) { std::memcpy(out, rig.detachBase.m, sizeof(float) * 16); }

void rigSetRiderMatrix(RiderRig& rig, const float m[16]) { std::memcpy(rig.detachBase.m, m, sizeof(float) * 16); }

void rigUpdateWorld(RiderRig& rig) { rig.updateWorld(); }

void rigSetInstruments(RiderRig& rig, float speed, bool mph, int gear, float lean, float clock, float brake) {
  rig.setInstruments(speed, mph, gear, lean, clock, brake);
}
