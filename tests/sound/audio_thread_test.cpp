// The audio thread against the recording sink, the sound bank, and the offline renders of the test tools.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <thread>

#include "sound/device_null.h"
#include "sound/mixer.h"
#include "sound/synth.h"
#include "sfx_table.h"

namespace {

// Waits until the sink has been fed at least `frames` samples (no time limit: ctest's own timeout
// catches a thread that never feeds it).
void waitForFrames(int64_t frames) {
    while (nullAudioLog().frames < frames) std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

std::vector<unsigned char> readAll(const std::filesystem::path& p) {
    std::ifstream f(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

uint32_t u32(const std::vector<unsigned char>& b, size_t o) {
    return b[o] | b[o + 1] << 8 | b[o + 2] << 16 | static_cast<uint32_t>(b[o + 3]) << 24;
}

const SoundBank& bank() {
    static const SoundBank b = buildSfxBank();
    return b;
}

}  // namespace

TEST(AudioThread, StartsFeedsWholeBlocksAndStopsCleanly) {
    nullAudioReset();
    Audio a;
    a.playSfx(SfxGo, 1.0f, 1.0f, 0.0f);
    ASSERT_TRUE(a.start());
    EXPECT_EQ(a.running.load(), 1);
    EXPECT_FALSE(a.start());  // already running
    waitForFrames(int64_t{kBlock} * 40);
    a.stop();
    EXPECT_EQ(a.running.load(), 0);
    EXPECT_FALSE(a.thread.joinable());
    NullAudioLog log = nullAudioLog();
    EXPECT_EQ(log.opens, 1);
    EXPECT_EQ(log.closes, 1);
    EXPECT_EQ(log.frames, int64_t{log.buffers} * kBlock);
    // The queued request was taken and played: the first blocks hold the "go" beep.
    EXPECT_TRUE(a.requests.empty());
    float peak = 0;
    for (size_t i = 0; i < std::min<size_t>(log.samples.size(), 20000); i++) peak = std::max(peak, std::fabs(log.samples[i]));
    EXPECT_GT(peak, 0.05f);
    EXPECT_LE(peak, 0.9f);

    // A second start builds a fresh thread and output.
    ASSERT_TRUE(a.start());
    waitForFrames(int64_t{kBlock} * 4);
    a.stop();
    EXPECT_EQ(nullAudioLog().opens, 2);
    EXPECT_EQ(nullAudioLog().closes, 2);
}

TEST(AudioThread, DestroyedWhileRunningEndsTheThread) {
    nullAudioReset();
    {
        Audio a;
        ASSERT_TRUE(a.start());
        waitForFrames(int64_t{kBlock} * 2);
    }  // no stop(): the destructor must end the thread instead of aborting the program
    SUCCEED();
}

TEST(AudioThread, StopWithoutStartAndFailedStartLeaveItSilent) {
    Audio a;
    a.stop();  // returns at once
    nullAudioReset(true);
    EXPECT_FALSE(a.start());
    EXPECT_EQ(a.running.load(), 0);
    EXPECT_FALSE(a.thread.joinable());
    a.playSfx(SfxLap, 1.0f);
    EXPECT_EQ(a.requests.size(), 1u);  // waits in the queue
    a.stop();
    nullAudioReset();
}

TEST(SoundBank, EverySoundIsNormalisedAndTheBuildIsDeterministic) {
    const SoundBank& b = bank();
    ASSERT_EQ(b.size(), static_cast<size_t>(kSfxIds));
    for (int id = 0; id < kSfxIds; id++) {
        ASSERT_GE(b[id].size(), 64u) << sfxNames[id];
        float peak = 0;
        for (float x : b[id]) {
            ASSERT_TRUE(std::isfinite(x)) << sfxNames[id];
            peak = std::max(peak, std::fabs(x));
        }
        EXPECT_NEAR(peak, 1.0f, 1e-6f) << sfxNames[id];
        EXPECT_EQ(b[id].back(), 0.0f) << sfxNames[id];  // faded out: no click at the end
    }
    SoundBank again = buildSfxBank();
    for (int id = 0; id < kSfxIds; id++) EXPECT_TRUE(again[id] == b[id]) << sfxNames[id];
    // The bank builds on several threads; one sound at a time on this one gives the same samples.
    for (int id = 0; id < kSfxIds; id++) EXPECT_TRUE(buildSfx(id) == b[id]) << sfxNames[id];
}

TEST(SoundBank, ExportWritesOneWavPerSoundAtItsGainAndTheBuildTime) {
    std::filesystem::path dir = std::filesystem::path(::testing::TempDir()) / "audio_export";
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    exportSfx(dir);
    for (int id = 0; id < kSfxIds; id++) {
        const SfxTableRow& row = kSfxTable[id];
        SCOPED_TRACE(row.name);
        std::vector<unsigned char> f = readAll(dir / "sfx" / (std::string(row.name) + ".wav"));
        ASSERT_GE(f.size(), 44u);
        EXPECT_EQ(std::string(f.begin(), f.begin() + 4), "RIFF");
        EXPECT_EQ(std::string(f.begin() + 8, f.begin() + 16), "WAVEfmt ");
        EXPECT_EQ(u32(f, 20), 1u | 1u << 16);   // PCM, mono
        EXPECT_EQ(u32(f, 24), 44100u);
        EXPECT_EQ(u32(f, 32), 2u | 16u << 16);  // 2 bytes a frame, 16 bits
        EXPECT_EQ(std::string(f.begin() + 36, f.begin() + 40), "data");
        EXPECT_EQ(u32(f, 40), bank()[id].size() * 2);
        EXPECT_EQ(f.size(), 44 + bank()[id].size() * 2);
        EXPECT_EQ(u32(f, 4), f.size() - 8);
        // Every bank sound peaks at 1, so the file peaks at its gain: trunc(gain x 32767).
        int peak = 0;
        for (size_t i = 44; i + 1 < f.size(); i += 2)
            peak = std::max(peak, std::abs(int(int16_t(uint16_t(f[i] | f[i + 1] << 8)))));
        EXPECT_EQ(peak, int(std::trunc(double(row.gain) * 32767.0)));
    }
    std::ifstream ms(dir / "sfx" / "_build_ms.txt");
    double t = -1;
    ms >> t;
    EXPECT_GE(t, 0.0);
}

TEST(SoundBank, ExportIntoAFolderThatCannotBeMadeWritesNothingAndReturns) {
    std::filesystem::path file = std::filesystem::path(::testing::TempDir()) / "audio_export_blocker";
    std::ofstream(file) << "x";
    exportSfx(file);  // "sfx" cannot be made below a file
    EXPECT_FALSE(std::filesystem::exists(file / "sfx"));
}

TEST(EngineTest, WritesSweepAndRideFilesOfTheirLengthsIdenticallyEachRun) {
    std::filesystem::path dir = std::filesystem::path(::testing::TempDir()) / "audio_enginetest";
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir / "again");
    engineTest(dir);
    engineTest(dir / "again");
    for (int l = 0; l < 4; l++) {
        for (auto [name, samples] : {std::pair<std::string, size_t>{"engine_layout", 441000}, {"ride_layout", 617400}}) {
            std::string file = name + std::to_string(l) + ".wav";
            std::vector<unsigned char> f = readAll(dir / file);
            ASSERT_EQ(f.size(), 44 + samples * 2) << file;
            EXPECT_EQ(u32(f, 40), samples * 2);
            EXPECT_TRUE(f == readAll(dir / "again" / file)) << file;
        }
    }
}
