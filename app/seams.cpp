// The shell's calls into other subsystems (see seams.h). Those whose service exists call it; the
// rest are stand-ins with empty bodies that keep the program running (the
// test and capture tools). Each owner fills in the body of their own stand-in here with the call
// to their code.
#include "app/seams.h"

#include "app/cmdline.h"
#include "app/input.h"
#include "app/log.h"
#include "app/models.h"
#include "app/photocam.h"
#include "app/platform.h"
#include "app/settings.h"
#include "sound/audio.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <future>
#include <thread>

#include "render/cloudnoise.h"
#include "render/gfx.h"
#include "render/glyphs.h"
#include "render/hdr.h"
#include "render/gpu.h"
#include "sim/race.h"
#include "app/shell.h"
#include "world/rig.h"
#include "ui/kit.h"
#include "ui/screens.h"
#include "world/world.h"
#include "tools/film.h"
#include "tools/mptest.h"
#include "online/art.h"
#include "online/net.h"
#include "online/netrace.h"
#include "online/session.h"

// The world layer's track and sky set-up. Weak, like the race's own stand-ins, but defined here too
// because the Windows linker does not pull an archive member for a weak symbol alone; this file is
// always linked with the shell.
__attribute__((weak)) void loadTrack(int) {}
// A strong definition elsewhere in the link replaces this empty body. Without one, applySky does
// nothing and applyStartSky below answers from whatever skyName already held.
__attribute__((weak)) void applySky(const RaceSpec&) {}

