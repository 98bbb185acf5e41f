// The entry point's body: start-up in its fixed order, the branch into the run modes, the main loop
// and shutdown. Platform entry points (main_win32.cpp, main_sdl.cpp) only pass the command line.
#include <algorithm>
#include <cstring>
#include <system_error>

#include "app/cmdline.h"
#include "app/crypto.h"
#include "app/input.h"
#include "app/loading.h"
#include "app/log.h"
#include "app/mainloop.h"
#include "app/models.h"
#include "app/platform.h"
#include "app/profiles.h"
#include "app/seams.h"
#include "app/settings.h"
#include "app/shell.h"
#include "app/window.h"
#include "sound/audio.h"

namespace {

void startGraphicsValues(Settings& s) { applyGraphicsStartValues(s); }

void trailerGraphics(Settings& s, bool noHwrt) {
    GfxSettings& g = s.gfx;
    s.preset = 4;
    g.msaa = 4;
    g.scale = 1.0f;
    g.shadowRes = 4096;
    g.cloudSteps = 64;
    g.clouds = g.bloom = g.shadows = true;
    g.rt = g.soft = true;
    g.vsync = false;
    g.dynfps = 0;
    g.hwrt = !noHwrt;
    s.names = false;
    s.flames = true;
    s.quack = true;
    s.slowmo = false;
    s.shake = false;
    s.comms = false;
    s.vol = 0;
    s.fps = false;
}

// Copies a test account text into a fixed buffer the way the test driver expects, then hands it to
// the form; the local copy is wiped at once.
void signInTestAccount() {
    EnvGetter env = processEnv();
    std::string user = testCredential(env, "QB_TEST_USER", 31);
    std::string pass = testCredential(env, "QB_TEST_PASS", 63);
    SignInForm& f = signInForm;
    f.createMode = true;
    f.name = user;      // at most 31 characters
    f.password = pass;  // at most 63, within the reserved buffer
    f.confirm = f.password;
    if (pass.capacity()) secureZero(pass.data(), pass.capacity());
    pass.clear();
    onlineSignIn();
}

// The race set-up of the start: the quick-race choices of the settings, then the command line's.
StartSetup startSetup(const Settings& s, const std::string& cmd) {
    StartSetup setup;
    setup.mode = s.qmode;
    setup.track = s.qtrack;
    setup.tod = s.qtod;
    setup.snow = s.qrain;
    applyStartOptions(cmd, setup);
    return setup;
}

}  // namespace

