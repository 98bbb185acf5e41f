// Film shots: the offline renderer behind "--trailer N" (one scripted race shot, rendered frame by frame
// at a fixed 60 frames per second into numbered BMP files with a text log of the scripted events), the
// trailer shots themselves, and the track scout behind "--trscout". Main thread only; one shot per
// process, after which the shell shuts down.
#pragma once

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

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
// rival AI's swerve and shove decisions held off for the rest of the shot.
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

// Renders trailer shot `trailerShot` (clamped to 0..10).
void renderTrailerShot();
// Gameplay shots (rows 0..40) are not part of this build: logs that and returns.
void renderGameplayShot(int row);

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

// ---- track scout ----

// The survey of the built track: the header, the loops, the kickers and a line every 20 m.
std::vector<std::string> scoutLines();
// Whether extended distance g (within one lap) lies in a loop's zone / on a kicker's rising surface.
bool scoutLoopAt(float g);
bool scoutRampAt(float g);
// Builds track `id` and writes its survey to the start-up log.
void scoutTrack(int id);
