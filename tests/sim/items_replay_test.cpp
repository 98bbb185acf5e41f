// Replay recorder and viewer: the 12 s ring, entering and leaving, blending, crashes that snap,
// eliminated riders, looping and the camera cuts.
#include <cmath>

#include "riding_fixture.h"
#include "sim/replay.h"
#include "sim/rig_nodes.h"

namespace {

class ReplayTest : public RidingTest {
 protected:
  void SetUp() override {
    RidingTest::SetUp();
    RaceSpec spec;
    spec.rivals = 3;
    startRacing(spec);
  }
  // A frame that puts every active rider's bike at x = base + index.
  ReplayFrame frameAt(float time, float base, bool detached = false) {
    ReplayFrame f;
    f.time = time;
    f.focus = {base, 0, 0};
    f.heading = {0, 0, -1};
    for (size_t i = 0; i < race.active.size(); ++i) {
      ReplayRider r;
      r.rider = race.active[i];
      r.translations = {Vec3{base + static_cast<float>(i), 0, 0}};
      r.rotations = {Quat{}, Quat{}};
      r.detached = detached;
      r.active = true;
      r.riderPos = {base, 1, 0};
      f.riders.push_back(r);
    }
    return f;
  }
};

TEST(ReplayNlerp, ShorterArcAndZeroLength) {
  const Quat a{0, 0, 0, 1};
  const Quat b{0, 0, -0.7071068f, -0.7071068f};  // the same rotation as +90° about z, written negated
  const Quat m = nlerp(a, b, 0.5f);
  EXPECT_NEAR(m.z, 0.3826834f, 1e-5f);
  EXPECT_NEAR(m.w, 0.9238795f, 1e-5f);
  const Quat z = nlerp({1, 0, 0, 0}, {-1, 0, 0, 0}, 0.5f);  // opposite signs of the same rotation
  EXPECT_NEAR(z.x, 1, 1e-6f);
  const Quat id = nlerp({0, 0, 0, 0}, {0, 0, 0, 0}, 0.5f);
  EXPECT_EQ(id.w, 1);
}

TEST_F(ReplayTest, RecordsTwelveSecondsAtThirtyFrames) {
  EXPECT_TRUE(race.replay.empty());
  run(30);  // half a second
  EXPECT_GE(race.replay.size(), 14u);
  EXPECT_LE(race.replay.size(), 16u);
  race.enterReplay();
  EXPECT_FALSE(race.replayViewing);  // fewer than 30 frames
  race.paused = true;
  const size_t n = race.replay.size();
  run(60);
  EXPECT_EQ(race.replay.size(), n);
  race.paused = false;
  run(60 * 15);
  EXPECT_EQ(race.replay.size(), 360u);
  const ReplayFrame& last = race.replay.back();
  EXPECT_EQ(last.riders.size(), race.active.size());
  EXPECT_NEAR(last.time - race.replay.front().time, 12, 0.3f);
  EXPECT_LE(last.particles.size(), 900u);
  race.restart();
  EXPECT_TRUE(race.replay.empty());
}

TEST_F(ReplayTest, ViewerFreezesTheRaceLoopsAndCuts) {
  run(60 * 4);
  race.enterReplay();
  ASSERT_TRUE(race.replayViewing);
  EXPECT_EQ(race.replayTime, 0);
  const float clock = race.raceClock;
  const float dist = race.player->dist;
  const size_t frames = race.replay.size();
  int cuts = 0, last = -1;
  bool looped = false;
  float prevTime = 0;
  for (int i = 0; i < 60 * 10; ++i) {
    race.update(1.0f / 60);
    if (race.replayShot != last) {
      ++cuts;
      last = race.replayShot;
    }
    if (race.replayTime < prevTime) looped = true;
    prevTime = race.replayTime;
  }
  EXPECT_EQ(race.raceClock, clock);
  EXPECT_EQ(race.player->dist, dist);
  EXPECT_EQ(race.replay.size(), frames);  // nothing recorded while viewing
  EXPECT_TRUE(looped);
  EXPECT_GE(cuts, 4);
  EXPECT_STREQ(replayShotName(0), "Trackside");
  EXPECT_STREQ(replayShotName(3), "Wheel cam");
  race.leaveReplay();
  EXPECT_FALSE(race.replayViewing);
  EXPECT_TRUE(race.replayParticles.empty());
  run(10);
  EXPECT_GT(race.raceClock, clock);
}

TEST_F(ReplayTest, TwoFramesBlendAndLoop) {
  race.replay.clear();
  race.replay.push_back(frameAt(10, 0));
  race.replay.push_back(frameAt(11, 10));
  race.replayViewing = true;
  race.replayStart = 10;
  race.replayTime = 0;
  race.replayShot = -1;
  race.updateReplay(0.25f);
  Rider* r0 = race.active[0];
  EXPECT_NEAR(rigRootPosition(r0->rig).x, 2.5f, 1e-4f);
  race.updateReplay(0.5f);
  EXPECT_NEAR(rigRootPosition(r0->rig).x, 7.5f, 1e-4f);
  EXPECT_EQ(race.replayShot, 0);
  race.updateReplay(0.5f);  // past the end: back to the start with a new trackside shot
  EXPECT_EQ(race.replayTime, 0);
  EXPECT_NEAR(rigRootPosition(r0->rig).x, 0, 1e-4f);
  EXPECT_EQ(race.replayShot, 0);
}

TEST_F(ReplayTest, CrashSnapsAndEliminatedRidersShowThenHide) {
  Rider* r1 = race.active[1];
  ReplayFrame a = frameAt(0, 0, false);
  ReplayFrame b = frameAt(1, 10, true);
  applyReplay(race, a, b, 0.5f);
  EXPECT_NEAR(rigRootPosition(r1->rig).x, 1, 1e-5f);  // no blend across the crash
  EXPECT_FALSE(r1->rig.detached);
  applyReplay(race, b, b, 0);
  EXPECT_TRUE(r1->rig.detached);

  // A rider knocked out now but racing in the snapshots is drawn while viewing, hidden on leaving.
  r1->out = true;
  r1->active = false;
  race.replay.clear();
  for (int i = 0; i < 40; ++i) race.replay.push_back(frameAt(i / 30.0f, 0));
  race.enterReplay();
  ASSERT_TRUE(race.replayViewing);
  race.update(1.0f / 60);
  EXPECT_TRUE(r1->active);
  race.leaveReplay();
  EXPECT_FALSE(r1->active);
  r1->out = false;
  r1->active = true;
}

TEST_F(ReplayTest, ShortBufferLeavesTheViewer) {
  race.replay.clear();
  race.replay.push_back(frameAt(0, 0));
  race.replayViewing = true;
  race.update(1.0f / 60);
  EXPECT_FALSE(race.replayViewing);
}

}  // namespace
