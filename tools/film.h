// Film shots: the offline renderer behind "--trailer N" (one scripted race shot, rendered frame by frame
// at a fixed 60 frames per second into numbered BMP files with a text log of the scripted events), the
// trailer shots themselves, and the track scout behind "--trscout". Main thread only; one shot per
// process, after which the shell shuts down.
#pragma once

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "app/settings.h"
#include "core/maths.h"

struct Rider;

// ---- shared machinery ----

// The events file of the shot being rendered, or null.
extern std::FILE* filmEvents;

// "%.4f %s\n" of (t, name): one line of a shot's events file.
std::string filmEventLine(float t, const std::string& name);
// Writes filmEventLine to filmEvents and flushes; nothing while no file is open.
void filmEvent(float t, const std::string& name);

// Sets the camera of the next render directly (eye, target in metres, vertical field of view in degrees,
// roll in radians tilting the horizon), and the race camera's eye and target to match.
void setFilmCamera(const Vec3& eye, const Vec3& target, float fovDeg, float roll);
// Unit ground directions (y = 0) of the track at extended distance s; side points toward positive lateral
// offsets. Reads the built track.
void trackAxes(float s, Vec3& forward, Vec3& side);
// Puts a rider at a track position: up (crash ended), on the ground, no item, no protection, and with the
// rival AI's swerve and shove decisions held off for the rest of the shot (a rival's overtaking pull-out too).
void teleportRider(Rider* rider, float s, float lateral, float speed);
// The riders of the race's active list other than the player, in list order.
std::vector<Rider*> otherRiders();
// Extended distance of the first loop's entry, 1000 when the built track has no loop.
float firstLoopDistance();
// Where the film cameras aim at a rider: the bike's position, or the tumbling rider's while crashed.
Vec3 focusPoint(const Rider* rider);

// Output naming: <exe>/trailer/shot<number>, frames f00000.bmp on, and the frame count of a length.
std::filesystem::path shotFolder(const std::filesystem::path& exe, int number);
std::filesystem::path framePath(const std::filesystem::path& folder, int frame);
int filmFrameCount(float seconds);
// The start-up log's progress line of a trailer shot frame.
std::string trailerFrameLine(int shot, int frame, int frames, float t);

// Advances the screens' frame clock for film frame `frame` (the main loop, which normally does it, is not
// running): the overlays' fades and transitions move 1/60 s a saved frame and stand still in the warm-up, so
// a screen's entrance starts at the first saved frame.
void filmUiFrame(int frame);

// A frame file's name as the renderer writes them: "f" + five digits + ".bmp".
bool isFrameFileName(const std::string& name);

// Renders trailer shot `trailerShot` (clamped to 0..10). False, with the reason in the start-up log, when
// the folder, the events file or a frame could not be written; frames of an earlier run are removed first.
bool renderTrailerShot();
// A gameplay row's moment on the restarted race: the race camera, the racing phase (the grid row keeps its
// countdown), the row's set-up and its pre-roll.
void stageGameplayRow(int row);
// The simulation of film frame `frame` of a gameplay row (negative frames warm up with time standing still):
// the script, the race update, the script again for the frame's placements and camera. Returns the shot time
// after the frame.
float stepGameplayFrame(int row, int frame, float t);
// Renders gameplay row 0..40 into the folder shot<row + 20>. False, with the reason in the start-up log,
// when the row could not be rendered (no device, no track or sky, a folder, events file or frame that
// could not be written); frames of an earlier run in the folder are removed first.
bool renderGameplayShot(int row);

// ---- trailer shots ----

struct TrailerShot {
  const char* name;
  int track;
  int timeOfDay;
  bool snow;
  float length;  // seconds
};
constexpr int kTrailerShots = 11;
extern const TrailerShot trailerShots[kTrailerShots];

// Script state, reset by setupTrailerShot.
extern float filmFocusDistance;
extern Rider* filmTarget;
extern bool filmCueA, filmCueB;

// Places a list of riders as a loose two-column pack behind s0 (two draws from the shared generator each).
void scatterRiders(const std::vector<Rider*>& riders, float s0, float speed, float spacing);
// Places the riders of a trailer shot; called once after the race restart.
void setupTrailerShot(int shot);
// One script call: camera, scripted actions and events at shot time t; returns the time scale of the next
// frame. dt is not used.
float trailerScript(int shot, float t, float dt);

// ---- gameplay shots ----

struct GameplayShot {
  const char* name;
  int track;
  int timeOfDay;
  bool snow;
  int mode;
  float length;  // seconds
  int overlay;   // what is drawn over the 3D frame: 0 nothing, 1 HUD, 2..5 menus, 6 replay, 7 photo, 8 results,
                 // 9 celebration then results
  int camera;    // race camera mode, -1 counts as 0
};
constexpr int kGameplayShots = 41;
extern const GameplayShot gameplayShots[kGameplayShots];

// The six settings a gameplay shot switches on over the capture defaults (name tags, cinematic loops, camera
// shake, minimap, slow motion, commentary), and their values before, for restoring after the shot.
struct GameplaySettingsKeep {
  bool names, cinema, shake, map, slowmo, comms;
};
GameplaySettingsKeep switchOnGameplaySettings(Settings& s);
void restoreGameplaySettings(Settings& s, const GameplaySettingsKeep& keep);

// The key-art camera of rows 30..32: behind, lateral, height, ahead (metres), field of view (degrees) and
// target height. parseKeyArt reads "%f %f %f %f %f %f" from an outside text (QB_KA, may be null): the values
// before the first one that does not parse are taken, the rest keep their defaults; a value that is not a
// finite number stops the reading, and a field of view outside 1..170 degrees keeps the default.
struct KeyArtCamera {
  float behind = 70, lateral = 16, height = 9, ahead = 30, fov = 52, targetHeight = 4;
};
KeyArtCamera parseKeyArt(const char* text);

// Stages a row's menus or race moment; called once after the race restart.
void setupGameplayShot(int row);
// The row's pre-roll after the set-up (rows 17 and 18 have their own).
void gameplayPreRoll(int row);
// One script call at shot time t: scripted actions, riders, camera and events; returns the time scale.
float gameplayScript(int row, float t);
// Draws the row's overlay code over the rendered frame (before the present).
void drawGameplayOverlay(int overlay);
// The start-up log's progress line of a gameplay shot frame (shot number = row + 20).
std::string gameplayFrameLine(int row, int frame, int frames, float t);

// ---- track scout ----

// The survey of the built track: the header, the loops, the kickers and a line every 20 m.
std::vector<std::string> scoutLines();
// Whether extended distance g (within one lap) lies in a loop's zone / on a kicker's rising surface.
bool scoutLoopAt(float g);
bool scoutRampAt(float g);
// Builds track `id` and writes its survey to the start-up log.
void scoutTrack(int id);
