// A headless race on the built winter circuit with an audio sink, for the riding tests.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <random>

#include "core/rng.h"
#include "sim/race.h"

class RidingTest : public ::testing::Test {
 protected:
  std::unique_ptr<Audio> sink = std::make_unique<Audio>();  // requests queue up, nobody plays them
  std::mt19937 savedRng = gameRng();

  void SetUp() override {
    gameRng() = std::mt19937(1234567);
    race.settings = Settings();
    race.spec = RaceSpec();
    race.careerEvent = -1;
    race.onlineRace = false;
    race.shoveHook = nullptr;
    race.autopilot = true;
    race.paused = false;
    race.photoMode = false;
    race.crashCam = false;
    race.input = RaceInputs();
    race.ghostBest.clear();
    race.ghostBestTime = 0;
    race.audio = sink.get();
    race.gfx = nullptr;
    race.createRiders();
    buildTrack(0);
    placePickups();
  }
  void TearDown() override {
    race.audio = nullptr;
    race.autopilot = false;
    gameRng() = savedRng;
  }

  void run(int frames, float dt = 1.0f / 60) {
    for (int i = 0; i < frames; ++i) race.update(dt);
  }
  // Starts a race and runs the countdown until "Go!".
  void startRacing(RaceSpec spec, int careerIndex = -1) {
    startRace(spec, careerIndex);
    for (int i = 0; i < 400 && race.phase != PhaseRacing; ++i) race.update(1.0f / 60);
    ASSERT_EQ(race.phase, PhaseRacing);
    sink->requests.clear();
    sink->tones.clear();
  }
  Rider* rival(int index) {
    int n = 0;
    for (Rider* r : race.active)
      if (!r->isPlayer && n++ == index) return r;
    return nullptr;
  }
  int sweeps() const {
    int n = 0;
    for (const ToneEvent& t : sink->tones)
      if (t.kind == 0) ++n;
    return n;
  }
};
