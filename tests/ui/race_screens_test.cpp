// The race overlays: HUD texts and what shows when, the lens snow's draws, the pause menu's actions, the
// celebration's confetti and cards, the summary's titles and buttons, the replay frame and photo mode.
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>

#include <unistd.h>

#include "app/log.h"
#include "app/photocam.h"
#include "core/rng.h"
#include "ui/race_screens.h"
#include "ui/screen_settings.h"
#include "ui/screens.h"
#include "ui_fixture.h"

namespace {

// A race on the built winter circuit, stopped at a chosen point, with the recording renderer of UiKit.
struct RaceScreens : UiKit {
  // Outlives every use through race.audio, because TearDown sets that pointer to null before the
  // fixture and this object are destroyed.
  std::unique_ptr<Audio> sink = std::make_unique<Audio>();
  // Copied while the fixture is constructed, so before SetUp reseeds the shared generator;
  // TearDown puts this state back and later tests draw as if this one had not run.
  std::mt19937 savedRng = gameRng();
  uint32_t savedTheme = 0;

  void SetUp() override {
    UiKit::SetUp();
    // The fixed seed goes in before riders, track and pickups are made, so whatever they draw is
    // the same on every run.
    gameRng() = std::mt19937(1234567);
    race.settings = Settings();
    race.audio = sink.get();
    race.gfx = nullptr;
    race.onlineRace = false;
    race.paused = false;
    race.photoMode = false;
    race.replayViewing = false;
    race.ghostBest.clear();
    race.ghostBestTime = 0;
    race.createRiders();
    buildTrack(0);
    placePickups();
    // Read only after buildTrack, so it holds the built track's own theme; the lens snow test
    // overwrites the theme and TearDown puts this value back.
    savedTheme = track.theme;
    start(RaceSpec());
  }
  void TearDown() override {
    track.theme = savedTheme;
    race.audio = nullptr;
    race.replay.clear();
    race.replayViewing = false;
    race.photoMode = false;
    gameRng() = savedRng;
    screen = ScreenMain;
    UiKit::TearDown();
  }
  // Forcing PhaseRacing after startRace lets a test begin in mid-race without stepping through a
  // countdown. A career of -1 stands for a race outside the career, while 0 is already a real
  // event.
  void start(RaceSpec spec, int career = -1) {
    startRace(spec, career);
    race.phase = PhaseRacing;
  }
  // n replay frames one 30th of a second apart from t0.
  void recordFrames(size_t n, float t0 = 5) {
    // Clearing first makes n the total and not an addition: 29 frames followed by a call for 30
    // leave 30, which the tests of the 30-frame limit rely on.
    race.replay.clear();
    for (size_t i = 0; i < n; ++i) {
      ReplayFrame f;
      // n frames span (n - 1) / 30 seconds: 91 of them from t0 = 5 end at 5 + 90 / 30 = 8, a
      // recording of 3 s.
      f.time = t0 + float(i) / 30;
      race.replay.push_back(f);
    }
  }
  // Takes layout units and turns them into window pixels with u(). It only sets the mouse state,
  // so nothing happens until the test calls a screen function.
  void click(float xu, float yu) {
    moveTo(xu * u(), yu * u());
    mouseClicked = true;
  }
  // Clears the pressed keys as well, since a key set by hand for one step would otherwise act
  // again in the next.
  void endFrame() {
    nextFrame();
    for (auto& k : keysPressed) k = 0;
  }
};

// How many values the shared generator has given since `from` was copied (searching up to `limit`).
int drawsSince(std::mt19937 from, int limit = 5000) {
  // `from` is a copy, so stepping it disturbs neither the caller's copy nor the shared generator.
  // The states are compared before each step, which makes the result 0 when nothing was drawn.
  for (int n = 0; n <= limit; ++n) {
    if (from == gameRng()) return n;
    from();
  }
  // No match within the limit, for instance after a reseed; -1 equals none of the expected counts,
  // so the calling test fails instead of looping on.
  return -1;
}

}  // namespace

// ---- HUD ----

