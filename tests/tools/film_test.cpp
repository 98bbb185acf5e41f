#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/rng.h"
#include "render/gfx.h"
#include "sim/race.h"
#include "sim/track.h"
#include "tools/film.h"
#include "ui/kit.h"
#include "ui/screens.h"

namespace {

struct Film : ::testing::Test {
  std::mt19937 savedRng;
  void SetUp() override {
    savedRng = gameRng();
    gameRng() = std::mt19937(1234567);
    race.settings = Settings();
    race.audio = nullptr;
    race.gfx = nullptr;
    if (race.riders.empty()) race.createRiders();
    if (track.x.size() != size_t(kTrackSamples) || track.trackId != 0) buildTrack(0);
    race.spec = RaceSpec();
    race.reset();
  }
  void TearDown() override {
    gameRng() = savedRng;
    gfx.wetLook = false;
    // The rows run here leave a race under way on the autopilot; later tests expect none.
    race.autopilot = false;
    race.phase = PhaseFrontEnd;
  }
};

TEST(FilmOutput, NamesCountsAndLines) {
  const std::filesystem::path f = shotFolder("/x", 60);
  EXPECT_EQ(f, std::filesystem::path("/x") / "trailer" / "shot60");
  EXPECT_EQ(framePath(f, 0).filename(), "f00000.bmp");
  EXPECT_EQ(framePath(f, 155).filename(), "f00155.bmp");
  // A 2.6 s shot writes frames 0..155; lengths round to the nearest frame.
  EXPECT_EQ(filmFrameCount(2.6f), 156);
  EXPECT_EQ(filmFrameCount(1.8f), 108);
  EXPECT_EQ(filmFrameCount(3.6f), 216);
  EXPECT_EQ(filmEventLine(0.5166667f, "shove"), "0.5167 shove\n");
  // The first progress line is frame 0 with t already advanced by one frame.
  Rider* keep = race.player;
  race.player = nullptr;
  EXPECT_EQ(trailerFrameLine(4, 0, 216, 1.0f / 60), "trailer shot 4 frame 0/216 t 0.02 P d 0 v 0.0 air 0 crashed 0");
  race.player = keep;
}

TEST(FilmOutput, EventsGoOnlyToAnOpenFile) {
  ASSERT_EQ(filmEvents, nullptr);
  filmEvent(1, "nothing");  // no file: no effect, no crash
  const std::filesystem::path p = std::filesystem::temp_directory_path() / "qb_film_events.txt";
  filmEvents = std::fopen(p.string().c_str(), "w");
  ASSERT_NE(filmEvents, nullptr);
  filmEvent(0.0f, "launch");
  filmEvent(1.25f, "land");
  // Flushed per line: readable before the file is closed.
  std::ifstream in(p);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str(), "0.0000 launch\n1.2500 land\n");
  std::fclose(filmEvents);
  filmEvents = nullptr;
  std::filesystem::remove(p);
}

TEST(FilmCamera, WritesRendererAndRaceCamera) {
  const int w = gfx.width, h = gfx.height;
  gfx.width = 1920;
  gfx.height = 1080;
  const Vec3 eye{1, 2, 3}, target{11, 2, 3};
  setFilmCamera(eye, target, 90, 0);
  EXPECT_FLOAT_EQ(gfx.camPos.x, 1);
  EXPECT_FLOAT_EQ(race.camEye.z, 3);
  EXPECT_FLOAT_EQ(race.camTarget.x, 11);
  EXPECT_NEAR(gfx.fovY, 1.5707964f, 1e-6f);
  EXPECT_FLOAT_EQ(gfx.nearPlane, 0.08f);
  EXPECT_NEAR(gfx.aspect, 1920.0f / 1080.0f, 1e-6f);
  // Infinite far plane, reversed depth: columns (c/a,0,0,0) (0,c,0,0) (0,0,0,-1) (0,0,0.08,0).
  const float c = 1.0f / std::tan(0.7853982f);
  const float want[16] = {c / gfx.aspect, 0, 0, 0, 0, c, 0, 0, 0, 0, 0, -1, 0, 0, 0.08f, 0};
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(gfx.proj.m[i], want[i], 1e-5f) << i;
  // The target lies straight ahead: view space -z.
  const Mat4& v = gfx.view;
  const float vz = v.m[2] * target.x + v.m[6] * target.y + v.m[10] * target.z + v.m[14];
  EXPECT_NEAR(vz, -10, 1e-4f);
  // Level camera: world up maps to view +y.
  EXPECT_NEAR(v.m[5], 1, 1e-5f);
  // Roll tilts the horizon: world up gains a view x component of sin(roll).
  setFilmCamera(eye, target, 90, 0.3f);
  EXPECT_NEAR(std::fabs(gfx.view.m[4]), std::sin(0.3f), 1e-4f);
  // A zero window size does not divide by zero.
  gfx.width = 0;
  gfx.height = 0;
  setFilmCamera(eye, target, 60, 0);
  EXPECT_FLOAT_EQ(gfx.aspect, 1);
  gfx.width = w;
  gfx.height = h;
}

