// Stand-ins for the world layer's track set-up until it exists; its owner deletes this file. Headless
// callers (tests, tools) that need a built track call buildTrack and placePickups themselves.
// Weak where the toolchain lets a later definition (a test's, the world layer's) win; mingw does not
// pull weak definitions out of an archive, so there they are plain.
#include "sim/race.h"

#if defined(_WIN32)
#define QB_STAND_IN
#else
#define QB_STAND_IN __attribute__((weak))
#endif

QB_STAND_IN void loadTrack(int) {}
QB_STAND_IN void applySky(const RaceSpec&) {}
