// Whole races run headless at 60 Hz with the player on autopilot: every mode ends by its own rule,
// and every frame keeps the rider state sane.
#include <algorithm>
#include <functional>
#include <cmath>
#include <map>
#include <set>
#include <string>

#include "riding_fixture.h"
#include "sim/modes.h"

namespace {

struct Outcome {
  int frames = 0;
  int crashes = 0;
  int tumbleOverruns = 0;  // frames where a crashed rider stayed down past its respawn time
  std::vector<float> knockouts;  // race clock of each elimination
  int ticks = 0;
};

bool finite(const Rider& r) {
  const float v[] = {r.dist, r.lateral, r.speed, r.headingOffset, r.lean, r.height, r.vertSpeed, r.airTime,
                     r.flipAngle, r.spinAngle, r.supermanLevel, r.grabLevel, r.wheelieLevel, r.wheelieLift,
                     r.stoppieLevel, r.loopBlend, r.throttleLevel, r.brakeLevel, r.protection, r.tumbleTime,
                     r.bikeVel.x, r.bikeVel.y, r.bikeVel.z, r.bodyVel.x, r.bodyVel.y, r.bodyVel.z};
  for (float x : v)
    if (!std::isfinite(x)) return false;
  return true;
}

// Runs until the race finishes or the time limit, checking the per-frame invariants.
Outcome runRace(Audio& sink, float limitSeconds, const std::function<void(int)>& tape = nullptr) {
  Outcome o;
  std::map<const Rider*, bool> wasCrashed;
  const float dt = 1.0f / 60;
  for (; race.phase == PhaseRacing && o.frames < limitSeconds * 60; ++o.frames) {
    const int outBefore = race.outCount;
    sink.requests.clear();
    if (tape) tape(o.frames);
    race.update(dt);
    for (const SfxRequest& q : sink.requests)
      if (q.id == SfxTick) ++o.ticks;
    if (race.outCount > outBefore) o.knockouts.push_back(race.raceClock);
    for (const Rider* r : race.active) {
      EXPECT_TRUE(finite(*r)) << r->name << " frame " << o.frames;
      EXPECT_GE(r->speed, 0.0f) << r->name;
      EXPECT_LE(std::fabs(r->lateral), 36.0f) << r->name;
      if (r->crashed && !wasCrashed[r]) ++o.crashes;
      wasCrashed[r] = r->crashed;
      const float wait = r->isPlayer ? 1.03f : 1.33f;
      if (r->crashed && !r->out && r->tumbleTime > wait + dt) ++o.tumbleOverruns;
    }
    if (::testing::Test::HasFailure()) break;
  }
  return o;
}

void expectStandingsPermutation() {
  const std::vector<Rider*> order = race.standings();
  std::set<const Rider*> seen(order.begin(), order.end());
  EXPECT_EQ(order.size(), race.active.size());
  EXPECT_EQ(seen.size(), race.active.size());
  for (const Rider* r : race.active) EXPECT_TRUE(seen.count(r)) << r->name;
  // Finishers first, then riders still on course, then the riders out.
  int stage = 0;
  for (const Rider* r : order) {
    const int s = r->out ? 2 : r->finishTime > 0 ? 0 : 1;
    EXPECT_GE(s, stage) << r->name;
    stage = std::max(stage, s);
  }
}

}  // namespace

