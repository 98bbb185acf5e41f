// What the player and the start-up log are told about pictures and settings saves: nothing is claimed for a
// file that was not written, and a failed save is never silent.
#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <vector>

#include "app/loading.h"
#include "app/log.h"
#include "app/mainloop.h"
#include "app/seams.h"
#include "app/settings.h"
#include "app/shell.h"
#include "app/testmodes.h"
#include "sim/race.h"

namespace fs = std::filesystem;

namespace {

// A fresh start-up log in a folder of its own, and a clean toast.
struct Reports : ::testing::Test {
    fs::path dir;
    void SetUp() override {
        dir = fs::temp_directory_path() /
              ("qb_report_" + std::to_string(::getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
        setLogDir(dir);
        closeLog();
        toastText.clear();
        toastTime = -10;
        race.realClock = 12.5f;
    }
    void TearDown() override {
        closeLog();
        setLogDir({});
        profileSettingsPath.clear();
        deviceSettingsPath.clear();
        toastText.clear();
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    std::vector<std::string> log() {
        std::ifstream in(dir / "startup.log");
        std::vector<std::string> out;
        for (std::string l; std::getline(in, l);) out.push_back(l);
        return out;
    }
};

}  // namespace

TEST_F(Reports, PicturesAreClaimedOnlyOnceWritten) {
    int counted = 0;
    FrameCapture shot;
    shot.path = "/x/build/garage.bmp";
    shot.what = "mptest shot garage";
    shot.writtenLine = "mptest shot garage";
    shot.onWritten = [&counted] { ++counted; };

    EXPECT_FALSE(finishCapture(shot, false));
    EXPECT_EQ(counted, 0);
    EXPECT_EQ(log(), std::vector<std::string>{"mptest shot garage not saved: /x/build/garage.bmp"});
    EXPECT_TRUE(toastText.empty());  // test pictures never toast

    EXPECT_TRUE(finishCapture(shot, true));
    EXPECT_EQ(counted, 1);
    EXPECT_EQ(log().back(), "mptest shot garage");

    // No picture this frame: nothing at all.
    size_t before = log().size();
    EXPECT_FALSE(finishCapture(FrameCapture{}, false));
    EXPECT_EQ(log().size(), before);
}

TEST_F(Reports, PhotoToastSaysWhetherThePhotoWasSaved) {
    FrameCapture photo;
    photo.path = "/pics/Quillbrand/photo_1.bmp";
    photo.what = "photo";
    photo.photo = true;

    finishCapture(photo, false);
    EXPECT_EQ(toastText, "Could not save the photo");
    EXPECT_FLOAT_EQ(toastTime, 12.5f);
    EXPECT_EQ(log(), std::vector<std::string>{"photo not saved: /pics/Quillbrand/photo_1.bmp"});

    race.realClock = 20;
    finishCapture(photo, true);
    EXPECT_EQ(toastText, "Photo saved to Pictures\\Quillbrand");
    EXPECT_FLOAT_EQ(toastTime, 20.0f);
    EXPECT_EQ(log().size(), 1u);  // a saved photo adds no log line
}

TEST_F(Reports, LoadingPicturesCountOnlyWrittenFilesUpToFourHundred) {
    const fs::path keep = appDir;
    appDir = "/game";
    loadshots = false;
    EXPECT_TRUE(loadingShot().path.empty());

    loadshots = true;
    FrameCapture c = loadingShot();
    ASSERT_EQ(c.path, fs::path("/game/build/load0.bmp"));
    checkPicturesMissed = 0;
    finishCapture(c, false);
    EXPECT_EQ(checkPicturesMissed, 1);  // the run will fail
    checkPicturesMissed = 0;
    EXPECT_EQ(loadingShot().path, fs::path("/game/build/load0.bmp"));  // the same name is tried again
    EXPECT_EQ(log(), std::vector<std::string>{"loading picture not saved: /game/build/load0.bmp"});

    for (int i = 0; i < 400; ++i) {
        c = loadingShot();
        ASSERT_EQ(c.path, fs::path("/game/build/load" + std::to_string(i) + ".bmp"));
        finishCapture(c, true);
    }
    EXPECT_TRUE(loadingShot().path.empty());  // the 401st frame has no picture
    loadshots = false;
    appDir = keep;
}

TEST_F(Reports, AMissingCheckPictureFailsTheRun) {
    checkPicturesMissed = 0;
    EXPECT_EQ(checkRunExitCode(), 0);
    // The player's own pictures and the screenshots do not decide the exit code.
    FrameCapture photo;
    photo.path = "/pics/photo_1.bmp";
    photo.photo = true;
    finishCapture(photo, false);
    FrameCapture screenshot;
    screenshot.path = "/game/shots/shot0.bmp";
    finishCapture(screenshot, false);
    EXPECT_EQ(checkRunExitCode(), 0);

    // A check picture does (the loading pictures are in the test below).
    bool endRun = false;
    FrameCapture dash;
    for (int n = 0; n <= 10 && dash.path.empty(); ++n) dash = dashCheckAfterRender(n, "/game", endRun);
    ASSERT_FALSE(dash.path.empty());
    // The written line is what the player's dashboard shows.
    if (race.player)
        EXPECT_EQ(dash.writtenLine, dashCheckLine(race.player->speed, race.player->rig.dash));
    finishCapture(dash, true);
    EXPECT_EQ(checkRunExitCode(), 0);
    finishCapture(dash, false);
    EXPECT_EQ(checkRunExitCode(), 1);
    EXPECT_EQ(log().back(), "1 check pictures were not written");
    checkPicturesMissed = 0;
}

TEST_F(Reports, FailedSettingsSaveIsToastedAndLogged) {
    // A profile path that is a folder can never be written.
    profileSettingsPath = dir / "rider_Nova.txt";
    fs::create_directories(profileSettingsPath);
    std::string err;
    ASSERT_FALSE(saveSettings(liveSettings(), &err));

    reportSettingsSaveFailure(err, false);
    EXPECT_EQ(toastText, err);
    EXPECT_EQ(toastText.rfind("Progress not saved: ", 0), 0u) << toastText;
    EXPECT_FLOAT_EQ(toastTime, 12.5f);
    EXPECT_EQ(log(), std::vector<std::string>{err});

    // On the way out there is no frame left for a toast: stderr instead.
    toastText.clear();
    ::testing::internal::CaptureStderr();
    reportSettingsSaveFailure(err, true);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), err + "\n");
    EXPECT_TRUE(toastText.empty());
    EXPECT_EQ(log().size(), 2u);

