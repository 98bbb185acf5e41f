// Race-flow, interface and fanfare sounds: D-major chimes and beeps, small ticks and thuds,
// C-major bell and brass fanfares.
#include <algorithm>
#include <cmath>

#include "sound/synth.h"

namespace {
// Builds the signals of race flow and menus, from single ticks to the long victory fanfare. Short
// sounds are little more than a modal strike, while larger ones place notes on a fixed timeline in
// a silent buffer and finish with reverb. The countdown and start signals share one beep builder
// and differ only in length. Note times are constants and the random draws only scatter pitch,
// phase and crowd detail, so the rhythm stays the same whatever the generator holds.
constexpr float kPif = 3.14159265f;
}

SampleBuf sTrick(Rng& rng) {
    SampleBuf out = makeBuffer(0.8f);
    static const float arp[4] = {587.33f, 739.99f, 880.0f, 1174.66f};
    // Each note rings for 0.45 s but the next starts after 50 ms, so the run piles up into a
    // chord.
    for (int i = 0; i < 4; i++) mixInto(out, chimeTone(arp[i], 0.45f, rng, 0.0018f), 0.05f * static_cast<float>(i), 0.36f);
    mixInto(out, swoosh(0.25f, 700.0f, 2600.0f, rng), 0.0f, 0.14f);
    soften(out, 7500.0f);
    reverb(out, 0.5f, 0.35f, 0.18f, 0.45f);
    return out;
}

// Two bells a fifth apart, D5 and A5; a chime at the upper D joins the second one to brighten it.
SampleBuf sLap(Rng& rng) {
    SampleBuf out = makeBuffer(1.4f);
    mixInto(out, bellTone(587.33f, 0.9f, rng), 0.0f, 0.55f);
    mixInto(out, bellTone(880.0f, 1.0f, rng), 0.13f, 0.55f);
    mixInto(out, chimeTone(1174.66f, 0.6f, rng, 0.0018f), 0.13f, 0.2f);
    soften(out, 7000.0f);
    reverb(out, 0.6f, 0.35f, 0.2f, 0.6f);
    return out;
}

// L is the held length in seconds and f the base pitch. The chime stays at 1174.66 Hz whatever f
// is, which is one octave above the pitch both callers pass.
SampleBuf sBeep(Rng& rng, float L, float f) {
    // 8 ms attack, a gentle fall to 0.75 over the held length, then a quick release.
    auto env = [L](float t) {
        float attack = std::min(t / 0.008f, 1.0f);
        if (t < L) return attack * (1.0f - 0.25f * t / std::max(L, 0.01f));
        // The release starts at the 0.75 the held part ends on, so there is no jump at t = L.
        return attack * 0.75f * std::exp(-18.0f * (t - L));
    };
    // The extra 0.3 s gives the release room: by then it has fallen to about 0.3% of full level,
    // so the cut is not heard as a click.
    const float len = L + 0.3f;
    SampleBuf out = oscillator(len, Sine, f, env, 0.0);
    mixInto(out, oscillator(len, Triangle, 2.0f * f, env, 0.0), 0.0f, 0.18f);
    mixInto(out, chimeTone(1174.66f, 0.3f, rng, 0.0018f), 0.0f, 0.25f);
    // The length doubles as the switch: 0.14 from sCount stays a plain beep, 0.45 from sGo gets
    // the chord.
    if (L > 0.3f) {
        // The long "go" beep gets a major triad with the octave, and a swoosh.
        for (float c : {1.25f, 1.5f, 2.0f}) mixInto(out, oscillator(len, Sine, c * f, env, 0.0), 0.0f, 0.35f);
        mixInto(out, swoosh(0.4f, 600.0f, 3000.0f, rng), 0.0f, 0.15f);
    }
    soften(out, 5000.0f);
    reverb(out, 0.45f, 0.4f, 0.12f, 0.35f);
    return out;
}

SampleBuf sCount(Rng& rng) { return sBeep(rng, 0.14f, 587.33f); }
SampleBuf sGo(Rng& rng) { return sBeep(rng, 0.45f, 587.33f); }

