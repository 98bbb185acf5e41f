/*
 * Turns the command line and the QB_ environment variables into plain values that start-up acts
 * on. The raw text goes through hasOption and intOption, readRunFlags collects the run switches,
 * and planRun derives its decisions from those flags alone, without seeing the text again. The
 * remaining functions fill race set-up, first screen, window mode and graphics settings from their
 * own inputs. No state is kept between calls.
 */
#include "app/cmdline.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "app/platform.h"
#include "app/settings.h"

// An option whose text begins with another option's text would switch on both. "--loadshots" does
// not trigger "--shots", because the dashes are part of the search.
bool hasOption(std::string_view cmd, std::string_view opt) { return cmd.find(opt) != std::string_view::npos; }

int intOption(std::string_view cmd, std::string_view opt, int def) {
    size_t at = cmd.find(opt);
    if (at == std::string_view::npos) return def;
    size_t i = at + opt.size();
    while (i < cmd.size() && (cmd[i] == ' ' || cmd[i] == '\t')) ++i;
    bool neg = false;
    if (i < cmd.size() && (cmd[i] == '+' || cmd[i] == '-')) neg = cmd[i++] == '-';
    long long v = 0;
    for (; i < cmd.size() && cmd[i] >= '0' && cmd[i] <= '9'; ++i) {
        v = v * 10 + (cmd[i] - '0');
        // The cap sits one above INT_MAX so that "-2147483648" still reaches INT_MIN after
        // negation; a positive value at the cap is cut to INT_MAX by the final clamp.
        if (v > 1LL + INT_MAX) v = 1LL + INT_MAX;  // saturate: later digits cannot overflow
    }
    if (neg) v = -v;
    return int(std::clamp<long long>(v, INT_MIN, INT_MAX));
}

// 15 gives 10, 20 stays 20 and 75 gives 60. The result is never negative, so planRun can take -1
// to mean that no trailer was asked for.
int trailerShotFrom(int n) { return n < 20 ? std::clamp(n, 0, 10) : std::min(n, 60); }

RunFlags readRunFlags(std::string_view cmd) {
    RunFlags f;
    f.uiCheck = hasOption(cmd, "--uicheck");
    f.loopFilm = hasOption(cmd, "--loopfilm");
    // Order matters from here: loopMode needs loopFilm, checkMode needs loopMode and dashCheck,
    // and shotsMode needs checkMode.
    f.loopMode = hasOption(cmd, "--loopcheck") || f.loopFilm;
    f.dashCheck = hasOption(cmd, "--dashcheck");
    f.checkMode = f.loopMode || f.dashCheck;
    f.mpTest = hasOption(cmd, "--mptest");
    f.autopilot = hasOption(cmd, "--autopilot");
    f.shotsMode = hasOption(cmd, "--shots") && !f.checkMode;
    f.loadshots = hasOption(cmd, "--loadshots");
    f.trscout = hasOption(cmd, "--trscout");
    f.fullscreenOpt = hasOption(cmd, "--fullscreen");
    f.windowedOpt = hasOption(cmd, "--windowed");
    if (hasOption(cmd, "--trailer ")) f.trailerShot = trailerShotFrom(intOption(cmd, "--trailer ", 0));
    return f;
}

RunPlan planRun(const RunFlags& f) {
    RunPlan p;
    bool trailer = f.trailerShot >= 0;
    // Autopilot still counts as ordinary and shows its window, so the lines below exclude it
    // separately where needed.
    bool ordinary = !f.checkMode && !f.uiCheck && !f.mpTest && !trailer;
    p.trailerPopup = trailer;
    p.showWindow = ordinary;
    p.readDisplayFile = ordinary && !f.autopilot && !f.fullscreenOpt;
    bool notCheck = !f.checkMode && !f.uiCheck && !trailer;
    p.readDeviceSettings = notCheck && !f.autopilot && !f.mpTest;
    p.testPreparation = f.checkMode || f.uiCheck || trailer || f.autopilot;
    p.onlineEnabled = !(trailer || f.checkMode || f.uiCheck || f.autopilot);
    p.mpTestProfile = f.mpTest;
    p.checkValues = f.checkMode;
    p.fixedStep = f.checkMode || f.uiCheck;
    p.readyHold = f.loadshots || (ordinary && !f.autopilot);
    p.autopilotStart = f.checkMode || f.autopilot;
    p.envOverrides = p.autopilotStart || f.mpTest;  // test runs may lower the graphics cost
    p.mainLoop = !trailer;
    // Among the test-preparation runs only uiCheck keeps the sign-in active; an online test
    // without those flags keeps it too.
    p.signInActive = p.testPreparation ? f.uiCheck : true;
    p.interactive = ordinary && !f.autopilot && !f.loadshots && !f.shotsMode;
    return p;
}

