// What one frame of the main loop does with the command line's first screen, the keys of the modes drawn in
// that frame, and the toast.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/input.h"
#include "app/mainloop.h"
#include "app/photocam.h"
#include "app/profiles.h"
#include "app/seams.h"
#include "app/settings.h"
#include "app/shell.h"
#include "render/gfx.h"
#include "render/gpu_record.h"
#include "sim/race.h"
#include "sim/replay.h"
#include "sim/track.h"
#include "sound/audio.h"
#include "ui/screen_settings.h"
#include "ui/screens.h"

TEST(CommandLine, EditorStartsAShortDrawingFromTheFirstLayout) {
    const std::vector<CtrlPoint> first = controlPoints(0);
    struct Case {
        const char* cmd;
        size_t drawn;
        int screen;
        bool outlineOfLayout0;
    } cases[] = {
        {"game --screen editor", 0, 5, true},
        {"game --screen editor", 3, 5, true},
        {"game --screen editor", 4, 5, false},
        {"game --screen editor --garage", 3, 1, true},  // the option still asks for the editor's outline
        {"game --screen career", 3, 4, false},
        {"game", 0, 0, false},
    };
    for (const Case& c : cases) {
        setFirstScreen(0);
        track.customPoints.clear();
        for (size_t i = 0; i < c.drawn; ++i) track.customPoints.push_back({float(i), 2.0f * float(i)});
        applyFirstScreen(c.cmd);
        EXPECT_EQ(currentScreen(), c.screen) << c.cmd << " " << c.drawn;
        if (c.outlineOfLayout0) {
            ASSERT_EQ(track.customPoints.size(), first.size()) << c.cmd << " " << c.drawn;
            for (size_t i = 0; i < first.size(); ++i) {
                EXPECT_EQ(track.customPoints[i].x, first[i].x);
                EXPECT_EQ(track.customPoints[i].z, first[i].z);
            }
        } else {
            EXPECT_EQ(track.customPoints.size(), c.drawn) << c.cmd;
        }
    }
    track.customPoints.clear();
    setFirstScreen(0);
}

namespace {

// A renderer on the recording device with a plain glyph table, a built track with its riders, and fresh input.
class FrameKeysTest : public ::testing::Test {
protected:
    std::string field;

    void SetUp() override {
        gpu::record::reset();
        gfx = Gfx{};
        std::string err;
        ASSERT_TRUE(gfx.init(err)) << err;
        GlyphAtlas a;
        a.pixels.assign(size_t(kGlyphAtlasWidth) * kGlyphAtlasHeight, 0);
        for (int level = 0; level < kGlyphAtlasLevels; ++level)
            for (int c = 32; c < 128; ++c) {
                Glyph& g = a.glyphs[level][c];
                g.width = g.advance = float(kGlyphAtlasSizes[level]) * 0.5f;
                g.height = float(kGlyphAtlasSizes[level]) * 1.2f;
            }
        gfx.setFontAtlas(a);
        gfx.width = 1280;
        gfx.height = 720;
        instantUi = true;
        race.settings = Settings();
        race.audio = nullptr;
        race.gfx = nullptr;
        race.createRiders();
        buildTrack(0);
        placePickups();
        fresh();
    }
    void TearDown() override {
        fresh();
        race.phase = PhaseFrontEnd;
        setFirstScreen(0);
    }
    void fresh() {
        inputReset();
        signInForm = SignInForm();
        signInForm.active = false;
        race.reset();
        race.phase = PhaseFrontEnd;
        race.replayViewing = race.photoMode = race.paused = false;
        race.replay.clear();
        race.resultsShown = false;
        race.celebration = -1;
        photoRequested = false;
        captureAction = -1;
        settingsFromPause = false;
        audio.muted.store(0);
        toastText.clear();
    }
};

enum Row { Replay, Photo, Pause, KeyCapture, TextFocus };
enum Key { Escape, Enter, F1, M, Start };

// What the frame left behind.
struct Outcome {
    uint32_t phase;   // 4 = still on the summary; 1 = left to the menus; 2 = restarted
    int screen;
    bool mode;        // the row's mode is still on: viewer, photo mode, pause, capture, text focus
    bool fps, muted;  // the global toggles flipped
};

}  // namespace