TEST_F(RaceScreens, HudPanelTextsByMode) {
  race.spec.laps = 3;
  struct Lap {
    int done;
    const char* text;
  } laps[] = {{-1, "1/3"}, {0, "1/3"}, {1, "2/3"}, {2, "3/3"}, {7, "3/3"}};
  // The value shown is the lap being ridden, laps done plus one, held within 1 and the race's 3
  // laps: -1 done still shows 1/3 and 7 done shows 3/3.
  for (const Lap& l : laps) {
    race.lapsDone = l.done;
    HudField f = hudSecondColumn();
    EXPECT_EQ(f.label, "LAP");
    EXPECT_EQ(f.value, l.text) << l.done;
  }
  HudField none;
  EXPECT_FALSE(hudModePanel(none));  // Race has no mode panel

  race.spec.mode = ModeStunt;
  struct Left {
    float seconds;
    const char* text;
    uint32_t colour;
  } times[] = {{9.5f, "0:10", 0xFF4050}, {10.0f, "0:10", 0xFFFFFF}, {10.01f, "0:11", 0xFFFFFF},
               {120, "2:00", 0xFFFFFF}, {-3, "0:00", 0xFF4050}, {NAN, "0:00", 0xFFFFFF}};
  // The text rounds up to whole seconds but the colour follows the raw time: 9.5 reads 0:10 in
  // red, while exactly 10 reads 0:10 in white. A negative time is held at 0:00. NaN also reads
  // 0:00 but stays white, as a NaN is never below a limit.
  for (const Left& t : times) {
    race.stuntTimer = t.seconds;
    HudField f = hudSecondColumn();
    EXPECT_EQ(f.label, "TIME");
    EXPECT_EQ(f.value, t.text) << t.seconds;
    EXPECT_EQ(f.colour, t.colour) << t.seconds;
  }
  EXPECT_FALSE(hudModePanel(none));

  race.spec.mode = ModeElimination;
  // 4.2 s rounds up to 5s and is red; the limit is strict, so exactly 5.0 turns white again.
  race.elimTimer = 4.2f;
  HudField f;
  ASSERT_TRUE(hudModePanel(f));
  EXPECT_EQ(f.label, "LAST PLACE OUT IN");
  EXPECT_EQ(f.value, "5s");
  EXPECT_EQ(f.colour, 0xFF4050u);
  race.elimTimer = 5.0f;
  hudModePanel(f);
  EXPECT_EQ(f.colour, 0xFFFFFFu);
  EXPECT_EQ(hudSecondColumn().value, std::to_string(race.ridersLeft()));

  race.spec.mode = ModeLastRider;
  // Three places are written: a life left is the 0x7f character and one space, a lost one is a
  // dash and two spaces. Red marks the last life.
  race.player->lives = 1;
  hudModePanel(f);
  EXPECT_EQ(f.value, "\x7f -  -  ");
  EXPECT_EQ(f.colour, 0xFF4050u);
  race.player->lives = 2;
  hudModePanel(f);
  EXPECT_EQ(f.value, "\x7f \x7f -  ");
  EXPECT_EQ(f.colour, 0xFFFFFFu);

  // SetUp emptied the ghost and set its time to 0, so the panel asks for a lap instead of showing
  // a time.
  race.spec.mode = ModeTimeAttack;
  hudModePanel(f);
  EXPECT_EQ(f.label, "GHOST");
  EXPECT_EQ(f.value, "set a lap");
}

// The input is in metres per second: 100 * 3.6 gives 360 km/h, and 360 * 0.6214 = 223.7 rounds to
// 224 mph.
TEST(HudSpeed, RoundsAwayFromZeroAndConvertsToMph) {
  EXPECT_EQ(hudSpeedNumber(0, false), 0);
  EXPECT_EQ(hudSpeedNumber(100, false), 360);
  EXPECT_EQ(hudSpeedNumber(0.125f / 0.9f, false), 1);  // 0.5 km/h rounds up
  EXPECT_EQ(hudSpeedNumber(100, true), 224);           // round(360 * 0.6214)
  // Converting NaN or infinity to an int is undefined in C++, so both have to be caught before the
  // conversion and give 0.
  EXPECT_EQ(hudSpeedNumber(NAN, false), 0);
  EXPECT_EQ(hudSpeedNumber(INFINITY, true), 0);
}

