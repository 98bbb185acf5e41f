// The live mix, block by block: sample voices, tones and sweeps, engine slots, ambience and ride levels,
// pause and mute, and the WAV capture.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

#include "sound/mixer.h"

namespace {

// A bank whose sound `id` is a slow ramp of `len` samples; the other sounds are short silences.
SoundBank rampBank(int id, int len) {
    SoundBank b(kSfxIds, std::vector<float>(64, 0.0f));
    b[id].resize(len);
    for (int i = 0; i < len; i++) b[id][i] = 0.5f * static_cast<float>(i) / static_cast<float>(len);
    return b;
}

// The mix before the capture's soft clip, recovered from the capture copy.
float preMix(const Mixer& m, int j) { return std::atanh(m.captureBuf[j] / 0.9f) / 0.96f; }

float rms(const float* x, int n) {
    double s = 0;
    for (int i = 0; i < n; i++) s += static_cast<double>(x[i]) * x[i];
    return static_cast<float>(std::sqrt(s / n));
}

struct MixFixture : ::testing::Test {
    Audio a;
    std::unique_ptr<Mixer> m;
    float out[kBlock] = {};
    void SetUp() override {
        audioNoise.seed(99);
        m = std::make_unique<Mixer>(rampBank(SfxBonk, 3000));
        a.engineVolume.store(0.0f);  // no riding-noise floor unless a test asks for engines
    }
    // Renders `blocks` blocks; returns the RMS of the last one before the capture clip.
    float run(int blocks) {
        std::vector<float> pre(kBlock);
        for (int b = 0; b < blocks; b++) mixBlock(a, *m, out);
        for (int j = 0; j < kBlock; j++) pre[j] = preMix(*m, j);
        return rms(pre.data(), kBlock);
    }
};

}  // namespace

TEST_F(MixFixture, SampleVoiceAtPitchOneReproducesTheSoundExactly) {
    a.playSfx(SfxBonk, 1.0f, 1.0f, 0.0f);
    mixBlock(a, *m, out);
    const std::vector<float>& s = m->bank[SfxBonk];
    const float g = sfxGains[SfxBonk];
    for (int j = 0; j < kBlock; j++) ASSERT_NEAR(preMix(*m, j), s[j] * g, 1e-5f) << j;
    // The output is the same mix through the master curve.
    EXPECT_NEAR(out[100], std::tanh(1.2f * 0.8f * s[100] * g) * 0.9f, 1e-6f);
}

TEST_F(MixFixture, SampleVoiceEndsAfterItsLengthAndTwiceAsFastAtPitchTwo) {
    // 3000 samples: still playing after 5 blocks (2560), gone after 6 (3072).
    struct Case {
        float pitch;
        int stillPlayingAfter, goneAfter;
    } cases[] = {{1.0f, 5, 6}, {2.0f, 2, 3}};
    for (const Case& c : cases) {
        m->playing.clear();
        a.playSfx(SfxBonk, 1.0f, c.pitch, 0.0f);
        for (int b = 0; b < c.stillPlayingAfter; b++) mixBlock(a, *m, out);
        EXPECT_EQ(m->playing.size(), 1u) << c.pitch;
        mixBlock(a, *m, out);
        EXPECT_TRUE(m->playing.empty()) << c.pitch;
    }
}

TEST_F(MixFixture, RequestsBeyondTheCapWaitNeverAndThePlayingListHasNoCap) {
    for (int i = 0; i < 60; i++) a.playSfx(SfxBonk, 1.0f, 1.0f, 0.0f);
    for (int i = 0; i < 70; i++) a.tone(440.0f, 440.0f, 0.5f, 0.1f, 0);
    mixBlock(a, *m, out);
    EXPECT_EQ(m->playing.size(), static_cast<size_t>(kMaxPendingSfx));
    EXPECT_EQ(m->tones.size(), static_cast<size_t>(kMaxPendingTones));
    EXPECT_TRUE(a.requests.empty());
    EXPECT_TRUE(a.tones.empty());
    // Queues drained: the next requests are accepted again on top of the playing ones.
    a.playSfx(SfxBonk, 1.0f, 1.0f, 0.0f);
    mixBlock(a, *m, out);
    EXPECT_EQ(m->playing.size(), static_cast<size_t>(kMaxPendingSfx) + 1);
    for (float x : out) ASSERT_TRUE(std::isfinite(x) && std::fabs(x) <= 0.9f);
}

