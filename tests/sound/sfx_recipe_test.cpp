// The recipes as a listener hears them: lengths, draw discipline, and spectral character
// (noisy crashes, tonal bright pickups, low thumps, long fanfares). To listen to them, run the game with
// --sfxtest: it writes every bank sound at its playback gain (that export is tested with the engine).
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <string>

#include "sound/synth.h"

namespace {

SampleBuf raw(int id) {
    Rng r;
    r.state = sfxSeed(id);
    return sfxBuilders[id](r);
}

// Radix-2 FFT, in place.
void fft(std::vector<std::complex<double>>& a) {
    const size_t n = a.size();
    for (size_t i = 1, j = 0; i < n; i++) {
        size_t bit = n >> 1;
        for (; j & bit; bit >>= 1) j ^= bit;
        j ^= bit;
        if (i < j) std::swap(a[i], a[j]);
    }
    for (size_t len = 2; len <= n; len <<= 1) {
        double ang = -2.0 * 3.14159265358979 / static_cast<double>(len);
        std::complex<double> wl(std::cos(ang), std::sin(ang));
        for (size_t i = 0; i < n; i += len) {
            std::complex<double> w(1.0);
            for (size_t j = 0; j < len / 2; j++) {
                auto u = a[i + j], v = a[i + j + len / 2] * w;
                a[i + j] = u + v;
                a[i + j + len / 2] = u - v;
                w *= wl;
            }
        }
    }
}

struct Spectrum {
    double flatness1k8k;  // geometric / arithmetic mean power, 1-8 kHz: ~0 tonal, large for noise
    double centroidHz;    // power-weighted mean frequency, 20 Hz - 16 kHz
};

// Long-term power spectrum over Hann-windowed 2048-sample frames.
Spectrum spectrum(const SampleBuf& b) {
    const size_t n = 2048;
    std::vector<double> power(n / 2, 0.0);
    for (size_t s = 0; s < b.size(); s += n / 2) {
        std::vector<std::complex<double>> a(n);
        for (size_t i = 0; i < n; i++) {
            double x = s + i < b.size() ? b[s + i] : 0.0;
            a[i] = x * 0.5 * (1.0 - std::cos(2.0 * 3.14159265358979 * static_cast<double>(i) / n));
        }
        fft(a);
        for (size_t i = 0; i < n / 2; i++) power[i] += std::norm(a[i]);
    }
    double sum = 0, weighted = 0, bandSum = 0, bandLog = 0;
    int bandCount = 0;
    for (size_t i = 1; i < n / 2; i++) {
        double f = static_cast<double>(i) * 44100.0 / n;
        if (f >= 20 && f <= 16000) {
            sum += power[i];
            weighted += f * power[i];
        }
        if (f >= 1000 && f <= 8000) {
            bandSum += power[i];
            bandLog += std::log(power[i] + 1e-30);
            bandCount++;
        }
    }
    return {std::exp(bandLog / bandCount) / (bandSum / bandCount), weighted / sum};
}

}  // namespace

TEST(SfxRecipes, StartLengthPlusLayersPlusReverbTail) {
    // Seconds before finishing: the recipe's buffer, grown by layers that reach past it, plus the
    // reverb tail.
    const float seconds[kSfxIds] = {
        0.8f + 0.45f,  // nitro_orb
        0.3f + 1.1f * 0.85f + 0.5f,  // item_box: the 0.85 s sparkle chime at 0.3 s outlasts 1 s
        1.1f + 0.35f, 0.8f + 0.35f,
        0.3f,          // shove_swing: its first layer
        0.7f + 0.35f, 1.2f + 0.8f, 1.6f + 0.7f,
        0.26f + 0.25f,  // quack
        0.36f, 1.1f + 0.4f, 0.5f + 0.3f, 0.9f + 0.4f, 1.8f + 0.9f, 1.4f + 0.6f, 0.8f + 0.45f,
        0.13f + 1.3f + 0.6f,  // lap: the second bell outlasts 1.4 s
        0.14f + 0.3f + 0.35f, 0.45f + 0.3f + 0.35f, 0.08f, 0.7f, 1.2f + 0.4f, 2.2f + 1.2f, 1.4f + 0.5f,
        1.0f + 0.4f,
        0.2f + 1.2f + 1.2f,  // gduck_hit: explosion(0.2) with its own tail
        1.0f, 1.0f, 0.5f,
        0.5f + 1.2f + 1.2f,  // decoy_boom
        0.25f, 0.45f, 0.05f, 0.09f,
        0.5f + 1.3f * 1.6f + 0.8f,  // finish: the chord at 0.5 s rings past 2.2 s
        4.8f + 1.4f,
    };
    for (int id = 0; id < kSfxIds; id++) {
        SCOPED_TRACE(sfxNames[id]);
        EXPECT_NEAR(static_cast<double>(raw(id).size()), seconds[id] * 44100.0, 2.0);
    }
}

