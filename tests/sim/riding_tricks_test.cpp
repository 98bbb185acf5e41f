// Landing judge, trick names and points, the combo, loop entry, boost pads and respawn placement.
#include <cmath>

#include "riding_fixture.h"
#include "sim/tricks.h"

namespace {

// Rider angles are in radians, so a whole flip or spin is one kTurn and the cases written in
// degrees go through kDeg.
constexpr float kTurn = 6.28318530717959f;
constexpr float kDeg = 3.14159265358979f / 180;

// Builds a landing from the two angles and the air time. Superman and grab fields keep their
// defaults, so a case that needs them sets them afterwards. A positive flip is a backflip and a
// negative one a frontflip.
TrickLanding landing(float flip, float spin, float airTime = 1.0f, bool assist = true) {
  TrickLanding l;
  l.flipAngle = flip;
  l.spinAngle = spin;
  l.airTime = airTime;
  l.assist = assist;
  return l;
}

}  // namespace

// Each row feeds judgeLanding one landing and pins the verdict, points and text. The expected sums
// use 120 points per second of air, 900 per flip and 600 per full spin. Extra tricks multiply that
// sum, and the 250 for Perfect is added after the multiplier, so it is never scaled.
TEST(TrickScoring, NamesPointsMultiplierAndPerfect) {
  struct Case {
    const char* what;
    TrickLanding l;
    bool clean;
    int points;
    const char* text;
  };
  TrickLanding superFlipSpin = landing(kTurn, kTurn);
  superFlipSpin.supermanTime = 0.5f;
  TrickLanding seatGrab = landing(0, 0, 0.5f);
  seatGrab.grabTime[1] = 0.5f;
  TrickLanding grabs = landing(0, 0, 2.0f);
  grabs.grabTime[2] = 1.0f;
  grabs.grabTime[3] = 1.0f;
  TrickLanding shortSuperman = landing(0, 0);
  shortSuperman.supermanTime = 0.25f;
  // The flip is a whole turn here and in stillGrab, so the rotation is fine and the level left at
  // touchdown alone must cause the bail.
  TrickLanding stillSuperman = landing(kTurn, 0);
  stillSuperman.supermanLevel = 0.5f;
  TrickLanding stillGrab = landing(kTurn, 0);
  stillGrab.grabLevel = 0.46f;

  // Names and points part ways at the top: five flips still read "Quad" but pay 5 · 900 = 4500.
  // The sign of a spin does not matter, so -2 turns is a plain 720. A landing with no trick reads
  // "Big air" and gets no Perfect, even with zero rotation error.
  const Case cases[] = {
      {"no rotation", landing(0, 0, 1.5f), true, 180, "Big air"},
      {"double backflip", landing(2 * kTurn, 0), true, 120 + 1800 + 250, "Double Backflip + Perfect"},
      {"frontflip", landing(-kTurn, 0), true, 120 + 900 + 250, "Frontflip + Perfect"},
      {"triple", landing(3 * kTurn, 0), true, 120 + 2700 + 250, "Triple Backflip + Perfect"},
      {"quad", landing(5 * kTurn, 0), true, 120 + 4500 + 250, "Quad Backflip + Perfect"},
      {"720", landing(0, -2 * kTurn), true, 120 + 1200 + 250, "720 + Perfect"},
      // Three tricks: (120 + 900 + 600 + 350) · 1.5 = 2955, then Perfect.
      {"flip, spin, superman", superFlipSpin, true, 2955 + 250, "Backflip + 360 + Superman + Perfect"},
      {"seat grab", seatGrab, true, 60 + 150 + 275 + 250, "Seat Grab + Perfect"},
      // (240 + 850 + 770) · 1.25 = 2325.
      {"two grabs", grabs, true, 2325 + 250, "No Hander + Can-Can + Perfect"},
      {"superman of 0.25 s is no trick", shortSuperman, true, 120, "Big air"},
      {"flip short of perfect", landing(kTurn - 0.2f, 0), true, 120 + 900, "Backflip"},
      {"half flip bails", landing(kTurn / 2, 0), false, 0, ""},
      {"65 degrees left, assist on", landing(kTurn - 65 * kDeg, 0), true, 120 + 900, "Backflip"},
      {"65 degrees left, assist off", landing(kTurn - 65 * kDeg, 0, 1, false), false, 0, ""},
      {"34 degrees left, assist off", landing(kTurn - 34 * kDeg, 0, 1, false), true, 120 + 900, "Backflip"},
      {"spin gets 0.05 more", landing(0, 1.19f), true, 120, "Big air"},
      {"spin past it", landing(0, 1.21f), false, 0, ""},
      {"superman still out", stillSuperman, false, 0, ""},
      {"grab still held", stillGrab, false, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const TrickScore s = judgeLanding(c.l);
    EXPECT_EQ(s.clean, c.clean);
    // A bailed landing is judged on its verdict alone; the 0 and empty text in those rows are
    // fillers that are not compared.
    if (!c.clean) continue;
    EXPECT_EQ(s.points, c.points);
    EXPECT_EQ(s.text, c.text);
  }
  // Both landings bail, but the flag is raised for the held grab and not for the superman, so a
  // caller can tell the two apart.
  EXPECT_TRUE(judgeLanding(stillGrab).grabBail);
  EXPECT_FALSE(judgeLanding(stillSuperman).grabBail);
}

// The count and timer belong to the caller and applyCombo updates them in place. Nothing runs the
// timer down between these calls, so the five landings chain, and each one adds 20 % of the base:
// the fifth pays 1000 · (1 + 4 · 0.2) = 1800.
TEST(TrickScoring, ComboMultipliesLandingsWithinFourSeconds) {
  int count = 0;
  float timer = 0;
  const int expected[] = {1000, 1200, 1400, 1600, 1800};
  for (int i = 0; i < 5; ++i) {
    TrickScore s;
    s.clean = true;
    s.tricks = 1;
    s.points = 1000;
    s.text = "Backflip";
    applyCombo(s, count, timer);
    EXPECT_EQ(s.points, expected[i]) << i;
    EXPECT_EQ(count, i + 1);
    EXPECT_FLOAT_EQ(timer, 4.0f);
    if (i > 0) EXPECT_EQ(s.text, "Combo x" + std::to_string(i + 1) + "  Backflip");
  }
  // "Big air" (no trick) neither counts nor restarts the combo.
  TrickScore air;
  air.clean = true;
  air.points = 120;
  // One second left instead of the full four, so an unwanted restart would show up as 4.
  timer = 1;
  applyCombo(air, count, timer);
  EXPECT_EQ(air.points, 120);
  EXPECT_FLOAT_EQ(timer, 1.0f);
  // After the timer ran out the next landing starts a new combo.
  TrickScore next;
  next.clean = true;
  next.tricks = 1;
  next.points = 1000;
  // The count still holds the old chain; the expired timer by itself must bring it back to 1 and
  // leave the points unscaled.
  timer = 0;
  applyCombo(next, count, timer);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(next.points, 1000);
}

TEST_F(RidingTest, PlayerLandingScoresCombosAndBails) {
  startRacing(RaceSpec());
  Rider* p = race.player;
  // Puts the rider in its touchdown state and calls land directly. No race time passes between two
  // flights, so the combo timer cannot run out in between.
  const auto fly = [&](float flip, float grabLevel) {
    p->airborne = false;
    p->flipAngle = flip;
    p->spinAngle = 0;
    p->grabLevel = grabLevel;
    p->airTime = 1;
    p->vertSpeed = -10;
    race.land(p);
  };
  const int before = p->points;
  fly(2 * kTurn, 0);
  // 120 for one second of air, 1800 for two flips and 250 for Perfect.
  EXPECT_EQ(p->points - before, 2170);
  EXPECT_EQ(race.popupText, "Double Backflip + Perfect");
  EXPECT_EQ(race.comboCount, 1);
  fly(2 * kTurn, 0);  // within 4 s: x2, 2170 · 1.2
  EXPECT_EQ(race.popupText, "Combo x2  Double Backflip + Perfect");
  EXPECT_EQ(race.popupValue, 2604);
  // Both the half flip and the held grab are faults here; the banner must name the grab, and the
  // bail must wipe the combo.
  fly(kTurn / 2, 0.9f);
  EXPECT_TRUE(p->crashed);
  EXPECT_EQ(race.bannerTitle, "Bailed!");
  EXPECT_EQ(race.bannerSub, "Let go of the grab before landing");
  EXPECT_EQ(race.comboCount, 0);
}

// Sends one rider at the first loop per row and records whether it rides, passes beside or
// crashes. Side, protection, and being a rival or on autopilot decide the outcome: a player at 3 m
// crashes, yet the same position rides with protection left or on autopilot.
TEST_F(RidingTest, LoopEntryDecisions) {
  ASSERT_FALSE(track.loops.empty());
  const TrackLoop& loop = track.loops[0];
  struct Case {
    const char* what;
    bool player;
    float lateral, protection;
    bool rides, beside, crashed;
    bool autopilot = false;
  };
  const Case cases[] = {
      {"player keeping left rides", true, -5, 0, true, false, false},
      {"player on the right hits it", true, 3, 0, false, false, true},
      {"player on the far right passes beside", true, 14, 0, false, true, false},
      {"player on the right under protection rides", true, 3, 2, true, false, false},
      {"rival on the right rides", false, 3, 0, true, false, false},
      {"player centred hits it", true, -0.5f, 0, false, false, true},
      {"autopilot on the right rides like a rival", true, 3, 0, true, false, false, true},
  };
  startRacing(RaceSpec());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    race.autopilot = c.autopilot;
    Rider* r = c.player ? race.player : rival(0);
    // The previous row may have left this rider crashed, so its state is cleared before it is
    // placed again.
    race.clearRagdoll(r);
    r->crashed = false;
    r->ridingLoop = r->besideLoop = r->airborne = false;
    r->height = 0;
    // Just inside the approach zone, which begins 45 m before the loop. At 40 m/s the 120 frames
    // cover 80 m, enough to carry the rider well past the entrance.
    r->dist = loop.sExt - 44.9f;
    r->lateral = c.lateral;
    r->protection = c.protection;
    r->speed = 40;
    // The autopilot row is a player too, so it has to ride although its blend starts at 0.
    r->loopBlend = c.player ? 0.0f : 1.0f;
    bool rode = false, beside = false;
    for (int f = 0; f < 120 && !r->crashed; ++f) {
      // The full race update is not run, so the test moves the rider itself.
      r->dist += r->speed / 60;
      race.updateFeatures(r, 1.0f / 60);
      // The flags are latched over all frames, because the state on the last frame alone would not
      // tell what happened earlier.
      rode = rode || r->ridingLoop;
      beside = beside || r->besideLoop;
    }
    EXPECT_EQ(rode, c.rides);
    EXPECT_EQ(beside, c.beside);
    EXPECT_EQ(r->crashed, c.crashed);
    if (c.crashed) EXPECT_EQ(race.bannerTitle, "Hit the loop!");
    r->protection = 0;
  }
}

