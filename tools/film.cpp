// The film shot renderer: staging a shot's race, the frame loop that steps, scripts, renders and saves
// every frame, the events file, and the camera and placement helpers the shot scripts share.
#include "tools/film.h"

#include <algorithm>
#include <cmath>
#include <system_error>

#include "app/log.h"
#include "app/pacing.h"
#include "app/shell.h"
#include "app/window.h"
#include "render/gfx.h"
#include "sim/race.h"
#include "sim/rig_nodes.h"
#include "sim/track.h"
#include "world/world.h"

// Open only while a shot renders: openShotFolder sets it and closeShot clears it. While it is
// null, filmEvent does nothing.
std::FILE* filmEvents = nullptr;

// Time 1.5 and name "crash" give "1.5000 crash" and a newline. The newline has to fit in the
// buffer too, so keep names well under 150 bytes.
std::string filmEventLine(float t, const std::string& name) {
  char buf[160];
  std::snprintf(buf, sizeof buf, "%.4f %s\n", t, name.c_str());
  return buf;
}

void filmEvent(float t, const std::string& name) {
  if (!filmEvents) return;
  const std::string line = filmEventLine(t, name);
  std::fputs(line.c_str(), filmEvents);
  // Flushed per event, so the file holds everything up to the moment a run breaks off.
  std::fflush(filmEvents);
}

// Sets view, projection and the race's copy of the camera in one go. The view must not point
// straight up or down, since r is built from the horizontal part of f, which would then be zero.
void setFilmCamera(const Vec3& eye, const Vec3& target, float fovDeg, float roll) {
  const Vec3 f = normalize(target - eye);
  const Vec3 r = normalize(Vec3{-f.z, 0, f.x});
  // Tilts the up vector toward r, the viewer's right: roll 0 gives plain up, and a positive roll
  // leans the camera to the right.
  const Vec3 up{std::sin(roll) * r.x, std::cos(roll), std::sin(roll) * r.z};
  const float fov = fovDeg * 0.0174532942f;
  const float aspect = float(std::max(gfx.width, 1)) / float(std::max(gfx.height, 1));
  // Cotangent of half the vertical angle: 90 degrees gives 1, and a 16:9 picture then has m[0] =
  // 0.5625.
  const float c = 1.0f / std::tan(fov / 2);
  gfx.camPos = eye;
  gfx.view = lookAt(eye, target, up);
  gfx.fovY = fov;
  gfx.aspect = aspect;
  gfx.nearPlane = 0.08f;
  Mat4 p;
  for (float& v : p.m) v = 0;
  p.m[0] = c / aspect;
  p.m[5] = c;
  p.m[11] = -1;
  // With m[10] left at 0 and w equal to the distance ahead, depth is 0.08 / distance: 1 at the
  // near plane, 0.01 at 8 m, and toward 0 far away. There is no far plane, and nearer means
  // larger. The value must match gfx.nearPlane.
  p.m[14] = 0.08f;
  gfx.proj = p;
  race.camEye = eye;
  race.camTarget = target;
}

void trackAxes(float s, Vec3& forward, Vec3& side) {
  // The query result lives in the track and is overwritten by the next query: copy each point out.
  const TrackLatPoint p0 = trackPointExt(s, loopPathLateral(s, 0, 1));
  // The directions come from differences between sampled points: forward from one 2 further along,
  // side from one at lateral 1. Height is left out, so both vectors are horizontal even on a
  // slope.
  const TrackLatPoint p1 = trackPointExt(s + 2, loopPathLateral(s + 2, 0, 1));
  const TrackLatPoint p2 = trackPointExt(s, loopPathLateral(s, 1, 1));
  forward = normalize(Vec3{p1.x - p0.x, 0, p1.z - p0.z});
  side = normalize(Vec3{p2.x - p0.x, 0, p2.z - p0.z});
}