int appMain(const std::string& cmd) {
    // 1-3: process set-up.
    installCrashHandler();
    makeDpiAware();
    raiseTimerResolution();
    // Loading work that needs only the CPU grows beside everything up to the step that takes it.
    startLoadingAhead();

    // 4-5: the window, not shown yet.
    std::string windowErr;
    if (!windowCreate(windowErr)) fatal("The game window could not be created: " + windowErr);

    // 6-7: run flags and the trailer window.
    RunFlags flags = readRunFlags(cmd);
    RunPlan plan = planRun(flags);
    trailerShot = flags.trailerShot;
    fatalMayBlock = plan.interactive;
    if (plan.trailerPopup) windowMakeTrailerPopup();

    // 8: window mode from display.txt and showing the window on an ordinary start.
    if (plan.showWindow) {
        if (plan.readDisplayFile) {
            std::filesystem::path roaming;
            if (roamingAppDataDir(roaming)) {
                std::error_code ec;
                std::filesystem::create_directories(roaming / "Quillbrand", ec);
                displayPath = roaming / "Quillbrand" / "display.txt";
            }
            if (!flags.windowedOpt && displayFileSaysFullscreen(displayPath)) {
                std::filesystem::path keep = displayPath;
                displayPath.clear();  // the start-up decision does not rewrite the file
                toggleFullscreen();
                displayPath = keep;
            }
        }
        windowShow();
    }

    // 9: the profile folder.
    std::filesystem::path roaming;
    if (!roamingAppDataDir(roaming)) fatal("Game profiles folder unavailable");
    profileDir = roaming / "Quillbrand";
    legacySettingsPath = roaming / "Flintharbour" / "settings.txt";
    {
        std::error_code ec;
        std::filesystem::create_directories(profileDir, ec);
    }
    trackDir = profileDir;
    setRaceGhostDir(trackDir);
    bool anyPoints = false;
    loadCustomTrackFrom(trackDir, anyPoints);
    if (!anyPoints) {
        trackDir = legacySettingsPath.parent_path();
        loadCustomTrackFrom(trackDir, anyPoints);
        trackDir = profileDir;
    }

    // 10-11: profile form mode and graphics start values.
    signInForm.createMode = !anyProfileIn(profileDir);
    Settings& s = liveSettings();
    startGraphicsValues(s);

    // 12: per-machine settings.
    if (plan.readDeviceSettings) {
        deviceSettingsPath = profileDir / "settings_device.txt";
        loadDeviceSettings(s);
    }
    // 13: test preparation.
    if (plan.testPreparation) {
        s.vol = 0;
        s.rumble = false;
        signInForm.active = flags.uiCheck;
        instantUi = flags.uiCheck;
        if (flags.uiCheck) {
            signInForm.createMode = true;
            signInForm.name = "Nova";
            profileName = "Nova";
        }
        setRaceGhostDir(exeDir() / "build");
    }
    // 14-16.
    // Without an online layer in this build the account screen offers the local profiles only.
    onlineEnabled = plan.onlineEnabled && onlineAvailable();
    if (plan.mpTestProfile) {
        profileDir = exeDir() / "build" / "mptest";
        std::error_code ec;
        std::filesystem::create_directories(profileDir, ec);
        legacySettingsPath.clear();
        s.vol = 0;
    }
    if (plan.checkValues) {
        profileSettingsPath.clear();
        startGraphicsValues(s);
        s.cam = flags.loopMode ? 0 : 2;
        s.gfx.dynfps = 0;
        s.bike = 0;
        s.slowmo = true;
        s.rumble = false;
        s.mph = false;
        s.vol = 0;
    }
    // 17-18.
    loadshots = flags.loadshots;
    if (flags.uiCheck || flags.checkMode || flags.loadshots) {
        std::error_code ec;  // a fresh install has no picture folder yet; a failure shows in each picture's line
        std::filesystem::create_directories(exeDir() / "build", ec);
    }
    logLine("window");
    // The heavy part starts once the window stands: beside the libraries' loading it slowed the window down.
    startHeavyLoadingAhead();
    prepareStartSkyAhead(startSetup(s, cmd));

    // 19: renderer.
    std::string err;
    bool latency = false;
    if (!gfxStart(windowNativeHandle(), s.gfx, err, latency)) fatal("Direct3D 11 could not start: " + err);
    logLine(latency ? "gfx ok (paced swap chain)" : "gfx ok (no frame latency object)");
    gfxApply(s.gfx);
    logLine("settings ok");

    // 20-21: audio test modes, then the audio engine.
    if (hasOption(cmd, "--enginetest")) {
        engineTest(exeDir());
        return 0;
    }
    if (hasOption(cmd, "--sfxtest")) {
        exportSfx(exeDir());
        return 0;
    }
    if (hasOption(cmd, "--wav")) audio.capturePath = exeDir() / "audio_test.wav";
    audio.start();
    logLine("audio ok");
    audio.masterVolume.store(s.vol);
    audio.sfxVolume.store(s.sfx);
    audio.engineVolume.store(s.eng);

    // 22-23.
    appDir = exeDir();
    StartSetup setup = startSetup(s, cmd);

    // 24: loading.
    loadProgress = 0.08f;
    showLoading("Warming up the engines...");
    loadProgress = 0.15f;
    showLoading("Loading the sky...");
    gfxSetSkyYaw(0);
    if (!applyStartSky(setup)) fatal("Sky image missing from assets");
    loadProgress = 0.35f;
    showLoading("Growing clouds...");
    logLine("sky ok");
    std::string cloudStats;
    gfxMakeCloudNoise(cloudStats);
    logLine("clouds ok");
    logLine(cloudStats);
    loadProgress = 0.5f;
    showLoading("Rolling out the bikes...");
    std::string fatalText;
    if (!loadStartModelsFrom(exeDir() / "assets", fatalText)) fatal(fatalText);
    std::string missing = firstMissingSceneryNode(sceneryModel);
    if (!missing.empty()) fatal("Missing Vezoza model: " + missing);
    std::string rigErr;
    if (!raceCreateRidersAndRig(rigErr)) fatal(rigErr);
    raceSetupForStart();
    int bike = bikeOption(cmd);
    if (bike >= 0) raceApplyBike(bike);
    gfxRegisterStartupBase();
    loadProgress = 0.7f;
    loadStartTrack(setup);
    applyStartSky(setup);
    logLine("track ok");
    logLine("game ok");

    // 25: the "Ready" hold or the autopilot start.
    if (plan.readyHold) {
        loadProgress = 1;
        while (running && clockSeconds() - loadStart < 2.0) showLoading("Ready");
        loadFadeTimer = 0.6f;
    }
    if (plan.autopilotStart) {
        raceSetAutopilot(true);
        s.fps = true;
        int career = intOption(cmd, "--career ", -1);
        raceStartRace(setup, career >= 0 && career <= 7 ? career : -1);
    }

    // 26: first screen and graphics options.
    applyFirstScreen(cmd);
    LoopConfig loop;
    loop.flags = flags;
    loop.plan = plan;
    loop.replayAt = intOption(cmd, "--replayat ", 0);
    loop.photoAt = intOption(cmd, "--photoat ", 0);
    loop.crashTest = hasOption(cmd, "--crashtest");
    if (hasOption(cmd, "--ultraplus")) s.applyPreset(4);
    if (plan.envOverrides) applyEnvOverrides(s, processEnv());
    gfxSetDxrDebug(hasOption(cmd, "--dxrdebug"));
    if (hasOption(cmd, "--nohwrt")) s.gfx.hwrt = false;
    if (hasOption(cmd, "--nort")) s.gfx.rt = false;
    if (hasOption(cmd, "--wet")) s.gfx.wet = true;
    if (flags.fullscreenOpt && !fullscreen) {
        std::filesystem::path keep = displayPath;
        displayPath.clear();  // --fullscreen never writes the file
        toggleFullscreen();
        displayPath = keep;
    }
    if (hasOption(cmd, "--novsync")) s.gfx.vsync = false;
    gfxApply(s.gfx);

    // 27: the trailer path or the main loop.
    if (trailerShot >= 0) {
        trailerGraphics(s, hasOption(cmd, "--nohwrt"));
        gfxApply(s.gfx);
        audio.masterVolume.store(0);
        bool rendered = true;
        if (flags.trscout) {
            runScoutTrack(0);
            runScoutTrack(1);
        } else if (trailerShot < 20) {
            rendered = runTrailerShot();
        } else {
            rendered = runGameplayShot(trailerShot - 20);
        }
        gfxShutdown();
        audio.stop();
        restoreTimerResolution();
        windowDestroy();
        const int code = checkRunExitCode();
        return rendered ? code : 1;
    }
    if (hasOption(cmd, "--skyview")) raceSetSkyView(2.2f);
    logLine(rigStatsLine());
    if (flags.mpTest) {
        signInTestAccount();
    } else if (onlineEnabled) {
        signInForm.createMode = !anyFileMatching(profileDir, "online_", ".txt");
        bool createMode = signInForm.createMode;
        onlineResume(createMode);
    }
    runMainLoop(loop);

    // 28: shutdown.
    shutdownAfterLoop(loop);
    const int code = checkRunExitCode();
    // A scripted online run that timed out or gave up is a failed run.
    if (flags.mpTest && !mpTestReachedEnd()) {
        logLine("mptest did not reach its end");
        return 1;
    }
    return code;
}
