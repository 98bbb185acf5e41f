// Stand-ins for services of other subsystems (see seams.h). They keep a minimal race state so the
// shell's loop, modes and tests run before the race, renderer, world, front end and online layer
// are wired in. Each owner replaces the bodies of their own functions here.
#include "app/seams.h"

#include "app/cmdline.h"
#include "app/input.h"
#include "app/settings.h"
#include "sound/audio.h"

namespace {
Settings standInSettings;
uint32_t phase = 0;
bool paused = false;
float realClock = 0, raceClockValue = 0;
int screenId = 0;
}  // namespace

// ---- Race ----
Settings& liveSettings() { return standInSettings; }
void setRaceGhostDir(const std::filesystem::path&) {}
void pauseRaceOnFocusLoss() {
    if (phase == 2 || phase == 3) paused = true;
}
uint32_t racePhase() { return phase; }
bool racePaused() { return paused; }
void setRacePaused(bool p) { paused = p; }
bool raceOnlineRace() { return false; }
bool raceReplayViewing() { return false; }
bool racePhotoMode() { return false; }
float raceRealClock() { return realClock; }
float raceClock() { return raceClockValue; }
void raceSetInputs(const RaceInputs&) {}
bool raceTakeSaveNeeded() { return false; }
void raceRumbleLevels(float& shake, float& shakeRoll) { shake = shakeRoll = 0; }
void raceStartShove(int) {}
void raceCycleCamera() {}
void raceUseItem() {}
void raceStartWhack() {}
void raceLeaveReplay() {}
void raceEnterReplay() {}
void raceCrashPlayer() {}
void raceUpdate(float dt) {
    realClock += dt;
    if (phase == 3 && !paused) raceClockValue += dt;
}
void raceSubmit() {}
void raceSetAutopilot(bool) {}
void raceStartRace(const StartSetup&, int) {
    phase = 3;
    raceClockValue = 0;
}
void raceStartQuickRace() { phase = 3; }
void raceSetupForStart() {}
bool raceCreateRidersAndRig(std::string&) { return true; }
void raceApplyBike(int bike) {
    standInSettings.bike = bike;
    standInSettings.owned |= 1u << bike;
}
void raceSetSkyView(float) {}
void profileActivated(const std::string&) { screenId = 0; }
std::string rigStatsLine() {
    return "nodes 0 steer -1 wf -1 wr -1 lever -1 arm -1 hips -1 head -1 spine -1 fork -1 swing -1 up -1 -1 fo -1 -1 "
           "hd -1 -1 g -1 -1 legs -1 -1 -1 -1 fingers 0 bones 0";
}

// ---- Renderer ----
bool gfxStart(void*, const GfxSettings&, std::string&, bool& latencyObject) {
    latencyObject = false;
    return true;
}
void gfxApply(const GfxSettings&) {}
float gfxWaitFrame(int) { return 0; }
bool gfxTakeOccluded() { return false; }
void gfxRender() {}
bool gfxPresent(const std::filesystem::path&) { return false; }
void gfxShutdown() {}
void gfxResize(int, int) {}
void gfxSetSkyYaw(float) {}
void gfxMakeCloudNoise(std::string& stats) { stats = "clouds: no volume"; }
void gfxRegisterStartupBase() {}
void gfxWindowSize(int& w, int& h) {
    w = 1280;
    h = 720;
}
std::string gfxStatusLine() { return "RT off"; }
void uiRect(float, float, float, float, float, float, float, float) {}
void uiQuad(const float*, float, float, float, float) {}
float uiText(float, float, float size, float, float, float, float, const std::string& text, int, float) {
    return uiTextWidth(size, text);
}
float uiTextWidth(float size, const std::string& text) { return 0.5f * size * float(text.size()); }
void uiImage(int, float, float, float, float, float, bool) {}
int uiAddImage(const uint8_t*, int, int) { return -1; }
bool decodeImageFile(const std::string&, std::string&, int&, int&) { return false; }
bool drawLogoOnce(float, float, float, float, float) { return false; }

// ---- World ----
bool loadStartModels(std::string&) { return true; }
bool sceneryHasNode(const std::string&) { return true; }
bool applyStartSky(const StartSetup&) { return true; }
void loadStartTrack(const StartSetup&) { phase = 1; }
void loadCustomTrackFrom(const std::filesystem::path&, bool& anyPoints) { anyPoints = false; }

// ---- Front end ----
void drawInterface(bool, bool, bool) {}
void drawToast(float) {}
void drawPerfOverlay() {}
void enterPhotoMode() {}
void photoCameraFrame(float, bool&) {}
bool textOrCaptureBusy(bool& captureIdle) {
    captureIdle = true;
    return false;
}
void setFirstScreen(int s) { screenId = s; }
int currentScreen() { return screenId; }
bool takePhotoRequest(std::filesystem::path&) { return false; }

// ---- Online ----
void onlineTick(float) {}
void onlineResume(bool&) {}
void onlineSignIn() {}
void onlineSaveOnExit() {}

// ---- Tools ----
void mpTestStep(bool, float) {}
bool takeTestShot(std::string&) { return false; }
void scoutTrack(int) {}
void renderTrailerShot() {}
void renderGameplayShot(int) {}
