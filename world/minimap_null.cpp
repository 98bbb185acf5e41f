// Test stand-in for the front end's minimap build, for test programs that link the world without the interface.
// The game links the real one (ui/minimap.cpp). Weak so that a test that also links the interface gets the real
// one; mingw does not pull weak definitions out of an archive, so there it is plain (no Windows test links it).
#include "world/world.h"

#if defined(_WIN32)
void buildMinimap() {}
#else
__attribute__((weak)) void buildMinimap() {}
#endif
