// The race object headless: riders, grid and draws, countdown, laps, finishes, standings, HUD messages,
// slow motion and the effects step. Rider physics is not part of these tests: distances are set by hand.
#include <gtest/gtest.h>

#include <memory>
#include <random>

#include "core/rng.h"
#include "sim/race.h"
#include "tests/sim/riding_fixture.h"

// Stand for the world layer's track set-up: build the track and place the pickups; no sky.
void loadTrack(int id) {
  std::string msg;
  if (id == 2 && !validateCustom(msg)) id = 0;
  buildTrack(id);
  placePickups();
}
void applySky(const RaceSpec&) {}

namespace {

std::vector<int> sfxIds(Audio& a) {
  std::vector<int> ids;
  for (const SfxRequest& r : a.requests) ids.push_back(r.id);
  return ids;
}

// The riding tests' headless race with the player driven by the test, not the autopilot.
class RaceTest : public RidingTest {
 protected:
  void SetUp() override {
    RidingTest::SetUp();
    race.autopilot = false;
  }

  void startRacing(RaceSpec spec) {
    startRace(spec, -1);
    run(200);  // past "Go!"
    ASSERT_EQ(race.phase, PhaseRacing);
    sink->requests.clear();
  }
  Rider* rival(const char* name) {
    for (Rider* r : race.active)
      if (r->name == name) return r;
    return nullptr;
  }
};

}  // namespace

TEST_F(RaceTest, FieldOfRidersAndTheirBikes) {
  const char* order[] = {"VEX", "RAZOR", "MOKO", "JUNO", "YOU", "KRAIT", "DIESEL", "NOVA"};
  const int bikes[] = {1, 4, 2, 0, -1, 3, 1, 4};
  ASSERT_EQ(race.riders.size(), 8u);
  for (int i = 0; i < 8; ++i) {
    const Rider& r = race.riders[i];
    EXPECT_EQ(r.name, order[i]);
    if (bikes[i] >= 0) {
      EXPECT_EQ(r.bike, &bikeTable[bikes[i]]) << r.name;
      EXPECT_EQ(r.rig.bikeLetter, bikeTable[bikes[i]].kind);
    }
  }
  EXPECT_EQ(race.player, &race.riders[4]);
  EXPECT_TRUE(race.player->isPlayer);
  EXPECT_EQ(race.riders[0].colour, 0x1F8FFFu);
  EXPECT_NEAR(race.riders[0].colourLinear.z, 1.0f, 1e-6f);
  EXPECT_NEAR(race.riders[0].colourLinear.x, std::pow(0x1F / 255.0f, 2.2f), 1e-6f);
  // A rival never changes bike; the player follows the garage.
  race.settings.bike = 3;
  race.applyPlayerLooks();
  EXPECT_EQ(race.player->bike, &bikeTable[3]);
  EXPECT_EQ(race.player->rig.bikeLetter, 'M');
  EXPECT_EQ(race.riders[0].bike, &bikeTable[1]);
  // Online peers borrow the rival slots; applyRivalLooks gives them back.
  race.riders[0].name = "peer";
  race.riders[0].remote = true;
  race.applyRivalLooks();
  EXPECT_EQ(race.riders[0].name, "VEX");
  EXPECT_FALSE(race.riders[0].remote);
}

TEST(RaceObject, NoRidersYet) {
  auto r = std::make_unique<Race>();
  Audio sink;
  r->audio = &sink;
  r->applyPlayerLooks();
  r->restart();
  EXPECT_EQ(r->phase, 0u);
  EXPECT_EQ(r->bannerTime, -10);
  EXPECT_TRUE(sink.requests.empty());
  // Tools and tests update the race before any rider exists.
  for (uint32_t ph : {0u, 1u, 2u, 3u, 4u}) {
    r->phase = ph;
    r->update(0.016f);
  }
  EXPECT_GT(r->bayClock, 0);
}

TEST_F(RaceTest, ActiveListPutsThePlayerMidField) {
  struct Case {
    int rivals;
    std::vector<std::string> names;
  } cases[] = {
      {0, {"YOU"}},
      {3, {"VEX", "YOU", "RAZOR", "MOKO"}},
      {7, {"VEX", "RAZOR", "MOKO", "YOU", "JUNO", "KRAIT", "DIESEL", "NOVA"}},
  };
  for (const Case& c : cases) {
    race.spec.rivals = c.rivals;
    race.collectActive();
    std::vector<std::string> got;
    for (Rider* r : race.active) got.push_back(r->name);
    EXPECT_EQ(got, c.names);
    int flagged = 0;
    for (const Rider& r : race.riders) flagged += r.active;
    EXPECT_EQ(flagged, c.rivals + 1);
  }
}

