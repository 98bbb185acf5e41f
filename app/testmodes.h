// The scripted check modes' per-frame steps (interface, loop and instrument checks) and the
// autopilot status line. Frame numbers are scriptFrame values of the main loop.
#pragma once

#include <filesystem>
#include <string>

// Interface check: the script's action for frame n (before the frame's update).
void uiCheckStep(int n);
// Loop check set-up before the update; false ends the run (no loop on the circuit).
bool loopCheckBeforeUpdate(int n);
// Loop check after rendering: a picture path for this frame (empty for none); `endRun` after the last.
std::filesystem::path loopCheckAfterRender(int n, bool film, const std::filesystem::path& exe, bool& endRun);
// Instrument check: settings changes at their frames, and the picture with its log line.
void dashCheckBeforeUpdate(int n);
std::filesystem::path dashCheckAfterRender(int n, const std::filesystem::path& exe, bool& endRun);
// Loop-check thresholds in metres past the first loop's entry, one per picture.
extern const float loopThresholds[16];
// "t %.1f g%d rpm ..." for the autopilot's two-second status line.
std::string autopilotStatusLine();
