// Rig services the pole, item and replay code needs beyond sim/rig_nodes.h (world/rig_extra.cpp).
#pragma once

#include <vector>

#include "core/maths.h"
#include "world/rig.h"

// Scales the "Head" node's rest translation by (a, b, a) and updates its subtree; (1, 1) restores it.
void rigSetHeadSquash(RiderRig& rig, float a, float b);
// The current (a, b) head scale.
void rigHeadSquash(const RiderRig& rig, float& a, float& b);
// World position of the right arm's hand node; false when the rig has none.
bool rigRightHandPosition(const RiderRig& rig, Vec3& out);

// Replay snapshots: the rig's local node translations and rotations, in node order.
void rigCaptureNodes(const RiderRig& rig, std::vector<Vec3>& translations, std::vector<Quat>& rotations);
void rigApplyNodes(RiderRig& rig, const std::vector<Vec3>& translations, const std::vector<Quat>& rotations);
// The detached rider's rotation and the saved "Rider" world matrix (16 floats, by columns).
Quat rigDetachedRotation(const RiderRig& rig);
void rigRiderMatrix(const RiderRig& rig, float out[16]);
void rigSetRiderMatrix(RiderRig& rig, const float m[16]);
// Recomputes the world matrices from the local nodes.
void rigUpdateWorld(RiderRig& rig);
// Lights and dashboard from speed (m/s), the mph setting, gear, lean, the clock the blinkers follow and the
// brake level.
void rigSetInstruments(RiderRig& rig, float speed, bool mph, int gear, float lean, float clock, float brake);
