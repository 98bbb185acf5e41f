// Pickup, boost and ring sounds: bright D-major chimes and arpeggios over swooshes and thumps.
#include <algorithm>
#include <cmath>

#include "sound/synth.h"

namespace {
// Builds the pickup and boost sounds by mixing tuned chimes over noise sweeps and low thumps. Each
// builder fills a silent buffer layer by layer, then softens the highs and adds reverb. Where
// saturation is used it comes before the softening, so the harsh overtones it creates are cut as
// well. The caller's generator supplies noise, start phases and scatter, and the order of the
// draws shapes the result.
constexpr float kPif = 3.14159265f;
}

// A sine sweep and a quiet triangle an octave above it lead into two chimes, A5 and then D6 50 ms
// later, so the pickup ends on the keynote.
SampleBuf sNitroOrb(Rng& rng) {
    SampleBuf out = makeBuffer(0.8f);
    mixInto(out, swoosh(0.2f, 450.0f, 2600.0f, rng), 0.0f, 0.22f);
    mixInto(out, oscillator(0.14f, Sine, expSweepC(300.0f, 760.0f, 0.12f), adEnvC(0.006f, 0.12f), 0.0), 0.0f, 0.42f);
    mixInto(out, oscillator(0.14f, Triangle, expSweepC(600.0f, 1520.0f, 0.12f), adEnvC(0.006f, 0.1f), 0.0), 0.0f, 0.08f);
    mixInto(out, chimeTone(880.0f, 0.42f, rng, 0.0018f), 0.05f, 0.5f);
    mixInto(out, chimeTone(1174.66f, 0.5f, rng, 0.0018f), 0.1f, 0.55f);
    for (float f : {1174.66f, 1479.98f}) {
        // A random start phase for each sustained sine keeps the two from rising in step at the
        // same instant.
        float u = rng.unit();
        mixInto(out, oscillator(0.6f, Sine, f, adEnvC(0.02f, 0.5f), u), 0.1f, 0.045f);
    }
    soften(out, 7500.0f);
    reverb(out, 0.45f, 0.35f, 0.16f, 0.45f);
    return out;
}

SampleBuf sItemBox(Rng& rng) {
    SampleBuf out = makeBuffer(1.0f);
    // Wooden knock.
    mixInto(out, modalBank({{190, 0.8f, 0.08f}, {470, 0.4f, 0.05f}, {1100, 0.12f, 0.03f}}, 0.12f, 0.002f, rng), 0.0f,
            0.7f);
    mixInto(out, filteredNoise(0.09f, LowPass, expSweepC(2200.0f, 500.0f, 0.08f), 0.7f, adEnvC(0.002f, 0.07f), rng),
            0.0f, 0.35f);
    static const float arp[5] = {587.33f, 739.99f, 880.0f, 987.77f, 1174.66f};
    for (int i = 0; i < 5; i++) {
        float fi = static_cast<float>(i);
        // The notes start 42 ms apart and grow from 0.26 to 0.34 in gain. The last starts at 0.228
        // s, just ahead of the chord at 0.3 s.
        mixInto(out, chimeTone(arp[i], 0.16f, rng, 0.0012f), 0.06f + 0.042f * fi, 0.26f + 0.02f * fi);
    }
    // Sparkle chord.
    mixInto(out, chimeTone(880.0f, 0.75f, rng, 0.0018f), 0.3f, 0.42f);
    mixInto(out, chimeTone(1174.66f, 0.85f, rng, 0.0018f), 0.3f, 0.5f);
    // The third of the chord enters 40 ms late and quieter, so it colours the chord without
    // covering the other two notes.
    mixInto(out, chimeTone(1479.98f, 0.6f, rng, 0.0018f), 0.34f, 0.2f);
    mixInto(out, swoosh(0.25f, 900.0f, 3500.0f, rng), 0.27f, 0.1f);
    soften(out, 7000.0f);
    reverb(out, 0.5f, 0.35f, 0.17f, 0.5f);
    return out;
}

// A bright burst and a falling thump mark the ignition and cover the gap before the roar. The
// roar's cut-off curve runs from time zero, so when the sound opens at 0.12 s it is already near
// 1050 Hz; it peaks at about 0.3 s.
SampleBuf sNitroFire(Rng& rng) {
    SampleBuf out = makeBuffer(1.1f);
    mixInto(out, filteredNoise(0.12f, BandPass, 2400.0f, 0.8f, adEnvC(0.002f, 0.1f), rng), 0.0f, 0.22f);
    mixInto(out, oscillator(0.4f, Sine, expSweepC(85.0f, 40.0f, 0.35f), adEnvC(0.004f, 0.35f), 0.0), 0.0f, 0.9f);
    mixInto(out, filteredNoise(0.3f, LowPass, 380.0f, 0.7f, adEnvC(0.002f, 0.25f), rng), 0.0f, 0.4f);
    // Flame roar: silent for 0.12 s, then a cut-off that rises to ~1.3 kHz and sinks again.
    mixInto(out,
            filteredNoise(
                1.0f, LowPass,
                [](float t) { return 250.0f + 1800.0f * (1.0f - std::exp(-6.0f * t)) * std::exp(-1.2f * t); }, 0.8f,
                [](float t) { return adEnv(0.0001f, 0.85f, t - 0.12f); }, rng),
            0.0f, 0.55f);
    soften(out, 6000.0f);
    reverb(out, 0.3f, 0.4f, 0.1f, 0.35f);
    return out;
}

