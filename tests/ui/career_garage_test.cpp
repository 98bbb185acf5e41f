// The career list (open events, statuses, selection, starting an event) and the garage (bikes, colours, finishes,
// purchases and upgrades, each saved at once), driven by clicks and keys as a player would.
#include <unistd.h>

#include <cmath>
#include <filesystem>

#include "sim/track.h"
#include "ui/career_garage.h"
#include "ui/screens.h"
#include "ui_fixture.h"
#include "world/world.h"

namespace {

namespace fs = std::filesystem;

struct CareerGarage : UiKit {
  fs::path dir, savedProfile, savedDevice;

  void SetUp() override {
    UiKit::SetUp();
    race.settings = Settings();
    screen = ScreenCareer;
    careerRow = 0;
    toastText.clear();
    dir = fs::temp_directory_path() / ("qb_career_garage_" + std::to_string(getpid()));
    fs::create_directories(dir);
    savedProfile = profileSettingsPath;
    savedDevice = deviceSettingsPath;
    profileSettingsPath = dir / "rider.txt";
    deviceSettingsPath.clear();
  }
  void TearDown() override {
    profileSettingsPath = savedProfile;
    deviceSettingsPath = savedDevice;
    std::error_code ec;
    fs::remove_all(dir, ec);
    UiKit::TearDown();
  }

