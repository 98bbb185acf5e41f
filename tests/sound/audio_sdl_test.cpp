// The SDL2 output on the dummy driver: buffers queue and drain, and the audio thread runs on it.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "sound/audio.h"
#include "sound/device.h"

namespace {

struct SdlAudio : ::testing::Test {
    void SetUp() override { setenv("SDL_AUDIODRIVER", "dummy", 1); }
};

void briefly() { std::this_thread::sleep_for(std::chrono::milliseconds(5)); }

}  // namespace

TEST_F(SdlAudio, QueuedBuffersDrain) {
    const char* why = nullptr;
    AudioDevice* d = audioDeviceOpen(&why);
    ASSERT_NE(d, nullptr) << (why ? why : "");
    static float bufs[3][512] = {};
    for (auto& b : bufs) audioDeviceSubmit(d, b, 512);
    EXPECT_GE(audioDeviceQueued(d), 1);
    EXPECT_LE(audioDeviceQueued(d), 3);
    while (audioDeviceQueued(d) > 0) briefly();  // ctest's timeout catches a queue that never drains
    audioDeviceClose(d);
    audioDeviceClose(nullptr);
}

TEST_F(SdlAudio, AudioThreadPlaysRequestsAndStops) {
    Audio a;
    ASSERT_TRUE(a.start());
    a.playSfx(SfxUiClick, 1.0f);
    // The thread takes the queue once per block, after building the bank.
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(a.queueMutex);
            if (a.requests.empty()) break;
        }
        briefly();
    }
    a.stop();
    EXPECT_EQ(a.running.load(), 0);
    EXPECT_EQ(a.device, nullptr);
    EXPECT_FALSE(a.thread.joinable());
}
