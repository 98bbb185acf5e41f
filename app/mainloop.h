// The main loop: one iteration per frame, paced, until `running` drops; then the exit steps.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "app/cmdline.h"

struct LoopConfig {
    RunFlags flags;
    RunPlan plan;
    int replayAt = 0, photoAt = 0;  // autopilot triggers in race seconds, 0 = never
    bool crashTest = false;
};

void runMainLoop(const LoopConfig& cfg);

// Steps of one frame, in the loop's order. frameKeys: the keys of the current mode (replay viewer, photo camera,
// race actions, pause), then the global keys (mute, performance overlay, the pad's quick race). A press a mode
// acts on is consumed, so no screen drawn later in the frame acts on it again. drawFrameInterface: the screens of
// the current mode, then the toast.
void frameKeys(float step, uint32_t screen, bool signInActive);
void drawFrameInterface(bool signInActive, bool loopCheck, bool photoThisFrame);
void shutdownAfterLoop(const LoopConfig& cfg);

// Test-mode capture for frame `n` of a scripted check: the picture path (empty for none) and whether
// the run ends after this frame. Frame numbers are scriptFrame values.
struct CheckCapture {
    std::filesystem::path path;
    bool endRun = false;
};
CheckCapture uiCheckCapture(int n, const std::filesystem::path& exe);

// One presented frame's picture. Nothing about it is logged, counted or shown until the present says
// whether the file was written.
struct FrameCapture {
    std::filesystem::path path;        // empty: no picture this frame
    std::string what;                  // names the picture in the failure line
    std::string writtenLine;           // logged once the file is written (empty: nothing)
    std::function<void()> onWritten;   // counts the picture once the file is written
    bool photo = false;                // the player's photo: a toast says whether it was saved
    bool check = false;                // a check or loading picture: a missing one fails the run
};
// After the present: a written picture logs its line, is counted and (a photo) shows "Photo saved to
// Pictures\Quillbrand"; one that was not written logs "<what> not saved: <path>" instead and a photo
// shows "Could not save the photo". Nothing for an empty path. Returns whether the file was written.
bool finishCapture(const FrameCapture& c, bool written);
// Check and loading pictures that were not written in this run.
extern int checkPicturesMissed;
// The exit code of a finished run: 0, or 1 (with a log line) when a check picture was not written.
int checkRunExitCode();