TEST_F(RaceTest, GridAndFiveDrawsPerRider) {
  race.spec.rivals = 7;
  const std::mt19937 start = gameRng();
  race.reset();
  ASSERT_EQ(race.active.size(), 8u);
  for (size_t i = 0; i < 8; ++i) {
    const Rider& r = *race.active[i];
    EXPECT_FLOAT_EQ(r.dist, -7.0f - 8.0f * (i / 2));
    EXPECT_FLOAT_EQ(r.lateral, i % 2 ? 3.2f : -3.2f);
    EXPECT_EQ(r.lives, 3);
  }
  EXPECT_EQ(race.active[3], race.player);
  EXPECT_FLOAT_EQ(race.player->dist, -15);
  EXPECT_FLOAT_EQ(race.player->lateral, 3.2f);
  std::mt19937 ref = start;
  // The first rider's draws, in order.
  const auto u = [&] { return static_cast<float>(ref() >> 8); };
  const float d1 = u(), d2 = u(), d3 = u(), d4 = u(), d5 = u();
  const Rider& v = *race.active[0];
  EXPECT_FLOAT_EQ(v.shoveCooldown, 4 + d1 * 5 * 5.9604645e-8f);
  EXPECT_FLOAT_EQ(v.laneTimer, 2 + d2 * 3 * 5.9604645e-8f);
  float speed = 83.0f * 1.0f * (0.84415585f + d3 * 6.1926904e-9f);
  float aggr = 1.0f * (0.7f + d4 * 3.874302e-8f);
  const int pers = ('V' + 0) % 4;
  if (pers == 1) aggr *= 1.6f;
  if (pers == 2) aggr *= 0.6f;
  if (pers == 3) speed *= 1.03f, aggr *= 1.1f;
  EXPECT_EQ(v.personality, pers);
  EXPECT_FLOAT_EQ(v.aiSpeed, speed);
  EXPECT_FLOAT_EQ(v.aiAggression, aggr);
  EXPECT_FLOAT_EQ(v.itemUseDelay, 1 + d5 * 2 * 5.9604645e-8f);
  ref = start;
  ref.discard(40);
  EXPECT_TRUE(ref == gameRng());
  EXPECT_EQ(race.player->personality, 0);
  // A restart draws afresh: rival speeds differ from one attempt to the next.
  const float before = v.aiSpeed;
  race.restart();
  EXPECT_NE(v.aiSpeed, before);
}

TEST_F(RaceTest, PickupsSitOnTheTrack) {
  EXPECT_EQ(race.phase, PhaseFrontEnd);
  ASSERT_FALSE(track.nitroOrbs.empty());
  for (const NitroOrb& o : track.nitroOrbs) {
    const TrackLatPoint p = trackPointExt(o.sExt, loopPathLateral(o.sExt, o.lateral, 1));
    EXPECT_NEAR(o.x, p.x, 1e-3f);
    EXPECT_NEAR(o.z, p.z, 1e-3f);
    EXPECT_FLOAT_EQ(o.baseHeight, kickerHeight(o.sExt) + 1.25f);
  }
  for (const ItemBox& b : track.itemBoxes) EXPECT_FLOAT_EQ(b.y, kickerHeight(b.sExt) + 1);
}

TEST_F(RaceTest, CountdownOnRealTime) {
  RaceSpec spec;
  startRace(spec, -1);
  EXPECT_EQ(race.phase, PhaseCountdown);
  EXPECT_EQ(race.bannerTitle, "3");
  EXPECT_EQ(screen, 8u);
  EXPECT_EQ(race.cameraMode, race.settings.cam);
  // Pausing freezes it.
  race.paused = true;
  run(100, 0.016f);
  EXPECT_FLOAT_EQ(race.countdown, 3);
  race.paused = false;
  std::vector<std::pair<int, std::string>> seen;
  for (int f = 1; f <= 200 && race.phase == PhaseCountdown; ++f) {
    const std::string was = race.bannerTitle;
    race.update(0.016f);
    if (race.bannerTitle != was) seen.push_back({f, race.bannerTitle});
  }
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0].second, "2");
  EXPECT_NEAR(seen[0].first * 0.016f, 1.0f, 0.017f);
  EXPECT_EQ(seen[1].second, "1");
  EXPECT_NEAR(seen[1].first * 0.016f, 2.0f, 0.017f);
  EXPECT_EQ(seen[2].second, "Go!");
  EXPECT_NEAR(seen[2].first * 0.016f, 3.0f, 0.017f);
  EXPECT_EQ(race.phase, PhaseRacing);
  EXPECT_EQ(sfxIds(*sink), (std::vector<int>{SfxCount, SfxCount, SfxCount, SfxGo}));
}

