// Pure pieces of the shell: frame pacing, command-line options and run modes, window-mode file,
// graphics overrides, key and pad mapping, text entry, loading-screen texts.
#include <gtest/gtest.h>

#include <SDL2/SDL_gamecontroller.h>
#include <SDL2/SDL_scancode.h>

#include <cmath>
#include <map>

#include "app/cmdline.h"
#include "app/input.h"
#include "app/loading.h"
#include "app/mainloop.h"
#include "app/pacing.h"
#include "app/profiles.h"
#include "app/settings.h"
#include "app/window.h"

// The checks run from the first call, so a fresh FramePacing must already let a 60 Hz frame
// through unchanged, with no warm-up. The state that links one call to the next lives in p, so a
// caller has to keep one FramePacing for the whole run.
TEST(Pacing, SteadySixtyHertzGivesRawStepsAndNoCarry) {
    FramePacing p;
    for (int i = 0; i < 100; ++i) {
        float step = paceStep(p, 1.0f / 60.0f, false);
        EXPECT_NEAR(step, 1.0f / 60.0f, 1e-6f);
        EXPECT_NEAR(p.dtCarry, 0.0f, 1e-6f);
    }
}

TEST(Pacing, OneLongFrameIsCappedAndCarried) {
    FramePacing p;
    // Fifty steady frames bring the smoothed time to about 0.01667 s, so the long frame below
    // starts from a known state.
    for (int i = 0; i < 50; ++i) paceStep(p, 1.0f / 60.0f, false);
    float before = p.dtSmoothed;
    float step = paceStep(p, 0.2f, false);
    // The raw time enters the smoothing capped at 0.05 s and with a weight of 0.2. From 0.01667
    // that gives 0.01667 + 0.03333 * 0.2 = 0.02333, although the frame really took 0.2 s.
    EXPECT_NEAR(p.dtSmoothed, before + (0.05f - before) * 0.2f, 1e-6f);
    // The step may be at most twice the smoothed time and never above 0.05 s. Here 2 * 0.02333 =
    // 0.04667 is the smaller of the two, so 0.15333 s are left over and the carry is cut to its
    // bound of 0.05.
    EXPECT_NEAR(step, std::min(2 * p.dtSmoothed, 0.05f), 1e-6f);
    EXPECT_NEAR(p.dtCarry, 0.05f, 1e-6f);  // 0.2 - step exceeds the bound
    // Following short frames give a little more than their raw time until the carry is used up.
    float total = 0;
    int frames = 0;
    // The count of 100 ends the loop if the carry never drains, and the check after the loop then
    // reports it.
    while (p.dtCarry > 1e-4f && frames < 100) {
        float s = paceStep(p, 1.0f / 60.0f, false);
        EXPECT_GT(s, 1.0f / 60.0f - 1e-6f);
        EXPECT_LE(s, 0.05f);
        total += s;
        ++frames;
    }
    EXPECT_LT(frames, 100);
    // No time is lost or invented while the carry drains: the steps add up to the raw time of
    // these frames plus the 0.05 s carried in. The tolerance covers the last sliver, below 1e-4,
    // that the loop leaves behind.
    EXPECT_NEAR(total, frames / 60.0f + 0.05f, 1e-3f);
}

// A clock that reports no progress must not stop the simulation. The step has a lower limit of
// half the smoothed time, and what was given without having passed is booked as a negative carry.
TEST(Pacing, ZeroRawTimeStillStepsHalfTheSmoothedTime) {
    FramePacing p;
    float step = paceStep(p, 0.0f, false);
    EXPECT_NEAR(step, 0.5f * p.dtSmoothed, 1e-7f);
    EXPECT_NEAR(p.dtCarry, -step, 1e-7f);
}

// With the last argument true the returned step is 1/30 s whatever the raw time, which makes a
// check run repeatable. The carry is still updated and bounded as in normal play, so the flag
// changes what is returned and not the bookkeeping.
TEST(Pacing, CheckModesStepOneThirtiethButKeepCarrying) {
    FramePacing p;
    EXPECT_FLOAT_EQ(paceStep(p, 0.2f, true), 1.0f / 30.0f);
    EXPECT_NEAR(p.dtCarry, 0.05f, 1e-6f);
}

