// The race scene submission: the garage bay, crash glows and stars, exhaust lamps, rings, debris, item
// boxes, oil slicks, the particle hand-over and the hashed snowfall around the camera.
#include <cmath>

#include "scene_fixture.h"
#include "world/mesh.h"
#include "world/world.h"

// Runs race.submit() against a stub Gfx and reads back what it leaves in frameList, frameLamps and
// particles. SetUp gives each model name its own mesh number, so a draw can be traced to its model
// by mesh alone, and empties the track and race features so that a test sees little beyond what it
// adds. A submit replaces the lists of the one before, so a test can change one condition, submit
// again and compare. Switches that SetUp does not touch carry over from one submit to the next
// within a test.
class SubmitTest : public SceneTest {
 protected:
  Gfx gfxStub;
  void SetUp() override {
    SceneTest::SetUp();
    namedModels.clear();
    // Numbers follow the order of the list, so the four bay models hold 1 to 4. The front-end test
    // depends on this when it accepts only meshes up to 4.
    int mesh = 1;
    for (const char* name : {"BayStructure", "BayMetal", "BayLED", "BayProps", "BonkStar", "Slinky", "Quacker",
                             "NitroCase", "NitroMark", "MysteryCase", "MysteryMark"}) {
      DrawItem d;
      d.mesh = mesh++;
      namedModels[name] = d;
    }
    race.gfx = &gfxStub;
    race.phase = PhaseRacing;
    race.replayViewing = false;
    race.timeAttack = false;
    track.nitroOrbs.clear();
    track.itemBoxes.clear();
    race.oilSlicks.clear();
    race.ruts.clear();
    gfxStub.camPos = {0, 2, 0};
    // Parks the rigs about 1414 m from the origin, away from the camera and from the objects the
    // tests place near it.
    for (Rider* r : race.active) rigSetRoot(r->rig, {1000, 0, 1000}, Quat{});
  }
  void TearDown() override {
    namedModels.clear();
    // gfxStub is a member of the fixture and dies with it, so the race must not keep a pointer to
    // it.
    race.gfx = nullptr;
    race.oilSlicks.clear();
    SceneTest::TearDown();
  }
  // at() throws for a name that SetUp did not register, so a misspelt name fails the test instead
  // of counting as zero draws.
  int drawsOf(const char* name) const {
    int n = 0;
    for (const DrawItem& d : gfxStub.frameList) n += d.mesh == namedModels.at(name).mesh ? 1 : 0;
    return n;
  }
  // Flakes are told from other particles by a red value of exactly 1.75, which a float holds
  // without rounding, so comparing with == works.
  size_t snowCount() const {
    size_t n = 0;
    for (const Part& p : gfxStub.particles) n += p.col[0] == 1.75f ? 1 : 0;
    return n;
  }
};

TEST_F(SubmitTest, FrontEndShowsOnlyTheBayAndItsLamps) {
  race.phase = PhaseFrontEnd;
  race.player->crashed = true;  // a glow lamp is added and then replaced
  race.player->sparkGlow = 1;
  // Leftovers of an earlier frame: three draws and five particles. The checks for exactly four
  // draws and no particles hold only if submit clears both lists first.
  gfxStub.frameList.resize(3);
  gfxStub.particles.resize(5);
  race.settings.detail = 2;
  race.settings.grade = 0;
  race.submit();
  EXPECT_TRUE(gfxStub.garageBay);
  ASSERT_EQ(gfxStub.frameLamps.size(), 4u);
  EXPECT_FLOAT_EQ(gfxStub.frameLamps[0].colour.x, 32.0f);
  EXPECT_EQ(gfxStub.frameList.size(), 4u);
  for (const DrawItem& d : gfxStub.frameList) EXPECT_LE(d.mesh, 4);
  EXPECT_TRUE(gfxStub.particles.empty());  // no snowfall in the bay
  EXPECT_FLOAT_EQ(gfxStub.detailFactor, 1.35f);
  EXPECT_FLOAT_EQ(gfxStub.exposureFactor, 0.82f);
  race.player->crashed = false;
}