SampleBuf sBoostPad(Rng& rng) {
    SampleBuf out = makeBuffer(0.8f);
    mixInto(out, oscillator(0.2f, Sine, expSweepC(120.0f, 55.0f, 0.16f), adEnvC(0.003f, 0.16f), 0.0), 0.0f, 0.7f);
    // Rising chord: D3 and A3, each doubled slightly flat and sharp, while the filter opens.
    for (float f : {146.83f, 220.0f}) {
        for (float m : {0.995f, 1.005f}) {
            // Every one of the four voices draws its own phase, so the detuned pairs do not start
            // aligned. The D3 pair lies at 146.1 and 147.6 Hz and beats about 1.5 times a second.
            float u = rng.unit();
            SampleBuf voice =
                oscillator(0.5f, Saw, [f, m](float t) { return f * m * (1.0f + 0.35f * t); }, adEnvC(0.01f, 0.4f), u);
            // The opening filter is applied per voice before mixing, which leaves the thump
            // already in out untouched.
            filterBuffer(voice, LowPass, expSweepC(500.0f, 2600.0f, 0.4f), 1.1f);
            mixInto(out, voice, 0.0f, 0.14f);
        }
    }
    mixInto(out, swoosh(0.55f, 300.0f, 3200.0f, rng), 0.02f, 0.45f);
    saturate(out, 1.2f);
    soften(out, 8000.0f);
    reverb(out, 0.35f, 0.4f, 0.1f, 0.35f);
    return out;
}

SampleBuf sIceRing(Rng& rng) {
    SampleBuf out = makeBuffer(1.8f);
    mixInto(out, swoosh(0.5f, 500.0f, 3500.0f, rng), 0.0f, 0.4f);
    mixInto(out, oscillator(0.5f, Sine, expSweepC(70.0f, 42.0f, 0.4f), adEnvC(0.01f, 0.4f), 0.0), 0.0f, 0.45f);
    // Ice crackles: later ones in the 0.15 s window are quieter.
    for (int i = 0; i < 12; i++) {
        float u1 = rng.unit();
        float u2 = rng.unit();
        // The start time also sets the loudness: at the end of the window, 0.15 s, the factor is
        // still 0.25, so no crackle is lost.
        float o = 0.15f * u1;
        mixInto(out, click((0.2f + 0.4f * u2) * (1.0f - o / 0.2f), 0.0008f, 4000.0f, rng), o, 0.15f);
    }
    // Glass cascade falling from E7 through the D-major pentatonic notes.
    static const float notes[7] = {1174.66f, 1318.51f, 1479.98f, 1760.0f, 1975.54f, 2349.32f, 2637.02f};
    for (int i = 0; i < 12; i++) {
        float v = rng.signedUnit();
        // The index falls by one for about every two chimes, shaken by v. For i = 5 and v = 0.2
        // the sum 2.7 truncates to 2, giving note 4. The clamp catches sums that would leave the
        // table.
        int k = std::clamp(6 - static_cast<int>(std::trunc(v + 0.5f * static_cast<float>(i))), 0, 6);
        float u2 = rng.unit();
        float g = 0.091f + 0.039f * u2;
        float u3 = rng.unit();
        float o = 0.03f + 0.03f * static_cast<float>(i) + 0.01f * u3;
        float u4 = rng.unit();
        float e = 0.5f + 0.5f * u4;
        // d is the base of five partials. The second, 0.35% higher, beats with the first, and the
        // top one reaches about 20.8 kHz for the highest note, still below half of 44100 Hz.
        float d = notes[k];
        SampleBuf chime = modalBank(
            {{d, 1.0f, e}, {1.0035f * d, 0.6f, e}, {2.61f * d, 0.35f, 0.45f * e}, {4.93f * d, 0.18f, 0.25f * e},
             {7.9f * d, 0.08f, 0.15f * e}},
            1.05f * e, 0.0003f, rng);
        mixInto(out, chime, o, g);
    }
    // Shimmer pad.
    for (float f : {587.33f, 880.0f, 1174.66f, 1479.98f}) {
        for (float m : {0.997f, 1.003f}) {
            float u = rng.unit();
            // Eight quiet sines form four detuned pairs; the 880 Hz pair beats about five times a
            // second, which makes the pad shimmer.
            mixInto(out, oscillator(1.3f, Sine, f * m, adEnvC(0.1f, 1.1f), u), 0.05f, 0.045f);
        }
    }
    soften(out, 8000.0f);
    reverb(out, 0.8f, 0.25f, 0.28f, 0.9f);
    return out;
}

// The guard in the cut-off curve matters because the roar outlasts the 0.7 s arch: beyond it the
// sine turns negative and would pull the cut-off below zero.
SampleBuf sFireRing(Rng& rng) {
    SampleBuf out = makeBuffer(1.4f);
    // Roar whose cut-off swells to 1.6 kHz at 0.35 s and falls back.
    mixInto(out,
            filteredNoise(
                1.2f, LowPass,
                [](float t) { return (t > 0.0f && t < 0.7f) ? 300.0f + 1300.0f * std::sin(kPif * t / 0.7f) : 300.0f; },
                0.8f, adEnvC(0.04f, 0.9f), rng),
            0.0f, 0.9f);
    // Crackles crowded toward the start.
    for (int i = 0; i < 22; i++) {
        float u1 = rng.unit();
        float u2 = rng.unit();
        // The exponent 1.4 bends even draws toward the start: 0.5 lands at about 0.34 s instead of
        // 0.45 s.
        float o = 0.9f * std::pow(u1, 1.4f);
        mixInto(out, click(0.15f + 0.35f * u2, 0.0015f, 2000.0f, rng), o, 0.3f);
    }
    mixInto(out, oscillator(0.5f, Sine, expSweepC(60.0f, 40.0f, 0.4f), adEnvC(0.01f, 0.4f), 0.0), 0.0f, 0.55f);
    saturate(out, 1.3f);
    soften(out, 6000.0f);
    reverb(out, 0.55f, 0.35f, 0.14f, 0.6f);
    return out;
}
