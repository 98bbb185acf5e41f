// Rival riding: the rubber band and corner limit, shoves that land or miss, grudges, and trick plans.
#include <algorithm>
#include <cmath>

#include "riding_fixture.h"

namespace {

// The corner limit a rival at e sees (30 m/s² of lateral acceleration on the sharpest bend ahead).
float cornerLimit(float e) {
  float k = 0;
  for (float ahead : {15.0f, 40.0f, 70.0f}) k = std::max(k, std::fabs(trackSample(groundDistance(e + ahead)).curvature));
  return std::sqrt(30 / std::max(k, 0.0008f));
}

}  // namespace

TEST_F(RidingTest, RubberBandAndCornerLimitSetTheTargetSpeed) {
  startRacing(RaceSpec());
  Rider* r = rival(0);
  Rider* p = race.player;
  struct Case {
    float gap;  // player ahead of the rival
    bool grudge, playerFinished;
    float g;
  };
  const Case cases[] = {
      {100, false, false, 1.16f}, {0, false, false, 1.0f},  {-20, false, false, 1 - 20.0f / 350},
      {-50, false, false, 0.9f},  {20, true, false, 1.1f},   {100, false, true, 1.0f},
  };
  // Somewhere away from the loops (their zones would hold the speed up).
  float at = 100;
  for (LoopHit hit; findLoop(at, hit) || findLoop(at + 100, hit);) at += 50;
  for (const Case& c : cases) {
    r->dist = at;
    p->dist = r->dist + c.gap;
    r->grudge = c.grudge;
    p->finishTime = c.playerFinished ? 50.0f : 0.0f;
    r->boostTimer = r->empTimer = 0;
    r->airborne = r->ridingLoop = r->crashed = false;
    r->shoveTimer = 0;
    LoopHit hit;
    ASSERT_FALSE(findLoop(r->dist, hit));
    const float expected = std::min(c.g * r->aiSpeed, cornerLimit(r->dist));
    r->speed = expected - 0.01f;  // within one frame's acceleration: the rival lands on its target
    race.updateAi(r, 1.0f / 60);
    EXPECT_NEAR(r->speed, expected, 1e-3f) << c.gap << (c.grudge ? " grudge" : "");
  }
  p->finishTime = 0;
  // On a long straight the corner limit is above every rival's pace: the rubber band alone sets the speed.
  const Track saved = track;
  std::fill(track.curvature.begin(), track.curvature.end(), 0.0f);
  for (int i = 0; rival(i); ++i) {
    Rider* q = rival(i);
    q->dist = at;
    p->dist = at + 100;
    q->grudge = false;
    q->boostTimer = q->empTimer = q->shoveTimer = 0;
    q->airborne = q->ridingLoop = q->crashed = false;
    const float expected = 1.16f * q->aiSpeed;
    q->speed = expected - 0.01f;
    race.updateAi(q, 1.0f / 60);
    EXPECT_NEAR(q->speed, expected, 1e-3f) << q->name;
  }
  track = saved;
}

TEST_F(RidingTest, RivalShovesLandOrMissAtTheEndOfTheSwing) {
  startRacing(RaceSpec());
  race.autopilot = false;
  Rider* r = rival(0);
  Rider* p = race.player;
  struct Case {
    bool grudge;
    float across;  // the player's lateral relative to the rival when the swing ends
    bool lands;
    const char* banner;
  };
  const Case cases[] = {{false, 2, true, "Wiped out"}, {true, 2, true, "Revenge"}, {false, -2, false, ""},
                        {false, 4, false, ""}};
  for (const Case& c : cases) {
    race.clearRagdoll(p);
    p->protection = 0;
    race.bannerTitle.clear();
    r->grudge = c.grudge;
    r->dist = 2000;
    r->lateral = 0;
    r->airborne = false;
    p->dist = 2001;
    p->lateral = c.across;
    r->shoveTarget = p;
    r->shoveSide = 1;
    r->shoveTimer = 0.01f;
    const int takedowns = r->takedowns;
    race.updateAi(r, 1.0f / 60);
    EXPECT_EQ(p->crashed, c.lands) << c.across;
    EXPECT_EQ(r->takedowns - takedowns, c.lands ? 1 : 0);
    if (c.lands) {
      EXPECT_EQ(race.bannerTitle, c.banner);
      EXPECT_EQ(race.feedList.front().tail, " took you out");
      EXPECT_FALSE(r->grudge);
    }
  }
}

TEST_F(RidingTest, NoRivalShovesInTheFirstSixSeconds) {
  RaceSpec spec;
  startRacing(spec);
  race.settings.aggr = 2;
  int started = 0;
  // Everyone bunched two abreast; count shove swings as they start.
  while (race.raceClock < 6) {
    for (Rider* r : race.active) {
      if (r->shoveTimer > 0) ++started;
    }
    race.update(1.0f / 60);
  }
  EXPECT_EQ(started, 0);
}

// A rival closing on a slower rider just ahead pulls out to the side away from it, unless its lane is held
// (a staged film shot); a new race lets it pull out again.
TEST_F(RidingTest, RivalsPullOutRoundASlowerRiderUnlessTheLaneIsHeld) {
  startRacing(RaceSpec());
  Rider* r = rival(0);
  Rider* slow = rival(1);
  float at = 100;
  for (LoopHit hit; findLoop(at, hit) || findLoop(at + 40, hit);) at += 50;
  struct Case {
    bool held;
    float slowLateral, target;
  };
  const Case cases[] = {{false, 1.5f, 1 - 2.6f}, {false, 0.5f, 1 + 2.6f}, {true, 1.5f, 1}, {true, 0.5f, 1}};
  for (const Case& c : cases) {
    for (Rider* o : race.active) o->dist = at + 400;  // nobody else near
    r->dist = at;
    r->lateral = r->targetLateral = 1;
    r->speed = 50;
    r->laneTimer = 99;
    r->laneHeld = c.held;
    slow->dist = at + 6;
    slow->lateral = c.slowLateral;
    slow->speed = 40;
    race.updateAi(r, 1.0f / 60);
    EXPECT_FLOAT_EQ(r->targetLateral, c.target) << c.held << " " << c.slowLateral;
  }
  race.reset();
  EXPECT_FALSE(r->laneHeld);
}

TEST_F(RidingTest, RivalTrickPlansEndOnWholeTurns) {
  startRacing(RaceSpec());
  Rider* r = rival(3);
  int planned = 0;
  for (int jump = 0; jump < 40; ++jump) {
    r->airborne = true;
    r->height = 5;
    r->vertSpeed = 8;
    race.takeoff(r);
    if (!r->planTrick) continue;
    ++planned;
    EXPECT_GE(r->airTimePredicted, 1.1f);
    for (r->airTime = 0; r->airTime < 0.9f * r->airTimePredicted; r->airTime += 1.0f / 60) race.updateAi(r, 0);
    r->airTime = 0.9f * r->airTimePredicted;
    race.updateAi(r, 0);
    EXPECT_NEAR(r->flipAngle, 6.2831853f * static_cast<float>(r->planFlips), 1e-3f);
    EXPECT_NEAR(r->spinAngle, 6.2831853f * static_cast<float>(r->planSpins), 1e-3f);
  }
  EXPECT_GT(planned, 20);
  // A short hop plans nothing.
  r->height = 0;
  r->vertSpeed = 3;
  race.takeoff(r);
  EXPECT_FALSE(r->planTrick);
  EXPECT_EQ(r->planGrab, 0);
}