// paceOwe books raw time minus the step already taken, and paceOwedStep hands the debt back in
// pieces of at most 0.05 s. For a frame of 0.12 s with a step of 0.05 the debt is 0.07, which
// comes out as 0.05 and then 0.02.
TEST(Pacing, OnlineRaceMakesUpSlowFramesInCappedSteps) {
    struct Case {
        float raw, step, owedBefore;
        int steps;         // extra steps handed out
        float total;       // their sum
        float owedAfter;
    } cases[] = {
        {1.0f / 60, 1.0f / 60, 0, 0, 0, 0},         // a steady 60 Hz frame owes nothing
        {0.3f, 0.05f, 0, 5, 0.25f, 0},              // three frames a second: five more 50 ms steps
        {0.12f, 0.05f, 0, 2, 0.07f, 0},             // the last extra step is the remainder
        {3.0f, 0.05f, 0, 59, 3.0f - 0.05f, 0},      // a one-frame-in-three-seconds machine keeps up
        {60.0f, 0.05f, 0, 100, 5.0f, 0},            // a minute's hitch makes up 5 s, no more
        {0.052f, 0.05f, 0, 0, 0, 0.002f},           // a sliver waits for later frames
        {0.01f, 0.04f, 0, 0, 0, -0.03f},            // a step the pacing gave ahead of time is paid back
        {0.01f, 0.05f, -0.03f, 0, 0, -0.05f},       // ... down to 50 ms at most
        {NAN, 0.05f, 0.1f, 1, 0.05f, 0},            // a broken clock reading adds nothing
    };
    for (const Case& c : cases) {
        float owed = c.owedBefore;
        // The debt is held between -0.05 and 5 s. With -0.03 owed before, a raw time of 0.01 and a
        // step of 0.05 give -0.07, which is stored as -0.05. A NaN raw time counts as zero while
        // the step is still taken off: 0.1 - 0.05 leaves one extra step of 0.05.
        paceOwe(owed, c.raw, c.step);
        int n = 0;
        float total = 0;
        // paceOwedStep lowers owed through its reference on the way, so the loop ends once it
        // returns zero. What is too small to hand out, or negative, stays in owed for later
        // frames.
        for (float s; (s = paceOwedStep(owed)) > 0; ++n) {
            EXPECT_LE(s, 0.05f);
            total += s;
        }
        EXPECT_EQ(n, c.steps) << c.raw;
        EXPECT_NEAR(total, c.total, 1e-5f) << c.raw;
        EXPECT_NEAR(owed, c.owedAfter, 1e-5f) << c.raw;
    }
}

// A result of 0.0 means no cap. Index 0 gives it on purpose, and an index outside the table on
// either side, such as 9 or -1, falls back to it instead of reading past the entries.
TEST(Pacing, CapTable) {
    EXPECT_EQ(capSeconds(0), 0.0);
    EXPECT_DOUBLE_EQ(capSeconds(3), 1.0 / 60.0);
    EXPECT_DOUBLE_EQ(capSeconds(8), 1.0 / 165.0);
    EXPECT_EQ(capSeconds(9), 0.0);
    EXPECT_EQ(capSeconds(-1), 0.0);
}

TEST(Pacing, StatisticsCloseAfterHalfASecond) {
    FrameStats w;
    // The 28 frames make 0.46667 s and the first 0.02 brings 0.48667, still under half a second.
    // The second 0.02 reaches 0.50667 and closes the window.
    for (int i = 0; i < 28; ++i) statAdd(w, 1.0f / 60.0f);
    statAdd(w, 0.02f);
    EXPECT_EQ(w.count, 29);
    statAdd(w, 0.02f);
    // Closing publishes the results in the stat globals and empties the window in the same call,
    // so the figures must be read from the globals and not from w.
    EXPECT_EQ(w.count, 0);
    EXPECT_NEAR(statWorstMs, 20.0f, 1e-3f);
    EXPECT_NEAR(statBestMs, 1000.0f / 60.0f, 1e-3f);
    // The rate is frames over summed time, 30 / 0.50667 = about 59.2, and not the mean of the
    // single frame rates.
    EXPECT_NEAR(statFps, 30 / (28 / 60.0f + 0.04f), 0.01f);
}