// ---- Race ----
Settings& liveSettings() { return race.settings; }
void setRaceGhostDir(const std::filesystem::path& dir) { race.ghostDir = dir; }
// Only a countdown or a running race can be paused here, so a menu or a results phase is left as
// it was. An online race is excluded because it runs on the server's clock, which a local pause
// cannot stop. Nothing here resumes the race when focus returns.
void pauseRaceOnFocusLoss() {
    if ((race.phase == PhaseCountdown || race.phase == PhaseRacing) && !race.onlineRace) race.paused = true;
}
uint32_t racePhase() { return race.phase; }
bool racePaused() { return race.paused; }
void setRacePaused(bool p) { race.paused = p; }
bool raceOnlineRace() { return race.onlineRace; }
bool raceReplayViewing() { return race.replayViewing; }
bool racePhotoMode() { return race.photoMode; }
float raceRealClock() { return race.realClock; }
float raceClock() { return race.raceClock; }
void raceSetInputs(const RaceInputs& in) { race.input = in; }
// Reading the request also clears it, so one request is reported once: a second call before the
// race raises the flag again returns false. The caller must act on a true result, as it will not
// be repeated.
bool raceTakeSaveNeeded() {
    bool n = race.saveNeeded;
    race.saveNeeded = false;
    return n;
}
void raceRumbleLevels(float& shake, float& shakeRoll) {
    shake = race.shake;
    shakeRoll = race.shakeRoll;
}
void raceStartShove(int side) { race.startShove(float(side)); }
void raceCycleCamera() { race.cycleCamera(); }
// The player pointer is null until the riders exist, so an early key press falls through without
// effect. raceStartWhack keeps the same rule.
void raceUseItem() {
    if (race.player) race.useItem(race.player);
}
void raceStartWhack() {
    if (race.player) race.startWhack(race.player);
}
void raceLeaveReplay() { race.leaveReplay(); }
void raceEnterReplay() { race.enterReplay(); }
void raceCrashPlayer() { race.crashPlayer(); }
void raceUpdate(float dt) { race.update(dt); }
void raceSubmit() {
    // The renderer's time is set before race.submit runs, so whatever reads gfx.time during
    // submission sees this frame's real clock and not the last frame's.
    gfx.time = race.realClock;
    race.submit();
}
void raceSetAutopilot(bool on) { race.autopilot = on; }
void raceStartRace(const StartSetup& setup, int careerIndex) {
    RaceSpec spec;
    // An index inside the table takes the race from that career event and ignores `setup`. Any
    // field not copied here keeps RaceSpec's own default, so a new CareerEvent field has no effect
    // until it is copied too.
    if (careerIndex >= 0 && careerIndex < kCareerEvents) {
        const CareerEvent& e = careerTable[careerIndex];
        spec.mode = e.mode;
        spec.track = e.track;
        spec.timeOfDay = e.timeOfDay;
        spec.snow = e.snow;
        spec.laps = e.laps;
        spec.rivals = e.rivals;
    } else {
        // The Settings quick race supplies the base, such as laps and rivals, and the four choices
        // in `setup` then replace theirs. The order matters: assigning the spec last would wipe
        // those choices.
        spec = quickRaceSpec(race.settings);
        spec.mode = setup.mode;
        spec.track = setup.track;
        spec.timeOfDay = setup.tod;
        spec.snow = setup.snow;
        // Any index outside the table becomes -1, the value for "not a career race". Both -5 and
        // kCareerEvents itself end up here, so startRace never receives an index that has no
        // event.
        careerIndex = -1;
    }
    startRace(spec, careerIndex);
}
void raceStartQuickRace() {
    RaceSpec spec = quickRaceSpec(race.settings);
    startRace(spec, -1);
}
// The ghost's rig is initialised from race.rigTemplate, which raceCreateRidersAndRig builds, so
// that call belongs before this one. The last line gives race.spec the Settings quick race, so a
// spec is in place before any race is started.
void raceSetupForStart() {
    // The Time Attack ghost: a pale blue rider on the first bike.
    Rider& g = race.ghost;
    g.name = "GHOST";
    g.bike = &bikeTable[0];
    g.rig.init(race.rigTemplate, Vec3{0.6f, 0.8f, 1.0f});
    g.rig.setBike('S');
    g.rig.ghostAlpha = 0.38f;
    // The look is filled in field by field and applied in one call at the end. The hex colours
    // pass through hexToLinear because the rig takes linear values, not display-space ones.
    RiderLook look;
    look.paint = hexToLinear(0x9fd8ff);
    look.accent = hexToLinear(0xffffff);
    look.wheels = hexToLinear(0x6fb3ff);
    look.suit = hexToLinear(0x9fd8ff);
    look.helmet = hexToLinear(0xffffff);
    look.finish = 0;
    g.rig.applyLook(look);
    race.spec = quickRaceSpec(race.settings);
}
bool raceCreateRidersAndRig(std::string& error) {
    // The renderer and audio pointers are set before anything is built. The rig template comes
    // next and the riders last; if the template fails, `error` carries the reason from build and
    // no rider is created.
    race.gfx = &gfx;
    race.audio = &audio;
    if (!race.rigTemplate.build(gfx, error)) return false;
    race.createRiders();
    return true;
}
void raceApplyBike(int bike) {
    race.settings.bike = bike;
    // Ownership is one bit per bike, so bike 3 sets the value 8 and leaves the other bits alone.
    // Setting a bit that is already set changes nothing. `bike` must lie in 0 to 31 for the shift
    // to be defined.
    race.settings.owned |= 1u << bike;
    race.applyPlayerLooks();
}
void raceSetSkyView(float v) { race.skyView = v; }
// The name and looks are put in place before the race is reset, and the settings are applied after
// it. A failure to save them is reported but does not stop the activation: screen 0 is shown
// either way.
void profileActivated(const std::string& name) {
    if (race.player) race.player->name = name;
    race.applyPlayerLooks();
    race.reset();
    std::string err;
    if (!applySettings(&err)) reportSettingsSaveFailure(err, false);
    screen = 0;
}
std::string rigStatsLine() {
    // An empty static rig stands in when there is no player, so the line can be printed at any
    // time and then shows that rig's default values.
    static const RiderRig none;
    const RiderRig& r = race.player ? race.player->rig : none;
    char buf[400];
    // The format must match the argument list in order and type: %zu for the sizes and %d for the
    // indices. Text beyond the buffer is cut off by snprintf, not written past its end.
    std::snprintf(buf, sizeof buf,
                  "nodes %zu steer %d wf %d wr %d lever %d arm %d hips %d head %d spine %d fork %d swing %d up %d %d "
                  "fo %d %d hd %d %d g %d %d legs %d %d %d %d fingers %zu bones %zu",
                  r.worldM.size(), r.steer, r.wheelF, r.wheelR, r.leverR, r.rider, r.hips, r.head, r.spine2,
                  r.forkSlide, r.swing, r.arms[0].upperArm, r.arms[1].upperArm, r.arms[0].forearm, r.arms[1].forearm,
                  r.arms[0].hand, r.arms[1].hand, r.arms[0].gripPoint, r.arms[1].gripPoint, r.legs[0].thigh,
                  r.legs[0].shin, r.legs[1].thigh, r.legs[1].shin, r.fingers.size(), r.skinJoints.size());
    return buf;
}

