// Stand-ins for the world layer's track and sky set-up in test programs that link the race without the world
// layer (a test backend: never part of the game). Weak, so a test that links the world layer gets the real ones.
#include "sim/race.h"

__attribute__((weak)) void loadTrack(int) {}
__attribute__((weak)) void applySky(const RaceSpec&) {}
