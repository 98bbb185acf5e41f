// The race scene's per-frame costs: turning a full particle list into renderer instances, rebuilding the
// furrow mesh from a full rut list, and a whole scene submission with the blizzard's 2600 hashed flakes.
#include <benchmark/benchmark.h>

#include <memory>

#include "core/rng.h"
#include "sim/race.h"

namespace {

void setUpRace(Gfx& g) {
  race.audio = nullptr;
  race.gfx = &g;
  race.settings = Settings();
  gameRng() = std::mt19937(1234567);
  race.createRiders();
  buildTrack(0);
  placePickups();
  race.phase = PhaseRacing;
  race.realClock = 40;
}

}  // namespace

static void BM_ParticleInstances(benchmark::State& state) {
  Gfx g;
  setUpRace(g);
  race.particles.clear();
  for (int i = 0; i < 3200; ++i) {
    Particle p;
    p.life = p.totalLife = 1;
    p.kind = i % 7;
    race.particles.push_back(p);
  }
  std::vector<Part> out;
  out.reserve(4000);
  for (auto _ : state) {
    out.clear();
    race.particleInstances(out, 100000);
    benchmark::DoNotOptimize(out.data());
  }
  race.gfx = nullptr;
}
BENCHMARK(BM_ParticleInstances);

static void BM_RutMesh(benchmark::State& state) {
  Gfx g;
  setUpRace(g);
  race.ruts.clear();
  for (int i = 0; i < 5200; ++i) {
    RutSegment s;
    s.pos = {0, 0.026f, 0.4f * static_cast<float>(i / 2)};
    s.side = {1, 0, 0};
    s.width = 0.2f;
    s.along = s.pos.z;
    s.time = 30;
    s.rutId = 1 + (i % 2) + 2 * (i / 400);
    race.ruts.push_back(s);
  }
  dynamicMeshId = 0;  // no device: the mesh update returns at once, the lists are still built
  for (auto _ : state) {
    g.frameList.clear();
    race.buildRutMesh();
    benchmark::DoNotOptimize(race.rutIndices.data());
  }
  dynamicMeshId = -1;
  race.gfx = nullptr;
}
BENCHMARK(BM_RutMesh);

static void BM_SubmitBlizzard(benchmark::State& state) {
  Gfx g;
  setUpRace(g);
  race.spec.snow = true;
  for (auto _ : state) {
    race.submit();
    benchmark::DoNotOptimize(g.particles.data());
  }
  race.spec.snow = false;
  race.gfx = nullptr;
}
BENCHMARK(BM_SubmitBlizzard);
