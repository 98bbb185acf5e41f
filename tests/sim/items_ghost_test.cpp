// Time Attack ghost files: save and load round trip, damaged files, the custom track kept in memory,
// the gap to the ghost, and a whole Time Attack race that writes and reloads its ghost.
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "riding_fixture.h"

namespace fs = std::filesystem;

namespace {

// Exercises saving, loading and comparing the best lap, using a folder of its own under the system
// temp directory. SetUp points race.ghostDir there and picks track 0, whose ghost is kept in
// ghost0.txt. A test then writes that file by hand or lets saveGhost do it, calls loadGhost, and
// checks the samples in race.ghostBest against the time in race.ghostBestTime. Tests that need no
// file fill those two fields directly. TearDown empties them and ghostDir before the base class
// shuts down, so no lap leaks into a later test.
class GhostTest : public RidingTest {
 protected:
  fs::path dir;
  void SetUp() override {
    RidingTest::SetUp();
    // The process id keeps test processes running at the same time out of each other's files; the
    // remove_all below covers an id that comes round again.
    dir = fs::temp_directory_path() / ("qb_ghost_test_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    race.ghostDir = dir;
    race.spec.track = 0;
  }
  void TearDown() override {
    race.ghostDir.clear();
    race.ghostBest.clear();
    race.ghostBestTime = 0;
    fs::remove_all(dir);
    RidingTest::TearDown();
  }
  // The temporary stream closes at the end of the statement, so the text is on disk before a
  // following loadGhost opens it.
  void write(const std::string& text) { std::ofstream(dir / "ghost0.txt", std::ios::binary) << text; }
  static std::string sampleLine(float t, float d, int flags) {
    std::ostringstream o;
    o << t << " " << d << " 1.5 0 0.1 0 0 0 0 0 " << flags << "\n";
    return o.str();
  }
  static GhostSample sample(float t, float d) {
    GhostSample s;
    s.time = t;
    s.distance = d;
    return s;
  }
};

TEST_F(GhostTest, SaveLoadRoundTripRoundsToSixDigits) {
  race.ghostBestTime = 83.456789f;
  race.ghostBest.clear();
  for (int i = 0; i < 5; ++i) {
    GhostSample s;
    s.time = i / 30.0f;
    // The largest distance is 4.93827156, written as 4.93827. The rounding error stays well under
    // the 1e-5 allowed below.
    s.distance = 1.23456789f * i;
    s.lateral = -3.3333333f;
    // Survives only if the six digits are significant ones; six fixed decimals would write it as
    // zero.
    s.height = 1e-7f;
    s.heading = 0.1f;
    s.flip = 6.2831853f;
    s.spin = -1;
    s.wheelie = 0.5f;
    s.stoppie = 0.25f;
    s.superman = 1;
    // Bits 0 and 1 of i drive the two flags, so samples 0 to 3 cover all four combinations.
    s.airborne = i & 1;
    s.besideLoop = (i >> 1) & 1;
    race.ghostBest.push_back(s);
  }
  const std::vector<GhostSample> before = race.ghostBest;
  race.saveGhost();
  std::ifstream in(dir / "ghost0.txt");
  std::string first;
  std::getline(in, first);
  EXPECT_EQ(first, "83.4568 5");
  in.close();

  // Emptied first, so whatever is compared below can only have come from the file.
  race.ghostBest.clear();
  race.ghostBestTime = 0;
  race.loadGhost();
  ASSERT_EQ(race.ghostBest.size(), 5u);
  EXPECT_FLOAT_EQ(race.ghostBestTime, 83.4568f);
  for (size_t i = 0; i < 5; ++i) {
    const GhostSample& a = before[i];
    const GhostSample& b = race.ghostBest[i];
    EXPECT_NEAR(b.distance, a.distance, 1e-5f);
    EXPECT_FLOAT_EQ(b.lateral, -3.33333f);
    EXPECT_FLOAT_EQ(b.height, 1e-7f);
    EXPECT_FLOAT_EQ(b.flip, 6.28319f);
    EXPECT_EQ(b.airborne, a.airborne);
    EXPECT_EQ(b.besideLoop, a.besideLoop);
  }
}

// The loader takes samples up to the stated count and stops at the first one it can't read whole.
// Three or more make a ghost; with fewer, both the samples and the best time are emptied.
TEST_F(GhostTest, DamagedFilesGiveWhatWasReadWhole) {
  const std::string three = sampleLine(0, 0, 0) + sampleLine(0.1f, 3, 1) + sampleLine(0.2f, 6, 2);
  struct Case {
    const char* name;
    std::string text;
    size_t samples;
    float best;
  } cases[] = {
      {"empty", "", 0, 0},
      {"words", "hello world\n", 0, 0},
      {"two samples", "50 2\n" + sampleLine(0, 0, 0) + sampleLine(0.1f, 3, 0), 0, 0},
      {"count above lines", "50 10\n" + three, 3, 50},
      {"lines above count", "50 3\n" + three + sampleLine(0.3f, 9, 0) + sampleLine(0.4f, 12, 0), 3, 50},
      {"cut mid-sample", "50 4\n" + three + "0.3 9 1.5", 3, 50},
      {"damaged fourth sample", "50 4\n" + three + "0.3 nine 1 2 3 4 5 6 7 8 0\n", 3, 50},
      {"not a number in a value", "50 3\n" + sampleLine(0, 0, 0) + "0.1 nan 0 0 0 0 0 0 0 0 0\n" + three, 0, 0},
      {"infinite best time", "inf 3\n" + three, 0, 0},
      {"negative count", "50 -3\n" + three, 0, 0},
      {"huge count", "50 18446744073709551615\n" + three, 3, 50},
      {"count beyond 64 bits", "50 99999999999999999999\n" + three, 0, 0},
      {"blanks for line ends", "50\t3 " + std::string("0 0 1.5 0 0.1 0 0 0 0 0 0 0.1 3 1.5 0 0.1 0 0 0 0 0 1 ") +
                                   "0.2 6 1.5 0 0.1 0 0 0 0 0 2", 3, 50},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write(c.text);
    // Seven stale samples and a time of 99 show that a failed load clears the old ghost instead of
    // leaving it.
    race.ghostBest.assign(7, GhostSample());
    race.ghostBestTime = 99;
    race.loadGhost();
    EXPECT_EQ(race.ghostBest.size(), c.samples);
    EXPECT_FLOAT_EQ(race.ghostBestTime, c.best);
  }
  // Flags: bit 0 airborne, bit 1 beside a loop, higher bits ignored.
  write("50 3\n" + sampleLine(0, 0, 7) + sampleLine(0.1f, 3, 4) + sampleLine(0.2f, 6, 2));
  // Flags 7 is 4+2+1 and sets both fields, 4 sets neither, and 2 sets only besideLoop.
  race.loadGhost();
  ASSERT_EQ(race.ghostBest.size(), 3u);
  EXPECT_EQ(race.ghostBest[0].airborne, 1);
  EXPECT_EQ(race.ghostBest[0].besideLoop, 1);
  EXPECT_EQ(race.ghostBest[1].airborne, 0);
  EXPECT_EQ(race.ghostBest[1].besideLoop, 0);
  EXPECT_EQ(race.ghostBest[2].besideLoop, 1);
  // A missing file, a folder in the file's place, or no folder at all: no ghost.
  fs::remove(dir / "ghost0.txt");
  // Three samples are still in memory from the load above, so this also proves that a missing file
  // empties them.
  race.loadGhost();
  EXPECT_TRUE(race.ghostBest.empty());
  fs::create_directory(dir / "ghost0.txt");
  race.loadGhost();
  EXPECT_TRUE(race.ghostBest.empty());
  race.ghostDir.clear();
  race.loadGhost();
  EXPECT_TRUE(race.ghostBest.empty());
}

TEST_F(GhostTest, UnwritableFolderKeepsTheGhostInMemory) {
  // Two levels are absent, so the file can't be opened, and the check below shows that saving
  // creates no folders.
  race.ghostDir = dir / "missing" / "deeper";
  race.ghostBest = {sample(0, 0), sample(1, 10), sample(2, 20)};
  race.ghostBestTime = 40;
  race.saveGhost();
  EXPECT_FALSE(fs::exists(race.ghostDir));
  EXPECT_EQ(race.ghostBest.size(), 3u);
  EXPECT_FLOAT_EQ(race.ghostBestTime, 40);
}

TEST_F(GhostTest, CustomTrackGhostStaysInMemoryOnly) {
  race.spec.track = 2;
  race.ghostBest = {sample(0, 0), sample(1, 10), sample(2, 20)};
  race.ghostBestTime = 42;
  race.saveGhost();
  EXPECT_TRUE(fs::is_empty(dir));
  // The layout is the same as when saveGhost ran, so loading keeps the lap in memory.
  race.loadGhost();
  EXPECT_EQ(race.ghostBest.size(), 3u);
  EXPECT_FLOAT_EQ(race.ghostBestTime, 42);
  // A redrawn layout drops it.
  const std::vector<CtrlPoint> saved = track.customPoints;
  track.customPoints.push_back({1, 2});
  race.loadGhost();
  EXPECT_TRUE(race.ghostBest.empty());
  // The layout goes back because the save below must tie its ghost to the original points.
  track.customPoints = saved;
  // A built-in track's Time Attack empties it, and that track's lap is never carried to the custom track.
  race.ghostBest = {sample(0, 0), sample(1, 10), sample(2, 20)};
  race.spec.track = 2;
  race.saveGhost();
  race.spec.track = 0;
  race.loadGhost();
  EXPECT_TRUE(race.ghostBest.empty());
  EXPECT_EQ(race.ghostBestTime, 0);
  race.ghostBest = {sample(0, 0), sample(1, 10), sample(2, 20)};
  race.ghostBestTime = 50;
  // This lap belongs to track 0, so switching to track 2 must drop it even though it is still in
  // memory.
  race.saveGhost();
  race.spec.track = 2;
  race.loadGhost();
  EXPECT_TRUE(race.ghostBest.empty());
}

TEST_F(GhostTest, GapToTheGhost) {
  Rider* p = race.player;
  // The gap is the ghost's time at the player's distance minus the player's own lap time, so
  // positive means ahead. At 20 m, halfway from 10 to 30, the ghost's time is 1.5 s. Samples 2 and
  // 3 share 30 m, where the earlier pair gives 2 s.
  race.ghostBest = {sample(0, 0), sample(1, 10), sample(2, 30), sample(3, 30), sample(4, 40)};
  race.lapStart = 100;
  struct Case {
    float dist, raceClock, gap;
  } cases[] = {
      {20, 101.0f, 0.5f},   // reached 20 m at 1.0 s; the ghost was there at 1.5 s
      {20, 102.0f, -0.5f},  // later than the ghost
      {-3, 100.5f, 0},      // before the line on the first lap
      {45, 104.0f, 0},      // beyond the ghost's last sample
      {30, 102.0f, 0},      // a standing pause: the first matching pair is used
  };
  for (const Case& c : cases) {
    p->dist = c.dist;
    race.raceClock = c.raceClock;
    EXPECT_NEAR(race.ghostGap(), c.gap, 1e-5f) << c.dist;
  }
  // Distance into the lap on a later lap.
  p->dist = track.lapLength * 2 + 5;
  // The lap distance is 5 m, which the ghost reached at 0.5 s; the player took 0.25 s.
  race.raceClock = 100.25f;
  EXPECT_NEAR(race.ghostGap(), 0.25f, 1e-4f);
  // 5 m still lies between the two remaining samples, but two are too few for a ghost, so the gap
  // is 0.
  race.ghostBest.resize(2);
  p->dist = 5;
  EXPECT_EQ(race.ghostGap(), 0);
}

TEST_F(GhostTest, TimeAttackLapBecomesTheGhostAndReloads) {
  RaceSpec spec;
  spec.mode = ModeTimeAttack;
  spec.laps = 3;
  startRacing(spec);
  EXPECT_TRUE(race.timeAttack);
  EXPECT_TRUE(race.ghostBest.empty());
  // Capped at 300 simulated seconds, so a rider who never completes the lap fails the assertion
  // below instead of hanging the test.
  for (int i = 0; i < 60 * 300 && race.lapsDone < 1; ++i) race.update(1.0f / 60);
  ASSERT_GE(race.lapsDone, 1);
  ASSERT_TRUE(fs::exists(dir / "ghost0.txt"));
  const size_t n = race.ghostBest.size();
  ASSERT_GT(n, 30u);
  // On the next lap the ghost rides.
  race.update(1.0f / 60);
  race.update(1.0f / 60);
  EXPECT_TRUE(race.ghost.active);
  race.restart();
  EXPECT_EQ(race.ghostBest.size(), n);
  EXPECT_GT(race.ghostBestTime, 0);
}

}  // namespace