TEST_F(Film, TrackAxesAreGroundUnitVectorsAlongTheTrack) {
  for (float s : {10.0f, 400.0f, 1270.0f, 3150.0f}) {
    Vec3 F, S;
    trackAxes(s, F, S);
    EXPECT_NEAR(F.length(), 1, 1e-4f) << s;
    EXPECT_NEAR(S.length(), 1, 1e-4f) << s;
    EXPECT_EQ(F.y, 0);
    EXPECT_EQ(S.y, 0);
    EXPECT_NEAR(dot(F, S), 0, 0.05f) << s;
    // Forward follows the direction of travel, side points to positive laterals.
    const TrackLatPoint a = trackPointExt(s, 0);
    const TrackLatPoint b = trackPointExt(s + 10, 0);
    EXPECT_GT(F.x * (b.x - a.x) + F.z * (b.z - a.z), 9) << s;
    const TrackLatPoint r = trackPointExt(s, 3);
    EXPECT_GT(S.x * (r.x - a.x) + S.z * (r.z - a.z), 2.9f) << s;
  }
  EXPECT_FLOAT_EQ(firstLoopDistance(), track.loops.at(0).sExt);
}

TEST_F(Film, TeleportPutsARiderUpOnTheGroundWithAiDecisionsHeld) {
  Rider* r = race.active.at(3);
  r->crashed = true;
  r->airborne = true;
  r->vertSpeed = 5;
  r->protection = 2;
  r->item = ItemEmp;
  r->wheelieTimer = 3;
  r->steerRate = 1;
  r->yawValid = true;
  const Kicker& k = track.kickers.at(0);
  const float s = k.sExt + 0.5f * k.length;
  teleportRider(r, s, 2.5f, 44);
  EXPECT_FALSE(r->crashed);
  EXPECT_FALSE(r->rig.detached);
  EXPECT_FALSE(r->airborne);
  EXPECT_EQ(r->dist, s);
  EXPECT_EQ(r->lateral, 2.5f);
  EXPECT_EQ(r->targetLateral, 2.5f);
  EXPECT_EQ(r->speed, 44);
  EXPECT_GT(r->height, 0);  // on the ramp surface
  EXPECT_EQ(r->height, kickerHeight(s));
  EXPECT_EQ(r->vertSpeed, 0);
  EXPECT_EQ(r->protection, 0);
  EXPECT_EQ(r->item, ItemNone);
  EXPECT_EQ(r->wheelieTimer, 0);
  EXPECT_EQ(r->steerRate, 0);
  EXPECT_FALSE(r->yawValid);
  EXPECT_EQ(r->laneTimer, 99);
  EXPECT_EQ(r->shoveCooldown, 99);
  // A rival keeps its lane; the player's bike may still swerve round riders.
  Rider* rival = otherRiders().at(0);
  teleportRider(rival, s, 0, 40);
  EXPECT_TRUE(rival->laneHeld);
  teleportRider(race.player, s, 0, 40);
  EXPECT_FALSE(race.player->laneHeld);
  teleportRider(nullptr, 0, 0, 0);  // no rider: nothing
}

