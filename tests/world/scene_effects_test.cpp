// Particles, crash bursts and their renderer instances; exhaust backfires, nitro flames, ring effects and
// snow spray, with their draws from the shared generator counted against a reference generator.
#include <cmath>

#include "scene_fixture.h"
#include "world/effects.h"

namespace {

// Checks how many effect records the race creates, what values they hold and how they become
// renderer instances. Most tests set rider, camera, clock or settings, call one race method such
// as emitEffects, crashBurst or snowSpray, then count particles by kind. Where draws are checked,
// the generator is copied before the call, advanced by the expected number and compared, so an
// extra or missing roll fails the test even when the particles look right. Particles pile up
// across calls within a test unless it clears them. The helper here fills the list with live
// records whose size equals their index, so a test can tell which ones were removed.
void fillParticles(size_t n) {
  race.particles.assign(n, Particle{});
  for (size_t i = 0; i < n; ++i) {
    race.particles[i].life = 1;
    race.particles[i].size = static_cast<float>(i);  // identifies the record
  }
}

}  // namespace

TEST_F(SceneTest, SpawnersFillTheRecordAndKeepToTheCap) {
  std::mt19937 before = gameRng();
  race.spawnSpark({1, 2, 3}, {45, 0, 0}, 0.5f, 0.02f, 1.0f);
  expectDraws(before, 3);
  ASSERT_EQ(race.particles.size(), 1u);
  const Particle& s = race.particles[0];
  EXPECT_EQ(s.kind, 6);
  EXPECT_TRUE(s.additive);
  EXPECT_FLOAT_EQ(s.gravity, 9.8f);
  EXPECT_FLOAT_EQ(s.drag, 0.35f);
  EXPECT_FLOAT_EQ(s.floor, 0.03f);
  EXPECT_EQ(s.burst, 1);  // chance 1 always bursts
  EXPECT_GE(s.alpha, 0.55f);
  EXPECT_LT(s.rotation, 1.0f);

  // At the cap a spark is dropped without a draw; a sprite first makes room by removing the 200 oldest.
  fillParticles(3200);
  // expectDraws takes its generator by value, so this snapshot stays put and serves both checks
  // below: 0 draws after the dropped spark, then 1 in total after the sprite.
  before = gameRng();
  race.spawnSpark({}, {}, 1, 1, 0.5f);
  expectDraws(before, 0);
  EXPECT_EQ(race.particles.size(), 3200u);
  race.spawnParticle({}, {}, 1, 1, {1, 1, 1}, 0, 0, 0, true, 1);
  expectDraws(before, 1);
  // 3200 - 200 + 1 = 3001, and the record that was at index 200 is now the first.
  ASSERT_EQ(race.particles.size(), 3001u);
  EXPECT_FLOAT_EQ(race.particles[0].size, 200.0f);
  EXPECT_EQ(race.particles.back().kind, 0);

  // The unchecked spawner goes past the cap; its lift makes the particle rise.
  race.spawnParticleAt(3, {}, {}, 1, 1, 0, {1, 1, 1}, 2, 0, 1);
  // The refill replaces the whole list, so the particle spawned just before is gone and the count
  // starts at exactly 3200.
  fillParticles(3200);
  race.spawnParticleAt(1, {}, {}, 1, 1, 0, {1, 1, 1}, 2, 0, 1);
  EXPECT_EQ(race.particles.size(), 3201u);
  // Positive gravity pulls down, so a lift of 2 is stored as gravity -2.
  EXPECT_FLOAT_EQ(race.particles.back().gravity, -2.0f);
  EXPECT_FALSE(race.particles.back().additive);
}

