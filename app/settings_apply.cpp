// Applying the live settings record to the renderer and the audio engine, and telling of a save
// that failed. Kept apart from the text form so that readers and writers of settings files link
// without the renderer.
#include <cstdio>

#include "app/log.h"
#include "app/seams.h"
#include "app/settings.h"
#include "sound/audio.h"

bool applySettings(std::string* err) {
    Settings& s = liveSettings();
    gfxApply(s.gfx);
    audio.masterVolume.store(s.vol);
    audio.sfxVolume.store(s.sfx);
    audio.engineVolume.store(s.eng);
    return saveSettings(s, err);
}

std::string settingsSaveFailureText(const std::string& err) {
    return err.empty() ? "Could not save settings" : err;
}

void reportSettingsSaveFailure(const std::string& err, bool exiting) {
    const std::string text = settingsSaveFailureText(err);
    logLine(text);
    if (exiting) {
        std::fprintf(stderr, "%s\n", text.c_str());
    } else {
        // The interface kit's toast, set as its showToast does.
        toastText = text;
        toastTime = raceRealClock();
    }
}