TEST_F(Film, OtherRidersKeepListOrderWithoutThePlayer) {
  const std::vector<Rider*> o = otherRiders();
  ASSERT_EQ(o.size(), race.active.size() - 1);
  size_t j = 0;
  for (Rider* r : race.active) {
    if (r != race.player) {
      EXPECT_EQ(o[j++], r);
    }
  }
}

TEST(TrailerTable, Rows) {
  struct Row {
    const char* name;
    int track, tod;
    float len;
  };
  const Row want[kTrailerShots] = {{"sky reveal", 0, 1, 3.0f}, {"side nitro", 1, 1, 2.2f}, {"neon rain", 1, 2, 2.6f},
                                   {"loop", 0, 0, 3.2f},       {"ramp flip", 0, 1, 3.6f},  {"shockwave", 0, 1, 2.4f},
                                   {"duck", 0, 0, 3.6f},       {"helmet city", 1, 2, 1.8f}, {"wheelie", 0, 1, 2.0f},
                                   {"hero", 0, 1, 3.0f},       {"crash", 0, 0, 2.6f}};
  for (int i = 0; i < kTrailerShots; ++i) {
    EXPECT_STREQ(trailerShots[i].name, want[i].name);
    EXPECT_EQ(trailerShots[i].track, want[i].track) << i;
    EXPECT_EQ(trailerShots[i].timeOfDay, want[i].tod) << i;
    EXPECT_FALSE(trailerShots[i].snow);
    EXPECT_FLOAT_EQ(trailerShots[i].length, want[i].len) << i;
  }
}

TEST_F(Film, ScatterMakesALooseTwoColumnPack) {
  std::vector<Rider*> o = otherRiders();
  ASSERT_GE(o.size(), 4u);
  std::mt19937 copy = gameRng();
  scatterRiders(o, 2000, 50, 5);
  // Two draws per rider: u1 for the speed, then u2 for the lateral.
  for (size_t i = 0; i < o.size(); ++i) {
    const float u1 = float(copy() >> 8) * 5.9604645e-8f;
    const float u2 = float(copy() >> 8) * 5.9604645e-8f;
    const bool odd = i % 2;
    EXPECT_FLOAT_EQ(o[i]->dist, 2000 - float(i / 2 + 1) * 5 - (odd ? 2.0f : 0.0f)) << i;
    EXPECT_FLOAT_EQ(o[i]->lateral, (odd ? 3.2f : -3.2f) - 0.8f + 1.6f * u2) << i;
    EXPECT_FLOAT_EQ(o[i]->speed, 50 - 0.6f + 1.2f * u1) << i;
  }
  EXPECT_EQ(gameRng(), copy);
}

TEST_F(Film, SetupPlacesTheShotsRiders) {
  // Shot 5: the shockwave ring around the player.
  setupTrailerShot(5);
  const std::vector<Rider*> o = otherRiders();
  ASSERT_EQ(o.size(), 7u);
  EXPECT_EQ(race.player->dist, 3150);
  EXPECT_EQ(o[0]->dist, 3153);
  EXPECT_EQ(o[0]->lateral, -3);
  EXPECT_EQ(o[6]->dist, 3157);
  EXPECT_EQ(o[6]->lateral, -1);
  EXPECT_EQ(o[4]->speed, 50);
  EXPECT_EQ(filmTarget, nullptr);
  // Shot 10: the third rival is the crash victim, ahead of the player.
  setupTrailerShot(10);
  EXPECT_EQ(filmTarget, o[2]);
  EXPECT_EQ(o[2]->dist, 1600);
  EXPECT_EQ(o[1]->dist, 1573);
  EXPECT_EQ(o[1]->lateral, 3);
  EXPECT_EQ(o[0]->lateral, -3);
  EXPECT_FALSE(filmCueA || filmCueB);
  // Shot 3: the pack rides into the first loop; shot 4 lines up on the first big kicker.
  setupTrailerShot(3);
  EXPECT_EQ(race.player->dist, firstLoopDistance() - 22);
  EXPECT_EQ(o[1]->dist, firstLoopDistance() - 43);
  setupTrailerShot(4);
  float K = -1;
  for (const Kicker& k : track.kickers) {
    if (k.big && K < 0) K = k.sExt;
  }
  if (K < 0) K = track.kickers.at(0).sExt;
  EXPECT_EQ(race.player->dist, K - 8);
  EXPECT_EQ(o[3]->dist, K - 336);
  // Shot 7: wet road and the helmet camera.
  setupTrailerShot(7);
  EXPECT_TRUE(gfx.wetLook);
  EXPECT_EQ(race.cameraMode, 2);
  EXPECT_EQ(race.player->boostTimer, 3);
}