void applyStartOptions(std::string_view cmd, StartSetup& s) {
    // The current value serves as the default, so it is clamped as well when the option is absent.
    s.mode = std::clamp(intOption(cmd, "--mode ", s.mode), 0, 4);
    s.track = std::clamp(intOption(cmd, "--track ", s.track), 0, 2);
    s.tod = std::clamp(intOption(cmd, "--tod ", s.tod), 0, 2);
    if (hasOption(cmd, "--rain")) s.snow = true;
    // Tested last, so "--dry" wins when both are given.
    if (hasOption(cmd, "--dry")) s.snow = false;
}

int bikeOption(std::string_view cmd) {
    int n = intOption(cmd, "--bike ", -1);
    // Out-of-range numbers are refused, not clamped: 7 gives -1, not 4.
    return n >= 0 && n <= 4 ? n : -1;
}

int firstScreen(std::string_view cmd, int current) {
    // Later matches overwrite earlier ones, so "--settings" beats every other option here.
    if (hasOption(cmd, "--screen quick")) current = 3;
    if (hasOption(cmd, "--screen career")) current = 4;
    if (hasOption(cmd, "--screen editor")) current = 5;
    if (hasOption(cmd, "--garage")) current = 1;
    if (hasOption(cmd, "--settings")) current = 2;
    return current;
}

bool displayTextSaysFullscreen(std::string_view firstBytes) {
    size_t nl = firstBytes.find_first_of("\r\n");
    // Without a line break nl is npos and the whole text is taken; empty text therefore means
    // fullscreen.
    std::string_view line = firstBytes.substr(0, nl);
    return line.substr(0, 8) != "windowed";
}

bool displayFileSaysFullscreen(const std::filesystem::path& displayPath) {
    if (displayPath.empty()) return true;
    std::FILE* f = openFile(displayPath, "rb");
    if (!f) return true;
    char buf[32];
    size_t n = std::fread(buf, 1, 31, f);
    std::fclose(f);
    return displayTextSaysFullscreen(std::string_view(buf, n));
}

// A finite number read from the whole variable text, or false.
static bool envNumber(const EnvGetter& env, const char* name, double& out) {
    std::string v;
    if (!env(name, v) || v.empty() || v.size() > 64) return false;
    char* end = nullptr;
    double d = std::strtod(v.c_str(), &end);
    // strtod accepts "inf" and "nan"; a NaN would pass through std::clamp and make the int
    // conversions in applyEnvOverrides undefined.
    if (end == v.c_str() || !std::isfinite(d)) return false;
    out = d;
    return true;
}

void applyEnvOverrides(Settings& s, const EnvGetter& env) {
    GfxSettings& g = s.gfx;
    double d;
    // Rounds down to a supported step: 3 gives 2, 7 gives 4 and 0 gives 1.
    if (envNumber(env, "QB_MSAA", d)) g.msaa = d >= 4 ? 4 : d >= 2 ? 2 : 1;
    if (envNumber(env, "QB_RS", d)) g.scale = float(std::clamp(d, 0.5, 1.5));
    if (envNumber(env, "QB_RT", d)) g.rt = d > 0.5;
    if (envNumber(env, "QB_HWRT", d)) g.hwrt = d > 0.5;
    if (envNumber(env, "QB_CLOUD", d)) g.cloudSteps = int(std::clamp(d, 8.0, 128.0));
    if (envNumber(env, "QB_SOFT", d)) g.soft = d > 0.5;
    if (envNumber(env, "QB_SHRES", d)) g.shadowRes = d >= 4096 ? 4096 : d >= 2048 ? 2048 : 1024;
    if (envNumber(env, "QB_DET", d)) s.detail = int(std::clamp(d, 0.0, 2.0));
}

std::string testCredential(const EnvGetter& env, const char* name, size_t maxLen) {
    std::string v;
    if (!env(name, v) || v.size() > maxLen) return {};
    return v;
}

EnvGetter processEnv() {
    return [](const char* name, std::string& out) { return getEnv(name, out); };
}

// Call before applyEnvOverrides, since it overwrites every graphics field that function sets;
// s.detail is left alone.
void applyGraphicsStartValues(Settings& s) {
    s.preset = 2;
    GfxSettings& g = s.gfx;
    g.msaa = 4;
    g.scale = 1.0f;
    g.shadowRes = 2048;
    g.shadows = true;
    g.cloudSteps = 48;
    g.clouds = true;
    g.bloom = true;
    g.rt = false;
    g.soft = false;
    g.hwrt = false;
    g.dynfps = 0;
}
