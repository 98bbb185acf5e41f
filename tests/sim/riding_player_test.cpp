// Player control: speed, cap, nitro, slipstream, barrier, air latches, wheelie loop-out and scores.
#include <cmath>
#include <functional>

#include "riding_fixture.h"

namespace {

// Each test starts in a running race with the player at rest on the centre line, 100 m along, with
// full nitro and the rivals moved far behind. Tests then set speeds, inputs and timers by hand and
// step the player's own update rather than the whole race. State left by one table case carries
// into the next, so the loops reset what matters before each case.
class PlayerTest : public RidingTest {
 protected:
  Rider* p = nullptr;
  void SetUp() override {
    // Must come first: the base set-up creates the riders and builds the track that the race start
    // and race.player depend on.
    RidingTest::SetUp();
    startRacing(RaceSpec());
    race.autopilot = false;
    p = race.player;
    for (Rider* r : race.active)
      if (r != p) r->dist = -1000;  // nobody to draft
    p->dist = 100;
    p->lateral = 0;
    p->speed = 0;
    p->headingOffset = 0;
    p->protection = 0;
    race.nitro = 1;
    race.input = RaceInputs();
  }
  void ride(int frames, float dt = 1.0f / 60) {
    for (int i = 0; i < frames; ++i) race.updatePlayer(dt);
  }
  // Riding with the bike held on the centre line, so bends and barriers do not touch the speed.
  void rideStraight(int frames, float dt = 1.0f / 60) {
    // The centring precedes each step, so drift from the last step is still there on return.
    for (int i = 0; i < frames; ++i) {
      p->lateral = 0;
      p->headingOffset = 0;
      race.updatePlayer(dt);
    }
  }
};

}  // namespace

TEST_F(PlayerTest, SpeedCapNitroAndBraking) {
  const float dt = 1.0f / 60;
  const BikeSpec& b = *p->bike;
  race.input.throttle = 1;
  rideStraight(1);
  // From rest the pull is the full accel, because its factor (1 - speed / topSpeed) is 1.
  EXPECT_NEAR(p->speed, b.accel * dt, 1e-5f);
  rideStraight(60 * 60);
  EXPECT_LE(p->speed, b.topSpeed);
  EXPECT_GT(p->speed, b.topSpeed - 1);

  // Above the cap (a boost just ended) it bleeds 1.6 × the excess per second, not clamped.
  const float fast = b.topSpeed + 20;
  p->speed = fast;
  rideStraight(1);
  // Above the cap the throttle term turns negative, and the bleed then works on what remains. With
  // an excess of 20 the bleed takes roughly 20 × 1.6 / 60 = 0.53 m/s in this frame.
  const float pushed = fast + (1 - fast / b.topSpeed) * b.accel * dt;
  EXPECT_NEAR(p->speed, pushed - (pushed - b.topSpeed) * 1.6f * dt, 1e-4f);

  // Throttle and brake together brake.
  p->speed = 40;
  race.input.brake = 1;
  rideStraight(1);
  // At 40 m/s the speed-squared drag is 0.00075 × 1600 = 1.2, so the total is 18.6 m/s² and one
  // frame leaves 39.69.
  EXPECT_NEAR(p->speed, 40 - (0.00075f * 1600 + 1.4f + 16) * dt, 1e-4f);

  // Coasting stops at exactly 0.
  race.input = RaceInputs();
  p->speed = 2;
  rideStraight(120);
  EXPECT_EQ(p->speed, 0.0f);

  // Nitro needs throttle, charge above 0.02 and no EMP.
  struct Case {
    bool throttle;
    float charge, emp;
    bool on;
  };
  // Each later case breaks one condition of the first. A charge of exactly 0.02 is refused, so the
  // limit is exclusive.
  for (const Case c : {Case{true, 0.5f, 0, true}, Case{false, 0.5f, 0, false}, Case{true, 0.02f, 0, false},
                       Case{true, 0.5f, 2, false}}) {
    race.input = RaceInputs();
    race.input.nitro = 1;
    race.input.throttle = c.throttle;
    race.nitro = c.charge;
    p->empTimer = c.emp;
    p->speed = 30;
    // Cleared so that the first case's boost cannot carry into the cases that expect none.
    p->nitroOn = false;
    rideStraight(1);
    EXPECT_EQ(p->nitroOn, c.on) << c.throttle << " " << c.charge << " " << c.emp;
    // The charge drains while the boost runs and refills whenever it doesn't, even under EMP.
    if (c.on)
      EXPECT_LT(race.nitro, c.charge);
    else
      EXPECT_GT(race.nitro, c.charge);
  }
  p->empTimer = 0;
}