    EXPECT_EQ(settingsSaveFailureText(""), "Could not save settings");
}

TEST_F(Reports, SigningInWithAnUnwritableProfileSaysSo) {
    profileSettingsPath = dir / "rider_Nova.txt";
    fs::create_directories(profileSettingsPath);
    profileActivated("Nova");
    EXPECT_EQ(toastText.rfind("Progress not saved: ", 0), 0u) << toastText;
    EXPECT_EQ(log(), std::vector<std::string>{toastText});
    EXPECT_EQ(currentScreen(), 0);

    // A save that works says nothing.
    fs::remove(profileSettingsPath);
    toastText.clear();
    profileActivated("Nova");
    EXPECT_TRUE(toastText.empty());
    EXPECT_EQ(log().size(), 1u);
}

namespace {

TEST(CheckLines, InstrumentLineShowsTheRigReadout) {
    struct Case {
        float speed;
        bool mph;
        int gear;
        const char* line;
    };
    const Case cases[] = {
        {0, false, 1, "instruments: 0.000 m/s, digits -1 -1 0 gear 0 mph 0 segments 0"},
        {2.5f, false, 1, "instruments: 2.500 m/s, digits -1 -1 9 gear 1 mph 0 segments 1"},
        {27.7778f, false, 3, "instruments: 27.778 m/s, digits 1 0 0 gear 3 mph 0 segments 10"},
        {27.7778f, true, 3, "instruments: 27.778 m/s, digits -1 6 2 gear 3 mph 1 segments 10"},
        {61.5f, false, 6, "instruments: 61.500 m/s, digits 2 2 1 gear 6 mph 0 segments 22"},
        {300, false, 9, "instruments: 300.000 m/s, digits 9 9 9 gear 6 mph 0 segments 36"},
    };
    for (const Case& c : cases) {
        DashReadout d;
        dashReadout(d, c.speed, c.mph, c.gear);
        EXPECT_EQ(dashCheckLine(c.speed, d), c.line) << c.speed;
    }
}

TEST(CheckLines, StatusLineGivesEngineRevolutions) {
    Race& r = race;
    if (r.riders.empty()) r.createRiders();
    ASSERT_NE(r.player, nullptr);
    const float keepRpm = r.player->rpm, keepFrac = r.playerRpmFrac;
    r.player->rpm = 7345;
    r.playerRpmFrac = 0.61f;
    const std::string line = autopilotStatusLine();
    EXPECT_NE(line.find(" rpm 7345 "), std::string::npos) << line;
    r.player->rpm = keepRpm;
    r.playerRpmFrac = keepFrac;
}

}  // namespace
