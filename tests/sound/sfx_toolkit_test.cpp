// Synthesis blocks on small inputs where their formulas give exact or near-exact answers.
#include <gtest/gtest.h>

#include <cmath>

#include "sound/synth.h"

namespace {

constexpr double kPi = 3.14159265358979;

Rng seeded(uint32_t s) {
    Rng r;
    r.state = s;
    return r;
}

}  // namespace

TEST(SynthRng, FollowsTheLcgAndScalesTheHighBits) {
    Rng r = seeded(0);
    const uint32_t states[3] = {1013904223u, 1196435762u, 3519870697u};
    for (uint32_t s : states) {
        float u = r.unit();
        EXPECT_EQ(r.state, s);
        EXPECT_EQ(u, static_cast<float>(s >> 8) / 16777216.0f);
    }
    Rng a = seeded(0);
    EXPECT_EQ(a.signedUnit(), static_cast<float>(1013904223u >> 8) / 8388608.0f - 1.0f);
    Rng hi = seeded(0xFFFFFFFFu);
    for (int i = 0; i < 1000; i++) {
        float u = hi.unit(), v = hi.signedUnit();
        ASSERT_TRUE(u >= 0.0f && u < 1.0f);
        ASSERT_TRUE(v >= -1.0f && v < 1.0f);
    }
}

TEST(SynthBuffers, MakeBufferTruncatesTheSinglePrecisionProduct) {
    EXPECT_EQ(makeBuffer(0.0f).size(), 1u);
    EXPECT_EQ(makeBuffer(1.0f).size(), 44101u);
    EXPECT_EQ(makeBuffer(0.26f).size(), 11467u);
    // 1.3f × 44100 rounds to just below 57330 in float: one sample fewer than in double precision.
    EXPECT_EQ(makeBuffer(1.3f).size(), 57330u);
}

TEST(SynthBuffers, MixIntoOffsetsGrowsAndClampsNegativeOffsets) {
    SampleBuf dst(4, 1.0f);
    mixInto(dst, {1.0f, 2.0f}, -0.5f, 0.5f);
    EXPECT_EQ(dst, (SampleBuf{1.5f, 2.0f, 1.0f, 1.0f}));
    // Offset of 3 samples with a source reaching past the end: the destination grows, zero-filled.
    SampleBuf d2(4, 0.0f);
    mixInto(d2, {1.0f, 1.0f, 1.0f}, 3.0f / 44100.0f + 1e-7f, 2.0f);
    EXPECT_EQ(d2, (SampleBuf{0, 0, 0, 2, 2, 2}));
}

TEST(SynthCurves, SharedShapes) {
    struct Case {
        float a, T, t, want;
    } env[] = {{0.01f, 1.0f, -0.1f, 0.0f}, {0.01f, 1.0f, 0.0f, 0.0f}, {0.01f, 1.0f, 0.005f, 0.5f},
               {0.01f, 1.0f, 0.01f, 1.0f}, {0.01f, 1.0f, 1.01f, 0.001001f}, {0.0f, 2.0f, 1.0f, 0.0316221f}};
    for (const Case& c : env) EXPECT_NEAR(adEnv(c.a, c.T, c.t), c.want, 1e-5f) << c.t;
    EXPECT_FLOAT_EQ(expSweep(100, 400, 1, -1), 100);
    EXPECT_FLOAT_EQ(expSweep(100, 400, 1, 0.5f), 200);
    EXPECT_FLOAT_EQ(expSweep(100, 400, 1, 3), 400);
}

