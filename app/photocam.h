// The photo-mode camera: free flight by keys, pad and mouse, exposure, and the photo and leave keys.
#pragma once

extern bool photoRequested;  // a photo is taken with the next present
extern bool photoHudHidden;  // the photo-mode overlay is hidden

// One frame of photo mode (the race's photo camera fields and the renderer's exposure).
void photoCameraStep(float step);
// Keeps this frame's mouse position for the next frame's drag.
void photoKeepMouse();