TEST_F(FrameKeysTest, APressIsHandledOnceByTheModeThatOwnsIt) {
    struct Case {
        Row row;
        Key key;
        Outcome want;
    } cases[] = {
        // The replay viewer over the race summary: its close keys close it and nothing else.
        {Replay, Escape, {4, 8, false, false, false}},
        {Replay, Enter, {4, 8, false, false, false}},
        {Replay, F1, {4, 8, true, true, false}},
        {Replay, M, {4, 8, true, false, true}},
        {Replay, Start, {4, 8, false, false, false}},
        // Photo mode after the finish: Escape leaves it, Enter takes a photo; the summary sees neither.
        {Photo, Escape, {4, 8, false, false, false}},
        {Photo, Enter, {4, 8, true, false, false}},
        {Photo, F1, {4, 8, true, true, false}},
        {Photo, M, {4, 8, true, false, true}},
        {Photo, Start, {4, 8, true, false, false}},
        // The pause menu: Escape and Start resume once.
        {Pause, Escape, {3, 8, false, false, false}},
        {Pause, Enter, {3, 8, true, false, false}},
        {Pause, F1, {3, 8, true, true, false}},
        {Pause, M, {3, 8, true, false, true}},
        {Pause, Start, {3, 8, false, false, false}},
        // Rebinding a key: Escape cancels, the others are bound; no toggle and no screen change.
        {KeyCapture, Escape, {1, 2, false, false, false}},
        {KeyCapture, Enter, {1, 2, false, false, false}},
        {KeyCapture, F1, {1, 2, false, false, false}},
        {KeyCapture, M, {1, 2, false, false, false}},
        {KeyCapture, Start, {1, 2, true, false, false}},
        // A focused text field on the garage screen: Escape only drops the focus, M is typed, F1 does nothing;
        // Enter still reaches the screen.
        {TextFocus, Escape, {1, 1, false, false, false}},
        {TextFocus, Enter, {1, 3, true, false, false}},
        {TextFocus, F1, {1, 1, true, false, false}},
        {TextFocus, M, {1, 1, true, false, false}},
        {TextFocus, Start, {1, 1, true, false, false}},
    };
    const char* rowNames[] = {"replay", "photo", "pause", "key capture", "text focus"};
    const char* keyNames[] = {"Escape", "Enter", "F1", "M", "Start"};
    for (const Case& c : cases) {
        fresh();
        switch (c.row) {
            case Replay:
            case Photo:
                race.phase = PhaseFinished;
                race.resultsShown = true;
                setFirstScreen(8);
                if (c.row == Replay) {
                    race.replay.assign(30, ReplayFrame{});
                    race.enterReplay();
                } else {
                    race.photoMode = true;
                }
                break;
            case Pause:
                race.phase = PhaseRacing;
                race.paused = true;
                setFirstScreen(8);
                break;
            case KeyCapture:
                setFirstScreen(2);
                settingsTab = TabControls;
                captureAction = ActNitro;
                captureColumn = 1;
                break;
            case TextFocus:
                setFirstScreen(1);
                field = "ab";
                textFocus = &field;
                textMaxLen = 16;
                textFieldSeen = true;
                break;
        }
        const bool fpsBefore = race.settings.fps;
        padNow.connected = padPrev.connected = true;
        switch (c.key) {  // as the window backends deliver them
            case Escape:
                inputKeyDown(VkEscape, false);
                inputChar(27);
                break;
            case Enter: inputKeyDown(VkReturn, false); break;
            case F1: inputKeyDown(VkF1, false); break;
            case M:
                inputKeyDown('M', false);
                inputChar('m');
                break;
            case Start: padNow.buttons = PadStart; break;
        }
        frameKeys(1.0f / 60, uint32_t(currentScreen()), false);
        drawFrameInterface(false, false, false);

        const std::string what = std::string(rowNames[c.row]) + " × " + keyNames[c.key];
        bool mode = false;
        switch (c.row) {
            case Replay: mode = race.replayViewing; break;
            case Photo: mode = race.photoMode; break;
            case Pause: mode = race.paused; break;
            case KeyCapture: mode = captureAction >= 0; break;
            case TextFocus: mode = textFocus != nullptr; break;
        }
        EXPECT_EQ(race.phase, c.want.phase) << what;
        EXPECT_EQ(currentScreen(), c.want.screen) << what;
        EXPECT_EQ(mode, c.want.mode) << what;
        EXPECT_EQ(race.settings.fps != fpsBefore, c.want.fps) << what;
        EXPECT_EQ(audio.muted.load() != 0, c.want.muted) << what;
        if (c.row == Photo && c.key == Enter) EXPECT_TRUE(photoRequested) << what;
        inputEndFrame();
    }
}

TEST_F(FrameKeysTest, TheToastIsDrawnOverTheScreenOfTheFrame) {
    setFirstScreen(0);
    drawFrameInterface(false, false, false);
    gfx.uiVertices.clear();
    drawFrameInterface(false, false, false);
    const size_t screenOnly = gfx.uiVertices.size();
    toastText = "Track saved";
    for (const float age : {0.0f, 2.75f, 3.0f}) {
        gfx.uiVertices.clear();
        toastTime = race.realClock - age;
        drawFrameInterface(false, false, false);
        if (age >= 3) {
            EXPECT_EQ(gfx.uiVertices.size(), screenOnly) << "gone at 3 s";
            continue;
        }
        ASSERT_GT(gfx.uiVertices.size(), screenOnly) << age;
        const UiVertex& last = gfx.uiVertices.back();  // the toast's white text comes last
        EXPECT_EQ(last.r, 1) << age;
        EXPECT_NEAR(last.a, age < 2.5f ? 1.0f : 0.5f, 1e-4f) << age;
    }
}