TEST_F(SceneTest, CrashBurstScalesItsFanWithSpeedAndDrawsInAFixedOrder) {
  struct Case {
    float v;
    int fan;
  };
  // The fan holds 1.6 sparks per m/s, kept between 24 and 80: 10 m/s would give 16 and is raised
  // to 24, 30 gives 48, and 90 would give 144 and is cut to 80.
  for (const Case c : {Case{10, 24}, Case{15, 24}, Case{30, 48}, Case{50, 80}, Case{90, 80}}) {
    race.particles.clear();
    race.debris.clear();
    const std::mt19937 before = gameRng();
    race.crashBurst({5, 0, 7}, c.v, {0.2f, 0.4f, 0.9f}, {0, 0, -1});
    // Each fan spark takes 12 draws; the 18 other sparks, 10 debris chunks and 7 sprites take 8
    // each. At 30 m/s that is 576 + 144 + 80 + 56 = 856.
    expectDraws(before, 12ull * c.fan + 18 * 8 + 10 * 8 + 7 * 8);
    EXPECT_EQ(countKind(6), c.fan + 18) << c.v;
    EXPECT_EQ(countKind(0), 7) << c.v;
    ASSERT_EQ(race.debris.size(), 10u);
    EXPECT_FLOAT_EQ(race.debris[1].colour.z, 0.9f);  // every third chunk from 1 wears the rider's colour
    EXPECT_FLOAT_EQ(race.debris[0].colour.x, 0.05f);
  }
  // The fan flies forward along f.
  race.particles.clear();
  race.crashBurst({0, 0, 0}, 30, {1, 1, 1}, {0, 0, -1});
  // The fan is spawned before the other sparks, so its 48 particles sit at the front of the list.
  // The rest are not bound to the forward direction and are left out.
  for (int i = 0; i < 48; ++i) EXPECT_LT(race.particles[i].vel.z, 0) << i;
}

TEST_F(SceneTest, CrashBurstAddsNoDebrisWhileSixtyFourAreLiveButSpentChunksFreeTheirSlots) {
  DebrisChunk live;
  live.life = 1;
  race.debris.assign(64, live);
  std::mt19937 before = gameRng();
  race.crashBurst({}, 20, {1, 1, 1}, {1, 0, 0});
  // The 80 debris draws are still expected although no chunk is added, so a full debris list does
  // not shift the random sequence for whatever draws next.
  expectDraws(before, 12ull * 32 + 144 + 80 + 56);
  EXPECT_EQ(race.debris.size(), 64u);

  DebrisChunk spent;
  spent.life = 0;
  race.debris.assign(64, spent);
  race.crashBurst({}, 20, {1, 1, 1}, {1, 0, 0});
  int alive = 0;
  for (const DebrisChunk& d : race.debris) alive += d.life > 0 ? 1 : 0;
  // Ten of the 64 spent entries are taken over by new chunks, which is why the list does not grow.
  EXPECT_EQ(alive, 10);
  EXPECT_EQ(race.debris.size(), 64u);
}

TEST_F(SceneTest, ParticleInstancesFollowEachKind) {
  Particle sprite;
  sprite.pos = {1, 2, 3};
  sprite.size = 1;
  sprite.growth = 4;
  // Life equal to total life means an age fraction of 0. The copies below change life only, giving
  // ages of 0.5 for smoke, 0.75 for the spark and 0.25 for fire.
  sprite.life = sprite.totalLife = 2;
  sprite.alpha = 0.5f;
  sprite.colour = {0.1f, 0.2f, 0.3f};
  sprite.additive = true;
  sprite.rotation = 0.7f;
  Particle smoke = sprite;
  smoke.kind = 2;
  smoke.life = 1;  // halfway
  smoke.additive = false;
  Particle spark = sprite;
  spark.kind = 6;
  // Divided by 45 this velocity gives a streak of (1, 2), which a spark carries in the colour
  // slots in place of its own colour.
  spark.vel = {45, 90, 0};
  spark.life = 0.5f;
  Particle fire = sprite;
  fire.kind = 1;
  fire.life = 1.5f;
  race.particles = {sprite, smoke, spark, fire};

  std::vector<Part> out;
  race.particleInstances(out, 100000);
  ASSERT_EQ(out.size(), 4u);
  EXPECT_FLOAT_EQ(out[0].posSize[3], 0.2f);       // sprite: a fifth of its size, no growth yet
  EXPECT_FLOAT_EQ(out[0].col[3], 0.5f);
  EXPECT_FLOAT_EQ(out[0].extra[0], 1.0f);
  EXPECT_FLOAT_EQ(out[0].extra[1], 0.7f);
  // The last slot packs kind plus age fraction: 0 + 0 here, 2 + 0.5 for smoke, 6 + 0.75 for the
  // spark and 1 + 0.25 for fire.
  EXPECT_FLOAT_EQ(out[0].extra[3], 0.0f);
  EXPECT_FLOAT_EQ(out[1].posSize[3], 3.0f);       // smoke halfway: 1 + 0.5 * 4
  EXPECT_FLOAT_EQ(out[1].col[3], 0.5f * 1 * 0.7f);
  EXPECT_FLOAT_EQ(out[1].extra[3], 2.5f);
  EXPECT_FLOAT_EQ(out[2].posSize[3], 1.0f);       // a spark never grows
  EXPECT_FLOAT_EQ(out[2].col[0], 1.0f);           // its streak: the path of 1/45 s
  EXPECT_FLOAT_EQ(out[2].col[1], 2.0f);
  EXPECT_FLOAT_EQ(out[2].extra[3], 6.75f);
  // Fire keeps full strength until under a third of its life is left: 3 * 0.75 is capped at 1, so
  // alpha stays 0.5.
  EXPECT_FLOAT_EQ(out[3].col[3], 0.5f * 1 * std::min(3 * 0.75f, 1.0f));
  EXPECT_FLOAT_EQ(out[3].extra[3], 1.25f);
  EXPECT_FLOAT_EQ(out[3].col[0], 0.1f);

  // The limit counts from the oldest.
  out.clear();
  race.particleInstances(out, 2);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_FLOAT_EQ(out[1].extra[3], 2.5f);

  // A particle spawned with no life at all draws as spent, never as NaN, whatever its kind.
  race.particles.clear();
  for (int kind : {0, 1, 2, 6}) {
    Particle p = sprite;
    p.kind = kind;
    // With both values zero a plain life / totalLife would be 0 / 0, which is NaN and would spread
    // into size, alpha and the packed kind.
    p.life = p.totalLife = 0;
    race.particles.push_back(p);
  }
  out.clear();
  race.particleInstances(out, 100000);
  ASSERT_EQ(out.size(), 4u);
  for (const Part& q : out)
    for (int i = 0; i < 4; ++i) {
      EXPECT_TRUE(std::isfinite(q.posSize[i])) << q.extra[3];
      EXPECT_TRUE(std::isfinite(q.col[i])) << q.extra[3];
      EXPECT_TRUE(std::isfinite(q.extra[i])) << q.extra[3];
    }
  EXPECT_FLOAT_EQ(out[0].col[3], 0.0f);  // faded out
}

