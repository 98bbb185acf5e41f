// Race simulation speed: building the circuit (including the 60000-segment spline) and one frame of a
// full eight-rider race.
#include <benchmark/benchmark.h>

#include <random>

#include "core/rng.h"
#include "sim/race.h"

static void BM_BuildTrack0(benchmark::State& state) {
  const std::mt19937 start = gameRng();
  for (auto _ : state) {
    gameRng() = start;  // same draws every time
    buildTrack(0);
    benchmark::DoNotOptimize(track.nitroOrbs.data());
  }
}
BENCHMARK(BM_BuildTrack0)->Unit(benchmark::kMillisecond);

namespace {

void startFullRace() {
  RaceSpec spec;
  spec.rivals = 7;
  spec.laps = 3;
  race.spec = spec;
  race.careerEvent = -1;
  race.restart();
  while (race.phase == PhaseCountdown) race.update(1.0f / 60);
}

}  // namespace

static void BM_RaceUpdate8(benchmark::State& state) {
  static Audio sink;  // requests queue up and are dropped at the cap
  race.audio = &sink;
  race.autopilot = true;
  race.createRiders();
  buildTrack(0);
  placePickups();
  startFullRace();
  int frames = 0;
  for (auto _ : state) {
    race.update(1.0f / 60);
    if (++frames == 3000) {  // keep measuring a race under way, not a finished one
      state.PauseTiming();
      frames = 0;
      startFullRace();
      state.ResumeTiming();
    }
  }
  state.counters["riders"] = static_cast<double>(race.active.size());
  race.audio = nullptr;
}
BENCHMARK(BM_RaceUpdate8)->Unit(benchmark::kMicrosecond);
