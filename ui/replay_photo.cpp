// The replay viewer's letterboxed frame, and photo mode: entering it from the race camera, its help panel and the
// name of the next photo.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <system_error>

#include "app/log.h"
#include "app/photocam.h"
#include "app/platform.h"
#include "app/settings.h"
#include "sim/race.h"
#include "ui/race_screens.h"
#include "ui/screens.h"

namespace {

// Draws what is laid over a replay and over photo mode, and sets up the state photo mode starts
// from. The race object carries that state: replayHud only reads it, while enterPhotoMode writes
// the photo camera's position, angles and field of view, the last of which photoHud shows.
// photoPath stands apart and works from the platform's folders and the clock.
constexpr float kPi = 3.14159265358979f;

Colour col(uint32_t rgb, float a = 1) { return hexColour(rgb, a); }

void box(float x0, float y0, float x1, float y1, Colour c) { gfx.quad({x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}, c); }

}  // namespace

const char* replayCameraName(int index) {
  static const char* const names[4] = {"Trackside", "Orbit", "Helicopter", "Wheel cam"};
  // Any negative index takes the first name; the others wrap every four, so 5 gives 5 & 3 = 1,
  // "Orbit".
  return names[index < 0 ? 0 : index & 3];
}

float replayProgress() {
  const Race& r = race;
  // A span needs two frames; with fewer, the length 1 keeps front() and back() off an empty list.
  float d = r.replay.size() >= 2 ? r.replay.back().time - r.replay.front().time : 1.0f;
  if (!(d > 0)) d = 1;  // frames stamped with one time
  // replayTime is taken as counted from the first frame: frames stamped 12 to 32 with replayTime 5
  // give 5 / 20 = 0.25.
  return clampf(r.replayTime / d, 0, 1);
}

void replayHud() {
  const Race& r = race;
  const float u = uiUnit(), W = float(gfx.width), H = float(gfx.height);
  box(0, 0, W, 70 * u, col(0, 0.55f));
  box(0, H - 70 * u, W, H, col(0, 0.55f));
  if (std::fmod(r.realClock, 1.0f) < 0.6f) ringArc(60 * u, 35 * u, 0, 12 * u, 0, 2 * kPi, col(0xFF2030), 16);
  gfx.text(84 * u, 14 * u, 28 * u, col(0xFFFFFF), "REPLAY", 0, 0);
  gfx.text(W - 40 * u, 14 * u, 28 * u, col(kPaper, 0.8f), replayCameraName(r.replayShot), 2, 0);
  const float f = replayProgress();
  box(40 * u, H - 40 * u, W - 40 * u, H - 34 * u, col(0xFFFFFF, 0.2f));
  box(40 * u, H - 40 * u, 40 * u + f * (W - 80 * u), H - 34 * u, col(0xFF4E38));
  gfx.text(W / 2, H - 66 * u, 24 * u, col(kPaper, 0.7f), "ESC  back", 1, 0);
}

void photoHud() {
  const Race& r = race;
  const float u = uiUnit(), H = float(gfx.height);
  panel(30 * u, H - 290 * u, 620 * u, 260 * u, 0.75f);
  gfx.text(56 * u, H - 280 * u, 28 * u, col(0xFFFFFF), "PHOTO MODE", 0, 0);
  char line[96];
  std::snprintf(line, sizeof line, "FOV %.0f   \x7f   exposure %.2f", double(r.photoFov), double(gfx.exposure));
  gfx.text(56 * u, H - 244 * u, 24 * u, col(0xFFC653), line, 0, 0);
  std::string fast = keyName(0x10);
  // toupper is undefined for negative values, which a plain char can hold, hence the cast.
  for (char& c : fast) c = char(std::toupper(static_cast<unsigned char>(c)));
  const std::string help[4] = {
      "WASD move   Q / E down, up   " + fast + " faster",
      "Drag the mouse or use the arrows to look",
      "Z / X field of view   [ / ] exposure",
      "ENTER save the photo   H hide this   ESC exit",
  };
  for (int i = 0; i < 4; ++i)
    gfx.text(56 * u, H - 206 * u + 34 * u * float(i), 24 * u, col(kPaper, 0.8f), help[i], 0, 0);
}

void enterPhotoMode() {
  Race& r = race;
  r.photoExposure = gfx.exposure;
  r.photoMode = true;
  r.photoPos = gfx.camPos;
  const Vec3 d = r.camTarget - r.camEye;
  const float L = d.length();
  if (L > 1e-12f) {
    // Yaw 0 looks along -z and a quarter turn along -x: d = (-5, 0, 0) gives atan2(1, 0), pi / 2.
    r.photoYaw = std::atan2(-d.x / L, -d.z / L);
    // Rounding can push the ratio just past 1, where asin would give NaN.
    r.photoPitch = std::asin(clampf(d.y / L, -1, 1));
  } else {
    r.photoYaw = std::atan2(-0.0f, -0.0f);  // -pi: looking down +z
    r.photoPitch = 0;
  }
  r.photoFov = r.camFov;
  photoHudHidden = false;
}

std::string photoFileName(const std::tm& local) {
  char name[64];
  // A result of 0 means the text did not fit and the buffer's content is unspecified, so a fixed
  // name is returned instead.
  if (std::strftime(name, sizeof name, "photo_%Y%m%d_%H%M%S.bmp", &local) == 0) return "photo.bmp";
  return name;
}

std::filesystem::path photoPath() {
  std::filesystem::path folder;
  if (picturesDir(folder))
    folder /= "Quillbrand";
  else
    folder = exeDir() / "photos";
  // A folder that cannot be made shows up as a failed capture; the parents are made too, since a fresh
  // Linux home may have no Pictures folder yet.
  std::error_code ec;
  // With an error_code the call does not throw on a file system error, and the path is returned
  // either way.
  std::filesystem::create_directories(folder, ec);
  const std::time_t now = std::time(nullptr);
  std::tm local{};
#ifdef _WIN32
  localtime_s(&local, &now);
#else
  localtime_r(&now, &local);
#endif
  return folder / photoFileName(local);
}
