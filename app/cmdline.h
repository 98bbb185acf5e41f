// Command-line options and the run modes they select, the start set-up options, the graphics
// environment overrides and the window-mode file decision. All pure functions of their inputs.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

struct Settings;

// The option text occurs anywhere in the command line (case-sensitive substring search).
bool hasOption(std::string_view cmd, std::string_view opt);
// The decimal integer right after the option text (blanks skipped, optional sign, digits up to the
// first non-digit, 0 when there are none), saturated to the int range; `def` when the option is absent.
int intOption(std::string_view cmd, std::string_view opt, int def);
// "--trailer " N: N < 20 gives the trailer shot clamped to 0..10; N >= 20 the gameplay shot min(N, 60).
int trailerShotFrom(int n);

struct RunFlags {
    bool uiCheck = false, loopMode = false, loopFilm = false, dashCheck = false, checkMode = false;
    bool mpTest = false, autopilot = false, shotsMode = false, loadshots = false, trscout = false;
    bool fullscreenOpt = false, windowedOpt = false;
    int trailerShot = -1;
};
RunFlags readRunFlags(std::string_view cmd);

// What start-up and the main loop do for a set of run flags.
struct RunPlan {
    bool trailerPopup = false;        // a 1920 x 1080 popup at (0, 0)
    bool showWindow = false;          // shown at start (never in the check, online-test and trailer modes)
    bool readDisplayFile = false;     // display.txt decides windowed or fullscreen
    bool readDeviceSettings = false;  // settings_device.txt is read
    bool testPreparation = false;     // volume 0, rumble off, ghosts under build
    bool onlineEnabled = false;
    bool mpTestProfile = false;       // profile folder under build/mptest
    bool checkValues = false;         // fixed graphics and camera for the check pictures
    bool fixedStep = false;           // 1/30 s steps and no frame-rate cap
    bool readyHold = false;           // the 2 s "Ready" hold after loading
    bool autopilotStart = false;      // a computer-driven race starts at once
    bool envOverrides = false;        // QB_ graphics variables are read
    bool mainLoop = true;             // false: the trailer path replaces the loop
    bool signInActive = true;         // the account screen shows first
    bool interactive = false;         // a person is expected: fatal errors may wait on a box
};
RunPlan planRun(const RunFlags& f);

// Race set-up options "--mode ", "--track ", "--tod ", "--rain", "--dry" (clamped; absent keep).
struct StartSetup {
    int mode = 0, track = 0, tod = 0;
    bool snow = false;
};
void applyStartOptions(std::string_view cmd, StartSetup& s);
// "--bike " N for 0 <= N <= 4, else -1.
int bikeOption(std::string_view cmd);
// The first front-end screen after "--screen quick/career/editor", "--garage", "--settings".
int firstScreen(std::string_view cmd, int current);
// display.txt's verdict: fullscreen unless the first 8 characters of its first line are "windowed".
bool displayFileSaysFullscreen(const std::filesystem::path& displayPath);
bool displayTextSaysFullscreen(std::string_view firstBytes);

// Environment reader; the default reads the process environment.
using EnvGetter = std::function<bool(const char* name, std::string& value)>;
// QB_MSAA, QB_RS, QB_RT, QB_HWRT, QB_CLOUD, QB_SOFT, QB_SHRES, QB_DET into `s`. Values are outside
// input: numbers that do not parse are ignored and the rest are clamped to what the renderer accepts.
void applyEnvOverrides(Settings& s, const EnvGetter& env);
// A test account text from the environment: empty when unset or longer than `maxLen`.
std::string testCredential(const EnvGetter& env, const char* name, size_t maxLen);
EnvGetter processEnv();

// The graphics start values: preset 2, MSAA 4, scale 1, shadow map 2048, shadows, 48 cloud steps,
// clouds and bloom on; ray-traced lighting, soft shadows and hardware ray tracing off; no target.
void applyGraphicsStartValues(Settings& s);
