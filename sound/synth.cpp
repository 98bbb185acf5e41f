// Synthesis toolkit: buffers, the state-variable filter, oscillators, modal partials,
// saturation, reverb, the finishing step, and the instruments built directly on them.
#include "sound/synth.h"

#include <algorithm>
#include <cmath>

namespace {

// Generates and reshapes sample buffers one sample at a time. Sources such as filteredNoise,
// oscillator and modalBank size a buffer with makeBuffer and fill it, mixInto layers the results,
// and filterBuffer, saturate and reverb rework a buffer in place. finalizeSound belongs last,
// because its trim and fade assume nothing is added afterwards. Filter integrators, phases and
// delay lines are locals, so calls influence each other only through the buffers and the Rng they
// are handed.
constexpr double kTwoPi = 6.283185307179586;
constexpr float kPif = 3.14159265f;

// Multiplies the index instead of summing steps, so rounding errors do not pile up in long
// buffers.
inline float timeOf(size_t i) { return static_cast<float>(i) * kSynthDt; }

}  // namespace

// The upper limit keeps the tangent in Svf::step finite and positive: at 22050 Hz its argument
// would reach π/2.
float clampHz(float fc) {
    if (!(fc >= kMinFilterHz)) return kMinFilterHz;  // also catches NaN
    if (fc > kMaxFilterHz) return kMaxFilterHz;
    return fc;
}

void Svf::step(float x, float fc, float q) {
    fc = clampHz(fc);
    // lastFc starts at -1, which no clamped cut-off equals, so the first step always computes the
    // coefficients.
    if (fc != lastFc || q != lastQ) {
        // tan is the costly part; most cut-offs are constant, so only redo it on a change.
        float g = std::tan(fc * 7.1237926e-5f);
        k = 1.0f / q;
        a1 = 1.0f / (1.0f + g * (g + k));
        a2 = g * a1;
        a3 = g * a2;
        lastFc = fc;
        lastQ = q;
    }
    float e = x - ic2;
    bp = a1 * ic1 + a2 * e;
    lp = ic2 + a2 * ic1 + a3 * e;
    // The integrators advance from the new outputs, so these two lines must follow bp and lp.
    ic1 = 2.0f * bp - ic1;
    ic2 = 2.0f * lp - ic2;
}

float Svf::out(int mode, float x) const {
    switch (mode) {
        case LowPass: return lp;
        // The raw band-pass peaks at q; multiplying by k = 1/q brings the peak to 1 for any
        // resonance.
        case BandPass: return k * bp;
        // High-pass is the remainder of the input, so x must be the sample just given to step().
        default: return x - k * bp - lp;
    }
}

// Non-zero only within dt of the wrap: it rises to 1 just before and restarts at -1 just after.
// With dt = 0.01, x = 0.995 gives 0.25 and x = 0.005 gives -0.25. Subtracting it from a saw brings
// both sides of the jump to 0.
double blep(double x, double dt) {
    if (x < dt) {
        double u = x / dt;
        return 2.0 * u - u * u - 1.0;
    }
    if (x > 1.0 - dt) {
        double u = (x - 1.0) / dt;
        return u * u + 2.0 * u + 1.0;
    }
    return 0.0;
}

SampleBuf makeBuffer(float seconds) {
    int n = static_cast<int>(seconds * kSynthRate) + 1;
    return SampleBuf(static_cast<size_t>(std::max(n, 1)), 0.0f);
}

void mixInto(SampleBuf& dst, const SampleBuf& src, float offset, float gain) {
    size_t o = static_cast<size_t>(std::max(static_cast<int>(offset * kSynthRate), 0));
    // Growth is zero-filled, so past the old end only the scaled source is heard.
    if (dst.size() < o + src.size()) dst.resize(o + src.size(), 0.0f);
    for (size_t i = 0; i < src.size(); i++) dst[o + i] += gain * src[i];
}

