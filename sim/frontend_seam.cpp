// Stand-in for the front end's screen id until the front end defines it; its owner deletes this file.
// Weak where the toolchain lets a later definition win; mingw does not pull weak definitions out of an
// archive, so there it is plain.
#include "sim/race.h"

#if defined(_WIN32)
uint32_t screen = 0;
#else
__attribute__((weak)) uint32_t screen = 0;
#endif
