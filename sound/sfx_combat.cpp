// Shove, crash and pole sounds: sine thumps, noise bursts, metallic clanks and clusters of clicks.
#include <algorithm>
#include <cmath>

#include "sound/synth.h"

namespace {
// Builds the impact sounds by layering short synthetic parts into one buffer at given offsets and
// gains. Most builders start from silence, mix their layers, then saturate where wanted and add
// reverb last, so the echo repeats the finished dry sound. All randomness comes from the caller's
// generator, which moves on with each draw; adding, removing or reordering a draw therefore
// changes the layers that follow.
constexpr float kPif = 3.14159265f;
}

// Both curves are half sine arches cut off by their time guards. Without the guard on the gain the
// sine would turn negative after 0.28 s, and raising a negative number to the power 1.5 gives NaN.
SampleBuf sShoveSwing(Rng& rng) {
    SampleBuf out = filteredNoise(
        0.3f, BandPass,
        [](float t) { return (t > 0.0f && t < 0.26f) ? 350.0f + 950.0f * std::sin(kPif * t / 0.26f) : 350.0f; }, 1.2f,
        [](float t) { return (t > 0.0f && t < 0.28f) ? std::pow(std::sin(kPif * t / 0.28f), 1.5f) : 0.0f; }, rng);
    // Low tail chopped at 28 Hz.
    mixInto(out,
            filteredNoise(0.14f, LowPass, 900.0f, 0.7f,
                          [](float t) {
                              if (!(t > 0.0f && t < 0.14f)) return 0.0f;
                              // The fraction of ph picks the half of the chop cycle: at t = 0.02
                              // ph is 0.56, so the gain drops to 0.4; at t = 0.04 ph is 1.12 and
                              // it is back to 1.
                              float ph = 28.0f * t;
                              float flutter = (ph - std::floor(ph)) >= 0.5f ? 0.4f : 1.0f;
                              return flutter * std::sin(kPif * t / 0.14f);
                          },
                          rng),
            0.02f, 0.3f);
    return out;
}

// A falling sine gives the weight, two noise bursts the slap and the modal clank the metal, which
// enters 5 ms late so that the thump leads.
SampleBuf sShoveHit(Rng& rng) {
    SampleBuf out = makeBuffer(0.7f);
    mixInto(out, oscillator(0.25f, Sine, expSweepC(95.0f, 50.0f, 0.18f), adEnvC(0.002f, 0.18f), 0.0), 0.0f, 1.0f);
    mixInto(out, filteredNoise(0.12f, LowPass, 500.0f, 0.7f, adEnvC(0.001f, 0.08f), rng), 0.0f, 0.6f);
    mixInto(out, filteredNoise(0.05f, BandPass, 1600.0f, 1.2f, adEnvC(0.0005f, 0.03f), rng), 0.0f, 0.7f);
    mixInto(out,
            modalBank({{480, 0.3f, 0.25f}, {1270, 0.25f, 0.15f}, {2210, 0.2f, 0.1f}, {3720, 0.12f, 0.07f}}, 0.3f,
                      0.0008f, rng),
            0.005f, 0.5f);
    // Rattle: the envelope draws a fresh value every sample, right after the noise draw.
    mixInto(out,
            filteredNoise(0.3f, BandPass, 2600.0f, 3.0f,
                          [&rng](float t) {
                              float u = rng.unit();
                              // The absolute sine lies between 0 and 1, so the rattle jumps
                              // between half and full envelope level but never drops out.
                              return adEnv(0.01f, 0.25f, t) * 0.5f * (1.0f + std::fabs(std::sin(u + 170.0f * t)));
                          },
                          rng),
            0.03f, 0.15f);
    saturate(out, 1.5f);
    reverb(out, 0.3f, 0.4f, 0.1f, 0.35f);
    return out;
}

