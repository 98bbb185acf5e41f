// Frame pacing: the time step made from the measured frame time (clamped, smoothed, remainder
// carried), the frame-rate cap table and the frame statistics.
#pragma once

#include <cstdint>

struct FramePacing {
    float dtSmoothed = 1.0f / 60.0f;  // smoothed frame time
    float dtCarry = 0;                // measured time not yet given to the simulation, within +-0.05 s
};
// The step for a frame whose raw time was `raw` seconds; `fixed` gives 1/30 s (check modes) while the
// carry still follows the measured time.
float paceStep(FramePacing& p, float raw, bool fixed);

// An online race runs on the server's clock, beside riders whose machines keep real time, so a frame slower
// than the 50 ms step cap must not slow it down. `owed` collects the wall time the steps left out (at most
// 5 s: a longer hitch is not made up); each call hands out the next extra step of at most 50 ms, 0 when nothing
// worth a step is owed.
void paceOwe(float& owed, float raw, float step);
float paceOwedStep(float& owed);

// Frames per second by the `fpsLimit` setting; 0 = no cap.
extern const int fpsCapTable[9];
// Seconds one frame may take under `fpsLimit`, 0 when there is no cap (out-of-range values too).
double capSeconds(int fpsLimit);

struct FrameStats {
    int count = 0;
    float sum = 0, max = 0, min = 1;
};
// Adds one raw frame time; closes the window into the stat globals once it holds 0.5 s.
void statAdd(FrameStats& w, float raw);

extern FramePacing framePacing;
extern FrameStats statWindow;
extern float frameDt;          // step of the current frame
extern uint32_t frameCount;    // frames since start
extern int scriptFrame;        // frames since start, counted after the mode keys
extern float statFps, statFrameMs, statWorstMs, statBestMs;
extern float statPhaseMaxMs[4];  // wait, update, render, present
extern float statUpdateMs;
