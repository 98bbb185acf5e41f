// Replay viewer helpers shared with the pole code and the tests.
#pragma once

#include "core/maths.h"

struct Race;
struct ReplayFrame;

// Normalised linear blend along the shorter arc; a zero-length result gives the identity.
Quat nlerp(const Quat& q0, const Quat& q1, float f);
// Poses every rider from two snapshots blended by f in [0, 1].
void applyReplay(Race& race, const ReplayFrame& a, const ReplayFrame& b, float f);
// The name of the viewer's camera shot kind 0..3.
const char* replayShotName(int kind);
