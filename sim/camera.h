// Race camera helpers: the reversed-depth infinite projection handed to the renderer and the garage
// bay's off-centre lens.
#pragma once

#include "core/maths.h"

// Reversed-Z projection with the far plane at infinity: depth = near / view distance (1 at the near
// plane, toward 0 far away). lensX is added to clip x per unit of view z (an off-centre lens).
Mat4 reversedInfiniteProjection(float fovYRadians, float aspect, float nearDist, float lensX = 0.0f);

// The garage bay frames the bike to one side: lens offset −o and the vertical field of view it uses.
struct GarageLens {
  float offset = 0;    // the value placed in the projection (negative)
  float fovY = 0;      // radians
};
GarageLens garageLens(float aspect);

// Aspect ratio of a back buffer; a zero size never divides by zero.
float backBufferAspect(int width, int height);
