// OpenGL-only switches for the backend's tests. With linked pairs off, every draw goes through the separable
// program pipeline, the straightforward path the faster one must match. setDepthLanes: depth passes drawn on worker
// threads (two are started if the machine got none) or on the device's thread. setProgramText: the program text
// that later compile() calls translate (the build's translations serve only the build's own text), so that a test
// can run a program in another form.
#pragma once

#include <cstddef>

namespace gpu {
void setLinkedPairs(bool on);
void setDepthLanes(bool on);
void setProgramText(const char* text, size_t size);
}