// ---- Renderer ----
bool gfxStart(void* window, const GfxSettings& s, std::string& err, bool& latencyObject) {
    // The window and settings must be in place before gfx.init, which takes only the error text.
    // On failure `latencyObject` keeps the caller's value.
    gfx.window = window;
    gfx.settings = s;
    if (!gfx.init(err)) return false;
    latencyObject = gfx.frameLatencyObject;
    return true;
}
void gfxApply(const GfxSettings& s) { gfx.applySettings(s); }
// The timeout argument is ignored. The result is the time measured around the wait, in
// milliseconds, taken from the steady clock so that a change of the system time cannot distort it.
float gfxWaitFrame(int) {
    auto t0 = std::chrono::steady_clock::now();
    gpu::waitFrameLatency();
    return std::chrono::duration<float, std::milli>(std::chrono::steady_clock::now() - t0).count();
}
bool gfxTakeOccluded() {
    bool o = gfx.occluded;
    gfx.occluded = false;
    return o;
}
void gfxRender() { gfx.render(); }
bool gfxPresent(const std::filesystem::path& capture) { return gfx.present(capture); }
void gfxShutdown() { gfx.shutdown(); }
void gfxResize(int width, int height) {
    // A resize that arrives before the device is ready is dropped, as there is nothing to resize
    // yet.
    if (gfx.deviceReady) gfx.resize(width, height);
}
void gfxSetSkyYaw(float yaw) { gfx.skyYaw = yaw; }
void gfxSetDxrDebug(bool on) { gfx.dxrDebug = on; }
namespace {
struct GrownNoise {
    std::vector<uint8_t> volume;
    std::string stats;
};
// Holds the volume between gfxStartCloudNoise, which fills it, and gfxMakeCloudNoise, which takes
// it. It is invalid before the first and again after the second.
std::future<GrownNoise> earlyNoise;
}  // namespace