// The default is returned when the option text isn't found. If it is found without digits behind
// it, the result is 0, so "--mode abc" gives 0 while "--mode" without the trailing blank gives 7.
// Blanks before the number are skipped, a sign is accepted, and reading stops at the first other
// character.
TEST(CommandLine, IntOption) {
    struct Case {
        const char* cmd;
        const char* opt;
        int def, want;
    } cases[] = {
        {"--mode 3", "--mode ", 7, 3},
        {"--mode    -2x", "--mode ", 7, -2},
        {"--mode +4", "--mode ", 7, 4},
        {"--mode", "--mode ", 7, 7},           // the option text includes its blank
        {"--mode abc", "--mode ", 7, 0},       // no digits
        {"x --replayat ", "--replayat ", 5, 0},
        {"--trailer 99999999999999999999", "--trailer ", 0, 2147483647},  // saturates
        {"--trailer -99999999999999999999", "--trailer ", 0, -2147483647 - 1},
        {"", "--mode ", -1, -1},
        {"--career 5 --mode 1", "--mode ", 0, 1},
    };
    for (const Case& c : cases) EXPECT_EQ(intOption(c.cmd, c.opt, c.def), c.want) << c.cmd;
    // The search is a plain, case-sensitive substring match, without regard to word boundaries. An
    // option whose name is contained in a longer one would therefore be found in both.
    EXPECT_TRUE(hasOption("a--uicheckb", "--uicheck"));
    EXPECT_FALSE(hasOption("--UICHECK", "--uicheck"));
}

// A number between two shots falls back to the lower one: 15 and 19 give 10, while 20 and 25 stand
// as they are. Negative numbers give 0, and 99 gives 60.
TEST(CommandLine, TrailerShots) {
    std::map<int, int> cases = {{15, 10}, {25, 25}, {99, 60}, {-3, 0}, {0, 0}, {19, 10}, {20, 20}};
    for (auto [n, want] : cases) EXPECT_EQ(trailerShotFrom(n), want) << n;
    EXPECT_EQ(readRunFlags("--trailer 15").trailerShot, 10);
    // Without a number the result is -1 and not 0, since 0 is itself a valid shot.
    EXPECT_EQ(readRunFlags("--trailer").trailerShot, -1);
}

TEST(CommandLine, StartSetupClamps) {
    StartSetup s;
    s.mode = 1;
    applyStartOptions("--mode 9 --track -1 --tod 7 --rain --dry", s);
    // Out-of-range values move to the nearest limit: mode 9 becomes 4, track -1 becomes 0 and tod
    // 7 becomes 2. With --rain followed by --dry the flag ends up off.
    EXPECT_EQ(s.mode, 4);
    EXPECT_EQ(s.track, 0);
    EXPECT_EQ(s.tod, 2);
    EXPECT_FALSE(s.snow);
    StartSetup k;
    k.mode = 2;
    k.tod = 1;
    applyStartOptions("--rain", k);
    EXPECT_EQ(k.mode, 2);  // absent options keep the value
    EXPECT_EQ(k.tod, 1);
    EXPECT_TRUE(k.snow);
    // Unlike mode, track and tod, a bike number out of range isn't clamped. It gives -1, the same
    // answer as for no option at all.
    EXPECT_EQ(bikeOption("--bike 7"), -1);
    EXPECT_EQ(bikeOption("--bike 2"), 2);
    EXPECT_EQ(bikeOption(""), -1);
    EXPECT_EQ(firstScreen("--screen editor --screen quick", 0), 5);  // later entries of the list win
    EXPECT_EQ(firstScreen("--garage --settings", 0), 2);
    EXPECT_EQ(firstScreen("", 0), 0);
}

