// The account screen, the text field, the main menu and the quick-race set-up: keys and clicks change the right
// state, profiles are created, signed into and signed out of on disk, settings are saved, screens change.
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>

#include <unistd.h>

#include "app/profiles.h"
#include "app/settings.h"
#include "core/rng.h"
#include "online/net.h"
#include "sim/track.h"
#include "ui/menus.h"
#include "ui/screen_settings.h"
#include "ui/screens.h"
#include "ui_fixture.h"

namespace {

// Reads the file byte for byte. A file that can't be opened gives an empty string, so a caller
// searching it for a setting fails its check instead of crashing.
std::string readFile(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Fresh menus over a temporary profile folder, on the built winter circuit with its riders; every global the
// screens write is put back afterwards.
struct Menus : UiKit {
  std::filesystem::path dir;
  // Owned by the fixture; race.audio only borrows the pointer between SetUp and TearDown.
  std::unique_ptr<Audio> sink = std::make_unique<Audio>();
  // The saved copies are taken by member initialisers, which run when the fixture is constructed
  // and so before SetUp overwrites the globals. A global newly changed in SetUp needs its copy
  // here and its restore in TearDown.
  std::mt19937 savedRng = gameRng();
  std::filesystem::path savedProfileDir = profileDir, savedProfilePath = profileSettingsPath,
                        savedDevicePath = deviceSettingsPath, savedLegacy = legacySettingsPath;
  std::vector<CtrlPoint> savedPoints = track.customPoints;
  bool savedOnline = onlineEnabled;
  uint32_t savedIterations = profileHashIterations;

  void SetUp() override {
    UiKit::SetUp();
    // The process id keeps test processes that run at the same time out of each other's folder.
    dir = std::filesystem::temp_directory_path() / ("qb_menus_" + std::to_string(::getpid()));
    // An earlier process with the same id may have left files here if it died before TearDown; an
    // old account file would make a creation test meet a taken name.
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    profileDir = dir;
    // Tests rely on this path starting empty: a refused sign-in is recognised by it still being
    // empty afterwards.
    profileSettingsPath.clear();
    deviceSettingsPath.clear();
    legacySettingsPath.clear();
    profileHashIterations = 1000;
    onlineEnabled = false;
    playOffline = resuming = signedIn = false;
    pendingMessage.clear();
    running = true;
    screen = ScreenMain;
    signInForm.active = true;
    signInForm.createMode = false;
    signInForm.focus = 0;
    signInForm.name.clear();
    wipePasswords(signInForm);
    signInForm.message.clear();
    profileName.clear();
    // A fixed seed makes the random draws during set-up repeat from run to run.
    gameRng() = std::mt19937(1234567);
    // The settings are reset before the riders are created, so that nothing a previous test left
    // in them is in place when race.player is made.
    race.settings = Settings();
    race.audio = sink.get();
    race.gfx = nullptr;
    race.createRiders();
    buildTrack(0);
    placePickups();
    track.customPoints.clear();
  }
  void TearDown() override {
    // An online form's submit starts a connection: its thread is stopped and joined here, not left to run into the
    // process's exit.
    net.close();
    // Comes after the connection thread has been joined, so that thread is no longer running when
    // the folder goes.
    std::filesystem::remove_all(dir);
    profileDir = savedProfileDir;
    profileSettingsPath = savedProfilePath;
    deviceSettingsPath = savedDevicePath;
    legacySettingsPath = savedLegacy;
    track.customPoints = savedPoints;
    onlineEnabled = savedOnline;
    profileHashIterations = savedIterations;
    playOffline = resuming = signedIn = false;
    running = true;
    screen = ScreenMain;
    signInForm.active = true;
    profileName.clear();
    // textFocus holds the address of the string being edited, which may belong to a finished test,
    // so it must not outlive that test.
    textFocus = nullptr;
    // sink is destroyed with the fixture, after TearDown returns; clearing the pointer first keeps
    // race from holding a dangling one.
    race.audio = nullptr;
    gameRng() = savedRng;
    settingsFromPause = false;
    // The base fixture is torn down last, in the reverse of SetUp, where it goes first.
    UiKit::TearDown();
  }

  // One frame of a screen with the mouse at (xu, yu) in layout units, optionally clicking, with keys pressed.
  void frame(void (*draw)(), float xu = -100, float yu = -100, bool click = false, std::initializer_list<int> keys = {}) {
    // Positions are given in layout units and scaled by u(), so the tests' coordinates do not
    // depend on the window size.
    moveTo(xu * u(), yu * u());
    mouseClicked = click;
    // The button counts as held only in the clicking frame; the next call without a click releases
    // it.
    mouseDown = click;
    for (int k : keys) keysPressed[k] = 1;
    draw();
    nextFrame();
    // A key press lasts exactly one frame. keysHeld is not cleared here, so a test that holds
    // Shift must release it itself.
    std::memset(keysPressed, 0, sizeof keysPressed);
  }
  // The mouse is parked outside the layout so that only the key can cause the change being tested.
  void press(void (*draw)(), int key) { frame(draw, -100, -100, false, {key}); }
  // Fills in the form as if it had been typed. The confirmation matches the password when
  // creating, so a refusal never comes from a mismatch. The message and the active flag are left
  // as they were.
  void form(bool create, const std::string& name, const std::string& pass, int focus) {
    signInForm.createMode = create;
    signInForm.name = name;
    signInForm.password = pass;
    signInForm.confirm = create ? pass : "";
    signInForm.focus = focus;
  }
};

using Account = Menus;
using MainMenu = Menus;
using QuickRace = Menus;

}  // namespace

// ---- Account screen ----

TEST_F(Account, TabWalksTheFieldsAndShiftStepsBackOnlyWhenCreating) {
  // Creating cycles through three fields, so Shift changes the direction: from 0, Tab goes to 1
  // and Shift+Tab to 2. Signing in has two fields, where forward and back land on the same one.
  struct Case {
    bool create, shift;
    int from, to;
  } cases[] = {
      {true, false, 0, 1}, {true, false, 1, 2}, {true, false, 2, 0},  // name, password, confirmation, name
      {true, true, 0, 2},  {true, true, 2, 1},  {true, true, 1, 0},
      {false, false, 0, 1}, {false, false, 1, 0}, {false, true, 0, 1}, {false, true, 1, 0},
  };
  for (const Case& c : cases) {
    form(c.create, "", "", c.from);
    keysHeld[VkShift] = c.shift;
    press(screenAccount, VkTab);
    EXPECT_EQ(signInForm.focus, c.to) << c.create << c.shift << c.from;
  }
  keysHeld[VkShift] = 0;
  // A click on a field and a Tab in the same frame: the click wins.
  form(true, "", "", 0);
  // The fields start at 353 and are 119 apart, so y = 611 is 20 units into the third one. Tab
  // alone would move the focus from 0 to 1, so ending on 2 shows that the click decided.
  frame(screenAccount, 100, 353 + 119 * 2 + 20, true, {VkTab});
  EXPECT_EQ(signInForm.focus, 2);
}

TEST_F(Account, CreatingAProfileThenSigningInMakesItCurrent) {
  {
    // The settings file exists before the account does: creating the account must leave it alone
    // and signing in must load it. The temporary stream is closed at the end of this statement, so
    // the text is on disk before any screen reads it.
    std::ofstream(dir / "rider_Nova.txt") << "money 1234\nlaps 2\n";
  }
  form(true, "Nova", "secret1", 0);
  press(screenAccount, VkReturn);  // name -> password
  EXPECT_EQ(signInForm.focus, 1);
  press(screenAccount, VkReturn);  // password -> confirmation
  EXPECT_EQ(signInForm.focus, 2);
  press(screenAccount, VkReturn);  // submits
  // Creating does not sign the rider in. The form changes to sign-in mode with the name kept and
  // the password wiped, which is why the focus goes to the password and the second half only has
  // to set that.
  EXPECT_EQ(signInForm.message, "Account created. Sign in to ride.");
  EXPECT_FALSE(signInForm.createMode);
  EXPECT_EQ(signInForm.focus, 1);
  EXPECT_TRUE(signInForm.password.empty());
  EXPECT_TRUE(signInForm.active);
  EXPECT_EQ(std::filesystem::file_size(dir / "rider_Nova.qb1"), 48u);

  // Starts from another screen so that the last check proves that signing in itself leads to the
  // main menu.
  screen = ScreenQuick;
  signInForm.password = "secret1";
  press(screenAccount, VkReturn);  // the password is the last field of the sign-in form
  EXPECT_FALSE(signInForm.active);
  EXPECT_EQ(profileName, "Nova");
  EXPECT_EQ(profileSettingsPath, dir / "rider_Nova.txt");
  EXPECT_EQ(race.ghostDir, dir / "rider_Nova");
  EXPECT_TRUE(std::filesystem::is_directory(dir / "rider_Nova"));
  EXPECT_EQ(race.settings.money, 1234);
  EXPECT_EQ(race.settings.laps, 2);
  ASSERT_NE(race.player, nullptr);
  EXPECT_EQ(race.player->name, "Nova");
  EXPECT_EQ(screen, uint32_t(ScreenMain));
}

TEST_F(Account, FailuresOnlySetTheMessage) {
  // Creates the account that the cases below run into; its bytes are kept to show that no refused
  // attempt rewrites them.
  form(true, "Nova", "secret1", 2);
  press(screenAccount, VkReturn);
  const std::string stored = readFile(dir / "rider_Nova.qb1");

  // A wrong password and an unknown name give the same message, so the form does not tell which
  // names exist. "short" has five characters, one under the minimum.
  struct Case {
    bool create;
    std::string name, pass, message;
  } cases[] = {
      {false, "Nova", "wrong12", "Check your username and password."},
      {false, "Nobody", "secret1", "Check your username and password."},
      {false, "No va", "secret1", "Use letters, numbers, _ or - in your name."},
      {true, "Nova", "secret1", "Name taken. Try signing in."},
      {true, "Other", "short", "Use at least 6 characters."},
  };
  for (const Case& c : cases) {
    form(c.create, c.name, c.pass, c.create ? 2 : 1);
    // The primary button submits as Enter on the last field does.
    const float by = c.create ? 727 : 608;
    // The button sits 119 units lower when creating, the height of the extra confirmation field:
    // 608 + 119 = 727.
    frame(screenAccount, 100, by + 30, true);
    EXPECT_EQ(signInForm.message, c.message) << c.name;
    EXPECT_TRUE(signInForm.active);
    EXPECT_TRUE(signInForm.password.empty());
    EXPECT_TRUE(profileSettingsPath.empty());
  }
  // The refused "Nova" creation must not replace the existing account, and the too-short password
  // must not leave a file behind.
  EXPECT_EQ(readFile(dir / "rider_Nova.qb1"), stored);
  EXPECT_FALSE(std::filesystem::exists(dir / "rider_Other.qb1"));
}

TEST_F(Account, ModeToggleKeepsTheNameAndWipesThePasswords) {
  form(false, "Nova", "secret1", 1);
  signInForm.message = "Check your username and password.";
  // The toggle lies 82 units below the primary button and the click is 20 units inside it: y = 710
  // here, and 829 once the third field has pushed it down.
  frame(screenAccount, 100, 608 + 82 + 20, true);  // NEW RIDER?   CREATE ACCOUNT
  EXPECT_TRUE(signInForm.createMode);
  EXPECT_EQ(signInForm.focus, 0);
  EXPECT_EQ(signInForm.name, "Nova");
  EXPECT_TRUE(signInForm.password.empty());
  EXPECT_TRUE(signInForm.message.empty());
  frame(screenAccount, 100, 727 + 82 + 20, true);  // ALREADY REGISTERED?   SIGN IN, below three fields
  EXPECT_FALSE(signInForm.createMode);
}

TEST_F(Account, OnlineAndLocalFormsSwitchOnlyWhenOnlineIsOffered) {
  // With playOffline still false from SetUp, this selects the online form.
  onlineEnabled = true;
  form(true, "Nova", "secret1", 2);
  signInForm.message = "Connecting...";
  // The online form sends nothing to the local profiles.
  press(screenAccount, VkReturn);
  EXPECT_FALSE(std::filesystem::exists(dir / "rider_Nova.qb1"));
  EXPECT_TRUE(signInForm.active);

  // Switching forms keeps the mode and the name but clears both passwords, the message and the
  // focus, so a password typed for one kind of account is not carried over to the other.
  frame(screenAccount, 300, 1000, true);  // PLAY OFFLINE
  EXPECT_TRUE(playOffline);
  EXPECT_TRUE(signInForm.createMode);
  EXPECT_EQ(signInForm.name, "Nova");
  EXPECT_TRUE(signInForm.password.empty());
  EXPECT_TRUE(signInForm.confirm.empty());
  EXPECT_TRUE(signInForm.message.empty());
  EXPECT_EQ(signInForm.focus, 0);

  // The same spot now holds the opposite button, so a second click switches back.
  frame(screenAccount, 300, 1000, true);  // SIGN IN ONLINE
  EXPECT_FALSE(playOffline);

  onlineEnabled = false;
  frame(screenAccount, 300, 1000, true);  // no button there
  EXPECT_FALSE(playOffline);
}

TEST_F(Account, EscapeEndsTheProgramAndAnotherAccountLeavesTheResumePage) {
  onlineEnabled = true;
  resuming = true;
  signInForm.name = "Nova";
  signInForm.createMode = true;
  signInForm.message = "Signing in as Nova...";
  frame(screenAccount, 100, 440, true);  // USE ANOTHER ACCOUNT
  EXPECT_FALSE(resuming);
  EXPECT_TRUE(signInForm.name.empty());
  EXPECT_TRUE(signInForm.message.empty());
  EXPECT_FALSE(signInForm.createMode);
  EXPECT_TRUE(running);

  // Escape has to work both on the resume page and on the ordinary form; running is set again each
  // time because the previous pass cleared it.
  for (bool resume : {true, false}) {
    resuming = resume;
    running = true;
    press(screenAccount, VkEscape);
    EXPECT_FALSE(running) << resume;
    EXPECT_TRUE(signInForm.name.empty()) << "Escape types nothing";
  }
}

TEST(AccountText, PasswordsShowAtMostTwentyOneStars) {
  // The mask follows the length up to 21 and then stays there, so 22, 30 and 96 characters look
  // alike. The first pair is spelled out because the element type of the list is deduced from it.
  for (auto [len, stars] : {std::pair{0, 0}, {1, 1}, {21, 21}, {22, 21}, {30, 21}, {96, 21}})
    EXPECT_EQ(passwordMask(std::string(size_t(len), 'x')), std::string(size_t(stars), '*')) << len;
}

// ---- Text field ----

TEST_F(UiKit, TextFieldTakesTheFocusOnClickAndReportsEnterOnlyWhenFocused) {
  std::string a, b;
  textFocus = nullptr;
  // Zeroed so that the 16 checked below can only have been set by the click that takes the focus.
  textMaxLen = 0;
  // Draws both fields for one frame and returns what each reported. textFieldSeen is cleared
  // before drawing, so afterwards it tells whether a focused field was drawn in this very frame.
  auto both = [&](float mx, float my, bool click, bool enter) {
    moveTo(mx, my);
    mouseClicked = click;
    keysPressed[VkReturn] = enter;
    textFieldSeen = false;
    bool ra = textField(100, 100, 300, 50, a, "Name");
    bool rb = textField(100, 200, 300, 50, b, "Code");
    keysPressed[VkReturn] = 0;
    nextFrame();
    return std::pair{ra, rb};
  };
  EXPECT_EQ(both(150, 120, false, true), std::pair(false, false));  // hovering is not focusing
  EXPECT_EQ(textFocus, nullptr);
  EXPECT_FALSE(textFieldSeen);
  both(150, 120, true, false);
  EXPECT_EQ(textFocus, &a);
  EXPECT_EQ(textMaxLen, 16);
  both(900, 900, true, false);  // a click elsewhere keeps the focus
  EXPECT_EQ(textFocus, &a);
  EXPECT_TRUE(textFieldSeen);
  // The mouse is far from both fields here, so Enter goes by the focus and not by the position.
  EXPECT_EQ(both(900, 900, false, true), std::pair(true, false));
  both(150, 220, true, false);
  EXPECT_EQ(textFocus, &b);
  EXPECT_EQ(both(900, 900, false, true), std::pair(false, true));
  // a and b are locals, so the focus must be dropped before they are destroyed.
  textFocus = nullptr;
}

// ---- Main menu ----

TEST(MainMenuText, PlaySummaryLeavesOutWhatTheModeDoesNotUse) {
  // The unused numbers are deliberately not zero: Elimination has 4 laps and Time Attack 7 rivals,
  // so they must be left out because of the mode. One lap is written in the singular.
  struct Case {
    int mode, laps, rivals;
    const char* line;
  } cases[] = {
      {0, 3, 7, "RACE     /     3 LAPS     /     7 RIVALS"},
      {1, 1, 2, "LAST RIDER STANDING     /     1 LAP     /     2 RIVALS"},
      {2, 4, 5, "ELIMINATION     /     5 RIVALS"},
      {3, 2, 7, "TIME ATTACK     /     2 LAPS"},
      {4, 5, 7, "STUNT ARENA"},
  };
  for (const Case& c : cases) {
    Settings s;
    s.qmode = c.mode;
    s.laps = c.laps;
    s.rivals = c.rivals;
    EXPECT_EQ(playSummary(s), c.line);
  }
}

TEST_F(MainMenu, CardsTilesAndBikePanelOpenTheirScreens) {
  // With instantUi, uiShownTime gives 10 from the first frame on, so each case can click in a
  // single frame without waiting for a screen to appear.
  instantUi = true;
  const float W = 1920, H = 1080;
  // The smaller cards start at 396 and are 72 apart, each clicked 30 units down; the bike panel is
  // placed from the right and bottom edges. The garage can be reached both ways.
  struct Case {
    float x, y;
    uint32_t to;
  } cases[] = {
      {100, 300, ScreenQuick},
      {100, 396 + 30, ScreenMultiplayer},
      {100, 396 + 72 + 30, ScreenTournaments},
      {100, 396 + 144 + 30, ScreenCareer},
      {100, 396 + 216 + 30, ScreenGarage},
      {100, 396 + 288 + 30, ScreenEditor},
      {100, 396 + 360 + 30, ScreenSettings},
      {W - 488 + 60, H - 284 + 60, ScreenGarage},
  };
  for (const Case& c : cases) {
    screen = ScreenMain;
    // Set to true beforehand so that the settings card has something to clear, while the other
    // cards must leave it alone.
    settingsFromPause = true;
    frame(screenMain, c.x, c.y, true);
    EXPECT_EQ(screen, c.to) << c.y;
    EXPECT_EQ(settingsFromPause, c.to != ScreenSettings) << "only SETTINGS says it was opened from the menu";
    EXPECT_EQ(uiAlpha, 1.0f);
  }
  // Empty space does nothing; Enter opens the quick race wherever the mouse is.
  screen = ScreenMain;
  frame(screenMain, 900, 600, true);
  EXPECT_EQ(screen, uint32_t(ScreenMain));
  press(screenMain, VkReturn);
  EXPECT_EQ(screen, uint32_t(ScreenQuick));
  EXPECT_TRUE(running);
}

TEST_F(MainMenu, TrackEditorOpensAShortDrawingAsTheBuiltInCircuit) {
  instantUi = true;
  const std::vector<CtrlPoint> circuit = controlPoints(0);
  // Four points are the smallest drawing that is kept: 0 and 3 are replaced by the built-in
  // circuit, 4 and 6 come through unchanged.
  for (size_t n : {0, 3, 4, 6}) {
    std::vector<CtrlPoint> drawn;
    for (size_t i = 0; i < n; ++i) drawn.push_back({float(i) * 100, float(i % 2) * 80});
    track.customPoints = drawn;
    screen = ScreenMain;
    frame(screenMain, 100, 396 + 288 + 30, true);
    EXPECT_EQ(screen, uint32_t(ScreenEditor));
    const std::vector<CtrlPoint>& want = n < 4 ? circuit : drawn;
    // Stops the test on a wrong size, since the loop below would otherwise index past the end.
    ASSERT_EQ(track.customPoints.size(), want.size()) << n;
    for (size_t i = 0; i < want.size(); ++i) {
      EXPECT_EQ(track.customPoints[i].x, want[i].x);
      EXPECT_EQ(track.customPoints[i].z, want[i].z);
    }
  }
}

TEST_F(MainMenu, SignOutSavesTheProfileAndReturnsToTheAccountForm) {
  instantUi = true;
  for (bool offline : {false, true}) {
    profileSettingsPath = dir / "rider_Nova.txt";
    profileName = "Nova";
    playOffline = offline;
    signInForm.active = false;
    signInForm.name = "Nova";
    signInForm.message = "old";
    // These values differ from the defaults, so the checks can tell the saved profile from the
    // reset one.
    race.settings.money = 777;
    race.settings.bike = 2;
    race.player->name = "Nova";
    frame(screenMain, 68 + 20, 1080 - 80 + 20, true);
    // Saving has to come before the reset: the file holds 777 while the settings in memory are
    // back to 0. In the opposite order the rider's money would be lost.
    EXPECT_NE(readFile(dir / "rider_Nova.txt").find("money 777"), std::string::npos);
    EXPECT_TRUE(profileSettingsPath.empty());
    EXPECT_TRUE(signInForm.active);
    EXPECT_TRUE(profileName.empty());
    EXPECT_TRUE(signInForm.name.empty());
    EXPECT_TRUE(signInForm.message.empty());
    EXPECT_EQ(signInForm.focus, offline ? 1 : 0);
    EXPECT_EQ(race.settings.money, 0);
    EXPECT_EQ(race.settings.bike, 0);
    EXPECT_EQ(race.player->name, "YOU");
    // The rider points into the bike table, so resetting settings.bike alone would leave the
    // signed-out rider on bike 2.
    EXPECT_EQ(race.player->bike, &bikeTable[0]);
    EXPECT_TRUE(running);
  }
  frame(screenMain, 230 + 20, 1080 - 80 + 20, true);  // QUIT
  EXPECT_FALSE(running);
}

// ---- Quick race ----

namespace {
// Rows of the set-up list: 170u down, 64u apart; the value column ends 52u before the 1000u panel's right edge.
constexpr float kPanelX = (1920 - 1000) / 2.0f;
// The value column is 380 units wide: it runs from 460 + 1000 - 52 - 380 = 1028 to 1408.
constexpr float kColumn = kPanelX + 1000 - 52 - 380;
// Rows count from 0, so Track, row 1, is clicked at 170 + 64 + 29 = 263.
float rowMiddle(int row) { return 170 + 64 * row + 29; }
}  // namespace

TEST_F(QuickRace, StoredTrackFallsBackUnlessTheDrawnLayoutIsValid) {
  // Only a stored 2 with a valid drawing survives. A stored 1 goes back to 0 even when the drawing
  // is valid.
  struct Case {
    int stored;
    bool valid;
    int kept;
  } cases[] = {{1, true, 0}, {1, false, 0}, {2, false, 0}, {2, true, 2}, {0, true, 0}};
  for (const Case& c : cases) {
    // The built-in circuit's points serve as a drawing that is known to pass; the next check
    // confirms that before the case relies on it.
    track.customPoints = c.valid ? controlPoints(0) : std::vector<CtrlPoint>{};
    std::string why;
    ASSERT_EQ(validateCustom(why), c.valid) << why;
    race.settings.qtrack = c.stored;
    // No click is needed: drawing the screen already corrects the stored track.
    frame(screenQuick);
    EXPECT_EQ(race.settings.qtrack, c.kept) << c.stored << c.valid;
  }
  // With a valid layout the Track row has two segments; the second picks the drawn layout.
  track.customPoints = controlPoints(0);
  race.settings.qtrack = 0;
  frame(screenQuick, kColumn + 190 + 40, rowMiddle(1), true);
  // The segment's position is not the stored value: the second of the two segments stores 2, not
  // 1.
  EXPECT_EQ(race.settings.qtrack, 2);
}

TEST_F(QuickRace, RowChangesAreWrittenAndSavedAtOnce) {
  // Gives the screen a file to save to. Each change must be in it after the same frame, without
  // leaving the screen.
  profileSettingsPath = dir / "rider_Nova.txt";
  frame(screenQuick, kColumn + 10, rowMiddle(4), true);  // Laps "1"
  EXPECT_EQ(race.settings.laps, 1);
  EXPECT_NE(readFile(profileSettingsPath).find("laps 1"), std::string::npos);
  frame(screenQuick, kColumn + 200, rowMiddle(3), true);  // Weather "Blizzard"
  EXPECT_TRUE(race.settings.qrain);
  EXPECT_NE(readFile(profileSettingsPath).find("qrain 1"), std::string::npos);
  // Stored rivals of 0 and 1 both show as "1": the ">" arrow steps to 2 from either.
  for (int stored : {0, 1}) {
    race.settings.rivals = stored;
    // The ">" arrow is at the right end of the 380-unit column. A stored 0 is first raised to the
    // 1 that is shown and then stepped, so it gives 2 and not 1.
    frame(screenQuick, kColumn + 380 - 20, rowMiddle(5), true);
    EXPECT_EQ(race.settings.rivals, 2) << stored;
  }
}

TEST_F(QuickRace, GreyedRowsKeepTheirValuesAndStartPassesThem) {
  race.settings.qmode = ModeStunt;
  race.settings.laps = 4;
  race.settings.rivals = 3;
  // The same two spots change laps and rivals in the test above; in Stunt both rows are greyed and
  // the clicks must do nothing.
  frame(screenQuick, kColumn + 10, rowMiddle(4), true);
  frame(screenQuick, kColumn + 380 - 20, rowMiddle(5), true);
  EXPECT_EQ(race.settings.laps, 4);
  EXPECT_EQ(race.settings.rivals, 3);

  race.settings.qmode = ModeElimination;
  race.settings.qtod = 2;
  // If the row were live, this click would set the laps to 1.
  frame(screenQuick, kColumn + 10, rowMiddle(4), true);  // Laps greyed in Elimination
  EXPECT_EQ(race.settings.laps, 4);
  press(screenQuick, VkReturn);
  EXPECT_EQ(screen, uint32_t(ScreenRace));
  EXPECT_EQ(race.spec.mode, ModeElimination);
  // The mode does not use the laps, yet the stored number is passed on unchanged and not replaced
  // by a default.
  EXPECT_EQ(race.spec.laps, 4);
  EXPECT_EQ(race.spec.rivals, 3);
  EXPECT_EQ(race.spec.timeOfDay, 2);
  EXPECT_EQ(race.careerEvent, -1);
}

TEST_F(QuickRace, EscapeAndBackReturnToTheMenu) {
  screen = ScreenQuick;
  press(screenQuick, VkEscape);
  EXPECT_EQ(screen, uint32_t(ScreenMain));
  screen = ScreenQuick;
  // BACK and START share the row at y = 930, at 360 and 40 units from the panel's left edge; each
  // click is 20 units inside. The screen is set again before each step because the one before has
  // left it.
  frame(screenQuick, kPanelX + 360 + 20, 930 + 20, true);
  EXPECT_EQ(screen, uint32_t(ScreenMain));
  screen = ScreenQuick;
  frame(screenQuick, kPanelX + 40 + 20, 930 + 20, true);  // START
  EXPECT_EQ(screen, uint32_t(ScreenRace));
}
