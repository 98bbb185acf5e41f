// World build over track 0 with the generated models on the recording device: the whole build, and the
// texture stage that paints most of its pixels.
#include <benchmark/benchmark.h>

#include <filesystem>

#include "render/glb.h"
#include "render/gpu_record.h"
#include "world/build_state.h"

namespace {

struct Models {
  GModel scenery, props;
  Models() {
    std::string err;
    const std::filesystem::path dir = QB_ASSET_DIR;
    loadGlb(dir / "vezoza.glb", scenery, err);
    loadGlb(dir / "winter.glb", props, err);
  }
};

void BM_BuildWorld(benchmark::State& state) {
  static Models models;
  gpu::record::reset();
  gfx = Gfx{};
  buildTrack(0);
  for (auto _ : state) {
    gfx.resetScene();
    gpu::record::reset();
    buildWorld(gfx, models.scenery, models.props);
    benchmark::DoNotOptimize(gfx.instances.data());
  }
  state.counters["instances"] = double(gfx.instances.size());
  state.counters["groups"] = double(gfx.groups.size());
}
BENCHMARK(BM_BuildWorld)->Unit(benchmark::kMillisecond);

void BM_WorldTextures(benchmark::State& state) {
  gpu::record::reset();
  gfx = Gfx{};
  for (auto _ : state) {
    gfx.resetScene();
    gpu::record::reset();
    WorldTextures tex;
    buildTextures(gfx, tex);
    benchmark::DoNotOptimize(tex.road);
  }
}
BENCHMARK(BM_WorldTextures)->Unit(benchmark::kMillisecond);

}  // namespace