// Tags are found by counting vertices: the same HUD is drawn from the same camera with names on
// and off, so a surplus can only come from a tag.
TEST_F(RaceScreens, NameTagsReachSeventyMetresAndHideWhileThePlayerIsDown) {
  Rider* tagged = nullptr;
  for (Rider* r : race.active)
    if (r != race.player) {
      if (!tagged)
        tagged = r;
      else
        r->active = false;  // one rival to tag
    }
  ASSERT_NE(tagged, nullptr);
  const Vec3 anchor = race.riderRoot(tagged) + Vec3{0, 2.1f, 0};
  // Camera looking down -z from `back` metres behind the anchor: clip w is the distance in front.
  gfx.proj = Mat4{};
  // The view translation sits in m[12] to m[14], so matrices are stored by columns. Then m[11] =
  // -1 puts minus the view z into w, and m[15] = 0 removes the constant 1: an anchor at view z -20
  // gets w = 20.
  gfx.proj.m[11] = -1;
  gfx.proj.m[15] = 0;
  auto drawn = [&](float back, bool names) {
    gfx.camPos = anchor + Vec3{0, 0, back};
    gfx.view = Mat4{};
    gfx.view.m[12] = -gfx.camPos.x;
    gfx.view.m[13] = -gfx.camPos.y;
    gfx.view.m[14] = -gfx.camPos.z;
    race.settings.names = names;
    nextFrame();
    drawHud();
    return vertexCount();
  };
  // Each call sets camera, names and frame for itself, so it does not matter which of the two
  // arguments C++ evaluates first. The distances 69.99 and 70.02 lie just on either side of the 70
  // m limit.
  EXPECT_GT(drawn(69.99f, true), drawn(69.99f, false));
  EXPECT_EQ(drawn(70.02f, true), drawn(70.02f, false));
  EXPECT_GT(drawn(20, true), drawn(20, false));
  race.player->crashed = true;
  EXPECT_EQ(drawn(20, true), drawn(20, false));
  race.player->crashed = false;
  // A rival who is down loses the tag too, even though the player is up again.
  tagged->crashed = true;
  EXPECT_EQ(drawn(20, true), drawn(20, false));
  tagged->crashed = false;
}

TEST_F(RaceScreens, FlashIsOneWindowQuadOnlyWhileItShows) {
  race.flash = 0;
  drawFlash();
  EXPECT_EQ(vertexCount(), 0u);
  race.flash = 0.4f;
  race.flashColour = {1, 0.5f, 0};
  drawFlash();
  // Two triangles make six vertices. The assertion also guards the indexing below, where vertex 2
  // is the corner opposite the origin and the flash strength serves as the alpha.
  ASSERT_EQ(vertexCount(), 6u);
  EXPECT_FLOAT_EQ(gfx.uiVertices[0].a, 0.4f);
  EXPECT_FLOAT_EQ(gfx.uiVertices[2].x, 1920);
  EXPECT_FLOAT_EQ(gfx.uiVertices[2].y, 1080);
}

TEST_F(RaceScreens, ItemSlotOnlyWithItemBoxesWhileRacing) {
  auto drawn = [&]() {
    nextFrame();
    drawHud();
    return vertexCount();
  };
  race.spec.items = false;
  const size_t without = drawn();
  race.spec.items = true;
  EXPECT_GT(drawn(), without);
  // The finished HUD may differ from the racing one in other ways, so its count is compared with
  // another finished frame without items and not with `without`.
  race.phase = PhaseFinished;
  const size_t finished = drawn();
  race.spec.items = false;
  EXPECT_EQ(drawn(), finished);
}

