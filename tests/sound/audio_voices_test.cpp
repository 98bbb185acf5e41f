// Biquad designs, the engine voice and the riding-noise model, sample by sample.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "sound/voices.h"

namespace {

float rms(const std::vector<float>& x, size_t from = 0) {
    double s = 0;
    for (size_t i = from; i < x.size(); i++) s += static_cast<double>(x[i]) * x[i];
    return static_cast<float>(std::sqrt(s / static_cast<double>(x.size() - from)));
}

// Steady-state gain of a biquad for a sine of `hz`.
float sineGain(Biquad b, float hz) {
    // The filter is a copy, so one design can be measured at several frequencies with each run
    // starting from the same state.
    double peak = 0;
    for (int i = 0; i < 44100; i++) {
        float y = b.process(std::sin(6.2831853f * hz * static_cast<float>(i) / 44100.0f));
        // The first half second is skipped so that the filter's start-up transient cannot count as
        // the peak.
        if (i > 22050) peak = std::max(peak, std::fabs(static_cast<double>(y)));
    }
    return static_cast<float>(peak);
}

EngineParams running(float rpm, float thr, int layout) {
    EngineParams p;
    p.rpm = rpm;
    p.throttle = thr;
    p.volume = 1.0f;
    p.layout = layout;
    p.redline = 11000.0f;
    return p;
}

// Pulses started per second once the voice has settled at `p`.
int pulsesPerSecond(const EngineParams& p) {
    EngineVoice v;
    for (int i = 0; i < 44100; i++) v.sample(p);  // smoothing settles
    int fired = 0;
    for (int i = 0; i < 44100; i++) {
        int before = v.cursor;
        v.sample(p);
        // The cursor wraps round a ring of eight, so a change marks a new pulse, while subtracting
        // positions would go wrong at the wrap.
        if (v.cursor != before) fired++;
    }
    return fired;
}

std::vector<float> render(EngineVoice& v, const EngineParams& p, int n) {
    std::vector<float> out(n);
    for (int i = 0; i < n; i++) out[i] = v.sample(p);
    return out;
}

}  // namespace

TEST(Biquad, DesignsHaveUnityGainWhereTheyPass) {
    Biquad lp;
    lp.set(1000.0f, 0.7071f, false);
    EXPECT_NEAR(sineGain(lp, 50.0f), 1.0f, 0.01f);
    EXPECT_LT(sineGain(lp, 10000.0f), 0.02f);
    Biquad bp;
    bp.set(2000.0f, 2.0f, true);
    EXPECT_NEAR(sineGain(bp, 2000.0f), 1.0f, 0.01f);
    EXPECT_LT(sineGain(bp, 200.0f), 0.1f);
    // Out-of-range frequencies are clamped, never unstable.
    Biquad hi;
    hi.set(30000.0f, 0.7f, false);
    Biquad lo;
    lo.set(1.0f, 0.7f, true);
    for (int i = 0; i < 1000; i++) {
        ASSERT_TRUE(std::isfinite(hi.process(i % 2 ? 1.0f : -1.0f)));
        ASSERT_TRUE(std::isfinite(lo.process(i % 2 ? 1.0f : -1.0f)));
    }
}

TEST(EngineVoice, SilentVoiceIsExactlyZeroAndDrawsNoNoise) {
    audioNoise.seed(99);
    // The generator is shared, so a muted voice that drew from it would change the noise other
    // sounds get. Comparing the whole generator state catches even a single draw.
    std::mt19937 before = audioNoise;
    EngineVoice v;
    EngineParams p = running(6000.0f, 1.0f, 0);
    p.volume = 0.0f;
    for (int i = 0; i < 10000; i++) ASSERT_EQ(v.sample(p), 0.0f);
    EXPECT_TRUE(audioNoise == before);
}