TEST_F(SceneTest, ExhaustPipesFollowTheBikeLetter) {
  Rider* r = race.player;
  rigSetRoot(r->rig, {10, 0, 20}, Quat{});
  Vec3 pos[2], dir[2];
  r->rig.bikeLetter = 'G';
  ASSERT_EQ(exhaustPipes(*r, pos, dir), 2);
  // The root has no rotation, so the gap between the two pipes shows up unchanged on world x.
  EXPECT_NEAR(pos[0].x - pos[1].x, 0.13f, 1e-5f);
  EXPECT_NEAR(dir[0].length(), 1.0f, 1e-5f);
  for (char letter : {'S', 'N', 'M', 'C'}) {
    r->rig.bikeLetter = letter;
    EXPECT_EQ(exhaustPipes(*r, pos, dir), 1) << letter;
  }
  r->rig.bikeLetter = 'S';
  exhaustPipes(*r, pos, dir);
  // Positions come back in world space: the root's x of 10 plus a sideways offset of 0.2165.
  EXPECT_NEAR(pos[0].x, 10.2165f, 1e-4f);
  EXPECT_GT(dir[0].z, 0);  // out of the back of the bike, tilted
}

// Puts the player on a two-pipe bike at the origin, on plain road and about 5.4 m from the camera.
// The request queue is emptied so that sound counts start from zero.
class BackfireTest : public SceneTest {
 protected:
  Rider* rider = nullptr;
  void SetUp() override {
    SceneTest::SetUp();
    rider = race.player;
    rider->active = true;
    rider->rig.bikeLetter = 'G';
    rider->dist = plainDistance();
    rigSetRoot(rider->rig, {0, 0, 0}, Quat{});
    race.camEye = {0, 2, 5};
    sink->requests.clear();
  }
  // One frame after lifting off the throttle hard at `speed`.
  void liftOff(Rider* r, float speed, bool chanceHits) {
    // emitEffects compares the two throttle values and then copies the current one into
    // lastThrottle, so both must be set again before each call. Reseeding steers the backfire roll
    // only because that roll is the first draw of the frame.
    r->speed = speed;
    r->lastThrottle = 0.9f;
    r->throttleLevel = 0.1f;
    gameRng() = std::mt19937(seedWithFirstDraw(chanceHits, 0.85f));
    race.emitEffects(1.0f / 60);
  }
};