TEST_F(RaceScreens, LensSnowDrawsFiveNumbersPerDropFirstThenFourOnRenewal) {
  // Forces the next drawHud to make all drops anew, whatever an earlier test left in the global
  // array.
  lensDropsReady = false;
  race.spec.snow = true;
  race.cameraMode = 0;
  track.theme = 0;
  race.realClock = 100;
  std::mt19937 before = gameRng();
  drawHud();
  EXPECT_EQ(drawsSince(before), 18 * 5);
  for (const LensDrop& d : lensDrops) {
    EXPECT_GE(100 - d.start, 0);
    EXPECT_LT(100 - d.start, 3);  // scattered ages of up to 3 s
    EXPECT_LT(d.y, 0.9f);
  }
  // The next frame renews the drops whose scattered age already exceeds their lifetime, four numbers each;
  // the one after renews none.
  int expired = 0;
  // The comparison adds 1 for each drop older than its life. The count has to be taken before the
  // next drawHud, which gives those drops a new start; the clock stays at 100, so no others expire
  // meanwhile.
  for (const LensDrop& d : lensDrops) expired += 100 - d.start > d.life;
  before = gameRng();
  nextFrame();
  drawHud();
  EXPECT_EQ(drawsSince(before), 4 * expired);
  before = gameRng();
  nextFrame();
  drawHud();
  EXPECT_EQ(drawsSince(before), 0);
  // A helmet camera or the snow theme shows none and takes none, even with every drop expired.
  race.realClock = 200;
  // `before` is not copied again from here on, so the zero below covers both hidden cases together
  // and the final count of 72 starts at the same point.
  race.cameraMode = 2;
  drawHud();
  race.cameraMode = 1;
  // The camera goes back to one that does show drops, so here the theme alone hides them.
  track.theme = 2;
  drawHud();
  EXPECT_EQ(drawsSince(before), 0);
  // Back on: every expired drop is renewed at once, with age 0.
  track.theme = 0;
  drawHud();
  EXPECT_EQ(drawsSince(before), 18 * 4);
  for (const LensDrop& d : lensDrops) EXPECT_EQ(d.start, 200);
}

// ---- Pause menu ----

TEST_F(RaceScreens, PauseMenuActions) {
  instantUi = true;  // every group in place
  race.paused = true;
  // RESUME (500u x 92u at 90u, 414u).
  click(300, 450);
  screenPause();
  EXPECT_FALSE(race.paused);
  endFrame();

  // REPLAY LAST 12 S needs 30 frames.
  race.paused = true;
  recordFrames(29);
  click(300, 626);
  screenPause();
  EXPECT_FALSE(race.replayViewing);
  endFrame();
  recordFrames(30, 7);
  click(300, 626);
  screenPause();
  EXPECT_TRUE(race.replayViewing);
  // replayTime counts from 0, while replayStart takes the time stamp of the first recorded frame;
  // starting the recording at 7 tells the two apart.
  EXPECT_EQ(race.replayTime, 0);
  EXPECT_EQ(race.replayStart, 7);
  EXPECT_EQ(race.replayShot, -1);
  race.replayViewing = false;
  endFrame();

  // PHOTO MODE and SETTINGS.
  click(300, 696);
  screenPause();
  EXPECT_TRUE(race.photoMode);
  // Switched off by hand, so that the next click meets a plain pause menu again.
  race.photoMode = false;
  endFrame();
  settingsFromPause = false;
  click(300, 766);
  screenPause();
  EXPECT_EQ(screen, ScreenSettings);
  EXPECT_TRUE(settingsFromPause);
  // The race has to stay paused behind the settings, since leaving them leads straight back to the
  // race screen.
  EXPECT_TRUE(race.paused);
  endFrame();

  // RESTART starts a countdown and unpauses.
  race.raceClock = 40;
  click(300, 556);
  screenPause();
  EXPECT_EQ(race.phase, PhaseCountdown);
  EXPECT_FALSE(race.paused);
  endFrame();
}

TEST_F(RaceScreens, QuitToMenuLandsOnCareerAfterACareerEvent) {
  instantUi = true;
  struct Case {
    int career;
    uint32_t screen;
  } cases[] = {{-1, ScreenMain}, {2, ScreenCareer}};
  for (const Case& c : cases) {
    RaceSpec spec;
    // Each pass needs a race of its own, because quitting in the pass before left the phase at
    // PhaseFrontEnd.
    start(spec, c.career);
    race.paused = true;
    click(300, 836);
    screenPause();
    EXPECT_EQ(screen, c.screen);
    EXPECT_EQ(race.phase, PhaseFrontEnd);
    EXPECT_FALSE(race.paused);
    endFrame();
  }
}

// ---- Race end ----