TEST_F(SubmitTest, CrashedRiderGlowsAndSeesStarsThatShrinkAway) {
  Rider* r = race.player;
  r->crashed = true;
  r->sparkGlow = 0.5f;
  r->sparkPos = {3, 0.04f, 4};
  // The copy has to be taken before the submit, because expectDraws measures the generator's
  // progress from it.
  const std::mt19937 before = gameRng();
  r->tumbleTime = 0.5f;
  race.submit();
  expectDraws(before, 1);  // the glow's flicker
  ASSERT_GE(gfxStub.frameLamps.size(), 1u);
  // The lamp sits 0.25 above the spark: 0.04 + 0.25 = 0.29.
  EXPECT_FLOAT_EQ(gfxStub.frameLamps[0].pos.y, 0.29f);
  EXPECT_FLOAT_EQ(gfxStub.frameLamps[0].reach, 6.0f);
  EXPECT_EQ(drawsOf("BonkStar"), 5);
  // The first three matrix entries are one transformed axis, so their length is the star's scale
  // whatever way it is turned.
  for (const DrawItem& d : gfxStub.frameList)
    if (d.mesh == namedModels.at("BonkStar").mesh) EXPECT_NEAR(Vec3(d.world[0], d.world[1], d.world[2]).length(), 1, 1e-5f);

  r->tumbleTime = 1.128f;
  race.submit();
  for (const DrawItem& d : gfxStub.frameList)
    if (d.mesh == namedModels.at("BonkStar").mesh)
      EXPECT_NEAR(Vec3(d.world[0], d.world[1], d.world[2]).length(), 0.01f, 1e-3f);
  r->crashed = false;
}

TEST_F(SubmitTest, ExhaustLampsOnlyForThePlayerWithFlamesOn) {
  race.player->rig.bikeLetter = 'G';
  race.player->nitroOn = true;
  // Nitro is on for each active rider, so a count of just two lamps shows that the others add
  // none.
  for (Rider* r : race.active) r->nitroOn = true;
  race.submit();
  ASSERT_EQ(gfxStub.frameLamps.size(), 2u);  // two pipes, the player's alone
  EXPECT_GT(gfxStub.frameLamps[0].colour.z, gfxStub.frameLamps[0].colour.x);  // blue nitro
  EXPECT_FLOAT_EQ(gfxStub.frameLamps[0].reach, 3.0f);

  for (Rider* r : race.active) r->nitroOn = false;
  race.player->backfireFlash = 0.1f;
  race.submit();
  ASSERT_EQ(gfxStub.frameLamps.size(), 2u);
  EXPECT_GT(gfxStub.frameLamps[0].colour.x, gfxStub.frameLamps[0].colour.z);  // orange backfire

  // backfireFlash is still 0.1 from the step above, so only the setting can account for the empty
  // lamp list.
  race.settings.flames = false;
  race.submit();
  EXPECT_TRUE(gfxStub.frameLamps.empty());
}

TEST_F(SubmitTest, ShoveToyNeedsTheArmOutAndQuackOn) {
  race.player->shoveArm = 0.5f;
  race.player->shoveArmSide = -1;
  race.submit();
  EXPECT_EQ(drawsOf("Slinky"), 1);
  EXPECT_EQ(drawsOf("Quacker"), 1);
  race.settings.quack = false;
  race.submit();
  EXPECT_EQ(drawsOf("Slinky"), 0);
  race.settings.quack = true;
  // The toy is switched on again here, so its absence is due to the arm alone: 0.5 shows it, 0.04
  // is too little.
  race.player->shoveArm = 0.04f;
  race.submit();
  EXPECT_EQ(drawsOf("Quacker"), 0);
}