TEST_F(BackfireTest, LiftingOffAtSpeedBackfiresFromEveryPipeAndPops) {
  // liftOff replaces the shared generator, so a copy taken beforehand would be useless. The seed
  // search is deterministic, and this rebuilds the same starting state.
  const std::mt19937 start(seedWithFirstDraw(true, 0.85f));
  race.active = {rider};
  liftOff(rider, 30, true);
  EXPECT_FLOAT_EQ(rider->backfireFlash, 0.12f);
  EXPECT_EQ(countKind(1), 52);
  EXPECT_EQ(countKind(2), 2);
  // One chance roll, 2 pipes with 26 flames of 9 draws each, and 2 smoke puffs of 2 draws: 1 + 468
  // + 4 = 473.
  expectDraws(start, 1 + 2 * 26 * 9 + 2 * 2);
  ASSERT_EQ(sink->requests.size(), 1u);
  EXPECT_EQ(sink->requests[0].id, SfxBackfire);
  EXPECT_FLOAT_EQ(rider->lastThrottle, 0.1f);

  // A second pop inside 0.16 s stays silent; the flames still come.
  race.realClock += 0.1f;
  liftOff(rider, 30, true);
  EXPECT_EQ(sink->requests.size(), 1u);
  EXPECT_EQ(countKind(1), 104);
}

TEST_F(BackfireTest, NoBackfireWhenSlowUnluckyOrFlamesOff) {
  race.active = {rider};
  liftOff(rider, 25, true);  // 25 m/s is not fast enough
  liftOff(rider, 30, false); // the 15 % miss
  EXPECT_TRUE(race.particles.empty());
  EXPECT_FLOAT_EQ(rider->backfireFlash, 0.0f);
  race.settings.flames = false;
  // The roll would succeed here, so only the setting holds the backfire back. The nitro frame
  // after it shows that the same switch covers those flames too.
  liftOff(rider, 30, true);
  rider->nitroOn = true;
  race.emitEffects(1.0f / 60);
  EXPECT_TRUE(race.particles.empty());
  EXPECT_TRUE(sink->requests.empty());
}

TEST_F(BackfireTest, AGearChangeUpUnderThrottleBackfiresOnce) {
  race.active = {rider};
  // Below the lift-off speed and with a steady throttle, the gear timer is the only possible
  // trigger.
  rider->speed = 20;
  rider->throttleLevel = 0.8f;
  rider->lastThrottle = 0.8f;
  rider->gearTimer = 0.2f;
  gameRng() = std::mt19937(seedWithFirstDraw(true, 0.85f));
  race.emitEffects(1.0f / 60);
  EXPECT_EQ(countKind(1), 52);
  race.emitEffects(1.0f / 60);  // the same change, still under way
  EXPECT_EQ(countKind(1), 52);
}

TEST_F(BackfireTest, RivalPopsOnlyCloseByAndQuieter) {
  // rival() searches race.active, so it has to run before that list is replaced below.
  Rider* r = rival(0);
  r->active = true;
  r->rig.bikeLetter = 'S';
  r->dist = rider->dist;
  rigSetRoot(r->rig, {0, 0, 0}, Quat{});
  race.active = {r};
  race.camEye = {0, 0, 40};  // 40 m away: never a sound
  for (int i = 0; i < 20; ++i) {
    // A full second between pops rules out the 0.16 s sound spacing as the reason for the silence.
    race.realClock += 1;
    liftOff(r, 30, true);
  }
  EXPECT_TRUE(sink->requests.empty());
  EXPECT_EQ(countKind(1), 20 * 26);

  race.camEye = {0, 0, 10};
  int pops = 0;
  for (int i = 0; i < 200; ++i) {
    race.realClock += 1;
    r->speed = 30;
    r->lastThrottle = 0.9f;
    r->throttleLevel = 0.1f;
    // No reseeding here: the backfire chance and the rival's sound chance both run freely, giving
    // about 51 pops, well inside the wide bounds.
    race.emitEffects(1.0f / 60);
  }
  pops = static_cast<int>(sink->requests.size());
  EXPECT_GT(pops, 20);   // about 0.85 * 0.3 of 200
  EXPECT_LT(pops, 100);
}

