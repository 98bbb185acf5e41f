/*
 * Makes sound, tone, engine and level requests on Audio objects and checks the queues, settings
 * and pitch state they leave behind. No test calls start(), so requests pile up with no consumer
 * and can be read without taking the queue mutex. The pitch generator links successive playSfx
 * calls, so an expected rate depends on how many earlier calls advanced it. The name and gain
 * arrays of the bank are matched against a reference table as well.
 */
#include "sound/audio.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>

#include "sfx_table.h"

namespace {

// The pitch factor the engine's generator gives for its state after `steps` accepted requests.
float randomUnit(int steps) {
    uint32_t s = 12345;
    for (int i = 0; i < steps; i++) s = s * 1664525u + 1013904223u;
    // Dropping the low 8 bits leaves 24, which a float holds exactly. Scaling by 2^-23 gives 0 up
    // to just under 2, so the result lies in [-1, 1).
    return static_cast<float>(s >> 8) * (1.0f / 8388608.0f) - 1.0f;
}

}  // namespace

TEST(AudioRequests, PlaySfxQueuesRateAndGain) {
    Audio a;
    a.playSfx(SfxBonk, 0.5f, 1.25f, 0.0f);
    ASSERT_EQ(a.requests.size(), 1u);
    EXPECT_EQ(a.requests[0].id, SfxBonk);
    EXPECT_EQ(a.requests[0].pos, 0.0f);
    EXPECT_EQ(a.requests[0].rate, 1.25f);  // no randomness: exactly the pitch
    EXPECT_FLOAT_EQ(a.requests[0].gain, 0.5f * 0.8f);

    a.playSfx(SfxCrash, 1.0f, 1.0f, 0.2f);
    ASSERT_EQ(a.requests.size(), 2u);
    // Two steps, not one: the first request advanced the generator although its randomness was 0.
    EXPECT_FLOAT_EQ(a.requests[1].rate, randomUnit(2) * 0.2f + 1.0f);
    EXPECT_FLOAT_EQ(a.requests[1].gain, 0.65f);
}

TEST(AudioRequests, QuietRequestsAreIgnoredWithoutAdvancingThePitch) {
    Audio a;
    a.playSfx(SfxLap, 0.001f, 1.0f, 0.3f);
    EXPECT_TRUE(a.requests.empty());
    EXPECT_EQ(a.pitchState, 12345u);
    // The cutoff lies between these two volumes: 0.001 is dropped, 0.0011 passes, and only the
    // accepted call moves the generator.
    a.playSfx(SfxLap, 0.0011f, 1.0f, 0.3f);
    EXPECT_EQ(a.requests.size(), 1u);
    EXPECT_NE(a.pitchState, 12345u);
}

TEST(AudioRequests, FullQueueDropsButStillAdvancesThePitch) {
    Audio a;
    for (int i = 0; i < kMaxPendingSfx + 1; i++) a.playSfx(SfxTick, 1.0f, 1.0f, 0.5f);
    EXPECT_EQ(a.requests.size(), size_t(kMaxPendingSfx));
    a.requests.clear();  // the audio thread takes the queue
    a.playSfx(SfxTick, 1.0f, 1.0f, 0.5f);
    ASSERT_EQ(a.requests.size(), 1u);
    // The steps are kMaxPendingSfx queued calls, one dropped call and this one, hence + 2. If a
    // drop skipped the generator, the rate would match + 1 instead.
    EXPECT_FLOAT_EQ(a.requests[0].rate, randomUnit(kMaxPendingSfx + 2) * 0.5f + 1.0f);
}

TEST(AudioRequests, IdsOutsideTheBankAreIgnored) {
    Audio a;
    for (int id : {-1, kSfxIds, 1000, INT32_MIN}) a.playSfx(id, 1.0f, 1.0f, 0.0f);
    EXPECT_TRUE(a.requests.empty());
    EXPECT_EQ(a.pitchState, 12345u);
    a.playSfx(SfxWin, 1.0f, 1.0f, 0.0f);  // the last id is valid
    ASSERT_EQ(a.requests.size(), 1u);
    EXPECT_FLOAT_EQ(a.requests[0].gain, 0.95f);
}

TEST(AudioRequests, PlaybackRateStaysPositiveAndFinite) {
    const struct {
        float pitch, rnd;
    } cases[] = {{0.0f, 0.0f}, {-1.0f, 0.0f}, {1.0f, 1.0f}, {1.0f, 5.0f}, {NAN, 0.0f},
                 {INFINITY, 0.0f}, {1.0f, INFINITY}};
    for (const auto& c : cases) {
        Audio a;
        // With pitch 1 and randomness 5 the unlimited rate could run from -4 to just under 6, so
        // many draws are made to meet negative values that a single one might miss.
        for (int i = 0; i < 40; i++) a.playSfx(SfxGo, 1.0f, c.pitch, c.rnd);
        for (const SfxRequest& r : a.requests) {
            EXPECT_GT(r.rate, 0.0f) << c.pitch << " " << c.rnd;
            EXPECT_TRUE(std::isfinite(r.rate)) << c.pitch << " " << c.rnd;
        }
    }
    // An ordinary request is not touched by the limits.
    Audio a;
    a.playSfx(SfxGo, 1.0f, 2.0f, 0.0f);
    EXPECT_EQ(a.requests[0].rate, 2.0f);
}

