// Item and duck sounds: slicks, shockwave, EMP, the golden duck, the duck block and the decoy box.
#include <algorithm>
#include <cmath>

#include "sound/synth.h"

namespace {
// Builds the item and duck sounds from filtered noise, swept sines, bubbles, clicks and ready-made
// voices such as the quack and the explosion. Layers are rendered separately and then mixed at an
// offset and gain, so a layer can be filtered or saturated alone before it joins the rest. The
// shared generator is advanced by helpers, by loops and even by a curve that runs per sample, so
// the order of these steps is part of the result.
constexpr float kPif = 3.14159265f;

// Bubbles of a slick: four draws each, in the order gain, offset, length, frequency.
void addBubbles(SampleBuf& out, int count, float spread, float minLen, float lenRange, float minHz, Rng& rng,
                float firstAt) {
    for (int i = 0; i < count; i++) {
        // All four values are drawn before the bubble itself uses the generator. Moving one past
        // that call would change this bubble and those after it.
        float u1 = rng.unit();
        float u2 = rng.unit();
        float u3 = rng.unit();
        float u4 = rng.unit();
        float gain = 0.2f + 0.25f * u1;
        // With the arguments of the small slick, firstAt 0.02 and spread 0.43, a draw of 0.5
        // starts the bubble at 0.235 s.
        float offset = firstAt + spread * u2;
        float length = minLen + lenRange * u3;
        float base = minHz + 450.0f * u4;
        mixInto(out, bubble(base, length, rng), offset, gain);
    }
}
}  // namespace

SampleBuf sQuack(Rng& rng) {
    SampleBuf out = quackVoice(1.0f, rng);
    reverb(out, 0.3f, 0.4f, 0.08f, 0.25f);
    return out;
}

// Seven bubbles follow the splat. The latest starts by 0.45 s and lasts at most 0.06 s, so the set
// fits the 0.7 s buffer.
SampleBuf sOil(Rng& rng) {
    SampleBuf out = makeBuffer(0.7f);
    mixInto(out, filteredNoise(0.2f, LowPass, expSweepC(1800.0f, 300.0f, 0.15f), 0.7f, adEnvC(0.002f, 0.15f), rng),
            0.0f, 0.7f);
    addBubbles(out, 7, 0.43f, 0.025f, 0.035f, 250.0f, rng, 0.02f);
    return out;
}

// Two splats 0.25 s apart, the second duller and softer, make the spill larger; sixteen bubbles
// then spread over almost 0.9 s.
SampleBuf sMegaSlick(Rng& rng) {
    SampleBuf out = makeBuffer(1.2f);
    mixInto(out, filteredNoise(0.5f, LowPass, expSweepC(2500.0f, 250.0f, 0.4f), 0.7f, adEnvC(0.003f, 0.4f), rng), 0.0f,
            1.0f);
    mixInto(out, filteredNoise(0.4f, LowPass, expSweepC(1600.0f, 250.0f, 0.3f), 0.7f, adEnvC(0.003f, 0.3f), rng),
            0.25f, 0.6f);
    addBubbles(out, 16, 0.87f, 0.03f, 0.04f, 200.0f, rng, 0.03f);
    reverb(out, 0.4f, 0.4f, 0.1f, 0.4f);
    return out;
}

SampleBuf sShockwave(Rng& rng) {
    SampleBuf out = makeBuffer(2.2f);
    SampleBuf boom = oscillator(2.0f, Sine, expSweepC(60.0f, 24.0f, 1.0f), adEnvC(0.004f, 1.6f), 0.0);
    // The sub sweep is saturated alone, which adds overtones to a tone that falls to 24 Hz and
    // would otherwise be hard to hear.
    saturate(boom, 2.0f);
    mixInto(out, boom, 0.0f, 1.0f);
    // The cut-off starts at 4620 Hz and has dropped to about 344 Hz after one second, so the blast
    // darkens as it fades.
    mixInto(out,
            filteredNoise(1.4f, LowPass, [](float t) { return 120.0f + 4500.0f * std::exp(-3.0f * t); },
                          0.7f, adEnvC(0.001f, 1.0f), rng),
            0.0f, 0.9f);
    mixInto(out, click(1.0f, 0.03f, 1500.0f, rng), 0.0f, 0.8f);
    mixInto(out, filteredNoise(1.4f, BandPass, expSweepC(900.0f, 200.0f, 1.2f), 0.8f, adEnvC(0.02f, 1.2f), rng), 0.0f,
            0.3f);
    // The tail throbs at 5 Hz.
    mixInto(out,
            filteredNoise(2.0f, LowPass, 200.0f, 0.7f,
                          [](float t) { return adEnv(0.1f, 1.8f, t) * (0.6f + 0.4f * std::sin(10.0f * kPif * t)); }, rng),
            0.0f, 0.3f);
    reverb(out, 0.9f, 0.35f, 0.28f, 1.2f);
    return out;
}

