// Pole stands, grabbing, swinging, hits, whiffs, the snap and the head squash.
#include <cmath>

#include "riding_fixture.h"
#include "sim/modes.h"
#include "sim/poles.h"
#include "sim/rig_extra.h"

namespace {

class PolesTest : public RidingTest {
 protected:
  Rider* a = nullptr;  // the player
  Rider* b = nullptr;
  void SetUp() override {
    RidingTest::SetUp();
    RaceSpec spec;
    spec.rivals = 3;
    startRacing(spec);
    race.autopilot = false;
    a = race.player;
    b = rival(0);
    for (Rider* r : race.active)
      if (r != a && r != b) r->out = true;
    place(a, 300, 0);
    place(b, 300, 2);
  }
  static void place(Rider* r, float dist, float lateral) {
    r->dist = dist;
    r->lateral = lateral;
    r->speed = 30;
    r->protection = 0;
    r->aiAggression = 0;  // the rival never swings by itself here
  }
  void givePole(Rider* r) {
    r->hasPole = true;
    r->poleHits = 0;
    r->swingTime = -1;
    r->whackCooldown = 0;
  }
  void swing(int frames = 60) {
    for (int i = 0; i < frames; ++i) race.updatePoles(1.0f / 60);
  }
};

TEST_F(PolesTest, StandsKeepClearOfRampsAndLoops) {
  ASSERT_GE(track.lapLength, 500);
  ASSERT_FALSE(race.poleStands.empty());
  float side = 7.6f;
  for (const PoleStand& s : race.poleStands) {
    EXPECT_FLOAT_EQ(s.lateral, side);
    side = -side;
    for (const Kicker& k : track.kickers) EXPECT_GE(std::fabs(trackDelta(s.s - k.sExt)), 70);
    for (const TrackLoop& l : track.loops) {
      const float o = s.s - l.sExt;
      EXPECT_FALSE(o >= -45 - 40 && o < kLoopZoneAfter + 40) << s.s;
    }
  }
  // Without ramps or loops a 2,000 m lap has 8 places; a lap under 500 m has none.
  const Track saved = track;
  track.loops.clear();
  track.kickers.clear();
  track.lapLength = 2000;
  race.placePoleStands();
  EXPECT_EQ(race.poleStands.size(), 8u);
  track.lapLength = 499;
  race.placePoleStands();
  EXPECT_TRUE(race.poleStands.empty());
  track = saved;
  race.placePoleStands();
}

TEST_F(PolesTest, GrabOnlyWithItemsOnAndStandRefills) {
  ASSERT_FALSE(race.poleStands.empty());
  const PoleStand st = race.poleStands[0];
  race.spec.items = false;
  place(a, st.s, st.lateral);
  race.updatePoles(0.01f);
  EXPECT_FALSE(a->hasPole);
  race.spec.items = true;
  race.updatePoles(0.01f);
  EXPECT_TRUE(a->hasPole);
  EXPECT_FLOAT_EQ(race.poleStands[0].emptyTimer, 14);
  EXPECT_EQ(race.popupText, "Got a POLE  /  U to whack");
  // The hint names whatever key is bound to the whack.
  a->hasPole = false;
  race.poleStands[0].emptyTimer = 0;
  race.settings.key[ActPoleWhack][0] = 0;
  race.settings.key[ActPoleWhack][1] = 'Q';
  race.updatePoles(0.01f);
  EXPECT_TRUE(a->hasPole);
  EXPECT_EQ(race.popupText, "Got a POLE  /  Q to whack");
  place(b, st.s, st.lateral);
  race.updatePoles(0.01f);
  EXPECT_FALSE(b->hasPole);  // the stand is empty
  for (int i = 0; i < 14 * 10 + 1; ++i) race.updatePoles(0.1f);
  place(b, st.s, st.lateral);
  race.updatePoles(0.01f);
  EXPECT_TRUE(b->hasPole);
}

TEST_F(PolesTest, SwingHitsTheRiderBesideAndSquashesTheHead) {
  givePole(a);
  race.startWhack(a);
  EXPECT_EQ(a->whackTarget, b);
  EXPECT_EQ(a->swingSide, 1);
  EXPECT_EQ(a->swingTime, 0);
  swing(19);
  EXPECT_FALSE(b->crashed);  // before the hit frame
  swing(2);
  EXPECT_TRUE(b->crashed);
  EXPECT_EQ(a->poleHits, 1);
  EXPECT_EQ(a->takedowns, 1);
  EXPECT_EQ(race.bannerTitle, "BONK!");
  EXPECT_GE(b->headSquash, 0);
  float ha = 0, hb = 0;
  rigHeadSquash(b->rig, ha, hb);
  EXPECT_NE(ha, 1);
  swing(40);
  EXPECT_EQ(a->swingTime, -1);
  EXPECT_TRUE(a->hasPole);
  EXPECT_EQ(b->headSquash, -1);
  rigHeadSquash(b->rig, ha, hb);
  EXPECT_EQ(ha, 1);
  EXPECT_EQ(hb, 1);
}

TEST_F(PolesTest, MissesAndRefusals) {
  // No one beside: the swing still plays and whiffs.
  place(b, 400, 0);
  givePole(a);
  race.startWhack(a);
  EXPECT_EQ(a->whackTarget, nullptr);
  EXPECT_EQ(a->swingTime, 0);
  swing(60);
  EXPECT_EQ(race.popupText, "Whiff!");
  EXPECT_EQ(a->poleHits, 0);
  // A target that moved to the other side by the hit frame is missed.
  place(b, 300, 2);
  a->whackCooldown = 0;
  race.startWhack(a);
  EXPECT_EQ(a->whackTarget, b);
  b->lateral = -2;
  swing(60);
  EXPECT_FALSE(b->crashed);
  EXPECT_EQ(race.popupText, "Whiff!");
  // An out rider cannot be targeted or hit.
  place(b, 300, 2);
  b->out = true;
  a->whackCooldown = 0;
  race.startWhack(a);
  EXPECT_EQ(a->whackTarget, nullptr);
  swing(60);
  b->out = false;
  // No swing without a pole, during cooldown, or while paused.
  a->hasPole = false;
  race.startWhack(a);
  EXPECT_EQ(a->swingTime, -1);
  givePole(a);
  a->whackCooldown = 0.1f;
  race.startWhack(a);
  EXPECT_EQ(a->swingTime, -1);
  a->whackCooldown = 0;
  race.paused = true;
  race.startWhack(a);
  EXPECT_EQ(a->swingTime, -1);
}

TEST_F(PolesTest, ThirdConnectingSwingSnapsThePole) {
  givePole(a);
  a->poleHits = 2;
  b->protection = 0;
  race.startWhack(a);
  swing(60);
  EXPECT_TRUE(b->crashed);
  EXPECT_EQ(a->poleHits, 3);
  EXPECT_FALSE(a->hasPole);
  // The last six chunks are the pole's, white and red in turn.
  ASSERT_GE(race.debris.size(), 6u);
  for (int i = 0; i < 6; ++i) {
    const DebrisChunk& c = race.debris[race.debris.size() - 6 + i];
    EXPECT_FLOAT_EQ(c.colour.y, i % 2 == 0 ? 0.93f : 0.05f);
  }
  EXPECT_EQ(race.popupText, "Pole snapped! Find another");
}

TEST_F(PolesTest, KeyframesFollowTheTables) {
  Rider r;
  r.swingTime = 20.0f / 60;
  r.swingSide = 1;
  PoleKey k = poleKeyframe(r);
  EXPECT_NEAR(k.grip.x, 0.8f, 1e-4f);
  EXPECT_NEAR(k.base.w, 0.611f, 2e-3f);
  r.swingTime = 23.0f / 60;
  r.swingSide = -1;
  k = poleKeyframe(r);
  EXPECT_NEAR(k.grip.x, -0.26f, 1e-4f);
  // Beyond the last frame the swing holds the rest pose of its last frame.
  r.swingTime = 5;
  k = poleKeyframe(r);
  EXPECT_NEAR(k.grip.x, 0.36f, 1e-5f);
  EXPECT_NEAR(k.grip.y, 1.40f, 1e-5f);
  // The idle sway loops once a second and bends only the upper segments.
  r.swingTime = -1;
  r.poleIdleTime = 15.0f / 60;
  const PoleKey a1 = poleKeyframe(r);
  r.poleIdleTime = 1 + 15.0f / 60;
  const PoleKey a2 = poleKeyframe(r);
  EXPECT_NEAR(a1.mid.z, a2.mid.z, 1e-4f);
  EXPECT_GT(a1.mid.z, 0.03f);
  EXPECT_NEAR(a1.grip.x, 0.36f, 1e-6f);
  // The three segments stack up the pole: base below mid below tip on an upright bike.
  Mat4 m[3];
  r.poleIdleTime = 0;
  poleMatrices(race, r, m);
  EXPECT_NEAR((Vec3{m[1].m[12], m[1].m[13], m[1].m[14]} - Vec3{m[0].m[12], m[0].m[13], m[0].m[14]}).length(), 0.9f,
              1e-4f);
  EXPECT_NEAR((Vec3{m[2].m[12], m[2].m[13], m[2].m[14]} - Vec3{m[1].m[12], m[1].m[13], m[1].m[14]}).length(), 0.85f,
              1e-4f);
}

}  // namespace