TEST_F(MixFixture, ToneLastsItsDurationAndTwoTonesMix) {
    a.tone(440.0f, 440.0f, 0.18f, 0.5f, 0);
    // 0.18 s = 7938 samples: ends inside block 16 (7680..8191) and leaves the list at its end.
    std::vector<float> all;
    for (int b = 0; b < 16; b++) {
        mixBlock(a, *m, out);
        EXPECT_EQ(m->tones.size(), b < 15 ? 1u : 0u) << b;
        for (int j = 0; j < kBlock; j++) all.push_back(preMix(*m, j));
    }
    int last = 0;
    for (int i = 0; i < static_cast<int>(all.size()); i++)
        if (std::fabs(all[i]) > 1e-6f) last = i;
    EXPECT_NEAR(last, 7938, 3);

    // Two tones at once add up: louder than either alone.
    a.tone(300.0f, 300.0f, 0.18f, 0.3f, 1);
    float one = run(1);
    m->tones.clear();
    a.tone(300.0f, 300.0f, 0.18f, 0.3f, 1);
    a.tone(500.0f, 400.0f, 0.21f, 0.3f, 2);
    float two = run(1);
    EXPECT_GT(two, one * 1.2f);
}

TEST_F(MixFixture, NoiseSweepsAndBadTonesStayFinite) {
    a.noiseSweep(0.06f, 90.0f, 420.0f, 0.5f, 0);
    a.noiseSweep(0.5f, 700.0f, 1100.0f, 0.5f, 1);
    a.tone(0.0f, 100.0f, 0.1f, 0.5f, 0);     // zero start frequency
    a.tone(100.0f, 100.0f, 0.0f, 0.5f, 0);   // no duration: dropped
    a.tone(100.0f, 100.0f, -1.0f, 0.5f, 0);  // negative duration: dropped
    float level = run(1);
    EXPECT_GT(level, 0.01f);
    EXPECT_EQ(m->tones.size(), 3u);
    for (float x : out) ASSERT_TRUE(std::isfinite(x));
    run(10);
    EXPECT_EQ(m->tones.size(), 1u);  // only the long band-pass sweep is left
}

TEST_F(MixFixture, TonesWithoutAFiniteAmplitudeOrDurationAreDroppedAndLongOnesCut) {
    struct Case {
        float duration, amplitude;
        bool kept;
        float playsFor;
    } cases[] = {
        {2.6f, 0.5f, true, 2.6f},  // the game's longest
        {INFINITY, 0.5f, false, 0},
        {NAN, 0.5f, false, 0},
        {0.5f, INFINITY, false, 0},
        {0.5f, -INFINITY, false, 0},
        {0.5f, NAN, false, 0},
        {1e9f, 0.5f, true, kMaxToneSeconds},  // absurdly long: cut (kept last, it is played out below)
    };
    for (const Case& c : cases) {
        m->tones.clear();
        a.tone(440.0f, 440.0f, c.duration, c.amplitude, 0);
        a.noiseSweep(c.duration, 700.0f, 1100.0f, c.amplitude, 1);
        mixBlock(a, *m, out);
        ASSERT_EQ(m->tones.size(), c.kept ? 2u : 0u) << c.duration << " " << c.amplitude;
        for (const ToneEvent& ev : m->tones) EXPECT_EQ(ev.duration, c.playsFor);
        for (float x : out) ASSERT_TRUE(std::isfinite(x));
    }
    // The cut tone and sweep do end.
    ASSERT_EQ(m->tones.size(), 2u);
    for (int b = 0; b < static_cast<int>(kMaxToneSeconds * 44100 / kBlock) + 1; b++) mixBlock(a, *m, out);
    EXPECT_TRUE(m->tones.empty());
}

TEST(Mixer, Pcm16ClampsTruncatesAndSilencesNaN) {
    struct Case {
        float x;
        int16_t v;
    } cases[] = {{0.0f, 0}, {0.5f, 16383}, {-0.5f, -16383}, {2.0f, 32767}, {-2.0f, -32767},
                 {INFINITY, 32767}, {NAN, 0}, {-NAN, 0}};
    for (const Case& c : cases) EXPECT_EQ(toPcm16(c.x), c.v) << c.x;
}

TEST_F(MixFixture, EngineSlotsFollowSetEngineAndTheEngineVolume) {
    a.engineVolume.store(1.0f);
    EXPECT_LT(run(4), 0.001f);  // nothing set: only the faint riding-noise floor
    EngineParams p;
    p.rpm = 6000.0f;
    p.throttle = 1.0f;
    p.volume = 0.3f;
    p.redline = 11200.0f;
    p.layout = 1;
    a.setEngine(1, p);
    float loud = run(40);
    EXPECT_GT(loud, 0.01f);
    a.engineVolume.store(0.5f);
    float half = run(40);
    EXPECT_LT(half, loud * 0.75f);
    EXPECT_GT(half, loud * 0.3f);
    a.silenceEngines();
    float gone = run(60);
    EXPECT_LT(gone, loud * 0.05f);
}

TEST_F(MixFixture, PauseFadesEnginesAndAmbienceStopsRideAndKeepsEffects) {
    EngineParams p;
    p.rpm = 5000.0f;
    p.throttle = 0.5f;
    p.volume = 0.3f;
    a.engineVolume.store(1.0f);
    a.setEngine(0, p);
    a.setWind(0.4f);
    a.setRide(30.0f, 0.0f, 0.0f, 0.0f, 0.0f);
    float playing = run(100);
    EXPECT_GT(playing, 0.01f);

    a.paused.store(1);
    run(200);
    EXPECT_LT(run(1), playing * 0.05f);

    // Bank sounds still play at full level while paused.
    a.playSfx(SfxBonk, 1.0f, 1.0f, 0.0f);
    mixBlock(a, *m, out);
    EXPECT_NEAR(preMix(*m, 400), m->bank[SfxBonk][400] * sfxGains[SfxBonk], 0.02f);
}

