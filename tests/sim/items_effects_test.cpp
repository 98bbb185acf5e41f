// Item pick-up draws and each item's effect, set up rider by rider on the built circuit.
#include <cmath>
#include <random>

#include "riding_fixture.h"
#include "sim/items.h"
#include "sim/rig_nodes.h"

namespace {

class ItemsTest : public RidingTest {
 protected:
  Rider* a = nullptr;
  Rider* b = nullptr;
  void SetUp() override {
    RidingTest::SetUp();
    RaceSpec spec;
    spec.rivals = 3;
    startRacing(spec);
    a = rival(0);
    b = rival(1);
    // Only the two riders under test take part; the others are parked out of the race.
    for (Rider* r : race.active)
      if (r != a && r != b) r->out = true;
    place(a, 300, 0, 30);
    place(b, 300, 0, 30);
  }
  static void place(Rider* r, float dist, float lateral, float speed) {
    r->dist = dist;
    r->lateral = lateral;
    r->speed = speed;
    r->protection = 0;
    r->wobbleTimer = 0;
    r->itemUseDelay = 100;  // no rival decides by itself during a test
  }
};

TEST_F(ItemsTest, BoxPickUpDrawsChoiceThenDelay) {
  ASSERT_FALSE(track.itemBoxes.empty());
  const ItemBox& box = track.itemBoxes[0];
  place(a, box.sExt, box.lateral, 30);
  place(b, box.sExt + 200, 0, 30);
  std::mt19937 ref = gameRng();
  const uint32_t pick = ref();
  ref();  // the use delay
  race.updateItems(0);
  EXPECT_EQ(a->item, itemChoiceTable[pick % 12]);
  EXPECT_GE(a->itemUseDelay, 0.6f);
  EXPECT_LE(a->itemUseDelay, 2.5f);
  EXPECT_EQ(track.itemBoxes[0].respawnTimer, 9);
  EXPECT_TRUE(gameRng() == ref);
  // A rider who holds an item takes no box, and a box is gone for 9 s.
  place(b, box.sExt, box.lateral, 30);
  race.updateItems(0);
  EXPECT_EQ(b->item, ItemNone);
  // With item boxes off nothing is taken, but the held item still works.
  race.spec.items = false;
  track.itemBoxes[0].respawnTimer = 0;
  race.updateItems(0);
  EXPECT_EQ(b->item, ItemNone);
  a->item = ItemOilSlick;
  race.useItem(a);
  EXPECT_EQ(race.oilSlicks.size(), 1u);
}

TEST_F(ItemsTest, DrawCountsOfDecisionsAndSlicks) {
  // A rival whose delay runs out draws a new delay; with nobody in range the item is kept.
  a->item = ItemOilSlick;
  a->itemUseDelay = 0.01f;
  place(b, 900, 0, 30);
  b->itemUseDelay = 100;
  a->dist = 300;
  std::mt19937 ref = gameRng();
  race.updateItems(0.02f);
  ref();
  EXPECT_TRUE(gameRng() == ref);
  EXPECT_EQ(a->item, ItemOilSlick);
  EXPECT_GE(a->itemUseDelay, 0.4f);
  // With a rider 10 m behind in its lane it drops the slick.
  b->dist = 290;
  a->itemUseDelay = 0;
  race.updateItems(0.02f);
  EXPECT_EQ(a->item, ItemNone);
  ASSERT_EQ(race.oilSlicks.size(), 1u);
  // Over the slick at 40 m/s no chance is drawn; above it, exactly one when control is kept.
  place(a, 700, 0, 30);
  place(b, race.oilSlicks[0].s, 0, 40);
  ref = gameRng();
  race.updateItems(0.001f);
  EXPECT_TRUE(gameRng() == ref);
  // Above it one chance is drawn: a rival keeps control (at 78 % of its speed) on a draw of one half or
  // more, else it goes down and the dropper scores. Seeds give first draws of 0.967, 0.551 and 0.417.
  struct Case {
    uint32_t seed;
    bool crashes;
  } cases[] = {{4, false}, {3, false}, {1, true}};
  const int takedowns = a->takedowns;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.seed);
    place(b, race.oilSlicks[0].s, 0, 60);
    gameRng() = std::mt19937(c.seed);
    ref = gameRng();
    race.updateItems(0.001f);
    EXPECT_EQ(b->crashed, c.crashes);
    if (!c.crashes) {
      ref();
      EXPECT_TRUE(gameRng() == ref);
      EXPECT_NEAR(b->speed, 60 * 0.78f, 1e-3f);
    }
  }
  EXPECT_EQ(a->takedowns, takedowns + 1);
}