void gfxStartCloudNoise() {
    earlyNoise = startAhead([] {
        GrownNoise n;
        // The worker touches only its own GrownNoise and leaves the upload to gfxMakeCloudNoise.
        // hardware_concurrency may return 0 when the count is unknown, so cloudNoiseWorkers has to
        // cope with that value.
        buildCloudNoise(n.volume, cloudNoiseWorkers(std::thread::hardware_concurrency()), n.stats);
        return n;
    });
}
void startLoadingAhead() {
    const std::filesystem::path assets = exeDir() / "assets";
    // The result carries its own success flag and error text, so a failed rasterisation reaches
    // the step that takes the atlas instead of being lost on the worker thread.
    useGlyphAtlasAhead(startAhead([] {
        RasterisedGlyphAtlas a;
        a.ok = rasteriseGlyphAtlas(a.atlas, a.err);
        return a;
    }));
    // A picture is matched by its path later, so these names must stay the same as the ones the
    // loading screen asks for; otherwise the early read is of no use to it.
    for (const char* name : {"keyart_day.jpg", "keyart_night.jpg", "logo.png"}) readImageFileAhead(assets / name);
    loadStartModelsAhead(assets);
}
void startHeavyLoadingAhead() {
    gfxStartCloudNoise();
    useWorldTexturesAhead(startAhead(paintWorldTextures));
}
void gfxMakeCloudNoise(std::string& stats) {
    // get() waits for the worker if it is still busy and leaves the future invalid. A second call,
    // or a call with no early start, therefore builds the noise on the spot. The stats come from
    // gfx in both cases.
    if (earlyNoise.valid()) {
        GrownNoise n = earlyNoise.get();
        gfx.setCloudNoise(n.volume, n.stats);
    } else {
        gfx.makeCloudNoise();
    }
    stats = gfx.cloudStats;
}
void gfxRegisterStartupBase() {
    // The dynamic mesh is added before the counts are read, so it falls inside the base range.
    // Meshes and textures added after this call lie beyond the base counts.
    dynamicMeshId = gfx.addDynamicMesh();
    gfx.baseMeshCount = gfx.meshes.size();
    gfx.baseTextureCount = gfx.textures.size();
}
void gfxWindowSize(int& w, int& h) {
    w = gfx.width;
    h = gfx.height;
}
std::string gfxStatusLine() { return gfx.rtStatusText; }
void logTimingLines() {
    logLine(gfx.gpuTimingText);
    logLine(gfx.cpuTimingText);
    logLine(gfx.triangleText);
}
void uiRect(float x, float y, float w, float h, float r, float g, float b, float a) { gfx.rect(x, y, w, h, {r, g, b, a}); }
void uiQuad(const float* xy, float r, float g, float b, float a) {
    gfx.quad({xy[0], xy[1]}, {xy[2], xy[3]}, {xy[4], xy[5]}, {xy[6], xy[7]}, {r, g, b, a});
}
float uiText(float x, float y, float size, float r, float g, float b, float a, const std::string& text, int align,
             float skew) {
    return gfx.text(x, y, size, {r, g, b, a}, text, align, skew);
}
float uiTextWidth(float size, const std::string& text) { return gfx.textWidth(size, text); }
void uiImage(int id, float x, float y, float w, float h, float alpha, bool cover) { gfx.image(id, x, y, w, h, alpha, cover); }
int uiAddImage(const uint8_t* rgba, int w, int h) { return gfx.addImage(rgba, w, h); }
bool drawLogoOnce(float x, float y, float w, float h, float alpha) {
    // The value -2 means that loading has not been tried. If the picture index is still negative
    // after the attempt, nothing is drawn and the caller is told so.
    if (logoImage == -2) drawLogo(-9999, -9999, 0);  // loads the picture on the first call
    if (logoImage < 0) return false;
    gfx.image(logoImage, x, y, w, h, alpha, false);
    return true;
}

// ---- World ----
namespace {
// Both applyStartSky and prepareStartSkyAhead build their spec here, so the photo prepared early
// is the one asked for later, provided the setup and Settings have not changed in between.
RaceSpec startSpec(const StartSetup& setup) {
    RaceSpec spec = quickRaceSpec(race.settings);
    spec.mode = setup.mode;
    spec.track = setup.track;
    spec.timeOfDay = setup.tod;
    spec.snow = setup.snow;
    return spec;
}
}  // namespace
bool applyStartSky(const StartSetup& setup) {
    applySky(startSpec(setup));
    return !skyName.empty();
}
void prepareStartSkyAhead(const StartSetup& setup) {
    // The path applySky composes (appDir is exeDir) and the yaw start-up sets before it.
    const std::filesystem::path path = exeDir() / "assets" / skyPhotoName(startSpec(setup));
    // The path and yaw given to useSkyAhead must equal those the worker uses, as they describe its
    // result. The lambda copies the path because the work can outlast this function.
    useSkyAhead(path, 0.0f, startAhead([path] { return prepareSkyFromFile(path, 0.0f); }));
}
void loadStartTrack(const StartSetup& setup) { loadTrack(setup.track); }
void loadCustomTrackFrom(const std::filesystem::path& dir, bool& anyPoints) {
    // loadCustomTrack takes no argument and depends on the global trackDir, so the folder is
    // swapped in for the one call and then put back. The saved value has to be a copy, since
    // trackDir itself is overwritten.
    const std::filesystem::path keep = trackDir;
    trackDir = dir;
    loadCustomTrack();
    trackDir = keep;
    anyPoints = !track.customPoints.empty();
}