TEST(SfxRecipes, SmallSoundsDrawOnlyTheirTwoModalPhases) {
    for (int id : {SfxTick, SfxUiHover, SfxUiClick}) {
        SCOPED_TRACE(sfxNames[id]);
        Rng r, ref;
        r.state = ref.state = 77;
        sfxBuilders[id](r);
        ref.next();
        ref.next();
        EXPECT_EQ(r.state, ref.state);
    }
    // The two G4 beats and the rest of the fanfare depend on the seed; another seed, another sound.
    Rng a, b;
    a.state = 1;
    b.state = 2;
    EXPECT_NE(sWin(a), sWin(b));
}

TEST(SfxRecipes, CountHasNoChordAndGoHasOne) {
    // The "go" beep adds a triad and octave above 587 Hz; "count" is the bare beep.
    auto energyNear = [](const SampleBuf& b, double hz) {
        // Goertzel over the first 0.1 s.
        double w = 2 * 3.14159265358979 * hz / 44100.0, c = 2 * std::cos(w), s1 = 0, s2 = 0;
        for (size_t i = 0; i < 4410; i++) {
            double s0 = b[i] + c * s1 - s2;
            s2 = s1;
            s1 = s0;
        }
        return s1 * s1 + s2 * s2 - c * s1 * s2;
    };
    SampleBuf count = buildSfx(SfxCount), go = buildSfx(SfxGo);
    const double fifth = 587.33 * 1.5;
    EXPECT_LT(energyNear(count, fifth), 1e-3 * energyNear(count, 587.33));
    EXPECT_GT(energyNear(go, fifth), 0.1 * energyNear(go, 587.33));
}

TEST(SfxRecipes, ListenerCharacter) {
    Spectrum s[kSfxIds];
    size_t len[kSfxIds];
    for (int id = 0; id < kSfxIds; id++) {
        SampleBuf b = buildSfx(id);
        s[id] = spectrum(b);
        len[id] = b.size();
    }
    // Crashes, whooshes and blasts are broadband noise.
    for (int id : {SfxCrash, SfxShoveSwing, SfxWhackSwing, SfxPoleSnap, SfxShockwave, SfxEmp, SfxDecoyBoom,
                   SfxDuckInflate}) {
        EXPECT_GT(s[id].flatness1k8k, 0.1) << sfxNames[id];
    }
    // Pickups, chimes and beeps are tonal...
    for (int id : {SfxNitroOrb, SfxItemBox, SfxTrick, SfxLap, SfxCount, SfxGo, SfxFinish, SfxUiHover, SfxUiClick,
                   SfxTick, SfxBonk, SfxPoleGrab}) {
        EXPECT_LT(s[id].flatness1k8k, 0.03) << sfxNames[id];
    }
    // ...and the pickups are bright.
    for (int id : {SfxNitroOrb, SfxItemBox, SfxIceRing, SfxTrick, SfxLap, SfxFinish}) {
        EXPECT_GT(s[id].centroidHz, 700.0) << sfxNames[id];
    }
    // Thumps and booms sit low.
    for (int id : {SfxLand, SfxTakedown, SfxShockwave, SfxNitroFire, SfxBackfire}) {
        EXPECT_LT(s[id].centroidHz, 300.0) << sfxNames[id];
    }
    // Fanfares are long, the victory the longest of all; interface sounds are short.
    EXPECT_GT(len[SfxFinish], static_cast<size_t>(2.0 * 44100));
    EXPECT_GT(len[SfxWin], static_cast<size_t>(4.0 * 44100));
    for (int id = 0; id < kSfxIds; id++)
        if (id != SfxWin) {
            EXPECT_LT(len[id], len[SfxWin]) << sfxNames[id];
        }
    for (int id : {SfxUiHover, SfxUiClick, SfxTick}) EXPECT_LT(len[id], static_cast<size_t>(0.1 * 44100)) << sfxNames[id];
}
