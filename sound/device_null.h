// The recording audio sink that tests link instead of a real output. It plays nothing: every buffer
// counts as played at once, and what was fed is kept for inspection.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct NullAudioLog {
    int32_t opens = 0, closes = 0;
    int32_t buffers = 0;            // buffers submitted
    int64_t frames = 0;             // samples submitted
    std::vector<float> samples;     // the first `keep` samples fed
    size_t keep = 1 << 20;
    bool failOpen = false;          // the next opens fail
};

// Reads and resets the log under its lock.
NullAudioLog nullAudioLog();
void nullAudioReset(bool failOpen = false);