TEST_F(RaceTest, StartRaceForcesSoloModesAndBuildsId1AsZero) {
  RaceSpec spec;
  spec.mode = ModeTimeAttack;
  spec.track = 1;
  spec.rivals = 5;
  spec.items = true;
  startRace(spec, -1);
  EXPECT_EQ(spec.rivals, 0);
  EXPECT_TRUE(spec.items);  // the caller's flag is left alone
  EXPECT_EQ(spec.track, 0);
  EXPECT_EQ(race.spec.rivals, 0);
  EXPECT_FALSE(race.spec.items);
  EXPECT_EQ(race.active.size(), 1u);
  EXPECT_TRUE(race.timeAttack);
}

TEST_F(RaceTest, CareerUpgradesApplyToACopy) {
  race.settings.bike = 2;
  race.settings.upg[2][0] = 3;
  race.settings.upg[2][1] = 2;
  race.settings.upg[2][2] = 1;
  RaceSpec spec;
  startRace(spec, -1);
  EXPECT_EQ(race.player->bike, &bikeTable[2]);
  startRace(spec, 0);
  ASSERT_EQ(race.player->bike, &race.bike);
  EXPECT_FLOAT_EQ(race.bike.topSpeed, 73 + 7.5f);
  EXPECT_FLOAT_EQ(race.bike.accel, 31 + 4.0f);
  EXPECT_FLOAT_EQ(race.bike.handling, 1.15f + 0.06f);
  EXPECT_FLOAT_EQ(bikeTable[2].topSpeed, 73);
}

TEST_F(RaceTest, LapBannersThenFinish) {
  RaceSpec spec;
  spec.laps = 3;
  spec.rivals = 3;
  startRacing(spec);
  const float lap = track.lapLength;
  Rider* p = race.player;
  std::vector<std::pair<std::string, std::string>> banners;
  const auto at = [&](float d) {
    p->dist = d;
    const float t = race.bannerTime;
    run(1);
    if (race.bannerTime != t) banners.push_back({race.bannerTitle, race.bannerSub});
  };
  Rider* vex = rival("VEX");
  vex->dist = 2.5f * lap;  // ahead until the player finishes
  at(10);
  at(lap + 5);
  at(2 * lap + 5);
  EXPECT_EQ(sfxIds(*sink), (std::vector<int>{SfxLap, SfxLap}));
  vex->dist = 3 * lap + 1;  // the rival crosses the line first
  at(3 * lap + 0.5f);
  ASSERT_EQ(banners.size(), 3u);
  EXPECT_EQ(banners[0].first, "Lap 2");
  EXPECT_EQ(banners[0].second.rfind("Lap time 0:0", 0), 0u) << banners[0].second;
  EXPECT_EQ(banners[1].first, "Lap 3");
  EXPECT_EQ(banners[1].second, "Final lap");
  EXPECT_EQ(banners[2].first, "Finish");
  EXPECT_EQ(banners[2].second, raceTimeText(race.raceClock));
  EXPECT_EQ(race.phase, PhaseFinished);
  EXPECT_EQ(sfxIds(*sink).back(), SfxFinish);
  EXPECT_GT(vex->finishTime, 0);
  EXPECT_LE(vex->finishTime, p->finishTime);
  EXPECT_EQ(race.standings()[0], vex);
  EXPECT_EQ(race.celebration, -1);
  // No banner for lap 4; the results come 1.6 s after the finish, even while paused.
  race.paused = true;
  p->dist = 4 * lap + 1;
  const std::string title = race.bannerTitle;
  run(60);
  EXPECT_EQ(race.bannerTitle, title);
  EXPECT_FALSE(race.resultsShown);
  run(40);
  EXPECT_TRUE(race.resultsShown);
}

