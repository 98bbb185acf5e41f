// Shared state of one world build: the textures, materials, meshes and instance maps that several stages use.
// Lives only during buildWorld.
#pragma once

#include "world/world.h"

struct WorldTextures {
  int road = -1, white = -1, snowGround = -1, snowVerge = -1, kerb = -1, chevron = -1, hazard = -1, banner = -1,
      checker = -1, concrete = -1, finish = -1, loopSign = -1, jumpSign = -1;
};

struct WorldBuild {
  Gfx* gfx = nullptr;
  WorldTextures tex;
  InstanceMap steelRods, darkPoles, rampStruts, lampHeads;
  int rodMesh = -1, poleMesh = -1;
  Material steel, darkSteel, concrete, rampRoad;
};

extern WorldBuild wb;

// Stages, in build order.
void buildTextures(Gfx& gfx, WorldTextures& tex);
// buildTextures paints on several threads (off: one after another on the caller's; tests compare the two).
extern bool paintTexturesSideBySide;
void buildGround(Gfx& gfx);
void buildRoad(Gfx& gfx);
void buildStartLine(Gfx& gfx);
void buildLoops(Gfx& gfx);
void buildKickers(Gfx& gfx);
void buildBoostPads(Gfx& gfx);
void buildGantry(Gfx& gfx);
void buildStands(Gfx& gfx);
void buildBoards(Gfx& gfx);
void buildStreetLamps(Gfx& gfx);
void buildWinterScenery();
// The ice crystals around one ring (380 range draws).
void buildRingIce(Gfx& gfx, const Ring& ring);

// A point of the track frame: ground position, heading, forward and right (positive lateral) directions.
struct TrackFrame {
  Vec3 p;
  float h = 0;
  Vec3 f, r;
};
TrackFrame trackFrame(float s, float lateral, float y);
inline Quat yawQuat(float h) { return Quat::axisAngle({0, 1, 0}, h); }
constexpr float kPiF = 3.14159265358979f;