SampleBuf sTakedown(Rng& rng) {
    SampleBuf out = makeBuffer(1.2f);
    SampleBuf drop = oscillator(1.1f, Sine, expSweepC(140.0f, 32.0f, 0.7f), adEnvC(0.002f, 0.9f), 0.0);
    // Only the falling sine is driven here, before mixing, so the noise and the metal partials
    // stay undistorted.
    saturate(drop, 1.8f);
    mixInto(out, drop, 0.0f, 1.0f);
    mixInto(out, filteredNoise(0.06f, HighPass, 1800.0f, 0.7f, adEnvC(0.0002f, 0.04f), rng), 0.0f, 0.7f);
    // Two partials 8 Hz apart beat against each other.
    mixInto(out,
            modalBank({{2200, 0.25f, 0.6f}, {2208, 0.15f, 0.6f}, {3410, 0.2f, 0.45f}, {5180, 0.12f, 0.3f}}, 0.7f,
                      0.0005f, rng),
            0.01f, 0.35f);
    reverb(out, 0.65f, 0.3f, 0.22f, 0.8f);
    return out;
}

SampleBuf sCrash(Rng& rng) {
    SampleBuf out = makeBuffer(1.6f);
    mixInto(out, oscillator(0.5f, Sine, expSweepC(70.0f, 35.0f, 0.35f), adEnvC(0.002f, 0.35f), 0.0), 0.0f, 1.0f);
    mixInto(out, filteredNoise(0.2f, LowPass, 1200.0f, 0.7f, adEnvC(0.001f, 0.15f), rng), 0.0f, 0.8f);
    for (int i = 0; i < 7; i++) {
        // Both draws are stored before use because C++ leaves the evaluation order of function
        // arguments open; drawing inside the call could swap pitch and offset.
        float u1 = rng.unit();
        float u2 = rng.unit();
        mixInto(out, filteredNoise(0.03f, BandPass, 1200.0f + 3300.0f * u1, 1.5f, adEnvC(0.0005f, 0.025f), rng),
                0.12f * u2, 0.5f);
    }
    for (int i = 0; i < 6; i++) {
        float u1 = rng.unit();
        float u2 = rng.unit();
        float u3 = rng.unit();
        // c is the lowest partial, d its decay and o the start. Higher partials decay faster, and
        // a draw of 0.5 for u1 gives 600 Hz with a top partial of 3420 Hz.
        float c = 300.0f + 600.0f * u1;
        float d = 0.1f + 0.15f * u2;
        float o = 0.02f + 0.68f * u3;
        SampleBuf clank =
            modalBank({{c, 1.0f, d}, {2.4f * c, 0.6f, 0.7f * d}, {3.9f * c, 0.4f, 0.5f * d}, {5.7f * c, 0.2f, 0.3f * d}},
                      1.1f * d, 0.0006f, rng);
        // Gains fall with the index and not with the start time: 0.35 for the first clank, about
        // 0.13 for the sixth, wherever o places it.
        mixInto(out, clank, o, 0.35f - 0.04375f * static_cast<float>(i));
    }
    // Scrape: slowly wandering noise makes the slide flutter.
    auto scrapeEnv = [&rng, s = 0.0f](float t) mutable {
        float v = rng.signedUnit();
        // s follows the raw draws by 1% per sample and lives inside the lambda, so it keeps its
        // value from one envelope call to the next. The 0.4 below keeps the scrape audible when s
        // passes through zero.
        s = s + (v - s) * 0.01f;
        return adEnv(0.05f, 1.1f, t) * (2.0f * std::fabs(s) + 0.4f);
    };
    mixInto(out, filteredNoise(1.3f, BandPass, 2200.0f, 2.0f, scrapeEnv, rng), 0.1f, 0.25f);
    mixInto(out, filteredNoise(1.3f, LowPass, 500.0f, 0.7f, adEnvC(0.05f, 1.0f), rng), 0.1f, 0.2f);
    for (int i = 0; i < 20; i++) {
        float u1 = rng.unit();
        float u2 = rng.unit();
        mixInto(out, click(0.2f + 0.4f * u2, 0.001f, 5000.0f, rng), 0.05f + 0.55f * u1, 0.3f);
    }
    saturate(out, 1.4f);
    reverb(out, 0.5f, 0.35f, 0.16f, 0.7f);
    return out;
}

