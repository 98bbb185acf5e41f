// Tyre ruts: which riders and wheels lay furrows, point spacing and ids, the point cap, and the strip mesh.
#include <cmath>

#include "scene_fixture.h"

// Drives recordRuts one call at a time with the player beside the road, then feeds buildRutMesh
// hand-made points and inspects the strip it builds. A recording call adds at most one point per
// wheel, rear before front. The rider's rutId pair, rear at 0 and front at 1, carries each furrow
// from call to call, and -1 marks a broken one. The mesh builder joins points by that id, so the
// order and ids checked in the first tests are what the last one relies on.
class RutTest : public SceneTest {
 protected:
  Rider* rider = nullptr;
  Gfx gfxStub;  // no device: updateDynamicMesh finds no mesh and returns, the draw list still fills
  void SetUp() override {
    SceneTest::SetUp();
    rider = race.player;
    rider->dist = plainDistance();
    // Just past the road edge, and with no heading offset both wheels share this lateral position.
    rider->lateral = 9.6f;
    rider->speed = 20;
    rider->headingOffset = 0;
    race.ruts.clear();
  }
  void TearDown() override {
    // The race outlives this fixture, so its pointer to gfxStub must go before the stub is
    // destroyed. The mesh id is reset as well, since the base fixture does not touch it.
    race.gfx = nullptr;
    dynamicMeshId = -1;
    SceneTest::TearDown();
  }
};

TEST_F(RutTest, OnlyOffRoadGroundedMovingRidersLayFurrows) {
  struct Case {
    const char* what;
    void (*set)(Rider&);
    size_t points;
  };
  const Case cases[] = {
      {"off road", [](Rider&) {}, 2},
      {"on the road", [](Rider& r) { r.lateral = 9.15f; }, 0},
      {"left side", [](Rider& r) { r.lateral = -9.6f; }, 2},
      {"crashed", [](Rider& r) { r.crashed = true; }, 0},
      {"airborne", [](Rider& r) { r.airborne = true; }, 0},
      {"high", [](Rider& r) { r.height = 0.25f; }, 0},
      {"slow", [](Rider& r) { r.speed = 0.5f; }, 0},
      {"out", [](Rider& r) { r.out = true; }, 0},
      // Turned across the edge: the front wheel is back over the road.
      {"across the edge", [](Rider& r) { r.lateral = 9.2f, r.headingOffset = 0.3f; }, 1},
  };
  for (const Case& c : cases) {
    race.ruts.clear();
    Rider saved = *rider;
    // A made-up id that is not -1, so the check below proves that the call itself broke the
    // furrow. It is set again each round because the restore at the end leaves the ids out.
    rider->rutId[0] = rider->rutId[1] = 77;
    c.set(*rider);
    race.recordRuts(rider);
    EXPECT_EQ(race.ruts.size(), c.points) << c.what;
    if (c.points == 0) EXPECT_EQ(rider->rutId[0], -1) << c.what;
    rider->crashed = saved.crashed, rider->airborne = saved.airborne, rider->out = saved.out;
    rider->height = saved.height, rider->speed = saved.speed, rider->lateral = saved.lateral;
    rider->headingOffset = saved.headingOffset;
  }
}

TEST_F(RutTest, WheelsKeepSeparateFurrowsSpacedAtLeast32cm) {
  race.recordRuts(rider);
  ASSERT_EQ(race.ruts.size(), 2u);
  const int32_t rear = rider->rutId[0], front = rider->rutId[1];
  EXPECT_NE(rear, front);
  EXPECT_EQ(race.ruts[0].rutId, rear);
  EXPECT_FLOAT_EQ(race.ruts[0].along, 0.0f);
  EXPECT_NEAR(race.ruts[0].pos.y, 0.026f, 1e-6f);
  EXPECT_NEAR(race.ruts[1].pos.y, 0.028f, 1e-6f);
  EXPECT_FLOAT_EQ(race.ruts[0].width, 0.19f);
  EXPECT_FLOAT_EQ(race.ruts[1].width, 0.15f);
  EXPECT_FLOAT_EQ(race.ruts[0].strength, 0.875f);  // 0.75 + 0.25 * 20 / 40
  rider->dist += 0.2f;
  race.recordRuts(rider);
  EXPECT_EQ(race.ruts.size(), 2u);  // too close: nothing new
  // Spacing counts from the last point laid, not from the last call: two steps of 0.2 m make 0.4
  // m, which passes 0.32 m, and each wheel adds a point.
  rider->dist += 0.2f;
  race.recordRuts(rider);
  ASSERT_EQ(race.ruts.size(), 4u);
  EXPECT_EQ(rider->rutId[0], rear);
  EXPECT_NEAR(race.ruts[2].along, 0.4f, 0.02f);

  // A break starts fresh ids.
  rider->airborne = true;
  // This call lays nothing but ends both furrows. Without it the next points would carry on under
  // the old ids.
  race.recordRuts(rider);
  rider->airborne = false;
  rider->dist += 1;
  race.recordRuts(rider);
  EXPECT_GT(rider->rutId[0], front);
  EXPECT_FLOAT_EQ(race.ruts.back().along, 0.0f);
}

