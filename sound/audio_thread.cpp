// Start and stop of the audio engine and the offline renders.
//
// Placeholder: the audio thread, the mixer, the sound bank and the output device are not built yet,
// so start() reports failure and the game runs silently; requests wait in the capped queues.
#include "sound/audio.h"

bool Audio::start() {
    return false;
}

void Audio::stop() {
    running.exchange(0);
    if (thread.joinable()) thread.join();
}

void engineTest(const std::filesystem::path&) {}

void exportSfx(const std::filesystem::path&) {}
