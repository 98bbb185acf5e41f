// Test audio sink: records what the audio thread feeds and plays nothing. Buffers never stay queued,
// so the thread renders as fast as it can; tests stop it when they have seen enough.
#include "sound/device_null.h"

#include <algorithm>
#include <mutex>

#include "sound/device.h"

struct AudioDevice {
    int unused = 0;
};

namespace {
std::mutex logMutex;
NullAudioLog log;
}  // namespace

NullAudioLog nullAudioLog() {
    std::lock_guard<std::mutex> lock(logMutex);
    return log;
}

void nullAudioReset(bool failOpen) {
    std::lock_guard<std::mutex> lock(logMutex);
    log = NullAudioLog();
    log.failOpen = failOpen;
}

AudioDevice* audioDeviceOpen(const char** why) {
    std::lock_guard<std::mutex> lock(logMutex);
    if (log.failOpen) {
        if (why) *why = "no output (test)";
        return nullptr;
    }
    log.opens++;
    return new AudioDevice();
}

int audioDeviceQueued(AudioDevice*) { return 0; }

void audioDeviceSubmit(AudioDevice*, const float* samples, int count) {
    std::lock_guard<std::mutex> lock(logMutex);
    log.buffers++;
    log.frames += count;
    size_t room = log.keep > log.samples.size() ? log.keep - log.samples.size() : 0;
    size_t n = std::min(room, static_cast<size_t>(std::max(count, 0)));
    log.samples.insert(log.samples.end(), samples, samples + n);
}

void audioDeviceClose(AudioDevice* d) {
    if (!d) return;
    std::lock_guard<std::mutex> lock(logMutex);
    log.closes++;
    delete d;
}