// The matrix pins readRunFlags and planRun together, one command line per row. A new run mode
// needs a row here, and a new field of the plan needs a column or an expression like the one for
// envOverrides. The last row shows that options combine: --loadshots brings back the ready hold
// that --uicheck alone switches off.
TEST(CommandLine, RunModeMatrix) {
    struct Row {
        const char* cmd;
        bool shown, display, device, prep, online, fixed, ready, autopilot, loop, signIn;
    } rows[] = {
        //                       shown  display device prep   online fixed  ready  auto   loop   signIn
        {"", /*ordinary*/        true,  true,   true,  false, true,  false, true,  false, true,  true},
        {"--windowed",           true,  true,   true,  false, true,  false, true,  false, true,  true},
        {"--fullscreen",         true,  false,  true,  false, true,  false, true,  false, true,  true},
        {"--autopilot",          true,  false,  false, true,  false, false, false, true,  true,  false},
        {"--loopcheck",          false, false,  false, true,  false, true,  false, true,  true,  false},
        {"--loopfilm",           false, false,  false, true,  false, true,  false, true,  true,  false},
        {"--dashcheck",          false, false,  false, true,  false, true,  false, true,  true,  false},
        {"--uicheck",            false, false,  false, true,  false, true,  false, false, true,  true},
        {"--mptest",             false, false,  false, false, true,  false, false, false, true,  true},
        {"--trailer 3",          false, false,  false, true,  false, false, false, false, false, false},
        {"--loadshots",          true,  true,   true,  false, true,  false, true,  false, true,  true},
        {"--uicheck --loadshots", false, false, false, true,  false, true,  true,  false, true,  true},
    };
    for (const Row& r : rows) {
        RunPlan p = planRun(readRunFlags(r.cmd));
        SCOPED_TRACE(r.cmd);
        EXPECT_EQ(p.showWindow, r.shown);
        EXPECT_EQ(p.readDisplayFile, r.display);
        EXPECT_EQ(p.readDeviceSettings, r.device);
        EXPECT_EQ(p.testPreparation, r.prep);
        EXPECT_EQ(p.onlineEnabled, r.online);
        EXPECT_EQ(p.fixedStep, r.fixed);
        EXPECT_EQ(p.readyHold, r.ready);
        EXPECT_EQ(p.autopilotStart, r.autopilot);
        // This has no column because it follows from the row: overrides are on for the autopilot
        // rows and for --mptest. The conversion to std::string makes the comparison one of text;
        // two char pointers would be compared by address.
        EXPECT_EQ(p.envOverrides, r.autopilot || std::string(r.cmd) == "--mptest");
        EXPECT_EQ(p.mainLoop, r.loop);
        EXPECT_EQ(p.signInActive, r.signIn);
    }
    // Nothing unattended may wait on a message box.
    for (const char* cmd : {"--autopilot", "--uicheck", "--dashcheck", "--loopcheck", "--mptest", "--trailer 1", "--shots"})
        EXPECT_FALSE(planRun(readRunFlags(cmd)).interactive) << cmd;
    EXPECT_TRUE(planRun(readRunFlags("")).interactive);
    // When both options are given --dashcheck wins, and shots mode stays off.
    EXPECT_FALSE(readRunFlags("--dashcheck --shots").shotsMode);
}

TEST(CommandLine, InterfaceCheckTakesOnePicturePerFrameAndEndsAtTwentySix) {
    // Pictures are numbered from 1, and the number is also part of the file name. The last one
    // ends the run, so adding a picture means moving both the loop bound and the 26 in the endRun
    // check.
    for (int n = 1; n <= 26; ++n) {
        CheckCapture c = uiCheckCapture(n, "/x");
        EXPECT_EQ(c.path, std::filesystem::path("/x/build/ui" + std::to_string(n) + ".bmp"));
        EXPECT_EQ(c.endRun, n == 26) << n;
    }
}

// Windowed mode needs the exact lower-case word at the very start, and what follows it is ignored.
// Anything else means fullscreen, including an empty text, a capital letter or a leading line
// break. An empty path or a file that can't be opened gives the same answer.
TEST(DisplayFile, FirstEightCharactersDecide) {
    struct Case {
        const char* text;
        bool fullscreen;
    } cases[] = {{"windowed\n", false}, {"windowed", false}, {"windowedXYZ\n", false}, {"fullscreen\n", true},
                 {"", true},            {"window\n", true},  {"Windowed\n", true},    {"\nwindowed\n", true}};
    for (const Case& c : cases) EXPECT_EQ(displayTextSaysFullscreen(c.text), c.fullscreen) << c.text;
    EXPECT_TRUE(displayFileSaysFullscreen({}));
    EXPECT_TRUE(displayFileSaysFullscreen("/nonexistent/display.txt"));
}