TEST(RaceEndShapes, EaseBackEndsAndOvershoots) {
  // An absolute tolerance is used at 0, where EXPECT_FLOAT_EQ would allow practically no rounding
  // error.
  EXPECT_NEAR(easeBack(0), 0, 1e-6f);
  EXPECT_FLOAT_EQ(easeBack(1), 1);
  EXPECT_NEAR(easeBack(-2), 0, 1e-6f);
  EXPECT_FLOAT_EQ(easeBack(7), 1);
  EXPECT_GT(easeBack(0.6f), 1);
  // Entry 0 only pads the table, so that a place counted from 1 can index it directly.
  const char* suffixes[] = {"th", "st", "nd", "rd", "th", "th", "th", "th", "th"};
  for (int p = 1; p <= 8; ++p) EXPECT_STREQ(placeSuffix(p), suffixes[p]) << p;
  EXPECT_STREQ(placeSuffix(-1), "th");
}

TEST_F(RaceScreens, CelebrationCardsFollowBestLapAndPrize) {
  // A best lap this large means that no lap was set, so it gets no card; the prize gets none
  // either, as it needs a career event.
  race.bestLap = 1e9f;
  race.careerEvent = -1;
  race.prizeWon = 500;
  EXPECT_EQ(celebrationCards().size(), 2u);
  race.bestLap = 61.5f;
  std::vector<StatCard> cards = celebrationCards();
  ASSERT_EQ(cards.size(), 3u);
  EXPECT_STREQ(cards[2].label, "BEST LAP");
  race.careerEvent = 1;
  race.prizeWon = 0;
  EXPECT_EQ(celebrationCards().size(), 3u);
  race.prizeWon = 1500;
  cards = celebrationCards();
  ASSERT_EQ(cards.size(), 4u);
  EXPECT_EQ(cards[3].value, "+$1,500");
  EXPECT_EQ(cards[3].colour, 0xFFC653u);
}

TEST_F(RaceScreens, ConfettiIsMadeAtTheStartOfEveryCelebration) {
  race.celebration = 0;
  std::mt19937 before = gameRng();
  screenCelebration();
  EXPECT_EQ(drawsSince(before), 180 * 11);
  before = gameRng();
  // The screen is called again and again while one celebration runs on, and none of these calls
  // may scatter the confetti anew.
  for (float c : {0.5f, 1.0f, 3.0f, 5.39f}) {
    race.celebration = c;
    nextFrame();
    screenCelebration();
  }
  EXPECT_EQ(drawsSince(before), 0);
  race.celebration = 0.01f;  // a new win
  nextFrame();
  screenCelebration();
  EXPECT_EQ(drawsSince(before), 180 * 11);
}

TEST_F(RaceScreens, CelebrationSkipsToTheSummaryOnlyAfterPointNineSeconds) {
  race.phase = PhaseFinished;
  race.resultsShown = false;
  race.resultsDelay = 4;
  race.celebration = 0.8f;
  // At 0.8 s the key is ignored and the delay stays at 4, so a key still being hit at the finish
  // line does not skip the celebration.
  keysPressed[VkReturn] = 1;
  drawFrontEnd(false, false, false);
  EXPECT_EQ(race.resultsDelay, 4);
  endFrame();
  race.celebration = 1.0f;
  keysPressed[VkReturn] = 1;
  drawFrontEnd(false, false, false);
  EXPECT_FLOAT_EQ(race.resultsDelay, 0.001f);
  EXPECT_FLOAT_EQ(race.celebration, 1.0f);  // the celebration is not started over
  // The skip leaves 0.001 s instead of showing the results itself; one update of 1/60 s, about
  // 0.017, runs that out and race.update sets resultsShown.
  race.update(1.0f / 60);
  EXPECT_TRUE(race.resultsShown);
}