TEST_F(PlayerTest, SlipstreamBetweenThreeAndThirtyMetres) {
  Rider* o = rival(0);
  o->lateral = p->lateral;
  o->crashed = false;
  struct Case {
    float ahead, across;
    bool slip;
  };
  // Both ends of the range are exclusive: 3 and 30 give no slipstream. The sideways limit lies
  // between 1.6 and 1.7 m, and a rider behind never counts.
  for (const Case c : {Case{3, 0, false}, Case{3.5f, 0, true}, Case{29.5f, 1.6f, true}, Case{30, 0, false},
                       Case{10, 1.7f, false}, Case{-10, 0, false}}) {
    o->dist = p->dist + c.ahead;
    o->lateral = p->lateral + c.across;
    p->speed = 30;
    // A zero-length step re-evaluates the slipstream without moving the player, so the gap judged
    // is exactly the one set above.
    race.updatePlayer(0);
    EXPECT_EQ(p->slipstream, c.slip) << c.ahead << " " << c.across;
  }
}

TEST_F(PlayerTest, BarrierHoldsAtThirtySixMetres) {
  // Starts 1 cm inside the barrier; one frame at 60 m/s on this heading would carry the bike about
  // 60 × sin(0.5) / 60 = 0.48 m sideways, well past it.
  p->lateral = -35.99f;
  p->headingOffset = 0.5f;  // heading hard into the left barrier
  p->speed = 60;
  race.input.throttle = 1;
  race.updatePlayer(1.0f / 60);
  EXPECT_FLOAT_EQ(p->lateral, -36);
  EXPECT_LT(p->speed, 60 * 0.98f);
}

TEST_F(PlayerTest, ControlsHeldThroughTakeoffAreDeadUntilPressedAgain) {
  p->speed = 40;
  race.input.brake = 1;  // held over the lip
  p->airborne = true;
  p->vertSpeed = 8;
  p->height = 0;
  // The brake has to be down before this call, since takeoff is what marks held controls as dead.
  race.takeoff(p);
  EXPECT_EQ(race.popupText, "Air!");
  ride(20);
  EXPECT_FLOAT_EQ(p->flipAngle, 0);
  race.input.brake = 0;
  // One frame with the brake released is enough to make it live again.
  ride(1);
  race.input.brake = 1;
  ride(20);
  EXPECT_GT(p->flipAngle, 0.5f);  // a backflip builds up
  EXPECT_FLOAT_EQ(p->speed, 40);  // the air keeps the take-off speed
}

TEST_F(PlayerTest, WheelieLoopsOutUnlessDabbedOrProtected) {
  struct Case {
    bool dab, protectedRider;
    bool loopsOut;
  };
  for (const Case c : {Case{false, false, true}, Case{true, false, false}, Case{false, true, false}}) {
    // Stands the rider up again, as the first case ends in a crash.
    race.clearRagdoll(p);
    p->wheelieLevel = p->wheelieLift = p->wheelieTime = 0;
    p->speed = 30;
    p->dist = 100;
    p->lateral = 0;
    p->protection = c.protectedRider ? 100.0f : 0.0f;
    race.input = RaceInputs();
    race.input.throttle = 1;
    race.input.wheelie = 1;
    float crashedAt = -1;
    // Eight seconds at most, which leaves room beyond the expected loop-out at about 6.4 s;
    // crashedAt stays at -1 if none happens.
    for (int f = 0; f < 8 * 60 && crashedAt < 0; ++f) {
      // A dab is 8 frames out of every 60, about 0.13 s each second, starting with the first
      // frame.
      race.input.brake = c.dab && (f % 60) < 8;
      race.updatePlayer(1.0f / 60);
      if (p->crashed) crashedAt = static_cast<float>(f) / 60;
    }
    EXPECT_EQ(crashedAt >= 0, c.loopsOut) << c.dab << c.protectedRider;
    if (c.loopsOut) EXPECT_NEAR(crashedAt, 6.4f, 0.3f);
  }
}