// Puts a rider down at a new place as if it had been riding there all along: a crash is undone
// first, then everything left over from the old place is cleared. A null rider is ignored.
void teleportRider(Rider* r, float s, float lateral, float speed) {
  if (!r) return;
  if (r->crashed) {
    race.clearRagdoll(r);
    r->rig.detached = false;
    r->crashed = false;
  }
  r->dist = s;
  r->lateral = lateral;
  // The target must move along with the position, or the rider would steer back toward its old
  // lane.
  r->targetLateral = lateral;
  r->speed = speed;
  // Takes the height from the track's kicker at s, so a rider placed on a ramp starts on its
  // surface.
  r->height = kickerHeight(s);
  r->vertSpeed = 0;
  r->airborne = false;
  r->protection = 0;
  r->item = ItemNone;
  r->wheelieTimer = 0;
  r->steerRate = 0;
  r->yawValid = false;
  // The two AI decision timers: no swerve or shove decision for the rest of the shot. A rival also keeps its
  // lane when it closes on a slower rider, so that no pull-out undoes the shot's placement; the player's bike
  // still swerves round riders under the autopilot.
  r->laneTimer = 99;
  r->shoveCooldown = 99;
  r->laneHeld = r != race.player;
}

// Returns the race's own riders, not copies, so the pointers hold only as long as the race keeps
// those riders.
std::vector<Rider*> otherRiders() {
  std::vector<Rider*> out;
  for (Rider* r : race.active)
    if (r && r != race.player) out.push_back(r);
  return out;
}

float firstLoopDistance() { return track.loops.empty() ? 1000.0f : track.loops[0].sExt; }

// Follows the thrown rider after a crash once it has come off the bike, and the bike's root
// otherwise.
Vec3 focusPoint(const Rider* r) {
  if (!r) return {};
  if (r->crashed && r->rig.detached) return rigDetachedPosition(r->rig);
  return rigRootPosition(r->rig);
}

// Trailer shots use their index and gameplay rows their index plus 20, so the folders stay apart
// as long as there are at most 20 trailer shots.
std::filesystem::path shotFolder(const std::filesystem::path& exe, int number) {
  return exe / "trailer" / ("shot" + std::to_string(number));
}

std::filesystem::path framePath(const std::filesystem::path& folder, int frame) {
  char name[32];
  // isFrameFileName recognises exactly this pattern when old frames are removed; change both
  // together. Five digits hold up to frame 99999.
  std::snprintf(name, sizeof name, "f%05d.bmp", frame);
  return folder / name;
}

// Rounds instead of cutting: 2.35 s as a float lies just under 2.35, and truncation would give 140
// frames instead of 141.
int filmFrameCount(float seconds) { return int(std::lround(double(seconds) * 60.0)); }

std::string trailerFrameLine(int shot, int frame, int frames, float t) {
  const Rider* p = race.player;
  char buf[200];
  std::snprintf(buf, sizeof buf, "trailer shot %d frame %d/%d t %.2f P d %.0f v %.1f air %d crashed %d", shot, frame,
                frames, t, p ? p->dist : 0.0f, p ? p->speed : 0.0f, p && p->airborne ? 1 : 0,
                p && p->crashed ? 1 : 0);
  return buf;
}

void filmUiFrame(int frame) {
  frameCount += 1;
  // Warm-up frames have negative numbers and pass no time, so interface animations start with the
  // first saved frame.
  frameDt = frame >= 0 ? 1.0f / 60 : 0.0f;
}

bool isFrameFileName(const std::string& name) {
  // The length is tested first, which makes the fixed positions below valid. "f00042.bmp" passes;
  // "events.txt" has the same length but fails on its first letter.
  if (name.size() != 10 || name[0] != 'f' || name.compare(6, 4, ".bmp") != 0) return false;
  for (int i = 1; i < 6; ++i)
    if (name[i] < '0' || name[i] > '9') return false;
  return true;
}

