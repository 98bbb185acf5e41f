// What a rider carries on screen: the exhaust lamps, the shove toy, the brake flare and a carried pole stay in the
// helmet view (only the rider's own model is hidden) and go only while a protected rival blinks out.
#include <memory>

#include "core/rng.h"
#include "rig_fixture.h"
#include "sim/race.h"
#include "sim/rig_nodes.h"
#include "sim/track.h"
#include "world/world.h"

namespace {

struct CarriedTest : ::testing::Test {
  Gfx gfx, frame;
  std::unique_ptr<Audio> sink = std::make_unique<Audio>();
  void SetUp() override {
    gpu::record::reset();
    gameRng() = std::mt19937(7);
    race.settings = Settings();
    race.settings.flames = race.settings.quack = true;
    race.spec = RaceSpec();
    race.audio = sink.get();
    std::string err;
    ASSERT_TRUE(race.rigTemplate.build(standInBike(), gfx, err)) << err;
    race.createRiders();
    buildTrack(0);
    track.rings.clear();
    race.particles.clear();
    race.debris.clear();
    race.phase = PhaseRacing;
    race.replayViewing = false;
    race.gfx = &frame;
    namedModels.clear();
    int mesh = 1;
    for (const char* name : {"Slinky", "Quacker", "PoleBase", "PoleMid", "PoleTip"}) {
      DrawItem d;
      d.mesh = mesh++;
      namedModels[name] = d;
    }
    frame.camPos = {0, 2, 0};
  }
  void TearDown() override {
    namedModels.clear();
    race.gfx = nullptr;
    race.audio = nullptr;
  }
  int drawsOf(const char* name) const {
    int n = 0;
    for (const DrawItem& d : frame.frameList) n += d.mesh == namedModels.at(name).mesh ? 1 : 0;
    return n;
  }
  int brakeFlares() const {
    int n = 0;
    for (const Part& p : frame.particles) n += p.col[0] == 3 && p.col[1] == 0.15f ? 1 : 0;
    return n;
  }
  // Puts the rider on the road with the nitro lit, the shove arm out, the brake on and a pole in hand.
  static void kitOut(Rider* r) {
    r->rig.setBike('S');
    r->dist = 300;
    r->lateral = 0;
    r->nitroOn = true;
    r->shoveArm = 0.5f;
    r->shoveArmSide = 1;
    r->brakeLevel = 1;
    r->hasPole = true;
    race.placeRider(r, 1.0f / 60);
    race.animateRider(r, 1.0f / 60, true);
  }
};

}  // namespace

TEST_F(CarriedTest, HelmetViewKeepsWhatTheRiderCarriesABlinkingRivalDropsIt) {
  Rider* p = race.player;
  Rider* rival = nullptr;
  for (Rider& r : race.riders)
    if (!r.isPlayer && !rival) rival = &r;
  ASSERT_NE(rival, nullptr);
  race.active = {p, rival};
  kitOut(p);
  kitOut(rival);
  struct Case {
    const char* name;
    bool helmet;          // the player looks out of the helmet
    bool rivalShown;      // the rival's visible flag
    int lamps, toys, flares, poles;
  } cases[] = {
      {"chase view", false, true, 1, 2, 2, 2},
      {"helmet view", true, true, 1, 2, 2, 2},
      {"rival blinked out", false, false, 1, 1, 1, 1},
  };
  for (const Case& c : cases) {
    rigSetHidden(p->rig, c.helmet);
    rival->rig.visible = c.rivalShown;
    p->rig.visible = true;
    race.submit();
    EXPECT_EQ(frame.frameLamps.empty() ? 0 : 1, c.lamps) << c.name << ": the player's exhaust lamps";
    EXPECT_EQ(drawsOf("Quacker"), c.toys) << c.name;
    EXPECT_EQ(brakeFlares(), c.flares) << c.name;
    EXPECT_EQ(drawsOf("PoleTip"), c.poles) << c.name;
  }
  rigSetHidden(p->rig, false);
  for (Rider* r : race.active) r->hasPole = false;
}