TEST_F(Film, ScriptTimeScales) {
  setupTrailerShot(9);
  EXPECT_FLOAT_EQ(trailerScript(9, 0, 0), 0.55f);
  EXPECT_FLOAT_EQ(trailerScript(9, 1.5f, 0), 0.3f);
  EXPECT_EQ(race.player->wheelieTimer, 4);
  setupTrailerShot(0);
  EXPECT_FLOAT_EQ(trailerScript(0, 0, 0), 0.5f);
  // The sky reveal starts wide, high above the road, and closes in on the player.
  EXPECT_NEAR(gfx.fovY * 57.29578f, 70, 1e-3f);
  trailerScript(0, 3, 0);
  EXPECT_NEAR(gfx.fovY * 57.29578f, 38, 1e-3f);
  setupTrailerShot(3);
  EXPECT_FLOAT_EQ(trailerScript(3, 1, 0), 0.6f);
  // No actions in shot 1: no events, full speed.
  EXPECT_FLOAT_EQ(trailerScript(1, 1, 0), 1);
}

TEST_F(Film, ScoutSurveysTheBuiltTrack) {
  const std::vector<std::string> lines = scoutLines();
  ASSERT_FALSE(lines.empty());
  char head[160];
  std::snprintf(head, sizeof head, "scout track 0 LT %.0f loops %zu ramps %zu", track.lapLength, track.loops.size(),
                track.kickers.size());
  EXPECT_EQ(lines[0], head);
  const size_t fixed = 1 + track.loops.size() + track.kickers.size();
  EXPECT_EQ(lines[1].rfind("loop t0 ", 0), 0u);
  EXPECT_EQ(lines[fixed - 1].rfind("ramp t ", 0), 0u);
  // One line every 20 m; the last is the largest multiple of 20 below the lap length.
  const size_t rows = size_t(std::ceil(track.lapLength / 20));
  ASSERT_EQ(lines.size(), fixed + rows);
  EXPECT_EQ(lines[fixed].rfind("d 0 k ", 0), 0u);
  char last[32];
  std::snprintf(last, sizeof last, "d %.0f k ", 20.0f * float(rows - 1));
  EXPECT_EQ(lines.back().rfind(last, 0), 0u);
  int loops = 0;
  for (size_t i = fixed; i < lines.size(); ++i) loops += lines[i].find(" loop 1 ") != std::string::npos;
  EXPECT_GT(loops, 0);
}

TEST_F(Film, ScoutOfTrackOneSurveysTheSameLayoutAsTrackZero) {
  buildTrack(1);
  const std::vector<std::string> one = scoutLines();
  buildTrack(0);
  const std::vector<std::string> zero = scoutLines();
  ASSERT_FALSE(one.empty());
  EXPECT_EQ(one[0].rfind("scout track 0 ", 0), 0u);
  EXPECT_EQ(one, zero);
}

TEST_F(Film, ScoutWindowsOfLoopsAndRamps) {
  const TrackLoop& lp = track.loops.at(0);
  EXPECT_TRUE(scoutLoopAt(lp.sExt - 45));
  EXPECT_TRUE(scoutLoopAt(lp.sExt + 132.9f));
  EXPECT_FALSE(scoutLoopAt(lp.sExt - 46));
  EXPECT_FALSE(scoutLoopAt(lp.sExt + 133.5f));
  // Exactly at a kicker's start the ramp has no height yet; on its last metre it does.
  const Kicker& k = track.kickers.at(0);
  EXPECT_FALSE(scoutRampAt(k.sExt));
  EXPECT_TRUE(scoutRampAt(k.sExt + k.length - 0.5f));
  EXPECT_TRUE(scoutRampAt(k.sExt + k.length));
  EXPECT_FALSE(scoutRampAt(k.sExt + k.length + 0.5f));
  EXPECT_FALSE(scoutRampAt(k.sExt - 0.5f));
}