SampleBuf filteredNoise(float seconds, int mode, Curve cutoff, float q, Curve env, Rng& rng) {
    SampleBuf b = makeBuffer(seconds);
    Svf f;
    for (size_t i = 0; i < b.size(); i++) {
        float t = timeOf(i);
        float fc = cutoff(t);
        // The draw sits between the two curve calls because either curve may draw from the same
        // Rng; moving it would change the noise.
        float x = rng.signedUnit();
        f.step(x, fc, q);
        float e = env(t);
        b[i] = e * f.out(mode, x);
    }
    return b;
}

void filterBuffer(SampleBuf& buf, int mode, Curve cutoff, float q) {
    Svf f;
    for (size_t i = 0; i < buf.size(); i++) {
        float fc = cutoff(timeOf(i));
        float x = buf[i];
        f.step(x, fc, q);
        buf[i] = f.out(mode, x);
    }
}

SampleBuf oscillator(float seconds, int wave, Curve freq, Curve env, double phase) {
    SampleBuf b = makeBuffer(seconds);
    // Folds any start phase into [0, 1), negative ones too: -0.25 becomes 0.75.
    double p = phase - std::floor(phase);
    for (size_t i = 0; i < b.size(); i++) {
        float t = timeOf(i);
        float f = freq(t);
        double inc = static_cast<double>(f * kSynthDt);
        // Capped so the correction zones on both sides of the wrap cannot overlap; the phase still
        // advances by the full inc.
        double dt = std::min(inc, 0.5);
        double v;
        switch (wave) {
            case Sine: v = std::sin(kTwoPi * p); break;
            // Runs from -1 at p = 0 to 1 at p = 0.5 and back; with no jump it needs no blep.
            case Triangle: v = 1.0 - 4.0 * std::fabs(p - 0.5); break;
            case Saw: v = 2.0 * p - 1.0 - blep(p, dt); break;
            default: {
                // A square jumps up at p = 0 and down at p = 0.5; q moves the second jump to 0 so
                // the same blep corrects it with opposite sign.
                double q = p + 0.5;
                q -= std::floor(q);
                v = (p < 0.5 ? 1.0 : -1.0) + blep(p, dt) - blep(q, dt);
                break;
            }
        }
        float e = env(t);
        b[i] = e * static_cast<float>(v);
        p += inc;
        p -= std::floor(p);
    }
    return b;
}

SampleBuf modalBank(const std::vector<Partial>& partials, float seconds, float attack, Rng& rng) {
    SampleBuf b = makeBuffer(seconds);
    for (const Partial& pt : partials) {
        // A skipped partial shifts all later draws: a bell above about 4840 Hz loses its 4.1
        // partial and one draw with it.
        if (!(pt.freq > 0.0f) || pt.freq > kMaxFilterHz) continue;  // no draw either
        float phi = rng.unit() * static_cast<float>(kTwoPi);
        double w = kTwoPi * pt.freq / 44100.0;
        // Per-sample decay factor: after t60 seconds the product has fallen to 0.001, which is 60
        // dB.
        float d = std::exp(-0.00015663946f / pt.t60);
        double s = std::sin(static_cast<double>(phi)), c = std::cos(static_cast<double>(phi));
        double sw = std::sin(w), cw = std::cos(w);
        float m = pt.amp;
        for (size_t i = 0; i < b.size(); i++) {
            // Reached after 5/3 of t60 when amp is 1; the rest of the buffer gets nothing from
            // this partial.
            if (m < 1e-5f) break;
            float t = timeOf(i);
            // Past ~17 attack times 1 - exp(-t/a) is exactly 1 in float; skip the exp there.
            float ramp = 1.0f;
            if (attack > 0.0f && t < 20.0f * attack) ramp = 1.0f - std::exp(-t / attack);
            b[i] += m * static_cast<float>(s) * ramp;
            m *= d;
            // Rotates the sine and cosine pair by w instead of calling sin per sample. s2 is
            // needed because c must be computed from the old s.
            double s2 = s * cw + c * sw;
            c = c * cw - s * sw;
            s = s2;
        }
    }
    return b;
}