TEST_F(RaceTest, OfflineWinCelebrates) {
  RaceSpec spec;
  spec.laps = 1;
  startRacing(spec);
  race.player->dist = track.lapLength + 1;
  run(1);
  EXPECT_EQ(race.phase, PhaseFinished);
  EXPECT_EQ(sfxIds(*sink), (std::vector<int>{SfxWin}));
  EXPECT_TRUE(race.bannerTitle.empty());
  EXPECT_FLOAT_EQ(race.resultsDelay, 5.4f - 1.0f / 60);
  EXPECT_GT(race.celebration, 0);
  // Rivals cross the line after the finish without a finish time.
  for (Rider* r : race.active) r->dist = 2 * track.lapLength;
  run(1);
  for (Rider* r : race.active)
    if (r != race.player) {
      EXPECT_EQ(r->finishTime, 0);
    }
}

TEST_F(RaceTest, OnlineWinShowsVictory) {
  RaceSpec spec;
  spec.laps = 1;
  startRacing(spec);
  race.onlineRace = true;
  race.player->dist = track.lapLength + 1;
  run(1);
  EXPECT_EQ(race.bannerTitle, "Victory");
  EXPECT_EQ(sfxIds(*sink), (std::vector<int>{SfxFinish}));
  EXPECT_EQ(race.celebration, -1);
}

TEST_F(RaceTest, TimeAttackFinishAndGhost) {
  RaceSpec spec;
  spec.mode = ModeTimeAttack;
  spec.laps = 3;
  startRacing(spec);
  const float lap = track.lapLength;
  Rider* p = race.player;
  p->dist = 10;
  run(300);  // five seconds of samples at 30 per second
  EXPECT_NEAR(static_cast<float>(race.ghostLap.size()), 160, 2);  // with the frames after "Go!"
  p->dist = lap + 1;
  run(1);
  const float first = race.ghostBestTime;
  EXPECT_GT(first, 0);
  EXPECT_GT(race.ghostBest.size(), 140u);
  EXPECT_TRUE(race.ghostLap.empty());
  EXPECT_FLOAT_EQ(race.settings.lap[0], first);
  EXPECT_EQ(race.commentary.find("ghost"), std::string::npos);  // nothing beaten yet
  // The ghost rides while the new lap is within its time.
  run(2);
  EXPECT_TRUE(race.ghost.active);
  // A slower lap leaves the ghost alone.
  run(600);
  EXPECT_FALSE(race.ghost.active);
  p->dist = 2 * lap + 1;
  run(1);
  EXPECT_FLOAT_EQ(race.ghostBestTime, first);
  EXPECT_FLOAT_EQ(race.settings.lap[0], first);
  // Alone on the track: crossing the line is a plain finish.
  sink->requests.clear();
  p->dist = 3 * lap + 1;
  run(1);
  EXPECT_EQ(race.bannerTitle, "Finish");
  EXPECT_EQ(sfxIds(*sink), (std::vector<int>{SfxFinish}));
  // That last lap took one frame: the ghost is beaten and replaced.
  EXPECT_LT(race.ghostBestTime, first);
  EXPECT_EQ(race.commentary, "New best lap! The ghost has been beaten!");
}

TEST_F(RaceTest, EliminationNeverFinishesByDistance) {
  RaceSpec spec;
  spec.mode = ModeElimination;
  spec.laps = 2;
  startRacing(spec);
  const std::string title = race.bannerTitle;
  for (Rider* r : race.active) r->dist = 5 * track.lapLength;
  run(5);
  for (Rider* r : race.active) EXPECT_EQ(r->finishTime, 0);
  EXPECT_EQ(race.phase, PhaseRacing);
  EXPECT_EQ(race.bannerTitle, title);
  EXPECT_EQ(race.lapsDone, 5);
}

TEST_F(RaceTest, StandingsOrder) {
  race.spec.rivals = 5;
  race.reset();
  auto& a = race.active;  // VEX RAZOR YOU MOKO JUNO KRAIT
  ASSERT_EQ(a.size(), 6u);
  // Before the start the front row leads and its two riders keep their list order.
  auto s = race.standings();
  EXPECT_EQ(s[0], a[0]);
  EXPECT_EQ(s[1], a[1]);
  a[0]->dist = 100;
  a[1]->dist = 900;
  a[2]->finishTime = 50;
  a[3]->finishTime = 40;
  a[3]->dist = 10;
  a[4]->out = true;
  a[4]->outTime = 20;
  a[5]->out = true;
  a[5]->outTime = 30;
  s = race.standings();
  const std::vector<Rider*> want = {a[3], a[2], a[1], a[0], a[5], a[4]};
  EXPECT_EQ(s, want);
}