namespace {

// Race set-up, track, sky and restart shared by the shot kinds (modes 3 and 4 ride alone without items).
void stageRace(RaceSpec spec) {
  loadTrack(spec.track);
  // Takes back the track that loadTrack actually left in place, so the sky and the race work from
  // the same one.
  spec.track = track.trackId;
  applySky(spec);
  race.spec = spec;
  race.careerEvent = -1;
  if (spec.mode == ModeTimeAttack || spec.mode == ModeStunt) {
    race.spec.rivals = 0;
    race.spec.items = false;
  }
  // The restart must follow the changes to race.spec. Callers set phase, banner and countdown
  // after this function, so that the restart does not undo them.
  race.restart();
  screen = 8;
  race.autopilot = true;
}

// Creates the shot folder, removes the frames an earlier run left there (so runs never mix) and opens its
// events file. False with the reason when any of that fails.
bool openShotFolder(int number, std::filesystem::path& folder, std::string& err) {
  folder = shotFolder(exeDir(), number);
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec || !std::filesystem::is_directory(folder)) {
    err = "the folder " + folder.string() + " could not be made" + (ec ? ": " + ec.message() : "");
    return false;
  }
  // Uses the error_code forms throughout, so a failure ends the loop and is reported below instead
  // of throwing. Only names that match a frame are deleted; other files in the folder stay.
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (isFrameFileName(name)) {
      std::error_code rm;
      std::filesystem::remove(it->path(), rm);
      if (rm) {
        err = "an old frame could not be removed: " + it->path().string();
        return false;
      }
    }
  }
  if (ec) {
    err = "the folder " + folder.string() + " could not be read: " + ec.message();
    return false;
  }
  // Closes a file still open from an earlier shot before the pointer is overwritten.
  if (filmEvents) std::fclose(filmEvents);
#ifdef _WIN32
  // A path holds wide characters on Windows, which fopen does not take.
  filmEvents = _wfopen((folder / "events.txt").c_str(), L"w");
#else
  filmEvents = std::fopen((folder / "events.txt").c_str(), "w");
#endif
  if (!filmEvents) {
    err = "the events file could not be written: " + (folder / "events.txt").string();
    return false;
  }
  return true;
}

// Resets the pointer as well, so calling it again, or after a failed open, does nothing.
void closeShot() {
  if (filmEvents) std::fclose(filmEvents);
  filmEvents = nullptr;
}

}  // namespace

bool renderTrailerShot() {
  // A number out of range renders the nearest existing shot, unlike renderGameplayShot, which
  // refuses it.
  const int shot = std::clamp(trailerShot, 0, kTrailerShots - 1);
  const TrailerShot& row = trailerShots[shot];
  std::filesystem::path folder;
  std::string err;
  if (!openShotFolder(shot, folder, err)) {
    logf("trailer shot %d not rendered: %s", shot, err.c_str());
    closeShot();
    return false;
  }

  RaceSpec spec;
  spec.mode = ModeRace;
  spec.track = row.track;
  spec.timeOfDay = row.timeOfDay;
  spec.snow = row.snow;
  spec.laps = 99;
  spec.rivals = 7;
  spec.items = false;
  stageRace(spec);
  race.phase = PhaseRacing;
  race.bannerTitle.clear();
  race.countdown = 0;
  race.cameraMode = 0;
  setupTrailerShot(shot);

  const int n = filmFrameCount(row.length);
  // Runs the simulation for 20 steps of 1/240 s, about 0.08 s, with the script held at time 0, so
  // the placed riders are in motion before the first picture.
  for (int k = 0; k < 20; ++k) {
    race.update(1.0f / 240);
    trailerScript(shot, 0, 0);
  }

  float t = 0;
  // The 24 negative frames are rendered with no time passing and are not saved; t stays 0 until
  // frame 0.
  for (int i = -24; i < n && running; ++i) {
    windowPump();
    float dt = 0, tScript = 0;
    if (i >= 0) {
      tScript = t;
      // The script returns the speed of the action: 0.5 moves the race by 1/120 s while the film
      // time t still advances 1/60 s, which gives slow motion.
      const float k = trailerScript(shot, t, 1.0f / 60);
      dt = k / 60;
      t += 1.0f / 60;
    }
    race.update(dt);
    // Runs the script a second time at the same film time with a step of 0, now that update has
    // moved the riders, so what it derives from their positions fits this frame.
    trailerScript(shot, tScript, 0);
    // The film shows no race messages.
    race.bannerTitle.clear();
    race.popupText.clear();
    race.commentary.clear();
    race.flash = 0;
    race.submit();
    gfx.time = race.realClock;
    gfx.render();
    // An empty path shows the picture without writing a file.
    const bool wrote = gfx.present(i >= 0 ? framePath(folder, i) : std::filesystem::path());
    if (i >= 0 && !wrote) {
      logf("trailer shot %d stopped: frame %d could not be written to %s", shot, i, framePath(folder, i).string().c_str());
      closeShot();
      return false;
    }
    if (i >= 0 && i % 30 == 0) logLine(trailerFrameLine(shot, i, n, t));
  }
  closeShot();
  return true;
}

