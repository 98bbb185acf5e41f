// Poles: the stand-side candy poles riders grab, swing and snap. Keyframe sampling and segment
// matrices are also read by the rider pose and the prop drawing.
#pragma once

#include <cstdint>

#include "core/maths.h"

struct Race;
struct Rider;

// One frame of the pole animation, in the frame of the rig's `_model` node: where the right hand
// holds it, the base segment's rotation, and the mid and tip rotations relative to their parents.
struct PoleKey {
  Vec3 grip;
  Quat base, mid, tip;
};

constexpr int kPoleIdleFrames = 60, kPoleSwingLeftFrames = 54, kPoleSwingRightFrames = 48;
constexpr int kPoleHitLeft = 23, kPoleHitRight = 20;
extern const PoleKey* const poleIdleKeys;
extern const PoleKey* const poleSwingLeft;
extern const PoleKey* const poleSwingRight;

// (horizontal, vertical) scale of the head, one pair per 1/60 s of a head squash.
constexpr int kSquashFrames = 27;
extern const float squashTable[kSquashFrames][2];

// The interpolated key of the rider's current idle sway or swing.
PoleKey poleKeyframe(const Rider& r);
// World matrices of the held pole's base, mid and tip segments.
void poleMatrices(const Race& race, const Rider& r, Mat4 out[3]);
// A swing connects: bonk, particles, the hit count and the victim's crash.
void whackHit(Race& race, Rider* attacker, Rider* victim, int side);