TEST_F(RidingTest, LoopRideNeedsSpeedAtTheTop) {
  const TrackLoop& loop = track.loops[0];
  startRacing(RaceSpec());
  Rider* r = rival(0);
  struct Case {
    float speed;
    bool fallsOff;
  };
  for (const Case c : {Case{19, true}, Case{45, false}}) {
    race.clearRagdoll(r);
    r->protection = 0;
    r->ridingLoop = r->besideLoop = false;
    r->dist = loop.sExt + 0.1f;
    r->lateral = 0;
    r->loopBlend = 1;
    r->speed = c.speed;
    const int before = r->points;
    // The f == 0 term lets the first step run before updateFeatures has set ridingLoop. The
    // 600-frame bound stops the test from hanging if the rider never leaves the loop.
    for (int f = 0; f < 600 && !r->crashed && (r->ridingLoop || f == 0); ++f) {
      race.updateFeatures(r, 1.0f / 60);
      r->dist += r->speed / 60;
    }
    // The loop moves the rider after each update, so one more call processes its final position.
    race.updateFeatures(r, 1.0f / 60);
    EXPECT_EQ(r->crashed, c.fallsOff) << c.speed;
    // Completing the loop pays 600 points.
    if (!c.fallsOff) EXPECT_EQ(r->points - before, 600);
  }
}