namespace {

// One partial relative to a note: mult scales its frequency, decay scales its T60.
struct Preset {
    float mult, amp, decay;
};

SampleBuf modalPreset(const Preset* p, int count, float f, float T, float lengthMul, float attack,
                      Rng& rng) {
    std::vector<Partial> parts;
    parts.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; i++) parts.push_back({p[i].mult * f, p[i].amp, p[i].decay * T});
    return modalBank(parts, lengthMul * T, attack, rng);
}

}  // namespace

SampleBuf metalTone(float f, float T, Rng& rng) {
    static const Preset p[] = {{1, 1.0f, 1}, {1.002f, 0.35f, 0.9f}, {4, 0.3f, 0.3f}, {10, 0.07f, 0.1f}};
    // The count must equal the rows of the table: a smaller one drops partials, a larger one reads
    // past the array.
    return modalPreset(p, 4, f, T, 1.1f, 0.0005f, rng);
}

SampleBuf bellTone(float f, float T, Rng& rng) {
    // The partials at 1 and 1.003 beat, three times a second at f = 1000. The lowest one rings
    // longest, and its 1.3 matches the buffer length of 1.3 T, so it ends 60 dB down.
    static const Preset p[] = {{0.5f, 0.25f, 1.3f},  {1, 1.0f, 1},        {1.003f, 0.5f, 1},
                               {1.5f, 0.25f, 0.6f},  {2, 0.45f, 0.55f},   {2.52f, 0.18f, 0.4f},
                               {3.01f, 0.15f, 0.3f}, {4.1f, 0.06f, 0.2f}};
    return modalPreset(p, 8, f, T, 1.3f, 0.0008f, rng);
}

SampleBuf barTone(float f, float T, Rng& rng, float attack) {
    // The inharmonic ratios 2.756, 5.404 and 8.933 are those of a free vibrating bar; higher modes
    // die sooner.
    static const Preset p[] = {{1, 0.9f, 1},
                               {1.008f, 0.35f, 1},
                               {2.756f, 0.6f, 0.6f},
                               {5.404f, 0.35f, 0.35f},
                               {8.933f, 0.15f, 0.2f}};
    return modalPreset(p, 5, f, T, 1.05f, attack, rng);
}

SampleBuf chimeTone(float f, float T, Rng& rng, float attack) {
    static const Preset p[] = {{1, 1.0f, 1}, {1.0015f, 0.3f, 0.9f}, {3.93f, 0.2f, 0.28f}, {9.2f, 0.04f, 0.1f}};
    return modalPreset(p, 4, f, T, 1.1f, attack, rng);
}

void saturate(SampleBuf& buf, float drive) {
    // drive must not be 0: norm would be infinite and silence would turn into NaN.
    float norm = 1.0f / std::tanh(drive);
    for (float& x : buf) x = std::tanh(drive * x) * norm;
}

void reverb(SampleBuf& buf, float room, float damping, float wet, float tailSeconds) {
    static const int combLen[8] = {1116, 1188, 1277, 1356, 1422, 1491, 1557, 1617};
    static const int allLen[4] = {556, 441, 341, 225};
    int tail = std::max(static_cast<int>(tailSeconds * kSynthRate), 0);
    // Grown before the loops run, so the combs have silent input in which to ring out.
    buf.resize(buf.size() + static_cast<size_t>(tail), 0.0f);
    const size_t n = buf.size();
    std::vector<float> acc(n, 0.0f);
    // Loop gain of the combs: room 0.85 gives 0.938. It must stay below 1 or the echoes would
    // grow.
    const float feedback = room * 0.28f + 0.7f;
    const float undamped = 1.0f - damping;
    std::vector<float> line;
    for (int len : combLen) {
        line.assign(static_cast<size_t>(len), 0.0f);
        size_t idx = 0;
        float s = 0.0f;
        for (size_t i = 0; i < n; i++) {
            float m = line[idx];
            // A one-pole low-pass inside the loop: each round trip loses more treble, so highs
            // fade first.
            s = undamped * m + s * damping;
            line[idx] = buf[i] * 0.015f + s * feedback;
            acc[i] += m;
            if (++idx == line.size()) idx = 0;
        }
    }
    // The combs ran in parallel on the dry signal; these all-passes run in series on their sum,
    // smearing echoes into a denser tail.
    for (int len : allLen) {
        line.assign(static_cast<size_t>(len), 0.0f);
        size_t idx = 0;
        for (size_t i = 0; i < n; i++) {
            float u = line[idx];
            float v = acc[i];
            line[idx] = u * 0.5f + v;
            acc[i] = u - v;
            if (++idx == line.size()) idx = 0;
        }
    }
    for (size_t i = 0; i < n; i++) buf[i] += wet * acc[i] * 3.0f;
}

