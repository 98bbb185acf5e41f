// Weak stand-ins for the world layer's track set-up and the front end's screen id, so the race can
// start headless. The owners' own definitions replace these at link time.
#include "sim/race.h"

__attribute__((weak)) void loadTrack(int) {}
__attribute__((weak)) void applySky(const RaceSpec&) {}
__attribute__((weak)) uint32_t screen = 0;
