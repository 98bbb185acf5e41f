/*
 * Runs the game frame by frame: messages, waiting and pacing, input, race update, render,
 * interface, present and the end-of-frame clearing. The order matters, because presses gathered by
 * the message pump last until inputEndFrame, and a mode that shares a key with a screen must
 * consume the press before that screen is drawn. At most one picture is tied to a present, and
 * finishCapture logs, counts or announces it once the outcome is known. Clearing running lets the
 * current frame finish; shutdownAfterLoop then saves and releases what the loop used.
 */
#include "app/mainloop.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <system_error>

#include "app/input.h"
#include "app/loading.h"
#include "app/log.h"
#include "app/pacing.h"
#include "app/photocam.h"
#include "app/platform.h"
#include "app/profiles.h"
#include "app/seams.h"
#include "app/settings.h"
#include "app/shell.h"
#include "app/testmodes.h"
#include "app/window.h"
#include "sound/audio.h"

namespace {

using Clock = std::chrono::steady_clock;

// The motor levels last sent to the pad, so that setPadRumble is called only when they change.
uint16_t rumbleSent[2] = {0, 0};

float msSince(Clock::time_point t0) {
    return std::chrono::duration<float, std::milli>(Clock::now() - t0).count();
}

// Slots: 0 is the frame wait, 1 the update, 2 the render, 3 the present. On autopilot runs the
// status line resets them after each report.
void raiseMax(int slot, float ms) { statPhaseMaxMs[slot] = std::max(statPhaseMaxMs[slot], ms); }

// Clears this frame's presses of the action's bound keys.
void consumeAction(int action) {
    const Settings& s = liveSettings();
    for (uint8_t k : s.key[action])
        if (k) keysPressed[k] = 0;
}

// A press a mode acts on is consumed here, so the screen drawn later in the same frame (the summary under the
// replay viewer, the pause menu) never acts on it a second time.
void modeKeys(float step, uint32_t screen) {
    // The replay viewer comes first and returns, so no race, photo or pause key works behind it.
    if (raceReplayViewing()) {
        if (keysPressed[VkEscape] || keysPressed[VkReturn] || keysPressed[VkBack] || padPressed(PadB) ||
            padPressed(PadStart)) {
            keysPressed[VkEscape] = keysPressed[VkReturn] = keysPressed[VkBack] = 0;
            // Both buttons are consumed even if only one was pressed, as with the three keys
            // above.
            padConsume(PadB | PadStart);
            raceLeaveReplay();
        }
        return;
    }
    if (racePhotoMode()) {
        photoCameraStep(step);
        return;
    }
    uint32_t phase = racePhase();
    // Moves and the camera work in phases 2 and 3, but using an item needs phase 3.
    bool inRace = phase == 2 || phase == 3;
    if (inRace && !racePaused()) {
        // These are separate tests, so several moves can be requested in one frame; the argument
        // is -1 for left, +1 for right and 0 for the plain shove.
        if (actionPressed(ActShoveLeft) || padPressed(PadLB)) raceStartShove(-1);
        if (actionPressed(ActShoveRight) || padPressed(PadRB)) raceStartShove(+1);
        if (actionPressed(ActShove) || padPressed(PadB)) raceStartShove(0);
        if (actionPressed(ActCamera) || padPressed(PadBack)) raceCycleCamera();
        if ((actionPressed(ActUseItem) || padPressed(PadUp)) && phase == 3) raceUseItem();
        if (actionPressed(ActPoleWhack) || padPressed(PadDown)) raceStartWhack();
    }
    // Only read here and consumed in the branches that act on it, so on screen 2 the press is left
    // for that screen.
    bool pausePressed = actionPressed(ActPause) || keysPressed[VkEscape] || padPressed(PadStart);
    auto consumePause = [] {
        consumeAction(ActPause);
        keysPressed[VkEscape] = 0;
        padConsume(PadStart);
    };
    if (raceOnlineRace()) {
        // The online pause overlay; the race keeps running underneath.
        if (inRace && screen != 2 && pausePressed) {
            consumePause();
            toggleOnlinePause();
        }
        // Returning here keeps photo mode and setRacePaused out of online races.
        return;
    }
    // Photo mode is tested first and wins if both keys go down in one frame. It also opens in
    // phase 4, where pausing does not.
    if ((inRace || phase == 4) && actionPressed(ActPhoto) && screen != 2) {
        consumeAction(ActPhoto);
        openPhotoMode();
    } else if (inRace && screen != 2 && pausePressed) {
        consumePause();
        setRacePaused(!racePaused());
    }
}

}  // namespace

