// The scripted check modes' per-frame steps (interface, loop and instrument checks) and the
// autopilot status line. Frame numbers are scriptFrame values of the main loop.
#pragma once

#include <filesystem>
#include <string>

#include "app/mainloop.h"

struct DashReadout;

// Interface check: the script's action for frame n (before the frame's update).
void uiCheckStep(int n);
// Loop check set-up before the update; false ends the run (no loop on the circuit).
bool loopCheckBeforeUpdate(int n);
// Loop check after rendering: this frame's picture (empty path for none); `endRun` at frame 360. A loop
// picture is logged and counted only once written (the run ends after the sixteenth); one that was not
// written is tried again on the next frame. With `film`, every frame from 3 on is a film picture and the
// loop line is logged at once.
FrameCapture loopCheckAfterRender(int n, bool film, const std::filesystem::path& exe, bool& endRun);
// Instrument check: settings changes at their frames, and the picture with its log line.
void dashCheckBeforeUpdate(int n);
// The picture frames are fixed: a picture that was not written is not retried, and the run still ends
// after the last of them.
FrameCapture dashCheckAfterRender(int n, const std::filesystem::path& exe, bool& endRun);
// "instruments: ..." of the instrument check: the speed and the six dashboard values the rig shows (three speed
// digits with -1 for a blank one, gear, the mph flag and the lit bar segments).
std::string dashCheckLine(float speed, const DashReadout& dash);
// Loop-check thresholds in metres past the first loop's entry, one per picture.
extern const float loopThresholds[16];
// "t %.1f g%d rpm ..." for the autopilot's two-second status line.
std::string autopilotStatusLine();