TEST_F(RutTest, SlidingWidensAndTheListKeepsTheNewest5200) {
  rider->headingOffset = 0.5f;
  // Far enough out that both wheels stay off the road at this angle.
  rider->lateral = 12;
  race.recordRuts(rider);
  EXPECT_FLOAT_EQ(race.ruts[0].width, 0.19f + 0.12f);

  RutSegment old;
  old.rutId = 999999;
  // The list starts at its cap with an id no wheel uses, so the two new points must push out two
  // of these.
  race.ruts.assign(5200, old);
  rider->dist += 1;
  race.recordRuts(rider);
  EXPECT_EQ(race.ruts.size(), 5200u);
  EXPECT_EQ(race.ruts.back().rutId, rider->rutId[1]);
}

TEST_F(RutTest, MeshJoinsPointsOfOneFurrowOnlyAndFadesWithAge) {
  race.gfx = &gfxStub;
  dynamicMeshId = 0;
  // Fewer than two points: nothing at all.
  race.recordRuts(rider);
  // The call above laid one point per wheel, so removing one leaves a single point, too few for a
  // strip.
  race.ruts.pop_back();
  race.buildRutMesh();
  EXPECT_TRUE(gfxStub.frameList.empty());

  auto point = [](int32_t id, float along, float time) {
    RutSegment s;
    s.pos = {0, 0.026f, along};
    s.side = {1, 0, 0};
    s.width = 0.2f;
    s.along = along;
    s.time = time;
    s.strength = 1;
    s.rutId = id;
    return s;
  };
  race.realClock = 100;
  // Furrows 1 and 2 alternate as rear and front points do when recorded. One point of furrow 2 is
  // 70 s old, and furrow 3 has a lone point with nothing to join.
  race.ruts = {point(1, 0, 100), point(2, 0, 100), point(1, 1, 100), point(2, 1, 30), point(3, 5, 100)};
  race.buildRutMesh();
  // Each of the five points gives two vertices, the lone one included. Only two pairs join, each
  // with two triangles: 2 * 2 * 3 = 12 indices.
  ASSERT_EQ(race.rutVertices.size(), 10u);
  ASSERT_EQ(race.rutIndices.size(), 12u);
  // Point i owns vertices 2i and 2i + 1. Furrow 1 joins points 0 and 2 through vertices 0, 1, 4
  // and 5; furrow 2 joins points 1 and 3 through 2, 3, 6 and 7.
  const std::vector<uint32_t> want = {0, 1, 5, 0, 5, 4, 2, 3, 7, 2, 7, 6};
  EXPECT_EQ(race.rutIndices, want);
  // Half of the 0.2 width to either side of the point, along its side vector.
  EXPECT_FLOAT_EQ(race.rutVertices[0].position[0], -0.1f);
  EXPECT_FLOAT_EQ(race.rutVertices[1].position[0], 0.1f);
  EXPECT_FLOAT_EQ(race.rutVertices[1].uv[0], 1.0f);
  // Fade factor k = normal.x / normal.y: 0 at along 0, 0.8 fresh and fully in, 0 after 70 s.
  auto k = [&](int v) { return race.rutVertices[v].normal[0] / race.rutVertices[v].normal[1]; };
  EXPECT_FLOAT_EQ(k(0), 0.0f);
  EXPECT_NEAR(k(4), 0.8f, 1e-5f);
  EXPECT_NEAR(k(6), 0.0f, 1e-6f);
  // The fade is stored as a ratio, so it survives normalising: 0.8 becomes about (0.625, 0.781),
  // still of length 1.
  EXPECT_NEAR(race.rutVertices[4].normal[0] * race.rutVertices[4].normal[0] +
                  race.rutVertices[4].normal[1] * race.rutVertices[4].normal[1],
              1.0f, 1e-5f);

  ASSERT_EQ(gfxStub.frameList.size(), 1u);
  const DrawItem& d = gfxStub.frameList[0];
  EXPECT_EQ(d.mesh, 0);
  EXPECT_EQ(d.material.flags, uint32_t(F_TRACK));
  EXPECT_TRUE(d.material.transparent);
  EXPECT_FALSE(d.castsShadow);
  EXPECT_FLOAT_EQ(d.radius, 1000000.0f);

  // Without the dynamic mesh nothing is drawn.
  gfxStub.frameList.clear();
  // The five points are still in place, so the missing mesh id alone must stop the draw.
  dynamicMeshId = -1;
  race.buildRutMesh();
  EXPECT_TRUE(gfxStub.frameList.empty());
}