void frameKeys(float step, uint32_t screen, bool signInActive) {
    // 7. Mode keys.
    modeKeys(step, screen);
    // 8. The photo camera's drag of the next frame starts here.
    photoKeepMouse();
    // 9. Global keys: M and F1 belong to a focused text field or a running key capture.
    if (!signInActive) {
        bool captureIdle = true;
        textOrCaptureBusy(captureIdle);
        // Both must hold: no field has the focus, and captureIdle is still true after the call
        // above. Otherwise typing an M would also mute the sound.
        const bool free = !textFocus && captureIdle;
        if (free && keysPressed['M']) audio.muted.store(audio.muted.load() ? 0 : 1);
        if (free && keysPressed[VkF1]) liveSettings().fps = !liveSettings().fps;
        // Runs after modeKeys, so a Start press consumed there cannot also start a race.
        if (racePhase() == 1 && padNow.connected && (screen == 0 || screen == 3) && padPressed(PadStart))
            raceStartQuickRace();
    }
}

void drawFrameInterface(bool signInActive, bool loopCheck, bool photoThisFrame) {
    // 18. Interface.
    drawInterface(signInActive, loopCheck, photoThisFrame);
    // 19. Toast.
    drawToast();
}

namespace {

}  // namespace

int checkPicturesMissed = 0;

int checkRunExitCode() {
    if (checkPicturesMissed == 0) return 0;
    logf("%d check pictures were not written", checkPicturesMissed);
    return 1;
}

bool finishCapture(const FrameCapture& c, bool written) {
    // No picture was asked for, so nothing is logged or counted.
    if (c.path.empty()) return written;
    if (!written && c.check) ++checkPicturesMissed;
    if (written) {
        if (!c.writtenLine.empty()) logLine(c.writtenLine);
        // Callers advance their file numbers here, so a failed picture leaves its number free for
        // the next attempt.
        if (c.onWritten) c.onWritten();
    } else {
        logLine(c.what + " not saved: " + c.path.string());
    }
    if (c.photo) {
        toastText = written ? "Photo saved to Pictures\\Quillbrand" : "Could not save the photo";
        // The race's real clock is used, the clock toastTime is measured against.
        toastTime = raceRealClock();
    }
    return written;
}

CheckCapture uiCheckCapture(int n, const std::filesystem::path& exe) {
    CheckCapture c;
    c.path = exe / "build" / ("ui" + std::to_string(n) + ".bmp");
    // Frame 26 still gets its picture; the run ends after it.
    c.endRun = n >= 26;
    return c;
}