TEST_F(ItemsTest, EachItemLeavesItsObjects) {
  struct Case {
    int32_t kind;
    size_t slicks, blocks, decoys, ducks;
    float sOffset;  // along-track place of the first object relative to the user
  } cases[] = {
      {ItemOilSlick, 1, 0, 0, 0, -3.5f}, {ItemMegaSlick, 3, 0, 0, 0, -4},  {ItemDuckBlock, 0, 1, 0, 0, -7},
      {ItemDecoyBox, 0, 0, 1, 0, -5},    {ItemGoldenDuck, 0, 0, 0, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    race.oilSlicks.clear();
    race.duckBlocks.clear();
    race.decoyBoxes.clear();
    race.goldenDucks.clear();
    place(a, 400, 6.5f, 30);
    a->item = c.kind;
    race.useItem(a);
    EXPECT_EQ(a->item, ItemNone);
    EXPECT_EQ(race.oilSlicks.size(), c.slicks);
    EXPECT_EQ(race.duckBlocks.size(), c.blocks);
    EXPECT_EQ(race.decoyBoxes.size(), c.decoys);
    EXPECT_EQ(race.goldenDucks.size(), c.ducks);
    if (c.slicks) EXPECT_FLOAT_EQ(race.oilSlicks[0].s, 400 + c.sOffset);
    if (c.blocks) EXPECT_FLOAT_EQ(race.duckBlocks[0].s, 400 + c.sOffset);
    if (c.decoys) EXPECT_FLOAT_EQ(race.decoyBoxes[0].s, 400 + c.sOffset);
  }
  // Mega slick pieces sit wall to wall, clamped to the road.
  race.oilSlicks.clear();
  a->item = ItemMegaSlick;
  race.useItem(a);
  ASSERT_EQ(race.oilSlicks.size(), 3u);
  EXPECT_FLOAT_EQ(race.oilSlicks[0].lateral, 2.9f);
  EXPECT_FLOAT_EQ(race.oilSlicks[2].lateral, 7.5f);
  EXPECT_FLOAT_EQ(race.oilSlicks[1].radius, 1.45f);
}

TEST_F(ItemsTest, PlayerMessagesWithNobodyInRange) {
  Rider* p = race.player;
  p->out = false;
  place(a, 2000, 0, 30);
  place(b, 2000, 0, 30);
  struct Case {
    int32_t kind;
    const char* popup;
    const char* banner;
    const char* sub;
  } cases[] = {
      {ItemOilSlick, "Oil slick dropped", "", ""},       {ItemShockwave, "Shockwave", "", ""},
      {ItemEmp, "", "EMP", "Nobody in range"},           {ItemGoldenDuck, "Golden Duck away!", "", ""},
      {ItemDuckBlock, "Duck block inflated", "", ""},    {ItemMegaSlick, "Mega slick! Wall to wall", "", ""},
      {ItemDecoyBox, "Decoy dropped. Hehe.", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    place(p, 300, 0, 30);
    race.popupText.clear();
    race.bannerTitle.clear();
    race.bannerSub.clear();
    p->item = c.kind;
    race.useItem(p);
    EXPECT_EQ(race.popupText, c.popup);
    EXPECT_EQ(race.bannerTitle, c.banner);
    EXPECT_EQ(race.bannerSub, c.sub);
  }
  // A rival's shockwave that knocks the player down.
  place(a, 300, 2, 30);
  a->item = ItemShockwave;
  race.useItem(a);
  EXPECT_TRUE(p->crashed);
  EXPECT_EQ(race.bannerTitle, "Blasted");
  EXPECT_EQ(race.bannerSub, a->name + "'s shockwave");
  EXPECT_FLOAT_EQ(race.flash, 0.4f);
}

TEST_F(ItemsTest, CrashedOrOutRiderCannotUseItem) {
  a->item = ItemShockwave;
  a->out = true;
  race.useItem(a);
  EXPECT_EQ(a->item, ItemShockwave);
  a->out = false;
  a->crashed = true;
  race.useItem(a);
  EXPECT_EQ(a->item, ItemShockwave);
}

TEST_F(ItemsTest, InstantItemsByRange) {
  struct Case {
    int32_t kind;
    float dDist, dLat;
    bool crashed;
    bool slowed;
  } cases[] = {
      {ItemShockwave, 5, 2, true, false},  {ItemShockwave, -8, 6, true, false}, {ItemShockwave, 12, 0, false, false},
      {ItemShockwave, 3, 8, false, false}, {ItemEmp, 50, 0, false, true},       {ItemEmp, 1, 0, false, false},
      {ItemEmp, -20, 0, false, false},     {ItemEmp, 171, 0, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.kind << " at " << c.dDist << "," << c.dLat);
    for (Rider* r : {a, b}) {
      if (r->crashed) race.clearRagdoll(r);
      r->crashed = false;
      r->empTimer = 0;
    }
    place(a, 500, 0, 30);
    place(b, 500 + c.dDist, c.dLat, 30);
    const int before = a->takedowns;
    a->item = c.kind;
    race.useItem(a);
    EXPECT_EQ(b->crashed, c.crashed);
    EXPECT_EQ(b->empTimer > 0, c.slowed);
    EXPECT_EQ(a->takedowns - before, c.crashed ? 1 : 0);
    EXPECT_FALSE(a->crashed);
  }
}

TEST_F(ItemsTest, ShockwaveSkipsOutRiders) {
  place(b, 503, 1, 30);
  b->out = true;
  a->item = ItemShockwave;
  race.useItem(a);
  EXPECT_FALSE(b->crashed);
}

TEST_F(ItemsTest, OilSlickControlByspeedAndDropperGrace) {
  place(a, 600, 0, 30);
  a->item = ItemOilSlick;
  race.useItem(a);
  // The dropper riding back over it in its first 2 s is immune.
  place(a, 596.5f, 0, 60);
  race.updateItems(0.01f);
  EXPECT_EQ(a->wobbleTimer, 0);
  // 40 m/s or less always keeps control and loses 22 % of its speed.
  place(b, 596.5f, 0.5f, 40);
  race.updateItems(0.01f);
  EXPECT_FALSE(b->crashed);
  EXPECT_FLOAT_EQ(b->speed, 40 * 0.78f);
  EXPECT_FLOAT_EQ(b->wobbleTimer, 1.4f);
  // While wobbling the slick ignores it.
  b->speed = 60;
  race.updateItems(0.01f);
  EXPECT_FLOAT_EQ(b->speed, 60);
  // At speed a rival crashes half the time; over many tries both outcomes occur and the dropper scores.
  int crashes = 0, keeps = 0;
  for (int i = 0; i < 40; ++i) {
    if (b->crashed) race.clearRagdoll(b);
    b->crashed = false;
    place(b, 596.5f, 0, 60);
    race.updateItems(0.001f);
    (b->crashed ? crashes : keeps) += 1;
  }
  EXPECT_GT(crashes, 5);
  EXPECT_GT(keeps, 5);
  EXPECT_EQ(a->takedowns, crashes);
}

TEST_F(ItemsTest, DuckBlockBouncesSlowRidersAndCrashesFastOnes) {
  place(a, 700, 0, 30);
  a->item = ItemDuckBlock;
  race.useItem(a);
  ASSERT_EQ(race.duckBlocks.size(), 1u);
  place(b, 693.5f, 1, 20);
  race.updateItems(0.01f);
  EXPECT_FALSE(b->crashed);
  EXPECT_NEAR(b->dist, 693 - 2.1f, 1e-3f);
  EXPECT_NEAR(b->lateral, 2.4f, 1e-5f);
  EXPECT_NEAR(b->speed, 7, 1e-4f);
  EXPECT_FLOAT_EQ(race.duckBlocks[0].bounce, 1);
  place(b, 693.5f, 1, 30);
  race.updateItems(0.01f);
  EXPECT_TRUE(b->crashed);
  EXPECT_EQ(a->takedowns, 1);
}

TEST_F(ItemsTest, DecoySetOffByFirstRiderOnly) {
  place(a, 800, 0, 30);
  a->item = ItemDecoyBox;
  race.useItem(a);
  ASSERT_EQ(race.decoyBoxes.size(), 1u);
  // The owner is immune for 2 s.
  place(a, 795, 0, 30);
  race.updateItems(0.01f);
  EXPECT_EQ(race.decoyBoxes.size(), 1u);
  place(a, 900, 0, 30);
  place(b, 795, 0.5f, 30);
  race.updateItems(0.01f);
  EXPECT_TRUE(race.decoyBoxes.empty());
  EXPECT_TRUE(b->crashed);
  EXPECT_EQ(a->takedowns, 1);
}

TEST_F(ItemsTest, GoldenDuckHomesOrClimbsAway) {
  place(a, 900, 0, 30);
  place(b, 960, 0, 30);
  rigSetRoot(b->rig, {40, 0, 40}, Quat{});
  a->item = ItemGoldenDuck;
  race.useItem(a);
  ASSERT_EQ(race.goldenDucks.size(), 1u);
  EXPECT_EQ(race.goldenDucks[0].target, b);
  for (int i = 0; i < 300 && !race.goldenDucks.empty(); ++i) race.updateItems(1.0f / 60);
  EXPECT_TRUE(race.goldenDucks.empty());
  EXPECT_TRUE(b->crashed);
  EXPECT_EQ(b->headSquash >= 0, true);
  EXPECT_EQ(a->takedowns, 1);

  // A target that goes down first is dropped: the duck climbs away and is gone after 5 s.
  race.clearRagdoll(b);
  b->crashed = false;
  place(b, 960, 0, 30);
  b->protection = 0;
  a->item = ItemGoldenDuck;
  race.useItem(a);
  b->crashed = true;
  race.updateItems(1.0f / 60);
  ASSERT_EQ(race.goldenDucks.size(), 1u);
  EXPECT_EQ(race.goldenDucks[0].target, nullptr);
  const float y0 = race.goldenDucks[0].pos.y;
  for (int i = 0; i < 60; ++i) race.updateItems(1.0f / 60);
  ASSERT_EQ(race.goldenDucks.size(), 1u);
  EXPECT_GT(race.goldenDucks[0].pos.y, y0 + 10);
  for (int i = 0; i < 300; ++i) race.updateItems(1.0f / 60);
  EXPECT_TRUE(race.goldenDucks.empty());
}

TEST_F(ItemsTest, FarSoundsStillPlayQuietly) {
  race.camEye = race.riderRoot(a);
  a->item = ItemOilSlick;
  race.useItem(a);
  race.camEye = {10000, 0, 10000};
  a->item = ItemOilSlick;
  race.useItem(a);
  ASSERT_GE(sink->requests.size(), 2u);
  const SfxRequest& near = sink->requests[sink->requests.size() - 2];
  const SfxRequest& far = sink->requests.back();
  EXPECT_EQ(far.id, SfxOil);
  EXPECT_GT(far.gain, 0);
  EXPECT_NEAR(far.gain / near.gain, 0.1f, 1e-4f);
}

}  // namespace