TEST(EnvOverrides, ValuesAreClampedToWhatTheRendererAccepts) {
    std::map<std::string, std::string> env;
    // Stands in for the process environment, so the test neither reads nor changes real variables.
    // It returns false for an unset name and leaves v alone.
    auto get = [&](const char* n, std::string& v) {
        auto it = env.find(n);
        if (it == env.end()) return false;
        v = it->second;
        return true;
    };
    struct Case {
        std::string msaa, rs, shres, cloud, det;
        int wantMsaa;
        float wantRs;
        int wantShres, wantCloud, wantDet;
    } cases[] = {
        {"3", "2.5", "3000", "0", "9", 2, 1.5f, 2048, 8, 2},
        {"0", "0.1", "100", "100000000000", "-4", 1, 0.5f, 1024, 128, 0},
        {"4", "1", "4096", "64", "1", 4, 1.0f, 4096, 64, 1},
        {"1e300", "nan", "inf", "-1e300", "1", 4, 1.0f, 2048, 8, 1},  // unparsable keeps the setting
    };
    for (const Case& c : cases) {
        env = {{"QB_MSAA", c.msaa}, {"QB_RS", c.rs}, {"QB_SHRES", c.shres}, {"QB_CLOUD", c.cloud}, {"QB_DET", c.det}};
        // A fresh record per case means that a value which is kept, as in the last row, is the
        // default. Numbers between two accepted sizes go down here: 3 samples give 2 and 3000
        // gives 2048. The settings file treats the same 3 differently and reads it as 4.
        Settings s;
        applyEnvOverrides(s, get);
        SCOPED_TRACE(c.msaa + " " + c.rs + " " + c.shres);
        EXPECT_EQ(s.gfx.msaa, c.wantMsaa);
        EXPECT_FLOAT_EQ(s.gfx.scale, c.wantRs);
        EXPECT_EQ(s.gfx.shadowRes, c.wantShres);
        EXPECT_EQ(s.gfx.cloudSteps, c.wantCloud);
        EXPECT_EQ(s.detail, c.wantDet);
    }
    // Switches are compared with a half and not truncated: 0.6 turns one on and 0.5 leaves it off,
    // whereas truncation would make both 0. hwrt is set to true beforehand so that the false below
    // must come from the override.
    env = {{"QB_RT", "0.6"}, {"QB_HWRT", "0.5"}, {"QB_SOFT", "1"}};
    Settings s;
    s.gfx.hwrt = true;
    applyEnvOverrides(s, get);
    EXPECT_TRUE(s.gfx.rt);
    EXPECT_FALSE(s.gfx.hwrt);
    EXPECT_TRUE(s.gfx.soft);
    env = {{"QB_TEST_USER", std::string(32, 'u')}, {"QB_TEST_PASS", std::string(63, 'p')}};
    // A value longer than the limit gives an empty string and isn't cut to fit: 32 characters
    // against a limit of 31 fail, while 63 against 63 pass. An unset name looks the same to the
    // caller.
    EXPECT_EQ(testCredential(get, "QB_TEST_USER", 31), "");
    EXPECT_EQ(testCredential(get, "QB_TEST_PASS", 63), std::string(63, 'p'));
    EXPECT_EQ(testCredential(get, "QB_NOPE", 63), "");
}

// Keys, mouse, pad and text focus are globals shared by all tests, so they are reset on both sides
// of a test. The sign-in form is replaced separately and switched off, because an active form
// would take the typed characters.
class InputTest : public ::testing::Test {
protected:
    void SetUp() override {
        inputReset();
        signInForm = SignInForm();
        signInForm.active = false;
    }
    void TearDown() override { inputReset(); }
};

TEST_F(InputTest, PressCountsOnlyOnTheFirstKeyDown) {
    EXPECT_EQ(inputKeyDown('W', false), KeyDown::Default);
    EXPECT_TRUE(keysPressed['W'] && keysHeld['W']);
    // The end of a frame clears the pressed marks but keeps the held ones. Code that reacts to
    // presses must therefore run before this call.
    inputEndFrame();
    inputKeyDown('W', true);  // auto-repeat
    EXPECT_FALSE(keysPressed['W']);
    EXPECT_TRUE(keysHeld['W']);
    inputKeyUp('W');
    EXPECT_FALSE(keysHeld['W']);
    inputKeyDown(300, false);  // out of range is ignored
}

TEST_F(InputTest, AltEnterAndF11ToggleOncePerPress) {
    inputKeyDown(VkMenu, false);
    // Alt has to be held already when Enter arrives. The auto-repeat of the same press is
    // consumed, as otherwise holding the keys would flip the window mode over and over.
    EXPECT_EQ(inputKeyDown(VkReturn, false), KeyDown::ToggleFullscreen);
    EXPECT_TRUE(keysPressed[VkReturn]);  // the screens still see Enter
    EXPECT_EQ(inputKeyDown(VkReturn, true), KeyDown::Consumed);
    inputKeyUp(VkMenu);
    inputKeyUp(VkReturn);
    EXPECT_EQ(inputKeyDown(VkReturn, false), KeyDown::Default);
    EXPECT_EQ(inputKeyDown(VkF11, false), KeyDown::ToggleFullscreen);
    EXPECT_EQ(inputKeyDown(VkF10, false), KeyDown::Consumed);
}

