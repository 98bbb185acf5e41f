// The riding noise of the player's bike.
#include <algorithm>
#include <cmath>

#include "sound/voices.h"

namespace {
// Builds one sample of riding noise per call from smoothed speed, brake, lean, off-road and snow
// levels. Three noise draws feed a set of filters whose outputs are summed. Phases, fading levels
// and filter states carry over to the next call, so samples must be asked for in order.
constexpr float kTwoPi = 6.28318530717958647692f;
}

float RideModel::sample(float inSpeed, float inBrake, float inLean, float inOffRoad, float inSnow) {
    snow += (inSnow - snow) * 0.0015f;
    speed += (inSpeed - speed) * 0.002f;
    brake += (inBrake - brake) * 0.004f;
    lean += (inLean - lean) * 0.002f;
    offRoad += (inOffRoad - offRoad) * 0.003f;

    float s = std::max(speed, 0.0f);
    float f = std::min(0.0125f * s, 1.0f);

    int32_t n = counter++;
    // Retuning on one call in 32 is about 1378 times a second at 44100 Hz. The snow pair follows
    // one call later, which spreads the work.
    if ((n & 31) == 0) {
        rumbleLow.set(420.0f * f + 180.0f, 0.7f, false);
        hissBand.set(2000.0f * f + 1300.0f, 0.6f, true);
        scrubBand.set(600.0f * f + 700.0f, 1.1f, true);
        squealBand.set(1180.0f + 90.0f * std::sin(squealPhase), 16.0f, true);
        treadBand.set(std::max(22.0f * s, 60.0f), 9.0f, true);
        clickBand.set(2600.0f, 2.0f, true);
        gritBand.set(4200.0f, 1.0f, true);
    }

    float r = noiseDraw();
    float u = noiseDraw();
    float w = noiseDraw();

    if (snow > 0.01f && (n & 31) == 1) {
        snowBand.set(500.0f * f + 700.0f, 0.5f, true);
        grainBand.set(grainHz, 1.6f, true);
    }

    // Scrub opens past a threshold: brake 0.5 without lean gives 0.55 - 0.45 = 0.1, and brake 0.4
    // gives nothing.
    float q = std::clamp(lean * lean * lean * 0.823045f + 1.1f * brake, 0.0f, 1.4f) - 0.45f;
    q = std::max(q, 0.0f);
    q *= scrubBand.process(r) * f;

    float v = 0.05f * f * f * hissBand.process(u) + (0.081f * f + 0.0045f) * rumbleLow.process(r) +
              0.04f * f * treadBand.process(w) + q * (0.176f + 0.044f * u);

    squealPhase += 0.000755122106f + 0.000427427556f * w;
    v += (0.63f + 0.27f * std::sin(1.7f * squealPhase)) * std::max(brake - 0.82f, 0.0f) * 5.0f *
         std::clamp(0.05f * (s - 12.0f), 0.0f, 1.0f) * squealBand.process(u);

    // Grit belongs to slow braking: it fades out at speed 12, just where the squeal starts to
    // open.
    v += gritBand.process(w) * brake * 0.05f * std::clamp(0.5f * s, 0.0f, 1.0f) *
         std::clamp(1.0f - s / 12.0f, 0.0f, 1.0f);

    wheelPhase += s * 5.03905285e-5f;
    wheelPhase -= std::floor(wheelPhase);
    float k = (wheelPhase >= 0.5f ? -0.2f : 0.5f) * f;
    v += rumbleLow.process(w) * offRoad * k;

    if (snow > 0.01f) {
        v += 0.05f * f * snowBand.process(u) * snow;
        // Crunch grains: a few a second, more with speed; one at a time while the last still rings.
        grainLevel *= 0.9985f;
        if (s > 2.0f && grainLevel < 0.3f && std::fabs(w) > 1.0f - (3.0f + 9.0f * f) / 44100.0f) {
            grainLevel = 0.5f + 0.2f * std::min(std::fabs(u), 2.0f);
            // The new pitch is heard only from the next snow retune, up to 32 samples later.
            grainHz = 1100.0f + 700.0f * std::min(std::fabs(r), 2.0f);
        }
        v += grainBand.process(r) * grainLevel * std::min(s / 6.0f, 1.0f) * 0.08f * snow;
    }

    // Click and clunk only fade here; their levels must be raised from outside.
    clickLevel *= 0.993f;
    clunkAmp *= 0.9988f;
    clunkPhase += clunkHz / 44100.0f;
    clunkPhase -= std::floor(clunkPhase);
    clunkHz *= 0.99993f;

    return 0.55f * std::sin(kTwoPi * clunkPhase) * clunkAmp + 0.35f * clickBand.process(r) * clickLevel + v;
}
