/*
 * Turns measured frame times into simulation steps and half-second statistics. paceStep smooths
 * and bounds each step and carries the remainder into the next frame, while paceOwe and
 * paceOwedStep keep a separate balance of wall time the steps left out. That balance belongs to
 * the caller.
 */
#include "app/pacing.h"

#include <algorithm>

FramePacing framePacing;
FrameStats statWindow;
float frameDt;
uint32_t frameCount;
int scriptFrame;
float statFps, statFrameMs, statWorstMs, statBestMs;
float statPhaseMaxMs[4];
float statUpdateMs;

const int fpsCapTable[9] = {0, 30, 45, 60, 75, 90, 120, 144, 165};

float paceStep(FramePacing& p, float raw, bool fixed) {
    p.dtSmoothed += (std::clamp(raw, 0.0001f, 0.05f) - p.dtSmoothed) * 0.2f;
    float x = raw + p.dtCarry;
    // From a 1/60 s average and no carry, a raw 0.1 s lifts the average to 0.0233, so the step is
    // 0.0467 and the carry is capped at 0.05.
    float step = std::clamp(x, 0.5f * p.dtSmoothed, 2.0f * p.dtSmoothed);
    step = std::min(step, 0.05f);
    p.dtCarry = std::clamp(x - step, -0.05f, 0.05f);
    return fixed ? 1.0f / 30.0f : step;
}

// A longer hitch than this (a debugger, a suspended machine) is not made up.
constexpr float kMaxOwed = 5.0f;

void paceOwe(float& owed, float raw, float step) {
    // Written as a negated test so that NaN becomes 0 as well.
    if (!(raw >= 0)) raw = 0;
    owed = std::clamp(owed + raw - step, -0.05f, kMaxOwed);
}

float paceOwedStep(float& owed) {
    // Less than 5 ms stays owed and adds up over later frames.
    if (owed < 0.005f) return 0;
    const float s = std::min(owed, 0.05f);
    owed -= s;
    return s;
}

double capSeconds(int fpsLimit) {
    if (fpsLimit <= 0 || fpsLimit > 8) return 0;
    return 1.0 / fpsCapTable[fpsLimit];
}

void statAdd(FrameStats& w, float raw) {
    w.count += 1;
    w.sum += raw;
    w.min = std::min(w.min, raw);
    w.max = std::max(w.max, raw);
    if (w.sum >= 0.5f) {
        statFps = w.count / w.sum;
        statFrameMs = 1000.0f * w.sum / w.count;
        statWorstMs = 1000.0f * w.max;
        statBestMs = 1000.0f * w.min;
        w = FrameStats{};
    }
}