  // One frame of `draw` with a click at (x, y) in layout units.
  void click(void (*draw)(), float x, float y) {
    moveTo(x * u(), y * u());
    mouseClicked = mouseDown = true;
    draw();
    nextFrame();
    mouseDown = false;
    moveTo(-100, -100);
  }
  // One frame of `draw` with these keys pressed and the mouse away from every widget.
  void press(void (*draw)(), std::initializer_list<int> keys) {
    moveTo(-100, -100);
    for (int k : keys) keysPressed[k] = 1;
    draw();
    for (int k : keys) keysPressed[k] = 0;
    nextFrame();
  }
  // The record as it was last written to the progress file.
  Settings saved() {
    Settings s;
    s.money = -1;  // a file that was never written shows up as this
    loadSettingsFile(s, profileSettingsPath);
    return s;
  }
  float x0() const { return (float(gfx.width) / u() - 1300) / 2; }  // the career panel's left edge, in units
};

// ---- Career ----

TEST(CareerText, GoalAndConditionsOfAnEvent) {
  auto ev = [](int mode, int goal) { return CareerEvent{"", "", mode, 0, 0, false, 1, 0, 0, goal}; };
  struct {
    CareerEvent e;
    const char* text;
  } cases[] = {
      {ev(ModeStunt, 15000), "Goal: score 15000 points"},
      {ev(ModeTimeAttack, 50), "Goal: a lap under 0:50.00"},
      {ev(ModeTimeAttack, 95), "Goal: a lap under 1:35.00"},
      {ev(ModeRace, 1), "Goal: Win"},
      {ev(ModeElimination, 2), "Goal: Top 2"},
      {ev(ModeRace, 3), "Goal: Podium (top 3)"},
      {ev(ModeLastRider, 7), "Goal: Podium (top 3)"},
      {ev(ModeRace, 0), "Goal: Win"},
      {ev(ModeRace, -4), "Goal: Win"},
  };
  for (auto& c : cases) EXPECT_EQ(careerGoalText(c.e), c.text) << c.e.mode << " " << c.e.goal;
  // By event index, as the race summary asks for it; an index outside the table gives nothing.
  EXPECT_EQ(careerGoalText(4), "Goal: score 15000 points");
  EXPECT_EQ(careerGoalText(6), "Goal: a lap under 0:50.00");
  EXPECT_EQ(careerGoalText(-1), "");
  EXPECT_EQ(careerGoalText(kCareerEvents), "");

  EXPECT_EQ(careerConditionsText(careerTable[0]), "Race  \x7f  Davezazur Ezizadi  \x7f  Day");
  EXPECT_EQ(careerConditionsText(careerTable[7]), "Race  \x7f  Davezazur Ezizadi  \x7f  Night  \x7f  Blizzard");
  EXPECT_EQ(careerConditionsText(careerTable[4]), "Stunt Arena  \x7f  Davezazur Ezizadi  \x7f  Golden hour");
}

TEST_F(CareerGarage, EventsOpenOneAfterAnotherAndShowTheirResult) {
  const char* fresh[kCareerEvents] = {"$1,500", "LOCKED", "LOCKED", "LOCKED", "LOCKED", "LOCKED", "LOCKED", "LOCKED"};
  for (int i = 0; i < kCareerEvents; ++i) EXPECT_EQ(careerStatusText(race.settings, i), fresh[i]) << i;

  // Each row looks only at the row before it: a result further on keeps its successor open without the rest.
  const int ev[kCareerEvents] = {2, 0, 0, 1, 1, 5, 1, 0};
  std::copy(ev, ev + kCareerEvents, race.settings.ev);
  const char* status[kCareerEvents] = {"BEST 2nd", "$2,000", "LOCKED", "LOCKED", "DONE", "BEST 5th", "DONE", "$6,000"};
  for (int i = 0; i < kCareerEvents; ++i) {
    EXPECT_EQ(careerStatusText(race.settings, i), status[i]) << i;
    EXPECT_EQ(careerEventOpen(race.settings, i), std::string(status[i]) != "LOCKED") << i;
  }
  race.settings.ev[0] = 1;
  race.settings.ev[2] = 3;
  EXPECT_EQ(careerStatusText(race.settings, 0), "BEST 1st");
  EXPECT_EQ(careerStatusText(race.settings, 2), "LOCKED");  // a result does not open its own row
  race.settings.ev[1] = 11;
  EXPECT_EQ(careerStatusText(race.settings, 2), "BEST 3rd");
  EXPECT_EQ(careerStatusText(race.settings, 1), "BEST 11th");
  EXPECT_EQ(careerStatusText(race.settings, -1), "LOCKED");
  EXPECT_EQ(careerStatusText(race.settings, kCareerEvents), "LOCKED");
}

TEST_F(CareerGarage, KeysMoveTheSelectionWithinTheList) {
  struct {
    int from;
    std::initializer_list<int> keys;
    int to;
  } cases[] = {
      {2, {VkDown}, 3}, {2, {'S'}, 3}, {2, {VkUp}, 1}, {2, {'W'}, 1},
      {7, {VkDown}, 7}, {0, {VkUp}, 0},
      {3, {VkDown, VkUp}, 3}, {0, {'S', 'W'}, 0},
      {7, {VkDown, VkUp}, 6},  // Down is applied and clamped first
  };
  for (auto& c : cases) {
    careerRow = c.from;
    press(screenCareer, c.keys);
    EXPECT_EQ(careerRow, c.to) << c.from;
  }
}

TEST_F(CareerGarage, AClickSelectsAnyRowOverItsWholePitch) {
  for (int h : {1080, 720}) {
    window(h * 16 / 9, h);
    careerRow = 0;
    click(screenCareer, x0() + 40, 150 + 72 * 5 + 68);  // locked row 6, in the 8u gap below its fill
    EXPECT_EQ(careerRow, 5) << h;
    click(screenCareer, x0() + 1265, 150 + 72 * 2);
    EXPECT_EQ(careerRow, 2) << h;
    click(screenCareer, x0() + 20, 150 + 72 * 4 + 10);  // left of the rows
    click(screenCareer, x0() + 40, 150 + 72 * 8 + 1);   // below the last row
    EXPECT_EQ(careerRow, 2) << h;
    EXPECT_EQ(screen, ScreenCareer);
  }
}

TEST_F(CareerGarage, BikeLineNamesTheBikeAndItsUpgradesOrWhereToBuyIt) {
  Settings& s = race.settings;
  s.bike = 2;
  s.owned = 1 | 4;
  s.upg[2][0] = 1;
  s.upg[2][1] = 2;
  s.upg[2][2] = 3;
  EXPECT_EQ(careerBikeLine(s), "Riding the Brute 1290  \x7f  Engine 1  Turbo 2  Chassis 3");
  s.bike = 1;
  EXPECT_EQ(careerBikeLine(s), "You don't own the Vortex GT-R. Buy it in the garage, or pick a bike you own.");
}

TEST_F(CareerGarage, StartActsOnlyOnAnOpenEventWithAnOwnedBike) {
  const float startX = x0() + 60, startY = 980;
  race.careerEvent = -1;
  // A locked event: nothing at all, by click or by Enter.
  careerRow = 3;
  click(screenCareer, startX, startY);
  press(screenCareer, {VkReturn});
  EXPECT_EQ(screen, ScreenCareer);
  EXPECT_EQ(toastText, "");
  // An open event on a bike that is not owned: the toast, and no race.
  careerRow = 0;
  race.settings.bike = 1;
  click(screenCareer, startX, startY);
  EXPECT_EQ(toastText, "Buy this bike in the garage first");
  EXPECT_EQ(screen, ScreenCareer);
  EXPECT_EQ(race.careerEvent, -1);
}

TEST_F(CareerGarage, EnterStartsTheSelectedEventWithItsSetUp) {
  // The track is built already, so starting does not build the world.
  buildTrack(0);
  placePickups();
  builtTrackId = 0;
  race.createRiders();
  race.settings.ev[0] = 3;
  race.settings.bike = 4;
  race.settings.owned = 1 | 16;
  careerRow = 1;
  press(screenCareer, {VkReturn, VkEscape});  // BACK in the same frame must not pull the race back to the menu
  EXPECT_EQ(screen, ScreenRace);
  EXPECT_EQ(race.careerEvent, 1);
  EXPECT_EQ(race.phase, PhaseCountdown);
  const CareerEvent& e = careerTable[1];
  EXPECT_EQ(race.spec.mode, e.mode);
  EXPECT_EQ(race.spec.track, e.track);
  EXPECT_EQ(race.spec.timeOfDay, e.timeOfDay);
  EXPECT_EQ(race.spec.snow, e.snow);
  EXPECT_EQ(race.spec.laps, e.laps);
  EXPECT_EQ(race.spec.rivals, e.rivals);
  EXPECT_TRUE(race.spec.items);
  EXPECT_EQ(careerRow, 1);  // kept for the way back

  race.reset();
  race.phase = PhaseFrontEnd;
  race.careerEvent = -1;
  screen = ScreenCareer;
}

TEST_F(CareerGarage, CareerButtonsAndEscapeChangeScreens) {
  click(screenCareer, x0() + 370, 980);
  EXPECT_EQ(screen, ScreenGarage);
  screen = ScreenCareer;
  click(screenCareer, x0() + 630, 980);
  EXPECT_EQ(screen, ScreenMain);
  screen = ScreenCareer;
  press(screenCareer, {VkEscape});
  EXPECT_EQ(screen, ScreenMain);
}

// ---- Garage ----

TEST(GarageStats, BarsAreClampedToASliverAndTheFullTrack) {
  EXPECT_NEAR(garageStatFill(bikeTable[1], 0), 0.92f, 1e-5f);         // Vortex top speed 83
  EXPECT_NEAR(garageStatFill(bikeTable[3], 1), 12.0f / 13, 1e-5f);    // Mojave acceleration 32
  EXPECT_NEAR(garageStatFill(bikeTable[3], 3), 0.65f / 0.7f, 1e-5f);  // Mojave trick rate 1.35
  BikeSpec low{'S', "", "", 40, 10, 0.2f, 0.1f, ""}, high{'S', "", "", 200, 60, 3, 3, ""};
  BikeSpec nan{'S', "", "", NAN, NAN, NAN, NAN, ""};
  for (int k = 0; k < 4; ++k) {
    EXPECT_FLOAT_EQ(garageStatFill(low, k), 0.05f) << k;
    EXPECT_FLOAT_EQ(garageStatFill(high, k), 1.0f) << k;
    EXPECT_FLOAT_EQ(garageStatFill(nan, k), 0.05f) << k;
  }
}

TEST_F(CareerGarage, BikeArrowsAndKeysWrapAroundAndSave) {
  race.createRiders();
  screen = ScreenGarage;
  race.settings.bike = 4;
  click(screenGarage, 740, 170);  // ">"
  EXPECT_EQ(race.settings.bike, 0);
  click(screenGarage, 100, 170);  // "<"
  EXPECT_EQ(race.settings.bike, 4);
  EXPECT_EQ(race.player->bike, &bikeTable[4]);
  EXPECT_EQ(saved().bike, 4);
  press(screenGarage, {'D'});
  EXPECT_EQ(race.settings.bike, 0);
  press(screenGarage, {VkLeft});
  press(screenGarage, {'A'});
  EXPECT_EQ(race.settings.bike, 3);
  press(screenGarage, {VkRight, 'A'});  // both act: back where it was
  EXPECT_EQ(race.settings.bike, 3);
  EXPECT_EQ(saved().bike, 3);
  EXPECT_EQ(race.player->bike, &bikeTable[3]);
  EXPECT_EQ(race.settings.owned, 1u);  // choosing a bike does not buy it
  EXPECT_EQ(screen, ScreenGarage);
}

TEST_F(CareerGarage, BuyingABikeNeedsThePriceAndCanSpendItAll) {
  window(1280, 720);
  screen = ScreenGarage;
  race.settings.bike = 1;
  race.settings.money = 8999;
  click(screenGarage, 900, 210);
  EXPECT_EQ(toastText, "Not enough money: win career events");
  EXPECT_EQ(race.settings.money, 8999);
  EXPECT_EQ(race.settings.owned, 1u);

  race.settings.money = 9000;
  click(screenGarage, 900, 210);
  EXPECT_EQ(toastText, "The Vortex GT-R is yours");
  EXPECT_EQ(race.settings.money, 0);
  EXPECT_EQ(race.settings.owned, 3u);
  Settings s = saved();
  EXPECT_EQ(s.money, 0);
  EXPECT_EQ(s.owned, 3u);
  // Owned now: the same spot is the ENGINE row's text, no longer a button.
  toastText.clear();
  click(screenGarage, 900, 210);
  EXPECT_EQ(toastText, "");
  EXPECT_EQ(race.settings.money, 0);
}

TEST_F(CareerGarage, FinishesAreSelectedOrBoughtFirst) {
  screen = ScreenGarage;
  auto finishAt = [](int i) { return 70.0f + 132.0f * float(i) + 60; };
  // Owned by default and free: selected without a toast.
  click(screenGarage, finishAt(1), 915);
  EXPECT_EQ(race.settings.finish, 1);
  EXPECT_EQ(toastText, "");
  EXPECT_EQ(saved().finish, 1);
  // Short by one dollar: only the toast.
  race.settings.money = 3999;
  click(screenGarage, finishAt(4), 915);
  EXPECT_EQ(toastText, "Not enough money: win career events");
  EXPECT_EQ(race.settings.finish, 1);
  EXPECT_EQ(race.settings.finOwned, 3u);
  EXPECT_EQ(race.settings.money, 3999);
  // Exactly the price: bought, selected and saved.
  race.settings.money = 1500;
  click(screenGarage, finishAt(2), 915);
  EXPECT_EQ(toastText, "Unlocked the Pearl finish");
  EXPECT_EQ(race.settings.finish, 2);
  EXPECT_EQ(race.settings.money, 0);
  Settings s = saved();
  EXPECT_EQ(s.finOwned, 7u);
  EXPECT_EQ(s.money, 0);
  EXPECT_EQ(s.finish, 2);
  // A free finish that is not owned is bought for nothing.
  race.settings.finOwned = 1;
  click(screenGarage, finishAt(1), 915);
  EXPECT_EQ(toastText, "Unlocked the Metallic finish");
  EXPECT_EQ(race.settings.finOwned, 3u);
  EXPECT_EQ(race.settings.finish, 1);
}

TEST_F(CareerGarage, UpgradesRiseLevelByLevelUpToMax) {
  screen = ScreenGarage;
  race.settings.money = 1200 + 2500;
  const float engine = 180 + 20, turbo = 290 + 20;
  click(screenGarage, 1200, engine);
  EXPECT_EQ(race.settings.upg[0][0], 1);
  EXPECT_EQ(race.settings.money, 2500);
  click(screenGarage, 1200, engine);
  EXPECT_EQ(race.settings.upg[0][0], 2);
  EXPECT_EQ(race.settings.money, 0);
  EXPECT_EQ(toastText, "");  // no toast for an upgrade
  Settings s = saved();
  EXPECT_EQ(s.upg[0][0], 2);
  EXPECT_EQ(s.money, 0);
  click(screenGarage, 1200, engine);  // the third level costs 4500
  EXPECT_EQ(toastText, "Not enough money: win career events");
  EXPECT_EQ(race.settings.upg[0][0], 2);

  // At the top level the row shows MAX and no button; a record past it is treated as the top.
  race.settings.money = 10000;
  race.settings.upg[0][1] = 3;
  race.settings.upg[0][2] = 9;
  toastText.clear();
  click(screenGarage, 1200, turbo);
  click(screenGarage, 1200, 400 + 20);
  EXPECT_EQ(race.settings.upg[0][1], 3);
  EXPECT_EQ(race.settings.upg[0][2], 9);
  EXPECT_EQ(race.settings.money, 10000);

  // A bike that is not owned has no upgrade rows.
  race.settings.bike = 2;
  click(screenGarage, 1200, turbo);
  EXPECT_EQ(race.settings.upg[2][1], 0);
  EXPECT_EQ(race.settings.money, 10000);
}

TEST_F(CareerGarage, SwatchesPaintTheRiderAndSave) {
  race.createRiders();
  screen = ScreenGarage;
  click(screenGarage, 70 + 42 * 3 + 17, 470 + 32 + 17);  // PAINT, fourth swatch
  EXPECT_EQ(race.settings.paint, 0x27B85Au);
  EXPECT_EQ(race.player->colour, 0x27B85Au);
  click(screenGarage, 70 + 42 * 12 + 1, 774 + 32 + 33);  // HELMET, thirteenth swatch, its corners
  EXPECT_EQ(race.settings.helmet, 0x151216u);
  Settings s = saved();
  EXPECT_EQ(s.paint, 0x27B85Au);
  EXPECT_EQ(s.helmet, 0x151216u);
  // The gap between two swatches and the label are not swatches.
  click(screenGarage, 70 + 42 * 5 + 38, 546 + 32 + 17);
  click(screenGarage, 80, 546 + 10);
  EXPECT_EQ(race.settings.accent, Settings().accent);
  // A colour from outside the palette stays until a swatch is clicked.
  race.settings.suit = 0x123456;
  screenGarage();
  nextFrame();
  EXPECT_EQ(race.settings.suit, 0x123456u);
}

TEST_F(CareerGarage, AFailedSaveIsReportedAndTheChangeKept) {
  screen = ScreenGarage;
  profileSettingsPath = dir / "missing" / "folder" / "rider.txt";
  click(screenGarage, 70 + 17, 470 + 32 + 17);
  EXPECT_EQ(race.settings.paint, 0xD8102Au);
  race.settings.paint = 0;
  click(screenGarage, 70 + 17, 470 + 32 + 17);
  EXPECT_EQ(race.settings.paint, 0xD8102Au);
  EXPECT_FALSE(toastText.empty());
  EXPECT_FALSE(fs::exists(profileSettingsPath));
}

TEST_F(CareerGarage, GarageButtonsAndKeysChangeScreens) {
  struct {
    float x, y;
    int key;
    uint32_t to;
  } cases[] = {{100, 980, 0, ScreenQuick}, {0, 0, VkReturn, ScreenQuick}, {400, 980, 0, ScreenMain},
               {0, 0, VkEscape, ScreenMain}};
  for (auto& c : cases) {
    screen = ScreenGarage;
    if (c.key)
      press(screenGarage, {c.key});
    else
      click(screenGarage, c.x, c.y);
    EXPECT_EQ(screen, c.to) << c.x << " " << c.key;
  }
}

TEST_F(CareerGarage, ARecordOutOfRangeNeitherCrashesNorGoesNegative) {
  Settings& s = race.settings;
  s.bike = 9;
  s.finish = -3;
  s.money = -5;
  for (auto& b : s.upg)
    for (int& l : b) l = -2;
  careerRow = 40;
  screen = ScreenCareer;
  screenCareer();
  nextFrame();
  EXPECT_EQ(careerRow, 7);
  screen = ScreenGarage;
  screenGarage();
  nextFrame();
  click(screenGarage, 900, 210);  // BUY the bike the index stands for (the last)
  EXPECT_EQ(toastText, "Not enough money: win career events");
  EXPECT_EQ(s.money, -5);
  s.owned = 0x1F;
  s.money = 1200;
  click(screenGarage, 1200, 200);  // an upgrade level below 0 buys the first level
  EXPECT_EQ(s.upg[4][0], 1);
  EXPECT_EQ(s.money, 0);
  press(screenGarage, {'D'});
  EXPECT_EQ(s.bike, 0);
}

}  // namespace