void finalizeSound(SampleBuf& buf) {
    // The floor keeps a silent buffer from dividing by zero.
    float peak = 1e-6f;
    for (float x : buf) peak = std::max(peak, std::fabs(x));
    for (float& x : buf) x /= peak;
    size_t n = buf.size();
    while (n > 1 && std::fabs(buf[n - 1]) < 8e-4f) n--;
    // Trimming follows normalising, so 8e-4 means about 62 dB below the peak. An empty buffer
    // comes out as 64 zeros.
    buf.resize(std::max<size_t>(n, 64), 0.0f);
    n = buf.size();
    size_t d = std::min<size_t>(n, 352);
    // k = 0 is the last sample, so the sound ends on exactly 0. A buffer under 352 samples is
    // faded over its whole length.
    for (size_t k = 0; k < d; k++) buf[n - 1 - k] *= static_cast<float>(k) / static_cast<float>(d);
}

SampleBuf click(float amplitude, float length, float cutoff, Rng& rng) {
    return filteredNoise(length, HighPass, cutoff, 0.7f,
                         [amplitude, length](float t) { return amplitude * (1.0f - t / length); }, rng);
}

SampleBuf swoosh(float d, float f0, float f1, Rng& rng) {
    return filteredNoise(d, BandPass, expSweepC(f0, f1, d), 1.1f,
                         [d](float t) {
                             // Outside the open interval the sine can go negative, and a
                             // fractional power of that is NaN. The exponent narrows the swell: a
                             // quarter of the way in, the level is 0.57, not 0.71.
                             return (t > 0.0f && t < d) ? std::pow(std::sin(kPif * t / d), 1.6f) : 0.0f;
                         },
                         rng);
}

void soften(SampleBuf& buf, float cutoff) { filterBuffer(buf, LowPass, cutoff, 0.6f); }

SampleBuf boing(float f, float fc, float duration, Rng&) {
    SampleBuf b = oscillator(duration, Saw, [f](float t) { return f * (1.0f - 0.06f * t); },
                             adEnvC(0.006f, 0.9f * duration), 0.0);
    // The band-pass centre wobbles at 7.5 Hz and the wobble dies away: the spring.
    filterBuffer(b, BandPass,
                 [fc](float t) {
                     // With fc = 1000 the centre peaks near 1517 Hz at 1/30 s and dips to about
                     // 590 Hz at 0.1 s.
                     return fc * (1.0f + 0.25f * t) +
                            fc * std::sin(15.0f * kPif * t) * std::exp(-2.6f * t) * (0.55f + 0.1375f * t);
                 },
                 9.0f);
    return b;
}