TEST_F(RaceTest, PointsAndHudMessages) {
  Rider* v = &race.riders[0];
  race.popupTime = -10;
  race.addPoints(v, 250, "Backflip");
  EXPECT_EQ(v->points, 250);
  EXPECT_EQ(race.popupTime, -10);
  race.realClock = 12;
  race.addPoints(race.player, -40, "Bail");
  EXPECT_EQ(race.player->points, -40);
  EXPECT_EQ(race.popupText, "Bail");
  EXPECT_EQ(race.popupValue, -40);
  EXPECT_FLOAT_EQ(race.popupTime, 12);
  race.shakePad(0.3f, 0.1f);
  race.shakePad(0.2f, 0.5f);
  EXPECT_FLOAT_EQ(race.shake, 0.3f);
  EXPECT_FLOAT_EQ(race.shakeRoll, 0.5f);
  // The feed keeps the four newest entries and drops each 6 s after it was pushed.
  race.phase = PhaseFrontEnd;
  for (int i = 0; i < 5; ++i) {
    race.feed("lead", std::to_string(i), "tail");
    run(60);
  }
  ASSERT_EQ(race.feedList.size(), 4u);
  EXPECT_EQ(race.feedList.front().name, "4");
  EXPECT_EQ(race.feedList.back().name, "1");
  run(60);  // entry 1 is now 5 s old
  EXPECT_EQ(race.feedList.size(), 4u);
  run(61);
  EXPECT_EQ(race.feedList.size(), 3u);
  EXPECT_EQ(race.feedList.back().name, "2");
}

TEST_F(RaceTest, SlowMotionScalesTheRaceClockOnly) {
  RaceSpec spec;
  startRacing(spec);
  race.slowMoTimer = 100;
  run(60);  // the time scale eases down to 0.3
  EXPECT_NEAR(race.timeScale, 0.3f, 0.01f);
  const float rc = race.raceClock, real = race.realClock;
  race.feed("a", "b", "c");
  run(60);
  EXPECT_NEAR(race.realClock - real, 1.0f, 1e-3f);
  EXPECT_NEAR(race.raceClock - rc, 0.3f, 0.01f);
  EXPECT_FLOAT_EQ(race.feedList.front().time, real);
  race.onlineRace = true;  // no slow motion online
  run(60);
  EXPECT_EQ(race.slowMoTimer, 0);
  EXPECT_NEAR(race.timeScale, 1, 0.01f);
}

TEST_F(RaceTest, SnowfallAndRideSound) {
  RaceSpec spec;
  spec.snow = true;
  startRace(spec, -1);
  run(1);
  EXPECT_FLOAT_EQ(sink->rainLevel.load(), 0.16f);
  race.paused = true;
  run(1);
  EXPECT_FLOAT_EQ(sink->rainLevel.load(), 0);
  race.paused = false;
  run(200);
  // The sound follows the player's state at the end of the frame.
  Rider& p = *race.player;
  p.speed = 50;
  p.lateral = 8.5f;
  run(1);
  EXPECT_NEAR(sink->windLevel.load(), p.speed * p.speed * 3.3241e-5f, 1e-5f);
  EXPECT_NEAR(sink->rideOffRoad.load(), clampf((std::fabs(p.lateral) - 8.1f) * 1.4285715f, 0, 1), 1e-5f);
  EXPECT_EQ(sink->rideSnow.load(), 0);
  p.lateral = -10;
  run(1);
  ASSERT_GT(std::fabs(p.lateral), 9.3f);
  EXPECT_EQ(sink->rideSnow.load(), 1);
  EXPECT_EQ(sink->rideOffRoad.load(), 0);
  EXPECT_GT(race.shake, 0.2f);  // riding the verge rumbles
}

