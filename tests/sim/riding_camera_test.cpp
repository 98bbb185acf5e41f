// The race camera's outputs: projection depth, the garage lens, the views' fields of view, the helmet's
// hidden flag and the crash view.
#include <cmath>

#include "riding_fixture.h"
#include "sim/camera.h"
#include "sim/rig_nodes.h"

namespace {

// Depth and clip x/w of a view-space point.
struct Clip {
  float depth, x;
};
Clip project(const Mat4& p, const Vec3& v) {
  const float cx = p.m[0] * v.x + p.m[4] * v.y + p.m[8] * v.z + p.m[12];
  const float cz = p.m[2] * v.x + p.m[6] * v.y + p.m[10] * v.z + p.m[14];
  const float cw = p.m[3] * v.x + p.m[7] * v.y + p.m[11] * v.z + p.m[15];
  return {cz / cw, cx / cw};
}

}  // namespace

TEST(RaceCamera, ReversedDepthWithTheFarPlaneAtInfinity) {
  const float nearDist = 0.08f;
  const Mat4 p = reversedInfiniteProjection(62 * 3.14159265f / 180, 16.0f / 9, nearDist);
  struct Case {
    float distance, depth;
  };
  for (const Case c : {Case{0.08f, 1}, Case{0.8f, 0.1f}, Case{8, 0.01f}, Case{1e6f, 8e-8f}}) {
    EXPECT_NEAR(project(p, {0, 0, -c.distance}).depth, c.depth, 1e-6f) << c.distance;
  }
  // Nearer is always larger (greater-or-equal depth test), and nothing goes below 0.
  float last = 2;
  for (float d = 0.08f; d < 1e7f; d *= 3) {
    const float z = project(p, {1, 1, -d}).depth;
    EXPECT_LT(z, last);
    EXPECT_GT(z, 0);
    last = z;
  }
  // The frustum edge maps to clip x = 1.
  const float f = 1 / std::tan(31 * 3.14159265f / 180);
  EXPECT_NEAR(project(p, {16.0f / 9 / f * 10, 0, -10}).x, 1, 1e-5f);
}

TEST(RaceCamera, GarageLensAtSixteenByNine) {
  const GarageLens g = garageLens(16.0f / 9);
  EXPECT_NEAR(g.offset, -0.3375f, 1e-6f);
  EXPECT_NEAR(g.fovY * 180 / 3.14159265f, 37.6f, 0.05f);
  // Narrow windows clamp the offset at 0.51.
  EXPECT_NEAR(garageLens(1.0f).offset, -0.51f, 1e-6f);
  EXPECT_FLOAT_EQ(backBufferAspect(1280, 0), 1280.0f);
  EXPECT_FLOAT_EQ(backBufferAspect(0, 0), 1.0f);
  // The lens offset moves a centred point sideways by the offset.
  const Mat4 p = reversedInfiniteProjection(g.fovY, 16.0f / 9, 0.08f, g.offset);
  EXPECT_NEAR(project(p, {0, 0, -5}).x, 0.3375f, 1e-6f);
}

TEST_F(RidingTest, CameraViewsFieldOfViewAndHelmetFlag) {
  Gfx gfx;
  gfx.width = 1920;
  gfx.height = 1080;
  race.gfx = &gfx;
  // Front end: the garage bay frames the bike off-centre.
  race.phase = PhaseFrontEnd;
  race.updateCamera(1.0f / 60);
  EXPECT_FLOAT_EQ(race.camFov, 36);
  EXPECT_NEAR(gfx.proj.m[8], -0.3375f, 1e-6f);
  EXPECT_NEAR(gfx.fovY * 180 / 3.14159265f, 37.6f, 0.05f);
  EXPECT_FLOAT_EQ(gfx.nearPlane, 0.08f);

  startRacing(RaceSpec());
  race.autopilot = false;
  race.settings.fov = 62;
  Rider* p = race.player;
  struct Case {
    int mode;
    float speed;
    bool nitro;
    float fov;
    bool hidden;
  };
  const Case cases[] = {
      {0, 50, false, 62, false}, {1, 50, false, 66, false}, {2, 0, false, 74, true},
      {2, 120, false, 92, true}, {2, 97, true, 98, true},   {3, 97, false, 80, false},
  };
  for (const Case& c : cases) {
    race.cameraMode = c.mode;
    p->speed = c.speed;
    p->nitroOn = c.nitro;
    for (int f = 0; f < 600; ++f) race.updateCamera(1.0f / 60);  // helmet and shoulder ease in
    EXPECT_NEAR(race.camFov, c.fov, 0.01f) << c.mode << " at " << c.speed;
    EXPECT_EQ(rigHidden(p->rig), c.hidden) << c.mode;
    EXPECT_FLOAT_EQ(gfx.proj.m[8], 0);  // no lens offset in a race
    EXPECT_NEAR(gfx.fovY, race.camFov * 3.14159265f / 180, 1e-5f);
  }
  // The helmet view on the "S" bike sits in the cockpit: near plane 0.18 m.
  p->rig.bikeLetter = 'S';
  race.cameraMode = 2;
  race.updateCamera(1.0f / 60);
  EXPECT_FLOAT_EQ(gfx.nearPlane, 0.18f);

  // "Change camera" cycles the four views.
  race.cameraMode = 0;
  const int expected[] = {1, 2, 3, 0};
  for (int e : expected) {
    race.cycleCamera();
    EXPECT_EQ(race.cameraMode, e);
  }

  // Down: the crash view takes over whatever the mode and shows the model again.
  race.cameraMode = 2;
  race.crashPlayer();
  for (int f = 0; f < 40; ++f) race.update(1.0f / 60);
  ASSERT_TRUE(p->crashed);
  EXPECT_FALSE(rigHidden(p->rig));
  EXPECT_GT(race.camEye.y, 2.0f);  // rising toward its 4.2 m
  EXPECT_LT(std::fabs(race.camFov - 58), std::fabs(98.0f - 58));
  EXPECT_FLOAT_EQ(gfx.nearPlane, 0.08f);
  race.gfx = nullptr;
}
