// OpenGL-only switch for the backend's tests: with linked pairs off, every draw goes through the separable
// program pipeline, the straightforward path the faster one must match.
#pragma once

namespace gpu {
void setLinkedPairs(bool on);
}