TEST_F(RaceTest, ParticlesBounceBurstAndStayCapped) {
  race.phase = PhaseFrontEnd;
  Particle smoke;
  smoke.pos = {0, 0.06f, 0};
  smoke.vel = {1, -2, 0};
  smoke.life = smoke.totalLife = 1;
  Particle dead = smoke;
  dead.life = 0.001f;
  Particle spark = smoke;
  spark.kind = 6;
  spark.floor = 0.03f;
  spark.burst = 1;
  spark.life = 0.01f;
  spark.totalLife = 1;
  race.particles = {smoke, dead, spark};
  const std::mt19937 start = gameRng();
  run(1);
  // The spark bursts into 3 to 6 fragments; the dead ones go, keeping order.
  ASSERT_GE(race.particles.size(), 4u);
  ASSERT_LE(race.particles.size(), 7u);
  EXPECT_EQ(race.particles[0].kind, 0);
  EXPECT_FLOAT_EQ(race.particles[0].pos.y, 0.05f);
  EXPECT_NEAR(race.particles[0].vel.x, 0.6f, 1e-5f);
  for (size_t i = 1; i < race.particles.size(); ++i) {
    EXPECT_EQ(race.particles[i].burst, 0);
    EXPECT_GE(race.particles[i].life, 0.07f);
  }
  // Draws: bounce, scale, turn, burst point, count, then four per fragment.
  std::mt19937 ref = start;
  ref.discard(5 + 4 * (race.particles.size() - 1));
  EXPECT_TRUE(ref == gameRng());
  // At the cap a burst makes nothing.
  race.particles.assign(3200, smoke);
  for (Particle& p : race.particles) p.pos.y = 5;
  spark.pos.y = 5;
  race.particles[10] = spark;
  run(1);
  // The burst spark leaves 3199 live particles: room for one fragment.
  EXPECT_EQ(race.particles.size(), 3200u);
}

TEST_F(RaceTest, LoopSlowMotionAndLoopRates) {
  // In the front end no rider moves, so the player can be parked at the top of a loop.
  Rider& p = *race.player;
  const TrackLoop& lp = track.loops[1];
  p.dist = lp.sExt + kLoopPath / 2;
  LoopHit hit;
  EXPECT_TRUE(p.onLoop(hit));
  EXPECT_FLOAT_EQ(p.distanceRate(), 1);
  race.cameraMode = 0;
  run(120);
  EXPECT_NEAR(race.timeScale, 0.46f, 0.01f);
  race.settings.cinema = false;  // both settings are needed
  run(120);
  EXPECT_NEAR(race.timeScale, 1, 0.01f);
  race.settings.cinema = true;
  p.besideLoop = true;  // passing beside the loop: no loop ride, and distance runs 56/11 times faster
  EXPECT_FALSE(p.onLoop(hit));
  EXPECT_FLOAT_EQ(p.distanceRate(), 56.0f / 11.0f);
  run(120);
  EXPECT_NEAR(race.timeScale, 1, 0.01f);
  p.dist = lp.sExt - 10;
  EXPECT_FLOAT_EQ(p.distanceRate(), 1);
  p.besideLoop = false;
}

TEST_F(RaceTest, DebrisFallsBouncesAndSpins) {
  race.phase = PhaseFrontEnd;
  DebrisChunk d;
  d.pos = {0, 0.05f, 0};
  d.vel = {2, -3, 0};
  d.angVel = {0, 4, 0};
  d.life = 1;
  race.debris = {d};
  run(1);
  const DebrisChunk& e = race.debris[0];
  EXPECT_FLOAT_EQ(e.pos.y, 0.04f);
  EXPECT_NEAR(e.vel.x, 1.2f, 1e-5f);
  EXPECT_NEAR(e.vel.y, (-3 - 20.0f / 60) * -0.4f, 1e-5f);
  EXPECT_NEAR(e.angVel.y, 2.4f, 1e-5f);
  // Turned about the vertical by |angVel|·dt (after the bounce damping).
  EXPECT_NEAR(2 * std::asin(e.orientation.y), 2.4f / 60, 1e-4f);
  EXPECT_NEAR(e.orientation.w * e.orientation.w + e.orientation.y * e.orientation.y, 1, 1e-5f);
}

TEST(RaceObject, TimeText) {
  const std::pair<float, const char*> cases[] = {
      {83.456f, "1:23.45"}, {0.0f, "0:00.00"}, {59.999f, "0:59.99"}, {3600.0f, "60:00.00"},
      {-5.0f, "0:00.00"},   {std::nanf(""), "0:00.00"}, {1e30f, "16666666:40.00"}};
  for (const auto& [t, want] : cases) EXPECT_EQ(raceTimeText(t), want) << t;
}