SampleBuf quackVoice(float x, Rng& rng) {
    SampleBuf b = makeBuffer(0.26f);
    const float f1 = clampHz(1000.0f * x), f2 = clampHz(1550.0f * x), f3 = clampHz(2750.0f * x);
    Svf s1, s2, s3;
    float j = 0.0f;
    double p1 = 0.0, p2 = 0.0;
    for (size_t i = 0; i < b.size(); i++) {
        float t = timeOf(i);
        float f, h;
        // The three pitch segments meet without a jump: 300 + 1400 × 0.03 = 342 Hz, held, then
        // falling to 252 Hz at 0.26 s. The jitter depth h follows the same pattern.
        if (t < 0.03f) {
            f = 300.0f + 1400.0f * t;
            h = 15.0f + 70.0f * t;
        } else if (t < 0.16f) {
            f = 342.0f;
            h = 17.1f;
        } else {
            f = 342.0f - 900.0f * (t - 0.16f);
            h = 17.1f - 45.0f * (t - 0.16f);
        }
        float u = rng.unit();
        // Smoothed noise that stays within ±0.5, so the pitch wanders slowly by less than 9 Hz
        // before scaling by x.
        j += (u - 0.5f - j) * 0.02f;
        float ub = rng.unit();
        float breath = 0.5f * ub - 0.25f;
        double inc = static_cast<double>((h * j + f) * x / kSynthRate);
        // The second saw advances at half the rate, adding a weaker voice an octave below.
        double src = (2.0 * p1 - 1.0 - blep(p1, inc)) + 0.35 * (2.0 * p2 - 1.0 - blep(p2, inc / 2.0)) + breath;
        p1 += inc;
        p1 -= std::floor(p1);
        p2 += inc / 2.0;
        p2 -= std::floor(p2);
        float sf = static_cast<float>(src);
        s1.step(sf, f1, 4.0f);
        s2.step(sf, f2, 5.0f);
        s3.step(sf, f3, 6.0f);
        // Raw bp peaks at q, so the formants' real peak gains are 0.25 × 4 = 1, 0.16 × 5 = 0.8 and
        // 0.35.
        float y = 0.25f * s1.bp + 0.16f * s2.bp + 0.0583333f * s3.bp;
        // Reaches 0 at 0.26 s, the buffer's length, so the voice is not cut off.
        float tail = t < 0.19f ? 1.0f : std::max(1.0f - 14.285714f * (t - 0.19f), 0.0f);
        b[i] = y * std::min(83.333f * t, 1.0f) * tail;
    }
    saturate(b, 1.6f);
    return b;
}

SampleBuf explosion(float size, Rng& rng) {
    const float L = size + 1.2f;
    SampleBuf out = makeBuffer(L);
    mixInto(out, oscillator(L, Sine, expSweepC(75.0f - 15.0f * size, 28.0f, 0.8f), adEnvC(0.004f, 0.7f * size + 0.9f), 0.0),
            0.0f, 1.0f);
    // A larger size makes the noise darken more slowly: size 1 decays as exp(-2.5 t). From 3.5 up
    // the cut-off would no longer fall.
    mixInto(out,
            filteredNoise(L, LowPass, [size](float t) { return 120.0f + 4200.0f * std::exp((size - 3.5f) * t); }, 0.7f,
                          adEnvC(0.001f, 0.5f * size + 0.6f), rng),
            0.0f, 0.9f);
    mixInto(out, click(1.0f, 0.004f, 1500.0f, rng), 0.0f, 0.8f);
    const float e = 0.5f * size + 0.7f;
    for (int i = 0; i < 40; i++) {
        // Separate statements fix the draw order, which C++ does not guarantee among function
        // arguments.
        float u1 = rng.unit();
        float u2 = rng.unit();
        float u3 = rng.unit();
        // The power crowds the crackles towards the start: for size 1, u1 = 0.5 lands at about 0.4
        // s of a possible 1.2 s.
        float g = std::pow(u1, 1.6f) * e;
        float amp = (0.2f + 0.4f * u2) * (1.0f - g);
        float len = 0.0008f + 0.0022f * u3;
        mixInto(out, click(amp, len, 2500.0f, rng), g, 1.0f);
    }
    // Comes before the reverb so that the tail is not distorted with the blast.
    saturate(out, 2.2f);
    reverb(out, 0.85f, 0.35f, 0.28f, 1.2f);
    return out;
}