TEST_F(InputTest, FocusLossReleasesKeysAndButton) {
    inputKeyDown('W', false);
    inputMouseButton(true, true);
    // Once the focus is gone, the key-up events go to another window. Without this release W would
    // stay held until it was pressed and let go again.
    inputFocusLost();
    EXPECT_FALSE(keysHeld['W']);
    EXPECT_FALSE(mouseDown);
}

TEST_F(InputTest, MouseEventsLastOneFrame) {
    inputMouseButton(false, true);
    inputMouseButton(true, true);
    inputWheel(1.0f);
    inputWheel(-0.5f);
    EXPECT_TRUE(rightClicked && mouseClicked && mouseDown);
    // Wheel movements within a frame add up, 1.0 - 0.5 = 0.5, while clicks are flags. mouseDown is
    // a state and outlives the frame until the button is released.
    EXPECT_FLOAT_EQ(mouseWheel, 0.5f);
    inputEndFrame();
    EXPECT_FALSE(rightClicked || mouseClicked);
    EXPECT_TRUE(mouseDown);
    EXPECT_EQ(mouseWheel, 0.0f);
}

TEST_F(InputTest, ActionsUseEitherBindingAndZeroNeverMatches) {
    Settings s;
    s.key[ActNitro][0] = VkShift;
    s.key[ActNitro][1] = 0;
    keysHeld[0] = 1;  // a stray zero entry must not count as the unbound key
    EXPECT_FALSE(actionHeld(ActNitro, &s));
    inputKeyDown(VkShift, false);
    EXPECT_TRUE(actionHeld(ActNitro, &s));
    EXPECT_TRUE(actionPressed(ActNitro, &s));
    // An action number outside the table reads as not held instead of indexing past the bindings.
    EXPECT_FALSE(actionHeld(99, &s));
    EXPECT_TRUE(actionHeld(ActThrottle, &s) == (keysHeld['W'] || keysHeld[VkUp]));
    inputKeyDown(VkUp, false);
    EXPECT_TRUE(actionHeld(ActThrottle, &s));
}

TEST_F(InputTest, PadAndKeysMapToRaceInputs) {
    Settings s;
    PadState pad;
    pad.connected = true;
    pad.rightTrigger = 61;
    pad.leftTrigger = 60;
    pad.buttons = PadA | PadX | PadRB;
    RaceInputs r = mapRaceInputs(s, pad, 0);
    EXPECT_TRUE(r.throttle);
    EXPECT_FALSE(r.brake);  // 60 is not above 60
    EXPECT_TRUE(r.nitro && r.wheelie && r.cancan && r.shoveRight);
    EXPECT_FALSE(r.superman || r.shoveLeft);
    // Steering: the dead zone is 0.18 of the travel; pushing left gives a positive axis.
    struct {
        int16_t lx;
        float axis;
    } sticks[] = {{int16_t(0.15f * 32767), 0}, {int16_t(-0.5f * 32767), 0.5f}, {32767, -1}, {-32768, 32768 / 32767.0f}};
    for (auto c : sticks) {
        pad.lx = c.lx;
        // Outside the dead zone the travel isn't rescaled: half travel gives 0.5. The result isn't
        // clamped either, so the int16 minimum gives slightly more than 1, and users of steerAxis
        // must accept that.
        EXPECT_NEAR(mapRaceInputs(s, pad, 0).steerAxis, c.axis, 1e-4f) << c.lx;
    }
    // A disconnected pad contributes nothing.
    pad.connected = false;
    RaceInputs none = mapRaceInputs(s, pad, 0);
    EXPECT_FALSE(none.throttle || none.nitro);
    EXPECT_EQ(none.steerAxis, 0.0f);
    // The settings screen passes nothing from the keys, the buttons or the stick.
    inputKeyDown('W', false);
    pad.connected = true;
    pad.lx = -32768;
    // 2 is the settings screen. The right trigger is still at 61 here and W is held, so the
    // throttle is blocked for both. The last line repeats the call with screen 0 to show that the
    // screen number alone makes the difference.
    RaceInputs onSettings = mapRaceInputs(s, pad, 2);
    EXPECT_FALSE(onSettings.throttle || onSettings.nitro);
    EXPECT_EQ(onSettings.steerAxis, 0.0f);
    EXPECT_TRUE(mapRaceInputs(s, pad, 0).throttle);
}

