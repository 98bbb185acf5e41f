// Sound synthesiser: the building blocks every sound effect is made of, the shared instruments,
// and one recipe ("builder") per sound id.
//
// Everything here is a pure function of its arguments and of the `Rng` it is handed: no globals,
// no game state, no shared generator. One seed therefore always gives the same samples, and the
// order of blocks and draws inside a recipe is part of that recipe.
//
// Buffers are mono 44100 Hz floats. Blocks that make sound return a new buffer; blocks that
// process one change it in place. Time inside a block is t = i × (1/44100) seconds from the start
// of the block's own buffer; every time-varying parameter is a curve t → value, evaluated once per
// sample in the documented order.
#pragma once

#include <cmath>
#include <cstdint>
#include <type_traits>
#include <vector>

#include "sound/audio.h"

using SampleBuf = std::vector<float>;

constexpr float kSynthRate = 44100.0f;
constexpr float kSynthDt = 1.0f / 44100.0f;  // 2.2675737e-5
constexpr float kMinFilterHz = 20.0f;
constexpr float kMaxFilterHz = 19845.0f;     // 0.45 × 44100

// The synthesiser's own generator: a 32-bit LCG. Each draw advances once, then reads the state.
struct Rng {
    uint32_t state = 0;
    void next() { state = state * 1664525u + 1013904223u; }
    float unit() {  // [0, 1)
        next();
        return static_cast<float>(state >> 8) * (1.0f / 16777216.0f);
    }
    float signedUnit() {  // [-1, 1)
        next();
        return static_cast<float>(state >> 8) * (1.0f / 8388608.0f) - 1.0f;
    }
};

// A non-owning reference to any callable float(float), or a constant. Blocks take curves by
// this type so a recipe can pass a lambda (also a mutable one that draws from its Rng) or a
// plain number. Only valid for the duration of the call it is passed to.
class Curve {
public:
    template <class F>
        requires(!std::is_arithmetic_v<std::remove_cvref_t<F>> &&
                 !std::is_same_v<std::remove_cvref_t<F>, Curve> &&
                 std::is_invocable_r_v<float, F&, float>)
    Curve(F&& f)  // NOLINT: implicit on purpose
        : obj_(const_cast<void*>(static_cast<const void*>(&f))),
          fn_([](void* o, float t) -> float {
              return (*static_cast<std::remove_reference_t<F>*>(o))(t);
          }) {}
    Curve(float v) : value_(v) {}  // NOLINT: a constant curve
    Curve(double v) : value_(static_cast<float>(v)) {}  // NOLINT
    Curve(int v) : value_(static_cast<float>(v)) {}  // NOLINT
    float operator()(float t) const { return fn_ ? fn_(obj_, t) : value_; }

private:
    void* obj_ = nullptr;
    float (*fn_)(void*, float) = nullptr;
    float value_ = 0.0f;
};

// Shared curve shapes.
// adEnv: linear attack over a, then 60 dB of exponential decay over T (0 before t = 0).
inline float adEnv(float a, float T, float t) {
    if (t < 0.0f) return 0.0f;
    if (t < a) return t / a;
    return std::exp(-6.9078f * (t - a) / T);
}
// expSweep: exponential glide from f0 to f1 over d seconds, then held.
inline float expSweep(float f0, float f1, float d, float t) {
    float x = t / d;
    x = x < 0.0f ? 0.0f : (x > 1.0f ? 1.0f : x);
    return f0 * std::pow(f1 / f0, x);
}
inline auto adEnvC(float a, float T) {
    return [a, T](float t) { return adEnv(a, T, t); };
}
inline auto expSweepC(float f0, float f1, float d) {
    return [f0, f1, d](float t) { return expSweep(f0, f1, d, t); };
}

enum FilterMode : int { LowPass = 0, BandPass = 1, HighPass = 2 };
enum Wave : int { Sine = 0, Triangle = 1, Saw = 2, Square = 3 };

// Trapezoidal (zero-delay) state-variable filter; both integrators start at 0.
struct Svf {
    float ic1 = 0.0f, ic2 = 0.0f;
    float lastFc = -1.0f, lastQ = -1.0f;  // coefficient cache: same inputs, same numbers
    float k = 0.0f, a1 = 0.0f, a2 = 0.0f, a3 = 0.0f;
    float lp = 0.0f, bp = 0.0f;  // outputs of the last step (bp before the k scaling)
    // One step with cut-off fc (clamped to [20, 19845] here) and resonance q.
    void step(float x, float fc, float q);
    // The mode's output of the last step: low-pass, k × band-pass, or high-pass.
    float out(int mode, float x) const;
};

// Clamps a filter frequency into the usable band.
float clampHz(float fc);
// Polynomial band-limited step correction for a phase x in [0, 1) and step dt.
double blep(double x, double dt);

// One decaying sine partial: frequency Hz, amplitude, T60 seconds.
struct Partial {
    float freq;
    float amp;
    float t60;
};

// --- Blocks -------------------------------------------------------------------------------

