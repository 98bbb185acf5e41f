// Command line and QB_ environment values are outside input: every option reading must stay in range.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "app/cmdline.h"
#include "app/settings.h"

static void check(bool ok) {
    if (!ok) std::abort();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    RunFlags f = readRunFlags(text);
    check(f.trailerShot >= -1 && f.trailerShot <= 60);
    planRun(f);
    StartSetup s;
    applyStartOptions(text, s);
    check(s.mode >= 0 && s.mode <= 4 && s.track >= 0 && s.track <= 2 && s.tod >= 0 && s.tod <= 2);
    int bike = bikeOption(text);
    check(bike >= -1 && bike <= 4);
    int screen = firstScreen(text, 0);
    check(screen >= 0 && screen <= 5);
    // These two results go unchecked: the calls run only to show that they survive the input.
    intOption(text, "--replayat ", 0);
    displayTextSaysFullscreen(text);

    // The same bytes as the values of the graphics variables, split at newlines.
    const char* names[] = {"QB_MSAA", "QB_RS", "QB_RT", "QB_HWRT", "QB_CLOUD", "QB_SOFT", "QB_SHRES", "QB_DET"};
    // One part per name, in the same order: "4\n1.2" gives QB_MSAA "4" and QB_RS "1.2" and leaves
    // the other six empty. Text after an eighth newline is ignored.
    std::string parts[8];
    size_t at = 0;
    for (std::string& p : parts) {
        size_t nl = text.find('\n', at);
        p = text.substr(at, nl == std::string::npos ? std::string::npos : nl - at);
        // Never passes text.size(), so substr cannot throw; once the text runs out, every later
        // part is empty.
        at = nl == std::string::npos ? text.size() : nl + 1;
    }
    // Plays the environment for applyEnvOverrides: an empty part counts as an unset variable, as
    // does a name outside the list.
    EnvGetter env = [&](const char* name, std::string& v) {
        for (int i = 0; i < 8; ++i)
            if (std::string(name) == names[i]) {
                v = parts[i];
                return !v.empty();
            }
        return false;
    };
    Settings st;
    applyEnvOverrides(st, env);
    const GfxSettings& g = st.gfx;
    check(g.msaa == 1 || g.msaa == 2 || g.msaa == 4);
    check(g.scale >= 0.5f && g.scale <= 1.5f);
    check(g.shadowRes == 1024 || g.shadowRes == 2048 || g.shadowRes == 4096);
    check(g.cloudSteps >= 8 && g.cloudSteps <= 128);
    check(st.detail >= 0 && st.detail <= 2);
    // Reads the same first part that served as QB_MSAA; only a crash would count, since the result
    // is dropped.
    testCredential(env, "QB_MSAA", 31);
    return 0;
}
