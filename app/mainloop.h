// The main loop: one iteration per frame, paced, until `running` drops; then the exit steps.
#pragma once

#include "app/cmdline.h"

struct LoopConfig {
    RunFlags flags;
    RunPlan plan;
    int replayAt = 0, photoAt = 0;  // autopilot triggers in race seconds, 0 = never
    bool crashTest = false;
};

void runMainLoop(const LoopConfig& cfg);
void shutdownAfterLoop(const LoopConfig& cfg);

// Test-mode capture for frame `n` of a scripted check: the picture path (empty for none) and whether
// the run ends after this frame. Frame numbers are scriptFrame values.
struct CheckCapture {
    std::filesystem::path path;
    bool endRun = false;
};
CheckCapture uiCheckCapture(int n, const std::filesystem::path& exe);
