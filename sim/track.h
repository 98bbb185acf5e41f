// The track model: layouts and their spline, the built centre line with its features, and the
// queries that turn track coordinates (distance, lateral, height) into world positions.
//
// There is one global `track`. Query results that are records (`trackSample`, `trackPoint`,
// `trackPointExt`) live inside it and stay valid only until the next query.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/maths.h"

constexpr int kTrackSamples = 3200;
constexpr float kLoopExtra = 70.68584f;      // extra path of one loop-the-loop (22.5·pi m)
constexpr float kLoopPath = 87.9646f;        // extended distance a loop occupies (28·pi m)
constexpr float kLoopGround = 17.27876f;     // ground covered while riding a loop (5.5·pi m)
constexpr float kLoopGroundRate = 0.19642857f;  // ground metres per metre of loop path (11/56)
constexpr float kLoopZoneBefore = 45.0f;     // a loop's zone starts this far before its entry
constexpr float kLoopZoneAfter = 132.9646f;  // ... and ends this far past it (87.9646 + 45)

// A control point of a layout in the ground plane (the editor and the file call z "y").
struct CtrlPoint {
  float x = 0, z = 0;
};

struct TrackLoop {
  float s = 0;     // ground distance of the entry
  float sExt = 0;  // extended distance of the entry
};

struct Kicker {
  float s = 0, sExt = 0;
  float height = 0;      // ramp lip height
  float length = 0;      // ramp length
  float ringS = 0;       // extended distance of the ring over the landing
  float ringHeight = 0;  // its height
  uint8_t big = 0;
  uint8_t ravine = 0;  // never set on the winter circuit
};

struct BoostPad {
  float s = 0, sExt = 0, lateral = 0;
};

struct NitroOrb {
  float s = 0, sExt = 0, lateral = 0, baseHeight = 0, respawnTimer = 0, spin = 0, x = 0, y = 0, z = 0;
};

struct ItemBox {
  float s = 0, sExt = 0, lateral = 0, respawnTimer = 0, spin = 0, x = 0, y = 0, z = 0;
};

// Filled by the world builder around a built track.
struct Ring {
  int32_t kicker = 0;
  float radius = 0;
  float x = 0, y = 0, z = 0, heading = 0;
};

struct TrackSample {
  float x = 0, z = 0, heading = 0, curvature = 0;
};

struct TrackLatPoint {
  float x = 0, z = 0;
};

struct LoopHit {
  TrackLoop* loop = nullptr;
  float offset = 0;     // extended distance past the loop's entry, −45 .. 132.9646
  bool inside = false;  // 0 <= offset < 87.9646
};

struct Track {
  int32_t trackId = 0;
  float spacing = 0;
  float length = 0;
  uint32_t theme = 2;
  float lapLength = 0;
  std::vector<float> x, z, heading, curvature;  // kTrackSamples each once built
  std::vector<TrackLoop> loops;
  std::vector<Kicker> kickers;
  std::vector<BoostPad> boostPads;  // loop pads, kicker pads, then the extra pads
  std::vector<NitroOrb> nitroOrbs;
  std::vector<ItemBox> itemBoxes;   // three per row
  std::vector<Ring> rings;          // world builder
  std::vector<Vec3> crowdBays;      // world builder
  std::vector<CtrlPoint> customPoints;  // the drawn layout (layout 2), closed
  // No lake is ever built; the record stays for the readers that ask.
  float lakeStart = 0;
  int32_t lakeSide = 1;
  // Query outputs.
  TrackSample sample;
  TrackLatPoint latPoint;
};

extern Track track;

struct TrackInfo {
  const char* name;
  const char* description;
  uint32_t theme;
};
extern const TrackInfo trackCatalogue[3];

// --- layouts and spline ---

// Layout 0 Davezazur Ezizadi, 1 Zari Dide, 2 the custom points when there are at least 4;
// anything else gives layout 0.
std::vector<CtrlPoint> controlPoints(int layout);
// Point of the closed centripetal Catmull-Rom spline at t in [0, 1); t = 1 is the first point again.
CtrlPoint splinePoint(const std::vector<CtrlPoint>& pts, float t);
// n + 1 points at t = i·(1/n).
void sampleSpline(const std::vector<CtrlPoint>& pts, int n, std::vector<float>& xs, std::vector<float>& zs);
// 901 points of the custom layout's spline; empty with fewer than 3 custom points.
std::vector<CtrlPoint> customPreview();
// True when the custom layout may be raced (message emptied); else false with the reason.
bool validateCustom(std::string& message);

// --- builder ---

// Start position of the i-th rider of a grid (i from 0): two abreast behind the line, 8 m between rows. The
// game server places online grids with the same numbers.
inline float gridDistance(int i) { return -7.0f - 8.0f * static_cast<float>(i / 2); }
inline float gridLateral(int i) { return (i % 2) ? 3.2f : -3.2f; }

// Rebuilds the global track for an id (1 builds as 0). Draws from the shared generator. Never fails.
void buildTrack(int id);

// --- queries (all read the global track; constant time, no allocation) ---

const TrackSample& trackSample(float s);
const TrackLatPoint& trackPoint(float s, float lateral);
const TrackLatPoint& trackPointExt(float e, float lateral);
float extendedDistance(float s);
float groundDistance(float e);
bool findLoop(float e, LoopHit& hit);
float loopAngle(float d);
float loopPathLateral(float e, float lateral, float weight);
float kickerHeight(float e);
float roadBump(float s, float lateral);
float loopForward(float t);
float loopHeight(float t);
float loopSideOffset(float t);
// The winter circuit has no frozen lake.
bool onThinIce(float dist, float lateral);
float lakeRate(float dist, float lateral);
