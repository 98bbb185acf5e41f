// Rider-rig services that the race scene reads (answered by the rider rig in scene_seams.cpp).
#pragma once

#include "core/maths.h"

struct Gfx;
struct RiderRig;

// The rig's visible flag (off while a protected rival blinks): it is shown with its lamps, toys, brake flare and
// pole. The helmet view hides only the rider's own model, not these.
bool rigIsVisible(const RiderRig& rig);
// Appends the rig's draws and bone matrices; nothing for a rig that is not visible.
void rigSubmitTo(RiderRig& rig, Gfx& gfx);
// World position of the rig's "BrakeLight_pt" node; false when the bike has none.
bool rigBrakeLightPosition(const RiderRig& rig, Vec3& out);
// Writes the speed and gear readout into the rig's dashboard.
void rigDashReadout(RiderRig& rig, float speed, bool mph, int gear);
