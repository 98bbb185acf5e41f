// Sky and cloud-noise uploads on the recording device: what is created, when the old sky goes, and that a failed
// load leaves the previous sky whole.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

#include "assetgen/assetgen.h"
#include "render/cloudnoise.h"
#include "render/gfx.h"
#include "render/gpu_record.h"
#include "render/hdr.h"

using gpu::record::Op;

namespace {

// Scratch files carry the process id: CTest runs each test case as a process of its own, in parallel.
std::filesystem::path scratch(const std::string& name) {
  return std::filesystem::temp_directory_path() / ("qb_" + std::to_string(getpid()) + "_" + name);
}

// The stream closes when the function returns, so the file is complete before any test opens it.
std::filesystem::path writeSky(ag::SkyKind kind, int width, const char* name) {
  std::vector<uint8_t> bytes = ag::makeSky(kind, width);
  std::filesystem::path p = scratch(name);
  std::ofstream f(p, std::ios::binary);
  f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  return p;
}

// Index of the first recorded call of `op` whose first argument is `id`; -1 when there is none.
int callIndex(Op op, uint32_t id) {
  // Positions follow the order in which calls were recorded, so comparing two results tells which
  // call came first.
  const auto& calls = gpu::record::state().calls;
  for (size_t i = 0; i < calls.size(); ++i)
    if (calls[i].op == op && calls[i].a == id) return int(i);
  return -1;
}

struct SkyUpload : ::testing::Test {
  static std::filesystem::path day, night;
  static void SetUpTestSuite() {
    // The two skies differ in width, so their mip counts (10 and 9) tell them apart. They are made
    // once for the suite because the tests only read them.
    day = writeSky(ag::SkyKind::Day, 512, "sky_day.hdr");
    night = writeSky(ag::SkyKind::Night, 256, "sky_night.hdr");
  }
  static void TearDownTestSuite() {
    // The overload taking an error code does not throw when a file is already gone.
    std::error_code ec;
    std::filesystem::remove(day, ec);
    std::filesystem::remove(night, ec);
  }
  void SetUp() override {
    gpu::record::reset();
    gfx = Gfx{};
    std::string err;
    ASSERT_TRUE(gfx.init(err)) << err;
  }
  void TearDown() override { gfx.shutdown(); }
};
std::filesystem::path SkyUpload::day, SkyUpload::night;

TEST_F(SkyUpload, LoadCreatesTheMippedHalfFloatTextureAndTakesTheLight) {
  // The light is computed here straight from the same file, so the renderer's values can be
  // compared for exact equality below.
  SkyImage expected;
  std::string err;
  ASSERT_TRUE(prepareSky(day, expected, err));
  // Any value other than 1 would do: it shows that a successful load sets the factor back to 1.
  gfx.envIntensity = 0.3f;

  ASSERT_TRUE(gfx.loadSky(day, err)) << err;
  ASSERT_TRUE(gfx.skyTexture);
  gpu::TextureDesc d;
  ASSERT_TRUE(gpu::describe(gfx.skyTexture, d));
  EXPECT_EQ(d.format, gpu::Format::RGBA16F);
  EXPECT_EQ(d.width, 512);
  EXPECT_EQ(d.height, 256);
  // A full chain from 512 halves nine times down to 1, which makes ten levels.
  EXPECT_EQ(d.mips, 10);
  EXPECT_EQ(d.depth, 1);
  // Mip generation renders into the levels as well as sampling them, so both bindings are needed.
  EXPECT_EQ(d.bind, gpu::BindSampled | gpu::BindTarget);
  EXPECT_TRUE(d.genMips);
  EXPECT_EQ(gfx.skyMips, 10);
  // If no GenerateMips call were recorded its index would be -1 and the comparison would fail, so
  // presence and order are checked together.
  EXPECT_GT(callIndex(Op::GenerateMips, gfx.skyTexture.id), callIndex(Op::CreateTexture, gfx.skyTexture.id));

  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ((&gfx.sunDir.x)[k], (&expected.light.sunDir.x)[k]);
    EXPECT_EQ((&gfx.sunColor.x)[k], (&expected.light.sunColor.x)[k]);
  }
  for (int i = 0; i < 9; ++i) {
    EXPECT_EQ(gfx.skySH[i].x, expected.light.sh[i].x) << i;
    EXPECT_EQ(gfx.skySH[i].y, expected.light.sh[i].y) << i;
    EXPECT_EQ(gfx.skySH[i].z, expected.light.sh[i].z) << i;
  }
  EXPECT_EQ(gfx.envIntensity, 1.0f);
}

TEST_F(SkyUpload, ASuccessfulLoadReplacesTheOldSkyAfterCreatingTheNewOne) {
  std::string err;
  ASSERT_TRUE(gfx.loadSky(day, err)) << err;
  const uint32_t oldId = gfx.skyTexture.id;
  const Vec3 daySun = gfx.sunDir;

  ASSERT_TRUE(gfx.loadSky(night, err)) << err;
  EXPECT_NE(gfx.skyTexture.id, oldId);
  EXPECT_EQ(gpu::record::state().textures.count(oldId), 0u) << "the old sky texture is released";
  int created = callIndex(Op::CreateTexture, gfx.skyTexture.id);
  int released = callIndex(Op::ReleaseTexture, oldId);
  // Without this check a missing creation, index -1, would make the order test below pass for any
  // release.
  ASSERT_GE(created, 0);
  EXPECT_GT(released, created);
  // A width of 256 halves eight times, giving nine levels.
  EXPECT_EQ(gfx.skyMips, 9);
  EXPECT_FALSE(gfx.sunDir.x == daySun.x && gfx.sunDir.y == daySun.y && gfx.sunDir.z == daySun.z);
}