// The modal strike itself is the buffer here, and without reverb the tick stays short and dry.
SampleBuf sTick(Rng& rng) {
    SampleBuf out = modalBank({{1180, 0.6f, 0.05f}, {2900, 0.12f, 0.02f}}, 0.08f, 0.0012f, rng);
    soften(out, 5000.0f);
    return out;
}

SampleBuf sBackfire(Rng& rng) {
    SampleBuf out = makeBuffer(0.25f);
    mixInto(out, click(1.0f, 0.002f, 2000.0f, rng), 0.0f, 1.0f);
    mixInto(out, filteredNoise(0.08f, BandPass, 900.0f, 0.8f, adEnvC(0.0005f, 0.05f), rng), 0.0f, 0.9f);
    mixInto(out, oscillator(0.1f, Sine, expSweepC(95.0f, 55.0f, 0.07f), adEnvC(0.001f, 0.07f), 0.0), 0.0f, 0.7f);
    // Strong drive fuses crack, noise and thump into one bark; there is no softening after it, so
    // the edge remains.
    saturate(out, 2.5f);
    return out;
}

SampleBuf sLand(Rng& rng) {
    SampleBuf out = makeBuffer(0.45f);
    mixInto(out, oscillator(0.25f, Sine, expSweepC(72.0f, 42.0f, 0.18f), adEnvC(0.002f, 0.18f), 0.0), 0.0f, 1.0f);
    mixInto(out, filteredNoise(0.15f, LowPass, 350.0f, 0.7f, adEnvC(0.001f, 0.12f), rng), 0.0f, 0.5f);
    mixInto(out, filteredNoise(0.06f, BandPass, 900.0f, 1.0f, adEnvC(0.0005f, 0.04f), rng), 0.0f, 0.45f);
    // The metallic part enters 4 ms after the impact and stays quiet, so the landing reads as a
    // thud with a slight rattle.
    mixInto(out, modalBank({{1150, 0.15f, 0.08f}, {1730, 0.1f, 0.06f}}, 0.1f, 0.0005f, rng), 0.004f, 0.3f);
    saturate(out, 1.3f);
    return out;
}

// Shorter than the click below, with partials that die within a few hundredths of a second, so
// quick passes over buttons do not smear.
SampleBuf sUiHover(Rng& rng) {
    SampleBuf out = modalBank({{1250, 0.5f, 0.025f}, {3050, 0.08f, 0.01f}}, 0.05f, 0.0015f, rng);
    soften(out, 5000.0f);
    return out;
}

SampleBuf sUiClick(Rng& rng) {
    // The second partial is 3.93 times the first, slightly off a whole multiple, which gives a
    // struck rather than a sung tone.
    SampleBuf out = modalBank({{587.33f, 0.6f, 0.06f}, {2308.207f, 0.12f, 0.02f}}, 0.09f, 0.0015f, rng);
    mixInto(out, oscillator(0.08f, Sine, expSweepC(880.0f, 1174.66f, 0.06f), adEnvC(0.004f, 0.06f), 0.0), 0.0f, 0.3f);
    soften(out, 6000.0f);
    return out;
}

SampleBuf sFinish(Rng& rng) {
    SampleBuf out = makeBuffer(2.2f);
    static const float arp[4] = {1046.5f, 1318.5f, 1568.0f, 2093.0f};
    for (int i = 0; i < 4; i++) mixInto(out, bellTone(arp[i], 1.4f, rng), 0.11f * static_cast<float>(i), 0.5f);
    // The first three notes return together at 0.5 s as a chord. The top C is not repeated because
    // it still rings from 0.33 s.
    for (int i = 0; i < 3; i++) mixInto(out, bellTone(arp[i], 1.6f, rng), 0.5f, 0.3f);
    reverb(out, 0.7f, 0.3f, 0.25f, 0.8f);
    return out;
}

