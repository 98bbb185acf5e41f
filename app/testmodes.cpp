/*
 * Steers the game through scripted checks by frame number and writes the status text for
 * unattended runs. The steps before an update write straight into shared state such as race,
 * settingsTab and the mouse position, and the normal update and drawing then act on it. The loop
 * and dash steps after rendering hand back a FrameCapture that names the picture to save, with an
 * empty path when there is none. Progress is kept in loopPictures and dashStep, which nothing here
 * resets, so a check runs through once per process.
 */
#include "app/testmodes.h"

#include <cstdio>

#include "app/input.h"
#include "app/log.h"
#include "app/pacing.h"
#include "app/profiles.h"
#include "app/seams.h"
#include "app/shell.h"
#include "render/gfx.h"
#include "ui/screens.h"
#include "sim/race.h"
#include "sim/track.h"

// Keep these ascending: only the entry at loopPictures is compared, so a smaller value after a
// larger one would be met at once on the next frame.
const float loopThresholds[16] = {-200, -180, -121, -108, -61, -7, 9, 19, 27, 36, 44, 52, 62, 72, 85, 109};

namespace {
// Serves as both the index of the next threshold and the number in the picture's file name.
int loopPictures = 0;
int dashStep = 0;  // picture frames passed, written or not
// 155 and 185 are the last frames before the changes at 156 (mph) and 186 (camera), so
// neighbouring pictures show the state before and after each change.
const int kDashFrames[5] = {10, 105, 155, 185, 200};
}  // namespace

// Settings stay in force after their frame, so later steps build on earlier ones, and frames
// without a case change nothing. Mouse positions are written for a picture 1080 high and scaled by
// height on both axes: at height 720, 250 becomes about 166.7.
void uiCheckStep(int n) {
    Rider* p = race.player;
    float H = float(gfx.height);
    switch (n) {
        case 2:
            signInForm.active = false;
            mouseX = 250.0f / 1080.0f * H;
            mouseY = H / 2;
            break;
        case 4:
            setFirstScreen(2);
            settingsTab = 5;
            captureColumn = 1;
            captureAction = 4;
            break;
        case 5:
            settingsTab = 0;
            captureAction = -1;
            break;
        case 6:
            settingsTab = 1;
            mouseX = 900.0f / 1080.0f * H;
            mouseY = 420.0f / 1080.0f * H;
            break;
        case 7: settingsTab = 2; break;
        case 8:
            race.restart();
            setFirstScreen(8);
            race.paused = true;
            break;
        case 10:
            race.paused = false;
            race.phase = PhaseRacing;
            race.bannerTitle.clear();
            if (p) {
                p->speed = 32;
                p->boostTimer = 2;
            }
            race.settings.fps = true;
            break;
        case 12:
            if (p) {
                p->shoveSide = -1;
                p->shoveArm = 1;
            }
            break;
        case 14:
            if (p && !p->crashed) {
                p->protection = 0;
                race.crash(p, 1);
            }
            break;
        default: break;
    }
}

bool loopCheckBeforeUpdate(int n) {
    if (track.loops.empty()) {
        logLine("No loop on test circuit");
        return false;
    }
    race.settings.fps = false;
    if (n == 1) race.cameraMode = 1;
    if (n == 3 && race.player) {
        race.bannerTitle.clear();
        race.phase = PhaseRacing;
        Rider* p = race.player;
        // Puts the rider 192 before the loop entry, so u in loopCheckAfterRender starts near -192
        // and climbs through the thresholds from -180 on.
        p->dist = track.loops[0].sExt - 192;
        p->speed = 59;
        p->lateral = -4.4f;
        p->protection = 8;
    }
    return true;
}