SampleBuf sEmp(Rng& rng) {
    SampleBuf out = makeBuffer(1.4f);
    // Buzz: a saw whose pitch wanders slowly around 70 Hz through a closing band-pass.
    SampleBuf buzz = makeBuffer(1.2f);
    // j is the slow pitch wander, p the saw phase in cycles and f the filter state; all three
    // carry from sample to sample.
    float j = 0.0f;
    double p = 0.0;
    Svf f;
    for (size_t i = 0; i < buzz.size(); i++) {
        float t = static_cast<float>(i) * kSynthDt;
        float v = rng.signedUnit();
        j = j + (v - j) * 0.002f;
        // dt is the part of a cycle covered by one sample. With j = 0.2 the pitch is 78.4 Hz.
        double dt = static_cast<double>((70.0f + 42.0f * j) / kSynthRate);
        // The sample is taken before the phase moves on, and blep smooths the jump of the saw at
        // the wrap, which would otherwise alias.
        double s = 2.0 * p - 1.0 - blep(p, dt);
        p += dt;
        p -= std::floor(p);
        float fc = clampHz(300.0f + 4000.0f * std::exp(-2.5f * t));
        float x = static_cast<float>(s);
        // The filter must step first, since the band-pass output read next belongs to this
        // sample's state.
        f.step(x, fc, 2.5f);
        buzz[i] = f.out(BandPass, x) * adEnv(0.002f, 1.0f, t);
    }
    saturate(buzz, 2.5f);
    mixInto(out, buzz, 0.0f, 0.8f);
    // Zaps crowded toward the start, the early ones louder.
    for (int i = 0; i < 50; i++) {
        float u1 = rng.unit();
        float u2 = rng.unit();
        // Squaring the draw pulls the zaps forward: u1 = 0.5 puts one at 0.25 s with strength
        // 0.375, while u1 = 0.9 gives 0.81 s and only 0.095.
        float sq = u1 * u1;
        mixInto(out, click(0.5f * (1.0f - sq), 0.001f + 0.002f * u2, 3000.0f, rng), sq, 1.0f);
    }
    mixInto(out, oscillator(1.1f, Sine, expSweepC(2400.0f, 120.0f, 1.0f), adEnvC(0.005f, 1.0f), 0.0), 0.0f, 0.2f);
    reverb(out, 0.5f, 0.3f, 0.18f, 0.5f);
    return out;
}

SampleBuf sGDuckLaunch(Rng& rng) {
    SampleBuf out = makeBuffer(1.0f);
    mixInto(out, quackVoice(1.15f, rng), 0.0f, 0.8f);
    mixInto(out, filteredNoise(0.9f, LowPass, expSweepC(200.0f, 3000.0f, 0.3f), 0.8f, adEnvC(0.05f, 0.8f), rng), 0.05f,
            0.6f);
    mixInto(out, filteredNoise(0.8f, BandPass, 5000.0f, 1.0f, adEnvC(0.05f, 0.6f), rng), 0.05f, 0.2f);
    for (int i = 0; i < 6; i++) {
        // Only the pitch of these glints is random; they start every 50 ms from 0.1 s to 0.35 s.
        float u = rng.unit();
        mixInto(out, metalTone(3000.0f + 2500.0f * u, 0.2f, rng), 0.1f + 0.05f * static_cast<float>(i), 0.08f);
    }
    reverb(out, 0.5f, 0.3f, 0.12f, 0.4f);
    return out;
}