TEST_F(BackfireTest, CrashedRiderLosesItsFlash) {
  race.active = {rider};
  rider->backfireFlash = 0.1f;
  rider->crashed = true;
  race.emitEffects(1.0f / 60);
  // Normal decay over this frame would leave about 0.083, so zero shows that the crash clears the
  // flash at once.
  EXPECT_FLOAT_EQ(rider->backfireFlash, 0.0f);
  rider->crashed = false;
  rider->backfireFlash = 0.1f;
  race.emitEffects(0.05f);
  EXPECT_NEAR(rider->backfireFlash, 0.05f, 1e-6f);
  race.emitEffects(0);  // no time, no change
  EXPECT_NEAR(rider->backfireFlash, 0.05f, 1e-6f);
}

TEST_F(BackfireTest, NitroStreamsAFixedRatePerPipe) {
  race.active = {rider};
  rider->nitroOn = true;
  rider->speed = 40;
  rider->throttleLevel = rider->lastThrottle = 1;
  race.emitEffects(1.0f / 60);  // floor(r + 7) = 7 per pipe: three nitro flames, four fire particles
  EXPECT_EQ(countKind(3), 6);
  EXPECT_EQ(countKind(1), 8);
  EXPECT_LE(countKind(2), 2);
  for (const Particle& p : race.particles)
    if (p.kind == 3) EXPECT_FLOAT_EQ(p.gravity, 0.0f);
}

TEST_F(SceneTest, RingEffectsThinOutWithDistanceAndStopBeyond280m) {
  // With no riders active, every kind 0 particle counted below is the ring's snow.
  race.active.clear();
  race.settings.flames = false;  // rings do not depend on it
  struct Case {
    float distance;
    int mistLo, mistHi, glintLo, glintHi, snow;
  };
  // Counts are for one second. They scale by 1 at 50 m, 0.55 at 120 m and 0.3 at 200 m: snow goes
  // 160, 88, 48. Glints at 120 m come to 38.5, so either 38 or 39 is accepted.
  for (const Case c : {Case{50, 40, 40, 70, 70, 160}, Case{120, 22, 22, 38, 39, 88}, Case{200, 12, 12, 21, 21, 48},
                       Case{300, 0, 0, 0, 0, 0}}) {
    race.particles.clear();
    track.rings = {Ring{0, 6, 0, 8, 0, 0.5f}};
    race.camEye = {0, 8, c.distance};
    race.emitEffects(1.0f);
    EXPECT_GE(countKind(4), c.mistLo) << c.distance;
    EXPECT_LE(countKind(4), c.mistHi) << c.distance;
    EXPECT_GE(countKind(5), c.glintLo) << c.distance;
    EXPECT_LE(countKind(5), c.glintHi) << c.distance;
    EXPECT_EQ(countKind(0), c.snow) << c.distance;
  }
  // Mist sits on the ring's circle.
  race.particles.clear();
  race.camEye = {0, 8, 50};
  race.emitEffects(1.0f);
  for (const Particle& p : race.particles)
    if (p.kind == 4) {
      const float r = (p.pos - Vec3{0, 8, 0}).length();
      EXPECT_GE(r, 5.8f - 1e-4f);
      EXPECT_LE(r, 6.3f + 1e-4f);
    }
}

TEST_F(SceneTest, SnowSprayNeedsTwelveMetresPerSecondAndTheCamera) {
  Rider* r = race.player;
  r->active = true;
  r->dist = plainDistance();
  rigSetRoot(r->rig, {0, 0, 0}, Quat{});
  race.active = {r};
  race.camEye = {0, 2, 10};
  r->speed = 11.9f;
  race.snowSpray(1.0f);
  EXPECT_TRUE(race.particles.empty());

  r->speed = 20;
  const std::mt19937 before = gameRng();
  race.snowSpray(1.0f);  // floor(18 + r) = 18 sprites of 7 draws after the count
  expectDraws(before, 1 + 18 * 7);
  ASSERT_EQ(race.particles.size(), 18u);
  for (const Particle& p : race.particles) {
    EXPECT_FLOAT_EQ(p.alpha, 0.28f);
    EXPECT_NEAR(p.pos.y, 0.25f, 1e-5f);
  }

  race.particles.clear();
  race.camEye = {0, 2, 80};
  // Too far away first, then near but airborne. Particles would pile up, so the single check at
  // the end covers both cases.
  race.snowSpray(1.0f);
  r->airborne = true;
  race.camEye = {0, 2, 10};
  race.snowSpray(1.0f);
  EXPECT_TRUE(race.particles.empty());
}
