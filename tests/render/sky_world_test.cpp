// The sky set-up through the renderer's real sky loading on the recording device: a photo that cannot be loaded
// leaves the previous texture and skyName in place; the next good one replaces both.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

#include "app/shell.h"
#include "assetgen/assetgen.h"
#include "render/gfx.h"
#include "render/gpu_record.h"
#include "sim/race.h"
#include "world/world.h"

namespace {

struct SkySetUp : ::testing::Test {
  // Per process: CTest runs the cases in parallel.
  std::filesystem::path dir = std::filesystem::temp_directory_path() / ("qb_sky_world_" + std::to_string(getpid()));
  std::filesystem::path savedAppDir;

  void write(const char* name, ag::SkyKind kind) {
    std::vector<uint8_t> bytes = ag::makeSky(kind, 256);
    std::ofstream f(dir / "assets" / name, std::ios::binary);
    f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  }
  void SetUp() override {
    std::filesystem::create_directories(dir / "assets");
    savedAppDir = appDir;
    appDir = dir;
    gpu::record::reset();
    gfx = Gfx{};
    std::string err;
    ASSERT_TRUE(gfx.init(err)) << err;
    skyName.clear();
    builtTrackId = -1;
  }
  void TearDown() override {
    gfx.shutdown();
    appDir = savedAppDir;
    skyName.clear();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  static RaceSpec at(int tod) {
    RaceSpec s;
    s.timeOfDay = tod;
    return s;
  }
};

TEST_F(SkySetUp, AMissingPhotoKeepsTheOldSkyAndItsName) {
  write("alps_field_4k.hdr", ag::SkyKind::Day);
  applySky(at(0));
  ASSERT_EQ(skyName, L"alps_field_4k.hdr");
  const uint32_t dayTexture = gfx.skyTexture.id;
  ASSERT_NE(dayTexture, 0u);

  // The night photo is missing: the day sky stays loaded and named, so a later day race does not reload it.
  applySky(at(2));
  EXPECT_EQ(skyName, L"alps_field_4k.hdr");
  EXPECT_EQ(gfx.skyTexture.id, dayTexture);
  EXPECT_EQ(gpu::record::state().textures.count(dayTexture), 1u);

  // Once it is there, the night photo replaces the day sky.
  write("shanghai_bund_4k.hdr", ag::SkyKind::Night);
  applySky(at(2));
  EXPECT_EQ(skyName, L"shanghai_bund_4k.hdr");
  EXPECT_NE(gfx.skyTexture.id, dayTexture);
  EXPECT_EQ(gpu::record::state().textures.count(dayTexture), 0u);
}

// A texture the device refuses keeps the old sky and name as well.
TEST_F(SkySetUp, ATextureFailureKeepsTheOldSkyAndItsName) {
  write("alps_field_4k.hdr", ag::SkyKind::Day);
  write("spruit_sunrise_4k.hdr", ag::SkyKind::Sunrise);
  applySky(at(0));
  ASSERT_EQ(skyName, L"alps_field_4k.hdr");
  const uint32_t dayTexture = gfx.skyTexture.id;
  gpu::record::state().failAllTextures = true;
  applySky(at(1));
  EXPECT_EQ(skyName, L"alps_field_4k.hdr");
  EXPECT_EQ(gfx.skyTexture.id, dayTexture);
  gpu::record::state().failAllTextures = false;
  applySky(at(1));
  EXPECT_EQ(skyName, L"spruit_sunrise_4k.hdr");
  EXPECT_NE(gfx.skyTexture.id, dayTexture);
}

}  // namespace
