// Sky choice for a race set-up and the track rebuild (track, world, minimap, pick-ups).
#include <algorithm>
#include <string>

#include "app/loading.h"
#include "app/log.h"
#include "app/models.h"
#include "app/shell.h"
#include "sim/race.h"
#include "world/world.h"

std::wstring skyName;
int32_t builtTrackId = -1;

namespace {

struct SkyRow {
  const wchar_t* file;
  float exposure, sun, skyLight, fog, cloud, lamp;
};

const SkyRow kSkyTable[3] = {
    {L"alps_field_4k.hdr", 1.0f, 3.0f, 1.0f, 1.0f / 9000, 0.62f, 0},
    {L"spruit_sunrise_4k.hdr", 1.1f, 2.8f, 1.0f, 1.0f / 7000, 0.45f, 0.35f},
    {L"shanghai_bund_4k.hdr", 1.6f, 0.25f, 1.15f, 1.0f / 4500, 0.3f, 1.0f},
};
const SkyRow kWinterNightSky = {L"alps_field_4k.hdr", 2.4f, 0.32f, 0.1f, 0.0002f, 0.7f, 1.0f};

const Vec3 kMoonDir{0.35339114f, 0.78755736f, -0.5048445f};
const Vec3 kMoonColour{0.62f, 0.72f, 1.0f};

// The sun the last loaded photo gave; a night sky replaces gfx's sun with the moon, a later day race on the
// same photo needs the photo's own sun back without reloading it.
bool photoSunKnown = false;
Vec3 photoSunDir, photoSunColour;

// The renderer's sky loading: texture, sun and diffuse light of the photo; a failure keeps the previous sky.
bool lightFromPhoto(Gfx& gfx, const std::filesystem::path& path, std::string& error) {
  return gfx.loadSky(path, error);
}

std::string narrow(const std::wstring& w) { return std::string(w.begin(), w.end()); }

// The sky row of a race set-up on the track built now.
const SkyRow& skyRowFor(const RaceSpec& spec) {
  const int tod = std::clamp(spec.timeOfDay, 0, 2);
  const uint32_t theme = builtTrackId >= 0 ? track.theme : 0;
  return (theme == 2 && tod == 2) ? kWinterNightSky : kSkyTable[tod];
}

}  // namespace

std::filesystem::path skyPhotoName(const RaceSpec& spec) { return std::filesystem::path(skyRowFor(spec).file); }

bool (*skyPhotoLoader)(Gfx& gfx, const std::filesystem::path& path, std::string& error) = lightFromPhoto;

void applySky(const RaceSpec& spec) {
  const int tod = std::clamp(spec.timeOfDay, 0, 2);
  const uint32_t theme = builtTrackId >= 0 ? track.theme : 0;
  const bool winter = theme == 2;
  const SkyRow& row = skyRowFor(spec);

  if (skyName != row.file) {
    if (mainWindow) showLoading(loadProgress >= 1 ? "Changing the sky..." : "Loading the sky...");
    std::string err;
    const std::filesystem::path path = appDir / "assets" / skyPhotoName(spec);
    if (skyPhotoLoader && skyPhotoLoader(gfx, path, err)) {
      skyName = row.file;
      photoSunKnown = true;
      photoSunDir = gfx.sunDir;
      photoSunColour = gfx.sunColor;
    } else {
      logLine(err.empty() ? "could not load the sky image " + narrow(row.file) : err);
    }
  }

  if (tod == 2) {
    gfx.sunDir = kMoonDir;
    gfx.sunColor = kMoonColour;
  } else if (photoSunKnown) {
    gfx.sunDir = photoSunDir;
    gfx.sunColor = photoSunColour;
  }

  const bool snow = spec.snow;
  gfx.sunIntensity = row.sun * (snow ? 0.3f : 1.0f);
  gfx.exposure = row.exposure * (snow ? 1.15f : 1.0f);
  gfx.envIntensity = row.skyLight * (snow ? 0.8f : 1.0f);
  gfx.fogDensity = row.fog * (snow ? 3.5f : 1.0f);
  gfx.cloudCoverage = snow ? 0.93f : row.cloud;
  gfx.lampFactor = row.lamp;
  gfx.wetLook = snow;

  if (winter) {
    gfx.fogDensity *= snow ? 1.1f : 1.35f;
    gfx.wetLook = false;
    const float c = snow ? 0.96f : std::max(row.cloud, 0.72f);
    gfx.cloudCoverage = c;
    if (tod != 2) {
      gfx.overcast = true;
      gfx.sunIntensity = row.sun * (snow ? 0.114f : 0.38f);
      gfx.cloudCoverage = std::max(c, 0.86f);
      gfx.exposure = row.exposure * (snow ? 1.3225f : 1.15f);
      return;
    }
  }
  gfx.overcast = false;
}

void loadTrack(int id) {
  if (id == 2) {
    std::string message;
    if (!validateCustom(message)) id = 0;
  }
  if (id == builtTrackId) return;
  const bool startUp = loadProgress < 1;
  if (startUp) loadProgress = 0.75f;
  if (mainWindow) showLoading(startUp ? "Building Davezazur Ezizadi..." : "Building the track...");
  gfx.resetScene();
  buildTrack(id);
  gfx.winterLook = track.theme == 2;
  buildWorld(gfx, sceneryModel, propsModel);
  buildMinimap();
  placePickups();
  builtTrackId = id;
}
