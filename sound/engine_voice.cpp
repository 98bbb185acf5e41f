// Biquad design, the audio noise source and the engine voice.
#include <algorithm>
#include <cmath>

#include "sound/voices.h"

// The fixed seed gives the same sequence in each run. A std::mt19937 has no lock of its own, so
// two threads must not draw from it at once.
std::mt19937 audioNoise(99);

namespace {

constexpr float kTwoPi = 6.28318530717958647692f;
constexpr float kPi = 3.14159265358979323846f;
constexpr int kLineMask = 4095;

// Positions are fractions of the cycle, and the real ones must precede the 9s because the firing
// scan stops at the first value above 1. The combs are delays in seconds, the formants base
// frequencies in Hz that rise with the rpm.
struct Layout {
    float pos[4];
    float amp[4];
    float jitter;
    float comb1, comb2;
    float formant1, formant2;
};

// Cylinder layouts: firing points in the two-revolution cycle (9 ends the list), their strengths and
// the exhaust and body resonances that give each bike its voice.
constexpr Layout kLayouts[4] = {
    {{0.0f, 0.25f, 0.5f, 0.75f}, {1.0f, 0.94f, 1.05f, 0.97f}, 0.05f, 0.0031f, 0.0068f, 170.0f, 310.0f},
    {{0.0f, 0.6042f, 9.0f, 9.0f}, {1.0f, 0.9f, 0.0f, 0.0f}, 0.12f, 0.0047f, 0.0093f, 105.0f, 190.0f},
    {{0.0f, 9.0f, 9.0f, 9.0f}, {1.0f, 0.0f, 0.0f, 0.0f}, 0.16f, 0.0042f, 0.0081f, 125.0f, 230.0f},
    {{0.0f, 0.375f, 9.0f, 9.0f}, {1.0f, 0.95f, 0.0f, 0.0f}, 0.09f, 0.0038f, 0.0077f, 140.0f, 260.0f},
};

int combTap(float seconds) {
    // 0.0031 s becomes 136 samples. The upper limit keeps the tap inside the 4096-sample lines.
    int t = static_cast<int>(seconds * 44100.0f);
    return std::clamp(t, 8, 4000);
}

}  // namespace

// Replaces the coefficients and leaves the filter's memory alone, so a running filter can be
// retuned. The frequency is held below half the 44100 Hz rate; q must be above zero.
void Biquad::set(float hz, float q, bool bandPass) {
    float f = std::clamp(hz, 20.0f, 19845.0f);
    float w = f * 0.00014247585f;
    float cw = std::cos(w);
    float alpha = std::sin(w) / (2.0f * q);
    float n = 1.0f / (1.0f + alpha);
    if (bandPass) {
        b0 = alpha * n;
        b1 = 0.0f;
        b2 = -alpha * n;
    } else {
        b0 = (1.0f - cw) * 0.5f * n;
        b1 = (1.0f - cw) * n;
        b2 = b0;
    }
    a1 = -2.0f * cw * n;
    a2 = (1.0f - alpha) * n;
}

EngineVoice::EngineVoice() : line1(new float[4096]()), line2(new float[4096]()) {}