TEST(GameplayTable, RowsFromTheShotList) {
  struct Row {
    int index;
    const char* name;
    int track, tod;
    bool snow;
    int mode;
    float len;
    int overlay, camera;
  };
  const Row want[] = {{0, "main menu", 0, 1, false, 0, 3.0f, 2, 0},   {3, "grid", 0, 0, false, 0, 4.6f, 1, 0},
                      {6, "stunt arena", 0, 1, false, 4, 5.4f, 1, 0}, {11, "elimination", 1, 1, false, 2, 4.2f, 1, 0},
                      {12, "rain", 1, 2, true, 0, 3.0f, 1, 0},        {13, "helmet", 1, 2, false, 0, 2.6f, 1, 2},
                      {17, "replay", 0, 0, false, 0, 2.9f, 6, 0},     {18, "photo", 0, 1, false, 0, 2.8f, 7, 0},
                      {24, "whack left", 0, 0, false, 0, 2.4f, 0, -1}, {32, "key art night", 0, 2, false, 0, 0.3f, 0, -1},
                      {33, "win", 0, 0, false, 0, 6.0f, 9, 0},        {40, "lake slow", 0, 1, false, 0, 6.0f, 1, 0}};
  for (const Row& w : want) {
    const GameplayShot& g = gameplayShots[w.index];
    EXPECT_STREQ(g.name, w.name);
    EXPECT_EQ(g.track, w.track) << w.index;
    EXPECT_EQ(g.timeOfDay, w.tod) << w.index;
    EXPECT_EQ(g.snow, w.snow) << w.index;
    EXPECT_EQ(g.mode, w.mode) << w.index;
    EXPECT_FLOAT_EQ(g.length, w.len) << w.index;
    EXPECT_EQ(g.overlay, w.overlay) << w.index;
    EXPECT_EQ(g.camera, w.camera) << w.index;
  }
  // The key-art stills are 18 frames each; the menus are the rows with overlays 2..5.
  for (int r : {30, 31, 32}) EXPECT_EQ(filmFrameCount(gameplayShots[r].length), 18);
  int menus = 0;
  for (const GameplayShot& g : gameplayShots) menus += g.overlay >= 2 && g.overlay <= 5;
  EXPECT_EQ(menus, 4);
  EXPECT_STREQ(gameplayShots[20].name, "career");
}

TEST(GameplaySettings, SixSwitchedOnAndRestored) {
  Settings s;
  s.names = false;
  s.cinema = true;
  s.shake = false;
  s.map = false;
  s.slowmo = true;
  s.comms = false;
  s.fps = true;  // not one of the six
  const GameplaySettingsKeep keep = switchOnGameplaySettings(s);
  EXPECT_TRUE(s.names && s.cinema && s.shake && s.map && s.slowmo && s.comms);
  EXPECT_TRUE(s.fps);
  restoreGameplaySettings(s, keep);
  EXPECT_FALSE(s.names);
  EXPECT_TRUE(s.cinema);
  EXPECT_FALSE(s.shake);
  EXPECT_FALSE(s.map);
  EXPECT_TRUE(s.slowmo);
  EXPECT_FALSE(s.comms);
}