// int(seconds × 44100) + 1 zero samples (the product in single precision, truncated).
SampleBuf makeBuffer(float seconds);
// dst[o + i] += gain × src[i], o = max(int(offset × 44100), 0); dst grows when shorter.
void mixInto(SampleBuf& dst, const SampleBuf& src, float offset, float gain);
// White noise through the state-variable filter, times the envelope. Per sample: cut-off,
// then the noise draw, then the envelope.
SampleBuf filteredNoise(float seconds, int mode, Curve cutoff, float q, Curve env, Rng& rng);
// The same filter over a buffer, in place, without envelope.
void filterBuffer(SampleBuf& buf, int mode, Curve cutoff, float q);
// One band-limited oscillator times the envelope; frequency is evaluated before the envelope.
SampleBuf oscillator(float seconds, int wave, Curve freq, Curve env, double phase);
// Sum of decaying sine partials with random start phases (one draw per audible partial).
SampleBuf modalBank(const std::vector<Partial>& partials, float seconds, float attack, Rng& rng);
SampleBuf metalTone(float f, float T, Rng& rng);
SampleBuf bellTone(float f, float T, Rng& rng);
SampleBuf barTone(float f, float T, Rng& rng, float attack);
SampleBuf chimeTone(float f, float T, Rng& rng, float attack);
// x = tanh(drive × x) / tanh(drive): full scale stays full scale.
void saturate(SampleBuf& buf, float drive);
// Mono Freeverb added to the dry signal; the buffer grows by the tail.
void reverb(SampleBuf& buf, float room, float damping, float wet, float tailSeconds);
// Normalise to peak 1, trim the silent end (at least 64 samples remain), fade the last 8 ms.
void finalizeSound(SampleBuf& buf);

// --- Small pieces and instruments ----------------------------------------------------------

SampleBuf click(float amplitude, float length, float cutoff, Rng& rng);
SampleBuf swoosh(float d, float f0, float f1, Rng& rng);
void soften(SampleBuf& buf, float cutoff);
SampleBuf boing(float f, float fc, float duration, Rng& rng);  // rng is not drawn from
SampleBuf quackVoice(float x, Rng& rng);
SampleBuf explosion(float size, Rng& rng);
SampleBuf bubble(float f, float L, Rng& rng);  // rng is not drawn from
SampleBuf crashCym(float L, Rng& rng);
SampleBuf brass(float f, float D, Rng& rng, float b);
SampleBuf timpani(float f, Rng& rng);

// --- Recipes, one per sound id (the bank finalises their output) ----------------------------

SampleBuf sNitroOrb(Rng& rng);
SampleBuf sItemBox(Rng& rng);
SampleBuf sNitroFire(Rng& rng);
SampleBuf sBoostPad(Rng& rng);
SampleBuf sIceRing(Rng& rng);
SampleBuf sFireRing(Rng& rng);

SampleBuf sShoveSwing(Rng& rng);
SampleBuf sShoveHit(Rng& rng);
SampleBuf sTakedown(Rng& rng);
SampleBuf sCrash(Rng& rng);
SampleBuf sWhackSwing(Rng& rng);
SampleBuf sBonk(Rng& rng);
SampleBuf sPoleGrab(Rng& rng);
SampleBuf sPoleSnap(Rng& rng);

SampleBuf sQuack(Rng& rng);
SampleBuf sOil(Rng& rng);
SampleBuf sMegaSlick(Rng& rng);
SampleBuf sShockwave(Rng& rng);
SampleBuf sEmp(Rng& rng);
SampleBuf sGDuckLaunch(Rng& rng);
SampleBuf sGDuckHit(Rng& rng);
SampleBuf sDuckInflate(Rng& rng);
SampleBuf sDuckBoing(Rng& rng);
SampleBuf sDecoyDrop(Rng& rng);
SampleBuf sDecoyBoom(Rng& rng);

SampleBuf sTrick(Rng& rng);
SampleBuf sLap(Rng& rng);
SampleBuf sBeep(Rng& rng, float L, float f);
SampleBuf sCount(Rng& rng);  // sBeep(0.14, 587.33)
SampleBuf sGo(Rng& rng);     // sBeep(0.45, 587.33)
SampleBuf sTick(Rng& rng);
SampleBuf sBackfire(Rng& rng);
SampleBuf sLand(Rng& rng);
SampleBuf sUiHover(Rng& rng);
SampleBuf sUiClick(Rng& rng);
SampleBuf sFinish(Rng& rng);
SampleBuf sWin(Rng& rng);

// --- The builder table --------------------------------------------------------------------

using SfxBuilder = SampleBuf (*)(Rng&);
// Index = sound id. The output is raw: the bank seeds the Rng and finalises the result.
extern const SfxBuilder sfxBuilders[kSfxIds];
// The seed of sound `id`'s Rng: (id + 1) × 0x9E3779B9 modulo 2^32.
inline uint32_t sfxSeed(int id) { return static_cast<uint32_t>(id + 1) * 0x9E3779B9u; }
// Seeds, builds and finalises one bank sound (what the bank does for each id). Empty for an
// id outside 0..35.
SampleBuf buildSfx(int id);