float EngineVoice::sample(const EngineParams& p) {
    const Layout& lay = kLayouts[std::clamp(p.layout, 0, 3)];

    // The parameters stay fixed for a whole block, so these five are eased in per sample to avoid
    // clicks: a factor of 0.004 closes about 63% of a gap in 250 samples, or 6 ms. An ignition cut
    // closes the throttle here.
    rpm += (p.rpm - rpm) * 0.004f;
    thr += ((p.cut ? 0.0f : p.throttle) - thr) * 0.012f;
    vol += (p.volume - vol) * 0.002f;
    pitch += (p.pitch - pitch) * 0.002f;
    muffle += (p.muffle - muffle) * 0.001f;
    // Waits for the fade-out to finish before skipping the work; the phase and the pulses then
    // freeze until the volume returns.
    if (vol < 0.0001f && p.volume <= 0.0f) return 0.0f;

    float e = std::max(rpm, 300.0f);
    float g = std::clamp(e / p.redline, 0.0f, 1.1f);
    // Weight of the low-rpm roughness: 1 up to 1000 rpm, 0 from 3500.
    float l = std::clamp(1.0f - (e - 1000.0f) * 0.0004f, 0.0f, 1.0f);

    // Sines and powers are costly, so the filters are retuned on one sample in 32, about 1378
    // times a second.
    if ((counter & 31) == 0) {
        float gp = std::pow(g, 0.6f);
        body1.set((thr * 3640.0f + 1560.0001f) * gp + 520.0f, 0.75f, false);
        body2.set((thr * 4900.0f + 2100.0f) * gp + 800.0f, 0.6f, false);
        formant1.set((0.4f * g + 0.9f) * lay.formant1, 1.3f, true);
        pulseBand.set(2600.0f * g + 1500.0f, 0.8f, true);
        formant2.set((0.9f * g + 0.8f) * lay.formant2, 3.0f, true);
        intakeBand.set(1700.0f * g + 800.0f, 0.9f, true);
        flashBand.set(6200.0f, 2.0f, true);
        popLow.set(2400.0f, 0.7f, false);
        rattleBand.set(3100.0f, 3.0f, true);
        muffleLow.set(17000.0f - 15000.0f * muffle, 0.7f, false);
    }
    counter++;

    float old = phase;
    // The factor is 1 / (120 * 44100), one cycle per two revolutions: at pitch 1, 12000 rpm gives
    // 100 cycles a second of 441 samples each.
    phase += e * pitch * 1.88964478e-7f;
    bool wrapped = false;
    if (phase >= 1.0f) {
        phase -= 1.0f;
        wrapped = true;
    }

    jitterTimer -= 1.0f / 44100.0f;
    if (jitterTimer <= 0.0f) {
        float x1 = noiseDraw();
        jitterTimer = 0.1f + 0.05f * x1;
        float x2 = noiseDraw();
        jitter = 1.0f + 0.25f * x2 * l * (1.0f - thr);
    }

    for (int k = 0; k < 4; k++) {
        float at = lay.pos[k];
        if (at > 1.0f) break;
        // A point fires when this step passes over it. After a wrap from 0.999 to 0.001 the window
        // is what lies above 0.999 plus 0 to 0.001, which is how the point at 0 gets hit.
        bool fired = wrapped ? (at > old || at <= phase) : (old < at && at <= phase);
        if (!fired) continue;
        flash = 1.0f;
        bool limiter = false;
        if (e > 0.985f * p.redline && thr > 0.4f) {
            float x = noiseDraw();
            limiter = x > 0.0f;
        }
        if (p.cut || limiter) {
            float x = noiseDraw();
            if (x > 0.55f) popLevel = std::max(popLevel, 0.8f);
            continue;
        }
        float d = l * lay.jitter * (1.2f - thr) + 0.03f;
        float x1 = noiseDraw();
        float x2 = noiseDraw();
        float w = jitter * lay.amp[k] * ((0.78f * thr + 0.22f) + d * (0.39f * thr + 0.11f) * (x1 + x2));
        if (l > 0.5f && thr < 0.1f) {
            float x = noiseDraw();
            if (x > 0.992f) w *= 0.25f;
        }
        if (thr < 0.12f && g > 0.3f) {
            float x = noiseDraw();
            w *= 0.3f + 0.15f * x;
            float y = noiseDraw();
            if (y > 0.9f) {
                float z = noiseDraw();
                popLevel = std::max(popLevel, 0.45f + 0.5f * std::fabs(z));
            }
        }
        // Up to eight pulses overlap, and a ninth replaces the oldest. They last 1.7 ms at 12000
        // rpm and 20.4 ms at 1000.
        EnginePulse& slot = pulses[cursor & 7];
        slot.age = 0.0f;
        slot.length = std::clamp(20.4f / e, 0.0012f, 0.03f) * 44100.0f;
        slot.amp = w;
        cursor = (cursor + 1) & 7;
        thump += w * thr;
    }

    float sum = 0.0f;
    for (EnginePulse& s : pulses) {
        if (s.age > 1.7f * s.length) continue;
        float x = s.age / s.length;
        float shape;
        // The three pieces join without a step: a sine rise to 1 at x = 0.12, a fall that starts
        // at 0.88 * 0.88 * 1.2913 = 1 and ends at 0, then a negative swing to -0.32 that is back
        // at 0 when x = 1.7.
        if (x < 0.12f) {
            shape = std::sin(x * kPi / 0.24f);
        } else if (x < 1.0f) {
            shape = (1.0f - x) * (1.0f - x) * 1.2913224f;
        } else {
            shape = -0.32f * std::sin((x - 1.0f) * kPi / 0.7f);
        }
        sum += shape * s.amp;
        s.age += 1.0f;
    }

    float m1 = noiseDraw();
    float m2 = noiseDraw();
    float c = (0.9f * m1 + 1.0f) * sum;

    int tapA = combTap(lay.comb1);
    // Both combs feed their own output back, with gains below 1 so that the ringing dies out. The
    // mask wraps a negative index: position 10 with tap 136 reads slot 3970.
    float y1 = c - 0.52f * line1[(index1 - tapA) & kLineMask];
    line1[index1] = y1;
    index1 = (index1 + 1) & kLineMask;
    int tapB = combTap(lay.comb2);
    float y2 = y1 + 0.3f * line2[(index2 - tapB) & kLineMask];
    line2[index2] = y2;
    index2 = (index2 + 1) & kLineMask;

    float f = formant1.process(y2);
    float h = body2.process(body1.process(y2));
    float pb = pulseBand.process(c);
    float body = 0.85f * std::tanh(((0.5f * thr + 0.18f) * pb * (g + 0.4f) + (0.35f * l + 0.22f) * f + h) *
                                   (1.3f + 1.2f * thr + 0.6f * g));
    thump *= 0.9975f;
    float intake = intakeBand.process(m2) * thump * 0.35f * thr;
    float rumble = std::sqrt(std::max(thr, 0.0f)) * thr * (0.9f * g + 0.27f) * formant2.process(sum);
    flash *= 0.985f;

    whineA += e * 9.43310624e-6f;
    whineA -= std::floor(whineA);
    whineB += e * 1.3983371e-5f;
    whineB -= std::floor(whineB);
    float whine = (0.004f * std::sin(kTwoPi * whineB) + 0.006f * std::sin(kTwoPi * whineA)) * (thr + 0.3f);

    rattle *= 0.995f;
    if (l > 0.6f && thr < 0.15f) {
        float x = noiseDraw();
        if (x > 0.9993f) rattle = 0.6f;
    }
    popLevel *= 0.9984f;
    popHold *= 0.965f;
    // While popLevel lasts, random restarts of the fast-fading popHold break the pop into separate
    // crackles.
    if (popLevel > 0.05f) {
        float x = noiseDraw();
        if (x > 0.995f) popHold = popLevel;
    }

    float v = 0.5f * m1 * popHold + rumble + 1.3f * popLow.process(m1) * popLevel + g * (whine + intake) +
              0.05f * flashBand.process(m1) * flash + 0.08f * rattleBand.process(m2) * rattle + body;
    // Removes the constant offset that the mostly positive pulses build up. The volume comes last,
    // so it fades the combs' ringing as well.
    float out = 0.995f * (v + dcOut - dcIn);
    dcIn = v;
    dcOut = out;
    return 0.9f * muffleLow.process(out) * vol;
}