TEST(SynthOscillator, WaveShapesAndBandLimitedSteps) {
    // 441 Hz: exactly 100 samples per cycle, so sample i sits at phase i/100.
    SampleBuf s = oscillator(0.01f, Sine, 441.0f, 1.0f, 0.0);
    for (int i : {0, 10, 25, 60, 99}) EXPECT_NEAR(s[i], std::sin(2 * kPi * i / 100.0), 1e-5) << i;
    SampleBuf tri = oscillator(0.01f, Triangle, 441.0f, 0.5f, 0.25);
    EXPECT_NEAR(tri[0], 0.0f, 1e-6f);    // phase 0.25
    EXPECT_NEAR(tri[25], 0.5f, 1e-5f);   // phase 0.5: peak, times the envelope
    EXPECT_NEAR(tri[50], 0.0f, 1e-5f);
    SampleBuf saw = oscillator(0.01f, Saw, 441.0f, 1.0f, 0.0);
    EXPECT_NEAR(saw[50], 0.0f, 1e-5f);   // 2p - 1 away from the step
    EXPECT_NEAR(saw[25], -0.5f, 1e-5f);
    EXPECT_NEAR(saw[0], 0.0f, 1e-5f);    // the step itself is smoothed: 2p - 1 - (-1) at p = 0
    SampleBuf sq = oscillator(0.01f, Square, 441.0f, 1.0f, 0.0);
    EXPECT_NEAR(sq[25], 1.0f, 1e-5f);
    EXPECT_NEAR(sq[75], -1.0f, 1e-5f);
    EXPECT_NEAR(sq[50], 0.0f, 1e-5f);    // falling edge at p = 0.5 smoothed to its midpoint
    // blep: -1 at the start of a cycle, +1 approaching its end, 0 between.
    EXPECT_DOUBLE_EQ(blep(0.0, 0.01), -1.0);
    EXPECT_DOUBLE_EQ(blep(0.5, 0.01), 0.0);
    EXPECT_NEAR(blep(0.995, 0.01), 0.25, 1e-9);
    // The envelope multiplies, and a curve frequency is followed: 0 Hz holds the start phase.
    SampleBuf held = oscillator(0.001f, Sine, 0.0f, [](float t) { return t * 1000.0f; }, 0.25);
    ASSERT_EQ(held.size(), 45u);
    EXPECT_NEAR(held.back(), 44.0f / 44.1f, 1e-5f);
}

TEST(SynthFilter, ResponsesAndCutoffClamp) {
    // Band-pass has unity gain at its centre; low-pass passes DC; high-pass removes it.
    SampleBuf tone = oscillator(0.5f, Sine, 1000.0f, 1.0f, 0.0);
    SampleBuf bp = tone;
    filterBuffer(bp, BandPass, 1000.0f, 2.0f);
    float peak = 0;
    for (size_t i = bp.size() / 2; i < bp.size(); i++) peak = std::max(peak, std::fabs(bp[i]));
    EXPECT_NEAR(peak, 1.0f, 0.01f);
    SampleBuf dc(4410, 1.0f), hp = dc;
    filterBuffer(dc, LowPass, 200.0f, 0.7f);
    filterBuffer(hp, HighPass, 200.0f, 0.7f);
    EXPECT_NEAR(dc.back(), 1.0f, 1e-4f);
    EXPECT_NEAR(hp.back(), 0.0f, 1e-4f);
    SampleBuf hi = oscillator(0.2f, Sine, 10000.0f, 1.0f, 0.0);
    filterBuffer(hi, LowPass, 300.0f, 0.7f);
    float hiPeak = 0;
    for (size_t i = hi.size() / 2; i < hi.size(); i++) hiPeak = std::max(hiPeak, std::fabs(hi[i]));
    EXPECT_LT(hiPeak, 0.002f);
    // Out-of-range cut-offs are used as 20 Hz and 19845 Hz.
    struct Case {
        float asked, used;
    } clamps[] = {{5.0f, 20.0f}, {30000.0f, 19845.0f}, {-100.0f, 20.0f}};
    for (const Case& c : clamps) {
        Rng r1 = seeded(7), r2 = seeded(7);
        EXPECT_EQ(filteredNoise(0.01f, BandPass, c.asked, 1.0f, 1.0f, r1),
                  filteredNoise(0.01f, BandPass, c.used, 1.0f, 1.0f, r2));
    }
}

TEST(SynthNoise, DrawsOneValuePerSampleBeforeTheEnvelope) {
    Rng r = seeded(3), ref = seeded(3);
    // The envelope sees the generator after that sample's noise draw.
    std::vector<uint32_t> seen;
    SampleBuf b = filteredNoise(0.001f, LowPass, 1000.0f, 0.7f,
                                [&](float) {
                                    seen.push_back(r.state);
                                    return 1.0f;
                                },
                                r);
    ASSERT_EQ(seen.size(), b.size());
    for (uint32_t s : seen) {
        ref.next();
        EXPECT_EQ(s, ref.state);
    }
}

TEST(SynthModal, SkipsInaudiblePartialsWithoutDrawing) {
    Rng a = seeded(11), b = seeded(11);
    SampleBuf with = modalBank({{0, 1, 1}, {440, 0.5f, 0.2f}, {20000, 1, 1}, {880, 0.3f, 0.1f}}, 0.3f, 0.001f, a);
    SampleBuf without = modalBank({{440, 0.5f, 0.2f}, {880, 0.3f, 0.1f}}, 0.3f, 0.001f, b);
    EXPECT_EQ(with, without);
    EXPECT_EQ(a.state, b.state);
}