TEST_F(RaceScreens, ResultsTitlesAndSubtitles) {
  // Put the player last of the field, then first.
  auto placeAt = [&](bool first) {
    // All rivals stand at 0, so +500 or -500 puts the player first or last whatever the size of
    // the field.
    for (Rider* r : race.active) r->dist = r == race.player ? (first ? 500.0f : -500.0f) : 0.0f;
  };
  uint32_t colour = 0;
  placeAt(true);
  EXPECT_EQ(resultsTitle(colour), "YOU WIN");
  EXPECT_EQ(colour, 0xFFC653u);
  placeAt(false);
  const int last = int(race.active.size());
  EXPECT_EQ(resultsTitle(colour), "FINISHED " + std::to_string(last) + "th");
  EXPECT_EQ(colour, 0xFFFFFFu);
  race.player->out = true;
  EXPECT_EQ(resultsTitle(colour), "ELIMINATED  \x7f  " + std::to_string(last) + "th");
  race.player->out = false;
  EXPECT_EQ(resultsSubtitle(), "Race");

  race.spec.mode = ModeStunt;
  race.player->points = 4321;
  race.settings.stunt[0] = 9000;
  EXPECT_EQ(resultsTitle(colour), "SCORE 4321");  // whatever the place
  EXPECT_EQ(colour, 0xFFC653u);
  EXPECT_EQ(resultsSubtitle(), "Stunt Arena  \x7f  best here 9000");

  race.spec.mode = ModeTimeAttack;
  race.bestLap = 75.25f;
  EXPECT_EQ(resultsTitle(colour), "BEST LAP 1:15.25");
  // A stored record of 0 means that none was set and shows as a dash; 74.5 s then reads 1:14.50.
  race.settings.lap[0] = 0;
  EXPECT_EQ(resultsSubtitle(), "Time Attack  \x7f  record -");
  race.settings.lap[0] = 74.5f;
  EXPECT_EQ(resultsSubtitle(), "Time Attack  \x7f  record 1:14.50");
}

TEST_F(RaceScreens, ResultsKeysAndButtons) {
  race.phase = PhaseFinished;
  race.resultsShown = true;
  // V right after a very short race does nothing; with 30 frames it starts the viewer.
  recordFrames(10);
  keysPressed['V'] = 1;
  screenResults();
  EXPECT_FALSE(race.replayViewing);
  endFrame();
  recordFrames(40);
  keysPressed['V'] = 1;
  screenResults();
  EXPECT_TRUE(race.replayViewing);
  race.replayViewing = false;
  endFrame();

  // Enter races again.
  screen = ScreenMain;
  keysPressed[VkReturn] = 1;
  screenResults();
  EXPECT_EQ(race.phase, PhaseCountdown);
  EXPECT_EQ(screen, ScreenRace);
  EXPECT_FALSE(race.resultsShown);
  endFrame();

  // The last button: MENU after a quick race (by a click), CAREER after a career event (by Escape).
  const float x = (1920 / u() - 900) / 2;
  race.phase = PhaseFinished;
  // The buttons lie below the table, which grows by 56 units for each rider, so the click position
  // has to be worked out from the standings.
  const float y = 220 + 56 * float(race.standings().size());
  click(x + 700, y + 80);
  screenResults();
  EXPECT_EQ(race.phase, PhaseFrontEnd);
  EXPECT_EQ(screen, ScreenMain);
  endFrame();

  start(RaceSpec(), 0);
  race.phase = PhaseFinished;
  keysPressed[VkEscape] = 1;
  screenResults();
  EXPECT_EQ(race.phase, PhaseFrontEnd);
  EXPECT_EQ(screen, ScreenCareer);
}

// ---- Replay and photo mode ----

TEST_F(RaceScreens, ReplayFrameProgressCameraAndDot) {
  EXPECT_STREQ(replayCameraName(-1), "Trackside");
  EXPECT_STREQ(replayCameraName(1), "Orbit");
  EXPECT_STREQ(replayCameraName(6), "Helicopter");
  EXPECT_STREQ(replayCameraName(7), "Wheel cam");

  recordFrames(91);  // 3 s
  race.replayTime = 0;
  EXPECT_FLOAT_EQ(replayProgress(), 0);
  race.replayTime = 1.5f;
  EXPECT_NEAR(replayProgress(), 0.5f, 1e-5f);
  race.replayTime = 3;
  EXPECT_FLOAT_EQ(replayProgress(), 1);
  recordFrames(1);
  race.replayTime = 0.25f;
  EXPECT_FLOAT_EQ(replayProgress(), 0.25f);  // fewer than two frames count as 1 s
  recordFrames(2);
  // Two frames with the same time span 0 s, which would mean a division by zero; the length counts
  // as 1 s, so 0.25 s again gives 0.25.
  race.replay[1].time = race.replay[0].time;
  EXPECT_FLOAT_EQ(replayProgress(), 0.25f);

  // The recording dot (16 quads) shows for the first 0.6 s of every second.
  race.realClock = 12.3f;
  replayHud();
  const size_t on = vertexCount();
  nextFrame();
  race.realClock = 12.7f;
  replayHud();
  EXPECT_EQ(on - vertexCount(), 16u * 6);
}