TEST_F(RidingTest, EveryModeEndsByItsOwnRule) {
  struct Case {
    int mode, laps, rivals;
  };
  const Case cases[] = {{ModeRace, 2, 7}, {ModeTimeAttack, 1, 0}, {ModeStunt, 1, 0}, {ModeElimination, 9, 7},
                        {ModeLastRider, 2, 7}};
  int crashes = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE("mode " + std::to_string(c.mode));
    RaceSpec spec;
    spec.mode = c.mode;
    spec.laps = c.laps;
    spec.rivals = c.rivals;
    startRacing(spec);
    const Outcome o = runRace(*sink, 600);
    ASSERT_EQ(race.phase, PhaseFinished);
    EXPECT_EQ(o.tumbleOverruns, 0);
    crashes += o.crashes;
    expectStandingsPermutation();
    switch (c.mode) {
      case ModeLastRider:
        if (race.player->out) {
          EXPECT_EQ(race.bannerSub, "out of lives");
          break;
        }
        [[fallthrough]];
      case ModeRace:
      case ModeTimeAttack:
        EXPECT_GT(race.player->finishTime, 0.0f);
        EXPECT_GE(race.player->dist, static_cast<float>(c.laps) * track.lapLength);
        break;
      case ModeStunt:
        EXPECT_NEAR(race.raceClock, 120.0f, 1.0f / 60);
        EXPECT_EQ(race.player->finishTime, race.raceClock);
        EXPECT_EQ(race.bannerTitle, "Time!");
        EXPECT_EQ(race.bannerSub, std::to_string(race.player->points) + " points");
        break;
      case ModeElimination: {
        // A knock-out every 30 s, each announced by five ticks; the race ends with the player out or alone.
        ASSERT_FALSE(o.knockouts.empty());
        // The timer restarts at 30 s on the knock-out frame: each gap is 30 s plus under one frame (and the
        // float race clock's own rounding).
        for (size_t k = 0; k < o.knockouts.size(); ++k) {
          const float gap = o.knockouts[k] - (k ? o.knockouts[k - 1] : 0.0f);
          EXPECT_NEAR(gap, 30.0f + 0.5f / 60, 0.04f) << k;
        }
        EXPECT_EQ(o.ticks, 5 * static_cast<int>(o.knockouts.size()));
        EXPECT_TRUE(race.player->out || race.ridersLeft() == 1);
        if (race.player->out) EXPECT_EQ(race.bannerSub, "last place");
        for (const Rider* r : race.active) EXPECT_TRUE(r->out || r->isPlayer || race.player->out) << r->name;
        break;
      }
    }
  }
  EXPECT_GT(crashes, 0);  // the respawn rule was exercised
}

TEST_F(RidingTest, LastRiderStandingEndsThePlayerAfterThreeCrashes) {
  RaceSpec spec;
  spec.mode = ModeLastRider;
  startRacing(spec);
  const char* subs[] = {"2 lives left", "1 life left"};
  for (int crashNo = 0; crashNo < 3; ++crashNo) {
    run(30);
    race.crashPlayer();
    ASSERT_TRUE(race.player->crashed);
    EXPECT_EQ(race.player->lives, 2 - crashNo);
    if (crashNo < 2) {
      EXPECT_EQ(race.bannerTitle, "Crashed");
      EXPECT_EQ(race.bannerSub, subs[crashNo]);
    } else {
      EXPECT_EQ(race.bannerTitle, "Nice dismount!");
    }
    // Back up after 1.03 s, or out of the race after the third.
    run(70);
    EXPECT_FALSE(race.player->crashed);
  }
  EXPECT_TRUE(race.player->out);
  EXPECT_EQ(race.phase, PhaseFinished);
  EXPECT_EQ(race.bannerTitle, "Eliminated");
  EXPECT_EQ(race.bannerSub, "out of lives");
  EXPECT_FALSE(race.crashCam);
  expectStandingsPermutation();
  EXPECT_EQ(race.standings().back(), race.player);
}

