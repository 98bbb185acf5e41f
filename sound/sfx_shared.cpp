// The instruments several recipes share, the builder table and the per-sound build.
#include <algorithm>
#include <cmath>

#include "sound/synth.h"

namespace {
// Turns a sound id into finished samples and supplies instruments that recipes layer. buildSfx
// gives each id a fresh Rng, runs the table entry at that index and finalises the raw buffer, so a
// build does not depend on what was built before. The instruments return unnormalised buffers, and
// those with random parts draw from the caller's Rng, so reordering their calls changes the sound.
constexpr float kPif = 3.14159265f;
}

SampleBuf bubble(float f, float L, Rng&) {
    // A sine chirp rising 35 % over its length: the calling recipe draws the randomness.
    return oscillator(L, Sine, [f, L](float t) { return f * (1.0f + 0.35f * t / L); }, adEnvC(0.001f, L), 0.0);
}

SampleBuf crashCym(float L, Rng& rng) {
    // The cut-off falls from 5200 to 3400 Hz in the first second, then holds; the ±30 % tremolo
    // runs at 7 Hz.
    return filteredNoise(
        L, HighPass, [](float t) { return 5200.0f - 1800.0f * std::min(t, 1.0f); }, 0.6f,
        [L](float t) { return adEnv(0.002f, L, t) * (1.0f + 0.3f * std::sin(14.0f * kPif * t)); }, rng);
}

SampleBuf brass(float f, float D, Rng& rng, float b) {
    const float len = D + 0.4f;
    SampleBuf out = makeBuffer(len);
    // 25 ms attack, a fall to 0.75 over 0.3 s, held until D, then released.
    auto env = [D](float t) {
        if (t < D) return std::min(40.0f * t, 1.0f) * (1.0f - 0.25f * std::min(t / 0.3f, 1.0f));
        // Joins the held level without a step only when D is at least 0.3 s; by the buffer's end
        // about 2 % is left.
        return 0.75f * std::exp(-9.0f * (t - D));
    };
    for (int i = 0; i < 3; i++) {
        float u1 = rng.unit();
        float u2 = rng.unit();
        // The voices land in 0.9952–0.9968, 0.9992–1.0008 and 1.0032–1.0048 times f: the ranges
        // never overlap, so the three beat against each other.
        float m = 0.9992f + 0.004f * static_cast<float>(i - 1) + 0.0016f * u1;
        SampleBuf voice = oscillator(
            len, Saw,
            [f, m](float t) {
                return f * m * (1.0f + 0.004f * std::sin(2.0f * kPif * 5.2f * t) * std::min(2.5f * t, 1.0f));
            },
            env, u2);
        mixInto(out, voice, 0.0f, 0.33f);
    }
    // The brightness opens the filter at the attack; it closes again over about a second.
    filterBuffer(out, LowPass,
                 [f, b](float t) {
                     float x = t < 0.06f ? t / 0.06f : std::exp(-2.2f * (t - 0.06f));
                     return (4.5f * b * x + 1.6f) * f + 300.0f;
                 },
                 0.9f);
    saturate(out, 1.4f);
    return out;
}

SampleBuf timpani(float f, Rng& rng) {
    SampleBuf out = modalBank({{f, 1.0f, 1.4f}, {1.5f * f, 0.5f, 0.9f}, {1.99f * f, 0.35f, 0.7f}, {2.44f * f, 0.2f, 0.5f}},
                              1.6f, 0.002f, rng);
    mixInto(out, filteredNoise(0.08f, LowPass, 900.0f, 0.7f, adEnvC(0.001f, 0.06f), rng), 0.0f, 0.4f);
    return out;
}

// Position is the id: leaving out an entry would shift the later ones and end the table in a null
// pointer.
const SfxBuilder sfxBuilders[kSfxIds] = {
    sNitroOrb,  sItemBox,     sNitroFire,  sBoostPad,  sShoveSwing, sShoveHit, sTakedown,
    sCrash,     sQuack,       sWhackSwing, sBonk,      sPoleGrab,   sPoleSnap, sIceRing,
    sFireRing,  sTrick,       sLap,        sCount,     sGo,         sTick,     sOil,
    sMegaSlick, sShockwave,   sEmp,        sGDuckLaunch, sGDuckHit, sDuckInflate, sDuckBoing,
    sDecoyDrop, sDecoyBoom,   sBackfire,   sLand,      sUiHover,    sUiClick,  sFinish,
    sWin,
};

SampleBuf buildSfx(int id) {
    if (id < 0 || id >= kSfxIds) return {};
    Rng rng;
    rng.state = sfxSeed(id);
    SampleBuf b = sfxBuilders[id](rng);
    finalizeSound(b);
    return b;
}
