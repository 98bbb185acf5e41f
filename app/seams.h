// The shell's calls into the race, renderer, world, front end, online layer and test tools.
//
// Each function here stands for one service of another subsystem. seams.cpp calls the real service
// where it exists and otherwise holds an empty stand-in that keeps the program running; the owner
// of each service fills in the stand-in's body with the call into their code.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

struct Settings;
struct GfxSettings;
struct RaceInputs;
struct StartSetup;

// ---- Race (sim) ----
Settings& liveSettings();                      // race.settings
void setRaceGhostDir(const std::filesystem::path& dir);
void pauseRaceOnFocusLoss();                   // phase 2 or 3 and not online: paused := true
uint32_t racePhase();
bool racePaused();
void setRacePaused(bool p);
bool raceOnlineRace();
bool raceReplayViewing();
bool racePhotoMode();
float raceRealClock();
float raceClock();
void raceSetInputs(const RaceInputs& in);
bool raceTakeSaveNeeded();                     // reads and clears saveNeeded
void raceRumbleLevels(float& shake, float& shakeRoll);
void raceStartShove(int side);
void raceCycleCamera();
void raceUseItem();
void raceStartWhack();
void raceLeaveReplay();
void raceEnterReplay();
void raceCrashPlayer();
void raceUpdate(float dt);
void raceSubmit();                             // scene submission, then gfx.time := realClock
void raceSetAutopilot(bool on);
void raceStartRace(const StartSetup& setup, int careerIndex);  // -1: not a career race
void raceStartQuickRace();                     // the Settings quick-race set-up
void raceSetupForStart();                      // race.spec := Settings quick race; ghost rider; riders
bool raceCreateRidersAndRig(std::string& err); // rig template from the bike model, then the riders
void raceApplyBike(int bike);                  // Settings bike := N, owned, player looks
void raceSetSkyView(float v);
void profileActivated(const std::string& name);  // rider name, looks, race reset, applySettings, screen 0
std::string rigStatsLine();

// ---- Renderer ----
bool gfxStart(void* window, const GfxSettings& s, std::string& err, bool& latencyObject);
void gfxApply(const GfxSettings& s);            // hand the block over (rebuilds targets when needed)
float gfxWaitFrame(int timeoutMs);              // milliseconds waited on the frame-latency object
bool gfxTakeOccluded();
void gfxRender();
bool gfxPresent(const std::filesystem::path& capture);
void gfxShutdown();
void gfxResize(int width, int height);
void gfxSetSkyYaw(float yaw);
void gfxSetDxrDebug(bool on);
// Starts growing the cloud-noise volume on its own threads; gfxMakeCloudNoise then waits for it and uploads it.
void gfxStartCloudNoise();
void gfxMakeCloudNoise(std::string& stats);
// Start the loading work that needs only the CPU and the assets folder on threads of their own, each
// result taken by the step that needs it: the glyph atlas, the loading screen's pictures and the three models;
// then (heavy) the cloud noise and the world's textures.
void startLoadingAhead();
void startHeavyLoadingAhead();
// Starts reading and preparing the sky photo applyStartSky will load for `setup`.
void prepareStartSkyAhead(const StartSetup& setup);
void gfxRegisterStartupBase();                  // dynamic mesh, then the base counts
void gfxWindowSize(int& w, int& h);
std::string gfxStatusLine();                    // rt status for the autopilot line
void logTimingLines();                          // the GPU, CPU and triangle timing texts, one line each
// 2D overlay in window pixels; colours in display space with straight alpha.
void uiRect(float x, float y, float w, float h, float r, float g, float b, float a);
void uiQuad(const float xy[8], float r, float g, float b, float a);
float uiText(float x, float y, float size, float r, float g, float b, float a, const std::string& text, int align,
             float skew);
float uiTextWidth(float size, const std::string& text);
void uiImage(int id, float x, float y, float w, float h, float alpha, bool cover);
int uiAddImage(const uint8_t* rgba, int w, int h);
bool decodeImageFile(const std::string& bytes, std::string& rgba, int& w, int& h);
// Reads and decodes a picture file (false when it is missing, empty or not a picture); a file handed to
// readImageFileAhead before is taken from that thread's work.
bool readImageFile(const std::filesystem::path& path, std::string& rgba, int& w, int& h);
void readImageFileAhead(const std::filesystem::path& path);
bool drawLogoOnce(float x, float y, float w, float h, float alpha);  // false while no logo is loaded

// ---- World: models, sky and track ----
bool applyStartSky(const StartSetup& setup);    // false when no sky image is loaded afterwards
void loadStartTrack(const StartSetup& setup);
void loadCustomTrackFrom(const std::filesystem::path& dir, bool& anyPoints);

// ---- Front end ----
void drawInterface(bool signInActive, bool loopCheck, bool photoThisFrame);
// The toast message and the race clock when it was set (-10 at start), owned by the UI kit.
extern std::string toastText;
extern float toastTime;
void drawToast();  // the kit's toast: 3 s after toastTime, fading over its last half second
void drawPerfOverlay();
void openPhotoMode();
// Lifts the photo camera (the autopilot's photo trigger starts it above the race camera).
void raisePhotoCamera(float metres);
bool textOrCaptureBusy(bool& captureIdle);     // a key is being rebound: captureAction != -1
void setFirstScreen(int screen);
// The first screen chosen on the command line (firstScreen); "--screen editor" starts a drawn layout of fewer
// than 4 points from layout 0's outline.
void applyFirstScreen(std::string_view cmd);
int currentScreen();
bool takePhotoRequest(std::filesystem::path& path);

// ---- Online ----
bool onlineAvailable();                         // this build has an online layer to sign in to
void onlineTick(float dt);
bool onlineRaceUnderWay();                      // an online race past the server's "go": it runs on the server's clock
void toggleOnlinePause();                       // the online race's pause flag flips
void onlineResume(bool& createMode);
void onlineSignIn();
void onlineSaveOnExit();

// ---- Test and capture tools ----
void mpTestStep(bool match, float dt);
bool takeTestShot(std::string& name);
bool mpTestReachedEnd();                       // the --mptest script got to its last step
void runScoutTrack(int track);
bool runTrailerShot();
bool runGameplayShot(int shot);