// Every failure keeps the previous texture (still alive, same id), its mip count, sun and coefficients.
TEST_F(SkyUpload, AFailedLoadKeepsThePreviousSkyWhole) {
  struct Case {
    const char* name;
    std::filesystem::path path;  // empty: the night sky
    bool failTextures;
    int maxTextureSize;
    std::string error;
  };
  const std::filesystem::path missing = scratch("no_such_sky.hdr");
  // The file exists and opens, but starts with a PPM header, so the failure comes from its
  // contents and not from a missing path.
  const std::filesystem::path notHdr = scratch("not_a_sky.hdr");
  { std::ofstream(notHdr) << "P6\n2 2\n255\n"; }
  // Both file errors give one message that names only the file, not its folder; both device errors
  // give the other. The night sky is 256 wide, so a limit of 128 refuses it.
  const Case cases[] = {
      {"missing file", missing, false, 16384,
       "could not read the sky image (assets\\" + missing.filename().string() + ")"},
      {"not a Radiance file", notHdr, false, 16384,
       "could not read the sky image (assets\\" + notHdr.filename().string() + ")"},
      {"no textures at all", {}, true, 16384, "sky texture failed"},
      {"too wide for the device", {}, false, 128, "sky texture failed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from a reset recorder and a new renderer, so limits and counts from the
    // case before have no effect.
    gpu::record::reset();
    gfx = Gfx{};
    std::string err;
    ASSERT_TRUE(gfx.init(err)) << err;
    ASSERT_TRUE(gfx.loadSky(day, err)) << err;
    const uint32_t id = gfx.skyTexture.id;
    const int mips = gfx.skyMips;
    // Two of the nine coefficients stand for the set; together with sun, colour and factor they
    // would show a load that changed the light before its texture succeeded.
    const Vec3 sun = gfx.sunDir, colour = gfx.sunColor, sh0 = gfx.skySH[0], sh4 = gfx.skySH[4];
    gfx.envIntensity = 0.5f;  // the sky set-up's factor stays too
    const int releases = gpu::record::count(Op::ReleaseTexture);

    // The limits are applied only now, after the day sky has loaded, so that there is a previous
    // sky to keep.
    gpu::record::state().failAllTextures = c.failTextures;
    gpu::record::state().maxTextureSize = c.maxTextureSize;
    err.clear();
    EXPECT_FALSE(gfx.loadSky(c.path.empty() ? night : c.path, err));
    EXPECT_EQ(err, c.error);
    EXPECT_EQ(gfx.skyTexture.id, id);
    EXPECT_EQ(gpu::record::state().textures.count(id), 1u) << "the old sky texture was released";
    EXPECT_EQ(gpu::record::count(Op::ReleaseTexture), releases) << "nothing is released by a failed load";
    EXPECT_EQ(gfx.skyMips, mips);
    EXPECT_TRUE(gfx.sunDir.x == sun.x && gfx.sunDir.y == sun.y && gfx.sunDir.z == sun.z);
    EXPECT_TRUE(gfx.sunColor.x == colour.x && gfx.sunColor.y == colour.y && gfx.sunColor.z == colour.z);
    EXPECT_TRUE(gfx.skySH[0].x == sh0.x && gfx.skySH[4].y == sh4.y);
    EXPECT_EQ(gfx.envIntensity, 0.5f);

    // The device recovers: the next load goes through and replaces it.
    gpu::record::state().failAllTextures = false;
    // Both limits are lifted before the retry, which also proves that the failed load left the
    // renderer usable.
    gpu::record::state().maxTextureSize = 16384;
    EXPECT_TRUE(gfx.loadSky(night, err)) << err;
    EXPECT_NE(gfx.skyTexture.id, id);
    gfx.shutdown();
  }
  std::error_code ec;
  std::filesystem::remove(notHdr, ec);
}

TEST_F(SkyUpload, CloudNoiseIsAnImmutable128CubedR8VolumeWithItsStatistics) {
  gfx.makeCloudNoise();
  ASSERT_TRUE(gfx.cloudNoise);
  gpu::TextureDesc d;
  ASSERT_TRUE(gpu::describe(gfx.cloudNoise, d));
  EXPECT_EQ(d.format, gpu::Format::R8);
  EXPECT_EQ(d.width, 128);
  EXPECT_EQ(d.height, 128);
  EXPECT_EQ(d.depth, 128);
  EXPECT_EQ(d.mips, 1);
  EXPECT_EQ(d.bind, uint32_t(gpu::BindSampled));
  EXPECT_FALSE(d.genMips);

  // The statistics do not depend on the machine's thread count.
  std::vector<uint8_t> volume;
  std::string stats;
  // Two threads are used here whatever number makeCloudNoise chose; equal text means the split of
  // the work does not show in the result. The rfind from position 0 tests for a prefix.
  buildCloudNoise(volume, 2, stats);
  EXPECT_EQ(gfx.cloudStats, stats);
  EXPECT_EQ(gfx.cloudStats.rfind("noise mean ", 0), 0u) << gfx.cloudStats;

  // A second volume whose texture cannot be created leaves the first in place.
  const uint32_t id = gfx.cloudNoise.id;
  // The failure starts only after the first volume exists, so the same id with a live texture
  // shows that the old one was kept.
  gpu::record::state().failAllTextures = true;
  gfx.makeCloudNoise();
  EXPECT_EQ(gfx.cloudNoise.id, id);
  EXPECT_EQ(gpu::record::state().textures.count(id), 1u);
}

}  // namespace