TEST_F(RidingTest, CareerPrizeFollowsPlaceGoalAndBonuses) {
  struct Case {
    int prize, mode;
    bool met;
    int place, points, takedowns, expected;
  };
  const Case cases[] = {
      {2000, ModeRace, true, 3, 9050, 2, 1590},   // 900 + 452 + 240 = 1592
      {2000, ModeRace, true, 1, 0, 0, 2000},
      {2000, ModeRace, false, 2, 0, 0, 1300},     // 65 % even with the goal missed
      {2000, ModeRace, false, 4, 100, 0, 300},    // 15 % + 5
      {2500, ModeTimeAttack, false, 1, 0, 0, 500},
      {2200, ModeStunt, true, 1, 15000, 0, 2950},  // 2200 + 750
      {2600, ModeLastRider, true, 2, 0, 1, 1810},  // 1690 + 120
  };
  for (const Case& c : cases)
    EXPECT_EQ(careerPrize(c.prize, c.mode, c.met, c.place, c.points, c.takedowns), c.expected)
        << c.prize << " mode " << c.mode << " place " << c.place;

  // Through the race's own result: "Blizzard Dash" (prize 2000, podium goal), third place.
  RaceSpec spec;
  spec.mode = careerTable[1].mode;
  spec.laps = careerTable[1].laps;
  spec.rivals = careerTable[1].rivals;
  startRacing(spec, 1);
  race.settings.money = 100;
  int i = 0;
  for (Rider* r : race.active) {
    r->finishTime = r->isPlayer ? 25.0f : 10.0f + static_cast<float>(i++) * 10;  // two rivals ahead
  }
  race.player->points = 9050;
  race.player->takedowns = 2;
  race.careerResult();
  EXPECT_EQ(race.prizeWon, 1590);
  EXPECT_EQ(race.settings.money, 1690);
  EXPECT_TRUE(race.goalMet);
  EXPECT_EQ(race.settings.ev[1], 3);
  EXPECT_TRUE(race.saveNeeded);
}

TEST_F(RidingTest, EliminationKnocksOutTheLastRiderAtThirtySeconds) {
  RaceSpec spec;
  spec.mode = ModeElimination;
  spec.laps = 9;
  startRacing(spec);
  race.autopilot = false;  // the player stands still on the grid: last place
  race.input = RaceInputs();
  int ticks = 0;
  while (race.phase == PhaseRacing && race.raceClock < 31) {
    sink->requests.clear();
    race.update(1.0f / 60);
    for (const SfxRequest& q : sink->requests)
      if (q.id == SfxTick) ++ticks;
  }
  EXPECT_EQ(ticks, 5);
  EXPECT_TRUE(race.player->out);
  EXPECT_NEAR(race.player->outTime, 30.0f, 0.05f);
  EXPECT_EQ(race.bannerTitle, "Eliminated");
  EXPECT_EQ(race.bannerSub, "last place");
  EXPECT_EQ(race.phase, PhaseFinished);
}

TEST_F(RidingTest, AnInputTapeRideKeepsEveryRiderSane) {
  RaceSpec spec;
  spec.laps = 2;
  startRacing(spec);
  race.autopilot = false;
  // A busy rider: full throttle, weaving, nitro and wheelie bursts, brake dabs, tricks and grabs in the
  // air and shoves on the ground, all on a fixed pattern of frames.
  int shoves = 0;
  const auto tape = [&](int f) {
    RaceInputs in;
    in.throttle = (f % 400) < 380;
    in.brake = (f % 400) >= 390 || (f % 97) == 0;
    in.steerAxis = 0.8f * std::sin(static_cast<float>(f) * 0.013f);
    in.steerLeft = race.player->lateral > 2 && (f % 7) < 5;  // lean on keeping left for the loops
    in.nitro = (f % 600) < 120;
    in.wheelie = in.cancan = (f % 900) > 700;
    in.superman = (f % 50) < 20;
    in.shoveLeft = (f % 33) < 10;
    in.shoveRight = (f % 45) > 35;
    race.input = in;
    if (f % 90 == 0) {
      race.startShove(f % 180 ? 1.0f : -1.0f);
      shoves += race.shoving ? 1 : 0;
    }
  };
  const Outcome o = runRace(*sink, 400, tape);
  EXPECT_EQ(o.tumbleOverruns, 0);
  EXPECT_GT(race.player->dist, track.lapLength);  // it gets somewhere
  EXPECT_GT(shoves, 10);
  expectStandingsPermutation();
}