// Run after stageRace: sets the phase, then the row's own set-up, then its pre-roll, each building
// on the one before.
void stageGameplayRow(int row) {
  if (row < 0 || row >= kGameplayShots) return;
  const GameplayShot& g = gameplayShots[row];
  race.cameraMode = std::max(g.camera, 0);
  // This one row keeps the phase, banner and countdown that the restart left; the others go
  // straight to racing.
  if (!(g.overlay == 1 && row == 3)) {
    race.phase = PhaseRacing;
    race.bannerTitle.clear();
    race.countdown = 0;
  }
  setupGameplayShot(row);
  gameplayPreRoll(row);
}

// Steps one frame and returns the new film time for the next call. Unlike the trailer loop, the
// second script call sees the advanced time. Negative frames leave both t and the race standing
// still.
float stepGameplayFrame(int row, int frame, float t) {
  const float k = gameplayScript(row, t);
  float dt = 0;
  if (frame >= 0) {
    t += 1.0f / 60;
    dt = k / 60;
  }
  race.update(dt);
  gameplayScript(row, t);
  return t;
}

namespace {

// What a gameplay row needs before it can render: a device, its track and its sky. Empty when all is there.
std::string gameplayShotMissing(int requestedTrack) {
  if (!gfx.deviceReady) return "no graphics device";
  if (track.x.empty() || builtTrackId < 0) return "track " + std::to_string(requestedTrack) + " was not built";
  if (skyName.empty()) return "the sky picture could not be loaded";
  if (!race.player) return "no riders";
  return {};
}

bool gameplayShotBody(int row, const std::filesystem::path& folder, std::string& err) {
  const GameplayShot& g = gameplayShots[row];
  RaceSpec spec;
  spec.mode = g.mode;
  spec.track = g.track;
  spec.timeOfDay = g.timeOfDay;
  spec.snow = g.snow;
  spec.laps = 3;
  spec.rivals = (g.mode == ModeTimeAttack || g.mode == ModeStunt) ? 0 : 7;
  spec.items = true;
  skyName.clear();  // load the row's sky afresh, so a missing picture shows as missing
  stageRace(spec);
  err = gameplayShotMissing(g.track);
  if (!err.empty()) return false;
  stageGameplayRow(row);
  const int n = filmFrameCount(g.length);

  float t = 0;
  for (int i = -24; i < n && running; ++i) {
    windowPump();
    t = stepGameplayFrame(row, i, t);
    race.submit();
    gfx.time = race.realClock;
    gfx.render();
    // The interface clock advances once per frame, before the overlay that is drawn over the
    // finished scene.
    filmUiFrame(i);
    drawGameplayOverlay(g.overlay);
    const bool wrote = gfx.present(i >= 0 ? framePath(folder, i) : std::filesystem::path());
    if (i >= 0 && !wrote) {
      err = "frame " + std::to_string(i) + " could not be written to " + framePath(folder, i).string();
      return false;
    }
    if (i >= 0 && i % 30 == 0) logLine(gameplayFrameLine(row, i, n, t));
  }
  return true;
}

}  // namespace

bool renderGameplayShot(int row) {
  if (row < 0 || row >= kGameplayShots) {
    logf("gameplay shot %d not rendered: there is no such row", row + 20);
    return false;
  }
  std::filesystem::path folder;
  std::string err;
  bool ok = false;
  // Tested before the folder is opened, so a run without a device does not delete the frames of an
  // earlier one.
  if (!gfx.deviceReady) {
    err = "no graphics device";
  } else if (openShotFolder(row + 20, folder, err)) {
    // The settings are switched only around the rendering and put back whether or not it
    // succeeded.
    const GameplaySettingsKeep keep = switchOnGameplaySettings(race.settings);
    ok = gameplayShotBody(row, folder, err);
    restoreGameplaySettings(race.settings, keep);
  }
  closeShot();
  if (!ok) logf("gameplay shot %d not rendered: %s", row + 20, err.c_str());
  return ok;
}