SampleBuf sGDuckHit(Rng& rng) {
    // The explosion supplies the buffer itself, and the notes and the late quack are mixed on top
    // of it.
    SampleBuf out = explosion(0.2f, rng);
    static const float notes[7] = {1568.0f, 1760.0f, 1975.5f, 2349.3f, 2637.0f, 3136.0f, 3520.0f};
    for (int i = 0; i < 20; i++) {
        float u1 = rng.unit();
        float u2 = rng.unit();
        float u3 = rng.unit();
        float o = 0.05f + 0.03f * static_cast<float>(i) + 0.02f * u1;
        float d = 0.3f + 0.4f * u2;
        // The draw becomes an index by truncation: 0.5 gives 3.495, so note 3. The clamp keeps the
        // index inside the seven-entry table even at the edges of the range.
        int k = std::clamp(static_cast<int>(6.99f * u3), 0, 6);
        mixInto(out, metalTone(notes[k], d, rng), o, 0.2f);
    }
    mixInto(out, quackVoice(0.9f, rng), 0.15f, 0.7f);
    return out;
}

SampleBuf sDuckInflate(Rng& rng) {
    SampleBuf out = makeBuffer(1.0f);
    mixInto(out,
            filteredNoise(0.9f, HighPass, 2500.0f, 0.7f, [](float t) { return adEnv(0.0001f, 0.8f, t - 0.05f); }, rng),
            0.0f, 0.5f);
    // Rubber stretch: jittered rising saw, pulsing at 23 Hz; the frequency curve draws every sample.
    SampleBuf stretch = oscillator(
        0.75f, Saw,
        [&rng](float t) {
            float u = rng.unit();
            // Without the jitter the pitch rises from 52 Hz to 162 Hz over the 0.75 s.
            return 52.0f + 146.66667f * t + 16.0f * u;
        },
        [](float t) {
            if (!(t > 0.0f && t < 0.75f)) return 0.0f;
            float ph = 23.0f * t;
            // Each pulse is at full gain for 35% of its cycle and at a quarter for the rest, so
            // the stretch never falls quite silent between pulses.
            float pulse = (ph - std::floor(ph)) >= 0.35f ? 0.25f : 1.0f;
            return pulse * std::sin(kPif * t / 0.75f);
        },
        0.0);
    // The saw is filtered before mixing, so the air hiss already in out keeps its highs.
    filterBuffer(stretch, BandPass, 900.0f, 4.0f);
    mixInto(out, stretch, 0.0f, 0.35f);
    mixInto(out, oscillator(0.25f, Sine, expSweepC(160.0f, 110.0f, 0.2f), adEnvC(0.005f, 0.2f), 0.0), 0.7f, 0.3f);
    return out;
}

// Thump and spring start together, and a short squeak joins 20 ms later, wobbling by 60 Hz around
// 1100 Hz thirty times a second.
SampleBuf sDuckBoing(Rng& rng) {
    SampleBuf out = makeBuffer(1.0f);
    mixInto(out, oscillator(0.2f, Sine, expSweepC(120.0f, 70.0f, 0.15f), adEnvC(0.003f, 0.15f), 0.0), 0.0f, 0.8f);
    mixInto(out, boing(70.0f, 300.0f, 0.9f, rng), 0.0f, 0.7f);
    mixInto(out,
            oscillator(0.14f, Sine, [](float t) { return 1100.0f + 60.0f * std::sin(60.0f * kPif * t); },
                       adEnvC(0.005f, 0.12f), 0.0),
            0.02f, 0.2f);
    return out;
}

SampleBuf sDecoyDrop(Rng& rng) {
    SampleBuf out = makeBuffer(0.5f);
    static const float at[3] = {0.0f, 0.13f, 0.21f};
    static const float gain[3] = {1.0f, 0.45f, 0.2f};
    // The gaps shrink from 0.13 s to 0.08 s and the gains fall with them, like a box bouncing to
    // rest.
    for (int i = 0; i < 3; i++) {
        SampleBuf knock =
            modalBank({{230, 0.6f, 0.1f}, {590, 0.4f, 0.07f}, {1320, 0.25f, 0.05f}}, 0.12f, 0.0008f, rng);
        mixInto(out, knock, at[i], gain[i]);
    }
    return out;
}

// Uses the same explosion generator as the duck hit, but with 0.5 in place of 0.2.
SampleBuf sDecoyBoom(Rng& rng) { return explosion(0.5f, rng); }