TEST(SynthModal, PartialDecaysSixtyDecibelsOverItsT60) {
    Rng r = seeded(5);
    // 441 Hz: 100 samples a cycle, so the peak over one cycle tracks the amplitude.
    SampleBuf b = modalBank({{441, 1.0f, 0.5f}}, 0.6f, 0.0001f, r);
    auto cyclePeak = [&](size_t at) {
        float p = 0;
        for (size_t i = at; i < at + 100; i++) p = std::max(p, std::fabs(b[i]));
        return p;
    };
    EXPECT_NEAR(cyclePeak(441), 1.0f * std::pow(0.001f, 0.01f / 0.5f), 0.01f);
    EXPECT_NEAR(cyclePeak(22050) / cyclePeak(441), std::pow(0.001f, 0.49f / 0.5f), 2e-4f);
    // The partial stops below 1e-5; 0.6 s is past 60 dB, but not yet past 100 dB.
    EXPECT_NE(b.back(), 0.0f);
}

TEST(SynthModal, PresetLengthsFollowTheirDecay) {
    Rng r = seeded(1);
    EXPECT_EQ(metalTone(1000, 0.5f, r).size(), makeBuffer(1.1f * 0.5f).size());
    EXPECT_EQ(bellTone(1000, 1.0f, r).size(), makeBuffer(1.3f).size());
    EXPECT_EQ(barTone(1000, 1.0f, r, 0.001f).size(), makeBuffer(1.05f).size());
    EXPECT_EQ(chimeTone(1000, 0.4f, r, 0.001f).size(), makeBuffer(1.1f * 0.4f).size());
}

TEST(SynthProcess, SaturateKeepsFullScale) {
    SampleBuf b = {1.0f, -1.0f, 0.5f, 0.0f};
    saturate(b, 2.0f);
    EXPECT_FLOAT_EQ(b[0], 1.0f);
    EXPECT_FLOAT_EQ(b[1], -1.0f);
    EXPECT_FLOAT_EQ(b[2], std::tanh(1.0f) / std::tanh(2.0f));
    EXPECT_EQ(b[3], 0.0f);
}

TEST(SynthProcess, ReverbFirstEchoArrivesAfterTheShortestComb) {
    SampleBuf b(1, 1.0f);
    reverb(b, 0.5f, 0.5f, 1.0f, 0.1f);
    ASSERT_EQ(b.size(), 1u + 4410u);
    EXPECT_EQ(b[0], 1.0f);  // the dry signal stays at full level
    for (size_t i = 1; i < 1116; i++) ASSERT_EQ(b[i], 0.0f) << i;
    // The 1116-sample comb returns 0.015 of the input, passed unchanged in sign by four all-passes, × 3.
    EXPECT_FLOAT_EQ(b[1116], 0.045f);
    SampleBuf dry(100, 0.25f), wet0 = dry;
    reverb(wet0, 0.9f, 0.2f, 0.0f, 0.0f);
    EXPECT_EQ(wet0, dry);
}

TEST(SynthFinalize, NormalisesTrimsAndFades) {
    SampleBuf zero(1000, 0.0f);
    finalizeSound(zero);
    EXPECT_EQ(zero, SampleBuf(64, 0.0f));

    SampleBuf flat(100, 0.5f);
    finalizeSound(flat);
    ASSERT_EQ(flat.size(), 100u);
    EXPECT_FLOAT_EQ(flat[0], 0.99f);  // faded over all 100 samples
    EXPECT_FLOAT_EQ(flat[50], 0.49f);
    EXPECT_EQ(flat[99], 0.0f);

    // A quiet tail below 8e-4 of the peak is cut; 400 loud samples stay and their last 352 fade.
    SampleBuf tail(400, -2.0f);
    tail.resize(5000, 1e-3f);
    finalizeSound(tail);
    ASSERT_EQ(tail.size(), 400u);
    EXPECT_FLOAT_EQ(tail[0], -1.0f);
    EXPECT_FLOAT_EQ(tail[47], -1.0f);
    EXPECT_FLOAT_EQ(tail[48], -351.0f / 352.0f);
    EXPECT_EQ(tail[399], 0.0f);
}