TEST(AudioRequests, TonesAndSweepsKeepTheirArgumentOrderAndCap) {
    Audio a;
    // The argument orders differ: tone takes start, end, duration, while noiseSweep takes the
    // duration first. Distinct values make a swapped pair visible.
    a.tone(618.0f, 338.0f, 0.18f, 0.3f, 2);
    a.noiseSweep(0.06f, 90.0f, 420.0f, 0.2f, 0);
    ASSERT_EQ(a.tones.size(), 2u);
    const ToneEvent& t = a.tones[0];
    EXPECT_EQ(t.kind, 1);
    EXPECT_EQ(t.startHz, 618.0f);
    EXPECT_EQ(t.endHz, 338.0f);
    EXPECT_EQ(t.duration, 0.18f);
    EXPECT_EQ(t.amplitude, 0.3f);
    EXPECT_EQ(t.mode, 2);
    EXPECT_EQ(t.elapsed, 0.0f);
    const ToneEvent& n = a.tones[1];
    EXPECT_EQ(n.kind, 0);
    EXPECT_EQ(n.duration, 0.06f);
    EXPECT_EQ(n.startHz, 90.0f);
    EXPECT_EQ(n.endHz, 420.0f);
    EXPECT_EQ(n.mode, 0);

    for (int i = 0; i < 100; i++) {
        // Both kinds share one list and one cap. With two events already queued, 102 are offered
        // in all.
        if (i % 2) a.tone(100, 200, 0.1f, 0.1f, 0);
        else a.noiseSweep(0.1f, 100, 200, 0.1f, 1);
    }
    EXPECT_EQ(a.tones.size(), size_t(kMaxPendingTones));
}

TEST(AudioRequests, EngineSlotsAndLevels) {
    Audio a;
    EngineParams p;
    p.rpm = 9000;
    p.volume = 0.7f;
    p.layout = 2;
    p.cut = 1;
    a.setEngine(1, p);
    // Slots 0 and 2 must come through the calls with 3 and -1 unchanged, which the default values
    // checked below confirm.
    a.setEngine(3, p);
    a.setEngine(-1, p);
    EXPECT_EQ(a.engines[1].rpm, 9000.0f);
    EXPECT_EQ(a.engines[1].layout, 2);
    EXPECT_EQ(a.engines[0].rpm, 0.0f);  // untouched slots keep the defaults
    EXPECT_EQ(a.engines[0].redline, 14000.0f);
    EXPECT_EQ(a.engines[2].pitch, 1.0f);
    a.silenceEngines();
    for (const EngineParams& e : a.engines) EXPECT_EQ(e.volume, 0.0f);
    EXPECT_EQ(a.engines[1].rpm, 9000.0f);  // only the volume drops

    a.setWind(0.4f);
    a.setRain(0.16f);
    a.setCrowd(0.9f);
    a.setRide(30.0f, 0.5f, 0.3f, 0.2f, 1.0f);
    EXPECT_EQ(a.windLevel.load(), 0.4f);
    EXPECT_EQ(a.rainLevel.load(), 0.16f);
    EXPECT_EQ(a.crowdLevel.load(), 0.9f);
    EXPECT_EQ(a.hissLevel.load(), 0.0f);
    EXPECT_EQ(a.rideSpeed.load(), 30.0f);
    EXPECT_EQ(a.rideBrake.load(), 0.5f);
    EXPECT_EQ(a.rideLean.load(), 0.3f);
    EXPECT_EQ(a.rideOffRoad.load(), 0.2f);
    EXPECT_EQ(a.rideSnow.load(), 1.0f);
}

TEST(AudioRequests, CaptureLogsEveryAcceptedRequest) {
    std::filesystem::path dir = std::filesystem::temp_directory_path() / "qb_audio_log";
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    {
        // The inner scope destroys the Audio object before its log is read back and counted.
        Audio a;
        a.capturePath = dir / "audio_test.wav";
        // This is 66150 samples, or 1.5 s at 44100 Hz, which gives the "1.50" stamp at the start
        // of the log line.
        a.samplesRendered = 44100 * 3 / 2;
        for (int i = 0; i < kMaxPendingSfx + 1; i++) a.playSfx(SfxQuack, 0.55f);
        a.playSfx(SfxQuack, 0.0005f);  // ignored, not logged
        a.playSfx(99, 1.0f);           // not a sound, not logged
    }
    std::ifstream f(dir / "audio_test.wav.sfx_log.txt");
    std::string line, first;
    int lines = 0;
    while (std::getline(f, line)) {
        if (!lines) first = line;
        lines++;
    }
    EXPECT_EQ(lines, kMaxPendingSfx + 1);  // the dropped request is logged too
    EXPECT_EQ(first, "1.50 quack 0.55");
    std::filesystem::remove_all(dir);
}

TEST(AudioRequests, NamesAndGainsCoverEveryId) {
    // A changed sound count fails the build here, before the loop can index a reference table of
    // another length.
    static_assert(kSfxIds == 36);
    for (int i = 0; i < kSfxIds; i++) {
        ASSERT_NE(sfxNames[i], nullptr) << i;
        EXPECT_STREQ(sfxNames[i], kSfxTable[i].name) << i;
        EXPECT_EQ(sfxGains[i], kSfxTable[i].gain) << kSfxTable[i].name;
    }
    // The named ids sit on their rows.
    EXPECT_STREQ(sfxNames[SfxCount], "count");
    EXPECT_STREQ(sfxNames[SfxBackfire], "backfire");
    EXPECT_STREQ(sfxNames[SfxWin], "win");
}

TEST(AudioRequests, StopWithoutStartReturns) {
    Audio a;
    a.stop();
    EXPECT_EQ(a.running.load(), 0);
}