TEST(KeyArt, OutsideTextIsParsedSafely) {
  struct Case {
    const char* text;
    KeyArtCamera want;
  };
  const KeyArtCamera d;
  const Case cases[] = {
      {nullptr, d},
      {"", d},
      {"80 12", {80, 12, 9, 30, 52, 4}},
      {"abc 1 2", d},                          // does not start with a number: nothing changes
      {"60 -10 5 40 35 2", {60, -10, 5, 40, 35, 2}},
      {"60 10 x 40", {60, 10, 9, 30, 52, 4}},  // stops at the first value that fails
      {"1 2 3 4 0 6", {1, 2, 3, 4, 52, 6}},    // a zero field of view keeps the default
      {"0 0 0 0 0 0", {0, 0, 0, 0, 52, 0}},
      {"1 2 3 4 -30 6", {1, 2, 3, 4, 52, 6}},
      {"1 2 3 4 400 6", {1, 2, 3, 4, 52, 6}},
      {"1 2 3 4 nan 6", {1, 2, 3, 4, 52, 4}},  // not a finite number: the reading stops
      {"inf", d},
      {"1e39 5", d},                           // out of range
      {"75 16 9 30 60 4 99 99", {75, 16, 9, 30, 60, 4}},
  };
  for (const Case& c : cases) {
    const KeyArtCamera k = parseKeyArt(c.text);
    const std::string at = c.text ? c.text : "(null)";
    EXPECT_FLOAT_EQ(k.behind, c.want.behind) << at;
    EXPECT_FLOAT_EQ(k.lateral, c.want.lateral) << at;
    EXPECT_FLOAT_EQ(k.height, c.want.height) << at;
    EXPECT_FLOAT_EQ(k.ahead, c.want.ahead) << at;
    EXPECT_FLOAT_EQ(k.fov, c.want.fov) << at;
    EXPECT_FLOAT_EQ(k.targetHeight, c.want.targetHeight) << at;
    EXPECT_GT(k.fov, 0) << at;
  }
}

TEST(FilmOutput, FrameFileNames) {
  for (const char* yes : {"f00000.bmp", "f00155.bmp", "f99999.bmp"}) EXPECT_TRUE(isFrameFileName(yes)) << yes;
  for (const char* no : {"events.txt", "f0000.bmp", "f000000.bmp", "f0000a.bmp", "g00000.bmp", "f00000.png", "f00000.bmpx"})
    EXPECT_FALSE(isFrameFileName(no)) << no;
  Rider* keep = race.player;
  race.player = nullptr;
  const uint32_t phase = race.phase;
  race.phase = PhaseFinished;
  EXPECT_EQ(gameplayFrameLine(13, 30, 156, 31.0f / 60),
            "gameplay shot 33 frame 30/156 t 0.52 P d 0 v 0.0 air 0 crashed 0 state 4");
  race.phase = phase;
  race.player = keep;
}

TEST_F(Film, ResultsRowStagesTheFinishingOrder) {
  std::mt19937 copy = gameRng();
  setupGameplayShot(21);
  Rider* p = race.player;
  const std::vector<Rider*> o = otherRiders();
  ASSERT_EQ(race.active.size(), 8u);
  // Positions 0..7 before the player's own entry is overwritten.
  const int points[8] = {400, 1377, 2354, 3331, 1208, 2185, 3162, 1039};
  const int takedowns[8] = {0, 3, 2, 1, 0, 3, 2, 1};
  for (size_t j = 0; j < race.active.size(); ++j) {
    if (race.active[j] == p) continue;
    EXPECT_EQ(race.active[j]->points, points[j]) << j;
    EXPECT_EQ(race.active[j]->takedowns, takedowns[j]) << j;
  }
  EXPECT_EQ(p->points, 6120);
  EXPECT_EQ(p->takedowns, 5);
  EXPECT_FLOAT_EQ(p->finishTime, 183.4f);
  EXPECT_FLOAT_EQ(race.raceClock, 184.2f);
  EXPECT_EQ(race.phase, uint32_t(PhaseFinished));
  EXPECT_TRUE(race.resultsShown);
  // The scatter draws two numbers per rival, then one finish gap each, in list order.
  for (size_t k = 0; k < 2 * o.size(); ++k) copy();
  float f = 183.4f;
  for (Rider* r : o) {
    f = f + 0.6f + 1.8f * (float(copy() >> 8) * 5.9604645e-8f);
    EXPECT_FLOAT_EQ(r->finishTime, f);
  }
  // The player wins: the results screen lists the player first.
  EXPECT_EQ(race.standings().front(), p);
}