// The timeline is a short chord at 0, the pick-up from 0.32 s, the main chord at 0.66 s, bells
// from 0.9 s and sparkles from 1.7 s. The crowd swells underneath and ends at 4.15 s, which leaves
// the reverb room in the 4.8 s buffer.
SampleBuf sWin(Rng& rng) {
    SampleBuf out = makeBuffer(4.8f);
    mixInto(out, oscillator(0.9f, Sine, expSweepC(95.0f, 38.0f, 0.5f), adEnvC(0.003f, 0.7f), 0.0), 0.0f, 0.9f);
    mixInto(out, crashCym(2.4f, rng), 0.0f, 0.13f);
    for (float f : {261.63f, 329.63f, 392.0f, 523.25f}) mixInto(out, brass(f, 0.2f, rng, 1.2f), 0.0f, 0.5f);
    // Pick-up triplet G4 A4 B4, each doubled an octave down.
    static const float pickup[3] = {392.0f, 440.0f, 493.88f};
    for (int i = 0; i < 3; i++) {
        // The pick-up notes fall at 0.32, 0.43 and 0.54 s, and the same step of about 0.11 s leads
        // into the final chord.
        float at = 0.32f + 0.11f * static_cast<float>(i);
        float e = pickup[i];
        mixInto(out, brass(e, 0.09f, rng, 0.9f), at, 0.6f);
        mixInto(out, brass(e / 2.0f, 0.09f, rng, 0.7f), at, 0.35f);
    }
    // Final chord; the two G4 voices beat slowly.
    for (float f : {261.63f, 329.63f, 392.0f, 523.25f, 659.25f, 391.995f}) mixInto(out, brass(f, 1.9f, rng, 1.1f), 0.66f, 0.4f);
    mixInto(out, brass(130.82f, 1.9f, rng, 0.6f), 0.66f, 0.3f);
    // The softer drum stroke 40 ms ahead of the main one works as a grace note.
    mixInto(out, timpani(65.41f, rng), 0.62f, 0.7f);
    mixInto(out, timpani(65.41f, rng), 0.66f, 0.9f);
    mixInto(out, crashCym(3.0f, rng), 0.66f, 0.15f);
    static const float bells[8] = {1046.5f, 1318.5f, 1568.0f, 2093.0f, 1568.0f, 2093.0f, 2637.0f, 3136.0f};
    for (int j = 0; j < 8; j++) mixInto(out, bellTone(bells[j], 1.3f, rng), 0.9f + 0.085f * static_cast<float>(j), 0.16f);
    // Sparkles between C7 and C8.
    for (int k = 0; k < 14; k++) {
        float u1 = rng.unit();
        float u2 = rng.unit();
        // The draw is an exponent, so pitches spread evenly by interval: 0.5 gives about 2960 Hz,
        // half an octave up.
        mixInto(out, metalTone(2093.0f * std::pow(2.0f, u2), 0.6f, rng), 1.7f + 1.4f * u1, 0.05f);
    }
    // Crowd cheer.
    for (int l = 0; l < 6; l++) {
        float u1 = rng.unit();
        float u2 = rng.unit();
        float u3 = rng.unit();
        // c is the centre of a voice, r its tremble rate and phi its phase. The lambdas copy them,
        // so each of the six voices keeps its own wobble and they do not move together.
        float c = 500.0f + 1100.0f * u1;
        float r = 3.0f + 4.0f * u2;
        float phi = 2.0f * kPif * u3;
        SampleBuf voice = filteredNoise(
            3.6f, BandPass, [c, phi](float t) { return c * (1.0f + 0.15f * std::sin(1.4f * kPif * t + phi)); }, 2.5f,
            [r, phi](float t) {
                if (!(t > 0.0f && t < 3.6f)) return 0.0f;
                // The tremble swings between 0.5 and 1 and the long arch fades the voice in and
                // out, so the cheer has no hard edges.
                return std::sin(kPif * t / 3.6f) * (0.75f + 0.25f * std::sin(2.0f * kPif * r * t + phi));
            },
            rng);
        mixInto(out, voice, 0.55f, 0.09f);
    }
    // Applause.
    for (int m = 0; m < 70; m++) {
        float u = rng.unit();
        // Seventy identical bursts in level and colour sound like applause through their random
        // times alone, between 0.8 s and 3.4 s.
        mixInto(out, filteredNoise(0.03f, BandPass, 1500.0f, 1.2f, adEnvC(0.0008f, 0.025f), rng), 0.8f + 2.6f * u, 0.05f);
    }
    reverb(out, 0.82f, 0.35f, 0.3f, 1.4f);
    return out;
}
