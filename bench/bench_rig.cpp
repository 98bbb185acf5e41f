// Rider rig costs on the generated bike: the template build at start-up, one rider's world update, the full
// body pose (the player and riders near the camera), the mesh kit's soft-drift pass, and a rider's submission.
#include <benchmark/benchmark.h>

#include <filesystem>

#include "render/glb.h"
#include "render/gpu_record.h"
#include "sim/race.h"
#include "world/mesh.h"
#include "world/rig.h"

namespace {

// The model is read from disk once, on the first call, and shared by reference, so later calls
// cost no loading time.
const GModel& bike() {
  static GModel m = [] {
    GModel g;
    std::string err;
    loadGlb(std::filesystem::path(QB_ASSET_DIR) / "devo-vezoza.glb", g, err);
    return g;
  }();
  return m;
}

void BM_RigTemplateBuild(benchmark::State& state) {
  Gfx g;
  for (auto _ : state) {
    gpu::record::reset();
    // A fresh renderer on each pass keeps meshes from earlier builds from piling up. This reset is
    // part of the measured time.
    g = Gfx{};
    RigTemplate t;
    std::string err;
    benchmark::DoNotOptimize(t.build(bike(), g, err));
  }
}
BENCHMARK(BM_RigTemplateBuild)->Unit(benchmark::kMillisecond);

// Prepares the global race with a built rig. Each benchmark holds its own static copy, so setup
// runs once per benchmark even if the function is called again. race.player must be read after it,
// since createRiders() runs here.
struct Posed {
  Gfx g;
  Posed() {
    gpu::record::reset();
    std::string err;
    race.rigTemplate.build(bike(), g, err);
    race.createRiders();
    buildTrack(0);
  }
};

void BM_RigUpdateWorld(benchmark::State& state) {
  static Posed p;
  RiderRig& rig = race.player->rig;
  for (auto _ : state) {
    rig.updateWorld();
    benchmark::DoNotOptimize(rig.worldM.data());
  }
}
BENCHMARK(BM_RigUpdateWorld);

void BM_RiderFullBodyPose(benchmark::State& state) {
  static Posed p;
  Rider* r = race.player;
  r->dist = 200;
  r->speed = 30;
  r->lean = 0.2f;
  r->throttleLevel = 0.5f;
  race.phase = PhaseRacing;
  for (auto _ : state) {
    race.placeRider(r, 1.0f / 60);
    race.animateRider(r, 1.0f / 60, true);
  }
}
BENCHMARK(BM_RiderFullBodyPose);

void BM_RigSubmit(benchmark::State& state) {
  static Posed p;
  RiderRig& rig = race.player->rig;
  for (auto _ : state) {
    // Both lists are emptied first so that each pass submits one rider into empty lists.
    p.g.frameList.clear();
    p.g.bones.clear();
    rig.submit(p.g);
    benchmark::DoNotOptimize(p.g.frameList.data());
  }
}
BENCHMARK(BM_RigSubmit);

void BM_SoftDrift(benchmark::State& state) {
  const Mesh box = makeBox(2, 1, 2);
  for (auto _ : state) {
    // The smoothing changes its arguments in place, so each pass starts from new copies of the
    // box. Copying is included in the time.
    std::vector<Vertex> v = box.vertices;
    std::vector<uint32_t> i = box.indices;
    subdivideWeldSmooth(v, i);
    benchmark::DoNotOptimize(v.data());
  }
}
BENCHMARK(BM_SoftDrift)->Unit(benchmark::kMicrosecond);

}  // namespace