// ---- Front end ----
void drawInterface(bool signInActive, bool loopCheck, bool photoThisFrame) {
    drawFrontEnd(signInActive, loopCheck, photoThisFrame);
}
void drawPerfOverlay() { perfOverlay(); }
void openPhotoMode() { enterPhotoMode(); }
void raisePhotoCamera(float metres) { race.photoPos.y += metres; }
bool textOrCaptureBusy(bool& captureIdle) {
    // An action index of -1 means no key is being rebound. The return value also covers a focused
    // text field, so the two answers can differ: while typing, the result is true and
    // `captureIdle` is true as well.
    captureIdle = captureAction == -1;
    return textFocus != nullptr || !captureIdle;
}
void setFirstScreen(int s) { screen = uint32_t(s); }
void applyFirstScreen(std::string_view cmd) {
    setFirstScreen(firstScreen(cmd, currentScreen()));
    if (hasOption(cmd, "--screen editor") && track.customPoints.size() < 4) track.customPoints = controlPoints(0);
}
int currentScreen() { return int(screen); }
bool takePhotoRequest(std::filesystem::path& path) {
    // With no request pending, `path` is left untouched. Clearing the flag makes each request
    // yield one photo path.
    if (!photoRequested) return false;
    photoRequested = false;
    path = photoPath();
    return true;
}

// ---- Online ----
// The game-server host: the first line of server.txt in the profile folder ("host" or "host:port"), unless
// QB_SERVER overrides it. None means no online play.
bool onlineAvailable() {
    // A missing or empty server.txt leaves the host empty, and that is still passed on. At most
    // 299 characters of the first line are read; trailing line ends and spaces are then trimmed,
    // so "host:7000 \r\n" becomes "host:7000".
    std::string host;
    if (std::FILE* in = openFile(profileDir / "server.txt", "rb")) {
        char line[300] = {};
        if (std::fgets(line, sizeof line, in)) host = line;
        std::fclose(in);
    }
    while (!host.empty() && (host.back() == '\n' || host.back() == '\r' || host.back() == ' ')) host.pop_back();
    // The host is configured before availability is asked for, so the answer reflects the current
    // file each time this is called.
    on::configure(host);
    return on::available();
}
bool onlineRaceUnderWay() { return race.onlineRace && on::netRace.active && !on::netRace.waitingForGo; }
void onlineTick(float dt) { on::tick(dt); }
void toggleOnlinePause() { on::netRace.pauseOpen = !on::netRace.pauseOpen; }
void onlineResume(bool&) { on::resume(); }
void onlineSignIn() { on::signIn(); }
void onlineSaveOnExit() {
    // The save goes first, while the connection is still open; anything it needs to send could not
    // go out after net.close().
    on::saveOnExit();
    net.close();
    on::stopDownloads();  // cancels picture downloads in flight and joins their workers
}

// ---- Tools ----
void mpTestStep(bool match, float dt) {
    if (match) mpTestMatch(dt);
    else mpTestGarage(dt);
}
bool takeTestShot(std::string& name) {
    if (!testShotRequested) return false;
    testShotRequested = false;
    name = testShotName;
    return true;
}
bool mpTestReachedEnd() { return mpTestCompleted(); }
void runScoutTrack(int track) { scoutTrack(track); }
bool runTrailerShot() { return renderTrailerShot(); }
bool runGameplayShot(int shot) { return renderGameplayShot(shot); }