TEST(SynthPieces, ClickSwooshAndInstrumentsDrawOnlyWhatTheyOwn) {
    // boing and bubble take a generator but never draw from it.
    Rng r = seeded(42);
    SampleBuf bo = boing(92, 450, 0.8f, r);
    SampleBuf bu = bubble(400, 0.05f, r);
    EXPECT_EQ(r.state, 42u);
    EXPECT_EQ(bo.size(), makeBuffer(0.8f).size());
    EXPECT_EQ(bu.size(), makeBuffer(0.05f).size());
    // click and swoosh draw one noise value per sample.
    Rng c = seeded(1), ref = seeded(1);
    SampleBuf ck = click(1, 0.004f, 1500, c);
    for (size_t i = 0; i < ck.size(); i++) ref.next();
    EXPECT_EQ(c.state, ref.state);
    SampleBuf sw = swoosh(0.2f, 450, 2600, c);
    EXPECT_EQ(sw.front(), 0.0f);  // sin(0)^1.6
    // quackVoice draws twice per sample: jitter, then breath.
    Rng q = seeded(9), qref = seeded(9);
    SampleBuf qv = quackVoice(1.0f, q);
    ASSERT_EQ(qv.size(), 11467u);
    for (size_t i = 0; i < 2 * qv.size(); i++) qref.next();
    EXPECT_EQ(q.state, qref.state);
    EXPECT_NEAR(qv.back(), 0.0f, 1e-6f);  // the release has closed by 0.26 s
}

TEST(SynthInstruments, LengthsOfTheSharedInstruments) {
    Rng r = seeded(2);
    EXPECT_EQ(explosion(0.5f, r).size(), makeBuffer(1.7f).size() + static_cast<size_t>(1.2f * 44100.0f));
    EXPECT_EQ(brass(392, 0.09f, r, 0.9f).size(), makeBuffer(0.49f).size());
    EXPECT_EQ(brass(392, 1.9f, r, 0.9f).size(), makeBuffer(2.3f).size());
    EXPECT_EQ(timpani(65.41f, r).size(), makeBuffer(1.6f).size());
    EXPECT_EQ(crashCym(2.4f, r).size(), makeBuffer(2.4f).size());
}

TEST(SynthInstruments, BrassHoldsThenReleases) {
    // A long note keeps its level through the hold and falls after it.
    Rng r = seeded(4);
    SampleBuf b = brass(220, 1.0f, r, 1.0f);
    auto rms = [&](float from, float to) {
        double e = 0;
        size_t a = static_cast<size_t>(from * 44100), z = static_cast<size_t>(to * 44100);
        for (size_t i = a; i < z; i++) e += b[i] * b[i];
        return std::sqrt(e / static_cast<double>(z - a));
    };
    EXPECT_NEAR(rms(0.7f, 0.8f) / rms(0.4f, 0.5f), 1.0, 0.2);
    EXPECT_LT(rms(1.3f, 1.39f), 0.2 * rms(0.8f, 0.9f));
}

namespace {

// Power of `b` at `hz` over samples [from, from + count), Hann-windowed (Goertzel).
double powerAt(const SampleBuf& b, double hz, size_t from, size_t count) {
    double w = 2 * kPi * hz / 44100.0, c = 2 * std::cos(w), s1 = 0, s2 = 0;
    for (size_t i = from; i < from + count && i < b.size(); i++) {
        double win = 0.5 - 0.5 * std::cos(2 * kPi * static_cast<double>(i - from) / static_cast<double>(count));
        double s0 = b[i] * win + c * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    return s1 * s1 + s2 * s2 - c * s1 * s2;
}

}  // namespace

TEST(SynthInstruments, TimpaniRingsOnItsFourPartials) {
    Rng r = seeded(8);
    SampleBuf b = timpani(65.41f, r);
    const size_t from = 441, count = 22050;  // half a second after the first 10 ms
    for (double hz : {65.41, 98.115, 130.166, 159.6}) {
        for (double off : {81.0, 114.0, 145.0, 175.0}) {
            EXPECT_GT(powerAt(b, hz, from, count), 20 * powerAt(b, off, from, count)) << hz << " vs " << off;
        }
    }
}

TEST(SynthInstruments, BubbleRisesThirtyFivePercent) {
    Rng r = seeded(1);
    SampleBuf b = bubble(400, 0.05f, r);
    std::vector<size_t> ups;
    for (size_t i = 1; i < b.size(); i++)
        if (b[i - 1] < 0 && b[i] >= 0) ups.push_back(i);
    ASSERT_GE(ups.size(), 4u);
    // The first cycle is near 400 Hz, the last near 540 Hz.
    EXPECT_NEAR(44100.0 / static_cast<double>(ups[1] - ups[0]), 410.0, 12.0);
    EXPECT_NEAR(44100.0 / static_cast<double>(ups.back() - ups[ups.size() - 2]), 535.0, 12.0);
}
