// The world around a built track: the builder that turns the Track into drawn geometry, scenery and instance
// groups, the race-time meshes and materials it leaves behind, the sky set-up, the track rebuild and the
// custom track file. Main thread only.
#pragma once

#include <cstdint>
#include <filesystem>
#include <future>
#include <map>
#include <string>
#include <vector>

#include "core/maths.h"
#include "render/gfx.h"
#include "sim/track.h"
#include "world/mesh.h"

struct GModel;
struct RaceSpec;

// ---- World builder ----

// One registry entry: a mesh node of the scenery or props model and the copies placed of it.
struct ModelDef {
  int32_t mesh = -1;
  Material material;
  InstanceMap cells;
  float lodNear = 0, lodFar = 0;  // distance band; lodFar 0 means drawn at every distance
  float cellSize = 0;             // 0: placeModel picks by the material
  bool rayTraced = false;
};

// The registry of the build in progress (node name -> entry); empty outside buildWorld.
extern std::map<std::string, ModelDef> modelRegistry;

extern const char* const treeKinds[8];

// Race-time outputs: -1 before the first build, then valid until the next Gfx::resetScene.
extern int32_t boxMeshId, torusMeshId, quadMeshId;
extern Material iceRingMaterial, oilMaterial;

// Builds everything drawn around the current track into `gfx`, which must have been reset since the last
// build. Fills track.rings and track.crowdBays and namedModels. Draws from the shared generator in a fixed order.
void buildWorld(Gfx& gfx, const GModel& scenery, const GModel& props);

// The world's painted textures (they depend on nothing else), in the order buildWorld's texture stage takes them.
// Any thread. A set painted ahead on another thread is handed over with useWorldTexturesAhead; the next build
// uploads that set instead of painting one.
std::vector<Image> paintWorldTextures();
void useWorldTexturesAhead(std::future<std::vector<Image>> ahead);

// Registry operations used by the build stages (names absent from the registry: setModelLod does nothing;
// placeModel places nothing, the models being expected to hold every name).
void setModelLod(const std::string& name, float lodNear, float lodFar, float cellSize, bool rayTraced);
void placeModel(const std::string& name, const Vec3& p, float yaw, const Vec3& scale, float shade);
void addSegment(InstanceMap& map, const Vec3& a, const Vec3& b, float width);

// Winter scenery helpers, exposed for tests. roadSamples must have been filled by the winter stage or
// by prepareRoadSamples for farFromRoad.
void prepareRoadSamples();
bool farFromRoad(const Vec3& p, float r);
bool nearFeature(float s, float before, float after);
int treeKindAt(const Vec3& p);
void clearTreeGrid();
void placeTree(int kind, const Vec3& p, float yaw, const Vec3& scale, float shade);
// Number of trees recorded since clearTreeGrid (tests).
size_t treeGridCount();

// ---- Sky and track set-up ----

extern std::wstring skyName;    // photo loaded last; empty before the first load
extern int32_t builtTrackId;    // track whose world is built; -1 forces the next loadTrack to build

// Sky photo, sun, exposure, fog, cloud, lamp and weather look for a race set-up; loads the photo only when
// it changes (a failed load keeps the previous sky and is logged).
void applySky(const RaceSpec& spec);
// File name (in the assets folder) of the photo applySky picks for a race set-up on the track built now.
std::filesystem::path skyPhotoName(const RaceSpec& spec);
// Builds track `id` and its world, minimap and pick-ups unless that track is already built. An invalid custom
// layout (id 2) builds track 0.
void loadTrack(int id);

// The front end's minimap of the freshly built track (ui/minimap.cpp; world/minimap_null.cpp stands in for tests
// that link the world without the interface).
void buildMinimap();

// The photo loader the sky set-up calls; by default Gfx's sky loading. Tests replace it.
extern bool (*skyPhotoLoader)(Gfx& gfx, const std::filesystem::path& path, std::string& error);

// ---- Custom track file (trackDir / "custom_track.txt") ----

// Writes track.customPoints, replacing the file atomically. False (with err) when it cannot be written; the old
// file is then left as it was.
bool saveCustomTrack(std::string& err);
// Replaces track.customPoints with the pairs of numbers read from the file (empty when it cannot be read).
void loadCustomTrack();
