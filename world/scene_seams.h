// Rider-rig services that the race scene reads. Until the rider rig provides them, scene_seams.cpp answers
// from the stand-in rig: every rig visible unless hidden, nothing drawn, no brake-light node, no dashboard.
// The rig's owner replaces that file.
#pragma once

#include "core/maths.h"

struct Gfx;
struct RiderRig;

// Whether the rig draws at all this frame (not hidden by the helmet view, not switched off).
bool rigIsVisible(const RiderRig& rig);
// Appends the rig's draws and bone matrices; nothing for a rig that is not visible.
void rigSubmitTo(RiderRig& rig, Gfx& gfx);
// World position of the rig's "BrakeLight_pt" node; false when the bike has none.
bool rigBrakeLightPosition(const RiderRig& rig, Vec3& out);
// Writes the speed and gear readout into the rig's dashboard.
void rigDashReadout(RiderRig& rig, float speed, bool mph, int gear);