TEST_F(InputTest, PadPressIsAnEdgeOfAConnectedPad) {
    padNow.connected = true;
    padNow.buttons = PadStart;
    EXPECT_TRUE(padPressed(PadStart));
    inputEndFrame();
    EXPECT_FALSE(padPressed(PadStart));  // still held
    // With the previous buttons cleared, Start would count as a new press again. What stops it is
    // the connected flag alone.
    padNow.connected = false;
    padPrev.buttons = 0;
    EXPECT_FALSE(padPressed(PadStart));
}

TEST_F(InputTest, SignInFieldsLimitLengthAndTakeOnlyPrintable) {
    signInForm.active = true;
    signInForm.focus = 0;
    for (int i = 0; i < 17; ++i) inputChar('a' + i);
    EXPECT_EQ(signInForm.name, "abcdefghijklmnop");  // a 17th character does nothing
    inputChar(8);
    EXPECT_EQ(signInForm.name.size(), 15u);
    inputChar(200);
    inputChar(13);
    inputChar(27);
    EXPECT_EQ(signInForm.name.size(), 15u);
    signInForm.focus = 1;
    // A string that grows moves to a new buffer and leaves the typed characters behind in the old
    // one. The equal pointer after 120 attempts shows that the 96 characters stayed in one place.
    const char* before = signInForm.password.data();
    for (int i = 0; i < 120; ++i) inputChar('x');
    EXPECT_EQ(signInForm.password.size(), 96u);
    EXPECT_EQ(signInForm.password.data(), before);  // reserved up front: typing never reallocates
    signInForm.focus = 2;
    inputChar('y');
    EXPECT_EQ(signInForm.confirm, "y");
}

TEST_F(InputTest, FocusedTextFieldRules) {
    std::string field;
    EXPECT_FALSE(inputChar('a'));  // nobody takes it: default handling
    textFocus = &field;
    textMaxLen = 3;
    for (char c : std::string("abcd")) inputChar(c);
    EXPECT_EQ(field, "abc");
    inputChar(8);
    EXPECT_EQ(field, "ab");
    inputChar(127);
    inputChar(9);
    EXPECT_EQ(field, "ab");
    inputChar(27);
    EXPECT_EQ(textFocus, nullptr);
    EXPECT_EQ(field, "ab");  // Escape is not typed
    // A field that is not drawn in a frame loses the focus at its end.
    textFocus = &field;
    textFieldSeen = true;
    inputEndFrame();
    EXPECT_EQ(textFocus, &field);
    // The end of a frame also clears textFieldSeen, so a field has to set it again in the next
    // frame to keep the focus. textFocus is a plain pointer, and this is what drops it before a
    // field that is no longer drawn can go away.
    inputEndFrame();
    EXPECT_EQ(textFocus, nullptr);
}

