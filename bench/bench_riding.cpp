// A whole race of eight riders at 60 Hz: the cost of one Race::update frame with every rider riding,
// tricking, crashing, shoving and respawning (the player on autopilot).
#include <benchmark/benchmark.h>

#include <memory>

#include "core/rng.h"
#include "sim/race.h"

static void BM_RaceFrame(benchmark::State& state) {
  auto sink = std::make_unique<Audio>();
  race.audio = sink.get();
  race.gfx = nullptr;
  race.settings = Settings();
  race.autopilot = true;
  gameRng() = std::mt19937(1234567);
  race.createRiders();
  // Headless: the track is built here; the race start reuses it.
  buildTrack(0);
  placePickups();
  RaceSpec spec;
  spec.laps = 3;
  spec.rivals = 7;
  startRace(spec, -1);
  int64_t frames = 0, races = 0;
  for (auto _ : state) {
    race.update(1.0f / 60);
    ++frames;
    if (race.phase == PhaseFinished || race.raceClock > 900) {
      state.PauseTiming();
      ++races;
      RaceSpec again = spec;
      startRace(again, -1);
      sink->requests.clear();
      sink->tones.clear();
      state.ResumeTiming();
    }
    if ((frames & 1023) == 0) {
      sink->requests.clear();
      sink->tones.clear();
    }
  }
  state.counters["frames"] = static_cast<double>(frames);
  state.counters["races"] = static_cast<double>(races);
  state.SetItemsProcessed(frames);
  race.audio = nullptr;
}
BENCHMARK(BM_RaceFrame)->Unit(benchmark::kMicrosecond)->MinTime(3.0);

