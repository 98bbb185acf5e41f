// Per-sample building blocks of the live mix: the biquad filter, the audio thread's white noise, the
// engine voice and the riding-noise model. All of them run on the audio thread (or in an offline render
// that replaces it); none of them locks anything.
#pragma once

#include <cstdint>
#include <memory>
#include <random>

#include "sound/audio.h"

// Second-order section, transposed direct form II. A new one passes its input through unchanged.
struct Biquad {
    float b0 = 1.0f, b1 = 0.0f, b2 = 0.0f, a1 = 0.0f, a2 = 0.0f, z1 = 0.0f, z2 = 0.0f;

    // RBJ band-pass (0 dB peak) or low-pass design at 44100 Hz; keeps the state so a moving filter
    // does not click when it is redesigned.
    void set(float hz, float q, bool bandPass);
    float process(float x) {
        float y = b0 * x + z1;
        z1 = b1 * x - a1 * y + z2;
        z2 = b2 * x - a2 * y;
        return y;
    }
};

// The audio thread's white noise (mt19937 seeded 99). Only the audio thread, or an offline render
// running instead of it, may draw.
extern std::mt19937 audioNoise;
// One draw in [-1, 1).
inline float noiseDraw() {
    uint32_t v = audioNoise();
    return -1.0f + 2.0f * static_cast<float>(v >> 8) * (1.0f / 16777216.0f);
}

struct EnginePulse {
    float age = 1e9f;
    float length = 1.0f;
    float amp = 0.0f;
};

// One bike engine: firing pulses on the four-stroke cycle of a cylinder layout, exhaust combs, formants,
// saturation, intake, whine, pops and rattle, and a distance low-pass.
struct EngineVoice {
    float phase = 0.0f;
    float rpm = 0.0f, thr = 0.0f, vol = 0.0f, pitch = 1.0f, muffle = 0.0f;
    EnginePulse pulses[8];
    int32_t cursor = 0;
    float popLevel = 0.0f, popHold = 0.0f;
    float thump = 0.0f;
    float flash = 0.0f;
    float whineA = 0.0f, whineB = 0.0f;
    float dcOut = 0.0f, dcIn = 0.0f;
    float rattle = 0.0f;
    float jitterTimer = 0.0f, jitter = 1.0f;
    std::unique_ptr<float[]> line1, line2;  // 4096 samples each
    int32_t index1 = 0, index2 = 0;
    Biquad body1, body2, formant1, pulseBand, formant2, intakeBand, flashBand, popLow, muffleLow, rattleBand;
    int32_t counter = 0;

    EngineVoice();
    float sample(const EngineParams& p);
};

// The player's bike apart from its engine: wind and road, tyres, brakes, verge thumps, snow and the
// gear-change clunk.
struct RideModel {
    float snow = 0.0f, speed = 0.0f, brake = 0.0f, lean = 0.0f, offRoad = 0.0f;
    // Written directly to start a clunk.
    float clunkAmp = 0.0f, clunkHz = 0.0f, clunkPhase = 0.0f, clickLevel = 0.0f;
    float squealPhase = 0.0f, wheelPhase = 0.0f;
    float grainLevel = 0.0f, grainHz = 1800.0f;  // snow crunch
    Biquad rumbleLow, hissBand, scrubBand, squealBand, treadBand, clickBand, gritBand, snowBand, grainBand;
    int32_t counter = 0;

    float sample(float speed, float brake, float lean, float offRoad, float snow);
    // Starts a gear-change clunk: positive for an upward change, negative for a downward one.
    void startClunk(float amp, float hz, float click) {
        clunkAmp = amp;
        clunkHz = hz;
        clunkPhase = 0.0f;
        clickLevel = click;
    }
};