void runMainLoop(const LoopConfig& cfg) {
    const RunFlags& f = cfg.flags;
    const bool fixed = cfg.plan.fixedStep;
    const std::filesystem::path exe = exeDir();
    Clock::time_point last = Clock::now();
    float statusSum = 0, shotTimer = 0;
    float onlineOwed = 0;  // wall time an online race still has to run (see paceOwe)
    bool onlineWasUnderWay = false;
    int shotIndex = 0;
    bool replayDone = false, photoDone = false, crashDone = false;
    // Read once, since the environment setting does not change during the run.
    const bool mpMatch = [] {
        std::string v;
        return getEnv("QB_TEST_MATCH", v);
    }();

    while (true) {
        // 1. Messages.
        windowPump();
        // The one place running is tested: clearing it later in a frame still lets that frame be
        // drawn, presented and saved.
        if (!running) break;
        // 2. Minimised or hidden.
        if (gfxTakeOccluded() || windowMinimised()) {
            sleepMs(16);
            // Restarting the clock keeps the time spent asleep out of the next step. A minimised
            // window skips the frame, while one that is only hidden goes on through it.
            last = Clock::now();
            if (windowMinimised()) continue;
        }
        // 3. Frame-latency wait.
        raiseMax(0, gfxWaitFrame(1000));
        // 4. Frame-rate cap.
        Settings& s = liveSettings();
        if (!fixed) {
            double target = capSeconds(s.fpsLimit);
            if (target > 0) {
                while (true) {
                    double remaining = target - std::chrono::duration<double>(Clock::now() - last).count();
                    if (remaining <= 0) break;
                    // A sleep can last longer than asked, so it is used only while more than 1.3
                    // ms remain; the rest is spent yielding. With a 16.7 ms target and 10 ms used,
                    // it sleeps through about the first 5.4 ms.
                    if (remaining > 0.0013)
                        sleepMs(1);
                    else
                        yieldThread();
                }
            }
        }
        // 5. Time step.
        Clock::time_point now = Clock::now();
        float raw = float(std::chrono::duration_cast<std::chrono::nanoseconds>(now - last).count()) * 1e-9f;
        last = now;
        // The race and timers run on the paced step, while the statistics below get the raw time,
        // so slow frames show there at full length.
        float step = paceStep(framePacing, raw, fixed);
        frameCount += 1;
        frameDt = step;
        statAdd(statWindow, raw);

        // 6. Pad and race inputs.
        padNow = readPad();
        // Read once before the keys are handled, so the race inputs and the mode keys judge by the
        // same screen.
        uint32_t screen = uint32_t(currentScreen());
        raceSetInputs(mapRaceInputs(s, padNow, screen));
        // 7-9. Mode keys, the photo camera's mouse, global keys.
        frameKeys(step, screen, signInForm.active);
        // 10. Autopilot time triggers.
        if (cfg.plan.autopilotStart) {
            if (!replayDone && cfg.replayAt > 0 && raceClock() > float(cfg.replayAt) && !raceReplayViewing()) {
                // Each trigger fires once per run, and a time of 0 turns the replay or photo
                // trigger off.
                replayDone = true;
                setRacePaused(true);
                raceEnterReplay();
            }
            if (!photoDone && cfg.photoAt > 0 && raceClock() > float(cfg.photoAt) && !racePhotoMode()) {
                photoDone = true;
                openPhotoMode();
                raisePhotoCamera(1.5f);
            }
            if (!crashDone && cfg.crashTest && raceClock() > 9.0f) {
                crashDone = true;
                raceCrashPlayer();
                // Brings the next screenshot forward: the limit is 3.9 s in this mode, so it comes
                // about 0.4 s after the crash.
                shotTimer = 3.5f;
            }
        }
        // 11.
        audio.paused.store(racePaused() ? 1 : 0);
        // 12.
        scriptFrame += 1;
        // The first two frames log every stage, so the log shows how far a failed start got.
        bool early = scriptFrame <= 2;
        if (early) {
            logf("pad %d buttons %04x lt %d rt %d lx %d state %d", padNow.connected ? 1 : 0, padNow.buttons,
                 padNow.leftTrigger, padNow.rightTrigger, padNow.lx, int(racePhase()));
            logLine("frame update");
        }
        // 13. Scripted check frames.
        if (f.uiCheck) uiCheckStep(scriptFrame);
        // Leaves at once, without update, present or inputEndFrame.
        if (f.loopMode && !loopCheckBeforeUpdate(scriptFrame)) break;
        if (f.dashCheck) dashCheckBeforeUpdate(scriptFrame);
        // 14. Online step and test driver.
        Clock::time_point tUpdate = Clock::now();
        // An online race runs on the server's clock: a frame slower than the step cap owes the race the rest of
        // its time, made up below in extra steps; the test driver's timers count it too.
        // Time is owed from the frame after the one that read "go" (that frame's time ran before it), so the
        // countdown does not end before the server's start.
        if (onlineRaceUnderWay() && onlineWasUnderWay && !fixed)
            paceOwe(onlineOwed, raw, step);
        else
            onlineOwed = 0;
        if (onlineEnabled) onlineTick(step);
        onlineWasUnderWay = onlineRaceUnderWay();
        if (f.mpTest) mpTestStep(mpMatch, step + std::max(onlineOwed, 0.0f));
        // 15. Race.
        raceUpdate(step);
        // The extra steps stop at a change of phase ("Go!", the finish): the next frame starts from that moment.
        for (const uint32_t phase = racePhase(); onlineRaceUnderWay() && racePhase() == phase;) {
            // Each extra step is a full race update. Nothing is submitted or drawn between them,
            // so the player sees only the final state.
            const float extra = paceOwedStep(onlineOwed);
            if (extra <= 0) break;
            raceUpdate(extra);
        }
        if (early) logLine("updated");
        raceSubmit();
        if (early) logLine("submitted");
        float updMs = msSince(tUpdate);
        raiseMax(1, updMs);
        // A moving average that takes in 5% of each new value: at 4 ms, a 6 ms frame moves it to
        // 4.1.
        statUpdateMs += (updMs - statUpdateMs) * 0.05f;
        // 16. Render.
        Clock::time_point tRender = Clock::now();
        gfxRender();
        raiseMax(2, msSince(tRender));
        if (early) logLine("rendered");
        // 17. Autopilot status line.
        if (cfg.plan.autopilotStart) {
            statusSum += step;
            if (statusSum > 2.0f) {
                statusSum = 0;
                logLine(autopilotStatusLine());
                logTimingLines();
                std::fill(statPhaseMaxMs, statPhaseMaxMs + 4, 0.0f);
            }
        }
        // 18. Interface.
        std::filesystem::path photo;
        bool photoThisFrame = takePhotoRequest(photo);
        drawFrameInterface(signInForm.active, f.loopMode, photoThisFrame);
        // 20. Settings save request.
        if (raceTakeSaveNeeded()) {
            std::string err;
            if (!saveSettings(s, &err)) reportSettingsSaveFailure(err, false);
        }
        // 21. Rumble.
        if (padNow.connected) {
            uint16_t m[2] = {0, 0};
            uint32_t phase = racePhase();
            // When a condition fails, m stays 0, and the comparison below then sends one zero pair
            // that stops the motors.
            if (s.rumble && !racePaused() && !racePhotoMode() && !raceReplayViewing() && (phase == 3 || phase == 4)) {
                float shake = 0, roll = 0;
                raceRumbleLevels(shake, roll);
                // Clamped first, because a float outside the 16-bit range has no defined
                // conversion; 0.5 becomes 32767.
                m[0] = uint16_t(std::clamp(shake, 0.0f, 1.0f) * 65535.0f);
                m[1] = uint16_t(std::clamp(roll, 0.0f, 1.0f) * 65535.0f);
            }
            if (m[0] != rumbleSent[0] || m[1] != rumbleSent[1]) {
                setPadRumble(m[0], m[1]);
                rumbleSent[0] = m[0];
                rumbleSent[1] = m[1];
            }
        }
        // 22.
        if (s.fps) drawPerfOverlay();
        // 23. This frame's picture, if any; its line, count and toast wait for the present.
        FrameCapture capture;
        // The sources are tried in order and the first to set a path wins, so a player's photo
        // goes before any test picture.
        if (photoThisFrame) {
            capture.path = photo;
            capture.what = "photo";
            capture.photo = true;
        }
        std::string shotName;
        // The path is tested first, so takeTestShot is not asked in a frame whose picture is
        // already taken.
        if (capture.path.empty() && f.mpTest && takeTestShot(shotName)) {
            capture.path = exe / "build" / (shotName + ".bmp");
            capture.what = "mptest shot " + shotName;
            capture.writtenLine = "mptest shot " + shotName;
        }
        if (capture.path.empty() && f.uiCheck) {
            CheckCapture c = uiCheckCapture(scriptFrame, exe);
            capture.path = c.path;
            capture.what = "interface check picture";
            capture.check = true;
            if (c.endRun) running = false;
        }
        if (capture.path.empty() && f.dashCheck) {
            bool end = false;
            capture = dashCheckAfterRender(scriptFrame, exe, end);
            if (end) running = false;
        }
        if (f.loopMode) {
            bool end = false;
            FrameCapture c = loopCheckAfterRender(scriptFrame, f.loopFilm, exe, end);
            // The loop check is called even when another picture has the frame, because it also
            // decides when the run ends.
            if (capture.path.empty()) capture = std::move(c);
            if (end) running = false;
        }
        if (capture.path.empty() && f.shotsMode) {
            shotTimer += step;
            if (shotTimer > (cfg.crashTest ? 3.9f : 4.0f)) {
                shotTimer = 0;
                std::error_code ec;
                std::filesystem::create_directories(exe / "shots", ec);
                capture.path = exe / "shots" / ("shot" + std::to_string(shotIndex) + ".bmp");
                capture.what = "screenshot";
                // Runs inside finishCapture below, while shotIndex is still in scope.
                capture.onWritten = [&shotIndex] { ++shotIndex; };
            }
        }
        // 24. Loading-screen fade.
        if (loadFadeTimer > 0) {
            // Opaque until 0.6 s are left, then falling evenly: 0.3 s gives an alpha of 0.5. Drawn
            // last, it covers the game and the interface.
            drawLoadingScreen("Ready", std::min(loadFadeTimer * 1.6666666f, 1.0f));
            loadFadeTimer -= step;
        }
        // 25. Present.
        Clock::time_point tPresent = Clock::now();
        finishCapture(capture, gfxPresent(capture.path));
        raiseMax(3, msSince(tPresent));
        if (early) logLine("presented");
        // 26. End of frame.
        inputEndFrame();
    }
}

void shutdownAfterLoop(const LoopConfig& cfg) {
    setPadRumble(0, 0);
    // Check runs must not change the player's settings, and with the sign-in form open or no
    // settings path there is no profile to save to.
    if (!cfg.flags.checkMode && !cfg.flags.uiCheck && !signInForm.active && !profileSettingsPath.empty()) {
        std::string err;
        if (!saveSettings(liveSettings(), &err)) reportSettingsSaveFailure(err, true);
    }
    onlineSaveOnExit();
    // Graphics are shut down while the window still exists; the window is destroyed last.
    gfxShutdown();
    audio.stop();
    restoreTimerResolution();
    windowDestroy();
}
