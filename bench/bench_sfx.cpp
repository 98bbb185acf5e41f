// Synthesiser speed: the whole bank (what the audio thread builds before its first block), each
// sound on its own, and the blocks that dominate.
#include <benchmark/benchmark.h>

#include "sound/synth.h"

// Google Benchmark cases around the sound synthesiser. Two go through buildSfx, one adding up the
// sizes of every id's buffer and one running a single id per case; the others call filteredNoise,
// reverb and brass directly with fixed arguments. Results are handed to DoNotOptimize so the
// compiler cannot drop the work being timed.
static void BM_SfxWholeBank(benchmark::State& state) {
    for (auto _ : state) {
        size_t samples = 0;
        for (int id = 0; id < kSfxIds; id++) samples += buildSfx(id).size();
        benchmark::DoNotOptimize(samples);
    }
}
BENCHMARK(BM_SfxWholeBank)->Unit(benchmark::kMillisecond);

static void BM_SfxOneSound(benchmark::State& state) {
    const int id = static_cast<int>(state.range(0));
    state.SetLabel(sfxNames[id]);
    for (auto _ : state) benchmark::DoNotOptimize(buildSfx(id).data());
}
// DenseRange includes both ends, so the last id is kSfxIds - 1; one more would index past the
// sounds.
BENCHMARK(BM_SfxOneSound)->DenseRange(0, kSfxIds - 1)->Unit(benchmark::kMillisecond);

static void BM_SynthFilteredNoiseSweep(benchmark::State& state) {
    Rng r;
    for (auto _ : state)
        benchmark::DoNotOptimize(filteredNoise(1.0f, BandPass, expSweepC(200, 3000, 1), 1.1f, adEnvC(0.01f, 1), r).data());
    state.SetItemsProcessed(state.iterations() * 44101);
}
BENCHMARK(BM_SynthFilteredNoiseSweep)->Unit(benchmark::kMicrosecond);

static void BM_SynthReverbOneSecond(benchmark::State& state) {
    SampleBuf dry(44100, 0.1f);
    for (auto _ : state) {
        // Starting each pass from the dry buffer keeps the input identical; the copy is part of
        // the measured time.
        SampleBuf b = dry;
        reverb(b, 0.8f, 0.3f, 0.2f, 1.0f);
        benchmark::DoNotOptimize(b.data());
    }
}
BENCHMARK(BM_SynthReverbOneSecond)->Unit(benchmark::kMicrosecond);

static void BM_SynthBrassNote(benchmark::State& state) {
    Rng r;
    for (auto _ : state) benchmark::DoNotOptimize(brass(261.63f, 1.9f, r, 1.1f).data());
}
BENCHMARK(BM_SynthBrassNote)->Unit(benchmark::kMicrosecond);