TEST(EngineVoice, FiringRateFollowsTheLayout) {
    audioNoise.seed(99);
    // One cycle per two crankshaft turns: 1200 rpm is 10 cycles a second.
    struct Case {
        int layout, perSecond;
    } cases[] = {{2, 10}, {1, 20}, {3, 20}, {0, 40}};
    // 1200 rpm is 20 turns or 10 cycles a second: layout 2 starts one pulse per cycle, 1 and 3
    // start two, and 0 starts four. The tolerance of 1 allows for a pulse falling just inside or
    // outside the one-second window.
    for (const Case& c : cases) EXPECT_NEAR(pulsesPerSecond(running(1200.0f, 0.3f, c.layout)), c.perSecond, 1) << c.layout;
}

TEST(EngineVoice, OutOfRangeLayoutsUseTheNearestOne) {
    struct Case {
        int given, valid;
    } cases[] = {{-1, 0}, {7, 3}};
    for (const Case& c : cases) {
        EngineVoice a, b;
        // Both renders start from the same seed, so the outputs can be compared exactly. Without
        // the second seeding, voice b would continue the noise sequence where voice a stopped.
        audioNoise.seed(5);
        std::vector<float> x = render(a, running(4000.0f, 0.7f, c.given), 5000);
        audioNoise.seed(5);
        std::vector<float> y = render(b, running(4000.0f, 0.7f, c.valid), 5000);
        EXPECT_EQ(x, y) << c.given;
    }
}

TEST(EngineVoice, PulseLengthFollowsRpm) {
    audioNoise.seed(99);
    EngineVoice v;
    EngineParams p = running(6000.0f, 1.0f, 2);
    // Let the smoothed rpm reach 6000 closely before looking at a fresh pulse.
    for (int i = 0; i < 20000; i++) v.sample(p);
    int before = v.cursor;
    while (v.cursor == before) v.sample(p);
    // The newest pulse sits one slot behind the cursor. Adding 7 and masking with 7 steps back in
    // a ring of eight, so cursor 0 gives slot 7.
    const EnginePulse& fresh = v.pulses[(v.cursor + 7) & 7];
    // At 6000 rpm a pulse lasts 3.4 ms, which is 149.94 samples; the margin covers what the
    // smoothed rpm still lacks.
    EXPECT_NEAR(fresh.length, 0.0034f * 44100.0f, 0.5f);
}

TEST(EngineVoice, IgnitionCutStopsPulsesAndThrottle) {
    audioNoise.seed(99);
    EngineVoice v;
    EngineParams p = running(8000.0f, 1.0f, 0);
    render(v, p, 8000);
    p.cut = 1;
    float thrBefore = v.thr;
    // 4000 samples are about 91 ms. In that time the smoothed throttle must fall below 1% of its
    // old value although p.throttle stays at 1, and no pulse may start from the first sample on.
    for (int i = 0; i < 4000; i++) {
        int before = v.cursor;
        v.sample(p);
        ASSERT_EQ(v.cursor, before);
    }
    EXPECT_LT(v.thr, thrBefore * 0.01f);
}

TEST(EngineVoice, LouderUnderThrottleAndQuieterMuffled) {
    audioNoise.seed(99);
    EngineVoice open, closed, far;
    float openLevel = rms(render(open, running(7000.0f, 1.0f, 1), 44100), 22050);
    float closedLevel = rms(render(closed, running(7000.0f, 0.0f, 1), 44100), 22050);
    EngineParams m = running(7000.0f, 1.0f, 1);
    m.muffle = 1.0f;
    // Both windows cover the last half second, but the muffled voice gets 1.5 s to settle instead
    // of 0.5 s.
    float farLevel = rms(render(far, m, 88200), 66150);
    EXPECT_GT(openLevel, closedLevel * 1.5f);
    EXPECT_LT(farLevel, openLevel);
    EXPECT_GT(openLevel, 0.05f);
    EXPECT_LT(openLevel, 1.0f);
}

