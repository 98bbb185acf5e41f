// Applying the live settings record to the renderer and the audio engine. Kept apart from the
// text form so that readers and writers of settings files link without the renderer.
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
