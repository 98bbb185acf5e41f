// The live mix: one 512-sample block (11.6 ms of sound) with three engines, the riding noise, ambience,
// tones and sample voices, and the engine voice alone per sample.
#include <benchmark/benchmark.h>

#include <memory>

#include "sound/mixer.h"

namespace {

SoundBank smallBank() {
    SoundBank b(kSfxIds);
    for (auto& s : b) {
        s.resize(44100);
        for (size_t i = 0; i < s.size(); i++) s[i] = (i % 100) * 0.01f - 0.5f;
    }
    return b;
}

void BM_MixBlock(benchmark::State& state) {
    Audio a;
    auto m = std::make_unique<Mixer>(smallBank());
    for (int k = 0; k < kEngineSlots; k++) {
        EngineParams p;
        p.rpm = 4000.0f + 2000.0f * k;
        p.throttle = 0.8f;
        p.volume = 0.3f;
        p.layout = k;
        a.setEngine(k, p);
    }
    a.setWind(0.3f);
    a.setRain(0.2f);
    a.setCrowd(0.3f);
    a.setRide(40.0f, 0.2f, 0.5f, 0.1f, 0.0f);
    float out[kBlock];
    int n = 0;
    for (auto _ : state) {
        if (n++ % 20 == 0) {
            a.playSfx(SfxBonk, 1.0f, 1.1f, 0.1f);
            a.tone(400.0f, 200.0f, 0.3f, 0.2f, 1);
            a.noiseSweep(0.5f, 700.0f, 1100.0f, 0.2f, 1);
        }
        mixBlock(a, *m, out);
        benchmark::DoNotOptimize(out[0]);
    }
}
BENCHMARK(BM_MixBlock);

void BM_EngineVoiceSample(benchmark::State& state) {
    EngineVoice v;
    EngineParams p;
    p.rpm = 8000.0f;
    p.throttle = 1.0f;
    p.volume = 1.0f;
    for (auto _ : state) benchmark::DoNotOptimize(v.sample(p));
}
BENCHMARK(BM_EngineVoiceSample);

}  // namespace