// The win row finishes the race for the leading player: the celebration runs, and the summary after it
// lists the player's time rather than "Racing".
TEST_F(Film, WinRowFinishesWithThePlayersTime) {
  race.restart();
  race.phase = PhaseRacing;
  setupGameplayShot(33);
  Rider* p = race.player;
  EXPECT_EQ(race.phase, uint32_t(PhaseFinished));
  EXPECT_EQ(race.celebration, 0);
  EXPECT_FLOAT_EQ(race.resultsDelay, 5.4f);
  EXPECT_FLOAT_EQ(p->finishTime, 182.7f);
  EXPECT_EQ(p->takedowns, 3);
  EXPECT_EQ(race.standings().front(), p);
}

TEST_F(Film, RowOneChangesLooksAtItsTimes) {
  struct Look {
    float t;
    int bike;
    uint32_t paint, suit;
  };
  const Look looks[] = {{0, 0, 0xFF7A00, 0x27B85A},    {0.61f, 0, 0xFF7A00, 0x27B85A}, {0.63f, 1, 0x1F8FFF, 0xC9CCD2},
                        {1.23f, 1, 0x1F8FFF, 0xC9CCD2}, {1.25f, 2, 0xF2EFE9, 0xFFC400}};
  setupGameplayShot(1);
  for (const Look& l : looks) {
    EXPECT_FLOAT_EQ(gameplayScript(1, l.t), 1);
    EXPECT_EQ(race.settings.bike, l.bike) << l.t;
    EXPECT_EQ(race.settings.paint, l.paint) << l.t;
    EXPECT_EQ(race.settings.suit, l.suit) << l.t;
  }
}

TEST_F(Film, MenuGridAndRaceRowsStage) {
  const std::pair<int, uint32_t> menus[] = {{0, ScreenMain}, {1, ScreenGarage}, {2, ScreenQuick}, {20, ScreenCareer}};
  for (auto [row, id] : menus) {
    setupGameplayShot(row);
    EXPECT_EQ(race.phase, uint32_t(PhaseFrontEnd)) << row;
    EXPECT_EQ(screen, id) << row;
  }
  EXPECT_EQ(race.settings.money, 48250);
  EXPECT_EQ(race.settings.owned, 31u);
  EXPECT_EQ(race.settings.upg[0][1], 3);
  EXPECT_EQ(race.settings.ev[3], 3);
  // The grid row counts down from 2.25 s with the riders where the restart put them.
  race.restart();
  const float gridDist = race.player->dist;
  setupGameplayShot(3);
  EXPECT_EQ(race.phase, uint32_t(PhaseCountdown));
  EXPECT_FLOAT_EQ(race.countdown, 2.25f);
  EXPECT_EQ(race.player->dist, gridDist);
  // A race row: the common lap state, then its own placement; the cues start clear.
  filmCueA = filmCueB = true;
  setupGameplayShot(29);
  EXPECT_EQ(screen, uint32_t(ScreenRace));
  EXPECT_FLOAT_EQ(race.bestLap, 61.37f);
  EXPECT_EQ(race.lapsDone, 1);
  EXPECT_EQ(race.player->dist, 2070);
  EXPECT_EQ(race.player->protection, 99);
  ASSERT_EQ(race.oilSlicks.size(), 3u);
  EXPECT_FLOAT_EQ(race.oilSlicks[2].radius, 1.45f);
  EXPECT_EQ(race.oilSlicks[1].dropper, nullptr);
  EXPECT_FALSE(filmCueA || filmCueB);
  // Row 19: the first rival bears the grudge and is the target.
  setupGameplayShot(19);
  ASSERT_NE(filmTarget, nullptr);
  EXPECT_EQ(filmTarget, otherRiders().at(0));
  EXPECT_TRUE(filmTarget->grudge);
  EXPECT_EQ(filmTarget->dist, 2064);
}

