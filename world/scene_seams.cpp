// Stand-in answers for the rig services of the race scene (see scene_seams.h).
#include "world/scene_seams.h"

#include "sim/rig_nodes.h"

bool rigIsVisible(const RiderRig& rig) { return rig.visible && !rigHidden(rig); }
void rigSubmitTo(RiderRig&, Gfx&) {}
bool rigBrakeLightPosition(const RiderRig&, Vec3&) { return false; }
void rigDashReadout(RiderRig&, float, bool, int) {}
