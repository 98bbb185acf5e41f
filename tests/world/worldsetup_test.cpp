// Sky choice, track rebuild and the custom track file.
#include <gtest/gtest.h>

#include "tests/app/file_helpers.h"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/loading.h"
#include "app/models.h"
#include "app/shell.h"
#include "render/gpu_record.h"
#include "sim/race.h"
#include "world/customtrack_text.h"
#include "world/world.h"

namespace {

// Checks how a sky is chosen, when a track is rebuilt and how the custom track file is written and
// read. The sky tests replace the photo loader with a fake that counts its calls in loads and
// supplies a fixed sun, so no image is read. applySky remembers the current photo in skyName and
// the loaders and tables work on the global gfx, which is why SetUp resets them all. The track
// test builds from the real models, and the file tests work in a folder under the system's
// temporary directory.
struct SkyLoads {
  int count = 0;
  bool fail = false;
  std::filesystem::path last;
} loads;

const Vec3 kPhotoSun{0.1f, 0.9f, 0.2f};

// On failure it sets the error and leaves the sun alone. On success it writes a sun that differs
// from the night one, so the tests can tell which of the two is in use.
bool fakeLoader(Gfx& g, const std::filesystem::path& path, std::string& error) {
  ++loads.count;
  loads.last = path;
  if (loads.fail) {
    error = "could not read the sky image (assets\\alps_field_4k.hdr)";
    return false;
  }
  g.sunDir = kPhotoSun;
  g.sunColor = {1, 0.9f, 0.8f};
  return true;
}

struct SkyTest : ::testing::Test {
  void SetUp() override {
    gpu::record::reset();
    gfx = Gfx{};
    skyPhotoLoader = fakeLoader;
    loads = SkyLoads{};
    // With no current photo, the first applySky of a test has to call the loader.
    skyName.clear();
    // The theme counts only once a track is built, so both this id and theme 2 are needed to get
    // the winter table.
    builtTrackId = 0;
    track.theme = 2;
  }
  // Marks no track as built, so that a later loadTrack(0) does not mistake this made-up state for
  // a finished build.
  void TearDown() override { builtTrackId = -1; }
  static RaceSpec spec(int tod, bool snow) {
    RaceSpec s;
    s.timeOfDay = tod;
    s.snow = snow;
    return s;
  }
};

TEST_F(SkyTest, WinterWeatherTable) {
  struct Case {
    int tod;
    bool snow;
    const wchar_t* file;
    float exposure, sun, env, fog, cover, lamp;
    bool overcast;
  };
  const Case cases[] = {
      {0, true, L"alps_field_4k.hdr", 1.3225f, 0.342f, 0.8f, 3.85f / 9000, 0.96f, 0, true},
      {2, false, L"alps_field_4k.hdr", 2.4f, 0.32f, 0.1f, 0.00027f, 0.72f, 1, false},
      {1, false, L"spruit_sunrise_4k.hdr", 1.265f, 1.064f, 1.0f, 1.35f / 7000, 0.86f, 0.35f, true},
      {2, true, L"alps_field_4k.hdr", 2.76f, 0.096f, 0.08f, 0.00077f, 0.96f, 1, false},
  };
  for (const Case& c : cases) {
    applySky(spec(c.tod, c.snow));
    EXPECT_EQ(skyName, c.file) << c.tod;
    // Snow scales the exposure by 1.15: the night rows go from 2.4 to 2.4 * 1.15 = 2.76.
    EXPECT_NEAR(gfx.exposure, c.exposure, 1e-5) << c.tod;
    EXPECT_NEAR(gfx.sunIntensity, c.sun, 1e-5) << c.tod;
    EXPECT_NEAR(gfx.envIntensity, c.env, 1e-5) << c.tod;
    EXPECT_NEAR(gfx.fogDensity, c.fog, 1e-8) << c.tod;
    EXPECT_NEAR(gfx.cloudCoverage, c.cover, 1e-6) << c.tod;
    EXPECT_EQ(gfx.lampFactor, c.lamp) << c.tod;
    EXPECT_EQ(gfx.overcast, c.overcast) << c.tod;
    EXPECT_FALSE(gfx.wetLook) << c.tod;
  }
  // day alps, night alps (kept), spruit, alps again
  EXPECT_EQ(loads.count, 3);
  EXPECT_EQ(loads.last.filename(), "alps_field_4k.hdr");
  EXPECT_EQ(loads.last.parent_path().filename(), "assets");
}

TEST_F(SkyTest, NightOnTheSamePhotoThenDayGivesThePhotosSunBack) {
  applySky(spec(2, false));
  EXPECT_NEAR(gfx.sunDir.x, 0.35339114f, 1e-6);
  EXPECT_NEAR(gfx.sunColor.z, 1.0f, 1e-6);
  // The photo stays the same, so the loader is not called again and the day sun has to come from a
  // kept copy. Night has already overwritten the one in gfx.
  applySky(spec(0, false));
  EXPECT_EQ(loads.count, 1);
  EXPECT_EQ(gfx.sunDir.y, kPhotoSun.y);
  EXPECT_EQ(gfx.sunColor.y, 0.9f);
}

TEST_F(SkyTest, BeforeAnyTrackTheTableAloneAndAFailedLoadKeepsTheOldSky) {
  builtTrackId = -1;  // theme counts as 0
  applySky(spec(2, true));
  EXPECT_EQ(skyName, L"shanghai_bund_4k.hdr");
  EXPECT_NEAR(gfx.exposure, 1.6f * 1.15f, 1e-5);
  EXPECT_NEAR(gfx.cloudCoverage, 0.93f, 1e-6);
  EXPECT_TRUE(gfx.wetLook);
  EXPECT_FALSE(gfx.overcast);
  loads.fail = true;
  applySky(spec(0, false));
  // The name changes only after a good load, yet the day values from the table still apply, as the
  // sun intensity shows.
  EXPECT_EQ(skyName, L"shanghai_bund_4k.hdr");
  EXPECT_EQ(gfx.sunIntensity, 3.0f);
  // the photo's own sun from the last good load, not the moon
  EXPECT_EQ(gfx.sunDir.y, kPhotoSun.y);
  applySky(spec(7, false));  // clamped to night
  EXPECT_EQ(gfx.lampFactor, 1.0f);
}

TEST(TrackSetup, LoadTrackBuildsOnceAndFallsBackFromAnInvalidCustomLayout) {
  gpu::record::reset();
  gfx = Gfx{};
  std::string err;
  const std::filesystem::path assets = QB_ASSET_DIR;
  ASSERT_TRUE(loadStartModelsFrom(assets, err)) << err;
  builtTrackId = -1;
  loadProgress = 0.7f;
  // The generation rises by one with each scene build, so it tells a real rebuild from a call that
  // returns early.
  const int gen = gfx.sceneGeneration;
  loadTrack(0);
  EXPECT_EQ(gfx.sceneGeneration, gen + 1);
  EXPECT_EQ(builtTrackId, 0);
  EXPECT_EQ(loadProgress, 0.75f);
  EXPECT_TRUE(gfx.winterLook);
  EXPECT_FALSE(gfx.groups.empty());
  EXPECT_EQ(track.rings.size(), track.kickers.size());
  loadTrack(0);
  EXPECT_EQ(gfx.sceneGeneration, gen + 1);

  // Without this, the fallback to track 0 would find that track already built and the rebuild
  // could not be seen.
  builtTrackId = -1;
  track.customPoints = {{0, 0}, {100, 0}, {100, 100}};
  loadTrack(2);
  EXPECT_EQ(gfx.sceneGeneration, gen + 2);
  EXPECT_EQ(builtTrackId, 0);
  // The fallback records id 0 and not the requested 2, so asking for track 0 now builds nothing.
  loadTrack(0);
  EXPECT_EQ(gfx.sceneGeneration, gen + 2);
  track.customPoints.clear();
}

TEST(CustomTrackFile, SavesSixDigitLinesAndReadsThemBack) {
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / "qb_worldbuild_custom";
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  trackDir = dir;
  track.customPoints = {{0, 0}, {120.5f, -3}, {123.4567f, 9}};
  std::string err;
  EXPECT_TRUE(saveCustomTrack(err));
  // Numbers keep six significant digits, so 123.4567 becomes 123.457. Reading back therefore gives
  // the rounded value and not the original.
  EXPECT_EQ(readAll(dir / "custom_track.txt"), "0 0\n120.5 -3\n123.457 9\n");
  track.customPoints.clear();
  loadCustomTrack();
  ASSERT_EQ(track.customPoints.size(), 3u);
  EXPECT_EQ(track.customPoints[2].x, 123.457f);
  EXPECT_EQ(track.customPoints[1].z, -3.0f);

  // A folder where the file cannot be written (its temporary name is taken by a folder): false with a reason,
  // and the old file is kept.
  std::filesystem::create_directories(dir / "custom_track.txt.tmp" / "x");
  track.customPoints = {{7, 8}};
  EXPECT_FALSE(saveCustomTrack(err));
  EXPECT_NE(err.find("custom_track.txt"), std::string::npos) << err;
  EXPECT_EQ(track.customPoints.size(), 1u);  // still in memory
  EXPECT_EQ(readAll(dir / "custom_track.txt"), "0 0\n120.5 -3\n123.457 9\n");
  std::filesystem::remove_all(dir / "custom_track.txt.tmp");

  // An empty layout is still saved: it replaces the old file with an empty one.
  track.customPoints.clear();
  EXPECT_TRUE(saveCustomTrack(err));
  EXPECT_EQ(readAll(dir / "custom_track.txt"), "");

  // A folder that does not exist: nothing is written, nothing crashes, the points stay in memory.
  trackDir = dir / "missing" / "deeper";
  track.customPoints = {{1, 2}};
  EXPECT_FALSE(saveCustomTrack(err));
  EXPECT_FALSE(err.empty());
  EXPECT_FALSE(std::filesystem::exists(trackDir));
  // Loading without a file clears the points in memory instead of keeping them.
  loadCustomTrack();
  EXPECT_TRUE(track.customPoints.empty());
  std::filesystem::remove_all(dir);
}

TEST(CustomTrackFile, ReadsPairsRegardlessOfLinesAndStopsAtTheFirstBadToken) {
  struct Case {
    const char* text;
    std::vector<CtrlPoint> points;
  };
  // Numbers are paired across spaces, tabs and line ends. A leftover single number is dropped, as
  // the 7 in "5 6 7". 1e39 is beyond the float range and counts as a bad token like a word or nan,
  // so reading ends there and only the complete pairs before it remain.
  const Case cases[] = {
      {"5 6\nword 7 8\n", {{5, 6}}},
      {"5 6 7", {{5, 6}}},
      {"10 20 30 40", {{10, 20}, {30, 40}}},
      {"10 20\n30 40\n", {{10, 20}, {30, 40}}},
      {"1e3\t-2.5e2", {{1000, -250}}},
      {"  \r\n+1.5 .25\r\n", {{1.5f, 0.25f}}},
      {"1 2 1e39 4", {{1, 2}}},
      {"nan 1", {}},
      {"", {}},
  };
  for (const Case& c : cases) {
    const std::vector<CtrlPoint> got = parseCustomTrack(c.text);
    // The size is asserted before the loop because it indexes both lists by the length of the
    // parsed one.
    ASSERT_EQ(got.size(), c.points.size()) << c.text;
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].x, c.points[i].x) << c.text;
      EXPECT_EQ(got[i].z, c.points[i].z) << c.text;
    }
  }
}

}  // namespace