FrameCapture loopCheckAfterRender(int n, bool film, const std::filesystem::path& exe, bool& endRun) {
    FrameCapture capture;
    // Set ahead of the early return, so a run without a player still ends.
    if (n >= 360) endRun = true;
    if (track.loops.empty() || !race.player) return capture;
    Rider* p = race.player;
    float u = p->dist - track.loops[0].sExt;
    // The count test must come first because it keeps the index inside the 16 thresholds. Frame 2
    // gets a picture wherever the rider is. One picture is taken per frame, so a jump of u from
    // -62 to -5, past both -61 and -7, is spread over two frames.
    bool picture = loopPictures < 16 && (n == 2 || (n > 2 && u >= loopThresholds[loopPictures]));
    if (picture) {
        char line[160];
        std::snprintf(line, sizeof line, "loop frame %d : u %.2f v %.1f x %.2f rate %.2f roll %d render %.2f",
                      loopPictures, u, p->speed, p->lateral, race.timeScale, p->ridingLoop ? 1 : 0, gfx.renderMs);
        // Copies film because the callback is kept in capture.onWritten and runs after this
        // function has returned.
        auto count = [film] {
            ++loopPictures;
            if (loopPictures == 16 && !film) running = false;
        };
        if (film) {
            // The film picture takes this frame's place; the loop line stands on its own.
            logLine(line);
            count();
        } else {
            capture.path = exe / "build" / ("loop" + std::to_string(loopPictures) + ".bmp");
            capture.what = "loop picture " + std::to_string(loopPictures);
            capture.writtenLine = line;
            capture.onWritten = count;
            capture.check = true;
        }
    }
    if (film && n > 2) {
        // Frame 3 gives film0.bmp and frame 360 gives film357.bmp.
        capture.path = exe / "build" / ("film" + std::to_string(n - 3) + ".bmp");
        capture.what = "film picture " + std::to_string(n - 3);
        capture.check = true;
    }
    return capture;
}

void dashCheckBeforeUpdate(int n) {
    if (n == 156) race.settings.mph = true;
    if (n == 186) race.cameraMode = 1;
}

FrameCapture dashCheckAfterRender(int n, const std::filesystem::path& exe, bool& endRun) {
    FrameCapture capture;
    // The match is exact, so n has to pass through each listed frame; a skipped one would hold
    // dashStep there and endRun would not be set.
    if (dashStep >= 5 || n != kDashFrames[dashStep]) return capture;
    capture.path = exe / "build" / ("dash" + std::to_string(dashStep) + ".bmp");
    capture.what = "dash picture " + std::to_string(dashStep);
    capture.check = true;
    capture.writtenLine = race.player ? dashCheckLine(race.player->speed, race.player->rig.dash)
                                      : dashCheckLine(0, DashReadout());
    ++dashStep;
    if (dashStep == 5) endRun = true;
    return capture;
}

std::string dashCheckLine(float speed, const DashReadout& d) {
    char line[160];
    std::snprintf(line, sizeof line, "instruments: %.3f m/s, digits %d %d %d gear %d mph %d segments %d", speed,
                  d.hundreds, d.tens, d.units, d.gear, d.unitFlag, d.bar);
    return line;
}

std::string autopilotStatusLine() {
    const Rider* p = race.player;
    // Without a player the fields come from a default-constructed Rider, so the line keeps its
    // format.
    static const Rider none;
    if (!p) p = &none;
    int alive = 0;
    for (const Rider* r : race.active)
        if (r && !r->out) ++alive;
    char buf[1024];
    // Text beyond 1023 characters is cut; the free-length renderer status comes last, so the
    // numbers before it survive.
    std::snprintf(buf, sizeof buf,
                  "t %.1f g%d rpm %.0f m%d lap %d d %.0f/%.0f v %.1f x %.1f air %d crashed %d out %d item %d score %d "
                  "tk %d alive %d fps %.0f best %.1fms worst %.1fms [wait %.1f upd %.1f rnd %.1f pres %.1f] %s",
                  race.raceClock, race.playerGear, p->rpm, race.spec.mode, race.lapsDone, p->dist,
                  track.length, p->speed, p->lateral, p->airborne ? 1 : 0, p->crashed ? 1 : 0, p->out ? 1 : 0, p->item,
                  p->points, p->takedowns, alive, statFps, statBestMs, statWorstMs, statPhaseMaxMs[0], statPhaseMaxMs[1],
                  statPhaseMaxMs[2], statPhaseMaxMs[3], gfx.rtStatusText.c_str());
    return buf;
}