namespace {

struct RideCase {
    const char* what;
    float speed, brake, lean, offRoad, snow;
};

float rideLevel(const RideCase& c, RideModel* out = nullptr) {
    // Reseeding starts each case from the same noise, so levels can be compared between cases. The
    // rms leaves out the first of the two seconds, while the model settles.
    audioNoise.seed(99);
    RideModel r;
    std::vector<float> x(88200);
    for (float& s : x) s = r.sample(c.speed, c.brake, c.lean, c.offRoad, c.snow);
    if (out) *out = r;
    return rms(x, 44100);
}

}  // namespace

TEST(RideModel, LevelsRiseWithSpeedBrakingLeanAndVerge) {
    const float still = rideLevel({"still", 0, 0, 0, 0, 0});
    const float cruise = rideLevel({"cruise", 30, 0, 0, 0, 0});
    const float fast = rideLevel({"fast", 70, 0, 0, 0, 0});
    EXPECT_LT(still, 0.005f);  // only the faint rumble floor
    EXPECT_GT(still, 0.0f);
    EXPECT_GT(cruise, still * 3.0f);
    EXPECT_GT(fast, cruise);
    // Each of these adds a layer on top of plain cruising.
    const RideCase louder[] = {{"squeal", 30, 0.9f, 0, 0, 0},
                               {"lean scrub", 30, 0, 1.2f, 0, 0},
                               {"verge thumps", 30, 0, 0, 1, 0},
                               {"snow verge", 30, 0, 0, 0, 1}};
    for (const RideCase& c : louder) EXPECT_GT(rideLevel(c), cruise * 1.05f) << c.what;
}

TEST(RideModel, HardBrakingSquealsAtSpeedAndGrindsWhenSlow) {
    // The squeal needs speed above 12 m/s; the grit only sounds below it.
    const float squeal30 = rideLevel({"", 30, 0.9f, 0, 0, 0}) - rideLevel({"", 30, 0.0f, 0, 0, 0});
    // Subtracting the brake-free level at the same speed leaves what braking adds. At 10 m/s that
    // is the grit alone, since the squeal needs more than 12 m/s.
    const float grit10 = rideLevel({"", 10, 0.9f, 0, 0, 0}) - rideLevel({"", 10, 0.0f, 0, 0, 0});
    EXPECT_GT(squeal30, 0.005f);
    EXPECT_GT(grit10, 0.0f);
    EXPECT_LT(grit10, squeal30);
}

TEST(RideModel, ClunkStartsAtItsPitchAndGlidesDown) {
    RideModel r;
    r.startClunk(0.44f, 95.0f, 0.55f);
    audioNoise.seed(99);
    float first = r.sample(0, 0, 0, 0, 0);
    // One sample moves the phase by 95 / 44100, about 0.00215, so the phase is counted in turns,
    // not radians.
    EXPECT_NEAR(r.clunkPhase, 95.0f / 44100.0f, 1e-6f);
    EXPECT_GT(first, 0.0f);
    for (int i = 0; i < 4410; i++) r.sample(0, 0, 0, 0, 0);
    EXPECT_LT(r.clunkHz, 95.0f * 0.98f);
    EXPECT_LT(r.clunkAmp, 0.44f * 0.01f);
}

TEST(RideModel, SnowCrunchGrainsStartWhileRidingInSnow) {
    RideModel r;
    rideLevel({"", 20, 0, 0, 0, 1}, &r);
    audioNoise.seed(7);
    int starts = 0;
    float prev = r.grainLevel;
    for (int i = 0; i < 44100 * 2; i++) {
        r.sample(20, 0, 0, 0, 1);
        // A rise of more than 0.1 between neighbouring samples counts as a new grain. The limits
        // of 4 and 40 over two seconds allow 2 to 20 a second.
        if (r.grainLevel > prev + 0.1f) starts++;
        prev = r.grainLevel;
    }
    EXPECT_GE(starts, 4);   // a handful a second
    EXPECT_LE(starts, 40);
}