TEST_F(RaceScreens, EnterPhotoModeTakesTheRaceCamera) {
  gfx.exposure = 1.7f;
  gfx.camPos = {3, 4, 5};
  race.camFov = 70;
  // Eye and target coincide, so there is no direction to take angles from; yaw and pitch must
  // still come out as plain numbers, here -pi and 0.
  race.camEye = {1, 1, 1};
  race.camTarget = {1, 1, 1};
  photoHudHidden = true;
  enterPhotoMode();
  EXPECT_TRUE(race.photoMode);
  EXPECT_FALSE(photoHudHidden);
  EXPECT_FLOAT_EQ(race.photoExposure, 1.7f);
  // The position comes from gfx.camPos and not from race.camEye, which is (1, 1, 1) here; eye and
  // target only give the direction.
  EXPECT_FLOAT_EQ(race.photoPos.x, 3);
  EXPECT_FLOAT_EQ(race.photoFov, 70);
  EXPECT_FLOAT_EQ(race.photoYaw, -3.14159265f);
  EXPECT_FLOAT_EQ(race.photoPitch, 0);

  race.camTarget = {2, 2, 1};  // along +x and up at 45 degrees
  enterPhotoMode();
  EXPECT_NEAR(race.photoYaw, -1.5707963f, 1e-6f);
  EXPECT_NEAR(race.photoPitch, 0.7853982f, 1e-6f);
}

TEST(PhotoPath, NamedByLocalTimeInPicturesOrBesideTheProgram) {
  std::tm t{};
  // std::tm counts years from 1900 and months from 0, so 125 and 2 stand for March 2025.
  t.tm_year = 125;
  t.tm_mon = 2;
  t.tm_mday = 3;
  t.tm_hour = 14;
  t.tm_min = 5;
  t.tm_sec = 9;
  EXPECT_EQ(photoFileName(t), "photo_20250303_140509.bmp");

  namespace fs = std::filesystem;
  const char* oldPics = std::getenv("XDG_PICTURES_DIR");
  const char* oldHome = std::getenv("HOME");
  // The values are copied because later setenv and unsetenv calls may invalidate what getenv
  // returned; after that the old pointers are only tested for null.
  const std::string keepPics = oldPics ? oldPics : "", keepHome = oldHome ? oldHome : "";
  const fs::path tmp = fs::temp_directory_path() / ("qb_photo_" + std::to_string(::getpid()));
  fs::remove_all(tmp);
  ::setenv("XDG_PICTURES_DIR", (tmp / "Pics").c_str(), 1);  // not there yet
  fs::path p = photoPath();
  EXPECT_EQ(p.parent_path(), tmp / "Pics" / "Quillbrand");
  EXPECT_TRUE(fs::is_directory(p.parent_path()));
  EXPECT_EQ(p.filename().string().rfind("photo_", 0), 0u);
  EXPECT_EQ(p.extension(), ".bmp");
  EXPECT_EQ(p.filename().string().size(), std::string("photo_20250303_140509.bmp").size());

  ::unsetenv("XDG_PICTURES_DIR");
  ::unsetenv("HOME");
  p = photoPath();
  EXPECT_EQ(p.parent_path(), exeDir() / "photos");
  std::error_code ec;
  fs::remove(exeDir() / "photos", ec);  // only when empty
  // Both variables are unset at this point, so one that did not exist before the test is simply
  // left that way.
  if (oldPics) ::setenv("XDG_PICTURES_DIR", keepPics.c_str(), 1);
  if (oldHome) ::setenv("HOME", keepHome.c_str(), 1);
  fs::remove_all(tmp);
}
