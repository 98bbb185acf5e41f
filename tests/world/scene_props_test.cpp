// Item and pole props drawn by model name: ducks and their glow, duck-block inflation and squash, decoys,
// pole stands, and names the loaded models lack.
#include <cmath>
#include <string>

#include "scene_fixture.h"
#include "world/mesh.h"

namespace {

// Length of a matrix's local axis (its scale along that axis).
// An age past full inflation where sin(28 age) = 1: the deepest squash.
float kHalfPiOver28() { return 3.14159265f / 56 + 3 * 6.28318531f / 28; }

float axisScale(const Mat4& m, int axis) {
  return Vec3{m[4 * axis], m[4 * axis + 1], m[4 * axis + 2]}.length();
}

}  // namespace

class PropsTest : public SceneTest {
 protected:
  Gfx gfxStub;
  void SetUp() override {
    SceneTest::SetUp();
    namedModels.clear();
    int mesh = 1;
    for (const char* name : {"GoldDuck", "DuckBlock", "MysteryCase", "MysteryMark", "PoleStand", "PoleBase",
                             "PoleMid", "PoleTip"}) {
      DrawItem d;
      d.mesh = mesh++;
      namedModels[name] = d;
    }
    race.gfx = &gfxStub;
    race.goldenDucks.clear();
    race.duckBlocks.clear();
    race.decoyBoxes.clear();
    race.poleStands.clear();
  }
  void TearDown() override {
    namedModels.clear();
    race.gfx = nullptr;
    race.goldenDucks.clear();
    race.duckBlocks.clear();
    race.decoyBoxes.clear();
    race.poleStands.clear();
    SceneTest::TearDown();
  }
  int drawsOf(const char* name) const {
    int n = 0;
    for (const DrawItem& d : gfxStub.frameList) n += d.mesh == namedModels.at(name).mesh ? 1 : 0;
    return n;
  }
};

TEST_F(PropsTest, GoldenDuckRollsAlongItsFlightWithAGlow) {
  race.realClock = 0;
  GoldenDuck up;
  up.pos = {1, 5, 2};
  up.vel = {0, 8, 0};  // straight up: yaw 0
  race.goldenDucks = {up};
  race.submitItems();
  ASSERT_EQ(gfxStub.frameList.size(), 1u);
  const Mat4& m = gfxStub.frameList[0].world;
  EXPECT_NEAR(m[0], 1.6f, 1e-5f);  // local x stays world x
  EXPECT_NEAR(m[12], 1.0f, 1e-5f);
  ASSERT_EQ(gfxStub.particles.size(), 1u);
  EXPECT_FLOAT_EQ(gfxStub.particles[0].posSize[3], 1.6f);
  EXPECT_FLOAT_EQ(gfxStub.particles[0].extra[0], 1.0f);

  // Flying along −z the model's x axis turns onto −z.
  gfxStub.frameList.clear();
  race.goldenDucks[0].vel = {0, 0, -10};
  race.submitItems();
  EXPECT_NEAR(gfxStub.frameList[0].world[2], -1.6f, 1e-5f);
}