// A pad adds 16 m/s with a ceiling of 108, so 100 becomes 108 and not 116. A rider already at 108
// gains no speed but still gets the full boost timer.
TEST_F(RidingTest, BoostPadsAddSixteenUpToTheCapOncePerSecond) {
  startRacing(RaceSpec());
  ASSERT_FALSE(track.boostPads.empty());
  const BoostPad& pad = track.boostPads[0];
  Rider* r = rival(1);
  struct Case {
    float before, after;
  };
  for (const Case c : {Case{50, 66}, Case{100, 108}, Case{108, 108}}) {
    r->dist = pad.sExt;
    r->lateral = pad.lateral + 2.0f;
    r->speed = c.before;
    r->boostCooldown = 0;
    r->airborne = false;
    race.updateFeatures(r, 1.0f / 60);
    EXPECT_FLOAT_EQ(r->speed, c.after) << c.before;
    EXPECT_FLOAT_EQ(r->boostTimer, 1.6f);
    // A second pad within the second does nothing.
    r->speed = 50;
    race.updateFeatures(r, 1.0f / 60);
    EXPECT_FLOAT_EQ(r->speed, 50);
  }
  // 2.3 m or more to the side misses the pad.
  r->dist = pad.sExt;
  r->lateral = pad.lateral + 2.3f;
  r->speed = 50;
  // With the cooldown cleared, the sideways distance is the one thing left that can prevent a
  // boost.
  r->boostCooldown = 0;
  race.updateFeatures(r, 1.0f / 60);
  EXPECT_FLOAT_EQ(r->speed, 50);
}

