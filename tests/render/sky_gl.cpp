// The generated day sky through Gfx::loadSky on Mesa llvmpipe (run under xvfb-run): the texture holds exactly the
// prepared texels, and a frame looking along the sun direction the loader found shows the photo's sun there.
// Frames are kept in the working folder (sky_*.bmp) for a person to look at.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "render/gfx.h"
#include "render/hdr.h"
#include "tests/render/gl_fixture.h"


namespace {

constexpr int kW = 320, kH = 180;
void* window = nullptr;
bool started = false;
std::string startError;

const std::filesystem::path kDaySky = std::filesystem::path(QB_ASSET_DIR) / "alps_field_4k.hdr";

struct Frame {
  int w = 0, h = 0;
  std::vector<float> luma;  // rows top-down
  float at(int x, int y) const { return luma[size_t(y) * w + x]; }
};

Frame readBmp(const std::filesystem::path& p) {
  BmpPixels px = readBmpPixels(p);
  Frame img;
  img.w = px.w;
  img.h = px.h;
  img.luma.resize(px.rgb.size() / 3);
  for (size_t i = 0; i < img.luma.size(); ++i)
    img.luma[i] = (0.2126f * px.rgb[i * 3] + 0.7152f * px.rgb[i * 3 + 1] + 0.0722f * px.rgb[i * 3 + 2]) / 255.0f;
  return img;
}

class SkyGl : public ::testing::Test {
 public:
  static void SetUpTestSuite() {
    started = startProbeGfx(gfx, window, kW, kH, startError);
  }
  static void TearDownTestSuite() {
    gfx.shutdown();
    probeWindowDestroy(window);
  }
  void SetUp() override { ASSERT_TRUE(started) << startError; }

  // An empty scene seen from 2 m up along `dir`; the frame is captured to `name`.
  static Frame look(Vec3 dir, const char* name) {
    gfx.camPos = Vec3(0, 2, 0);
    gfx.view = lookAt(gfx.camPos, gfx.camPos + dir * 100.0f, Vec3(0, 1, 0));
    gfx.fovY = 1.0f;
    gfx.aspect = float(kW) / float(kH);
    gfx.nearPlane = 0.05f;
    gfx.proj = reversedInfinite(gfx.fovY, gfx.aspect, gfx.nearPlane);
    gfx.time = 10.0f;
    std::filesystem::path out = std::filesystem::current_path() / name;
    gfx.render();
    EXPECT_TRUE(gfx.present(out)) << name;
    return readBmp(out);
  }
};

TEST_F(SkyGl, DaySkyTextureHoldsThePreparedTexelsAndTheSunSitsWhereTheLoaderFoundIt) {
  SkyImage expected;
  std::string err;
  ASSERT_TRUE(prepareSky(kDaySky, expected, err)) << err;
  ASSERT_TRUE(gfx.loadSky(kDaySky, err)) << err;
  EXPECT_EQ(gfx.skyMips, expected.mipLevels);

  std::vector<uint8_t> level0;
  ASSERT_TRUE(gpu::readBack(gfx.skyTexture, level0));
  ASSERT_EQ(level0.size(), expected.texels.size() * 2);
  EXPECT_EQ(std::memcmp(level0.data(), expected.texels.data(), level0.size()), 0) << "level 0 differs";

  gfx.makeCloudNoise();
  ASSERT_TRUE(gfx.cloudNoise);
  EXPECT_EQ(gfx.cloudStats.rfind("noise mean ", 0), 0u) << gfx.cloudStats;

  // Facing the sun (clouds off, so nothing covers it): the brightest part of the frame is its centre.
  gfx.settings.clouds = false;
  gfx.exposure = 1.0f;
  const Vec3 sun = normalize(gfx.sunDir);
  Frame toSun = look(sun, "sky_sun.bmp");
  ASSERT_EQ(toSun.w, kW);
  ASSERT_EQ(toSun.h, kH);
  float peak = 0;
  for (float v : toSun.luma) peak = std::max(peak, v);
  double sx = 0, sy = 0, n = 0;
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x)
      if (toSun.at(x, y) >= peak - 0.01f) {
        sx += x;
        sy += y;
        n += 1;
      }
  ASSERT_GT(n, 0);
  EXPECT_NEAR(sx / n, kW / 2.0, 8.0) << "the sun's glow is off to the side";
  EXPECT_NEAR(sy / n, kH / 2.0, 8.0) << "the sun's glow is too high or too low";

  // Facing away from it, at the same height, the centre of the frame is clearly darker.
  Frame away = look(Vec3(-sun.x, sun.y, -sun.z), "sky_away.bmp");
  ASSERT_EQ(away.w, kW);
  float centreSun = 0, centreAway = 0;
  for (int y = kH / 2 - 4; y <= kH / 2 + 4; ++y)
    for (int x = kW / 2 - 4; x <= kW / 2 + 4; ++x) {
      centreSun += toSun.at(x, y);
      centreAway += away.at(x, y);
    }
  EXPECT_GT(centreSun, centreAway * 1.2f);

  // With clouds on, the sky still shows and the clouds change it.
  gfx.settings.clouds = true;
  Frame cloudy = look(sun, "sky_sun_clouds.bmp");
  ASSERT_EQ(cloudy.w, kW);
  float diff = 0;
  for (size_t i = 0; i < cloudy.luma.size(); ++i) diff += std::fabs(cloudy.luma[i] - toSun.luma[i]);
  EXPECT_GT(diff / float(cloudy.luma.size()), 0.002f) << "clouds leave the sky unchanged";
}

// A missing photo after a good one leaves the good sky on screen.
TEST_F(SkyGl, AFailedLoadKeepsTheSkyOnScreen) {
  std::string err;
  ASSERT_TRUE(gfx.loadSky(kDaySky, err)) << err;
  gfx.settings.clouds = false;
  const Vec3 sun = normalize(gfx.sunDir);
  Frame before = look(sun, "sky_before_failed_load.bmp");
  const uint32_t id = gfx.skyTexture.id;
  EXPECT_FALSE(gfx.loadSky(std::filesystem::path(QB_ASSET_DIR) / "no_such_sky.hdr", err));
  EXPECT_EQ(err, "could not read the sky image (assets\\no_such_sky.hdr)");
  EXPECT_EQ(gfx.skyTexture.id, id);
  Frame after = look(sun, "sky_after_failed_load.bmp");
  ASSERT_EQ(before.luma.size(), after.luma.size());
  ASSERT_FALSE(before.luma.empty());
  float diff = 0, mean = 0;
  for (size_t i = 0; i < after.luma.size(); ++i) {
    diff += std::fabs(after.luma[i] - before.luma[i]);
    mean += after.luma[i];
  }
  EXPECT_LT(diff / float(after.luma.size()), 0.01f);
  EXPECT_GT(mean / float(after.luma.size()), 0.1f) << "the sky went dark";
}

}  // namespace