TEST_F(PlayerTest, WheelieAndStoppieScores) {
  struct Case {
    bool stoppie;
    int frames;
    bool scores;
  };
  // The short holds, 0.5 s and 0.33 s, earn nothing; the long ones, 2.5 s and 1.5 s, do. The exact
  // thresholds in between are not pinned down.
  for (const Case c : {Case{false, 30, false}, Case{false, 150, true}, Case{true, 20, false}, Case{true, 90, true}}) {
    race.clearRagdoll(p);
    p->wheelieLevel = p->wheelieLift = p->wheelieTime = p->stoppieLevel = p->stoppieTime = 0;
    p->speed = 60;
    const int before = p->points;
    race.input = RaceInputs();
    if (c.stoppie) {
      race.input.superman = race.input.brake = 1;
    } else {
      race.input.wheelie = 1;
      race.input.throttle = 1;
    }
    for (int f = 0; f < c.frames; ++f) {
      race.updatePlayer(1.0f / 60);
      // Undoes the braking each frame, so the stoppie is held at a steady speed.
      if (c.stoppie) p->speed = 60;
    }
    race.input = RaceInputs();
    // Points are compared only after a second with the controls released, which gives the trick
    // time to end and be scored.
    ride(60);
    EXPECT_EQ(p->points > before, c.scores) << c.stoppie << " " << c.frames;
    // rfind with position 0 can only match at the start, so this is a prefix test.
    if (c.scores) EXPECT_EQ(race.popupText.rfind(c.stoppie ? "Stoppie" : "Wheelie ", 0), 0u) << race.popupText;
  }
}

TEST_F(PlayerTest, RidingAndRingEffectsMakeRoomAndTurnTheirSprites) {
  // The ring case reads kickers[0], so an empty list has to stop the test here.
  ASSERT_FALSE(track.kickers.empty());
  struct Case {
    const char* name;
    Vec3 colour;
    std::function<void()> ride;
  };
  const Case cases[] = {
      {"snow spray", {0.92f, 0.95f, 1},
       [&] {
         p->lateral = 10;  // in the snow
         p->speed = 45;
         race.updatePlayer(1.0f / 30);  // both tries certain
       }},
      {"edge puff", {0.9f, 0.93f, 1},
       [&] {
         p->lateral = 9.1f;  // on the edge, still on the road
         p->speed = 30;
         race.updatePlayer(1.0f / 30);
       }},
      {"brake smoke", {0.25f, 0.24f, 0.25f},
       [&] {
         p->speed = 40;
         race.input.brake = 1;
         race.updatePlayer(0.05f);
       }},
      {"ring sparkles", {1.4f, 1.8f, 2.4f},
       [&] {
         const Kicker& k = track.kickers[0];
         track.rings = {Ring{0, 6, 0, k.ringHeight, 0, 0}};
         // The ring sits at the kicker's ringS, and the bike is placed 0.1 m beyond it at ring
         // height, so this one update sees the pass.
         p->dist = k.ringS + 0.1f;  // just through the ring
         p->height = k.ringHeight;
         p->airborne = true;
         p->speed = 30;
         race.updateFeatures(p, 1.0f / 60);
         track.rings.clear();
       }},
  };
  for (const Case& c : cases) {
    // Gives each case a fresh race and reassigns p, which the lambdas reach through the fixture
    // and so pick up.
    SetUp();
    race.particles.assign(3200, Particle{});
    for (size_t i = 0; i < race.particles.size(); ++i) {
      // Tags each filler with its index, so the front particle's x later tells how many of the
      // oldest were dropped.
      race.particles[i].pos.x = static_cast<float>(i);
      race.particles[i].life = 5;
    }
    c.ride();
    ASSERT_GT(race.particles.size(), 2000u) << c.name;
    EXPECT_EQ(race.particles.front().pos.x, 200) << c.name << ": the oldest 200 make room";
    int made = 0, turned = 0;
    for (const Particle& q : race.particles) {
      // Exact colour comparison separates the effect's own sprites from the fillers and from other
      // effects.
      if (q.colour.x != c.colour.x || q.colour.y != c.colour.y || q.colour.z != c.colour.z) continue;
      ++made;
      // Zero is excluded, so a sprite whose rotation was left at 0 fails the check; the upper
      // bound is one full turn.
      if (q.rotation > 0 && q.rotation < 6.2832f) ++turned;
    }
    EXPECT_GT(made, 0) << c.name;
    EXPECT_EQ(turned, made) << c.name << ": each sprite gets its own rotation";
  }
}
