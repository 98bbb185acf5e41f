// A headless race on the built winter circuit for the effect, rut and scene tests: no device, an audio
// sink that only queues requests, and the shared generator restarted from its seed.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <random>

#include "core/rng.h"
#include "sim/race.h"
#include "sim/rig_nodes.h"

class SceneTest : public ::testing::Test {
 protected:
  std::unique_ptr<Audio> sink = std::make_unique<Audio>();
  std::mt19937 savedRng = gameRng();

  void SetUp() override {
    gameRng() = std::mt19937(1234567);
    race.settings = Settings();
    race.spec = RaceSpec();
    race.careerEvent = -1;
    race.audio = sink.get();
    race.gfx = nullptr;
    race.createRiders();
    buildTrack(0);
    placePickups();
    race.particles.clear();
    race.debris.clear();
    race.realClock = 100;
    race.lastBackfireSound = -10;
    track.rings.clear();
  }
  void TearDown() override {
    race.audio = nullptr;
    track.rings.clear();
    gameRng() = savedRng;
  }

  // Asserts that exactly n draws were taken from the shared generator since `before`.
  static void expectDraws(std::mt19937 before, unsigned long long n) {
    before.discard(n);
    EXPECT_TRUE(before == gameRng()) << "expected " << n << " draws";
  }
  // A seed whose first rand01 draw is below (or at least) `limit`, so chance rolls can be steered.
  static uint32_t seedWithFirstDraw(bool below, float limit) {
    for (uint32_t s = 1;; ++s) {
      std::mt19937 g(s);
      const float r = static_cast<float>(g() >> 8) * (1.0f / 16777216.0f);
      if ((r < limit) == below) return s;
    }
  }
  // A ground distance on plain road: no loop zone, no ramp within 30 m.
  static float plainDistance() {
    for (float s = 50; s < track.length; s += 5) {
      LoopHit hit;
      bool clear = true;
      for (float d = -30; d <= 30 && clear; d += 1)
        if (findLoop(s + d, hit) || kickerHeight(s + d) > 0) clear = false;
      if (clear) return s;
    }
    return 0;
  }
  Rider* rival(int index) {
    int n = 0;
    for (Rider* r : race.active)
      if (!r->isPlayer && n++ == index) return r;
    return nullptr;
  }
  int countKind(int kind) const {
    int n = 0;
    for (const Particle& p : race.particles) n += p.kind == kind ? 1 : 0;
    return n;
  }
};
