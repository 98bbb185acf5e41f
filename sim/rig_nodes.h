// The few rig nodes the crash, tumble and camera code read and write (answered by world/rig_nodes.cpp).
// Setters recompute the rig's world matrices, so the getters that follow see the new pose.
#pragma once

#include "core/maths.h"
#include "world/rig.h"

// `_root`: the bike's world position (local translation) and yaw (local rotation).
Vec3 rigRootPosition(const RiderRig& rig);
Quat rigRootRotation(const RiderRig& rig);
void rigSetRoot(RiderRig& rig, const Vec3& pos, const Quat& rot);
// `_tilt`: the bike's roll about its forward axis; its world rotation (root yaw · roll).
void rigSetTiltRoll(RiderRig& rig, float roll);
Quat rigTiltWorld(const RiderRig& rig);
// `_model`: world matrix, and the vertical part of its local translation.
Mat4 rigModelWorld(const RiderRig& rig);
float rigModelLift(const RiderRig& rig);
// World positions of the "Head" and "Hips" nodes.
Vec3 rigHeadPosition(const RiderRig& rig);
Vec3 rigHipsPosition(const RiderRig& rig);

// Crash: `_pitch` and `_spin` back to identity, `_inner` and `_pitch` translations zero.
void rigCrashPose(RiderRig& rig);
// Detaches the rider from the bike at the "Hips" world position (tumble angles 0) and sets the flag.
void rigDetachRider(RiderRig& rig);
Vec3 rigDetachedPosition(const RiderRig& rig);
void rigSetDetachedPosition(RiderRig& rig, const Vec3& pos);
void rigSetDetachedRotation(RiderRig& rig, const Quat& rot);
// The three tumble angles (about x, y, z) the detached rotation is built from.
Vec3 rigTumbleAngles(const RiderRig& rig);
void rigSetTumbleAngles(RiderRig& rig, const Vec3& angles);
// Flailing limbs of a tumbling rider: a is the strength (0..1), t the time since the crash.
void rigFlailLimbs(RiderRig& rig, float a, float t);
// Ends the detached state: "Rider", limbs and "Hips" back at rest, `_root` height 0.
void rigRestoreRider(RiderRig& rig);
// The player's model hidden while the helmet view looks out of it.
void rigSetHidden(RiderRig& rig, bool hidden);
bool rigHidden(const RiderRig& rig);