// The cases sit at the ends of ranges because the two orders differ: SDL puts 0 after 9 and F13 to
// F24 away from F1 to F12, while the Windows codes run on. Left and right modifiers share one
// code, as do both Enter keys. An unmapped key gives 0, which matches no binding.
TEST(KeyMap, SdlScancodesBecomeWindowsVirtualKeys) {
    struct Case {
        int sc, vk;
    } cases[] = {
        {SDL_SCANCODE_A, 'A'},         {SDL_SCANCODE_Z, 'Z'},           {SDL_SCANCODE_0, '0'},
        {SDL_SCANCODE_9, '9'},         {SDL_SCANCODE_LSHIFT, 0x10},     {SDL_SCANCODE_RSHIFT, 0x10},
        {SDL_SCANCODE_RCTRL, 0x11},    {SDL_SCANCODE_LALT, 0x12},       {SDL_SCANCODE_RETURN, 0x0D},
        {SDL_SCANCODE_KP_ENTER, 0x0D}, {SDL_SCANCODE_ESCAPE, 0x1B},     {SDL_SCANCODE_SPACE, 0x20},
        {SDL_SCANCODE_LEFT, 0x25},     {SDL_SCANCODE_DOWN, 0x28},       {SDL_SCANCODE_F1, 0x70},
        {SDL_SCANCODE_F12, 0x7B},      {SDL_SCANCODE_F13, 0x7C},        {SDL_SCANCODE_F24, 0x87},
        {SDL_SCANCODE_KP_0, 0x60},     {SDL_SCANCODE_KP_9, 0x69},       {SDL_SCANCODE_KP_PERIOD, 0x6E},
        {SDL_SCANCODE_SEMICOLON, 186}, {SDL_SCANCODE_EQUALS, 187},      {SDL_SCANCODE_COMMA, 188},
        {SDL_SCANCODE_MINUS, 189},     {SDL_SCANCODE_PERIOD, 190},      {SDL_SCANCODE_SLASH, 191},
        {SDL_SCANCODE_GRAVE, 192},     {SDL_SCANCODE_LEFTBRACKET, 219}, {SDL_SCANCODE_BACKSLASH, 220},
        {SDL_SCANCODE_RIGHTBRACKET, 221}, {SDL_SCANCODE_APOSTROPHE, 222}, {SDL_SCANCODE_UNKNOWN, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(vkFromSdlScancode(c.sc), c.vk) << c.sc;
}

TEST(KeyMap, SdlControllerBecomesXInputPad) {
    bool buttons[SDL_CONTROLLER_BUTTON_MAX] = {};
    int16_t axes[SDL_CONTROLLER_AXIS_MAX] = {};
    buttons[SDL_CONTROLLER_BUTTON_A] = buttons[SDL_CONTROLLER_BUTTON_LEFTSHOULDER] = true;
    buttons[SDL_CONTROLLER_BUTTON_START] = buttons[SDL_CONTROLLER_BUTTON_DPAD_DOWN] = true;
    axes[SDL_CONTROLLER_AXIS_TRIGGERRIGHT] = 32767;
    axes[SDL_CONTROLLER_AXIS_TRIGGERLEFT] = 7710;  // about a quarter pull
    axes[SDL_CONTROLLER_AXIS_LEFTX] = -16384;
    axes[SDL_CONTROLLER_AXIS_LEFTY] = -32768;     // SDL: pushed fully up
    axes[SDL_CONTROLLER_AXIS_RIGHTY] = 1000;
    PadState p = padFromSdl(buttons, axes);
    EXPECT_TRUE(p.connected);
    EXPECT_EQ(p.buttons, PadA | PadLB | PadStart | PadDown);
    EXPECT_EQ(p.rightTrigger, 255);
    // SDL's 0 to 32767 is scaled to 0 to 255: 7710 * 255 / 32767 is just over 60, stored as 60.
    EXPECT_EQ(p.leftTrigger, 60);  // not above the 60 threshold yet
    EXPECT_EQ(p.lx, -16384);
    // The vertical axes change sign. Negating -32768 gives 32768, which doesn't fit an int16, so
    // it is held at 32767; 1000 simply becomes -1000.
    EXPECT_EQ(p.ly, 32767);  // XInput: up is positive
    EXPECT_EQ(p.ry, -1000);
    axes[SDL_CONTROLLER_AXIS_TRIGGERLEFT] = -5;  // out of SDL's range reads as released
    EXPECT_EQ(padFromSdl(buttons, axes).leftTrigger, 0);
}

TEST(LoadingScreen, Texts) {
    EXPECT_EQ(loadingStatusText("Loading the sky..."), "LOADING THE SKY");
    EXPECT_EQ(loadingStatusText("Ready"), "READY");
    int dots[] = {0, 0, 1, 2, 3, 0};
    double times[] = {0, 0.33, 0.34, 0.67, 1.0, 1.34};
    // A dot is added every third of a second and the count starts again after three. At 0.67 s two
    // thirds have passed, giving 2, and at 1.34 s four have passed, giving 0.
    for (int i = 0; i < 6; ++i) EXPECT_EQ(loadingDots(times[i]), dots[i]) << times[i];
    Settings s;
    EXPECT_EQ(loadingTip(3, s), "Press " + keyName(s.key[ActUseItem][0]) + " to use the item you picked up.");
    for (auto& k : s.key) k[0] = k[1] = 0;
    EXPECT_EQ(loadingTip(1, s), "Press - to shove the rider next to you.");
    s.key[ActPhoto][1] = 'O';
    // With the first binding empty the tip names the second one. The dash appears when both are
    // unbound.
    EXPECT_EQ(loadingTip(5, s), "Press " + keyName('O') + " for photo mode.");
    // The percentage is rounded and not cut: 12.5 shows as 13.
    EXPECT_EQ(loadingPercent(0.125f), "13%");
    EXPECT_EQ(loadingPercent(1.0f), "100%");
}
