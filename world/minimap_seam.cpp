// Stand-in for the front end's minimap build until the front end defines buildMinimap; its owner deletes this
// file. Weak where the toolchain lets a later definition win; mingw does not pull weak definitions out of an
// archive, so there it is plain.
#include "world/world.h"

#if defined(_WIN32)
void buildMinimap() {}
#else
__attribute__((weak)) void buildMinimap() {}
#endif
