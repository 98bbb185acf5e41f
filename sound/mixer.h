// The live mix: everything the audio thread keeps between blocks and the one step that renders a
// 512-sample block from the requests, engine slots and levels of an `Audio`. The thread function and
// the tests drive it the same way.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "sound/audio.h"
#include "sound/voices.h"

constexpr int kBlock = 512;
// The longest tone or sweep the mix plays; a longer request is cut to this. The game's longest is 2.6 s.
constexpr float kMaxToneSeconds = 10.0f;

using SoundBank = std::vector<std::vector<float>>;

// The 36 finished bank sounds, index = sound id; each at least 64 samples with a peak of 1.
SoundBank buildSfxBank();

// The 44-byte header of a 16-bit mono 44100 Hz PCM WAV file holding `samples` samples.
void wavHeader(uint8_t out[44], uint32_t samples);
// Writes folder / name as a 16-bit WAV file; false (and nothing reported) when it cannot be created.
bool writeWav(const std::filesystem::path& folder, const std::string& name, const std::vector<int16_t>& samples);
// The 16-bit value of x × 32767, clamped to ±32767 and truncated toward zero.
int16_t toPcm16(float x);

struct Mixer {
    EngineVoice voices[kEngineSlots];
    RideModel ride;
    Biquad wind, hiss, rainHigh, rainLow, crowd;
    SoundBank bank;
    std::vector<SfxRequest> playing;
    std::vector<ToneEvent> tones;
    float levelWind = 0.0f, levelHiss = 0.0f, levelRain = 0.0f, levelCrowd = 0.0f;
    float lfo = 0.0f;

    // Capture of the mix as WAV (before the master volume).
    float captureBuf[kBlock] = {};
    std::FILE* captureFile = nullptr;
    int32_t captured = 0;

    explicit Mixer(SoundBank b);
    ~Mixer();
    Mixer(const Mixer&) = delete;
    Mixer& operator=(const Mixer&) = delete;
};

// Renders one block of `kBlock` samples into out: takes the pending requests and copies the engine
// slots of `a` (each under its lock, for the copy only), mixes, captures when a.capturePath is set and
// applies the master volume.
void mixBlock(Audio& a, Mixer& m, float* out);
