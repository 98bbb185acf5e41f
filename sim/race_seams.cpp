// Race steps whose behaviour belongs to the riding, crash, shove, item, pole, mode, camera, replay,
// ghost-file, rig-pose and effects code. They are called in their fixed places by the
// race update and reset; until that code lands they leave the race as it is.
#include "sim/race.h"

void Race::placeRider(Rider*, float) {}
void Race::placeInGarageBay(Rider*) {}
void Race::animateRider(Rider*, float, bool) {}
Vec3 Race::riderRoot(const Rider* r) const { return r->rig.rootPos; }