// Respawn places the rider 0.78 s ahead at its respawn speed: after a crash at 100 m/s that speed
// is 50, so it moves 39 m on. Speeds of 20 and 100 come back as 23 and 50, while 40 comes back as
// 28.4.
TEST_F(RidingTest, RespawnSpeedAndPlacement) {
  startRacing(RaceSpec());
  const TrackLoop& loop = track.loops[0];
  Rider* r = rival(2);
  struct Case {
    float speed, dist, respawnSpeed, expectDist;
  };
  const float ahead40 = 0.78f * 28.4f;
  const Case cases[] = {
      {20, 100, 23, 100 + 0.78f * 23},
      {100, 100, 50, 100 + 39},
      {40, 100, 28.4f, 100 + ahead40},
      // Respawning just before a loop puts the rider 50 m past its exit.
      {40, loop.sExt - 30 - ahead40, 28.4f, loop.sExt + 87.9646f + 50},
      // 90 m into the loop's zone is past the loop itself: the rider stays there.
      {40, loop.sExt + 90 - ahead40, 28.4f, loop.sExt + 90},
  };
  for (const Case& c : cases) {
    race.clearRagdoll(r);
    // The previous row ended with 3.25 s of protection, which would make the next crash call
    // return false.
    r->protection = 0;
    r->dist = c.dist;
    r->speed = c.speed;
    r->lateral = 8;
    ASSERT_TRUE(race.crash(r, 1));
    EXPECT_NEAR(r->respawnSpeed, c.respawnSpeed, 1e-4f);
    EXPECT_FALSE(race.crash(r, 1));  // already down
    race.respawn(r);
    EXPECT_FALSE(r->crashed);
    EXPECT_NEAR(r->dist, c.expectDist, 1e-2f) << c.dist;
    // The rider crashed at 8 m to the side and is brought back in to 6.
    EXPECT_FLOAT_EQ(r->lateral, 6);
    EXPECT_FLOAT_EQ(r->speed, c.respawnSpeed);
    EXPECT_FLOAT_EQ(r->protection, 3.25f);
    EXPECT_FALSE(race.crash(r, 1));  // protected
  }
}
