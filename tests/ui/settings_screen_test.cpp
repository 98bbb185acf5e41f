// The settings screen: tabs, leaving, option rows and their mappings, quality cards, saving; the CONTROLS tab's key
// capture and reset. Laid out at 1920 x 1080 (u = 1): tab cards from x 130, content column from 470, DONE at y 930.
#include <cmath>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <string>

#include "app/settings.h"
#include "ui/screen_settings.h"
#include "ui/screens.h"
#include "ui_fixture.h"

namespace {

// Runs the real settings screen on the global settings, but points the profile path into a
// temporary folder, so a save during a test lands there and can be read back. The screen keeps its
// tab, capture and toast in globals, which is why SetUp resets each of them.
struct SettingsScreen : UiKit {
  std::filesystem::path dir;

  void SetUp() override {
    UiKit::SetUp();
    instantUi = true;  // everything in place from the first frame
    settingsTab = TabGraphics;
    captureAction = -1;
    captureColumn = 0;
    settingsFromPause = false;
    screen = ScreenSettings;
    race.settings = Settings();
    fullscreen = false;
    toastText.clear();
    toastTime = -10;
    // Naming the folder after the test keeps tests apart when they run side by side in separate
    // processes.
    dir = std::filesystem::temp_directory_path() /
          ("qb_settings_screen_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    // A file left by an interrupted run would make saved() succeed in tests that expect no save at
    // all.
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    profileSettingsPath = dir / "rider_Nova.txt";
    deviceSettingsPath.clear();
  }
  void TearDown() override {
    // The path is cleared before the folder goes, so nothing later can save into it; the error
    // code keeps a failed removal from throwing in the teardown.
    profileSettingsPath.clear();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    instantUi = false;
    UiKit::TearDown();
  }

  // One frame of the screen with the mouse at (x, y) and these keys going down.
  void frame(float x, float y, bool click = false, std::initializer_list<int> keys = {}) {
    // Positions are in layout units and are scaled to pixels here. Mouse and keys have to be set
    // before screenSettings, which reads them in the same call, and keys and button are released
    // afterwards so that one call is one press.
    moveTo(x * u(), y * u());
    mouseClicked = click;
    mouseDown = click;
    for (int k : keys) keysPressed[k] = 1;
    screenSettings();
    nextFrame();
    std::memset(keysPressed, 0, sizeof keysPressed);
    mouseDown = false;
  }
  void click(float x, float y) { frame(x, y, true); }
  // The mouse is parked at (5, 5), left of the tab cards and the content, so only the keys can
  // have an effect.
  void press(std::initializer_list<int> keys) { frame(5, 5, false, keys); }
  // Cards count from 1 at a pitch of 74: card 3 is clicked at y = 190 + 148 + 30 = 368.
  void clickTabCard(int card) { click(200, 190 + 74 * float(card - 1) + 30); }

  // Returns false while no file has been written, so the tests also use it to prove that nothing
  // was saved.
  bool saved(Settings& back) { return loadSettingsFile(back, profileSettingsPath); }
};

// The result points into the caller's vector, so the rows must be kept in a variable for as long
// as the row is used.
const OptionRow* findRow(const std::vector<OptionRow>& rows, const char* label) {
  for (const OptionRow& r : rows)
    if (std::strcmp(r.label, label) == 0) return &r;
  return nullptr;
}

}  // namespace

TEST_F(SettingsScreen, TabCardsOpenTheirTabsInCardOrderAndEndACapture) {
  const int ids[6] = {TabGraphics, TabGameplay, TabControls, TabAudio, TabDisplay, TabEffects};
  // SetUp opens the graphics tab, which is card 1, so that card comes last: each click then really
  // changes the tab, and only a change ends the capture.
  for (int card : {2, 3, 4, 5, 6, 1}) {
    captureAction = 4;
    clickTabCard(card);
    EXPECT_EQ(settingsTab, ids[card - 1]) << card;
    EXPECT_EQ(captureAction, -1) << card;
  }
  // The card of the open tab changes nothing, so a capture on CONTROLS goes on.
  settingsTab = TabControls;
  captureAction = 4;
  clickTabCard(3);
  EXPECT_EQ(captureAction, 4);
  EXPECT_EQ(screen, uint32_t(ScreenSettings));
}

TEST_F(SettingsScreen, DoneAndEscapeGoBackWhereTheScreenWasOpenedFrom) {
  struct Case {
    bool fromPause, byEscape;
    uint32_t to;
  } cases[] = {{false, false, ScreenMain}, {false, true, ScreenMain}, {true, false, ScreenRace},
               {true, true, ScreenRace}};
  for (const Case& c : cases) {
    screen = ScreenSettings;
    settingsFromPause = c.fromPause;
    moveTo(5, 5);
    mouseClicked = false;
    // The input is set by hand because frame() clears keysPressed before it returns, and the check
    // below must see whether the screen itself consumed the Escape.
    if (c.byEscape) {
      keysPressed[VkEscape] = 1;
    } else {
      moveTo(250, 960);
      mouseClicked = true;
    }
    screenSettings();
    EXPECT_EQ(screen, c.to) << c.fromPause << c.byEscape;
    EXPECT_EQ(keysPressed[VkEscape], 0) << "the paused race must not see the Escape that left the settings";
    nextFrame();
  }
}

TEST_F(SettingsScreen, EscapeDuringACaptureOnlyCancelsItAndTheNextOneLeaves) {
  settingsFromPause = true;
  settingsTab = TabControls;
  click(930 + 90, 208 + 20);  // Throttle, KEY
  ASSERT_EQ(captureAction, 0);
  press({VkEscape});
  EXPECT_EQ(captureAction, -1);
  EXPECT_EQ(screen, uint32_t(ScreenSettings));
  // The slot still holds its default key, so the Escape was not taken as the new binding.
  EXPECT_EQ(race.settings.key[0][0], 'W');
  Settings back;
  EXPECT_FALSE(saved(back)) << "a cancelled capture saves nothing";
  press({VkEscape});
  EXPECT_EQ(screen, uint32_t(ScreenRace));
}

TEST(SettingsRows, StoredValuesShowThroughTheRowMappings) {
  struct Case {
    int tab;
    const char* label;
    // A plain function pointer is enough, as lambdas without captures convert to it.
    void (*set)(Settings&);
    int shown;
  } cases[] = {
      {TabGameplay, "Field of view", [](Settings& s) { s.fov = 62.5f; }, 1},
      {TabGameplay, "Field of view", [](Settings& s) { s.fov = 63.5f; }, 2},
      {TabGameplay, "Field of view", [](Settings& s) { s.fov = 50; }, 0},
      {TabGameplay, "Field of view", [](Settings& s) { s.fov = 85; }, 4},
      {TabGraphics, "Cloud quality", [](Settings& s) { s.gfx.cloudSteps = 56; }, 3},
      {TabGraphics, "Cloud quality", [](Settings& s) { s.gfx.cloudSteps = 64; }, 3},
      {TabGraphics, "Cloud quality", [](Settings& s) { s.gfx.cloudSteps = 48; }, 2},
      {TabGraphics, "Cloud quality", [](Settings& s) { s.gfx.cloudSteps = 8; }, 0},
      {TabGraphics, "Anti-aliasing (MSAA)", [](Settings& s) { s.gfx.msaa = 8; }, 2},
      {TabGraphics, "Anti-aliasing (MSAA)", [](Settings& s) { s.gfx.msaa = 1; }, 0},
      {TabGraphics, "Hold frame rate (dynamic res)", [](Settings& s) { s.gfx.dynfps = 75; }, 0},
      {TabGraphics, "Hold frame rate (dynamic res)", [](Settings& s) { s.gfx.dynfps = 144; }, 4},
      {TabGraphics, "Render scale", [](Settings& s) { s.gfx.scale = 1.0f; }, 2},
      {TabGraphics, "Render scale", [](Settings& s) { s.gfx.scale = 3.0f; }, 4},
      {TabGraphics, "Render scale", [](Settings& s) { s.gfx.scale = NAN; }, 0},
      {TabGraphics, "Shadow resolution", [](Settings& s) { s.gfx.shadowRes = 1000; }, 2},
      {TabAudio, "Master volume", [](Settings& s) { s.vol = 0.85f; }, 9},
      {TabAudio, "Engine", [](Settings& s) { s.eng = NAN; }, 0},
      {TabAudio, "Effects", [](Settings& s) { s.sfx = 1e30f; }, 10},
      {TabDisplay, "V-Sync", [](Settings& s) { s.gfx.vsync = false; }, 0},
  };
  // Stored values need not match a choice. A field of view changes from row 1 to row 2 between
  // 62.5 and 63.5, a volume of 0.85 is 8.5 tenths and shows as 9, and numbers beyond a table stop
  // at its last entry. NaN shows the first choice, and so does 75 for the held frame rate, which
  // its table does not have.
  for (const Case& c : cases) {
    Settings s;
    c.set(s);
    auto rows = settingsRows(c.tab, s);
    const OptionRow* r = findRow(rows, c.label);
    ASSERT_NE(r, nullptr) << c.label;
    EXPECT_EQ(r->value, c.shown) << c.label;
  }
}

TEST(SettingsRows, ChoicesWriteTheTableValues) {
  Settings s;
  // The rows are built anew for each change and write into `s` through onChange. A failed ASSERT
  // leaves only this lambda, not the test.
  auto change = [&](int tab, const char* label, int v) {
    auto rows = settingsRows(tab, s);
    const OptionRow* r = findRow(rows, label);
    ASSERT_NE(r, nullptr) << label;
    r->onChange(v);
  };
  change(TabGraphics, "Cloud quality", 3);
  // Choice 3 writes 72, although stored values of 56 and 64 also show as choice 3, so showing a
  // value and writing it are not exact inverses.
  EXPECT_EQ(s.gfx.cloudSteps, 72);
  change(TabGraphics, "Shadow resolution", 2);
  EXPECT_EQ(s.gfx.shadowRes, 4096);
  change(TabGraphics, "Anti-aliasing (MSAA)", 0);
  EXPECT_EQ(s.gfx.msaa, 1);
  change(TabGraphics, "Render scale", 3);
  EXPECT_FLOAT_EQ(s.gfx.scale, 1.25f);
  change(TabGraphics, "Hold frame rate (dynamic res)", 2);
  EXPECT_EQ(s.gfx.dynfps, 90);
  change(TabGameplay, "Field of view", 3);
  EXPECT_FLOAT_EQ(s.fov, 80);
  change(TabGameplay, "Speed units", 1);
  EXPECT_TRUE(s.mph);
  change(TabAudio, "Effects", 7);
  EXPECT_FLOAT_EQ(s.sfx, 0.7f);
  change(TabDisplay, "Frame rate limit", 8);
  // The frame rate limit stores the index of the choice, unlike the rows above that store a value
  // from a table.
  EXPECT_EQ(s.fpsLimit, 8);
  change(TabEffects, "Rubber duck shove", 0);
  EXPECT_FALSE(s.quack);
}

TEST(SettingsRows, OnlyProfileOptionsSwitchTheQualityToCustom) {
  // Serves only as a source of labels; each row is then tried on fresh settings, so a preset
  // already switched to custom cannot hide a row that fails to switch it.
  Settings probe;
  for (const OptionRow& row : settingsRows(TabGraphics, probe)) {
    Settings s;
    ASSERT_EQ(s.preset, 2);
    auto rows = settingsRows(TabGraphics, s);
    const OptionRow* r = findRow(rows, row.label);
    // Steps to the next choice and wraps from the last to the first, so the new value always
    // differs from the one shown.
    r->onChange((r->value + 1) % int(r->choices.size()));
    const std::string l = row.label;
    const bool keeps = l == "Edge smoothing (FXAA)" || l == "Hardware RT (DXR, may stutter)" ||
                       l == "Hold frame rate (dynamic res)" || l == "Wet track";
    EXPECT_EQ(s.preset, keeps ? 2 : 5) << l;
  }
}

TEST(SettingsRows, EveryRowHasHelpAndUnknownTabsShowAudio) {
  Settings s;
  size_t total = 0;
  // TabControls is left out because it has no option rows, as checked below.
  for (int tab : {TabGraphics, TabGameplay, TabAudio, TabDisplay, TabEffects})
    for (const OptionRow& r : settingsRows(tab, s)) {
      EXPECT_NE(settingsHelp(r.label), nullptr) << r.label;
      EXPECT_TRUE(r.enabled);
      ++total;
    }
  // Adding or removing a row changes this total, so the number has to be updated along with the
  // tables.
  EXPECT_EQ(total, 37u);
  EXPECT_TRUE(settingsRows(TabControls, s).empty());
  // Ids outside the known tabs fall through to the three audio rows instead of giving an empty
  // list.
  for (int odd : {-1, 6, 99}) {
    auto rows = settingsRows(odd, s);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_STREQ(rows[0].label, "Master volume");
  }
  EXPECT_EQ(settingsHelp("Not an option"), nullptr);
  EXPECT_EQ(settingsHelp(nullptr), nullptr);
}

TEST_F(SettingsScreen, QualityCardsApplyAProfileOrMarkCustom) {
  // Card k at x = 510 + k * (770 / 6 + 10), y 180 .. 264.
  auto cardX = [](int k) { return 510 + float(k) * (770.0f / 6 + 10) + 60; };
  Settings& s = race.settings;
  s.gfx.msaa = 2;  // not what HIGH writes: a click on the selected card must leave it
  click(cardX(2), 220);
  EXPECT_EQ(s.gfx.msaa, 2);
  EXPECT_EQ(s.preset, 2);
  Settings back;
  EXPECT_FALSE(saved(back));

  // The custom card changes only the preset number; the values stay as they were, including the
  // MSAA of 2 set above.
  click(cardX(5), 220);
  EXPECT_EQ(s.preset, 5);
  EXPECT_EQ(s.gfx.msaa, 2);
  EXPECT_EQ(s.gfx.shadowRes, Settings().gfx.shadowRes);

  click(cardX(0), 220);
  // The expected values come from applyPreset itself, so the test holds when a profile's numbers
  // are changed.
  Settings low;
  low.applyPreset(0);
  EXPECT_EQ(s.preset, 0);
  EXPECT_EQ(s.gfx.msaa, low.gfx.msaa);
  EXPECT_EQ(s.gfx.shadowRes, low.gfx.shadowRes);
  EXPECT_EQ(s.gfx.cloudSteps, low.gfx.cloudSteps);
  ASSERT_TRUE(saved(back));
  EXPECT_EQ(back.preset, 0);
  EXPECT_EQ(back.gfx.msaa, low.gfx.msaa);

  // A profile option switches the cards to CUSTOM (Shadows: row 6 at pitch (980 - 286) / 13).
  const float p = (980.0f - 286) / 13;
  // The pitch is 694 / 13 = 53.4, so the click lands at y = 286 + 320.3 + 10 = 616.3, inside row
  // 6.
  click(700, 286 + 6 * p + 10);
  EXPECT_EQ(s.preset, 5);
  EXPECT_EQ(s.gfx.shadows, !low.gfx.shadows);
}

TEST_F(SettingsScreen, ARowChangeIsAppliedAndSavedAtOnce) {
  settingsTab = TabGameplay;  // 11 rows at pitch 60 from y 180; Minimap is row 7
  click(700, 180 + 7 * 60 + 20);
  EXPECT_FALSE(race.settings.map);
  Settings back;
  ASSERT_TRUE(saved(back));
  EXPECT_FALSE(back.map);

  // The master volume slider (track from x 938, 294 wide) reaches the audio engine.
  settingsTab = TabAudio;
  // The slider maps its track linearly: x = 938 + 88.2 is 30 percent of the 294 units and gives
  // 0.3.
  click(938 + 0.3f * 294, 180 + 20);
  EXPECT_NEAR(race.settings.vol, 0.3f, 1e-6f);
  EXPECT_NEAR(audio.masterVolume.load(), 0.3f, 1e-6f);
  ASSERT_TRUE(saved(back));
  // The tolerance is wider than above because this value has been written to the file and read
  // back.
  EXPECT_NEAR(back.vol, 0.3f, 1e-4f);
}

TEST_F(SettingsScreen, FullscreenRowFlipsTheWindowWhicheverSideIsClicked) {
  settingsTab = TabDisplay;  // Fullscreen is row 3 at pitch 60
  for (float x : {700.0f, 1300.0f}) {
    // Compared with the state just before, since the second click turns back what the first one
    // did.
    const bool before = fullscreen;
    click(x, 180 + 3 * 60 + 20);
    EXPECT_NE(fullscreen, before) << x;
    // The row shows the global `fullscreen` and not a stored setting, so the rows have to be built
    // again after the click.
    auto rows = settingsRows(TabDisplay, race.settings);
    EXPECT_EQ(findRow(rows, "Fullscreen")->value, fullscreen ? 1 : 0);
  }
}

TEST_F(SettingsScreen, EveryGraphicsRowFitsAboveTheBottomMargin) {
  const float p = settingsRowPitch(286, 13);
  EXPECT_LT(p, 60);
  // The 13 rows end exactly at 980; the extra 0.001 allows for float rounding.
  EXPECT_LE(286 + 13 * p, 980.001f);
  // With few rows the pitch stops at 60 instead of spreading them, and zero rows give 60 as well,
  // without a division by zero.
  EXPECT_EQ(settingsRowPitch(180, 3), 60);
  EXPECT_EQ(settingsRowPitch(180, 0), 60);
  for (int h : {600, 1080}) {
    window(h * 16 / 9, h);
    // Rests on the middle of row 12, the last of the 13; the 6 units taken off are the gap between
    // rows.
    frame(700, 286 + 12 * p + (p - 6) / 2);  // a 16:9 window has the same layout in units
    ASSERT_NE(hoveredOption, nullptr) << h;
    EXPECT_STREQ(hoveredOption, "Bloom") << h;
  }
}

// ---- CONTROLS tab: KEY cells from x 930, ALTERNATE from 1130, 180 wide; row i from y 208 + 44 i ----

namespace {

// The base SetUp must run first, because it selects the graphics tab and would undo the choice
// made here.
struct ControlsTab : SettingsScreen {
  void SetUp() override {
    SettingsScreen::SetUp();
    settingsTab = TabControls;
  }
  // Hits a cell near its middle: action 4 in the ALTERNATE column is clicked at x = 930 + 200 + 90
  // = 1220 and y = 208 + 176 + 20 = 404.
  void clickCell(int action, int column) { click(930 + 200 * float(column) + 90, 208 + 44 * float(action) + 20); }
};

}  // namespace

TEST_F(ControlsTab, ClickingACellCapturesAndTheNextKeyBindsAndSaves) {
  moveTo(930 + 200 + 90, 208 + 44 * 5 + 20);  // Wheelie, ALTERNATE
  // Set by hand instead of through clickCell, because the consumed click has to be checked before
  // nextFrame runs.
  mouseClicked = mouseDown = true;
  screenSettings();
  EXPECT_EQ(captureAction, 5);
  EXPECT_EQ(captureColumn, 1);
  EXPECT_FALSE(mouseClicked) << "the click that starts a capture is consumed";
  nextFrame();
  mouseDown = false;

  keysPressed['K'] = 1;
  screenSettings();
  EXPECT_EQ(keysPressed['K'], 0) << "the bound key press is consumed";
  nextFrame();
  EXPECT_EQ(captureAction, -1);
  EXPECT_EQ(race.settings.key[5][1], 'K');
  EXPECT_EQ(race.settings.key[5][0], 'R');
  // K was bound to nothing else, so no key had to move and no toast appears.
  EXPECT_TRUE(toastText.empty());
  Settings back;
  ASSERT_TRUE(saved(back));
  EXPECT_EQ(back.key[5][1], 'K');

  // Clicking another cell while capturing moves the capture there.
  clickCell(2, 0);
  clickCell(9, 1);
  EXPECT_EQ(captureAction, 9);
  EXPECT_EQ(captureColumn, 1);
}

TEST_F(ControlsTab, AKeyInUseMovesOverWithAToast) {
  Settings& s = race.settings;
  clickCell(0, 1);  // Throttle ALTERNATE (Up arrow)
  press({'X'});     // Use item's key
  EXPECT_EQ(s.key[0][1], 'X');
  // A key belongs to one slot at a time, so the slot it was taken from becomes 0, which means
  // unbound.
  EXPECT_EQ(s.key[10][0], 0);
  EXPECT_EQ(toastText, "X moved from Use item to Throttle");

  clickCell(0, 1);
  press({'W'});  // the same action's other column
  // The rule also holds within one action: W leaves the KEY column when it is bound in ALTERNATE,
  // and the toast names Throttle twice.
  EXPECT_EQ(s.key[0][0], 0);
  EXPECT_EQ(s.key[0][1], 'W');
  EXPECT_EQ(toastText, "W moved from Throttle to Throttle");

  toastText.clear();
  clickCell(0, 1);
  press({'W'});  // already in the slot: bound again without a word
  EXPECT_EQ(s.key[0][1], 'W');
  EXPECT_TRUE(toastText.empty());
}

TEST_F(ControlsTab, CaptureKeys) {
  constexpr int kNone = -1;
  struct Case {
    const char* what;
    // All keys of a case go down in the same frame, so two of them test which one wins: B is 0x42
    // and Z is 0x5A, so B is bound although Z is listed first.
    std::initializer_list<int> keys;
    int slot;        // the captured slot afterwards (Nitro ALTERNATE, unbound before), kNone: unchanged
    bool stillOn;    // the capture goes on
  } cases[] = {
      {"escape cancels", {VkEscape}, kNone, false},
      {"escape wins over a key", {VkEscape, 'B'}, kNone, false},
      {"backspace clears", {VkBack}, 0, false},
      {"delete clears", {0x2E}, 0, false},
      {"F11 is refused", {VkF11}, kNone, true},
      {"Windows keys are refused", {0x5B, 0x5C}, kNone, true},
      {"mouse buttons are not keys", {1, 2, 4}, kNone, true},
      {"the lower code of two wins", {'Z', 'B'}, 'B', false},
      {"a refused key beside a good one", {VkF11, 'J'}, 'J', false},
      {"F1 can be bound", {0x70}, 0x70, false},
  };
  for (const Case& c : cases) {
    race.settings = Settings();
    // With a known key in the slot beforehand, an unchanged slot ('L') can be told from a cleared
    // one (0).
    race.settings.key[4][1] = 'L';
    clickCell(4, 1);
    ASSERT_EQ(captureAction, 4) << c.what;
    press(c.keys);
    EXPECT_EQ(race.settings.key[4][1], c.slot == kNone ? 'L' : c.slot) << c.what;
    EXPECT_EQ(captureAction, c.stillOn ? 4 : -1) << c.what;
    EXPECT_EQ(race.settings.key[4][0], 0x10) << c.what;
    // A refused key leaves the capture running; ending it by hand makes the ASSERT of the next
    // case prove that its click started a new one.
    captureAction = -1;
  }
}

TEST_F(ControlsTab, ResetRestoresTheDefaultsAndEndsACapture) {
  Settings& s = race.settings;
  // Empties both columns, so the comparison below can only succeed if the reset really wrote the
  // defaults.
  for (auto& k : s.key) k[0] = k[1] = 0;
  clickCell(3, 0);
  ASSERT_EQ(captureAction, 3);
  click(600, 920);
  EXPECT_EQ(captureAction, -1);
  EXPECT_EQ(std::memcmp(s.key, Settings().key, sizeof s.key), 0);
  EXPECT_EQ(s.key[4][0], 0x10);
  EXPECT_EQ(toastText, "Controls reset to defaults");
  Settings back;
  ASSERT_TRUE(saved(back));
  // Read from the file and not from memory, so the reset was saved too; 0x26 is the Up arrow, the
  // default alternate for Throttle.
  EXPECT_EQ(back.key[0][1], 0x26);
}

TEST_F(ControlsTab, ACaptureOutsideTheTableIsDropped) {
  struct Case {
    int action, column;
  } cases[] = {{15, 0}, {200, 1}, {3, 2}, {3, -1}};
  for (const Case& c : cases) {
    // The globals are set directly, as no click on a cell could give these values. Each pair has a
    // row or a column outside the table, so binding K there would write past the array; the
    // capture has to end with all keys unchanged.
    captureAction = c.action;
    captureColumn = c.column;
    press({'K'});
    EXPECT_EQ(captureAction, -1) << c.action << " " << c.column;
    EXPECT_EQ(std::memcmp(race.settings.key, Settings().key, sizeof race.settings.key), 0);
  }
}
