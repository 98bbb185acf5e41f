// Loading-time work on the asset side: the cloud-noise volume, a 2k sky photo and the bike model.
#include <benchmark/benchmark.h>

#include <thread>

#include "render/cloudnoise.h"
#include "render/glb.h"
#include "render/hdr.h"

static void BM_CloudNoiseAllThreads(benchmark::State& state) {
    int workers = cloudNoiseWorkers(std::thread::hardware_concurrency());
    std::vector<uint8_t> volume;
    std::string stats;
    for (auto _ : state) {
        buildCloudNoise(volume, workers, stats);
        benchmark::DoNotOptimize(volume.data());
    }
}
BENCHMARK(BM_CloudNoiseAllThreads)->Unit(benchmark::kMillisecond);

static void BM_HdrRead2k(benchmark::State& state) {
    int w = 0, h = 0;
    std::vector<float> rgb;
    for (auto _ : state) {
        if (!readHdr(QB_ASSET_DIR "/alps_field_4k.hdr", w, h, rgb)) state.SkipWithError("sky missing");
        benchmark::DoNotOptimize(rgb.data());
    }
}
BENCHMARK(BM_HdrRead2k)->Unit(benchmark::kMillisecond);

// Everything the sky load does on the CPU: decode, ridge mask, half floats, sun and harmonics.
static void BM_HdrPrepareSky2k(benchmark::State& state) {
    SkyImage img;
    std::string err;
    for (auto _ : state) {
        if (!prepareSky(QB_ASSET_DIR "/alps_field_4k.hdr", img, err)) state.SkipWithError("sky missing");
        benchmark::DoNotOptimize(img.texels.data());
    }
}
BENCHMARK(BM_HdrPrepareSky2k)->Unit(benchmark::kMillisecond);

static void BM_GlbLoadBike(benchmark::State& state) {
    for (auto _ : state) {
        GModel m;
        std::string err;
        if (!loadGlb(QB_ASSET_DIR "/devo-vezoza.glb", m, err)) state.SkipWithError("model missing");
        benchmark::DoNotOptimize(m.nodes.data());
    }
}
BENCHMARK(BM_GlbLoadBike)->Unit(benchmark::kMillisecond);