TEST_F(MixFixture, MuteSilencesTheOutputButNotTheCapture) {
    a.muted.store(1);
    a.playSfx(SfxBonk, 1.0f, 1.0f, 0.0f);
    mixBlock(a, *m, out);
    for (float x : out) ASSERT_EQ(x, 0.0f);
    EXPECT_GT(rms(m->captureBuf, kBlock), 0.02f);
}

TEST_F(MixFixture, VolumesScaleEffectsAndMaster) {
    a.sfxVolume.store(0.5f);
    a.masterVolume.store(1.0f);
    a.playSfx(SfxBonk, 1.0f, 1.0f, 0.0f);
    mixBlock(a, *m, out);
    const float x = m->bank[SfxBonk][300] * sfxGains[SfxBonk] * 0.5f;
    EXPECT_NEAR(preMix(*m, 300), x, 1e-5f);
    EXPECT_NEAR(out[300], std::tanh(1.2f * x) * 0.9f, 1e-6f);
}

TEST_F(MixFixture, AmbienceLevelsRiseSlowlyTowardTheirTargets) {
    a.setRain(1.0f);
    float early = run(1);
    float later = run(60);
    EXPECT_GT(later, early * 3.0f);
    EXPECT_NEAR(m->levelRain, 1.0f, 0.01f);
    EXPECT_EQ(m->levelWind, 0.0f);
}

TEST_F(MixFixture, GearChangeStartsAClunk) {
    struct Case {
        float event, amp, hz;
    } cases[] = {{0.55f, 0.44f, 95.0f}, {-0.8f, 0.8f, 75.0f}};
    for (const Case& c : cases) {
        a.gearChange.store(c.event);
        mixBlock(a, *m, out);
        EXPECT_EQ(a.gearChange.load(), 0.0f);
        // After one block of per-sample decay.
        EXPECT_NEAR(m->ride.clunkAmp, c.amp * std::pow(0.9988f, kBlock), 1e-4f);
        EXPECT_NEAR(m->ride.clunkHz, c.hz * std::pow(0.99993f, kBlock), 1e-2f);
        EXPECT_LT(m->ride.clunkHz, c.hz);
    }
}

TEST_F(MixFixture, CaptureHeaderMatchesTheDataAfterEveryBlock) {
    std::filesystem::path dir = std::filesystem::path(::testing::TempDir()) / "audio_capture_test";
    std::filesystem::create_directories(dir);
    a.capturePath = dir / "audio_test.wav";
    std::filesystem::remove(a.capturePath);
    a.playSfx(SfxBonk, 1.0f, 1.0f, 0.0f);
    for (int b = 1; b <= 3; b++) {
        mixBlock(a, *m, out);
        std::ifstream f(a.capturePath, std::ios::binary);
        std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
        ASSERT_EQ(bytes.size(), 44u + 2u * kBlock * b);
        auto u32 = [&](size_t o) { return bytes[o] | bytes[o + 1] << 8 | bytes[o + 2] << 16 | (uint32_t)bytes[o + 3] << 24; };
        EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "RIFF");
        EXPECT_EQ(u32(4), bytes.size() - 8);
        EXPECT_EQ(u32(40), bytes.size() - 44);
        EXPECT_EQ(u32(24), 44100u);
        EXPECT_EQ(a.samplesRendered.load(), kBlock * b);
    }
    // The sound log stamps requests with the samples captured so far.
    a.playSfx(SfxLap, 1.0f, 1.0f, 0.0f);
    std::ifstream log(a.capturePath.string() + ".sfx_log.txt");
    std::string l1, l2;
    std::getline(log, l1);
    std::getline(log, l2);
    EXPECT_EQ(l1, "0.00 bonk 1.00");
    EXPECT_EQ(l2, "0.03 lap 1.00");
}

TEST(Mixer, CaptureThatCannotOpenIsRetriedWithoutRecording) {
    Audio a;
    Mixer m(SoundBank{});
    float out[kBlock];
    std::filesystem::path dir = std::filesystem::path(::testing::TempDir()) / "audio_capture_missing";
    std::filesystem::remove_all(dir);
    a.capturePath = dir / "audio_test.wav";
    mixBlock(a, m, out);
    EXPECT_EQ(m.captureFile, nullptr);
    EXPECT_EQ(a.samplesRendered.load(), 0);
    std::filesystem::create_directories(dir);
    mixBlock(a, m, out);
    EXPECT_NE(m.captureFile, nullptr);
    EXPECT_EQ(a.samplesRendered.load(), kBlock);
}