TEST_F(PropsTest, DuckBlockInflatesOvershootsSquashesAndShrinks) {
  const float s = plainDistance();
  struct Case {
    float age, life, bounce;
    float width, height;  // expected x and y scale
  };
  const float inflating = 0.2f * 2.5f;  // g = 0.5 at 0.2 s
  const float overshoot = inflating * (4.2f + 1.05f * 0.5f * 1.0f);
  for (const Case c : {Case{0, 5, 0, 0, 0}, Case{0.2f, 5, 0, overshoot, overshoot}, Case{0.4f, 5, 0, 4.2f, 4.2f},
                       Case{3, 0.25f, 0, 2.1f, 2.1f}, Case{3, 0, 0, 0, 0}}) {
    gfxStub.frameList.clear();
    DuckBlock b;
    b.s = s;
    b.lateral = 2;
    b.age = c.age;
    b.life = c.life;
    b.bounce = c.bounce;
    race.duckBlocks = {b};
    race.submitItems();
    ASSERT_EQ(gfxStub.frameList.size(), 1u);
    const Mat4& m = gfxStub.frameList[0].world;
    EXPECT_NEAR(axisScale(m, 0), c.width, 1e-4f) << c.age << " " << c.life;
    EXPECT_NEAR(axisScale(m, 1), c.height, 1e-4f) << c.age << " " << c.life;
    EXPECT_NEAR(m[13], 0.23f * c.height, 1e-4f);
  }
  // After a contact it widens while it squashes.
  gfxStub.frameList.clear();
  DuckBlock b;
  b.s = s;
  b.age = kHalfPiOver28();
  b.life = 5;
  b.bounce = 1;
  race.duckBlocks = {b};
  race.submitItems();
  const Mat4& m = gfxStub.frameList[0].world;
  const float W = std::sin(28 * b.age);
  EXPECT_NEAR(axisScale(m, 0), 4.2f * (1 + 0.1f * W), 1e-3f);
  EXPECT_NEAR(axisScale(m, 1), 4.2f * (1 - 0.15f * W), 1e-3f);
}

TEST_F(PropsTest, DecoysPoleStandsAndMissingNames) {
  DecoyBox decoy;
  decoy.x = 3;
  decoy.y = 1;
  decoy.z = 4;
  race.decoyBoxes = {decoy};
  PoleStand full, empty;
  full.s = plainDistance();
  full.x = 10;
  empty = full;
  empty.emptyTimer = 2;
  race.poleStands = {full, empty};
  race.submitItems();
  EXPECT_EQ(drawsOf("MysteryCase"), 1);
  EXPECT_EQ(drawsOf("MysteryMark"), 1);
  EXPECT_TRUE(gfxStub.particles.empty());  // a decoy has no glow
  EXPECT_EQ(drawsOf("PoleStand"), 1);      // the empty stand shows nothing at all
  EXPECT_EQ(drawsOf("PoleBase"), 1);
  EXPECT_EQ(drawsOf("PoleTip"), 1);
  for (const DrawItem& d : gfxStub.frameList)
    if (d.mesh == namedModels.at("MysteryCase").mesh) EXPECT_NEAR(d.material.emissive[0], 0, 1e-6f);

  // The pole's segments stack 0.9 m and then 0.85 m apart.
  float base = 0, tip = 0;
  for (const DrawItem& d : gfxStub.frameList) {
    if (d.mesh == namedModels.at("PoleBase").mesh) base = d.world[13];
    if (d.mesh == namedModels.at("PoleTip").mesh) tip = d.world[13];
  }
  EXPECT_NEAR(tip - base, 1.75f, 0.01f);

  // Without a stand model the pole is still drawn.
  gfxStub.frameList.clear();
  namedModels.erase("PoleStand");
  race.submitItems();
  EXPECT_EQ(gfxStub.frameList.size(), 2u + 3u);
}

TEST_F(PropsTest, CarriedPolesOnlyForRidersStillRidingInView) {
  Rider* r = race.player;
  r->hasPole = true;
  race.submitItems();
  EXPECT_EQ(drawsOf("PoleBase"), 1);
  EXPECT_EQ(drawsOf("PoleMid"), 1);
  EXPECT_EQ(drawsOf("PoleTip"), 1);
  for (auto hide : {+[](Rider& x) { x.crashed = true; }, +[](Rider& x) { x.out = true; },
                    +[](Rider& x) { x.rig.visible = false; }}) {
    gfxStub.frameList.clear();
    hide(*r);
    race.submitItems();
    EXPECT_TRUE(gfxStub.frameList.empty());
    r->crashed = r->out = false;
    r->rig.visible = true;
  }
  r->hasPole = false;
}
