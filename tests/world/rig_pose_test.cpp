// Rider pose on a built rig and track: placement on the road and on a loop, springs, blinking protection,
// the garage dashboard and the arms reaching the grips.
#include <cmath>
#include <memory>

#include "core/rng.h"
#include "rig_fixture.h"
#include "sim/poles.h"
#include "sim/race.h"
#include "sim/replay.h"
#include "sim/rig_extra.h"
#include "sim/rig_nodes.h"
#include "sim/track.h"
#include "world/pose.h"

namespace {

constexpr float kPi = 3.14159265f;

// Each test drives the global race object on a freshly built rig template and track. The random
// generator is seeded with a fixed number so that anything drawn from it repeats between runs. The
// template is built before the riders, whose rigs the tests then pose.
struct PoseTest : ::testing::Test {
  Gfx gfx;
  std::unique_ptr<Audio> sink = std::make_unique<Audio>();
  void SetUp() override {
    gpu::record::reset();
    gameRng() = std::mt19937(99);
    race.settings = Settings();
    race.audio = sink.get();
    race.gfx = nullptr;
    race.phase = PhaseRacing;
    race.cameraKick = 0;
    std::string err;
    ASSERT_TRUE(race.rigTemplate.build(standInBike(), gfx, err)) << err;
    race.createRiders();
    buildTrack(0);
    // A fatal failure here skips the test body, so the tests can use loops[0], player() and
    // rival() without checking them again.
    ASSERT_FALSE(track.loops.empty());
    ASSERT_NE(player(), nullptr);
    ASSERT_NE(rival(), nullptr);
  }
  // The race outlives the fixture, so its pointer must go before sink is destroyed.
  void TearDown() override { race.audio = nullptr; }
  Rider* player() { return race.player; }
  // Returns the first rider that is not the player, as a pointer into race.riders; it holds while
  // that container keeps its elements in place.
  Rider* rival() {
    for (Rider& r : race.riders)
      if (!r.isPlayer) return &r;
    return nullptr;
  }
};

TEST_F(PoseTest, SpringsStepStopAndKick) {
  float x = 0, v = 0, peak = 0;
  // The velocity is stepped first and the new velocity then moves the spring: 0.05 * 620 / 30 =
  // 1.033, and 1.033 / 30 = 0.034, still inside the stops at -0.04 and 0.12.
  springStep(x, v, 0.05f, 0, -0.04f, 0.12f, 620, 36, 1.0f / 30, peak);
  EXPECT_NEAR(v, 0.05f * 620 / 30, 1e-5f);
  EXPECT_NEAR(x, v / 30, 1e-6f);
  // Starting 0.01 below the upper stop, the step overshoots. The spring must rest exactly on the
  // stop with its velocity cleared, while peak keeps a trace of the hit.
  x = 0.11f, v = 2;
  springStep(x, v, 0, 0.3f, -0.04f, 0.12f, 620, 36, 1.0f / 30, peak);
  EXPECT_EQ(x, 0.12f);
  EXPECT_EQ(v, 0);
  EXPECT_GT(peak, 0.6f);
  // The same at the lower stop: at about -3 a step of 1/30 s covers -0.1, but only 0.01 of travel
  // is left.
  x = -0.03f, v = -3;
  springStep(x, v, -0.2f, 0, -0.04f, 0.12f, 620, 36, 1.0f / 30, peak);
  EXPECT_EQ(x, -0.04f);
  EXPECT_EQ(v, 0);

  // A long frame integrates 1/30 s; a zero frame moves nothing.
  Rider* r = rival();
  // Equal speeds mean no acceleration loads the fork, so just the starting velocity acts: 1 - 36 /
  // 30 = -0.2, and -0.2 / 30 = -0.0067. An uncapped 0.1 s step would give -2.6 and -0.26 before
  // any stop.
  r->prevSpeed = 20;
  r->speed = 20;
  r->frontSpringVel = 1;
  updateSprings(race, r, 0.1f);
  EXPECT_NEAR(r->frontSpring, (1 + (0 - 0 * 620 - 36) / 30.0f) / 30, 0.02f);
  const float f = r->frontSpring, fv = r->frontSpringVel;
  updateSprings(race, r, 0);
  EXPECT_EQ(r->frontSpring, f);
  EXPECT_EQ(r->frontSpringVel, fv);
  // The fork node moves from its rest height by 1.09 times the spring, so a spring of -0.0067
  // shifts it by about -0.0073.
  EXPECT_NEAR(r->rig.localT[r->rig.forkSlide].y - r->rig.restT[r->rig.forkSlide].y, 1.09f * f, 1e-6f);

  // A hard hit on the player's fork kicks the camera.
  Rider* p = player();
  p->lateral = 0;
  // Just 0.001 below the stop and moving at 10, the fork still hits it within 1/60 s after
  // damping. The kick is zeroed first so that the value read below comes from this call.
  p->frontSpring = 0.119f;
  p->frontSpringVel = 10;
  race.cameraKick = 0;
  updateSprings(race, p, 1.0f / 60);
  EXPECT_EQ(p->frontSpring, 0.12f);
  EXPECT_EQ(p->frontSpringVel, 0);
  EXPECT_GE(race.cameraKick, 0.1f);

  // A crash resets the springs and the body.
  p->crashed = true;
  updateSprings(race, p, 1.0f / 60);
  EXPECT_EQ(p->frontSpring, 0);
  EXPECT_EQ(p->rig.localT[race.rigTemplate.model].y, 0);
  p->crashed = false;
}

TEST_F(PoseTest, UpsideDownAtTheTopOfALoop) {
  Rider* r = rival();
  const TrackLoop& loop = track.loops[0];
  // Half a turn takes 14π of distance, which means a radius of 14. The top is therefore 28 above
  // the road, and the expected root height is 28.06.
  r->dist = loop.sExt + 14 * kPi;  // loop angle π
  r->lateral = 0;
  r->besideLoop = false;
  r->roll = 0.5f;
  // The height is left at 0 because the check below compares distance in plan view only.
  const Vec3 entry = {trackSample(loop.s).x, 0, trackSample(loop.s).z};
  race.placeRider(r, 1.0f / 60);
  EXPECT_TRUE(r->placedOnLoop);
  EXPECT_FALSE(r->yawValid);
  // One frame on the loop already eases the leftover roll down from 0.5.
  EXPECT_LT(r->roll, 0.5f);
  const Vec3 root = rigRootPosition(r->rig);
  EXPECT_NEAR(root.y, 28.06f, 1e-3f);
  EXPECT_LT(length2d(root.x - entry.x, root.z - entry.z), 20.0f);
  // The bike's own up axis, turned into world space, points straight down.
  EXPECT_NEAR(rigRootRotation(r->rig).rotate({0, 1, 0}).y, -1, 1e-4f);  // upside down

  // Off the loop the bike stands upright on the road at its height.
  r->dist = 300;
  // With slope and pitch at zero and the bike not airborne, nothing but the height lifts or tilts
  // the root.
  r->height = 0.5f;
  r->airborne = false;
  r->groundSlope = 0;
  r->pitch = 0;
  race.placeRider(r, 1.0f / 60);
  EXPECT_FALSE(r->placedOnLoop);
  EXPECT_FLOAT_EQ(rigRootPosition(r->rig).y, 0.5f);
  EXPECT_NEAR(rigRootRotation(r->rig).rotate({0, 1, 0}).y, 1, 1e-4f);
}

TEST_F(PoseTest, ProtectedRivalsBlinkThePlayerDoesNot) {
  Rider* r = rival();
  Rider* p = player();
  r->dist = p->dist = 200;
  r->protection = p->protection = 2;
  // The phase flips every 0.09 s: the four clocks give floor values 0, 1, 2 and 3, so the rival is
  // shown, hidden, shown, hidden.
  for (const float clock : {0.01f, 0.1f, 0.19f, 0.28f}) {
    race.realClock = clock;
    race.placeRider(r, 1.0f / 60);
    race.placeRider(p, 1.0f / 60);
    EXPECT_EQ(r->rig.visible, int(std::floor(clock * 11.111112f)) % 2 == 0) << clock;
    EXPECT_TRUE(p->rig.visible);
  }
  // The clock still stands at 0.28, a hidden phase, so being visible proves that the blink ends
  // with the protection.
  r->protection = 0;
  race.placeRider(r, 1.0f / 60);
  EXPECT_TRUE(r->rig.visible);
}

TEST_F(PoseTest, WheelsBarsDashboardAndTheGarage) {
  Rider* p = player();
  p->rig.setBike('S');
  // 27.8 m/s is 100.08 km/h, so the hundreds digit reads 1.
  p->speed = 27.8f;
  p->gear = 4;
  p->lean = 0.2f;
  p->wheelAngle = 0.1f;
  race.animateRider(p, 0.1f, true);
  // The angle is kept wrapped within one turn.
  EXPECT_GE(p->wheelAngle, 0);
  EXPECT_LT(p->wheelAngle, 2 * kPi);
  EXPECT_EQ(p->rig.dash.hundreds, 1);
  EXPECT_EQ(p->rig.dash.gear, 4);
  const Quat rest = p->rig.restR[p->rig.steer];
  // The inverse rest rotation times the current one leaves just the steering turn. Its angle is 2
  // * atan2(|xyz|, w), which drops the sign, and it equals the lean of 0.2.
  const Quat steer = Quat{-rest.x, -rest.y, -rest.z, rest.w} * p->rig.localR[p->rig.steer];
  EXPECT_NEAR(2 * std::atan2(std::sqrt(steer.x * steer.x + steer.y * steer.y + steer.z * steer.z), steer.w), 0.2f, 1e-4f);
  race.phase = PhaseFrontEnd;  // the garage shows 0 whatever the stored speed
  race.animateRider(p, 0.1f, true);
  EXPECT_EQ(p->rig.dash.units, 0);
  // -1 is a blank leading digit, not a zero.
  EXPECT_EQ(p->rig.dash.hundreds, -1);
  race.phase = PhaseRacing;
}

TEST_F(PoseTest, QuittingARaceStandsTheBikeInTheGarageBay) {
  Rider* p = player();
  p->rig.setBike('S');
  p->dist = 500;
  p->lateral = 3;
  p->speed = 40;
  race.placeRider(p, 1.0f / 60);  // where the race left it
  // Shows that the race really left the bike far from the origin; otherwise the zero position
  // checked below would prove nothing.
  ASSERT_GT(rigRootPosition(p->rig).length(), 10.0f);
  race.reset();  // the summary's MENU button
  race.phase = PhaseFrontEnd;
  race.update(1.0f / 60);
  const RiderRig& rig = p->rig;
  const RigTemplate& t = race.rigTemplate;
  EXPECT_LT(rigRootPosition(rig).length(), 1e-6f);
  const Quat root = rig.localR[t.root];
  EXPECT_NEAR(root.w, 1, 1e-6f);
  const Quat tilt = rig.localR[t.tilt];
  EXPECT_NEAR(tilt.x, 0, 1e-6f);
  EXPECT_NEAR(tilt.y, 0, 1e-6f);
  // sin(0.0275) = 0.0274965, so the parked bike leans by 0.055 rad about z.
  EXPECT_NEAR(tilt.z, -0.027496533f, 1e-6f);
  EXPECT_NEAR(tilt.w, 0.9996219f, 1e-6f);
  const Quat rest = rig.restR[rig.steer];
  const Quat steer = Quat{-rest.x, -rest.y, -rest.z, rest.w} * rig.localR[rig.steer];
  EXPECT_NEAR(2 * std::atan2(std::sqrt(steer.x * steer.x + steer.y * steer.y + steer.z * steer.z), steer.w), 0.12f,
              1e-4f);
  race.phase = PhaseRacing;
}

TEST_F(PoseTest, ReplayLightsComeFromTheSnapshotAndBlinkOnTheClock) {
  Rider* p = player();
  p->rig.setBike('S');
  RiderRig& rig = p->rig;
  ASSERT_GE(rig.brakeLight, 0);
  ASSERT_GE(rig.signalL, 0);
  ReplayFrame f;
  f.time = 1;
  ReplayRider s;
  s.rider = p;
  rigCaptureNodes(rig, s.translations, s.rotations);
  s.active = true;
  s.brake = 1;  // braking hard when the snapshot was taken
  s.speed = 20;
  s.lean = 0.2f;  // signalling left
  s.gear = 3;
  f.riders.push_back(s);
  p->brakeLevel = 0;
  // These present values differ from the snapshot, so lit lamps can come from nowhere else.
  rig.setInstruments(0, false, 1, 0, 0, 0);  // the present: no brake, no signal
  const auto emissive = [&](int m) {
    const float* e = rig.materials[m].emissive;
    return Vec3{e[0], e[1], e[2]};
  };
  struct Case {
    float clock;
    bool signalOn;
  };
  // The clocks fit a cycle of about 0.67 s: 0.77 falls 0.1 into the second one and is lit, 1.2
  // falls 0.53 into it and is dark.
  for (const Case c : {Case{0.1f, true}, Case{0.5f, false}, Case{0.77f, true}, Case{1.2f, false}}) {
    race.realClock = c.clock;
    // The same frame at both ends with a blend of 0 replays the snapshot unmixed.
    applyReplay(race, f, f, 0);
    EXPECT_NEAR(emissive(rig.brakeLight).x, rig.brakeEmissive.x * 9, 1e-4f) << c.clock;
    EXPECT_EQ(emissive(rig.signalL).x > 0, c.signalOn) << c.clock;
    EXPECT_EQ(emissive(rig.signalR).x, 0) << c.clock;
  }
}

TEST_F(PoseTest, ArmsReachTheGripsOrStretchStraight) {
  Rider* p = player();
  // The two bikes hold their grips in different places, so the arms have to be solved for each.
  for (const char bike : {'S', 'G'}) {
    p->rig.setBike(bike);
    p->dist = 250;
    p->lean = 0.1f;
    p->throttleLevel = 0;
    race.placeRider(p, 1.0f / 60);
    race.animateRider(p, 1.0f / 60, true);
    RiderRig& rig = p->rig;
    for (const ArmChain& a : rig.arms) {
      const Vec3 target = rig.worldM[a.gripPoint].transformPoint(a.handOffset);
      EXPECT_LT((rig.worldPos(a.hand) - target).length(), 0.01f) << bike << " side " << a.side;
      // The elbow must stay one upper arm length from the shoulder: the arm bends and does not
      // stretch.
      EXPECT_NEAR((rig.worldPos(a.forearm) - rig.worldPos(a.upperArm)).length(), a.upperLength, 1e-3f);
    }
  }
  // A held pole puts the right hand on the pole's grip.
  p->hasPole = true;
  race.animateRider(p, 1.0f / 60, true);
  const Vec3 grip = p->rig.worldM[race.rigTemplate.model].transformPoint(poleKeyframe(*p).grip);
  const ArmChain& right = p->rig.arms[0];
  const float reachable = right.upperLength + right.foreLength;
  // The next check only makes sense if the grip lies within the arm's length.
  ASSERT_LT((grip - p->rig.worldPos(right.upperArm)).length(), reachable);
  EXPECT_LT((p->rig.worldPos(right.hand) - grip).length(), 0.01f);
  p->hasPole = false;

  // A grip far out of reach leaves the arm straight, 2 mm short of full length.
  RiderRig& rig = p->rig;
  const ArmChain& a = rig.arms[0];
  // Moving the local position leaves the world matrices stale, so updateWorld has to run before
  // the arm is solved.
  rig.localT[a.gripPoint] = rig.localT[a.gripPoint] + Vec3{2, 0, 0};
  rig.updateWorld();
  solveLimb(race, p, a);
  const float reach = (rig.worldPos(a.hand) - rig.worldPos(a.upperArm)).length();
  EXPECT_NEAR(reach, a.upperLength + a.foreLength - 0.002f, 2e-3f);
  // The tolerance above would let the full length pass; this check keeps the arm strictly short of
  // it.
  EXPECT_LT(reach, a.upperLength + a.foreLength);
}

}  // namespace
