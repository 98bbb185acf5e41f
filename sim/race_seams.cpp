// Race steps whose behaviour belongs to the riding, crash, shove, item, pole, mode, camera, replay,
// ghost-file, rig-pose and effects code. They are called in their fixed places by the
// race update and reset; until that code lands they leave the race as it is.
#include "sim/race.h"
#include "sim/rig_nodes.h"

Vec3 Race::riderRoot(const Rider* r) const { return rigRootPosition(r->rig); }
