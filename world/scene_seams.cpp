// Rig services of the race scene (see scene_seams.h), answered by the rider rig.
#include "world/scene_seams.h"

#include "world/rig.h"

// The rig draws itself without its helmet in the helmet view (RiderRig::submit); what the scene adds
// around a rig (pole, flares) is left out then.
bool rigIsVisible(const RiderRig& rig) { return rig.visible; }

void rigSubmitTo(RiderRig& rig, Gfx& gfx) { rig.submit(gfx); }

bool rigBrakeLightPosition(const RiderRig& rig, Vec3& out) {
  if (rig.brakeLightPt < 0 || rig.brakeLightPt >= int(rig.worldM.size())) return false;
  out = rig.worldPos(rig.brakeLightPt);
  return true;
}

void rigDashReadout(RiderRig& rig, float speed, bool mph, int gear) { dashReadout(rig.dash, speed, mph, gear); }