// One half sine arch of 0.32 s steers everything: the band centre as a power of 5, the main gain
// squared and the low layer directly. Halfway up, at s = 0.5, the centre is about 1565 Hz, so the
// climb is even in pitch, not in Hz.
SampleBuf sWhackSwing(Rng& rng) {
    auto s = [](float t) { return (t > 0.0f && t < 0.32f) ? std::sin(kPif * t / 0.32f) : 0.0f; };
    // The band climbs from 700 Hz to 3.5 kHz at 0.16 s and returns.
    SampleBuf out = filteredNoise(
        0.36f, BandPass, [s](float t) { return 700.0f * std::pow(5.0f, s(t)); }, 2.5f,
        [s](float t) {
            float v = s(t);
            return v * v;
        },
        rng);
    mixInto(out, filteredNoise(0.36f, LowPass, 400.0f, 0.7f, s, rng), 0.0f, 0.25f);
    return out;
}

// The knock and click sound at once, the ringing bar follows after 2 ms and the spring after 40
// ms, by which time the short knock has mostly faded.
SampleBuf sBonk(Rng& rng) {
    SampleBuf out = makeBuffer(1.1f);
    mixInto(out,
            modalBank({{420, 0.8f, 0.07f}, {980, 0.5f, 0.05f}, {1720, 0.35f, 0.035f}, {2650, 0.2f, 0.025f}}, 0.1f,
                      0.0006f, rng),
            0.0f, 1.0f);
    mixInto(out, click(1.0f, 0.003f, 2000.0f, rng), 0.0f, 0.5f);
    mixInto(out, barTone(620.0f, 0.9f, rng, 0.0008f), 0.002f, 0.55f);
    mixInto(out, boing(92.0f, 450.0f, 0.8f, rng), 0.04f, 0.5f);
    reverb(out, 0.35f, 0.35f, 0.1f, 0.4f);
    return out;
}

// The narrow 3 kHz noise starts 30 ms after the contact, so it is heard as a slide following the
// grip.
SampleBuf sPoleGrab(Rng& rng) {
    SampleBuf out = makeBuffer(0.5f);
    mixInto(out, barTone(780.0f, 0.35f, rng, 0.0015f), 0.0f, 0.55f);
    mixInto(out, filteredNoise(0.04f, BandPass, 1200.0f, 1.0f, adEnvC(0.0005f, 0.025f), rng), 0.0f, 0.6f);
    mixInto(out, filteredNoise(0.12f, BandPass, 3000.0f, 4.0f, adEnvC(0.01f, 0.1f), rng), 0.03f, 0.15f);
    reverb(out, 0.3f, 0.4f, 0.08f, 0.3f);
    return out;
}

SampleBuf sPoleSnap(Rng& rng) {
    SampleBuf out = makeBuffer(0.9f);
    // Splinters: ten ever weaker clicks about 4.5 ms apart.
    for (int i = 0; i < 10; i++) {
        float u = rng.unit();
        float fi = static_cast<float>(i);
        // The jitter of up to 2 ms is shorter than the 4.5 ms step, so the clicks stay in order.
        // The last one starts near 41 ms with strength 0.37.
        mixInto(out, click(1.0f - 0.07f * fi, 0.0015f, 1500.0f, rng), 0.002f * u + 0.0045f * fi, 1.0f);
    }
    mixInto(out, filteredNoise(0.08f, BandPass, 2500.0f, 1.0f, adEnvC(0.0002f, 0.06f), rng), 0.0f, 0.7f);
    mixInto(out, oscillator(0.12f, Sine, expSweepC(130.0f, 70.0f, 0.1f), adEnvC(0.001f, 0.1f), 0.0), 0.0f, 0.5f);
    static const float pieceAt[4] = {0.12f, 0.24f, 0.31f, 0.45f};
    for (int j = 0; j < 4; j++) {
        float u = rng.unit();
        // The falling pieces get random pitches but fixed times; their gains drop from 0.3 to
        // 0.138, and the last ends at 0.7 s, inside the 0.9 s buffer.
        mixInto(out, barTone(900.0f + 1100.0f * u, 0.25f, rng, 0.0008f), pieceAt[j],
                0.3f - 0.054f * static_cast<float>(j));
    }
    for (int k = 0; k < 12; k++) {
        float u1 = rng.unit();
        float u2 = rng.unit();
        mixInto(out, click(0.2f + 0.3f * u2, 0.001f, 3500.0f, rng), 0.02f + 0.33f * u1, 0.3f);
    }
    reverb(out, 0.35f, 0.35f, 0.1f, 0.4f);
    return out;
}