TEST_F(SubmitTest, RingsDebrisBoxesOrbsAndSlicks) {
  // The rings differ only in their fifth value, 50 against 500. Both are drawn, but just one adds
  // a lamp.
  track.rings = {Ring{0, 6, 0, 8, 50, 0}, Ring{0, 6, 0, 8, 500, 0}};
  DebrisChunk live, spent;
  live.life = 1;
  live.colour = {0.5f, 0.25f, 0.125f};
  spent.life = 0;
  race.debris = {live, spent};
  // Three boxes separate the rules: the near and the far one are drawn, giving two cases, the one
  // waiting to respawn is not, and only the near one glows.
  ItemBox box;
  box.x = 10;
  ItemBox far = box;
  far.x = 400;
  ItemBox taken = box;
  taken.respawnTimer = 2;
  track.itemBoxes = {box, far, taken};
  NitroOrb orb;
  orb.z = 20;
  track.nitroOrbs = {orb};
  OilSlick slick;
  slick.s = plainDistance();
  slick.age = 1;
  slick.life = 5;
  race.oilSlicks = {slick};
  // The shared meshes get numbers above those of the named models, so the loop below can sort
  // draws by mesh. The real ids are put back right after the submit, before the checks.
  const int32_t saved[3] = {torusMeshId, boxMeshId, quadMeshId};
  torusMeshId = 90, boxMeshId = 91, quadMeshId = 92;
  race.submit();
  torusMeshId = saved[0], boxMeshId = saved[1], quadMeshId = saved[2];

  EXPECT_EQ(gfxStub.frameLamps.size(), 1u);  // only the near ring lights
  int rings = 0, chunks = 0, slicks = 0;
  for (const DrawItem& d : gfxStub.frameList) {
    if (d.mesh == 90) {
      ++rings;
      EXPECT_FLOAT_EQ(d.world[10], 18.0f);  // three radii deep
      EXPECT_FLOAT_EQ(d.radius, 7.0f);
    }
    if (d.mesh == 91) {
      ++chunks;
      EXPECT_FLOAT_EQ(d.material.base[0], 0.5f);
    }
    if (d.mesh == 92) {
      ++slicks;
      EXPECT_FALSE(d.castsShadow);
      EXPECT_NEAR(Vec3(d.world[0], d.world[1], d.world[2]).length(), 3.4f, 1e-4f);
    }
  }
  EXPECT_EQ(rings, 2);
  EXPECT_EQ(chunks, 1);
  EXPECT_EQ(slicks, 1);
  EXPECT_EQ(drawsOf("MysteryCase"), 2);
  EXPECT_EQ(drawsOf("NitroCase"), 1);
  int boxGlows = 0, orbGlows = 0;
  // The glows carry no name and are recognised by size: 1.5 for a box, 1.4 for an orb.
  for (const Part& p : gfxStub.particles) {
    boxGlows += p.posSize[3] == 1.5f ? 1 : 0;
    orbGlows += p.posSize[3] == 1.4f ? 1 : 0;
  }
  EXPECT_EQ(boxGlows, 1);  // the far box has no glow
  EXPECT_EQ(orbGlows, 1);
}

TEST_F(SubmitTest, ParticlesComeFromTheRaceOrTheReplay) {
  track.theme = 1;  // no snowfall: only the hand-over is counted
  race.particles.assign(3, Particle{});
  for (Particle& p : race.particles) p.life = p.totalLife = 1;
  race.submit();
  EXPECT_EQ(gfxStub.particles.size(), 3u);
  race.replayViewing = true;
  // The three race particles are still there, so a count of 5 rather than 3 or 8 shows that the
  // replay's list replaces them.
  race.replayParticles.assign(5, Part{});
  race.submit();
  EXPECT_EQ(gfxStub.particles.size(), 5u);
  race.replayViewing = false;
  race.replayParticles.clear();
  track.theme = 2;
}

TEST_F(SubmitTest, SnowfallFollowsTheCameraWithoutStorage) {
  race.spec.snow = false;
  race.realClock = 12.5f;
  race.submit();
  const size_t light = snowCount();
  EXPECT_GT(light, 1000u);
  EXPECT_LE(light, 1100u);
  for (const Part& p : gfxStub.particles) {
    if (p.col[0] != 1.75f) continue;
    const Vec3 d = Vec3{p.posSize[0], p.posSize[1], p.posSize[2]} - gfxStub.camPos;
    // A squared distance of 4 means that no flake comes within 2 m of the camera.
    EXPECT_GE(d.lengthSq(), 4.0f);
    EXPECT_LE(std::fabs(d.x), 28.4f);
    // The field is 24 m tall but not centred on the camera: it reaches 8.4 m below and 15.6 m
    // above.
    EXPECT_GE(d.y, -8.4f);
    EXPECT_LE(d.y, 15.6f);
    EXPECT_FLOAT_EQ(p.extra[2], 1.0f);
  }
  // The same clock and camera give the same field; a moved camera carries it along.
  const std::vector<Part> first = gfxStub.particles;
  race.submit();
  ASSERT_EQ(gfxStub.particles.size(), first.size());
  EXPECT_EQ(gfxStub.particles.back().posSize[0], first.back().posSize[0]);
  gfxStub.camPos = {500, 2, 0};
  race.submit();
  float sumX = 0;
  // Flakes spread evenly to both sides of the camera, so their mean x has to land near the
  // camera's 500.
  for (const Part& p : gfxStub.particles) sumX += p.posSize[0];
  EXPECT_NEAR(sumX / static_cast<float>(gfxStub.particles.size()), 500, 3);

  race.spec.snow = true;
  race.submit();
  EXPECT_GT(snowCount(), 2400u);
  EXPECT_FLOAT_EQ(gfxStub.particles.back().extra[2], -1.8f);  // streaks in a blizzard
  race.spec.snow = false;
}