// The film loop stands in for the main loop's frame clock: without it a menu row's screens stay at their
// first frame (faded out, selections unlit) for the whole shot.
TEST(FilmUi, ScreensAnimateWithTheSavedFrames) {
  const int screenId = 9001;
  const uint64_t key = widgetKey(123, 456, 789);
  uiAnims.erase(key);
  for (int i = -24; i < 0; ++i) {
    filmUiFrame(i);
    EXPECT_EQ(uiShownTime(screenId), 0) << i;
    EXPECT_EQ(uiAnim(key, 1, 18), 0) << i;
  }
  float shown = 0, lit = 0;
  for (int i = 0; i < 30; ++i) {
    filmUiFrame(i);
    shown = uiShownTime(screenId);
    lit = uiAnim(key, 1, 18);
  }
  EXPECT_NEAR(shown, 0.5f, 1e-4f);
  EXPECT_GT(lit, 0.99f);
}

TEST_F(Film, LakeRowsLogEveryHalfSecond) {
  const std::filesystem::path p = std::filesystem::temp_directory_path() / "qb_film_lake.txt";
  filmEvents = std::fopen(p.string().c_str(), "w");
  ASSERT_NE(filmEvents, nullptr);
  setupGameplayShot(40);
  for (int i = 0; i <= 60; ++i) gameplayScript(40, float(i) / 60);
  std::fclose(filmEvents);
  filmEvents = nullptr;
  std::ifstream in(p);
  std::vector<std::string> lines;
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  std::filesystem::remove(p);
  // t = 0, 0.5 and 1.0: no lake on this circuit.
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].rfind("0.0000 t 0.0 d ", 0), 0u) << lines[0];
  for (const std::string& l : lines) EXPECT_NE(l.find(" lake 0 rate 1.00 "), std::string::npos) << l;
  EXPECT_LE(race.player->speed, 18);
}

// A gameplay row staged on the restarted race and run frame by frame as the film runs it, without loading the
// track and sky and without rendering. `each` sees every frame after its simulation.
template <class Each>
void runRowHeadless(int row, Each each) {
  const GameplayShot& g = gameplayShots[row];
  RaceSpec spec;
  spec.mode = g.mode;
  spec.timeOfDay = g.timeOfDay;
  spec.snow = g.snow;
  race.spec = spec;
  race.careerEvent = -1;
  race.restart();
  screen = ScreenRace;
  race.autopilot = true;
  stageGameplayRow(row);
  float t = 0;
  for (int i = -24; i < filmFrameCount(g.length); ++i) {
    t = stepGameplayFrame(row, i, t);
    each(t);
  }
}

// The pole row places the pack between the player and the stand. Rivals closing on one another there must not
// pull out onto the stand's line: the player is the one who takes the pole, whatever the generator's draws.
TEST_F(Film, PoleRowThePlayerTakesThePole) {
  placePickups();
  for (unsigned seed : {1u, 2u, 3u, 1234567u}) {
    gameRng() = std::mt19937(seed);
    float playerAt = -1;
    std::string rivalWithPole;
    runRowHeadless(22, [&](float t) {
      if (race.player->hasPole && playerAt < 0) playerAt = t;
      for (Rider* r : otherRiders())
        if (r->hasPole && rivalWithPole.empty()) rivalWithPole = r->name;
    });
    EXPECT_GT(playerAt, 0.5f) << seed;
    EXPECT_LT(playerAt, 1.0f) << seed;
    EXPECT_EQ(rivalWithPole, "") << seed;
  }
}

// Rows that hold the player off the road pass beside the loops on their way (the weave of row 36 swings in
// against the loop's side and is kept out along it); the rows on the road still ride through the loop.
TEST_F(Film, OffRoadRowsPassBesideTheLoops) {
  placePickups();
  struct Case {
    int row;
    bool rides;  // through a loop, else beside one
  };
  for (const Case c : {Case{34, true}, Case{35, true}, Case{36, false}, Case{38, false}}) {
    bool rode = false, beside = false, crashed = false;
    runRowHeadless(c.row, [&](float) {
      Rider* p = race.player;
      LoopHit hit;
      rode = rode || p->ridingLoop;
      crashed = crashed || p->crashed;
      beside = beside || (findLoop(p->dist, hit) && hit.inside && p->besideLoop);
    });
    EXPECT_EQ(rode, c.rides) << c.row;
    EXPECT_EQ(beside, !c.rides) << c.row;
    EXPECT_FALSE(crashed) << c.row;
  }
}

}  // namespace
